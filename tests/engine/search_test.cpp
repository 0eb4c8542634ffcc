// Every search mode and every step direction on unique and duplicate indexes,
// checked against a sorted model of random records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

// The value of one segment as the model compares it.
struct Part {
    // The kind selects the one value field that comparePart reads; the others keep their defaults.
    // Compared parts must be of the same kind, because only the left side's kind is looked at.
    enum Kind { Int, Uint, Real, Text } kind;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
    bool descending = false;
};

// Gives -1, 0 or 1, so that negating it for a descending segment is a plain reversal. Text
// compares byte by byte as unsigned values: "Zed" comes before "abbott", and the name starting
// with \xC9 comes after both.
int comparePart(const Part& a, const Part& b) {
    int c = 0;
    switch (a.kind) {
        case Part::Int:
            c = a.i < b.i ? -1 : a.i > b.i;
            break;
        case Part::Uint:
            c = a.u < b.u ? -1 : a.u > b.u;
            break;
        case Part::Real:
            c = a.d < b.d ? -1 : a.d > b.d;
            break;
        case Part::Text:
            c = a.s.compare(b.s) < 0 ? -1 : a.s.compare(b.s) > 0;
            break;
    }
    return a.descending ? -c : c;
}

// The first segment that differs decides, so later segments only order entries whose earlier ones
// are equal. Zero means equal over the segments both sides have, and callers treat such entries as
// duplicates.
int compareValues(const std::vector<Part>& a, const std::vector<Part>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (int c = comparePart(a[i], b[i])) return c;
    }
    return 0;
}

// These helpers fill Part by position, so their initializers must follow the order of its fields.
Part intPart(int64_t v, bool desc = false) { return {Part::Int, v, 0, 0, {}, desc}; }
Part uintPart(uint64_t v, bool desc = false) { return {Part::Uint, 0, v, 0, {}, desc}; }
Part realPart(double v) { return {Part::Real, 0, 0, v, {}, false}; }
Part textPart(const std::string& v, bool desc = false) { return {Part::Text, 0, 0, 0, v, desc}; }

// The model's values of an index for a record, and the program-form key.
std::vector<Part> valuesOf(int index, const Sample& s) {
    // The segments must be listed in the order keyOf joins them, and the descending flags belong
    // only here. The default case is kByCodeName: code ascending, then name descending, so code 3
    // with "Zed" comes before code 3 with "Baker".
    switch (index) {
        case kEntryOrder:
            return {uintPart(s.seq)};
        case kByAmount:
            return {intPart(s.amount)};
        case kByNameLevel:
            return {textPart(s.name), intPart(s.level, true)};
        case kByRate:
            return {realPart(s.rate)};
        case kByStampDesc:
            return {uintPart(s.stamp, true)};
        default:
            return {uintPart(s.code), textPart(s.name, true)};
    }
}

// Joins the plain bytes of the segments with no mark for descending ones; the order is left to the
// index. A segment changed here must change in valuesOf too, or the model and the engine search
// for different values.
std::string keyOf(int index, const Sample& s) {
    switch (index) {
        case kEntryOrder:
            return bytesOf<uint32_t>(s.seq);
        case kByAmount:
            return bytesOf(s.amount);
        case kByNameLevel:
            return nameKey(s.name) + bytesOf(s.level);
        case kByRate:
            return bytesOf(s.rate);
        case kByStampDesc:
            return bytesOf(s.stamp);
        default:
            return bytesOf(s.code) + nameKey(s.name);
    }
}

// The offset serves both as the tie-break between equal values and as the identity that tests
// compare with the file's current offset.
struct Entry {
    std::vector<Part> values;
    int64_t offset;
    Sample sample;
};

// Fills one file with random records and keeps the same records in a map, from which the expected
// order of any index can be derived without asking the engine.
class EngineSearch : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        file = createSample();
        ASSERT_TRUE(file);
        // A fixed seed makes the generator yield the same sequence on every run, so a failure can
        // be repeated.
        std::mt19937 rng(20240611);
        const char* names[] = {"Abbott", "abbott", "Baker", "Baker & Co", "Chen", "\xC9lise", "Zed", ""};
        std::vector<int32_t> amounts;
        // Amounts run from -1000000 to 999999, so both signs are covered.
        for (int i = 0; i < 400; ++i) amounts.push_back(int32_t(rng() % 2000000) - 1000000);
        std::sort(amounts.begin(), amounts.end());
        // Removing repeats, which needs the sort before it, leaves each amount in one record only.
        // The tests rely on that when they compare just the amount to tell whether the right
        // record was read. The shuffle then keeps the records from being added in amount order.
        amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());
        std::shuffle(amounts.begin(), amounts.end(), rng);
        for (size_t i = 0; i < amounts.size(); ++i) {
            Sample s;
            s.amount = amounts[i];
            // About one record in five gets the largest 16-bit value and the rest get 0 to 5, so
            // each code has many duplicates and the upper limit is covered.
            s.code = uint16_t(rng() % 5 == 0 ? 65535 : rng() % 6);
            // The cast to int comes before the subtraction because the generator's result is
            // unsigned and would wrap below zero. Rates run from -5.0 to 5.0 in steps of 0.25,
            // which a double holds exactly, so testing them for equality is sound.
            s.rate = double(int(rng() % 41) - 20) / 4.0;  // repeats, negative and positive
            s.name = names[rng() % 8];
            s.level = int16_t(int(rng() % 7) - 3);
            // The multiplier is odd, so the products stay distinct after wrapping at 32 bits: i =
            // 1 gives 2654435761 and i = 2 gives 1013904226. Stamps therefore do not rise with the
            // order of adding.
            s.stamp = uint32_t(i) * 2654435761u;  // distinct, spread over the full range
            std::string r = record(s);
            int64_t offset = 0;
            ASSERT_EQ(file->add(&r, &offset), kOk) << session.lastError().detail;
            // The model is read back from the buffer that was passed to add, not from s, so
            // anything add writes into the record is part of the model as well.
            records[offset] = sample(r);
        }
    }

    // The model's entries of an index in index order.
    std::vector<Entry> model(int index) const {
        std::vector<Entry> out;
        for (const auto& [offset, s] : records) out.push_back({valuesOf(index, s), offset, s});
        std::stable_sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
            // Entries with equal values are ordered by ascending offset, in descending indexes
            // too, since the descending flag only affects the values.
            int c = compareValues(a.values, b.values);
            return c != 0 ? c < 0 : a.offset < b.offset;
        });
        return out;
    }

    std::unique_ptr<DataFile> file;
    // Keyed by file offset, so walking the map gives the records in physical order.
    std::map<int64_t, Sample> records;
};

TEST_F(EngineSearch, SteppingFollowsTheModelForwardAndBackward) {
    for (int index : {kPhysicalOrder, int(kEntryOrder), int(kByAmount), int(kByNameLevel), int(kByRate),
                      int(kByStampDesc), int(kByCodeName)}) {
        std::vector<int64_t> expected;
        // Physical order has no key values; the expected sequence is simply the ascending offsets
        // of the map.
        if (index == kPhysicalOrder) {
            for (const auto& [offset, s] : records) expected.push_back(offset);
        } else {
            for (const Entry& e : model(index)) expected.push_back(e.offset);
        }
        std::vector<int64_t> forward, backward;
        std::string rec;
        // The loop ends at the first answer other than kOk, whatever it is. A step that fails too
        // early therefore shows up as a list shorter than the expected one.
        for (int a = file->step(index, Step::First, &rec); a == kOk;
             a = file->step(index, Step::Next, &rec)) {
            forward.push_back(file->currentOffset());
            ASSERT_EQ(sample(rec).amount, records[file->currentOffset()].amount);
        }
        for (int a = file->step(index, Step::Last, &rec); a == kOk;
             a = file->step(index, Step::Previous, &rec)) {
            backward.push_back(file->currentOffset());
        }
        // The backward walk collects the offsets last to first; once reversed, it must match the
        // same expected list, duplicates included.
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, expected) << "index " << index;
        EXPECT_EQ(backward, expected) << "index " << index;
    }
}

TEST_F(EngineSearch, EverySearchModeFindsWhatTheModelFinds) {
    std::mt19937 rng(7);
    std::vector<Sample> probes;
    for (const auto& [offset, s] : records) {
        if (rng() % 10 == 0) probes.push_back(s);  // values that exist
    }
    for (int i = 0; i < 60; ++i) {  // values that may not
        Sample s = records.begin()->second;
        // The range is wider than that of the stored amounts, so some probes can fall before the
        // first key or after the last.
        s.amount = int32_t(rng() % 2200000) - 1100000;
        // Codes 6 and 7 occur in no record, so an Equal search on them must fail, while the
        // ordered modes must land on a neighbour.
        s.code = uint16_t(rng() % 8);
        // Adding 0.125 places the rate between two stored steps, so it never equals a stored one;
        // the range also reaches past both ends, from -6.125 to 6.125.
        s.rate = double(int(rng() % 50) - 25) / 4.0 + 0.125;
        s.name = std::string(1, char('A' + rng() % 26));
        s.level = int16_t(int(rng() % 9) - 4);
        s.stamp = rng();
        s.seq = rng() % 500;
        probes.push_back(s);
    }
    const Search modes[] = {Search::Equal, Search::GreaterOrEqual, Search::Greater, Search::LessOrEqual,
                            Search::Less};
    // Counting through the indexes relies on their constants being consecutive from kEntryOrder to
    // kByCodeName.
    for (int index = kEntryOrder; index <= kByCodeName; ++index) {
        std::vector<Entry> m = model(index);
        for (const Sample& probe : probes) {
            std::vector<Part> pv = valuesOf(index, probe);
            for (Search mode : modes) {
                // The model's answer: first or last entry meeting the mode.
                const Entry* want = nullptr;
                // These modes want the first match in index order. With rates 1.0, 1.25, 1.25 and
                // 1.5, a probe of 1.25 gives the first 1.25 for Equal and GreaterOrEqual, and 1.5
                // for Greater. In a descending index, greater means later in the index: a stamp
                // probe of 100 with Greater finds a lower stamp.
                if (mode == Search::Equal || mode == Search::GreaterOrEqual || mode == Search::Greater) {
                    for (const Entry& e : m) {
                        int c = compareValues(e.values, pv);
                        if ((mode == Search::Equal && c == 0) || (mode == Search::GreaterOrEqual && c >= 0) ||
                            (mode == Search::Greater && c > 0)) {
                            want = &e;
                            break;
                        }
                        // The entries are sorted, so once one lies beyond the probe no equal one
                        // can follow.
                        if (mode == Search::Equal && c > 0) break;
                    }
                } else {
                    // The modes that look downwards want the last match, so the walk starts at the
                    // end. With the same four rates, LessOrEqual for 1.25 gives the second 1.25
                    // and Less gives 1.0.
                    for (auto it = m.rbegin(); it != m.rend(); ++it) {
                        int c = compareValues(it->values, pv);
                        if ((mode == Search::LessOrEqual && c <= 0) || (mode == Search::Less && c < 0)) {
                            want = &*it;
                            break;
                        }
                    }
                }
                std::string rec;
                int answer = file->search(index, mode, keyOf(index, probe), KeyForm::Program, &rec);
                if (want == nullptr) {
                    EXPECT_EQ(answer, kNoKey) << "index " << index << " mode " << int(mode);
                    // A search that finds nothing must also leave no current record, which reads
                    // as offset 0.
                    EXPECT_EQ(file->currentOffset(), 0);
                } else {
                    ASSERT_EQ(answer, kOk) << "index " << index << " mode " << int(mode);
                    EXPECT_EQ(file->currentOffset(), want->offset)
                        << "index " << index << " mode " << int(mode);
                    EXPECT_EQ(sample(rec).amount, want->sample.amount);
                }
            }
        }
    }
}

TEST_F(EngineSearch, AfterASearchNextAndPreviousStepOnInIndexOrder) {
    std::vector<Entry> m = model(kByNameLevel);
    size_t middle = m.size() / 2;
    std::string rec;
    ASSERT_EQ(file->search(kByNameLevel, Search::GreaterOrEqual, keyOf(kByNameLevel, m[middle].sample),
                           KeyForm::Program, &rec),
              kOk);
    // The search lands on the first of the equal keys.
    size_t first = middle;
    while (first > 0 && compareValues(m[first - 1].values, m[middle].values) == 0) --first;
    EXPECT_EQ(file->currentOffset(), m[first].offset);
    // Starts one past the entry the search landed on and takes at most 19 steps, fewer if the
    // index ends sooner.
    for (size_t i = first + 1; i < std::min(first + 20, m.size()); ++i) {
        ASSERT_EQ(file->step(kByNameLevel, Step::Next, &rec), kOk);
        EXPECT_EQ(file->currentOffset(), m[i].offset);
    }
    // The condition decrements i before the body runs, so the first step back expects the entry
    // before the one the forward loop ended on. With first at 100 and enough entries, the forward
    // loop ends on 119 and this one checks 118 down to 100.
    for (size_t i = std::min(first + 20, m.size()) - 1; i-- > first;) {
        ASSERT_EQ(file->step(kByNameLevel, Step::Previous, &rec), kOk);
        EXPECT_EQ(file->currentOffset(), m[i].offset);
    }
    // Switching index steps on from the current record's place in the other index.
    std::vector<Entry> byRate = model(kByRate);
    auto at = std::find_if(byRate.begin(), byRate.end(),
                           [&](const Entry& e) { return e.offset == file->currentOffset(); });
    ASSERT_NE(at, byRate.end());
    // If the record is the last one by rate there is no next entry to compare with, so the step is
    // left out.
    if (at + 1 != byRate.end()) {
        ASSERT_EQ(file->step(kByRate, Step::Next, &rec), kOk);
        EXPECT_EQ(file->currentOffset(), (at + 1)->offset);
    }
}

TEST_F(EngineSearch, PrefixSetsStepThroughTheKeysThatStartWithThePrefix) {
    for (const std::string& name : {std::string("Baker"), std::string("Chen"), std::string("")}) {
        std::vector<int64_t> expected;
        // Only exact names are expected: "Baker & Co" is not in the set for "Baker", because the
        // prefix is the whole name segment that nameKey builds and not just the letters.
        for (const Entry& e : model(kByNameLevel)) {
            if (e.sample.name == name) expected.push_back(e.offset);
        }
        std::string prefix = nameKey(name);
        std::vector<int64_t> forward, backward;
        std::string rec;
        // The index and prefix are given once; setNext and setPrevious take neither and must stop
        // by themselves where the prefix ends.
        for (int a = file->setFirst(kByNameLevel, prefix, KeyForm::Program, &rec); a == kOk;
             a = file->setNext(&rec)) {
            forward.push_back(file->currentOffset());
        }
        for (int a = file->setLast(kByNameLevel, prefix, KeyForm::Program, &rec); a == kOk;
             a = file->setPrevious(&rec)) {
            backward.push_back(file->currentOffset());
        }
        std::reverse(backward.begin(), backward.end());
        EXPECT_EQ(forward, expected) << name;
        EXPECT_EQ(backward, expected) << name;
    }
    // A prefix that no key has.
    std::string rec;
    EXPECT_EQ(file->setFirst(kByNameLevel, nameKey("Nobody"), KeyForm::Program, &rec), kNoKey);
    EXPECT_EQ(file->setLast(kByNameLevel, nameKey("Nobody"), KeyForm::Program, &rec), kNoKey);
}

TEST_F(EngineSearch, KeySetsKeepTheirOwnPositions) {
    std::vector<int64_t> bakers, code0;
    for (const Entry& e : model(kByNameLevel)) {
        if (e.sample.name == "Baker") bakers.push_back(e.offset);
    }
    for (const Entry& e : model(kByCodeName)) {
        if (e.sample.code == 0) code0.push_back(e.offset);
    }
    // The checks below reach the third entry of one list and the second of the other, so shorter
    // lists would be indexed out of range.
    ASSERT_GE(bakers.size(), 3u);
    ASSERT_GE(code0.size(), 3u);
    std::string rec;
    ASSERT_EQ(file->useSet(0), kOk);
    ASSERT_EQ(file->setFirst(kByNameLevel, nameKey("Baker"), KeyForm::Program, &rec), kOk);
    ASSERT_EQ(file->useSet(9), kOk);
    // The key holds only the leading code segment, so the set covers all names under code 0.
    ASSERT_EQ(file->setFirst(kByCodeName, bytesOf<uint16_t>(0), KeyForm::Program, &rec), kOk);
    ASSERT_EQ(file->setNext(&rec), kOk);
    EXPECT_EQ(file->currentOffset(), code0[1]);
    ASSERT_EQ(file->useSet(0), kOk);
    // Set 0 must go on from its own first entry although set 9 has since moved the current record;
    // stepping from the current record would not lead to the second "Baker".
    ASSERT_EQ(file->setNext(&rec), kOk);
    EXPECT_EQ(file->currentOffset(), bakers[1]);
    ASSERT_EQ(file->useSet(9), kOk);
    ASSERT_EQ(file->setNext(&rec), kOk);
    EXPECT_EQ(file->currentOffset(), code0[2]);
}

TEST_F(EngineSearch, EngineFormKeysFindTheExactEntry) {
    std::vector<Entry> m = model(kByRate);
    const Entry& e = m[m.size() / 3];
    std::string rec;
    // Reading the record makes it current, which buildCurrentKey needs as its source.
    ASSERT_EQ(file->readAt(e.offset, &rec), kOk);
    std::string engineKey;
    ASSERT_EQ(file->buildCurrentKey(kByRate, KeyForm::Engine, &engineKey), kOk);
    // Eight bytes for the rate, plus a suffix that tells duplicates apart; this is why the engine
    // form can find this exact entry and not just the first with its rate.
    EXPECT_EQ(engineKey.size(), 8u + kDuplicateSuffix);
    // Drops the position left by readAt, so that the offset check after the search proves that the
    // search itself found the record.
    file->clearCurrent();
    ASSERT_EQ(file->search(kByRate, Search::Equal, engineKey, KeyForm::Engine, &rec), kOk);
    EXPECT_EQ(file->currentOffset(), e.offset);
    int64_t offset = 0;
    ASSERT_EQ(file->offsetOfKey(kByRate, engineKey, KeyForm::Engine, &offset), kOk);
    EXPECT_EQ(offset, e.offset);
    // The program form built from the record finds the first of its duplicates.
    std::string programKey;
    ASSERT_EQ(file->buildKey(kByRate, record(e.sample), KeyForm::Program, &programKey), kOk);
    EXPECT_EQ(programKey, bytesOf(e.sample.rate));
    ASSERT_EQ(file->offsetOfKey(kByRate, programKey, KeyForm::Program, &offset), kOk);
    // The model sorts equal rates by offset, so the first match is the duplicate with the lowest
    // offset.
    auto first =
        std::find_if(m.begin(), m.end(), [&](const Entry& x) { return x.sample.rate == e.sample.rate; });
    EXPECT_EQ(offset, first->offset);
}

TEST_F(EngineSearch, CountsKeysBetweenTwoKeys) {
    struct Case {
        int32_t low, high;
    };
    // The cases cover a wide middle range, a single value, and ranges that reach past the lowest
    // and the highest possible amount.
    for (Case c : {Case{-500000, 500000}, Case{0, 0}, Case{-2000000, -999000}, Case{700000, 2000000}}) {
        int64_t expected = 0;
        // Both bounds are inclusive; each comparison adds 0 or 1.
        for (const auto& [offset, s] : records) expected += s.amount >= c.low && s.amount <= c.high;
        // Starts at -1, which no count can be, so a result that was never filled in cannot pass as
        // an expected zero.
        int64_t got = -1;
        ASSERT_EQ(file->keyCountBetween(kByAmount, bytesOf(c.low), bytesOf(c.high), KeyForm::Program, &got),
                  kOk);
        EXPECT_EQ(got, expected) << c.low << ".." << c.high;
    }
    // Bounds compare over their own length: every "Baker" key, whatever its level.
    int64_t bakers = 0, got = 0;
    for (const auto& [offset, s] : records) bakers += s.name == "Baker";
    ASSERT_EQ(file->keyCountBetween(kByNameLevel, nameKey("Baker"), nameKey("Baker"), KeyForm::Program, &got),
              kOk);
    EXPECT_EQ(got, bakers);
    // Every record has a key in this index, duplicates counted separately, so the total must equal
    // the number of records.
    ASSERT_EQ(file->keyCount(kByNameLevel, &got), kOk);
    EXPECT_EQ(got, int64_t(records.size()));
    ASSERT_EQ(file->keyCountBetween(kByNameLevel, "", "", KeyForm::Program, &got), kOk);
    EXPECT_EQ(got, int64_t(records.size()));
}

}  // namespace
