// Adding, reading, rewriting and deleting records; sequence numbers; variable
// length records; conditional indexes.
#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

// Builds a sample from the fields these tests vary. The sequence number keeps its default, and
// tests that need a particular one set it afterwards.
Sample make(int32_t amount, const std::string& name, uint32_t stamp, int16_t level = 0) {
    Sample s;
    s.amount = amount;
    s.name = name;
    s.stamp = stamp;
    s.level = level;
    return s;
}

// Drops the current record first, then walks the index from its first key until a step answers
// something other than kOk. The caller's place in the file is lost, so tests find their record
// again before rewriting or deleting.
std::vector<int32_t> amountsInOrder(DataFile& f, int index) {
    std::vector<int32_t> out;
    std::string rec;
    f.clearCurrent();
    for (int a = f.step(index, Step::First, &rec); a == kOk; a = f.step(index, Step::Next, &rec)) {
        out.push_back(sample(rec).amount);
    }
    return out;
}

using EngineRecords = EngineTest;

TEST_F(EngineRecords, AddNumbersRecordsFromTheSerialCounter) {
    auto f = createSample();
    // The counter holds the last number given, so the next three records get 4, 5 and 6.
    ASSERT_EQ(f->putHeaderValue(kHeaderSerial, 3), kOk);
    std::vector<int64_t> offsets;
    for (int i = 0; i < 3; ++i) {
        std::string r = record(make(i, "n", uint32_t(i)));
        int64_t offset = 0;
        ASSERT_EQ(f->add(&r, &offset), kOk);
        EXPECT_EQ(sample(r).seq, uint32_t(4 + i)) << "the number is written into the caller's record";
        EXPECT_GT(offset, 0);
        // A record just added becomes the current one, so steps and rewrites can go on from it.
        EXPECT_EQ(f->currentOffset(), offset);
        offsets.push_back(offset);
    }
    int64_t counter = 0;
    ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &counter), kOk);
    EXPECT_EQ(counter, 6);
    ASSERT_EQ(f->close(), kOk);
    // The numbers and the counter survive a reopen; offsets find the records.
    f = openFile(paths());
    ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &counter), kOk);
    EXPECT_EQ(counter, 6);
    std::string rec;
    // Number 5 went to the second record, whose offset add returned as offsets[1]. The search runs
    // on the reopened file, so both the number and the offset have come from the disk.
    ASSERT_EQ(f->search(kEntryOrder, Search::Equal, bytesOf<uint32_t>(5), KeyForm::Program, &rec), kOk);
    EXPECT_EQ(f->currentOffset(), offsets[1]);
    ASSERT_EQ(f->readAt(offsets[2], &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 2);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 3);
}

TEST_F(EngineRecords, CallerKeptSequenceNumbersStayAndRaiseTheCounter) {
    // With this option a number set by the caller is stored as it is instead of being replaced by
    // the next one from the counter.
    auto f = createSample("kept", OpenOptions{.keepCallerSequence = true});
    Sample s = make(1, "a", 1);
    s.seq = 40;
    std::string r = record(s);
    ASSERT_EQ(f->add(&r), kOk);
    EXPECT_EQ(sample(r).seq, 40u);
    int64_t counter = 0;
    ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &counter), kOk);
    EXPECT_EQ(counter, 40) << "a later numbered add must not repeat 40";
    s = make(2, "b", 2);
    // 12 is below the counter, which therefore stays at 40: it follows the highest number, not the
    // latest.
    s.seq = 12;
    r = record(s);
    ASSERT_EQ(f->add(&r), kOk);
    ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &counter), kOk);
    EXPECT_EQ(counter, 40);
    s = make(3, "c", 3);
    // Amount and stamp are new, so the repeated 12 is the only clash and the refusal must come
    // from the entry-order index.
    s.seq = 12;
    r = record(s);
    EXPECT_EQ(f->add(&r), kDuplicateKey) << "the entry-order index is unique";
}

TEST_F(EngineRecords, DuplicateKeysAreRefusedWithoutAnyChange) {
    auto f = createSample();
    std::string r = record(make(10, "a", 100));
    ASSERT_EQ(f->add(&r), kOk);
    struct Case {
        const char* what;
        Sample s;
    };
    // Each case repeats exactly one unique value of the stored record and differs in the others,
    // so a refusal can be traced to one index.
    const Case cases[] = {
        {"same amount", make(10, "b", 200)},
        {"same stamp", make(11, "b", 100)},
    };
    for (const Case& c : cases) {
        std::string dup = record(c.s);
        EXPECT_EQ(f->add(&dup), kDuplicateKey) << c.what;
        EXPECT_EQ(session.lastError().answer, kDuplicateKey);
    }
    // Duplicate-allowed indexes take equal keys.
    std::string same = record(make(12, "a", 300));
    ASSERT_EQ(f->add(&same), kOk);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 2);
    // Goes through the indexes one by one, since a refused add that had already entered a key
    // somewhere would leave that index with more than two.
    for (int index = 0; index < f->indexCount(); ++index) {
        ASSERT_EQ(f->keyCount(index, &n), kOk);
        EXPECT_EQ(n, 2) << "index " << index;
    }
}

TEST_F(EngineRecords, RewriteMovesKeysAndRefusesDuplicates) {
    auto f = createSample();
    for (int i = 1; i <= 4; ++i) {
        std::string r = record(make(i * 10, "n" + std::to_string(i), uint32_t(i)));
        ASSERT_EQ(f->add(&r), kOk);
    }
    std::string rec;
    ASSERT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(20), KeyForm::Program, &rec), kOk);
    int64_t offset = f->currentOffset();
    Sample s = sample(rec);
    // The sample read from the file keeps its number and stamp. The rewrite has to accept these
    // although they are already in unique indexes, because they belong to the record itself.
    s.amount = 35;
    s.name = "moved";
    ASSERT_EQ(f->rewrite(record(s)), kOk);
    EXPECT_EQ(amountsInOrder(*f, kByAmount), (std::vector<int32_t>{10, 30, 35, 40}));
    ASSERT_EQ(f->search(kByNameLevel, Search::Equal, nameKey("moved"), KeyForm::Program, &rec), kOk);
    EXPECT_EQ(f->currentOffset(), offset) << "a rewrite keeps the record's offset";
    // The key for the old name must be gone, or the index would still lead to a record that no
    // longer has it.
    EXPECT_EQ(f->search(kByNameLevel, Search::Equal, nameKey("n2"), KeyForm::Program, &rec), kNoKey);
    // A rewrite onto another record's unique key changes nothing.
    ASSERT_EQ(f->readAt(offset, &rec), kOk);
    // The searches above moved or may have moved the place, so the record is read by its offset to
    // make it current before the refused rewrite.
    s = sample(rec);
    s.amount = 40;
    EXPECT_EQ(f->rewrite(record(s)), kDuplicateKey);
    // Both the stored record and the order by amount are checked, as a half-done rewrite could
    // have changed just one of them.
    ASSERT_EQ(f->readAt(offset, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 35);
    EXPECT_EQ(amountsInOrder(*f, kByAmount), (std::vector<int32_t>{10, 30, 35, 40}));
    // Rewriting the current record in place and stepping on from its new key.
    ASSERT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(10), KeyForm::Program, &rec), kOk);
    s = sample(rec);
    // The record moves from the front of the index to between 35 and 40. Next has to start from
    // the new key and find 40; starting from the old key 10 would give 30.
    s.amount = 38;
    ASSERT_EQ(f->rewrite(record(s)), kOk);
    ASSERT_EQ(f->step(kByAmount, Step::Next, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 40);
}

TEST_F(EngineRecords, DeleteKeepsThePlaceForNextAndPrevious) {
    auto f = createSample();
    for (int i = 1; i <= 5; ++i) {
        std::string r = record(make(i, "x", uint32_t(i)));
        ASSERT_EQ(f->add(&r), kOk);
    }
    std::string rec;
    // Delete while stepping: each next goes on after the deleted record.
    std::vector<int32_t> seen;
    for (int a = f->step(kByAmount, Step::First, &rec); a == kOk; a = f->step(kByAmount, Step::Next, &rec)) {
        seen.push_back(sample(rec).amount);
        // Deletes 2 and 4 in the middle of the walk. The following step must still find 3 and 5,
        // neither skipping a record nor starting over.
        if (sample(rec).amount % 2 == 0) {
            ASSERT_EQ(f->remove(), kOk);
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(amountsInOrder(*f, kByAmount), (std::vector<int32_t>{1, 3, 5}));
    // After a delete found by offset, previous on any index steps from its place.
    ASSERT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(3), KeyForm::Program, &rec), kOk);
    int64_t offset = f->currentOffset();
    // Reading by offset makes the record current without any index, so the deletion has to leave a
    // place that each index can step from.
    ASSERT_EQ(f->readAt(offset, &rec), kOk);
    ASSERT_EQ(f->remove(), kOk);
    // Offset 0 means that there is no current record. Rereading and deleting need one and answer
    // kNoCurrent, while stepping still works from the remembered place.
    EXPECT_EQ(f->currentOffset(), 0);
    EXPECT_EQ(f->reread(&rec), kNoCurrent);
    EXPECT_EQ(f->remove(), kNoCurrent);
    // The remaining stamps are 5 and 1, and the deleted 3 lay between them. In descending order
    // the one before that place is 5.
    ASSERT_EQ(f->step(kByStampDesc, Step::Previous, &rec), kOk);
    EXPECT_EQ(sample(rec).stamp, 5u) << "descending stamps: 5 comes before 3";
    EXPECT_EQ(f->readAt(offset, &rec), kRecordGone);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 2);
}

TEST_F(EngineRecords, TheHighestOffsetIsTheCountUntilRecordsAreDeleted) {
    auto f = createSample();
    std::vector<int64_t> offsets;
    // Returns the count and the highest offset together. Both start at -1, so a call that left its
    // result unset would not pass for an empty file's 0.
    auto figures = [&] {
        int64_t n = -1, highest = -1;
        EXPECT_EQ(f->count(&n), kOk);
        EXPECT_EQ(f->highestOffset(&highest), kOk);
        return std::pair{n, highest};
    };
    EXPECT_EQ(figures(), (std::pair<int64_t, int64_t>{0, 0}));
    for (int i = 1; i <= 4; ++i) {
        std::string r = record(make(i, "x", uint32_t(i)));
        int64_t offset = 0;
        ASSERT_EQ(f->add(&r, &offset), kOk);
        offsets.push_back(offset);
    }
    EXPECT_EQ(figures(), (std::pair<int64_t, int64_t>{4, 4}));
    std::string rec;
    // Removes offsets 2 and 4. Deleting 2 leaves a gap that does not lower the highest offset,
    // while deleting 4 brings it down to 3 with a count of 2.
    for (size_t i : {size_t(1), size_t(3)}) {
        ASSERT_EQ(f->readAt(offsets[i], &rec), kOk);
        ASSERT_EQ(f->remove(), kOk);
    }
    // A gap stays above the count; the last record gone, the highest is the one before.
    EXPECT_EQ(figures(), (std::pair<int64_t, int64_t>{2, offsets[2]}));
}

TEST_F(EngineRecords, ReleasedMemoryLeavesStepsAndReadsAsTheyWere) {
    auto f = createSample();
    for (int i = 1; i <= 6; ++i) {
        // Amounts are added from 6 down to 1, so walking by amount runs against the order in which
        // the records were stored.
        std::string r = record(make(7 - i, "x", uint32_t(i)));
        ASSERT_EQ(f->add(&r), kOk);
    }
    std::string rec;
    std::vector<int32_t> seen;
    for (int a = f->step(kByAmount, Step::First, &rec); a == kOk; a = f->step(kByAmount, Step::Next, &rec)) {
        seen.push_back(sample(rec).amount);
        // Released in the middle of the walk, at amount 3. The next step has to find its place
        // again from the current record and go on with 4.
        if (seen.size() == 3) f->releaseMemory();
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    f->releaseMemory();
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 6);
}

TEST_F(EngineRecords, StepsMeetWhatAnotherOpenerAddsAndDeletesBetweenThem) {
    // In a transaction the stepping statement stays open between steps.
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "outside one");
        // Each pass uses a file of its own, so the records of the first do not clash with the same
        // amounts in the second.
        const std::string base = inTransaction ? "txn" : "plain";
        auto a = createSample(base);
        auto b = openFile(paths(base));
        for (int32_t amount : {10, 20, 30, 40}) {
            std::string r = record(make(amount, "x", uint32_t(amount)));
            ASSERT_EQ(a->add(&r), kOk);
        }
        if (inTransaction) {
            ASSERT_EQ(session.begin(), kOk);
            ASSERT_EQ(b->putHeaderValue(30, 1), kOk);  // the file joins the transaction
        }
        std::string rec, other;
        std::vector<int32_t> seen;
        a->clearCurrent();
        // With no current record the first Next starts at the lowest key, so a comes to stand on
        // 20.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(a->step(kByAmount, Step::Next, &rec), kOk);
            seen.push_back(sample(rec).amount);
        }
        std::string added = record(make(25, "y", 25));
        // The new 25 falls just after the place where a stands, and 30, the key a would have met
        // next, is deleted. The walk must show both changes and go on with 25 and 40.
        ASSERT_EQ(b->add(&added), kOk);
        ASSERT_EQ(b->search(kByAmount, Search::Equal, bytesOf<int32_t>(30), KeyForm::Program, &other), kOk);
        ASSERT_EQ(b->remove(), kOk);
        int answer;
        while ((answer = a->step(kByAmount, Step::Next, &rec)) == kOk) seen.push_back(sample(rec).amount);
        EXPECT_EQ(answer, kNoKey);
        EXPECT_EQ(seen, (std::vector<int32_t>{10, 20, 25, 40}));
        // And back from the end, past a record the other opener deleted meanwhile.
        ASSERT_EQ(b->search(kByAmount, Search::Equal, bytesOf<int32_t>(20), KeyForm::Program, &other), kOk);
        // The search above left b standing on 20, and a's steps below do not move it.
        seen.clear();
        ASSERT_EQ(a->step(kByAmount, Step::Last, &rec), kOk);
        seen.push_back(sample(rec).amount);
        ASSERT_EQ(a->step(kByAmount, Step::Previous, &rec), kOk);
        seen.push_back(sample(rec).amount);
        // Deletes 20, the next key on a's way back from 25, so the following Previous must come to
        // 10.
        ASSERT_EQ(b->remove(), kOk);
        while (a->step(kByAmount, Step::Previous, &rec) == kOk) seen.push_back(sample(rec).amount);
        EXPECT_EQ(seen, (std::vector<int32_t>{40, 25, 10}));
        if (inTransaction) {
            ASSERT_EQ(session.commit(), kOk);
        }
    }
}

TEST_F(EngineRecords, RecordLengthsAreChecked) {
    auto f = createSample();
    // For records of fixed length, one byte too few and one too many are refused just like an
    // empty record.
    for (size_t len : {size_t(0), size_t(kRecLen - 1), size_t(kRecLen + 1)}) {
        std::string r(len, 'x');
        EXPECT_EQ(f->add(&r), kBadRecordLength) << len;
    }
    std::string r = record(make(1, "a", 1));
    ASSERT_EQ(f->add(&r), kOk);
    // The record added just before is current, so it is the length that the rewrite refuses, not
    // the lack of a record.
    EXPECT_EQ(f->rewrite(r + "x"), kBadRecordLength);
    // Offsets of stored records start above 0, and 999 is far past the only record here. Both are
    // answered like a deleted record.
    EXPECT_EQ(f->readAt(0, &r), kRecordGone);
    EXPECT_EQ(f->readAt(999, &r), kRecordGone);
}

TEST_F(EngineRecords, StepsWithoutACurrentRecordStartAtTheEnds) {
    auto f = createSample();
    std::string rec;
    EXPECT_EQ(f->step(kByAmount, Step::First, &rec), kNoKey) << "an empty file";
    EXPECT_EQ(f->step(kPhysicalOrder, Step::Last, &rec), kNoKey);
    for (int i : {5, 1, 9}) {
        std::string r = record(make(i, "x", uint32_t(i)));
        ASSERT_EQ(f->add(&r), kOk);
    }
    f->clearCurrent();
    // Without a current record, Next acts as First and Previous as Last; the amounts were added
    // out of order so that the ends are not simply the first and last records stored.
    ASSERT_EQ(f->step(kByAmount, Step::Next, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 1);
    f->clearCurrent();
    ASSERT_EQ(f->step(kByAmount, Step::Previous, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 9);
    EXPECT_EQ(f->step(kByAmount, Step::Next, &rec), kNoKey);
    EXPECT_EQ(f->currentOffset() != 0, true) << "running off the end keeps the last record";
    // Since the failed step left the place on 9, going back gives 5 and not 9 again.
    ASSERT_EQ(f->step(kByAmount, Step::Previous, &rec), kOk);
    EXPECT_EQ(sample(rec).amount, 5);
    // The sample has six indexes, numbered 0 to 5, so 7 names none. Physical order can be stepped
    // but holds no keys, which is why a search in it answers the same.
    EXPECT_EQ(f->step(7, Step::First, &rec), kBadIndex);
    EXPECT_EQ(f->search(kPhysicalOrder, Search::Equal, "", KeyForm::Program, &rec), kBadIndex);
    // An amount key has four bytes, and 13 are more than it can take.
    EXPECT_EQ(f->search(kByAmount, Search::Equal, std::string(13, 'x'), KeyForm::Program, &rec), kBadKey);
}

TEST_F(EngineRecords, VariableLengthRecordsKeepTheirLengthAndIndexTheirTexts) {
    FileDesc desc;
    // For a variable-length file this is the fixed part that a record must at least have; the
    // texts follow it, each ended by a zero byte.
    desc.recordLength = 14;  // header and an int32
    desc.variableLength = true;
    desc.indexes = {{false, 0, {{2, 4, kSegSerial}}, std::nullopt},
                    {true, 0, {{1, 8, kSegMemo}}, std::nullopt},  // the second text
                    {false, 0, {{10, 4, kSegSigned | kSegDescending}}, std::nullopt}};
    ASSERT_EQ(session.create(paths("var"), desc), kOk) << session.lastError().detail;
    auto f = openFile(paths("var"));
    // Hides the function of the same name in this test. It builds the raw record: 14 bytes with
    // the id at offset 10, then the two texts with their zero bytes.
    auto make = [](int32_t id, const std::string& a, const std::string& b) {
        std::string r(14, '\0');
        put(&r, 10, id);
        return r + a + std::string(1, '\0') + b + std::string(1, '\0');
    };
    const std::vector<std::string> texts = {"zeta", "alpha", "", "alpha beta gamma", "mid"};
    std::vector<int64_t> offsets;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The first text grows by 300 bytes with each record, so the second one starts at a
        // different place each time and the index has to look for it.
        std::string r = make(int32_t(i), std::string(i * 300, 'n'), texts[i]);
        int64_t offset = 0;
        ASSERT_EQ(f->add(&r, &offset), kOk);
        offsets.push_back(offset);
    }
    // One byte short of the fixed part, so it is refused before any text comes into question.
    std::string shortRec(13, '\0');
    EXPECT_EQ(f->add(&shortRec), kBadRecordLength);
    std::string rec;
    ASSERT_EQ(f->readAt(offsets[4], &rec), kOk);
    // Record 4 has the 14 fixed bytes, a first text of 4 * 300 = 1200, "mid" with its 3 bytes, and
    // two zero bytes.
    EXPECT_EQ(rec.size(), 14u + 1200 + 1 + 3 + 1);
    // Ordered by the first 8 bytes of the second text.
    std::vector<int32_t> ids;
    for (int a = f->step(1, Step::First, &rec); a == kOk; a = f->step(1, Step::Next, &rec)) {
        ids.push_back(get<int32_t>(rec, 10));
    }
    // The keys are "", "alpha", "alpha be", "mid" and "zeta". The longer text is cut to eight
    // bytes and still sorts after "alpha".
    EXPECT_EQ(ids, (std::vector<int32_t>{2, 1, 3, 4, 0}));
    ASSERT_EQ(f->search(1, Search::GreaterOrEqual, "m", KeyForm::Program, &rec), kOk);
    EXPECT_EQ(get<int32_t>(rec, 10), 4);
    // A rewrite may change the length.
    ASSERT_EQ(f->rewrite(make(4, "", "aaa")), kOk);
    ASSERT_EQ(f->reread(&rec), kOk);
    EXPECT_EQ(rec.size(), 14u + 1 + 4);
    // The new key "aaa" comes right after the empty text of record 2, so record 4 is now second in
    // the index.
    ASSERT_EQ(f->step(1, Step::First, &rec), kOk);
    ASSERT_EQ(f->step(1, Step::Next, &rec), kOk);
    EXPECT_EQ(get<int32_t>(rec, 10), 4);
}

TEST_F(EngineRecords, ConditionalIndexesHoldOnlyTheRecordsThatMeetTheCondition) {
    FileDesc desc = sampleDesc();
    desc.indexes[kByNameLevel].condition = "strlen(User) > 0 && Level >= 0";
    ASSERT_EQ(session.create(paths(), desc), kOk) << session.lastError().detail;
    auto f = openFile(paths());
    EXPECT_EQ(f->condition(kByNameLevel), "strlen(User) > 0 && Level >= 0");
    // Lists the names that the conditional index holds at the moment, so the same walk can be
    // compared after each change.
    auto named = [&]() {
        std::vector<std::string> out;
        std::string rec;
        f->clearCurrent();
        for (int a = f->step(kByNameLevel, Step::First, &rec); a == kOk;
             a = f->step(kByNameLevel, Step::Next, &rec)) {
            out.push_back(sample(rec).name);
        }
        return out;
    };
    struct Row {
        const char* name;
        const char* user;
        int16_t level;
    };
    // The second row fails only the test on the user and the third only the one on the level, so
    // each half of the condition is shown to keep a record out.
    const Row rows[] = {{"in1", "ann", 0}, {"out-nouser", "", 2}, {"out-level", "bob", -1}, {"in2", "cy", 5}};
    uint32_t stamp = 0;
    for (const Row& row : rows) {
        // The amount takes the stamp before it is raised, so the rows get amounts 0 to 3 and
        // stamps 1 to 4, and the searches below find a row by its position.
        int32_t amount = int32_t(stamp++);
        Sample s = make(amount, row.name, stamp, row.level);
        s.user = row.user;
        std::string r = record(s);
        ASSERT_EQ(f->add(&r), kOk);
    }
    EXPECT_EQ(named(), (std::vector<std::string>{"in1", "in2"}));
    // A rewrite moves a record into the index and out of it.
    std::string rec;
    ASSERT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(1), KeyForm::Program, &rec), kOk);
    Sample s = sample(rec);
    // A user is all that "out-nouser" lacked, its level being 2, so this rewrite brings it into
    // the index.
    s.user = "dee";
    ASSERT_EQ(f->rewrite(record(s)), kOk);
    ASSERT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(0), KeyForm::Program, &rec), kOk);
    s = sample(rec);
    // Takes "in1" out of the index. Its amount stays 0, which matters further down, where another
    // record with that amount is added.
    s.level = -4;
    ASSERT_EQ(f->rewrite(record(s)), kOk);
    EXPECT_EQ(named(), (std::vector<std::string>{"in2", "out-nouser"}));
    // Changing the condition rebuilds the index's entries.
    ASSERT_EQ(f->setCondition(kByNameLevel, "Level < 0"), kOk);
    // The levels are now -4, 2, -1 and 5, so "in1" and "out-level" meet the new condition.
    EXPECT_EQ(named(), (std::vector<std::string>{"in1", "out-level"}));
    ASSERT_EQ(f->setCondition(kByNameLevel, ""), kOk);
    // An empty condition lifts the restriction, and the index holds all four records again.
    EXPECT_EQ(named().size(), 4u);
    EXPECT_EQ(f->setCondition(kByNameLevel, "Nope > 1"), kBadCondition);
    // The refused condition must not replace the stored one, which was the empty text.
    EXPECT_EQ(f->condition(kByNameLevel), "");
    // A condition that would put two equal keys into a unique index is refused
    // and leaves everything as it was.
    ASSERT_EQ(f->setCondition(kByAmount, "Level > 100"), kOk);
    int64_t n = 0;
    // No level is above 100, so the amount index is empty although the file has four records.
    // Uniqueness now applies only among records that meet the condition.
    ASSERT_EQ(f->keyCount(kByAmount, &n), kOk);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(f->close(), kOk);
    f = openFile(paths());
    EXPECT_EQ(f->condition(kByAmount), "Level > 100");
    std::string extra = record(make(0, "again", 99, 200));
    ASSERT_EQ(f->add(&extra), kOk) << "the amount 0 is repeated, but only one record meets the condition";
    // This is the second record with amount 0 that meets the condition, as 150 is also above 100,
    // so the index refuses it.
    std::string another = record(make(0, "again2", 98, 150));
    EXPECT_EQ(f->add(&another), kDuplicateKey);
    // Lifting the condition would bring in both records with amount 0, "in1" and "again". The
    // change is refused, and the index keeps its condition and its single key.
    EXPECT_EQ(f->setCondition(kByAmount, ""), kDuplicateKey);
    EXPECT_EQ(f->condition(kByAmount), "Level > 100");
    ASSERT_EQ(f->keyCount(kByAmount, &n), kOk);
    EXPECT_EQ(n, 1);
}

TEST_F(EngineRecords, TheRecordLayoutIsStoredAndConditionsFollowIt) {
    FileDesc desc = sampleDesc();
    // A file can be created without a layout as long as no condition needs one; the index segments
    // go by offsets, not by field names.
    desc.fields.clear();
    ASSERT_EQ(session.create(paths(), desc), kOk);
    auto f = openFile(paths());
    EXPECT_TRUE(f->desc().fields.empty());
    EXPECT_EQ(f->setCondition(kByNameLevel, "Level > 0"), kBadCondition) << "no layout names Level";
    ASSERT_EQ(f->putLayout(sampleDesc().fields), kOk);
    ASSERT_EQ(f->setCondition(kByNameLevel, "Level > 0"), kOk);
    std::vector<FieldDesc> renamed = sampleDesc().fields;
    // Renames the field that the condition set just before refers to. Without that condition there
    // would be nothing to refuse.
    renamed[7].name = "Rank";
    EXPECT_EQ(f->putLayout(renamed), kBadCondition) << "the condition names a field the layout lost";
    ASSERT_EQ(f->close(), kOk);
    f = openFile(paths());
    // Read after a reopen, so it shows that the refused layout was not stored and that the one put
    // before it was.
    EXPECT_EQ(f->desc().fields, sampleDesc().fields);
    EXPECT_EQ(f->desc().indexes.size(), sampleDesc().indexes.size());
    EXPECT_EQ(f->desc().indexes[kByNameLevel].segments, sampleDesc().indexes[kByNameLevel].segments);
    EXPECT_TRUE(f->desc().huge);
}

TEST_F(EngineRecords, HeaderValuesByNumber) {
    auto f = createSample();
    // Starts at -1 to show that reading a number that was not set really writes 0 into the result.
    int64_t v = -1;
    ASSERT_EQ(f->getHeaderValue(20, &v), kOk);
    EXPECT_EQ(v, 0);
    ASSERT_EQ(f->putHeaderValue(20, 512), kOk);
    ASSERT_EQ(f->putHeaderValue(23, 1), kOk);
    // Putting 0 over an earlier 1 must last through the reopen and not leave the old value behind.
    ASSERT_EQ(f->putHeaderValue(23, 0), kOk);
    ASSERT_EQ(f->close(), kOk);
    f = openFile(paths());
    ASSERT_EQ(f->getHeaderValue(20, &v), kOk);
    EXPECT_EQ(v, 512);
    ASSERT_EQ(f->getHeaderValue(23, &v), kOk);
    EXPECT_EQ(v, 0);
}

TEST_F(EngineRecords, FileSizesGrowWithTheRecords) {
    auto f = createSample();
    int64_t data0 = 0, index0 = 0, data1 = 0, index1 = 0;
    ASSERT_EQ(f->fileSizes(&data0, &index0), kOk);
    EXPECT_GT(data0, 0);
    EXPECT_GT(index0, 0);
    for (int i = 0; i < 2000; ++i) {
        std::string r = record(make(i, "name " + std::to_string(i), uint32_t(i)));
        ASSERT_EQ(f->add(&r), kOk);
    }
    ASSERT_EQ(f->fileSizes(&data1, &index1), kOk);
    // The data file has to grow by at least the bytes of the records themselves. For the index
    // file only some growth is asked, since the size of its keys is not worked out here.
    EXPECT_GT(data1, data0 + 2000 * kRecLen);
    EXPECT_GT(index1, index0);
}

}  // namespace
