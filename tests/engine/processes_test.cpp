// Two processes on one file: record locks, a busy writer, a lock left by a
// killed process, exclusive opens, shared commits, and a crash mid-batch.
//
// The parent closes every file before it forks, so that the child starts with
// no SQLite state of the parent's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "platform/clock.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;

// Each test forks a child that steps through its part in time with the parent by one-letter
// messages. The child reports trouble through the number it returns, which the parent checks with
// wait(), and a killed child gives -1.
class EngineProcesses : public EngineTest {
protected:
    // Creates the sample file with records of amounts 1..n and closes everything.
    std::vector<int64_t> prepare(int n) {
        std::vector<int64_t> offsets;
        auto f = createSample();
        for (int i = 1; i <= n; ++i) {
            std::string r = record(Sample{0, i, 0, 0, "", 0, uint32_t(i), ""});
            int64_t offset = 0;
            EXPECT_EQ(f->add(&r, &offset), kOk);
            offsets.push_back(offset);
        }
        // The file goes first, then its session, so that nothing is open when the test forks.
        f.reset();
        session.close(true);
        return offsets;
    }

    // In the child: a session of its own and the sample file open.
    static std::unique_ptr<DataFile> childOpen(Session& s, const Paths& p, Mode mode, OpenOptions o = {},
                                               SessionOptions so = {}) {
        // The mode argument overrides whatever mode the given options hold.
        so.mode = mode;
        if (s.start(so) != kOk) return nullptr;
        std::unique_ptr<DataFile> f;
        if (s.open(p, o, &f) != kOk) return nullptr;
        return f;
    }

    // Returns the answer without checking it, so a child can turn a failure into its own return
    // code and the parent can expect kBusy.
    static int addAmount(DataFile& f, int32_t amount) {
        std::string r = record(Sample{0, amount, 0, 0, "", 0, uint32_t(amount), ""});
        return f.add(&r);
    }
};

TEST_F(EngineProcesses, ARecordLockKeepsOtherProcessesOutAndDiesWithItsProcess) {
    std::vector<int64_t> offsets = prepare(3);
    Paths p = paths();
    // The child sends L when it holds a lock and F when it has freed one; the parent sends U to
    // ask for the unlocking and K to ask for the second lock.
    Child child([&](Child& c) {
        Session s;
        auto f = childOpen(s, p, Mode::MultiUser);
        if (!f || f->lock(offsets[0]) != kOk) return 1;
        c.send('L');
        if (c.receive() != 'U' || f->unlock(offsets[0]) != kOk) return 2;
        c.send('F');
        if (c.receive() != 'K' || f->lock(offsets[1]) != kOk) return 3;
        c.send('L');
        c.receive();  // killed while waiting here
        return 4;
    });
    startSession(Mode::MultiUser);
    auto f = openFile(p);
    // Without this wait the parent could reach the record before the child has locked it.
    ASSERT_EQ(child.receive(), 'L');
    EXPECT_EQ(f->lock(offsets[0]), kLocked);
    EXPECT_EQ(f->lock(offsets[2]), kOk) << "other records are free";
    std::string rec;
    ASSERT_EQ(f->readAt(offsets[0], &rec), kOk) << "reading a locked record is not held up";
    child.send('U');
    ASSERT_EQ(child.receive(), 'F');
    // Taking the freed record shows that unlock released it while the child was still running.
    EXPECT_EQ(f->lock(offsets[0]), kOk);
    child.send('K');
    ASSERT_EQ(child.receive(), 'L');
    EXPECT_EQ(f->lock(offsets[1]), kLocked);
    child.kill();
    // Waiting first makes sure the process has ended, and its locks with it, before the parent
    // tries the record again.
    EXPECT_EQ(child.wait(), -1);
    EXPECT_EQ(f->lock(offsets[1]), kOk) << "the killed process's lock is gone";
}

TEST_F(EngineProcesses, ABusyWriterMakesOtherWritersAnswerBusy) {
    prepare(1);
    Paths p = paths();
    Child child([&](Child& c) {
        Session s;
        if (c.receive() != 'G') return 1;
        auto f = childOpen(s, p, Mode::MultiUser);
        // The add runs inside an open transaction, so from W until the commit the child keeps the
        // file from other writers.
        if (!f || s.begin() != kOk || addAmount(*f, 100) != kOk) return 1;
        c.send('W');
        if (c.receive() != 'C' || s.commit() != kOk) return 2;
        c.send('D');
        return 0;
    });
    // The parent's waits take no real time on the fake clock, so it opens the
    // file before the child opens it: an open that met the child's passing
    // locks would give up at once.
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    startSession(Mode::MultiUser);
    auto f = openFile(p);
    ASSERT_TRUE(f);
    child.send('G');
    ASSERT_EQ(child.receive(), 'W');
    // Time on the fake clock passes only through waits, so the difference shows that the writer
    // used up its whole busy timeout before giving up.
    uint64_t before = clock.tickCount64();
    EXPECT_EQ(addAmount(*f, 200), kBusy);
    EXPECT_GE(clock.tickCount64() - before, session.options().busyTimeoutMs) << "it waited first";
    EXPECT_EQ(session.lastError().answer, kBusy);
    std::string rec;
    // The reader gets an answer while the child's change is still uncommitted.
    ASSERT_EQ(f->step(kByAmount, Step::First, &rec), kOk) << "readers are not held up";
    child.send('C');
    ASSERT_EQ(child.receive(), 'D');
    EXPECT_EQ(child.wait(), 0);
    // The same add that was refused now succeeds, as the child has committed and ended.
    ASSERT_EQ(addAmount(*f, 200), kOk);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    // One prepared record, the child's 100 and the second try at 200 make 3; the refused add left
    // nothing behind.
    EXPECT_EQ(n, 3);
    ASSERT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(100), KeyForm::Program, &rec), kOk);
}

TEST_F(EngineProcesses, SharedOpensSeeEachOthersWritesAtOnce) {
    prepare(1);
    Paths p = paths();
    Child child([&](Child& c) {
        Session s;
        auto f = childOpen(s, p, Mode::MultiUser);
        if (!f || c.receive() != 'G' || addAmount(*f, 7) != kOk) return 1;
        c.send('A');
        if (c.receive() != 'P') return 2;
        std::string rec;
        // The amounts 7 and 8 are not in the prepared file, so each search succeeds only if it
        // sees the other process's write. The letters are sent after the add has returned, so no
        // delay is needed.
        if (f->search(kByAmount, Search::Equal, bytesOf<int32_t>(8), KeyForm::Program, &rec) != kOk) return 3;
        return 0;
    });
    startSession(Mode::MultiUser);
    auto f = openFile(p);
    child.send('G');
    ASSERT_EQ(child.receive(), 'A');
    std::string rec;
    EXPECT_EQ(f->search(kByAmount, Search::Equal, bytesOf<int32_t>(7), KeyForm::Program, &rec), kOk);
    ASSERT_EQ(addAmount(*f, 8), kOk);
    child.send('P');
    EXPECT_EQ(child.wait(), 0);
}

// Every commit moves the data and index files to a new generation together;
// an open that reads the two while another program commits must not take the
// pair for a stale index.
TEST_F(EngineProcesses, OpensWhileAnotherProcessWritesFindTheIndexCurrent) {
    prepare(1);
    Paths p = paths();
    Child child([&](Child& c) {
        Session s;
        auto f = childOpen(s, p, Mode::MultiUser);
        if (!f) return 1;
        c.send('S');
        // After S nothing holds the two processes in step: the writes are meant to overlap the
        // parent's opens.
        for (int i = 0; i < 250; ++i) {
            if (addAmount(*f, 1000 + i) != kOk) return 2;
        }
        return 0;
    });
    startSession(Mode::MultiUser);
    ASSERT_EQ(child.receive(), 'S');
    int failed = 0;
    for (int i = 0; i < 100; ++i) {
        // Declared inside the loop, the file closes on each pass, so every open has to match the
        // data and index files afresh.
        std::unique_ptr<DataFile> f;
        if (session.open(p, {}, &f) != kOk) {
            ++failed;
            ADD_FAILURE() << "open " << i << ": " << session.lastError().detail;
            // Stops at the third failure, which is enough to show the fault without a hundred
            // reports.
            if (failed > 2) break;
        }
    }
    // The writer must also have got through all its adds while the opens came and went.
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(EngineProcesses, AnExclusiveOpenKeepsOtherProcessesOut) {
    prepare(1);
    Paths p = paths();
    Child child([&](Child& c) {
        Session s;
        auto f = childOpen(s, p, Mode::MultiUser, OpenOptions{.exclusive = true});
        if (!f || addAmount(*f, 5) != kOk) return 1;
        c.send('E');
        if (c.receive() != 'X' || f->close() != kOk) return 2;
        c.send('C');
        // The child stays alive after closing, so the parent's open succeeds because of the close
        // and not because the process ended.
        c.receive();
        return 0;
    });
    // The refused opens may wait for their timeout; on the fake clock that takes no real time.
    platform::FakeClock clock;
    platform::ScopedClock useClock(clock);
    startSession(Mode::MultiUser);
    ASSERT_EQ(child.receive(), 'E');
    std::unique_ptr<DataFile> f;
    EXPECT_EQ(session.open(p, {}, &f), kFileInUse);
    EXPECT_EQ(session.open(p, OpenOptions{.exclusive = true}, &f), kFileInUse);
    // A rebuild is refused like an open, so it cannot replace files that another process is using.
    EXPECT_EQ(session.rebuild(p), kFileInUse);
    child.send('X');
    ASSERT_EQ(child.receive(), 'C');
    f = openFile(p);
    ASSERT_TRUE(f);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 2) << "the exclusive opener's batch was committed at its close";
    child.send('Q');
    EXPECT_EQ(child.wait(), 0);
}

TEST_F(EngineProcesses, ACrashLeavesTheLastCommittedState) {
    prepare(0);
    Paths p = paths();
    Child child([&](Child& c) {
        Session s;
        SessionOptions small;
        small.cacheKiB = 64;  // so that uncommitted pages reach the file
        // A batch this large is not reached by 3000 adds, so the flush is what commits the first
        // 100 records.
        small.batchOperations = 1000000;
        auto f = childOpen(s, p, Mode::SingleUser, {}, small);
        if (!f) return 1;
        for (int i = 1; i <= 100; ++i) {
            if (addAmount(*f, i) != kOk) return 2;
        }
        if (f->flush() != kOk) return 3;
        c.send('F');
        if (c.receive() != 'G') return 5;
        // These 2900 records are never committed, but with so small a cache many of their pages
        // are written out early.
        for (int i = 101; i <= 3000; ++i) {
            if (addAmount(*f, i) != kOk) return 4;
        }
        c.send('S');
        c.receive();  // killed while waiting here
        return 0;
    });
    ASSERT_EQ(child.receive(), 'F');
    // Taken while the child waits for G, so it is the size of the committed state alone.
    auto committedSize = std::filesystem::file_size(p.data);
    child.send('G');
    ASSERT_EQ(child.receive(), 'S');
    // Without this the final count could be right merely because nothing uncommitted had ever been
    // written.
    EXPECT_GT(std::filesystem::file_size(p.data), committedSize) << "uncommitted pages reached the file";
    EXPECT_TRUE(std::filesystem::exists(p.data + "-journal"));
    EXPECT_TRUE(std::filesystem::exists(p.index + "-journal")) << "the index file's journal is hot too";
    child.kill();
    EXPECT_EQ(child.wait(), -1);
    startSession(Mode::SingleUser);
    // This open has to roll both files back from the journals that the killed process left.
    auto f = openFile(p);
    ASSERT_TRUE(f);
    int64_t n = 0;
    ASSERT_EQ(f->count(&n), kOk);
    EXPECT_EQ(n, 100);
    // Each index must have gone back to the same commit as the data; a count other than 100 would
    // mean that the two files had parted.
    for (int index = 0; index < f->indexCount(); ++index) {
        ASSERT_EQ(f->keyCount(index, &n), kOk);
        EXPECT_EQ(n, 100) << "index " << index;
    }
    ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &n), kOk);
    // The serial value is rolled back with the records, so it shows 100 and not the 3000 the child
    // had reached.
    EXPECT_EQ(n, 100);
    ASSERT_EQ(addAmount(*f, 101), kOk);
    ASSERT_EQ(f->close(), kOk);
    EXPECT_FALSE(std::filesystem::exists(p.data + "-journal"));
    EXPECT_FALSE(std::filesystem::exists(p.index + "-journal"));
}

// The work files of creations, rebuilds and commits that a kill cuts short go
// at the next open or rebuild: killed again and again, a program leaves none
// behind that outlive the next open.
TEST_F(EngineProcesses, WorkFilesOfKilledProcessesDoNotPileUp) {
    // The seed fixes the waiting times but not the point a kill hits, as that depends on how fast
    // the child runs.
    const unsigned seed = 20240917;
    std::printf("work files under kills: seed %u\n", seed);
    std::mt19937 random(seed);
    const Paths p = paths("work");
    session.close(true);
    // Lists leftovers by the marks in their names, wherever in the name they stand.
    auto workFiles = [&] {
        std::vector<std::string> found;
        for (const std::string& name : testsupport::namesIn(dir.path())) {
            for (const char* mark : {"-mj", ".rebuild-", ".new-"}) {
                if (name.find(mark) != std::string::npos) found.push_back(name);
            }
        }
        return found;
    };
    // Only printed at the end, never checked: a kill may well fall at a moment when no work file
    // exists.
    int leftBehind = 0;
    for (int cycle = 0; cycle < 24; ++cycle) {
        Child child([&](Child& c) {
            Session s;
            if (s.start(SessionOptions{}) != kOk) return 1;
            c.send('S');
            // Runs until the kill, going through create, fill, rebuild and remove, so that the
            // kill can strike in any of them. Only a failed open ends it sooner, with 2.
            for (int32_t round = 0;; ++round) {
                if (s.create(p, sampleDesc()) == kOk) {
                    std::unique_ptr<DataFile> f;
                    if (s.open(p, {}, &f) != kOk) return 2;
                    for (int i = 0; i < 200; ++i) addAmount(*f, round * 1000 + i);
                    f.reset();
                    s.rebuild(p);
                }
                // Also clears what an earlier cycle left when create was refused, so that the next
                // round can start anew.
                s.remove(p);
            }
        });
        ASSERT_EQ(child.receive(), 'S');
        ::usleep(useconds_t(std::uniform_int_distribution<int>(0, 120000)(random)));
        child.kill();
        // -1 confirms that the child died from the kill; a 2 would mean that its own open had
        // failed.
        EXPECT_EQ(child.wait(), -1);
        leftBehind += int(workFiles().size());

        startSession(Mode::SingleUser);
        std::unique_ptr<DataFile> f;
        int answer = session.open(p, {}, &f);
        // The kill may have left data without a usable index, which a rebuild puts right, or no
        // data file at all, in which case a new one is created. Any other answer but kOk fails the
        // cycle.
        if (answer == kIndexMissing || answer == kIndexMismatch) answer = session.rebuild(p);
        if (answer == kFileNotFound) answer = session.create(p, sampleDesc());
        EXPECT_EQ(answer, kOk) << "cycle " << cycle << ": " << session.lastError().detail;
        f.reset();
        EXPECT_EQ(workFiles(), std::vector<std::string>()) << "cycle " << cycle;
        // The next cycle forks again, so the parent must once more have nothing open.
        session.close(true);
    }
    std::printf("work files found after the kills: %d\n", leftBehind);
}

}  // namespace
