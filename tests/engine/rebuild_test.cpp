/*
 * Drives rebuilds of an engine file's indexes on real files in a test folder and checks what each
 * one leaves: its answer, its progress events, the keys in the indexes and, in places, the bytes
 * of the data file. The fixture's session reports into one shared vector of events, which the
 * tests read through small helpers. A typical test adds records, closes the file, alters
 * something, rebuilds, then opens the file and steps through it. The close matters, because a file
 * still open is refused. Some tests make a system call fail or kill a child process partway, then
 * check that the file can still be opened or rebuilt.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "platform/faults.h"
#include "platform/native.h"

#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

// One report from the rebuild callback. In the events read here, 'm' opens a phase and carries its
// title in text, 'c' gives the phase's total in value, 'd' gives the progress so far, and 'l'
// carries a log line about a record left out of an index.
struct Event {
    int64_t value;
    char event;
    std::string text;
};

class EngineRebuild : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The callback belongs to the session set up here and appends to this fixture's events. A
        // test that starts another session and wants its events sets the callback again.
        session.setRebuildCallback(
            [this](int64_t v, char e, const std::string& t) {
                events.push_back({v, e, t});
            },
            50);
    }

    // Adds records with distinct amounts and stamps; returns the amounts.
    std::vector<int32_t> fill(DataFile& f, int n) {
        // The fixed seed gives the same names and rates on each run. With only 20 names and 10
        // rates, a fill of more than 20 records is sure to repeat both, so the indexes that allow
        // equal keys get some.
        std::mt19937 rng(5);
        std::vector<int32_t> amounts;
        for (int i = 0; i < n; ++i) {
            Sample s;
            // 100003 is prime, so the remainders differ for each i below it, and n has to stay
            // within that. For i = 13 the product is 102947, the remainder 2944 and the amount
            // -47056. Amounts lie between -50000 and 50002 and do not rise steadily with i, so
            // amount order differs from the order of adding in a large fill.
            s.amount = int32_t(i * 7919 % 100003) - 50000;
            // Multiplying by an odd number modulo 2^32 sends different i to different stamps,
            // which the unique stamp index needs. The values jump about: i = 1 gives 2654435761, i
            // = 2 wraps round to 1013904226.
            s.stamp = uint32_t(i) * 2654435761u;
            s.name = "n" + std::to_string(rng() % 20);
            s.rate = double(rng() % 10);
            std::string r = record(s);
            // An ASSERT returns from its function without a value and would not compile in one
            // that returns a vector, so a failed add is recorded here and the loop goes on.
            EXPECT_EQ(f.add(&r), kOk);
            amounts.push_back(s.amount);
        }
        return amounts;
    }

    // Walks one index from its first key to its last, collecting amounts. Any answer but kOk ends
    // the walk, so a read error shows up as a list that is too short rather than as an answer.
    std::vector<int32_t> amountsByIndex(DataFile& f, int index) {
        std::vector<int32_t> out;
        std::string rec;
        f.clearCurrent();
        for (int a = f.step(index, Step::First, &rec); a == kOk; a = f.step(index, Step::Next, &rec)) {
            out.push_back(sample(rec).amount);
        }
        return out;
    }

    std::vector<std::string> texts(char event) const {
        std::vector<std::string> out;
        for (const Event& e : events) {
            if (e.event == event) out.push_back(e.text);
        }
        return out;
    }

    // Checks the progress of a rebuild: each index announced once for its
    // building and once for its writing, and every phase announcing its total
    // and ending by reporting it done.
    void expectWellFormedProgress(size_t indexes) {
        // The titles number the indexes from 1, while the engine's calls count them from 0. The
        // whole title is compared, so "#1" would not be counted for "#10".
        for (size_t i = 1; i <= indexes; ++i) {
            for (const char* phase : {"Building index #", "Writing index #"}) {
                const std::string text = phase + std::to_string(i);
                const auto m = texts('m');
                EXPECT_EQ(std::count(m.begin(), m.end(), text), 1) << text;
            }
        }
        // Progress restarts with each phase, so an 'm' resets last. The total is whatever the
        // latest 'c' said: a phase may announce a second, corrected total, and that is the one its
        // final 'd' has to reach.
        int64_t total = -1, last = -1;
        for (size_t i = 0; i < events.size(); ++i) {
            const Event& e = events[i];
            if (e.event == 'm') last = -1;
            if (e.event == 'c') total = e.value;
            if (e.event == 'd') {
                EXPECT_GE(e.value, last) << "event " << i;
                last = e.value;
            }
            // Only a 'd' that stands right before the next 'm', or at the very end, is held to the
            // total. Earlier ones just may not go backwards.
            if (e.event == 'd' && (i + 1 == events.size() || events[i + 1].event == 'm')) {
                EXPECT_EQ(e.value, total) << "phase ending at event " << i;
            }
        }
    }

    // The names of work files a rebuild left in the folder.
    std::vector<std::string> rebuildLeftovers() const {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            // The marker is looked for anywhere in the name, so work files with different endings
            // are all found.
            if (name.find(".rebuild-") != std::string::npos) out.push_back(name);
        }
        return out;
    }

    // Filled by the callback and not emptied between rebuilds. A test that checks the events of a
    // later rebuild has to clear it first, or counts such as one "Building index #1" would come
    // out too high.
    std::vector<Event> events;
};

TEST_F(EngineRebuild, RebuildsTheIndexFileWhenItIsMissing) {
    auto f = createSample();
    std::vector<int32_t> amounts = fill(*f, 300);
    ASSERT_EQ(f->close(), kOk);
    // The file has to be closed before its index file goes, so that the open below meets the loss
    // from the start. That open must answer kIndexMissing and hand back no file.
    ASSERT_EQ(::unlink(paths().index.c_str()), 0);
    std::unique_ptr<DataFile> none;
    EXPECT_EQ(session.open(paths(), {}, &none), kIndexMissing);
    EXPECT_FALSE(none);

    ASSERT_EQ(session.rebuild(paths()), kOk) << session.lastError().detail;
    f = openFile(paths());
    ASSERT_TRUE(f);
    // fill returns the amounts in the order of adding; sorted, they are what the ascending amount
    // index must yield.
    std::sort(amounts.begin(), amounts.end());
    EXPECT_EQ(amountsByIndex(*f, kByAmount), amounts);
    int64_t keys = 0;
    for (int index = 0; index < f->indexCount(); ++index) {
        ASSERT_EQ(f->keyCount(index, &keys), kOk);
        EXPECT_EQ(keys, 300) << "index " << index;
    }
    // 999999 lies outside the range fill uses, so the add cannot meet a repeated amount. Number
    // 301 shows that the serial counter came through the rebuild along with the 300 records.
    std::string r = record(Sample{0, 999999, 0, 0, "late", 0, 1, ""});
    ASSERT_EQ(f->add(&r), kOk);
    EXPECT_EQ(sample(r).seq, 301u);

    // The progress the record layer's rebuild display reads.
    EXPECT_EQ(texts('m'),
              (std::vector<std::string>{"Rebuilding data file...", "Checking space from deleted records.",
                                        "Building index #1", "Writing index #1", "Building index #2",
                                        "Writing index #2", "Building index #3", "Writing index #3",
                                        "Building index #4", "Writing index #4", "Building index #5",
                                        "Writing index #5", "Building index #6", "Writing index #6"}));
    // Counts the titles that are not "Writing index #" ones: two for the data file and one for
    // each index built.
    int phases = 0;
    for (const std::string& t : texts('m')) {
        phases += t.rfind("Building index #", 0) == 0 || t == "Rebuilding data file..." ||
                  t == "Checking space from deleted records.";
    }
    // With the six indexes of the sample description this is 6 - 1 + 2 + 1 = 8, which matches six
    // "Building index #" titles and the two data file phases.
    EXPECT_EQ(phases, int(sampleDesc().indexes.size()) - 1 + 2 + 1)
        << "the indexes of the definition, two more, and one for a large file";
    // Every record phase announces its total and ends by reporting it done.
    int64_t total = -1, last = -1;
    // Counting the ended phases makes this stricter than a check of each 'd' alone: a phase that
    // reported no final 'd' would leave the count below the 14 titles.
    size_t phasesEnded = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        if (e.event == 'c') {
            total = e.value;
            last = -1;
        }
        if (e.event == 'd') {
            EXPECT_GE(e.value, last);
            last = e.value;
        }
        // The last event has no successor, so the bound is tested first to keep events[i + 1]
        // inside the vector.
        bool phaseEnds = i + 1 == events.size() || events[i + 1].event == 'm';
        if (phaseEnds && e.event == 'd') {
            EXPECT_EQ(last, total) << "phase ending at event " << i;
            ++phasesEnded;
        }
    }
    EXPECT_EQ(phasesEnded, texts('m').size());
    EXPECT_TRUE(texts('l').empty());
}

// A rebuild writes the data file only for what changes in it: kept as it
// is when the description and the serial counter stay, written when either
// changes; the new index file serves every record either way.
TEST_F(EngineRebuild, TheDataFileIsWrittenOnlyWhenItsDescriptionOrCounterChanges) {
    struct Case {
        const char* what;
        bool lowerCounter;  // the stored counter set below the highest sequence number
        bool newCondition;  // the rebuild gives the amount index a condition
        bool dataWritten;
        int64_t amountKeys;
    };
    const Case cases[] = {
        {"nothing changes", false, false, false, 120},
        {"the counter rises", true, false, true, 120},
        {"a new description", false, true, true, 60},
    };
    auto dataBytes = [&] {
        std::string bytes;
        EXPECT_EQ(platform::native::readWhole(paths().data, &bytes), 0);
        return bytes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new file, so the counter or description changed by the case
        // before cannot carry over. The answer is not checked, since on the first pass there is
        // nothing to remove.
        session.remove(paths());
        auto f = createSample();
        ASSERT_TRUE(f);
        for (int i = 1; i <= 120; ++i) {
            // Levels alternate between 1 and 0, so exactly the 60 odd-numbered records meet "Level
            // > 0" in the last case.
            std::string r = record(Sample{0, i, 0, 0, "kept", int16_t(i % 2), uint32_t(i), ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
        if (c.lowerCounter) {
            // Set after the adds, because adding raises the counter to 120. A rebuild then finds
            // the highest number, 120, above the stored 5 and has to write the data file to
            // correct it.
            ASSERT_EQ(f->putHeaderValue(kHeaderSerial, 5), kOk);
        }
        ASSERT_EQ(f->close(), kOk);
        // Taken after the close, so that the comparison below sees only what the rebuild wrote.
        const std::string before = dataBytes();
        FileDesc next = sampleDesc();
        if (c.newCondition) next.indexes[kByAmount].condition = "Level > 0";
        // A null description tells the rebuild to go by the one stored in the file.
        ASSERT_EQ(session.rebuild(paths(), c.newCondition ? &next : nullptr), kOk)
            << session.lastError().detail;
        EXPECT_EQ(dataBytes() != before, c.dataWritten);
        // Exactly the two files may remain: a work file or a database journal left behind would
        // show up as an extra name.
        EXPECT_EQ(testsupport::namesIn(dir.path()), (std::set<std::string>{"sample.dat", "sample.idx"}));
        f = openFile(paths());
        ASSERT_TRUE(f);
        int64_t n = 0;
        ASSERT_EQ(f->keyCount(kEntryOrder, &n), kOk);
        EXPECT_EQ(n, 120);
        ASSERT_EQ(f->keyCount(kByAmount, &n), kOk);
        EXPECT_EQ(n, c.amountKeys);
        ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &n), kOk);
        EXPECT_EQ(n, 120) << "the counter is never below the highest sequence number";
        ASSERT_EQ(f->close(), kOk);
    }
}

// Records added to a file opened for its data alone do not reach the index file. The test follows
// the consequences: nothing is refused when added, the normal open is refused afterwards, and the
// rebuild then leaves repeated keys out of the unique indexes but no record out of the data file.
TEST_F(EngineRebuild, RecordsAddedWithoutTheIndexNeedARebuildThatKeepsEveryRecord) {
    ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
    {
        // The inner scope lets the handle go before the file is opened again for its data only.
        // The counter is set to 3, below the numbers that follow, so that the rebuild has to raise
        // it.
        auto f = openFile(paths());
        ASSERT_EQ(f->putHeaderValue(kHeaderSerial, 3), kOk);
    }
    auto f = openFile(paths(), OpenOptions{.dataOnly = true});
    ASSERT_TRUE(f);
    std::string rec;
    EXPECT_EQ(f->step(kByAmount, Step::First, &rec), kNotAllowed);
    struct Row {
        uint32_t seq;
        int32_t amount;
    };
    // The third row repeats amount 2 and the fourth repeats number 12, one clash in each of two
    // unique indexes. The stamps, amount * 10 + seq, come to 20, 31, 32, 42 and 80, so the stamp
    // index has no clash of its own.
    const Row rows[] = {{10, 1}, {11, 2}, {12, 2}, {12, 3}, {40, 4}};
    for (const Row& row : rows) {
        Sample s;
        s.seq = row.seq;
        s.amount = row.amount;
        s.stamp = uint32_t(row.amount * 10 + row.seq);
        std::string r = record(s);
        ASSERT_EQ(f->add(&r), kOk) << "no index is kept, so nothing is refused";
        EXPECT_EQ(sample(r).seq, row.seq);
    }
    std::vector<int32_t> physical;
    for (int a = f->step(kPhysicalOrder, Step::First, &rec); a == kOk;
         a = f->step(kPhysicalOrder, Step::Next, &rec)) {
        physical.push_back(sample(rec).amount);
    }
    EXPECT_EQ(physical, (std::vector<int32_t>{1, 2, 2, 3, 4}));
    ASSERT_EQ(f->close(), kOk);

    std::unique_ptr<DataFile> stale;
    EXPECT_EQ(session.open(paths(), {}, &stale), kIndexMismatch) << "the index file missed those records";
    // kRebuildDuplicates comes from a rebuild that ran to its end: the index file is in place and
    // the open below succeeds. It differs from kOk only in telling that some keys were left out.
    ASSERT_EQ(session.rebuild(paths()), kRebuildDuplicates);
    EXPECT_EQ(texts('l').size(), 2u) << "one repeated sequence number, one repeated amount";
    f = openFile(paths());
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 5) << "every record stays in the data file";
    // Each unique index lacks just the one record that repeats its own key. A record left out of
    // one index is still in the others, which is why the name index has all five.
    ASSERT_EQ(f->keyCount(kEntryOrder, &n), kOk);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(f->keyCount(kByAmount, &n), kOk);
    EXPECT_EQ(n, 4);
    ASSERT_EQ(f->keyCount(kByNameLevel, &n), kOk);
    EXPECT_EQ(n, 5);
    ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &n), kOk);
    EXPECT_EQ(n, 40) << "the counter rises to the highest number in the file";
    // A number of 0 asks the engine to give the next one, here 40 + 1.
    std::string r = record(Sample{0, 77, 0, 0, "", 0, 77, ""});
    ASSERT_EQ(f->add(&r), kOk);
    EXPECT_EQ(sample(r).seq, 41u);
}

// Rebuilds with a description that differs in three ways at once: the amount index turns
// descending, the name index states no condition, and the last index is dropped.
TEST_F(EngineRebuild, ANewDescriptionReordersTheIndexesAndKeepsConditions) {
    FileDesc desc = sampleDesc();
    desc.indexes[kByNameLevel].condition = "Level >= 0";
    ASSERT_EQ(session.create(paths(), desc), kOk);
    auto f = openFile(paths());
    std::vector<int32_t> amounts = fill(*f, 50);
    ASSERT_EQ(f->close(), kOk);
    FileDesc changed = desc;
    changed.indexes[kByAmount].segments[0].mode = kSegSigned | kSegDescending;
    changed.indexes[kByNameLevel].condition.reset();  // keep the stored condition
    changed.indexes.pop_back();
    ASSERT_EQ(session.rebuild(paths(), &changed), kOk) << session.lastError().detail;
    f = openFile(paths());
    EXPECT_EQ(f->indexCount(), int(desc.indexes.size()) - 1);
    EXPECT_EQ(f->condition(kByNameLevel), "Level >= 0");
    // Sorting through reverse iterators puts the largest amount first, the order a descending
    // index yields when stepped forward.
    std::sort(amounts.rbegin(), amounts.rend());
    EXPECT_EQ(amountsByIndex(*f, kByAmount), amounts);
    EXPECT_EQ(f->desc().indexes[kByAmount].segments[0].mode, kSegSigned | kSegDescending);
}

TEST_F(EngineRebuild, DamagedRecordsAreLeftOutOfTheIndexesAndReported) {
    auto f = createSample();
    fill(*f, 10);
    ASSERT_EQ(f->close(), kOk);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths().data.c_str(), &db), SQLITE_OK);
    // The row goes in through SQLite itself, past the length check that add makes, and while no
    // engine file is open. Its two bytes cannot hold the keys of a full record.
    ASSERT_EQ(sqlite3_exec(db, "INSERT INTO records(data) VALUES(x'0102')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // As with repeated keys, this answer comes from a finished rebuild: the file opens afterwards,
    // with the damaged record counted among the 11 but absent from the amount index's 10 keys.
    ASSERT_EQ(session.rebuild(paths()), kRebuildBadRecords);
    ASSERT_EQ(texts('l').size(), 1u);
    EXPECT_NE(texts('l')[0].find("is 2 bytes long"), std::string::npos) << texts('l')[0];
    f = openFile(paths());
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 11);
    ASSERT_EQ(f->keyCount(kByAmount, &n), kOk);
    EXPECT_EQ(n, 10);
}

// A stored record cut short is an error wherever it is read, not a record of
// whatever bytes it holds; the records before it read as they are.
TEST_F(EngineRebuild, AStoredRecordOfTheWrongLengthIsAnErrorWhenRead) {
    auto f = createSample();
    fill(*f, 3);
    ASSERT_EQ(f->close(), kOk);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(paths().data.c_str(), &db), SQLITE_OK);
    // The highest id is the record added last, so two whole records come before it in physical
    // order.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET data = x'0102' WHERE id = (SELECT max(id) FROM records)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    f = openFile(paths());
    // The same damage is met through the data file alone and through an index whose keys were made
    // while the record was whole. The number of good reads is checked only for physical order; by
    // amount just the ending answer counts.
    for (int index : {kPhysicalOrder, int(kByAmount)}) {
        SCOPED_TRACE(index);
        std::string rec;
        int read = 0;
        int a = f->step(index, Step::First, &rec);
        // The variable a outlives the loop on purpose, as the answer that stopped it is what the
        // assertion below examines.
        for (; a == kOk; a = f->step(index, Step::Next, &rec)) ++read;
        if (index == kPhysicalOrder) {
            EXPECT_EQ(read, 2);
        }
        ASSERT_EQ(a, kBadRecordLength);
        EXPECT_NE(session.lastError().detail.find("holds 2 bytes"), std::string::npos)
            << session.lastError().detail;
    }
    int64_t last = 0;
    // The highest offset belongs to the shortened record, so this reads it directly, without
    // stepping.
    ASSERT_EQ(f->highestOffset(&last), kOk);
    std::string rec;
    EXPECT_EQ(f->readAt(last, &rec), kBadRecordLength);
}

TEST_F(EngineRebuild, LargeFilesGiveBackTheSpaceOfDeletedRecords) {
    auto f = createSample();
    fill(*f, 3000);
    std::string rec;
    int64_t kept = 0;
    for (int a = f->step(kPhysicalOrder, Step::First, &rec); a == kOk;
         a = f->step(kPhysicalOrder, Step::Next, &rec)) {
        // Keeps only the amounts divisible by 10, roughly a tenth of the 3000. The remainder of a
        // negative amount is negative or zero in C++, so comparing with zero works on both sides.
        // Removing the current record does not lose the place, so the loop steps on as usual.
        if (sample(rec).amount % 10 != 0) {
            ASSERT_EQ(f->remove(), kOk);
        } else {
            ++kept;
        }
    }
    ASSERT_GT(kept, 100);
    int64_t before = 0, after = 0;
    // Measured after the deletions, so the size still includes the space the deleted records took.
    // That makes the later comparison show what the rebuild gave back, not what deleting did.
    ASSERT_EQ(f->fileSizes(&before, nullptr), kOk);
    ASSERT_EQ(f->close(), kOk);
    events.clear();
    ASSERT_EQ(session.rebuild(paths()), kOk);
    // The pass over the records ends at the number it met, which the deleted
    // records' offsets overstate.
    expectWellFormedProgress(sampleDesc().indexes.size());
    ASSERT_GE(events.size(), 2u);
    int64_t firstPhaseTotal = -1;
    // Starts at 1 to pass over the 'm' that opens the first phase and stops at the next one. Later
    // totals overwrite earlier ones, so an estimate announced first gives way to the corrected
    // number.
    for (size_t i = 1; i < events.size() && events[i].event != 'm'; ++i)
        if (events[i].event == 'c') firstPhaseTotal = events[i].value;
    EXPECT_EQ(firstPhaseTotal, kept);
    f = openFile(paths());
    ASSERT_EQ(f->fileSizes(&after, nullptr), kOk);
    EXPECT_LT(after, before / 2);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, kept);
}

TEST_F(EngineRebuild, AUniqueIndexMeetingRepeatedKeysKeepsTheFirstRecordAndLogsEveryOther) {
    ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
    // Opened for its data only, since a file with its indexes open would refuse the second amount
    // 5 at once.
    auto f = openFile(paths(), OpenOptions{.dataOnly = true});
    ASSERT_TRUE(f);
    // Amount 5 three times (offsets 1, 3 and 4), every stamp distinct.
    const int32_t amounts[] = {5, 3, 5, 5, 9, 1};
    uint32_t seq = 0;
    for (int32_t amount : amounts) {
        Sample s;
        s.seq = ++seq;
        s.amount = amount;
        s.stamp = 100 + seq;
        s.name = "N" + std::to_string(seq % 2);
        std::string r = record(s);
        ASSERT_EQ(f->add(&r), kOk);
    }
    ASSERT_EQ(f->close(), kOk);
    events.clear();
    ASSERT_EQ(session.rebuild(paths()), kRebuildDuplicates);
    const std::vector<std::string> logged = texts('l');
    ASSERT_EQ(logged.size(), 2u);
    // The amount index is #2 in the log. Both later records with amount 5 are named, in offset
    // order; the one at offset 1 is not, because it holds the key.
    EXPECT_NE(logged[0].find("offset 3 repeats a key of index #2"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("offset 4 repeats a key of index #2"), std::string::npos) << logged[1];
    expectWellFormedProgress(sampleDesc().indexes.size());

    f = openFile(paths());
    ASSERT_TRUE(f);
    EXPECT_EQ(amountsByIndex(*f, kByAmount), (std::vector<int32_t>{1, 3, 5, 9}));
    std::string rec, key(4, '\0');
    const int32_t five = 5;
    // A search key in program form holds the field's bytes as the record does, here the four bytes
    // of an int32_t in the machine's own order.
    std::memcpy(key.data(), &five, 4);
    ASSERT_EQ(f->search(kByAmount, Search::Equal, key, KeyForm::Program, &rec), kOk);
    EXPECT_EQ(sample(rec).stamp, 101u) << "the record at the lowest offset keeps the key";
    int64_t n = 0;
    for (int index : {int(kEntryOrder), int(kByNameLevel), int(kByStampDesc)}) {
        ASSERT_EQ(f->keyCount(index, &n), kOk);
        EXPECT_EQ(n, 6) << "index " << index << " has no repeated key";
    }
}

// Keys held in memory or, past a small sort memory, merged from sorted runs on
// the disk: either way one unique index meeting repeated keys logs each record
// it leaves out while every other index is complete and in key order.
TEST_F(EngineRebuild, EveryIndexIsCompleteAndInOrderWhateverTheSortMemory) {
    constexpr int kRecords = 1500, kAmounts = 1000;
    for (int sortKiB : {16384, 1}) {
        SCOPED_TRACE("sort memory " + std::to_string(sortKiB) + " KiB");
        // The sort memory is an option of the session, so each pass needs a session of its own,
        // with the callback set on it again.
        startSession(Mode::SingleUser, SessionOptions{.rebuildSortKiB = sortKiB});
        session.setRebuildCallback(
            [this](int64_t v, char e, const std::string& t) {
                events.push_back({v, e, t});
            },
            50);
        session.remove(paths());
        ASSERT_EQ(session.create(paths(), sampleDesc()), kOk);
        auto f = openFile(paths(), OpenOptions{.dataOnly = true});
        ASSERT_TRUE(f);
        std::mt19937 rng(11);
        for (int i = 0; i < kRecords; ++i) {
            Sample s;
            s.seq = uint32_t(i + 1);
            s.amount = i % kAmounts - kAmounts / 2;  // the last 500 repeat an amount
            s.stamp = uint32_t(i) * 2654435761u;
            s.name = "name" + std::to_string(rng() % 30);
            s.level = int16_t(rng() % 3);
            s.rate = double(rng() % 50) / 4;
            s.code = uint16_t(rng() % 7);
            std::string r = record(s);
            ASSERT_EQ(f->add(&r), kOk);
        }
        ASSERT_EQ(f->close(), kOk);
        // The first pass left its events in the fixture's vector; without this the second pass
        // would count each title and log line twice.
        events.clear();
        ASSERT_EQ(session.rebuild(paths()), kRebuildDuplicates) << session.lastError().detail;
        const std::vector<std::string> logged = texts('l');
        // Records 1000 to 1499 repeat the amounts -500 to -1, so 500 lines are expected, one for
        // each record left out.
        ASSERT_EQ(logged.size(), size_t(kRecords - kAmounts));
        for (const std::string& line : logged)
            EXPECT_NE(line.find("repeats a key of index #2;"), std::string::npos) << line;
        expectWellFormedProgress(sampleDesc().indexes.size());
        EXPECT_TRUE(rebuildLeftovers().empty());

        f = openFile(paths());
        ASSERT_TRUE(f);
        std::vector<int32_t> amounts(kAmounts);
        for (int a = 0; a < kAmounts; ++a) amounts[size_t(a)] = a - kAmounts / 2;
        EXPECT_EQ(amountsByIndex(*f, kByAmount), amounts);
        // Each record in each index once, in key order and, among equal keys, by offset.
        struct Order {
            int index;
            std::function<std::string(const Sample&)> key;
        };
        // Writes the low bytes of v with the highest first, so that comparing strings byte by byte
        // gives numeric order: big(258, 2) is the bytes 1 and 2. std::string compares chars as
        // unsigned, so bytes from 0x80 up sort after the lower ones.
        auto big = [](uint64_t v, int bytes) {
            std::string k;
            for (int b = bytes - 1; b >= 0; --b) k.push_back(char(v >> (8 * b)));
            return k;
        };
        // Rebuilds each index's key from the record alone. Descending parts are turned round so
        // that they rise: 0x7FFF - level gives 0x7FFD for level 2 and 0x7FFF for level 0, and ~
        // flips the bits of a stamp or a name. Rates are whole quarters, so rate * 4 is exact,
        // 12.25 giving 49.
        const Order orders[] = {
            {kEntryOrder, [&](const Sample& s) { return big(s.seq, 4); }},
            {kByNameLevel,
             [&](const Sample& s) { return nameKey(s.name) + big(uint16_t(0x7FFF - s.level), 2); }},
            {kByRate, [&](const Sample& s) { return big(uint64_t(s.rate * 4), 8); }},
            {kByStampDesc, [&](const Sample& s) { return big(~s.stamp, 4); }},
            {kByCodeName,
             [&](const Sample& s) {
                 std::string n = nameKey(s.name);
                 for (char& ch : n) ch = char(~ch);
                 return big(s.code, 2) + n;
             }},
        };
        for (const Order& o : orders) {
            SCOPED_TRACE("index " + std::to_string(o.index));
            // The sequence numbers follow the order of adding, so they stand in for the offsets.
            // Sorting by the pair therefore checks the key order and the order among equal keys
            // together.
            std::vector<std::pair<std::string, uint32_t>> seen;
            std::string rec;
            f->clearCurrent();
            for (int a = f->step(o.index, Step::First, &rec); a == kOk;
                 a = f->step(o.index, Step::Next, &rec))
                seen.emplace_back(o.key(sample(rec)), sample(rec).seq);
            ASSERT_EQ(seen.size(), size_t(kRecords));
            EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
            // A walk of the right length could still repeat one record and miss another; 1500
            // different numbers rule that out.
            std::set<uint32_t> records;
            for (const auto& [key, seq] : seen) records.insert(seq);
            EXPECT_EQ(records.size(), size_t(kRecords));
        }
        ASSERT_EQ(f->close(), kOk);
    }
}

TEST_F(EngineRebuild, AFailedWriteOrReadStopsTheRebuildAndLeavesTheFileAsItWas) {
    namespace faults = platform::faults;
    // The members with defaults let the plain cases name only a count of writes. The cases that
    // give "-keys" set the sort memory to 1 KiB, so that sorted runs are written to disk and there
    // is such a file to fail on.
    struct Case {
        const char* what;
        bool indexPresent;  // the old index file is there (else it was lost)
        int nth;            // the failing call, counted from the rebuild's start
        faults::Op op = faults::Op::Write;
        const char* path = "";  // how the failing call's path ends
        int sortKiB = 16384;    // 1: the keys go through sorted runs on the disk
    };
    const Case cases[] = {
        {"first write, index present", true, 1},
        {"a write within the indexes, index present", true, 6},
        {"a late write, index lost", false, 14},
        {"the new index file's flush, index present", true, 1, faults::Op::Sync},
        {"writing a sorted run, index present", true, 3, faults::Op::Write, "-keys", 1},
        {"reading the sorted runs back, index present", true, 1, faults::Op::Read, "-keys", 1},
        {"reading the sorted runs back late, index lost", false, 250, faults::Op::Read, "-keys", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startSession(Mode::SingleUser, SessionOptions{.rebuildSortKiB = c.sortKiB});
        session.remove(paths());
        auto f = createSample();
        ASSERT_TRUE(f);
        std::vector<int32_t> amounts = fill(*f, 400);
        std::sort(amounts.begin(), amounts.end());
        ASSERT_EQ(f->close(), kOk);
        if (!c.indexPresent) {
            ASSERT_EQ(::unlink(paths().index.c_str()), 0);
        }
        {
            // The fault is armed for this one rebuild only; filling the file before it and the
            // repair after it run without one. fired() proves that the call was reached, as a
            // count past the last matching call would otherwise test nothing.
            faults::Armed armed({{c.op, c.path, c.nth, EIO}});
            EXPECT_EQ(session.rebuild(paths()), kIoError);
            EXPECT_EQ(armed.fired(), 1);
        }
        EXPECT_TRUE(rebuildLeftovers().empty());
        std::unique_ptr<DataFile> g;
        if (c.indexPresent) {
            g = openFile(paths());
            ASSERT_TRUE(g);
            EXPECT_EQ(amountsByIndex(*g, kByAmount), amounts) << "the old index file still serves";
            ASSERT_EQ(g->close(), kOk);
        } else {
            // With the old index file lost beforehand, a failed rebuild must not leave a partial
            // one that opens. The answer has to be the same as before the attempt.
            EXPECT_EQ(session.open(paths(), {}, &g), kIndexMissing) << "never read without its index";
        }
        // The second rebuild runs with no fault and must succeed from whatever the failed one
        // left, with all 400 keys in each index.
        ASSERT_EQ(session.rebuild(paths()), kOk) << session.lastError().detail;
        g = openFile(paths());
        ASSERT_TRUE(g);
        EXPECT_EQ(amountsByIndex(*g, kByAmount), amounts);
        int64_t keys = 0;
        for (int index = 0; index < g->indexCount(); ++index) {
            ASSERT_EQ(g->keyCount(index, &keys), kOk);
            EXPECT_EQ(keys, 400) << "index " << index;
        }
        ASSERT_EQ(g->close(), kOk);
    }
}

// Killed at any write or flush of a rebuild that also changes the description,
// or at the rename that puts its new index file in place, the file keeps every
// record and is served by a whole index file, the old one or the new one, or
// refused until a rebuild makes it whole; no work file outlives the next open.
TEST_F(EngineRebuild, AKillAtAnyWriteLeavesTheOldIndexFileOrTheNewOne) {
    namespace faults = platform::faults;
    constexpr int kRecords = 300;
    {
        auto f = createSample();
        ASSERT_TRUE(f);
        for (int i = 1; i <= kRecords; ++i) {
            std::string r = record(Sample{0, i, 0, 0, "kept", int16_t(i % 2), uint32_t(i), ""});
            ASSERT_EQ(f->add(&r), kOk);
        }
        ASSERT_EQ(f->close(), kOk);
    }
    // The session lets go of the files before they are copied, so the two copies are a matching
    // pair that each pass can start from.
    session.close(true);
    const auto kCopy = std::filesystem::copy_options::overwrite_existing;
    std::filesystem::copy_file(paths().data, dir / "before.dat", kCopy);
    std::filesystem::copy_file(paths().index, dir / "before.idx", kCopy);
    FileDesc next = sampleDesc();
    next.indexes[kByAmount].condition = "Level > 0";  // half the records
    std::vector<int32_t> all(kRecords), odd;
    // Amounts equal i and the level is i % 2, so the old description lists 1 to 300 by amount and
    // the new one only the 150 odd numbers. The two lists tell which index file answered.
    for (int i = 1; i <= kRecords; ++i) {
        all[size_t(i - 1)] = i;
        if (i % 2) odd.push_back(i);
    }
    int oldServed = 0, newServed = 0, refused = 0;
    for (const faults::Op op : {faults::Op::WriteOrSync, faults::Op::Rename}) {
        bool finished = false;
        // Each pass moves the kill one call further until the rebuild gets through before its turn
        // comes, and that ends the loop. The limit of 400 stops a count that would not end, and
        // the check after the loop then fails.
        for (int nth = 1; nth <= 400 && !finished; ++nth) {
            SCOPED_TRACE((op == faults::Op::Rename ? "killed at rename " : "killed at write or flush ") +
                         std::to_string(nth));
            session.close(true);
            std::filesystem::copy_file(dir / "before.dat", paths().data, kCopy);
            std::filesystem::copy_file(dir / "before.idx", paths().index, kCopy);
            // The rebuild runs in a child with a session of its own, so the kill takes that
            // process and not the test. It answers 0 when the rebuild succeeded, 1 when the
            // session did not start and 2 when the rebuild returned an error.
            Child child([&](Child&) {
                Session s;
                if (s.start(SessionOptions{}) != kOk) return 1;
                faults::arm({op, "", nth, EIO, false, true});
                return s.rebuild(paths(), &next) == kOk ? 0 : 2;
            });
            const int status = child.wait();
            // -1 stands for a killed child. The answers 1 and 2 fail the test, since the child
            // should either die at the chosen call or finish.
            ASSERT_TRUE(status == -1 || status == 0) << "child answered " << status;
            finished = status == 0;
            startSession(Mode::SingleUser);
            std::unique_ptr<DataFile> f;
            int answer = session.open(paths(), {}, &f);
            if (answer == kIndexMismatch || answer == kIndexMissing) {
                ++refused;
                // Passes no description, so the stored one decides. Whether the old or the new
                // list comes out depends on how far the killed rebuild got, and both are accepted
                // below.
                ASSERT_EQ(session.rebuild(paths()), kOk) << session.lastError().detail;
                answer = session.open(paths(), {}, &f);
            }
            ASSERT_EQ(answer, kOk) << session.lastError().detail;
            const std::vector<int32_t> byAmount = amountsByIndex(*f, kByAmount);
            if (byAmount == all) {
                ++oldServed;
                // A rebuild that ran to its end must have put the new description into effect, so
                // the old list is acceptable only after a kill.
                EXPECT_FALSE(finished);
            } else {
                EXPECT_EQ(byAmount, odd);
                ++newServed;
            }
            int64_t n = 0;
            ASSERT_EQ(f->count(&n), kOk);
            EXPECT_EQ(n, kRecords);
            for (int index : {int(kEntryOrder), int(kByNameLevel), int(kByStampDesc)}) {
                ASSERT_EQ(f->keyCount(index, &n), kOk);
                EXPECT_EQ(n, kRecords) << "index " << index;
            }
            ASSERT_EQ(f->close(), kOk);
            // Checked after the open, because a killed process cannot remove its own work files
            // and the next open has to do it.
            EXPECT_TRUE(rebuildLeftovers().empty());
        }
        EXPECT_TRUE(finished) << "the rebuild ran to its end";
    }
    std::printf("rebuild kills: old index served %d, new %d, refused until rebuilt %d\n", oldServed,
                newServed, refused);
    // These bounds make sure that the kills reached the different stages of a rebuild. A refused
    // pass is also counted as old or new once it has been repaired, so the three numbers overlap.
    EXPECT_GT(oldServed, 5) << "kills before the new index file was in place";
    EXPECT_GT(newServed, 2) << "kills once it was";
    EXPECT_GT(refused, 0) << "a kill between the new description and the new index file";
}

// The index file a rebuild writes has the form of one a creation writes, so
// that the code that reads index files today reads it.
TEST_F(EngineRebuild, TheRebuiltIndexFileHasTheFormOfACreatedOne) {
    // Lists what describes an index file apart from its keys: settings, the schema's statements
    // and the stored values. The generation is left out of the comparison, and the file is opened
    // read-only so that looking does not alter it.
    auto form = [](const std::string& path) {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        for (const char* sql :
             {"PRAGMA application_id", "PRAGMA page_size", "PRAGMA auto_vacuum", "PRAGMA encoding",
              "PRAGMA user_version",
              "SELECT type || ' ' || name || ': ' || sql FROM sqlite_schema ORDER BY name",
              "SELECT name || ' = ' || value FROM meta WHERE name <> 'generation' ORDER BY name"}) {
            sqlite3_stmt* s = nullptr;
            EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK) << sql;
            while (sqlite3_step(s) == SQLITE_ROW) {
                // SQLite joins a NULL with || to NULL, as for automatic indexes, whose schema rows
                // have no statement. The text pointer lasts only until the next step, so it is
                // copied into a string here.
                const unsigned char* text = sqlite3_column_text(s, 0);
                out.push_back(std::string(sql) + " -> " +
                              (text ? reinterpret_cast<const char*>(text) : "NULL"));
            }
            sqlite3_finalize(s);
        }
        sqlite3_close(db);
        return out;
    };
    auto f = createSample();
    ASSERT_TRUE(f);
    fill(*f, 50);
    ASSERT_EQ(f->close(), kOk);
    const std::vector<std::string> created = form(paths().index);
    // Two empty lists would compare equal. More than 6 + 5 = 11 lines shows that the five settings
    // and a fair part of the schema were really read.
    ASSERT_GT(created.size(), sampleDesc().indexes.size() + 5);
    ASSERT_EQ(session.rebuild(paths()), kOk) << session.lastError().detail;
    EXPECT_EQ(form(paths().index), created);
}

TEST_F(EngineRebuild, RefusesFilesItCannotRebuild) {
    auto f = createSample();
    EXPECT_EQ(session.rebuild(paths()), kFileInUse) << "open in this process";
    ASSERT_EQ(f->close(), kOk);
    EXPECT_EQ(session.rebuild(paths("missing")), kFileNotFound);
    // The temporary stream closes at the end of this statement, so the text is on the disk before
    // the rebuild looks at it.
    std::ofstream(dir / "junk.dat") << "this is no database at all, just some text of a fair length.....";
    EXPECT_EQ(session.rebuild(Paths::forBase(dir / "junk")), kUnknownFormat);
    FileDesc bad = sampleDesc();
    // No field of the layout is called Nope, so the condition cannot be resolved.
    bad.indexes[1].condition = "Nope == 1";
    EXPECT_EQ(session.rebuild(paths(), &bad), kBadCondition);
    bad = sampleDesc();
    // Valid offsets run from 0 to kRecLen - 1, so this segment starts one byte past the record.
    bad.indexes[1].segments[0].offset = kRecLen;
    EXPECT_EQ(session.rebuild(paths(), &bad), kBadDesc);
    EXPECT_TRUE(openFile(paths())) << "a refused rebuild leaves the file usable";
}

}  // namespace
