// Our streams decode byte for byte with liblhasa's -lh4- decoder and with our own,
// and memory buffers come back unchanged.
#include <gtest/gtest.h>

#include <set>

#include "coder/coder.h"
#include "coder/coder_test_util.h"
#include "coder/lhasa_decode.h"

namespace {

using namespace coder_test;

// The tests here pack inputs and compare what comes back. The stream tests go through encodeAll
// and give the result to liblhasa, so an error shared by our encoder and decoder would still show;
// the buffer tests use compressBuffer and decompressBuffer on plain memory. This helper joins
// pieces in the order given, so that a case can place a repeat at an exact distance from its first
// copy.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(CoderRoundTrip, LhasaDecodesOurStreams) {
    // The case that uses this drops the last byte, so its two copies are 4095 bytes long and lie
    // exactly as far apart as a match can reach. Random bytes have little else to match, so the
    // input shrinks only if that distance works.
    std::vector<uint8_t> block = randomBytes(4096, 21);
    // Matches reach 4095 bytes back; a copy 4096 bytes back lies just outside.
    std::vector<uint8_t> sixteen = smallAlphabet(4096, 16, 21);
    // Random text broken by runs of 300 equal bytes.
    std::vector<uint8_t> runs;
    for (int i = 0; i < 40; i++) {
        std::vector<uint8_t> t = sampleText(200 + static_cast<size_t>(i) * 13, 30 + static_cast<uint32_t>(i));
        runs.insert(runs.end(), t.begin(), t.end());
        // A run of 300 is longer than the longest match of 256, so one match cannot cover it. The
        // byte value wraps: i = 39 gives 273, stored as 17.
        runs.insert(runs.end(), 300, static_cast<uint8_t>(i * 7));
    }
    // Mostly random, with short repeats: only just worth packing.
    std::vector<uint8_t> barely = randomBytes(40000, 22);
    // In each 160 bytes, 30 are copied to 80 bytes further on. With 40000 bytes the last step
    // starts at 39840 and its copy ends at 39950, inside the buffer.
    for (size_t at = 0; at + 40 < barely.size(); at += 160)
        std::copy(barely.begin() + static_cast<long>(at), barely.begin() + static_cast<long>(at) + 30,
                  barely.begin() + static_cast<long>(at) + 80);
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"text", sampleText(200000, 1)},
        {"records", sampleRecords(150000, 2)},
        {"three hundred equal bytes", std::vector<uint8_t>(300, 0xFF)},
        {"runs of 300 inside text", runs},
        {"a block repeated 4096 bytes apart", concat({sixteen, sixteen, sixteen, sampleText(100, 4)})},
        {"random block repeated 4095 bytes apart",
         concat({std::vector<uint8_t>(block.begin(), block.end() - 1),
                 std::vector<uint8_t>(block.begin(), block.end() - 1)})},
        {"two letters", smallAlphabet(60000, 2, 5)},
        {"barely packable", barely},
        {"long zero run", concat({sampleText(5000, 6), std::vector<uint8_t>(70000, 0), sampleText(5000, 7)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Encoded e = encodeAll(c.data);
        ASSERT_EQ(e.result, coder::Ok);
        EXPECT_LT(e.stream.size(), c.data.size());
        auto theirs = lhasaDecode(e.stream, c.data.size());
        ASSERT_TRUE(theirs.has_value());
        EXPECT_TRUE(*theirs == c.data) << "liblhasa read the stream differently";
        std::vector<uint8_t> ours;
        ASSERT_EQ(decodeAll(e.stream, c.data.size(), &ours), coder::Ok);
        EXPECT_TRUE(ours == c.data);
        // The same input always gives the same stream.
        EXPECT_TRUE(encodeAll(c.data).stream == e.stream);
    }
}

TEST(CoderRoundTrip, StreamsUseEveryPositionCode) {
    // A random piece as long as the distance, then 200 bytes that repeat it: a
    // match at that distance, for the smallest distance of each position code.
    std::vector<uint8_t> data;
    std::vector<uint8_t> noise = randomBytes(8192, 40);
    for (int c = 0; c <= 12; c++) {
        // Code c stands for a distance whose value less one has c bits, so the smallest is 2^(c-1)
        // + 1. For c = 3 that is 5, as 4 is 100 in binary; for c = 12 it is 2049.
        size_t distance = c == 0 ? 1 : (size_t{1} << (c - 1)) + 1;
        std::vector<uint8_t> piece(noise.begin() + c * 300,
                                   noise.begin() + c * 300 + static_cast<long>(distance));
        data.insert(data.end(), piece.begin(), piece.end());
        // The index wraps for distances below 200, so each byte still equals the one that far
        // back: at distance 5, k = 5 takes piece[0] again.
        for (size_t k = 0; k < 200; k++) data.push_back(piece[k % distance]);
    }
    std::vector<uint8_t> padded = concat({data, sampleText(30000, 41)});
    Encoded e = encodeAll(padded);
    ASSERT_EQ(e.result, coder::Ok);
    std::set<int> classes;
    for (const coder::Item& item : e.items) {
        if (!item.isMatch) continue;
        // Counts the bits of distance - 1 to get the position code: distance 1 gives 0, and 2049
        // gives 2048, which is 12 bits.
        int p = item.distance - 1;
        int c = 0;
        while (p) p >>= 1, c++;
        classes.insert(c);
    }
    EXPECT_EQ(classes.size(), 13u);
    EXPECT_EQ(lhasaDecode(e.stream, padded.size()), padded);
}

TEST(CoderRoundTrip, RandomBuffers) {
    // The fixed seed gives the same buffers on each run, so a failure can be repeated from the
    // size and kind in the trace.
    std::mt19937 rng(2024);
    const size_t sizes[] = {5, 17, 100, 4095, 4096, 4097, 4352, 4353, 8191, 8192, 8448, 12289, 16400, 70001};
    int packed = 0;
    for (size_t size : sizes) {
        for (int kind = 0; kind < 4; kind++) {
            SCOPED_TRACE(testing::Message() << size << " bytes, kind " << kind);
            uint32_t seed = rng();
            std::vector<uint8_t> src = kind == 0   ? randomBytes(size, seed)
                                       : kind == 1 ? sampleText(size, seed)
                                       : kind == 2
                                           ? sampleRecords(size, seed)
                                           : smallAlphabet(size, 1 + static_cast<int>(seed % 5), seed);
            // The filler differs from the input, so the check after Unpackable shows that the call
            // itself put the source bytes into dst. The buffer has exactly the input's size, with
            // no room to spare.
            std::vector<uint8_t> dst(size, 0xEE);
            int n = coder::compressBuffer(src.data(), dst.data(), static_cast<int32_t>(size));
            if (n == coder::Unpackable) {
                EXPECT_EQ(dst, src);
                continue;
            }
            ASSERT_GT(n, 0);
            ASSERT_LT(static_cast<size_t>(n), size);
            packed++;
            std::vector<uint8_t> back(size, 0);
            ASSERT_EQ(coder::decompressBuffer(dst.data(), back.data(), static_cast<int32_t>(size), n),
                      coder::Ok);
            EXPECT_EQ(back, src);
        }
    }
    // Of the 56 buffers at least 31 must pack; otherwise a coder that refused nearly everything
    // would pass, since refused buffers skip the decoding.
    EXPECT_GT(packed, 30);
}

TEST(CoderRoundTrip, BufferCallsRefuseBadArguments) {
    uint8_t a[8] = {};
    uint8_t b[8] = {};
    EXPECT_EQ(coder::compressBuffer(nullptr, b, 8), coder::BadArgument);
    EXPECT_EQ(coder::compressBuffer(a, nullptr, 8), coder::BadArgument);
    EXPECT_EQ(coder::compressBuffer(a, b, 0), coder::BadArgument);
    EXPECT_EQ(coder::compressBuffer(a, b, -1), coder::BadArgument);
    EXPECT_EQ(coder::decompressBuffer(a, b, -1, 8), coder::BadArgument);
    EXPECT_EQ(coder::decompressBuffer(a, b, 8, -1), coder::BadArgument);
    // An unpacked size of 0 is valid here, unlike in compressBuffer: there is nothing to decode,
    // so the packed bytes do not matter.
    EXPECT_EQ(coder::decompressBuffer(a, b, 0, 8), coder::Ok);
}

}  // namespace
