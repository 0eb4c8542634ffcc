/*
 * Builds index keys from typed values and checks their bytes, their match with keys cut from
 * records, and their order. A BuildKeyObject is bound to a definition and to a variable holding
 * the current index number; for a new key it is reset and then filled with the + operator, one
 * segment per append in index order. engineKeyForm turns such a key into bytes whose plain memcmp
 * order has to match the order of the values, while compareKeys works on the keys as built. The
 * order tests sort by the engine form and compare the outcome with a model written for the value
 * type.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "records/buildkey.h"
#include "records/filedef.h"
#include "records/keyform.h"
#include "records_fixtures.h"

using recordtest::RecordingHandler;

namespace {

// A length of 0 leaves the size to the type: 4 bytes for Long, 2 for Short, 1 for Bool, 8 for
// Money.
FldDefObj fld(const char* name, int32_t type, int32_t length = 0) {
    FldDefObj f;
    f.name = name;
    f.type = type;
    f.length = length;
    return f;
}

// Text 12, Long, Short, Bool, Money, Date, Time; index 1 uses six of them,
// index 2 a short text and the entry order.
void buildKeyDef(FileDefObj& def) {
    for (FldDefObj f : {fld("Text", 15, 12), fld("Long", 22), fld("Short", 21), fld("Bool", 14),
                        fld("Money", 12), fld("Date", 17), fld("Time", 13)})
        def.addNewField(f);
    def.addNewIndex(false, "Six");
    for (const char* name : {"Text", "Long", "Short", "Bool", "Money", "Date"}) def.addNewIndexSegment(name);
    def.addNewIndex(true, "Short text");
    // The segment cuts the 12-byte text to 4 bytes. Together with the 4 bytes of the entry order a
    // key of index 2 has 8 bytes.
    def.addNewIndexSegment("Text", 4);
    def.addNewIndexSegment(ENTRY_ORDER_SEG);
    def.setOffsetsIFIL();
}

template <class T>
T readAt(const uint8_t* p) {
    // Key segments are packed, so a double may start at offset 19. Copying the bytes avoids a
    // misaligned read.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

TEST(BuildKeyObject, EachAppendFillsExactlyTheNextSegment) {
    RecordingHandler handler;
    FileDefObj def;
    buildKeyDef(def);
    int32_t current = 1;
    BuildKeyObject key;
    // The builder keeps the address of the index number, not its value, so the variable must live
    // as long as the builder is used.
    key.setIndexStruct(&def, &current);
    EXPECT_EQ(key.bufferSize(), 8192u);

    key.reset();
    // The C++ type of the value decides how many bytes are written, so the casts are part of the
    // test: a plain 300 would be an int and write 4 bytes into the 2-byte segment.
    key + "Smith" + int32_t(-5) + int16_t(300) + true + 12.5 + uint32_t(738000);
    const uint8_t* k = key.getKey();
    EXPECT_EQ(key.keyLength(), 12 + 4 + 2 + 1 + 8 + 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k), 12), std::string("Smith\0\0\0\0\0\0\0", 12));
    EXPECT_EQ(readAt<int32_t>(k + 12), -5);
    EXPECT_EQ(readAt<int16_t>(k + 16), 300);
    EXPECT_EQ(k[18], 1);
    EXPECT_EQ(readAt<double>(k + 19), 12.5);
    EXPECT_EQ(readAt<uint32_t>(k + 27), 738000u);
    // Segments are counted from 1, so after six appends the next one is 7, past the end of this
    // index.
    EXPECT_EQ(key.nextSegment(), 7);

    // A text longer than its segment keeps L - 1 characters and a zero byte.
    key.reset();
    key + std::string("ABCDEFGHIJKLMNOP");
    // The 13th byte belongs to the next segment and held part of -5 in the previous key. Its zero
    // shows that the long text did not spill over and that no old bytes remain.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.getKey()), 13),
              std::string("ABCDEFGHIJK\0\0", 13));

    // A 32-bit value in a 2-byte segment writes 4 bytes but moves on by 2; the
    // next value overwrites the extra bytes.
    key.reset();
    key + "x" + int32_t(1) + int32_t(0x11223344);
    EXPECT_EQ(key.keyLength(), 12 + 4 + 2);
    // The value lies low byte first, as 44 33 22 11 from offset 16. Its segment ends at 18, so 22
    // and 11 stand in the place of the next two segments until those are appended.
    EXPECT_EQ(key.getKey()[18], 0x22);
    EXPECT_EQ(key.getKey()[19], 0x11);
    key + uint8_t(0xEE) + 3.0;
    EXPECT_EQ(key.keyLength(), 12 + 4 + 2 + 1 + 8);
    EXPECT_EQ(readAt<uint16_t>(key.getKey() + 16), 0x3344);
    EXPECT_EQ(key.getKey()[18], 0xEE);
    EXPECT_EQ(readAt<double>(key.getKey() + 19), 3.0);
    EXPECT_TRUE(handler.reports.empty());
}

TEST(BuildKeyObject, FollowsTheOwnersCurrentIndexAndCopies) {
    FileDefObj def;
    buildKeyDef(def);
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    key.reset();
    key + "Jones";

    // The builder reads the current index at every append.
    current = 2;
    key.reset();
    key + "Jonestown" + int32_t(77);
    EXPECT_EQ(key.keyLength(), 8);
    // The text keeps 3 characters and a zero byte in its 4-byte segment. The number 77 is 0x4D and
    // follows with its low byte first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.getKey()), 8), std::string("Jon\0\x4D\0\0\0", 8));

    // A copy continues at the same segment of its own binding.
    current = 1;
    key.reset();
    key + "Adams";
    int32_t otherCurrent = 1;
    BuildKeyObject copy;
    copy.setIndexStruct(&def, &otherCurrent);
    copy = key;
    EXPECT_EQ(copy.keyLength(), 12);
    EXPECT_EQ(copy.nextSegment(), 2);
    copy + int32_t(9);
    EXPECT_EQ(copy.keyLength(), 16);
    EXPECT_EQ(readAt<int32_t>(copy.getKey() + 12), 9);
    EXPECT_EQ(key.keyLength(), 12);  // the source is untouched
    EXPECT_EQ(std::memcmp(copy.getKey(), "Adams", 6), 0);

    // Physical order and a definition without keys give empty keys, safely.
    current = -1;
    key.reset();
    key + "x" + 1.0;
    EXPECT_EQ(key.keyLength(), 0);
    FileDefObj noKeys;
    FldDefObj f = fld("A", 21);
    noKeys.addNewField(f);
    noKeys.setOffsetsIFIL();
    BuildKeyObject empty;
    empty.setIndexStruct(&noKeys, &current);
    empty.reset();
    empty + "text" + 2.5 + int32_t(1);
    EXPECT_EQ(empty.keyLength(), 0);
    // Without any index no buffer is allocated, so the appends above must not write at all, rather
    // than write and leave the length at 0.
    EXPECT_EQ(empty.bufferSize(), 0u);
}

TEST(BuildKeyObject, BuiltKeysEqualKeysTakenFromRecords) {
    FileDefObj def;
    buildKeyDef(def);
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);
    key.reset();
    key + "Lee" + int32_t(42) + int16_t(-3) + false + -7.25 + int32_t(700000);

    // The same values as a record keeps them: the text's bytes after its zero
    // byte are left over from an earlier, longer value.
    uint8_t fromRecord[64];
    std::memset(fromRecord, 0, sizeof fromRecord);
    std::memcpy(fromRecord, "Lee\0rington!", 12);
    const int32_t l = 42;
    const int16_t s = -3;
    const double m = -7.25;
    const int32_t d = 700000;
    std::memcpy(fromRecord + 12, &l, 4);
    std::memcpy(fromRecord + 16, &s, 2);
    fromRecord[18] = 0;
    std::memcpy(fromRecord + 19, &m, 8);
    std::memcpy(fromRecord + 27, &d, 4);
    uint8_t padded[64] = {};
    // Record bytes behind a text's terminator are arbitrary. padKey has to clear them in the copy:
    // without that, "rington!" would make two keys for "Lee" differ under memcmp.
    def.padKey(1, padded, fromRecord);
    EXPECT_EQ(std::memcmp(padded, key.getKey(), size_t(key.keyLength())), 0);
    EXPECT_EQ(def.compareKeys(1, padded, key.getKey()), 0);
}

TEST(KeyCompare, SignedFloatAndTextSegments) {
    RecordingHandler handler;
    FileDefObj def;
    for (FldDefObj f : {fld("Short", 21), fld("Money", 12), fld("Text", 15, 6), fld("Time", 13)})
        def.addNewField(f);
    def.addNewIndex(false, "Short");
    def.addNewIndexSegment("Short");
    def.addNewIndex(false, "Money");
    def.addNewIndexSegment("Money");
    def.addNewIndex(false, "Text");
    def.addNewIndexSegment("Text");
    def.addNewIndex(false, "Time");
    def.addNewIndexSegment("Time");
    def.setOffsetsIFIL();

    const int16_t minus1 = -1, plus1 = 1;
    // Compared as raw bytes, FF FF for -1 would rank above 01 00 for 1. The expected -1 needs a
    // comparison as signed numbers.
    EXPECT_EQ(def.compareKeys(1, reinterpret_cast<const uint8_t*>(&minus1),
                              reinterpret_cast<const uint8_t*>(&plus1)),
              -1);
    const double a = -1.5, b = 2.0;
    EXPECT_EQ(def.compareKeys(2, reinterpret_cast<const uint8_t*>(&a), reinterpret_cast<const uint8_t*>(&b)),
              -1);
    EXPECT_EQ(def.compareKeys(2, reinterpret_cast<const uint8_t*>(&b), reinterpret_cast<const uint8_t*>(&a)),
              1);
    const uint8_t low[6] = {'a', 'b', 0, 0, 0, 0}, high[6] = {'a', 0xE9, 0, 0, 0, 0};
    // 0xE9 is 233 as an unsigned byte and so ranks above "b", which is 98. Read as a signed char
    // it would be negative and rank below.
    EXPECT_EQ(def.compareKeys(3, low, high), -1);  // bytes unsigned, no case folding
    const uint8_t upper[6] = {'A', 'b', 0, 0, 0, 0};
    EXPECT_EQ(def.compareKeys(3, upper, low), -1);
    EXPECT_TRUE(handler.reports.empty());
    // An unsigned segment is not one this comparison knows.
    const uint32_t t1 = 1, t2 = 2;
    // The answer 0 is the same as for equal keys, though the times are 1 and 2. This is why the
    // order test for times does not ask for the compareKeys check.
    EXPECT_EQ(
        def.compareKeys(4, reinterpret_cast<const uint8_t*>(&t1), reinterpret_cast<const uint8_t*>(&t2)), 0);
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"0"});
}

// ------------------------------------------------------------ engine order

namespace {

// Builds keys for every value over a one-segment index (ascending, then
// descending), orders their engine forms by memcmp and checks that the values
// come out in the model's order, equal keys only for equal values.
template <class T>
void expectEngineOrder(const char* what, int32_t type, int32_t length, const char* segField,
                       std::vector<T> values, std::function<int(const T&, const T&)> model,
                       bool checkCompareKeys, bool alsoDescending = true) {
    for (bool descending : {false, true}) {
        // Entry order segments are ascending by rule, so the test for them leaves after the first
        // round.
        if (descending && !alsoDescending) break;
        FileDefObj def;
        FldDefObj f = fld("F", type, length);
        def.addNewField(f);
        def.addNewIndex(false, "I");
        def.addNewIndexSegment(segField, 0, descending);
        def.setOffsetsIFIL();
        int32_t current = 1;
        BuildKeyObject key;
        key.setIndexStruct(&def, &current);

        struct Entry {
            std::vector<uint8_t> program, engine;
            T value;
        };
        std::vector<Entry> entries;
        for (const T& v : values) {
            key.reset();
            key + v;
            // The bytes are copied out because the next reset reuses the builder's buffer.
            std::vector<uint8_t> program(key.getKey(), key.getKey() + key.keyLength());
            entries.push_back({program, engineKeyForm(def, 1, key.getKey()), v});
        }
        // Comparing vectors of uint8_t goes byte by byte and unsigned, which for keys of equal
        // length is the order of memcmp.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.engine < b.engine; });
        for (size_t i = 1; i < entries.size(); ++i) {
            // In a sorted list it is enough to compare neighbours. The model gives the order of
            // the values themselves, so its sign turns round for the descending index.
            const int m = model(entries[i - 1].value, entries[i].value);
            const bool sameKey = entries[i - 1].engine == entries[i].engine;
            if (descending)
                EXPECT_GE(m, 0) << what << " descending at " << i;
            else
                EXPECT_LE(m, 0) << what << " at " << i;
            // Tested in both directions: equal values must give identical bytes, and different
            // values must not share a key. The value lists contain duplicates for the first half
            // of this.
            EXPECT_EQ(sameKey, m == 0) << what << (descending ? " descending" : "") << " at " << i;
            // compareKeys is given the keys as built, not their engine form, and is tested here on
            // the ascending index with values that differ.
            if (checkCompareKeys && !descending && m != 0) {
                EXPECT_EQ(def.compareKeys(1, entries[i - 1].program.data(), entries[i].program.data()), -1)
                    << what << " at " << i;
            }
        }
    }
}

template <class T>
int natural(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

template <class T>
std::vector<T> randomIntegers(std::mt19937& rng, std::vector<T> fixed) {
    // Drawing as int64_t covers the limits of the types used here, including uint32_t up to
    // 0xFFFFFFFF, so one distribution serves signed and unsigned types and the cast back loses
    // nothing.
    std::uniform_int_distribution<int64_t> dist(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    for (int i = 0; i < 300; ++i) fixed.push_back(T(dist(rng)));
    return fixed;
}

}  // namespace

TEST(KeyEngineOrder, IntegerSegments) {
    // The fixed seed makes a failure repeat with the same values.
    std::mt19937 rng(1234);
    const auto shorts = randomIntegers<int16_t>(rng, {-32768, -256, -255, -1, 0, 1, 255, 256, 32767, 0, -1});
    expectEngineOrder<int16_t>("short", 21, 0, "F", shorts, natural<int16_t>, true);
    const auto longs =
        randomIntegers<int32_t>(rng, {INT32_MIN, -65536, -1, 0, 1, 255, 256, 65536, INT32_MAX, 7});
    expectEngineOrder<int32_t>("long", 22, 0, "F", longs, natural<int32_t>, true);
    // Dates are day numbers; 0 is the empty date.
    expectEngineOrder<int32_t>("date", 17, 0, "F", {0, 1, 693596, 738000, 738001, 2958465, 693596},
                               natural<int32_t>, true);
    // Times are unsigned; the empty time 0xFFFFFFFF sorts after every time.
    const auto times = randomIntegers<uint32_t>(
        rng, {0, 1, 255, 256, 86399999, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE});
    expectEngineOrder<uint32_t>("time", 13, 0, "F", times, natural<uint32_t>, false);
    // The record's sequence number, handed out from 1; its segment is always
    // ascending.
    std::vector<int32_t> seqNos = randomIntegers<int32_t>(rng, {1, 2, 255, 256, 65535, 65536, INT32_MAX});
    // INT32_MIN is replaced first because its absolute value does not fit in an int32_t. Other
    // negatives lose their sign, and 0 becomes 0 + 1 = 1, as sequence numbers start there.
    for (int32_t& n : seqNos) n = n == INT32_MIN ? 1 : std::abs(n) + (n == 0);
    expectEngineOrder<int32_t>("entry order", 22, 0, ENTRY_ORDER_SEG, seqNos, natural<int32_t>, true, false);
}

TEST(KeyEngineOrder, FloatingSegments) {
    std::mt19937 rng(99);
    std::vector<double> values = {-std::numeric_limits<double>::infinity(),
                                  -1e300,
                                  -2.0,
                                  -1.5,
                                  -1e-300,
                                  -0.0,
                                  0.0,
                                  1e-300,
                                  0.01,
                                  1.5,
                                  2.0,
                                  1e300,
                                  std::numeric_limits<double>::infinity(),
                                  2.0,
                                  -1.5};
    std::uniform_real_distribution<double> dist(-1e6, 1e6);
    for (int i = 0; i < 300; ++i) values.push_back(dist(rng));
    // The empty money value is the negative zero: it sorts just before 0.
    const auto model = [](const double& a, const double& b) {
        // The operator == finds -0.0 and 0.0 equal, so the sign bit has to separate them: for a =
        // -0.0 and b = 0.0 the result is 0 - 1 = -1. Two zeros of the same sign give 0.
        if (a == b) return int(std::signbit(b)) - int(std::signbit(a));
        return a < b ? -1 : 1;
    };
    expectEngineOrder<double>("money", 12, 0, "F", values, model, false);
    expectEngineOrder<double>("number", 18, 0, "F", values, model, false);
    // compareKeys agrees wherever it tells values apart.
    std::erase_if(values, [](double v) { return v == 0.0; });
    expectEngineOrder<double>("number (compared)", 18, 0, "F", values, model, true);
}

TEST(KeyEngineOrder, TextAndByteSegments) {
    std::mt19937 rng(7);
    std::vector<std::string> texts = {
        "",         "a",        "A",           "Z",           "a ",        "ab", "abc",
        "abcdefgh", "abcdefgi", "abcdefghXYZ", "abcdefghABC", "\xE9t\xE9", "zz", "b"};
    // The bytes start at 1 because a zero would end the text early, and lengths up to 12 go past
    // the 8 characters that a segment keeps.
    std::uniform_int_distribution<int> len(0, 12), byte(1, 255);
    for (int i = 0; i < 300; ++i) {
        std::string s(size_t(len(rng)), ' ');
        for (char& c : s) c = char(byte(rng));
        texts.push_back(s);
    }
    // Segments of 9 bytes keep 8 characters; bytes compare unsigned.
    const auto model = [](const std::string& a, const std::string& b) {
        const std::string x = a.substr(0, 8), y = b.substr(0, 8);
        // The extra byte takes in the terminator of the shorter text, so "a" ranks before "ab"
        // because 0 is less than "b". Texts that differ only after the eighth character, like
        // "abcdefghXYZ" and "abcdefghABC", count as equal and must give the same key.
        const int c = std::memcmp(x.c_str(), y.c_str(), std::min(x.size(), y.size()) + 1);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    expectEngineOrder<std::string>("text", 15, 9, "F", texts, model, true);
    // No length is given here, and the same model must fit, so this type's own size has to keep 8
    // characters as well.
    expectEngineOrder<std::string>("user id", 8, 0, "F", texts, model, true);

    expectEngineOrder<bool>("yes/no", 14, 0, "F", {true, false, true, false}, natural<bool>, true);
    std::vector<uint8_t> chars;
    // Runs from 255 down to 0 in steps of 3, so both ends of the byte range are present and the
    // values start out in reverse order.
    for (int i = 0; i < 256; i += 3) chars.push_back(uint8_t(255 - i));
    expectEngineOrder<uint8_t>("character", 28, 0, "F", chars, natural<uint8_t>, true);
}

TEST(KeyEngineOrder, SegmentsCombineInIndexOrder) {
    FileDefObj def;
    for (FldDefObj f : {fld("Name", 15, 6), fld("Amount", 12), fld("Count", 21)}) def.addNewField(f);
    def.addNewIndex(false, "I");
    def.addNewIndexSegment("Name");
    // The descending segment sits between two ascending ones, so reversing it must leave the bytes
    // of its neighbours unchanged.
    def.addNewIndexSegment("Amount", 0, true);
    def.addNewIndexSegment("Count");
    def.setOffsetsIFIL();
    int32_t current = 1;
    BuildKeyObject key;
    key.setIndexStruct(&def, &current);

    struct Row {
        std::string name;
        double amount;
        int16_t count;
    };
    std::mt19937 rng(5);
    std::vector<Row> rows;
    const char* names[] = {"", "a", "ab", "b", "B"};
    // The ranges are narrow on purpose: 5 names, 7 amounts and 5 counts allow 175 combinations for
    // 400 rows. Ties in the leading segments, which let the later ones decide, and fully equal
    // rows are bound to occur.
    std::uniform_int_distribution<int> pick(0, 4), amt(-3, 3), cnt(-2, 2);
    // An integer 0 times 1.5 gives a positive zero, so the rows hold no negative zero, which the
    // plain comparison below could not tell from 0.
    for (int i = 0; i < 400; ++i) rows.push_back({names[pick(rng)], amt(rng) * 1.5, int16_t(cnt(rng))});

    std::vector<std::pair<std::vector<uint8_t>, size_t>> keys;
    for (size_t i = 0; i < rows.size(); ++i) {
        key.reset();
        key + rows[i].name + rows[i].amount + rows[i].count;
        keys.push_back({engineKeyForm(def, 1, key.getKey()), i});
    }
    // The pairs are ordered by key bytes first and by row number for equal keys.
    std::sort(keys.begin(), keys.end());
    const auto before = [](const Row& a, const Row& b) {
        if (a.name != b.name) return a.name < b.name;
        if (a.amount != b.amount) return a.amount > b.amount;  // descending
        return a.count < b.count;
    };
    // Equal rows may stand next to each other, so the test demands that no row belongs before its
    // predecessor, instead of a strict rise.
    for (size_t i = 1; i < keys.size(); ++i)
        EXPECT_FALSE(before(rows[keys[i].second], rows[keys[i - 1].second])) << i;
}
