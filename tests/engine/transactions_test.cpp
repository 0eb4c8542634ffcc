/*
 * Checks transactions at the level of the session: begin, save points, commit and abort are called
 * on the session, while adds, header values and locks go through the data files it opened.
 * Expected contents are compared as sets of amounts, read back through the same handle and in
 * several tests again after closing and reopening. Rollback is expected to cover records, index
 * keys, header values and handed-out sequence numbers alike. The last two tests turn to record
 * locks, which follow a different rule: an unlock inside a transaction takes effect when the
 * transaction ends, even by abort.
 */
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

class EngineTransactions : public EngineTest {
protected:
    // Stamp follows amount, so adding the same amount twice collides in both unique indexes built
    // on them. The name stays empty and the sequence number 0; the engine hands out the real
    // number. The record string is local, so a test that needs that number must build its own
    // record.
    int add(DataFile& f, int32_t amount) {
        Sample s;
        s.amount = amount;
        s.stamp = uint32_t(amount);
        std::string r = record(s);
        return f.add(&r);
    }
    // Steps through the file from its first record, which moves the current record; take
    // currentOffset() before calling this if it is still needed.
    static std::set<int32_t> amounts(DataFile& f) { return amountsIn(f); }
};

TEST_F(EngineTransactions, CommitKeepsAndAbortUndoes) {
    // Each mode gets its own base name, because both passes share one scratch folder and create()
    // runs in each.
    for (Mode mode : {Mode::SingleUser, Mode::MultiUser}) {
        startSession(mode);
        std::string base = mode == Mode::SingleUser ? "single" : "multi";
        auto f = createSample(base);
        ASSERT_EQ(add(*f, 1), kOk);
        ASSERT_EQ(session.begin(), kOk);
        // The refused second begin leaves the first transaction open: the add and commit below
        // still belong to it.
        EXPECT_EQ(session.begin(), kTransactionActive);
        ASSERT_EQ(add(*f, 2), kOk);
        ASSERT_EQ(session.commit(), kOk);
        ASSERT_EQ(session.begin(), kOk);
        ASSERT_EQ(add(*f, 3), kOk);
        ASSERT_EQ(f->putHeaderValue(30, 7), kOk);
        EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 2, 3})) << "a transaction sees its own changes";
        ASSERT_EQ(session.abort(), kOk);
        EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 2}));
        int64_t v = -1;
        ASSERT_EQ(f->getHeaderValue(30, &v), kOk);
        EXPECT_EQ(v, 0);
        // Amounts 1 and 2 took numbers 1 and 2, and the aborted add took 3, so the serial falls
        // back from 3 to 2.
        ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &v), kOk);
        EXPECT_EQ(v, 2) << "the numbers handed out in the aborted transaction come back";
        ASSERT_EQ(f->close(), kOk);
        f = openFile(paths(base));
        EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 2}));
        int64_t keys = 0;
        ASSERT_EQ(f->keyCount(kByAmount, &keys), kOk);
        EXPECT_EQ(keys, 2) << "the index rolled back with the data";
    }
}

TEST_F(EngineTransactions, OutsideATransactionSavePointsAnswerNoTransaction) {
    int n = 0;
    EXPECT_EQ(session.setSavePoint(&n), kNoTransaction);
    EXPECT_EQ(session.restoreSavePoint(1), kNoTransaction);
    EXPECT_EQ(session.commit(), kNoTransaction);
    EXPECT_EQ(session.abort(), kNoTransaction);
    ASSERT_EQ(session.begin(), kOk);
    // Inside a transaction the answer changes from kNoTransaction to kBadSavePoint, since no save
    // point has been set yet.
    EXPECT_EQ(session.restoreSavePoint(1), kBadSavePoint);
    ASSERT_EQ(session.setSavePoint(&n), kOk);
    // Save points are numbered from 1, so 2 below is a number not yet given out.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(session.restoreSavePoint(2), kBadSavePoint);
    ASSERT_EQ(session.commit(), kOk);
    EXPECT_FALSE(session.inTransaction());
}

TEST_F(EngineTransactions, RestoringASavePointUndoesWhatFollowedIt) {
    auto f = createSample();
    ASSERT_EQ(session.begin(), kOk);
    ASSERT_EQ(add(*f, 1), kOk);
    int first = 0, second = 0;
    ASSERT_EQ(session.setSavePoint(&first), kOk);
    ASSERT_EQ(add(*f, 2), kOk);
    ASSERT_EQ(session.setSavePoint(&second), kOk);
    ASSERT_EQ(add(*f, 3), kOk);
    ASSERT_EQ(session.restoreSavePoint(second), kOk);
    EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 2}));
    ASSERT_EQ(add(*f, 4), kOk);
    // An earlier save point survives restoring a later one. The amounts go from {1, 2, 3} to {1,
    // 2}, then with 4 added to {1, 2, 4}, and back to {1}.
    ASSERT_EQ(session.restoreSavePoint(first), kOk);
    EXPECT_EQ(amounts(*f), (std::set<int32_t>{1}));
    std::string r = record(Sample{0, 5, 0, 0, "", 0, 5, ""});
    ASSERT_EQ(f->add(&r), kOk);
    // Amount 1 keeps number 1; the numbers used for 2, 3 and 4 were all given back, so amount 5
    // gets 2. add() writes the number into the caller's record, where it is read here.
    EXPECT_EQ(sample(r).seq, 2u) << "numbers handed out after the save point are handed out again";
    ASSERT_EQ(session.commit(), kOk);
    ASSERT_EQ(f->close(), kOk);
    f = openFile(paths());
    EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 5}));
}

TEST_F(EngineTransactions, ARefusedAddRolledBackToItsSavePointLeavesTheRest) {
    // The record layer's pattern: a save point before each add, restored when the
    // add is refused.
    auto f = createSample();
    ASSERT_EQ(session.begin(), kOk);
    ASSERT_EQ(add(*f, 1), kOk);
    int sp = 0;
    ASSERT_EQ(session.setSavePoint(&sp), kOk);
    EXPECT_EQ(add(*f, 1), kDuplicateKey);
    ASSERT_EQ(session.restoreSavePoint(sp), kOk);
    ASSERT_EQ(add(*f, 2), kOk);
    ASSERT_EQ(session.commit(), kOk);
    EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 2}));
}

TEST_F(EngineTransactions, ATransactionSpansEveryFileItWrites) {
    auto one = createSample("one");
    auto two = createSample("two");
    // Added before begin, so this record must outlast both the restore and the abort.
    ASSERT_EQ(add(*two, 100), kOk);
    ASSERT_EQ(session.begin(), kOk);
    ASSERT_EQ(add(*one, 1), kOk);
    int sp = 0;
    ASSERT_EQ(session.setSavePoint(&sp), kOk);
    ASSERT_EQ(add(*one, 2), kOk);
    ASSERT_EQ(add(*two, 200), kOk);  // joins after the save point
    // The second file had no changes when the save point was set, so restoring must take back
    // everything the transaction wrote there, leaving 100.
    ASSERT_EQ(session.restoreSavePoint(sp), kOk);
    EXPECT_EQ(amounts(*one), (std::set<int32_t>{1}));
    EXPECT_EQ(amounts(*two), (std::set<int32_t>{100}));
    ASSERT_EQ(add(*two, 300), kOk);
    ASSERT_EQ(session.abort(), kOk);
    EXPECT_EQ(amounts(*one), (std::set<int32_t>{}));
    EXPECT_EQ(amounts(*two), (std::set<int32_t>{100}));

    ASSERT_EQ(session.begin(), kOk);
    ASSERT_EQ(add(*one, 7), kOk);
    ASSERT_EQ(add(*two, 8), kOk);
    ASSERT_EQ(one->close(), kOk);  // the file stays part of the transaction
    ASSERT_EQ(session.commit(), kOk);
    one = openFile(paths("one"));
    EXPECT_EQ(amounts(*one), (std::set<int32_t>{7}));
    EXPECT_EQ(amounts(*two), (std::set<int32_t>{8, 100}));
}

// Pairs written at once under a page budget far below their caches: the
// caches are cut back while the writes are still uncommitted, and both an
// abort and a commit still cover every file whole.
TEST_F(EngineTransactions, CachesHeldToTheBudgetKeepTransactionsWhole) {
    startSession(Mode::SingleUser, SessionOptions{.cacheKiB = 256, .cacheBudgetKiB = 64});
    const std::vector<std::string> bases = {"one", "two", "three"};
    std::vector<std::unique_ptr<DataFile>> files;
    for (const std::string& base : bases) files.push_back(createSample(base));
    constexpr int32_t kRecords = 1500;  // far more than one pair's cache holds
    std::set<int32_t> all;
    for (int32_t i = 1; i <= kRecords; ++i) all.insert(i);
    // Abort has to come first: the commit pass adds the same amounts again, and any record left
    // behind would be refused as a duplicate.
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "abort");
        ASSERT_EQ(session.begin(), kOk);
        // Writing each amount to all three files in turn keeps their uncommitted changes growing
        // together, so they compete for the one budget.
        for (int32_t i = 1; i <= kRecords; ++i)
            for (auto& f : files) ASSERT_EQ(add(*f, i), kOk);
        for (auto& f : files) EXPECT_EQ(amounts(*f), all) << "the transaction sees its own writes";
        ASSERT_EQ(commit ? session.commit() : session.abort(), kOk);
    }
    for (size_t n = 0; n < files.size(); ++n) {
        ASSERT_EQ(files[n]->close(), kOk);
        auto f = openFile(paths(bases[n]));
        EXPECT_EQ(amounts(*f), all);
        int64_t keys = 0;
        ASSERT_EQ(f->keyCount(kByAmount, &keys), kOk);
        EXPECT_EQ(keys, kRecords);
        std::vector<Damage> found;
        // verify() answers kOk even when it finds damage, so the list must be checked too.
        ASSERT_EQ(session.verify(paths(bases[n]), &found), kOk);
        EXPECT_TRUE(found.empty());
        ASSERT_EQ(f->close(), kOk);
    }
}

TEST_F(EngineTransactions, LocksFreedInsideATransactionAreFreedAtItsEnd) {
    auto a = createSample();
    auto b = openFile(paths());
    for (int i = 1; i <= 2; ++i) ASSERT_EQ(add(*a, i), kOk);
    int64_t first = 0, second = 0;
    std::string rec;
    ASSERT_EQ(a->step(kPhysicalOrder, Step::First, &rec), kOk);
    first = a->currentOffset();
    ASSERT_EQ(a->step(kPhysicalOrder, Step::Next, &rec), kOk);
    second = a->currentOffset();
    // Both locks are taken before begin, so the test covers locks older than the transaction.
    ASSERT_EQ(a->lock(first), kOk);
    ASSERT_EQ(a->lock(second), kOk);
    EXPECT_EQ(b->lock(first), kLocked);
    ASSERT_EQ(session.begin(), kOk);
    ASSERT_EQ(a->unlock(first), kOk);
    ASSERT_EQ(a->unlock(second), kOk);
    // Locking again cancels the pending unlock, so the second record remains locked after the
    // transaction, while the first is released.
    ASSERT_EQ(a->lock(second), kOk) << "taken again inside the transaction, it stays";
    EXPECT_EQ(b->lock(first), kLocked) << "freed only when the transaction ends";
    // Abort does not take back the unlock of the first record; it carries it out.
    ASSERT_EQ(session.abort(), kOk);
    EXPECT_EQ(b->lock(first), kOk);
    EXPECT_EQ(b->lock(second), kLocked);
    EXPECT_TRUE(a->holdsLock(second));
    EXPECT_FALSE(a->holdsLock(first));
}

TEST_F(EngineTransactions, RecordLocksWithinOneProcess) {
    auto a = createSample();
    auto b = openFile(paths());
    ASSERT_EQ(add(*a, 1), kOk);
    int64_t offset = a->currentOffset();
    ASSERT_EQ(a->lock(offset), kOk);
    // Locks are not counted: after two calls, the single unlock below releases the record and the
    // next one answers kNotLocked.
    ASSERT_EQ(a->lock(offset), kOk) << "locking again is no error";
    EXPECT_EQ(b->lock(offset), kLocked);
    EXPECT_EQ(b->unlock(offset), kNotLocked);
    EXPECT_EQ(a->unlock(offset + 1), kNotLocked);
    ASSERT_EQ(a->unlock(offset), kOk);
    EXPECT_EQ(a->unlock(offset), kNotLocked);
    ASSERT_EQ(b->lock(offset), kOk);
    // No record starts at offset 0, and that is reported as kRecordGone, not as a lock conflict.
    EXPECT_EQ(a->lock(0), kRecordGone);
    ASSERT_EQ(b->close(), kOk);
    EXPECT_EQ(a->lock(offset), kOk) << "closing an opener frees its locks";
}

}  // namespace
