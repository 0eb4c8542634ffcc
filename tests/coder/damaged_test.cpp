// The decoder on damaged input: invalid tables are refused, never followed, and
// no byte is read or written outside the decoder's tables (the sanitizers watch).
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "coder/coder.h"
#include "coder/coder_test_util.h"
#include "coder/stream_builder.h"

namespace {

using namespace coder_test;

// A length table where only codes 2 (a run of 20 or more zeros) and 3 (length 1)
// occur, each with a 1-bit code: 2 -> 0, 3 -> 1.
void putRunAndOneTable(BitWriter& w) {
    w.put(5, 4);
    w.put(3, 0), w.put(3, 0), w.put(3, 1);
    w.put(2, 0);
    w.put(3, 1);
}

// The one-code forms of the length and item tables with item c.
void putSingleItem(BitWriter& w, uint32_t c) {
    w.put(5, 0), w.put(5, 0);
    w.put(9, 0), w.put(9, c);
}

std::vector<uint8_t> stream(const std::function<void(BitWriter&)>& body) {
    BitWriter w;
    body(w);
    // Plenty of zero bits behind, so that only the table check can refuse it.
    for (int i = 0; i < 8; i++) w.put(16, 0);
    return w.finish();
}

TEST(CoderDamaged, InvalidTablesAreRefused) {
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"block of no items", stream([](BitWriter& w) {
             w.put(16, 0);
             putSingleItem(w, 'A');
             w.put(4, 0), w.put(4, 0);
         })},
        {"length-table count above 19", stream([](BitWriter& w) {
             w.put(16, 5);
             w.put(5, 20);
         })},
        {"length-table one code of 19", stream([](BitWriter& w) {
             w.put(16, 5);
             w.put(5, 0), w.put(5, 19);
         })},
        {"length-table length of 17", stream([](BitWriter& w) {
             w.put(16, 5);
             w.put(5, 4);
             w.put(3, 7);
             w.put(11, 0x7FF);  // ten more one bits: 17
         })},
        {"length table oversubscribed", stream([](BitWriter& w) {
             w.put(16, 5);
             w.put(5, 3);
             w.put(3, 1), w.put(3, 1), w.put(3, 1);
             w.put(2, 0);
         })},
        {"length table incomplete", stream([](BitWriter& w) {
             w.put(16, 5);
             w.put(5, 4);
             w.put(3, 0), w.put(3, 0), w.put(3, 0);
             w.put(2, 0);
             w.put(3, 1);
         })},
        {"item count above 510", stream([](BitWriter& w) {
             w.put(16, 5);
             putRunAndOneTable(w);
             w.put(9, 511);
         })},
        {"one item code of 510", stream([](BitWriter& w) {
             w.put(16, 5);
             putSingleItem(w, 510);
         })},
        {"zero run past the item count", stream([](BitWriter& w) {
             w.put(16, 5);
             putRunAndOneTable(w);
             w.put(9, 25);
             w.put(1, 1), w.put(1, 1);   // 0 and 1: length 1, a complete code
             w.put(1, 0), w.put(9, 10);  // 30 zeros, past entry 24
         })},
        {"item lengths incomplete", stream([](BitWriter& w) {
             w.put(16, 5);
             putRunAndOneTable(w);
             w.put(9, 66);
             w.put(1, 1);                // 0: length 1, the only code
             w.put(1, 0), w.put(9, 45);  // 1-65: zero
         })},
        {"item lengths oversubscribed", stream([](BitWriter& w) {
             w.put(16, 5);
             w.put(5, 0), w.put(5, 3);  // every item length is 1
             w.put(9, 3);
         })},
        {"position count above 13", stream([](BitWriter& w) {
             w.put(16, 5);
             putSingleItem(w, 'A');
             w.put(4, 14);
         })},
        {"one position code of 13", stream([](BitWriter& w) {
             w.put(16, 5);
             putSingleItem(w, 'A');
             w.put(4, 0), w.put(4, 13);
         })},
        {"position lengths incomplete", stream([](BitWriter& w) {
             w.put(16, 5);
             putSingleItem(w, 'A');
             w.put(4, 2);
             w.put(3, 1), w.put(3, 2);
         })},
    };
    // Every block holds 5 items and 5 bytes are asked for, so only a table can
    // make the decoder refuse.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        EXPECT_EQ(decodeAll(c.data, 5, &out), coder::Damaged);
    }
    // The same frames with valid tables decode: the refusals above come from the
    // checks, not from the framing.
    std::vector<uint8_t> good = stream([](BitWriter& w) {
        w.put(16, 5);
        putSingleItem(w, 'A');
        w.put(4, 0), w.put(4, 0);
    });
    std::vector<uint8_t> out;
    ASSERT_EQ(decodeAll(good, 5, &out), coder::Ok);
    EXPECT_EQ(out, bytesOf("AAAAA"));
}

TEST(CoderDamaged, StreamShorterThanItsDataIsRefused) {
    std::vector<uint8_t> input = sampleText(3000, 9);
    Encoded e = encodeAll(input);
    ASSERT_EQ(e.result, coder::Ok);
    std::vector<uint8_t> out;
    // Asking for more than the stream holds.
    EXPECT_EQ(decodeAll(e.stream, input.size() + 5000, &out), coder::Damaged);
    // A packed size cut short, and input that ends early.
    EXPECT_EQ(decodeAll(e.stream, input.size(), &out, e.stream.size() / 2), coder::Damaged);
    std::vector<uint8_t> cut(e.stream.begin(), e.stream.begin() + static_cast<long>(e.stream.size() / 2));
    EXPECT_EQ(decodeAll(cut, input.size(), &out, e.stream.size()), coder::Damaged);
    // The whole stream decodes.
    ASSERT_EQ(decodeAll(e.stream, input.size(), &out), coder::Ok);
    EXPECT_EQ(out, input);
}

// Damaged copies of real streams, decoded under the sanitizers. Each must end in
// Ok (damage the tables did not reveal) or Damaged, nothing else.
TEST(CoderDamaged, FuzzedStreams) {
    std::vector<std::vector<uint8_t>> inputs = {sampleText(20000, 1), sampleRecords(12000, 2),
                                                smallAlphabet(8000, 3, 3)};
    std::vector<Encoded> encoded;
    for (const auto& in : inputs) {
        encoded.push_back(encodeAll(in));
        ASSERT_EQ(encoded.back().result, coder::Ok);
    }
    std::mt19937 rng(12345);
    std::map<int, int> refusedByKind;
    std::map<int, int> casesByKind;
    const int kCases = 3000;
    for (int n = 0; n < kCases; n++) {
        size_t which = rng() % inputs.size();
        std::vector<uint8_t> s = encoded[which].stream;
        int kind = static_cast<int>(rng() % 5);
        switch (kind) {
            case 0:  // a few flipped bits
                for (int k = 1 + static_cast<int>(rng() % 8); k > 0; k--)
                    s[rng() % s.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1: {  // a run of random bytes
                size_t at = rng() % s.size();
                size_t len = std::min<size_t>(1 + rng() % 64, s.size() - at);
                for (size_t k = 0; k < len; k++) s[at + k] = static_cast<uint8_t>(rng());
                break;
            }
            case 2:  // damage within the first block's tables
                for (int k = 0; k < 4; k++)
                    s[rng() % std::min<size_t>(s.size(), 80)] = static_cast<uint8_t>(rng());
                break;
            case 3:  // cut short
                s.resize(rng() % s.size());
                break;
            default:  // nothing but noise
                for (auto& b : s) b = static_cast<uint8_t>(rng());
                break;
        }
        casesByKind[kind]++;
        std::vector<uint8_t> out;
        coder::Result r = decodeAll(s, inputs[which].size(), &out);
        ASSERT_TRUE(r == coder::Ok || r == coder::Damaged) << "case " << n << " gave " << r;
        if (r == coder::Damaged) refusedByKind[kind]++;
    }
    // Cut streams always run out; noise almost never forms complete codes.
    EXPECT_EQ(refusedByKind[3], casesByKind[3]);
    EXPECT_GT(refusedByKind[4], casesByKind[4] * 9 / 10);
    EXPECT_GT(refusedByKind[2], casesByKind[2] / 2);
}

}  // namespace
