#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/keys.h"
#include "support.h"

namespace {

using namespace engine;
using engine_test::bytesOf;

IndexDesc single(int length, int mode) { return IndexDesc{false, 0, {{0, length, mode}}, std::nullopt}; }

// Engine keys of the values, in the order given, must sort as the values do.
template <class T>
void expectOrdered(const std::vector<T>& ascending, int mode) {
    IndexDesc ix = single(int(sizeof(T)), mode);
    std::vector<std::string> keys;
    for (T v : ascending) keys.push_back(toEngineForm(ix, bytesOf(v)));
    for (size_t i = 1; i < keys.size(); ++i) {
        if (mode & kSegDescending) {
            EXPECT_GT(keys[i - 1], keys[i]) << "values " << +ascending[i - 1] << " and " << +ascending[i];
        } else {
            EXPECT_LT(keys[i - 1], keys[i]) << "values " << +ascending[i - 1] << " and " << +ascending[i];
        }
    }
}

TEST(EngineKeys, IntegersOrderByValue) {
    expectOrdered<int16_t>({-32768, -300, -1, 0, 1, 255, 256, 32767}, kSegSigned);
    expectOrdered<int32_t>({INT32_MIN, -70000, -1, 0, 1, 65536, INT32_MAX}, kSegSigned);
    expectOrdered<int64_t>({INT64_MIN, -1, 0, 1, INT64_MAX}, kSegSigned);
    expectOrdered<int8_t>({-128, -1, 0, 127}, kSegSigned);
    expectOrdered<uint16_t>({0, 1, 255, 256, 65535}, kSegUnsigned);
    expectOrdered<uint32_t>({0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu}, kSegUnsigned);
    expectOrdered<uint32_t>({0, 1, 2, 0x80000000u}, kSegSerial);
    expectOrdered<int32_t>({INT32_MIN, -1, 0, 1, INT32_MAX}, kSegSigned | kSegDescending);
    expectOrdered<uint16_t>({0, 1, 256, 65535}, kSegUnsigned | kSegDescending);
}

TEST(EngineKeys, DoublesOrderByValue) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> values = {-inf, -1e300, -2.5, -1.5, -1e-300, -0.0, 0.0, 1e-300, 1.5, 2.0, 1e300, inf};
    expectOrdered<double>(values, kSegDouble);
    expectOrdered<double>(values, kSegDouble | kSegDescending);
    expectOrdered<float>({-3.5f, -1.0f, 0.0f, 0.25f, 7.0f}, kSegDouble);
}

TEST(EngineKeys, TextSegmentsArePaddedAndCompareAsUnsignedBytes) {
    IndexDesc ix = single(8, kSegString);
    // Bytes after the terminating zero do not count.
    std::string a("AB\0xyz\0\0", 8), b("AB\0\0\0\0\0\0", 8);
    EXPECT_EQ(toEngineForm(ix, a), toEngineForm(ix, b));
    // A shorter text sorts first; bytes above 0x7F sort after ASCII.
    std::string shorter("AB\0\0\0\0\0\0", 8), longer("ABC\0\0\0\0\0", 8), high("AB\xE9\0\0\0\0\0", 8);
    EXPECT_LT(toEngineForm(ix, shorter), toEngineForm(ix, longer));
    EXPECT_LT(toEngineForm(ix, longer), toEngineForm(ix, high));
    IndexDesc desc = single(8, kSegString | kSegDescending);
    EXPECT_GT(toEngineForm(desc, shorter), toEngineForm(desc, longer));
}

TEST(EngineKeys, KeysFromRecordsTakeEachSegment) {
    IndexDesc ix{false, 0, {{4, 2, kSegSigned}, {0, 4, kSegString}}, std::nullopt};
    std::string rec("ab\0q\xFF\xFF", 6);  // "ab" with garbage after its zero; -1 at 4
    std::string program = programKey(ix, 6, rec);
    EXPECT_EQ(program, std::string("\xFF\xFF"
                                   "ab\0\0",
                                   6));
    EXPECT_EQ(toEngineForm(ix, program), std::string("\x7F\xFF"
                                                     "ab\0\0",
                                                     6));
    // A record shorter than the segments gives zero bytes.
    EXPECT_EQ(programKey(ix, 6, std::string("z", 1)), std::string("\0\0z\0\0\0", 6));
}

TEST(EngineKeys, MemoSegmentsTakeTheirTextFromTheVariablePart) {
    IndexDesc ix{false, 0, {{1, 6, kSegMemo}}, std::nullopt};
    std::string rec = std::string("FIXD") + std::string("first\0second text\0", 18);
    EXPECT_EQ(programKey(ix, 4, rec), std::string("second"));
    IndexDesc third{false, 0, {{2, 4, kSegMemo}}, std::nullopt};
    EXPECT_EQ(programKey(third, 4, rec), std::string(4, '\0'));
}

TEST(EngineKeys, PartialKeysTransformWholeSegmentsOnly) {
    IndexDesc ix{false, 0, {{0, 4, kSegSigned}, {4, 2, kSegUnsigned | kSegDescending}}, std::nullopt};
    std::string full = bytesOf<int32_t>(-2) + bytesOf<uint16_t>(7);
    std::string engineFull = toEngineForm(ix, full);
    EXPECT_EQ(toEngineForm(ix, full.substr(0, 4)), engineFull.substr(0, 4));
    // Half of the descending segment is complemented as given.
    EXPECT_EQ(toEngineForm(ix, full.substr(0, 5)), engineFull.substr(0, 4) + std::string(1, char(~7)));
}

TEST(EngineKeys, PrefixSuccessor) {
    struct Case {
        std::string prefix;
        std::optional<std::string> next;
    };
    const Case cases[] = {
        {"abc", std::string("abd")},
        {std::string("ab\xFF", 3), std::string("ac")},
        {std::string("a\xFF\xFF", 3), std::string("b")},
        {std::string("\xFF\xFF", 2), std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(prefixSuccessor(c.prefix), c.next) << c.prefix;
    }
}

TEST(EngineKeys, OffsetSuffixRoundTrips) {
    std::string key = "k";
    appendOffset(&key, 0x0102030405060708LL);
    EXPECT_EQ(key, std::string("k\x01\x02\x03\x04\x05\x06\x07\x08", 9));
    EXPECT_EQ(offsetFromSuffix(key), 0x0102030405060708LL);
    std::string a = "k", b = "k";
    appendOffset(&a, 255);
    appendOffset(&b, 256);
    EXPECT_LT(a, b);
}

}  // namespace
