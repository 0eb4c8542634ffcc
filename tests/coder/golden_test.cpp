// The packed bytes are fixed: each input below packs to the stream whose size and
// CRC-32 were recorded from the encoder as first written, whatever the encoder
// does inside to go faster, and every stream comes back to its input.
#include <gtest/gtest.h>

#include "coder/coder.h"
#include "coder/coder_test_util.h"

namespace {

using namespace coder_test;

// Pieces of every kind the coder meets, in random order and sizes: text, records,
// runs, noise, few letters, and copies of earlier data from near the window's
// edge (4095 and 4096 bytes back) and from just inside it.
std::vector<uint8_t> fuzzedInput(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> out;
    while (out.size() < size) {
        size_t len = 1 + rng() % 6000;
        std::vector<uint8_t> piece;
        switch (rng() % 7) {
            case 0:
                piece = sampleText(len, rng());
                break;
            case 1:
                piece = sampleRecords(len, rng());
                break;
            case 2:
                piece.assign(len, static_cast<uint8_t>(rng() % 3 == 0 ? 0 : rng()));
                break;
            case 3:
                piece = randomBytes(len % 700, rng());
                break;
            case 4:
                piece = smallAlphabet(len, 1 + static_cast<int>(rng() % 4), rng());
                break;
            default: {
                static const size_t back[] = {4095, 4096, 4097, 1, 2, 300, 4000};
                size_t from = back[rng() % 7];
                if (from > out.size()) break;
                size_t at = out.size() - from;
                for (size_t k = 0; k < len % 600; k++) piece.push_back(out[at + k % from]);
                break;
            }
        }
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}

struct Golden {
    size_t size;
    uint32_t seed;
    size_t noise;  // random bytes in front
    coder::Result result;
    size_t packed;
    uint32_t crc;
};

// Sizes around the first fill (4352), the window (4096), the text buffer (8448)
// and its slides, and large enough for many blocks and the encoder's segments.
const Golden kGolden[] = {
    {0, 1, 0, coder::Unpackable, 0, 0x00000000u},
    {1, 2, 0, coder::Unpackable, 0, 0x00000000u},
    {4, 3, 0, coder::Unpackable, 0, 0x00000000u},
    {5, 4, 0, coder::Unpackable, 0, 0x00000000u},
    {17, 5, 0, coder::Unpackable, 0, 0x00000000u},
    {255, 6, 0, coder::Ok, 128, 0x70EB4574u},
    {256, 7, 0, coder::Ok, 90, 0xAA6C20A3u},
    {300, 8, 0, coder::Ok, 105, 0x1A970C5Du},
    {1000, 9, 0, coder::Ok, 350, 0xF8F3DA9Cu},
    {4095, 10, 0, coder::Ok, 1048, 0xFC5DE196u},
    {4096, 11, 0, coder::Ok, 1302, 0x3B933255u},
    {4097, 12, 0, coder::Ok, 805, 0x7E646581u},
    {4351, 13, 0, coder::Ok, 1604, 0x4EBA07FAu},
    {4352, 14, 0, coder::Ok, 636, 0x9247974Bu},
    {4353, 15, 0, coder::Ok, 1179, 0x9576B395u},
    {4500, 16, 0, coder::Ok, 22, 0xFC38053Fu},
    {4600, 17, 0, coder::Ok, 718, 0x402F4C9Eu},
    {8191, 18, 0, coder::Ok, 1638, 0xE368F8FFu},
    {8192, 19, 0, coder::Ok, 1795, 0x826BA70Du},
    {8193, 20, 0, coder::Ok, 1925, 0xF28344FDu},
    {8447, 21, 0, coder::Ok, 1820, 0x55F76281u},
    {8448, 22, 0, coder::Ok, 1776, 0xFFF8F236u},
    {8449, 23, 0, coder::Ok, 2436, 0xD1DE869Cu},
    {8600, 24, 0, coder::Ok, 959, 0x4B2E7EF5u},
    {12288, 25, 0, coder::Ok, 2645, 0xDBA20217u},
    {12543, 26, 0, coder::Ok, 1344, 0xA5BE0FD2u},
    {12544, 27, 0, coder::Ok, 2870, 0xFDDEAC35u},
    {12800, 28, 0, coder::Ok, 2012, 0x7D2B8602u},
    {20000, 29, 0, coder::Ok, 2719, 0x3D3A148Bu},
    {20000, 30, 0, coder::Ok, 3878, 0x1146EE00u},
    {65535, 31, 0, coder::Ok, 12673, 0x36D473B1u},
    {65536, 32, 0, coder::Ok, 9769, 0xDEFB02ACu},
    {70000, 33, 0, coder::Ok, 13785, 0xC3B1A9F2u},
    {131372, 34, 0, coder::Ok, 20275, 0xE99FF913u},
    {300000, 35, 0, coder::Ok, 52305, 0x7CFDA791u},
    {300000, 36, 0, coder::Ok, 50944, 0x280948EAu},
    // Noise first, then data that packs: the stream stays just short of (or
    // reaches) the count of bytes read so far.
    {150000, 46, 60000, coder::Ok, 78465, 0x20C603FCu},
    {150000, 48, 90000, coder::Ok, 103271, 0x10C419A0u},
    {150000, 50, 120000, coder::Ok, 127708, 0xECC9893Fu},
    {40000, 40, 20000, coder::Ok, 24386, 0xC281946Eu},
    {40000, 41, 30000, coder::Ok, 32084, 0x1EB9EEDDu},
    {40000, 42, 36000, coder::Ok, 37425, 0x6C33B495u},
    {60000, 43, 50000, coder::Ok, 51893, 0xFD1DE1BEu},
    {200000, 44, 150000, coder::Unpackable, 0, 0x00000000u},
    {300000, 45, 299000, coder::Unpackable, 0, 0x00000000u},
};

std::vector<uint8_t> inputOf(const Golden& g) {
    std::vector<uint8_t> input = randomBytes(g.noise, g.seed);
    std::vector<uint8_t> rest = fuzzedInput(g.size - g.noise, g.seed);
    input.insert(input.end(), rest.begin(), rest.end());
    return input;
}

TEST(CoderGolden, StreamsAreUnchanged) {
    for (const Golden& g : kGolden) {
        SCOPED_TRACE(testing::Message() << g.size << " bytes, seed " << g.seed << ", noise " << g.noise);
        std::vector<uint8_t> input = inputOf(g);
        Encoded e = encodeAll(input);
        ASSERT_EQ(e.result, g.result);
        std::vector<uint8_t> dst(input.size() + 1);
        int n = coder::compressBuffer(input.data(), dst.data(), static_cast<int32_t>(input.size()));
        if (g.result != coder::Ok) {
            EXPECT_TRUE(input.empty() ? n == coder::BadArgument : n == coder::Unpackable);
            continue;
        }
        EXPECT_EQ(e.stream.size(), g.packed);
        EXPECT_EQ(coder::crc32(e.stream.data(), e.stream.size()), g.crc);
        std::vector<uint8_t> back;
        ASSERT_EQ(decodeAll(e.stream, input.size(), &back), coder::Ok);
        EXPECT_TRUE(back == input);
        // The buffer call packs to the same bytes.
        ASSERT_EQ(n, static_cast<int>(g.packed));
        EXPECT_TRUE(std::equal(e.stream.begin(), e.stream.end(), dst.begin()));
    }
}

// The match search split into pieces of every size, on one thread or several:
// pieces that start and end anywhere against the window, the block buffer and the
// end of the input, each searched after the window before it.
TEST(CoderGolden, AnySplitOfTheSearchGivesTheSameStream) {
    struct Split {
        int threads;
        size_t chunk;
    } splits[] = {{1, 4099}, {3, 4096}, {2, 12345}};
    for (const Golden& g : kGolden) {
        if (g.size < 20000 || g.size > 70000) continue;
        std::vector<uint8_t> input = inputOf(g);
        for (const Split& split : splits) {
            SCOPED_TRACE(testing::Message() << g.size << " bytes, seed " << g.seed << ", " << split.threads
                                            << " threads, pieces of " << split.chunk);
            Encoded e = encodeAll(
                input, [&](coder::Encoder& enc) { enc.setMatchThreads(split.threads, split.chunk); });
            ASSERT_EQ(e.result, g.result);
            if (g.result != coder::Ok) continue;
            EXPECT_EQ(e.stream.size(), g.packed);
            EXPECT_EQ(coder::crc32(e.stream.data(), e.stream.size()), g.crc);
        }
    }
}

// Every count of search threads from one to four gives the same stream, each
// thread searching several pieces in turn, up to the end of the input or to where
// the stream is found not worth keeping.
TEST(CoderGolden, EveryThreadCountGivesTheSameStream) {
    for (const Golden& g : kGolden) {
        if (g.size < 130000 || g.size > 200000) continue;
        std::vector<uint8_t> input = inputOf(g);
        for (int threads = 1; threads <= 4; threads++) {
            SCOPED_TRACE(testing::Message()
                         << g.size << " bytes, seed " << g.seed << ", " << threads << " threads");
            Encoded e = encodeAll(input, [&](coder::Encoder& enc) { enc.setMatchThreads(threads, 20000); });
            ASSERT_EQ(e.result, g.result);
            if (g.result != coder::Ok) continue;
            EXPECT_EQ(e.stream.size(), g.packed);
            EXPECT_EQ(coder::crc32(e.stream.data(), e.stream.size()), g.crc);
        }
    }
}

// A count of search threads that changes from one segment of the input to the
// next, as cores fall idle or are taken back, gives the same stream; the count
// is asked for at the start of each segment and sizes it.
TEST(CoderGolden, ThreadsThatChangeBetweenSegmentsGiveTheSameStream) {
    const int counts[] = {2, 1, 4, 3, 1, 1, 2};
    const size_t piece = 20000;
    for (const Golden& g : kGolden) {
        if (g.size < 130000 || g.size > 200000) continue;
        SCOPED_TRACE(testing::Message() << g.size << " bytes, seed " << g.seed);
        std::vector<uint8_t> input = inputOf(g);
        std::vector<uint64_t> asked;
        Encoded e = encodeAll(input, [&](coder::Encoder& enc) {
            enc.setMatchThreads(1, piece);
            enc.setMatchThreadSource([&](uint64_t from) {
                const int n = counts[asked.size() % 7];
                asked.push_back(from);
                return n;
            });
        });
        ASSERT_EQ(e.result, g.result);
        ASSERT_GE(asked.size(), 3u);
        EXPECT_EQ(asked[0], 0u);
        for (size_t i = 1; i < asked.size(); i++)
            EXPECT_EQ(asked[i] - asked[i - 1], piece * size_t(counts[(i - 1) % 7])) << "segment " << i;
        if (g.result != coder::Ok) continue;
        EXPECT_EQ(e.stream.size(), g.packed);
        EXPECT_EQ(coder::crc32(e.stream.data(), e.stream.size()), g.crc);
    }
}

}  // namespace
