/*
 * Checks how record fields become index keys whose plain byte order is the order of the index.
 * Bytes go through up to three forms: programKey gathers the segments of a record, toEngineForm
 * rewrites them so that they compare as bytes, and storedKey cuts that down to what is kept.
 * storedKeyOfRecord goes from the record to the stored form in one call, and storedBound turns a
 * search bound to match. The tests build each IndexDesc by hand and compare the resulting strings,
 * either with expected bytes or with each other.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "engine/keys.h"
#include "support.h"

namespace {

using namespace engine;
using engine_test::bytesOf;

IndexDesc single(int length, int mode) { return IndexDesc{false, 0, {{0, length, mode}}, std::nullopt}; }

// Engine keys of the values, in the order given, must sort as the values do.
template <class T>
void expectOrdered(const std::vector<T>& ascending, int mode) {
    // The template argument sets the segment length, so int16_t tests a two-byte segment and
    // int64_t an eight-byte one.
    IndexDesc ix = single(int(sizeof(T)), mode);
    std::vector<std::string> keys;
    for (T v : ascending) keys.push_back(toEngineForm(ix, bytesOf(v)));
    // Comparing neighbours is enough, since the order of strings is transitive. The comparison is
    // strict, so two values that share a key fail as well.
    for (size_t i = 1; i < keys.size(); ++i) {
        if (mode & kSegDescending) {
            // The unary plus promotes int8_t to int, so that a failure prints a number and not a
            // character.
            EXPECT_GT(keys[i - 1], keys[i]) << "values " << +ascending[i - 1] << " and " << +ascending[i];
        } else {
            EXPECT_LT(keys[i - 1], keys[i]) << "values " << +ascending[i - 1] << " and " << +ascending[i];
        }
    }
}

// The values sit where byte order and numeric order part. In little-endian bytes 255 is FF 00 and
// 256 is 00 01, so untransformed keys would put 256 first, and -1 (FF FF) would come after every
// positive number.
TEST(EngineKeys, IntegersOrderByValue) {
    expectOrdered<int16_t>({-32768, -300, -1, 0, 1, 255, 256, 32767}, kSegSigned);
    expectOrdered<int32_t>({INT32_MIN, -70000, -1, 0, 1, 65536, INT32_MAX}, kSegSigned);
    expectOrdered<int64_t>({INT64_MIN, -1, 0, 1, INT64_MAX}, kSegSigned);
    expectOrdered<int8_t>({-128, -1, 0, 127}, kSegSigned);
    expectOrdered<uint16_t>({0, 1, 255, 256, 65535}, kSegUnsigned);
    expectOrdered<uint32_t>({0, 1, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu}, kSegUnsigned);
    // A serial segment orders as unsigned: read as signed, 0x80000000 would be the lowest value
    // and would sort before 0.
    expectOrdered<uint32_t>({0, 1, 2, 0x80000000u}, kSegSerial);
    expectOrdered<int32_t>({INT32_MIN, -1, 0, 1, INT32_MAX}, kSegSigned | kSegDescending);
    expectOrdered<uint16_t>({0, 1, 256, 65535}, kSegUnsigned | kSegDescending);
}

TEST(EngineKeys, DoublesOrderByValue) {
    const double inf = std::numeric_limits<double>::infinity();
    // -0.0 and 0.0 are equal in C++, yet as neighbours here they must get different keys, negative
    // zero first.
    std::vector<double> values = {-inf, -1e300, -2.5, -1.5, -1e-300, -0.0, 0.0, 1e-300, 1.5, 2.0, 1e300, inf};
    expectOrdered<double>(values, kSegDouble);
    expectOrdered<double>(values, kSegDouble | kSegDescending);
    // The same mode serves a four-byte float; the segment length tells the two widths apart.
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
    // The third bytes decide: 'C' is 0x43 and the other is 0xE9. Compared as signed characters,
    // 0xE9 would be negative and sort first; std::string compares char as unsigned.
    EXPECT_LT(toEngineForm(ix, longer), toEngineForm(ix, high));
    IndexDesc desc = single(8, kSegString | kSegDescending);
    // Complementing turns the zero after "AB" into 0xFF and 'C' into 0xBC, so the shorter text now
    // sorts last.
    EXPECT_GT(toEngineForm(desc, shorter), toEngineForm(desc, longer));
}

TEST(EngineKeys, KeysFromRecordsTakeEachSegment) {
    // A segment is given as offset, length and mode. The key follows the order of the segments,
    // not of the record, so the number at offset 4 comes before the text at offset 0.
    IndexDesc ix{false, 0, {{4, 2, kSegSigned}, {0, 4, kSegString}}, std::nullopt};
    std::string rec("ab\0q\xFF\xFF", 6);  // "ab" with garbage after its zero; -1 at 4
    std::string program = programKey(ix, 6, rec);
    // The program form keeps the number's bytes as they are but already clears the 'q' after the
    // text's zero. The literal is split because "\xFFab" would be read as one long hex escape.
    EXPECT_EQ(program, std::string("\xFF\xFF"
                                   "ab\0\0",
                                   6));
    // Only the signed segment changes here: -1 goes from FF FF to 7F FF, below the keys of zero
    // and the positive numbers.
    EXPECT_EQ(toEngineForm(ix, program), std::string("\x7F\xFF"
                                                     "ab\0\0",
                                                     6));
    // A record shorter than the segments gives zero bytes.
    EXPECT_EQ(programKey(ix, 6, std::string("z", 1)), std::string("\0\0z\0\0\0", 6));
}

TEST(EngineKeys, MemoSegmentsTakeTheirTextFromTheVariablePart) {
    // For a memo segment the first number is not an offset but the position of the text in the
    // variable part, counted from 0. Here it is text 1, cut to 6 bytes.
    IndexDesc ix{false, 0, {{1, 6, kSegMemo}}, std::nullopt};
    std::string rec = std::string("FIXD") + std::string("first\0second text\0", 18);
    // The 4 is the length of the fixed part, so the texts start after "FIXD". Text 1 is "second
    // text", of which the segment keeps "second".
    EXPECT_EQ(programKey(ix, 4, rec), std::string("second"));
    // The record has only texts 0 and 1; asking for text 2 gives a segment full of zero bytes.
    IndexDesc third{false, 0, {{2, 4, kSegMemo}}, std::nullopt};
    EXPECT_EQ(programKey(third, 4, rec), std::string(4, '\0'));
}

TEST(EngineKeys, PartialKeysTransformWholeSegmentsOnly) {
    IndexDesc ix{false, 0, {{0, 4, kSegSigned}, {4, 2, kSegUnsigned | kSegDescending}}, std::nullopt};
    // In little-endian bytes 7 is 07 00, so the fifth byte of the key is 07. Cut off there, the
    // second segment is too short to be reordered and gives F8, the complement of 07.
    std::string full = bytesOf<int32_t>(-2) + bytesOf<uint16_t>(7);
    std::string engineFull = toEngineForm(ix, full);
    EXPECT_EQ(toEngineForm(ix, full.substr(0, 4)), engineFull.substr(0, 4));
    // Half of the descending segment is complemented as given.
    EXPECT_EQ(toEngineForm(ix, full.substr(0, 5)), engineFull.substr(0, 4) + std::string(1, char(~7)));
}

// The successor is the smallest string above every string that starts with the prefix, which makes
// it the open end of a prefix range. Trailing 0xFF bytes cannot be raised, so they are dropped and
// the byte before them goes up by one. An empty result means that no such string exists.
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
    // The offset takes eight bytes, highest first, so that byte order is numeric order: 255 ends
    // in 00 FF and 256 in 01 00.
    EXPECT_EQ(key, std::string("k\x01\x02\x03\x04\x05\x06\x07\x08", 9));
    EXPECT_EQ(offsetFromSuffix(key), 0x0102030405060708LL);
    std::string a = "k", b = "k";
    appendOffset(&a, 255);
    appendOffset(&b, 256);
    EXPECT_LT(a, b);
}

// The stored form must answer every comparison as the engine form does: every
// key of three bytes over an alphabet with zero and 0xFF (keys ending in zero
// bytes, all zero, the largest key), each with a few offsets for a duplicate
// index, against every bound up to the whole length, prefixes and bounds that
// reach into the offset included.
TEST(EngineKeys, StoredKeysCompareAsTheirEngineFormsDo) {
    const std::string alphabet("\x00\x01\xFF", 3);
    std::vector<std::string> strings = {""};
    for (size_t length = 1; length <= 3; ++length) {
        std::vector<std::string> longer;
        for (const std::string& s : strings) {
            // Only the strings added in the last pass are extended, which gives 1 + 3 + 9 + 27 =
            // 40 different strings. The new ones are gathered apart because growing the vector
            // during the loop would invalidate its iterators.
            if (s.size() != length - 1) continue;
            for (char c : alphabet) longer.push_back(s + c);
        }
        strings.insert(strings.end(), longer.begin(), longer.end());
    }
    const int64_t offsets[] = {1, 2, 255, 256, 0x7FFFFFFFFFFFFFFFLL};
    for (bool duplicates : {false, true}) {
        IndexDesc ix = single(3, kSegBytes);
        ix.duplicates = duplicates;
        struct Entry {
            std::string engine;  // the engine form, with the offset for duplicates
            std::string stored;
            int64_t rid;
        };
        std::vector<Entry> entries;
        for (const std::string& k : strings) {
            if (k.size() != 3) continue;
            for (int64_t rid : offsets) {
                std::string engineKey = k;
                if (duplicates) appendOffset(&engineKey, rid);
                entries.push_back({engineKey, std::string(storedKey(ix, engineKey)), rid});
                std::string back;
                // The trimmed zeros come back from the segment lengths, and the offset from the
                // rid passed alongside.
                engineFromStored(ix, entries.back().stored, rid, &back);
                EXPECT_EQ(back, engineKey);
                // Without duplicates the offset is not part of the key, so further offsets would
                // only repeat the same entry.
                if (!duplicates) break;
            }
        }
        std::vector<std::string> bounds = strings;
        if (duplicates) {
            // One key loses bytes when stored (01 00 00 becomes 01) and the other loses none. The
            // seven-byte suffix falls between offsets 255 and 256, and 0x80 lies above every
            // positive offset.
            for (const std::string& k : {std::string("\x01\x00\x00", 3), std::string("\xFF\xFF\xFF", 3)}) {
                for (std::string suffix :
                     {std::string(1, '\0'), std::string("\x00\x00\x00\x00\x00\x00\x01", 7),
                      std::string("\x00\x00\x00\x00\x00\x00\x01\x00", 8),
                      std::string("\x00\x00\x00\x00\x00\x00\x01\x01", 8), std::string("\x80", 1),
                      std::string(8, '\xFF')}) {
                    bounds.push_back(k + suffix);
                }
            }
        }
        for (const std::string& b : bounds) {
            for (Bound op : {Bound::AtLeast, Bound::Greater, Bound::Less, Bound::AtMost}) {
                // Trimming the bound alone would not do: at most 01 00 must leave out the longer
                // key 01 00 00, though both trim to 01. The returned operator can therefore differ
                // from the one asked for.
                const StoredBound sb = storedBound(ix, b, op);
                for (const Entry& e : entries) {
                    const int full = e.engine.compare(b) < 0 ? -1 : e.engine.compare(b) > 0;
                    int stored = e.stored.compare(sb.key) < 0 ? -1 : e.stored.compare(sb.key) > 0;
                    // Entries with the same stored key are told apart by their rid, which stands
                    // in for the offset that was cut off.
                    if (stored == 0 && duplicates) stored = e.rid < sb.rid ? -1 : e.rid > sb.rid;
                    const bool want = op == Bound::AtLeast   ? full >= 0
                                      : op == Bound::Greater ? full > 0
                                      : op == Bound::Less    ? full < 0
                                                             : full <= 0;
                    const bool got = sb.op == Bound::AtLeast   ? stored >= 0
                                     : sb.op == Bound::Greater ? stored > 0
                                     : sb.op == Bound::Less    ? stored < 0
                                                               : stored <= 0;
                    // The first mismatch ends the test; otherwise one mistake could be reported
                    // for thousands of combinations.
                    ASSERT_EQ(got, want) << "duplicates " << duplicates << " op " << int(op) << " bound of "
                                         << b.size() << " bytes";
                }
            }
        }
    }
}

TEST(EngineKeys, StoredKeysLoseOnlyTrailingZeroBytesAndTheOffset) {
    auto storedOf = [](const IndexDesc& index, int32_t recordLength, const std::string& record) {
        // The target starts out filled to show that storedKeyOfRecord replaces its content and
        // does not append to it.
        std::string key = "left from the key before, longer than any key here";
        storedKeyOfRecord(index, recordLength, record, &key);
        return key;
    };
    IndexDesc text = single(6, kSegString);
    EXPECT_EQ(storedOf(text, 6, std::string("ab\0\0\0\0", 6)), "ab");
    EXPECT_EQ(storedOf(text, 6, std::string(6, '\0')), "");
    IndexDesc descending = single(6, kSegString | kSegDescending);  // its padding is 0xFF: kept
    EXPECT_EQ(storedOf(descending, 6, std::string("ab\0\0\0\0", 6)).size(), 6u);
    IndexDesc dup = text;
    dup.duplicates = true;
    std::string engineKey = toEngineForm(dup, std::string("a\0b\0\0\0", 6));
    appendOffset(&engineKey, 256);
    // The offset has to go before the zeros are trimmed: 256 ends in 01 00, and trimming first
    // would stop at that 01.
    EXPECT_EQ(storedKey(dup, engineKey), std::string("a", 1));  // text ends at its zero
}

// A record's stored key, made in one step as a rebuild makes it, is the one
// an add makes through the program and engine forms, for every kind of
// segment, ascending and descending, whole or cut short by a short record.
TEST(EngineKeys, ARecordsStoredKeyIsItsEngineFormLessTrailingZeros) {
    const int modes[] = {kSegBytes, kSegUnsigned, kSegString, kSegSerial, kSegSigned, kSegDouble};
    std::mt19937 rng(17);
    for (bool descending : {false, true}) {
        IndexDesc ix;
        int32_t offset = 0;
        for (int mode : modes) {
            // The lengths add up to 29, the length of the fixed part, with the text segment at 8
            // and the double at 21.
            const int32_t length = mode == kSegDouble ? 8 : mode == kSegString ? 5 : 4;
            ix.segments.push_back({offset, length, mode | (descending ? kSegDescending : 0)});
            offset += length;
        }
        ix.segments.push_back({0, 7, kSegMemo | (descending ? kSegDescending : 0)});  // the first memo text
        const int32_t recordLength = offset;
        std::string key;
        for (int round = 0; round < 200; ++round) {
            std::string record(size_t(recordLength), '\0');
            // About a quarter of the bytes are forced to zero, so that texts end early and keys
            // often have zeros to trim.
            for (char& c : record) c = char(rng() % 4 == 0 ? 0 : rng());
            if (round % 3 == 0) record += "memo text\0second";
            // The new length is 0 to 28, so the cut can fall inside any fixed segment, and any
            // memo text is lost with it.
            if (round % 5 == 1) record.resize(size_t(rng() % size_t(recordLength)));  // a short record
            SCOPED_TRACE("descending " + std::to_string(descending) + ", round " + std::to_string(round));
            // The long way, through both forms, gives the expected value for the single call
            // below.
            const std::string engine = toEngineForm(ix, programKey(ix, recordLength, record));
            storedKeyOfRecord(ix, recordLength, record, &key);
            EXPECT_EQ(key, storedKey(ix, engine));
        }
    }
}

}  // namespace
