// Exact streams: what the encoder must write for small inputs, worked out by hand
// from the block layout and the tree rules, and hand-built streams the decoder
// must read.
#include <gtest/gtest.h>

#include "coder/coder.h"
#include "coder/coder_test_util.h"
#include "coder/lhasa_decode.h"
#include "coder/stream_builder.h"

namespace {

using namespace coder_test;

// 300 equal bytes: a literal, a match of 256 at distance 1, then the last 43
// bytes as a match at distance 1. Items 'x' (120), 509 and 296 each once.
// Tree: 120 and 509 leave the heap first (the left child wins a tie), so they
// sit at depth 2 and 296 at depth 1. Canonical codes: 296 -> 0, 120 -> 10,
// 509 -> 11. The item lengths are sent through length-table codes 2 (runs of 20
// or more zeros), 3 (length 1) and 4 (length 2): 2 is used three times, 3 once
// and 4 twice, giving code 2 length 1 and codes 3 and 4 length 2.
TEST(CoderStream, ThreeHundredEqualBytes) {
    std::vector<uint8_t> input(300, 'x');
    Encoded e = encodeAll(input);
    ASSERT_EQ(e.result, coder::Ok);

    BitWriter w;
    w.put(16, 3);  // items in the block
    // Length table: 5 entries; after the third, 2 bits say no zeros follow.
    w.put(5, 5);
    w.put(3, 0);
    w.put(3, 0);
    w.put(3, 1);
    w.put(2, 0);
    w.put(3, 2);
    w.put(3, 2);
    // Item lengths: 510 entries.
    w.put(9, 510);
    w.put(1, 0), w.put(9, 120 - 20);  // zeros 0-119
    w.put(2, 3);                      // 120: length 2
    w.put(1, 0), w.put(9, 175 - 20);  // zeros 121-295
    w.put(2, 2);                      // 296: length 1
    w.put(1, 0), w.put(9, 212 - 20);  // zeros 297-508
    w.put(2, 3);                      // 509: length 2
    // Position table: only code 0 occurs.
    w.put(4, 0);
    w.put(4, 0);
    // Items: 'x', match 256 (position code takes no bits), match 43.
    w.put(2, 2);
    w.put(2, 3);
    w.put(1, 0);
    EXPECT_EQ(e.stream, w.finish());

    ASSERT_EQ(e.items.size(), 3u);
    EXPECT_FALSE(e.items[0].isMatch);
    EXPECT_EQ(e.items[1].value, 256);
    EXPECT_EQ(e.items[1].distance, 1);
    EXPECT_EQ(e.items[2].value, 43);
    EXPECT_EQ(e.items[2].distance, 1);
}

// "au" twenty times: 'a', 'u', then a match of 38 at distance 2 (position code 1,
// no further bits). The zeros between 'a' (97) and 'u' (117) are a run of exactly
// 19, sent as code 0 then code 1 with 15. Length-table codes 0 and 1 occur once,
// 2 twice, 3 once, 4 twice: the heap gives 0 and 1 length 3, the others length 2.
TEST(CoderStream, RunOfNineteenZeroLengths) {
    std::vector<uint8_t> input;
    for (int i = 0; i < 20; i++) input.push_back('a'), input.push_back('u');
    Encoded e = encodeAll(input);
    ASSERT_EQ(e.result, coder::Ok);

    std::vector<uint32_t> t = canonicalCodes({3, 3, 2, 2, 2});
    ASSERT_EQ(t, (std::vector<uint32_t>{6, 7, 0, 1, 2}));

    BitWriter w;
    w.put(16, 3);
    w.put(5, 5);
    w.put(3, 3);
    w.put(3, 3);
    w.put(3, 2);
    w.put(2, 0);
    w.put(3, 2);
    w.put(3, 2);
    w.put(9, 292);                                 // item codes up to 291
    w.put(2, t[2]), w.put(9, 97 - 20);             // zeros 0-96
    w.put(2, t[4]);                                // 'a': length 2
    w.put(3, t[0]), w.put(3, t[1]), w.put(4, 15);  // 19 zeros: one, then 18
    w.put(2, t[3]);                                // 'u': length 1
    w.put(2, t[2]), w.put(9, 173 - 20);            // zeros 118-290
    w.put(2, t[4]);                                // 291 (match 38): length 2
    w.put(4, 0);                                   // one position code ...
    w.put(4, 1);                                   // ... code 1
    // Item codes: 'u' -> 0, 'a' -> 10, 291 -> 11.
    w.put(2, 2);
    w.put(1, 0);
    w.put(2, 3);
    EXPECT_EQ(e.stream, w.finish());

    std::vector<uint8_t> back;
    ASSERT_EQ(decodeAll(e.stream, input.size(), &back), coder::Ok);
    EXPECT_EQ(back, input);
}

// A block whose items are all one literal: the one-code form of the item table,
// items of 0 bits.
std::vector<uint8_t> oneCodeStream() {
    BitWriter w;
    w.put(16, 5);
    w.put(5, 0), w.put(5, 0);
    w.put(9, 0), w.put(9, 'A');
    w.put(4, 0), w.put(4, 0);
    return w.finish();
}

// 4096 literals through 8- and 9-bit codes, then a match of 3 at distance 4096:
// position code 12 (the position table's one-code form) and 11 further bits.
std::vector<uint8_t> distance4096Stream(std::vector<uint8_t>* expected) {
    BitWriter w;
    w.put(16, 4097);
    // Length table: 12 entries; entries 0-2 zero, then 2 bits say 3 more zeros
    // (indexes 3-5), then 6-9 zero, and codes 10 and 11 (item lengths 8 and 9)
    // of length 1.
    w.put(5, 12);
    for (int i = 0; i < 3; i++) w.put(3, 0);
    w.put(2, 3);
    for (int i = 6; i < 10; i++) w.put(3, 0);
    w.put(3, 1);
    w.put(3, 1);
    // Item lengths: literals 0-254 length 8 (code 10 -> bit 0), 255 and the match
    // of 3 (256) length 9 (code 11 -> bit 1).
    w.put(9, 257);
    for (int i = 0; i < 255; i++) w.put(1, 0);
    w.put(1, 1);
    w.put(1, 1);
    w.put(4, 0), w.put(4, 12);
    std::vector<int> lengths(257, 8);
    lengths[255] = lengths[256] = 9;
    std::vector<uint32_t> codes = canonicalCodes(lengths);
    expected->clear();
    for (int i = 0; i < 4096; i++) {
        uint8_t b = static_cast<uint8_t>((i * 37 + i / 256) & 0xFF);
        expected->push_back(b);
        w.put(lengths[b], codes[b]);
    }
    w.put(9, codes[256]);
    w.put(11, 4095 - 2048);
    for (int i = 0; i < 3; i++) expected->push_back((*expected)[static_cast<size_t>(i)]);
    return w.finish();
}

TEST(CoderStream, DecoderReadsHandBuiltStreams) {
    std::vector<uint8_t> far;
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"one code", oneCodeStream(), bytesOf("AAAAA")},
        {"distance 4096", distance4096Stream(&far), far},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        ASSERT_EQ(decodeAll(c.stream, c.expected.size(), &out), coder::Ok);
        EXPECT_EQ(out, c.expected);
        // The independent decoder reads the hand-built stream the same way.
        EXPECT_EQ(lhasaDecode(c.stream, c.expected.size()), c.expected);
    }
}

TEST(CoderStream, TooLittleToPackIsUnpackable) {
    for (size_t size : {0, 1, 4}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> input(size, 'q');
        EXPECT_EQ(encodeAll(input).result, coder::Unpackable);
    }
    // Four bytes: the count and tables alone need more than 32 bits.
    const uint8_t src[4] = {1, 2, 3, 4};
    uint8_t dst[4] = {};
    EXPECT_EQ(coder::compressBuffer(src, dst, 4), coder::Unpackable);
    EXPECT_EQ(std::vector<uint8_t>(dst, dst + 4), std::vector<uint8_t>(src, src + 4));
}

TEST(CoderStream, DataThatDoesNotShrinkIsUnpackable) {
    std::vector<uint8_t> input = randomBytes(60000, 7);
    std::vector<uint8_t> dst(input.size());
    EXPECT_EQ(coder::compressBuffer(input.data(), dst.data(), static_cast<int32_t>(input.size())),
              coder::Unpackable);
    EXPECT_EQ(dst, input);
}

TEST(CoderStream, PackedCrcCoversTheStream) {
    const std::string check = "123456789";
    EXPECT_EQ(coder::crc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    EXPECT_EQ(coder::crc32(nullptr, 0), 0u);

    std::vector<uint8_t> input = sampleText(20000, 3);
    Encoded e = encodeAll(input);
    ASSERT_EQ(e.result, coder::Ok);
    EXPECT_EQ(e.crc, coder::crc32(e.stream.data(), e.stream.size()));

    coder::Decoder decoder;
    size_t at = 0;
    decoder.start(
        [&](uint8_t* buf, size_t n) -> long {
            size_t k = std::min(n, e.stream.size() - at);
            if (k > 0) std::memcpy(buf, e.stream.data() + at, k);
            at += k;
            return static_cast<long>(k);
        },
        e.stream.size());
    std::vector<uint8_t> out(input.size());
    ASSERT_EQ(decoder.read(out.data(), out.size()), coder::Ok);
    EXPECT_EQ(out, input);
    EXPECT_EQ(decoder.packedBytesRead(), e.stream.size());
    EXPECT_EQ(decoder.packedCrc(), e.crc);
}

TEST(CoderStream, ProgressEveryIntervalAndCancel) {
    std::vector<uint8_t> input = sampleText(50000, 11);
    coder::Encoder encoder;
    std::vector<uint64_t> seen;
    encoder.setProgress(1024, [&](uint64_t read) {
        seen.push_back(read);
        return seen.size() < 3;  // cancel at the third report
    });
    size_t at = 0;
    coder::Result r = encoder.encode(
        [&](uint8_t* buf, size_t n) -> long {
            size_t k = std::min(n, input.size() - at);
            if (k > 0) std::memcpy(buf, input.data() + at, k);
            at += k;
            return static_cast<long>(k);
        },
        [](const uint8_t*, size_t) { return true; });
    EXPECT_EQ(r, coder::Cancelled);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GE(seen[0], 4352u);  // the first fill is read before any item
}

TEST(CoderStream, InputAndOutputFailuresStopTheStream) {
    std::vector<uint8_t> input = sampleText(30000, 5);
    coder::Encoder encoder;
    size_t at = 0;
    auto reader = [&](uint8_t* buf, size_t n) -> long {
        size_t k = std::min(n, input.size() - at);
        if (k > 0) std::memcpy(buf, input.data() + at, k);
        at += k;
        return static_cast<long>(k);
    };
    EXPECT_EQ(encoder.encode(reader, [](const uint8_t*, size_t) { return false; }), coder::WriteError);

    at = 0;
    int calls = 0;
    EXPECT_EQ(
        encoder.encode([&](uint8_t* buf, size_t n) -> long { return ++calls > 2 ? -1 : reader(buf, n); },
                       [](const uint8_t*, size_t) { return true; }),
        coder::ReadError);

    // The same encoder works again after failures.
    at = 0;
    std::vector<uint8_t> stream;
    ASSERT_EQ(encoder.encode(reader,
                             [&](const uint8_t* b, size_t n) {
                                 stream.insert(stream.end(), b, b + n);
                                 return true;
                             }),
              coder::Ok);
    std::vector<uint8_t> out;
    ASSERT_EQ(decodeAll(stream, input.size(), &out), coder::Ok);
    EXPECT_EQ(out, input);

    coder::Decoder decoder;
    decoder.start([](uint8_t*, size_t) -> long { return -1; }, stream.size());
    uint8_t b[16];
    EXPECT_EQ(decoder.read(b, sizeof b), coder::ReadError);
}

}  // namespace

namespace {

// Encoders and decoders made one after another on a thread share their tables;
// nothing else of an earlier one carries over.
TEST(CoderStream, LaterCodersStartAfresh) {
    std::vector<uint8_t> input = coder_test::sampleText(30000, 9);
    int observed = 0;
    int reports = 0;
    {
        // Made after any kept tables were taken, so its own are the ones kept.
        coder::Encoder first;
        first.setItemObserver([&](const coder::Item&) { observed++; });
        first.setProgress(1, [&](uint64_t) { return ++reports < 5; });
        first.setMatchThreads(3, 4096);
        size_t at = 0;
        EXPECT_EQ(first.encode(
                      [&](uint8_t* buf, size_t n) -> long {
                          size_t k = std::min(n, input.size() - at);
                          std::memcpy(buf, input.data() + at, k);
                          at += k;
                          return static_cast<long>(k);
                      },
                      [](const uint8_t*, size_t) { return true; }),
                  coder::Cancelled);
    }
    EXPECT_EQ(reports, 5);
    reports = 0;
    const int seen = observed;
    coder_test::Encoded e = coder_test::encodeAll(input);
    ASSERT_EQ(e.result, coder::Ok);
    EXPECT_EQ(observed, seen);
    EXPECT_EQ(reports, 0);
    std::vector<uint8_t> back;
    ASSERT_EQ(coder_test::decodeAll(e.stream, input.size(), &back), coder::Ok);
    EXPECT_EQ(back, input);
    // A decoder left in the middle of a stream does not leave its place to the next.
    {
        coder::Decoder partial;
        partial.start(
            [&](uint8_t* buf, size_t n) -> long {
                size_t k = std::min(n, e.stream.size());
                std::memcpy(buf, e.stream.data(), k);
                return static_cast<long>(k);
            },
            e.stream.size());
        uint8_t some[100];
        ASSERT_EQ(partial.read(some, sizeof some), coder::Ok);
    }
    ASSERT_EQ(coder_test::decodeAll(e.stream, input.size(), &back), coder::Ok);
    EXPECT_EQ(back, input);
}

}  // namespace
