/*
 * Checks how system locks, record reads and writes, and named global locks behave against a second
 * holder of the same bytes. The SystemFiles tests take uses through DataFileObj objects; uses are
 * counted per lock file, so several objects share one file lock. A separate file handle, or in one
 * test a forked process, shows whether the bytes are really locked. Where a wait is needed, a
 * SteppingClock moves time and its sleep hook lets the other holder go. The NamedLocks tests cover
 * GlobalLockObj, whose last unlock can be put off by a transaction.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "files/datafile.h"
#include "files/files_fixture.h"
#include "files/globallock.h"
#include "platform/file.h"

namespace {

using files_test::DataFolderTest;
using files_test::readNative;
using files_test::SteppingClock;
using files_test::writeNative;

// Record 1 starts right after the header, so it covers bytes 16 to 35 of the file; the range locks
// below rely on that.
constexpr int kHeader = 16;
constexpr int kRecord = 20;

// A general-ledger flat file: 16-byte header with its count, 20-byte records,
// changed under "gllock.dat".
class GLDataFile : public DataFileObj {
public:
    GLDataFile(const std::string& name, int32_t flags) : DataFileObj(name, flags) {
        setHeaderLength(kHeader);
        setRecordObject(std::make_unique<MainRecObj>(kRecord));
    }
    std::string lockFileName() const override { return "gllock.dat"; }
    // Blanks fill the buffer first, so a short text leaves nothing of an earlier, longer one. Text
    // over 20 bytes is cut to the record length.
    void put(const std::string& text) {
        std::memset(recordObject()->buffer(), ' ', kRecord);
        std::memcpy(recordObject()->buffer(), text.data(), std::min<size_t>(text.size(), kRecord));
    }
    std::string bytes() const { return std::string(recordObject()->buffer(), kRecord); }
};

class BillingFile : public DataFileObj {
public:
    BillingFile(const std::string& name, int32_t flags) : DataFileObj(name, flags) {
        setHeaderLength(kHeader);
        setRecordObject(std::make_unique<MainRecObj>(kRecord));
    }
};

// Builds the whole file image: a count right-aligned in 8 bytes, 8 dashes and the record padded to
// 20, 36 bytes in all. Being exact, it serves both as the starting file and as the expected
// result.
std::string glFile(const std::string& first) {
    std::string bytes = "       1" + std::string(8, '-');
    std::string r = first;
    r.resize(kRecord, ' ');
    return bytes + r;
}

// Tries the range through a handle of its own, as another program would. OpenAlways creates a
// missing file, so a lock file that was never made counts as free, while an open that fails gives
// false just like a held range.
bool foreignCanLock(const std::string& nativePath, uint64_t at, uint64_t len) {
    platform::File f;
    if (!f.open(nativePath, platform::File::Read | platform::File::Write, 3,
                platform::File::Disposition::OpenAlways))
        return false;
    return f.lockRange(at, len, true);
}

class SystemFiles : public DataFolderTest {};

// Two uses by one object stack in systemLockUses() but take the range once, so
// fileLockState().count stays 1 and only the second unlock frees the bytes.
TEST_F(SystemFiles, NestedUsesOpenAndLockTheLockFileOnce) {
    gv->gvUserId = "BILLING";
    BillingFile f("w9bill.dat", 0x1000);
    EXPECT_EQ(f.lockFileName(), "wblock.dat");
    f.lockSystemFile();
    MainFileObj* first = f.lockFile();
    ASSERT_NE(first, nullptr);
    f.lockSystemFile();
    EXPECT_EQ(f.lockFile(), first);
    EXPECT_EQ(systemLockUses("wblock.dat"), 2);
    EXPECT_EQ(fileLockState("wblock.dat").count, 1);
    EXPECT_FALSE(foreignCanLock(native("wblock.dat"), 0, 4));

    f.unlockSystemFile();
    EXPECT_FALSE(foreignCanLock(native("wblock.dat"), 0, 4));
    f.unlockSystemFile();
    EXPECT_TRUE(foreignCanLock(native("wblock.dat"), 0, 4));
    EXPECT_EQ(f.lockFile(), nullptr);
    EXPECT_EQ(systemLockUses("wblock.dat"), 0);
    // The user id is kept from byte 4 on, behind the locked bytes 0 to 3, and stays there after
    // the release. The explicit length 8 keeps the closing null byte in the comparison.
    EXPECT_EQ(readNative(native("wblock.dat")).substr(4, 8), std::string("BILLING\0", 8));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SystemFiles, UsesOutliveTheObjectThatOpenedTheLockFile) {
    BillingFile second("w9bill.dat", 0x1000);
    {
        BillingFile first("w9bill.dat", 0x1000);
        first.lockSystemFile();  // opens and locks "wblock.dat"
        second.lockSystemFile();
        first.lockSystemFile();
        first.unlockSystemFile();
        // Three uses were taken and one given back. When first is destroyed its remaining use goes
        // too, which leaves the one of second and must not close the file under it.
        EXPECT_EQ(systemLockUses("wblock.dat"), 2);
        // The first object goes while it still holds a use.
    }
    EXPECT_EQ(systemLockUses("wblock.dat"), 1);
    EXPECT_NE(second.lockFile(), nullptr);
    EXPECT_FALSE(foreignCanLock(native("wblock.dat"), 0, 4));
    second.unlockSystemFile();
    EXPECT_EQ(systemLockUses("wblock.dat"), 0);
    EXPECT_TRUE(foreignCanLock(native("wblock.dat"), 0, 4));
    EXPECT_EQ(fileLockState("wblock.dat").count, 0);

    // The next use locks again.
    BillingFile third("w9bill.dat", 0x1000);
    third.lockSystemFile();
    EXPECT_FALSE(foreignCanLock(native("wblock.dat"), 0, 4));
    // A use given back twice, or by an object that holds none, changes nothing.
    second.unlockSystemFile();
    EXPECT_EQ(systemLockUses("wblock.dat"), 1);
    third.unlockSystemFile();
    third.unlockSystemFile();
    EXPECT_EQ(systemLockUses("wblock.dat"), 0);
    EXPECT_TRUE(foreignCanLock(native("wblock.dat"), 0, 4));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SystemFiles, ReleasingTheThreadsLocksGivesEveryUseBack) {
    GLDataFile f("gl.dat", 0x1000);
    GLDataFile other("gl.dat", 0x1000);
    f.lockSystemFile();
    f.lockSystemFile();
    other.lockSystemFile();
    releaseThreadFileLocks();
    EXPECT_EQ(systemLockUses("gllock.dat"), 0);
    EXPECT_EQ(f.lockFile(), nullptr);
    EXPECT_TRUE(foreignCanLock(native("gllock.dat"), 0, 4));

    // The uses taken before are gone; the next use locks again and the last
    // one given back frees the file.
    other.lockSystemFile();
    EXPECT_EQ(systemLockUses("gllock.dat"), 1);
    EXPECT_FALSE(foreignCanLock(native("gllock.dat"), 0, 4));
    // f held two uses before the release. They no longer count, so this unlock must not take away
    // the use that other has just taken.
    f.unlockSystemFile();
    EXPECT_EQ(systemLockUses("gllock.dat"), 1);
    other.unlockSystemFile();
    EXPECT_EQ(systemLockUses("gllock.dat"), 0);
    EXPECT_TRUE(foreignCanLock(native("gllock.dat"), 0, 4));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SystemFiles, UpdateRecordWritesOverTheCurrentRecord) {
    writeNative(native("gl.dat"), glFile("FIRST"));
    GLDataFile f("gl.dat", 0x1000);
    // updateRecord() takes no record number, so this read is what makes record 1 current. The new
    // text must come after it, because the read fills the same buffer.
    f.readRecord(1);
    f.put("CHANGED");
    f.lockSystemFile();
    EXPECT_TRUE(f.updateRecord());
    f.unlockSystemFile();
    EXPECT_EQ(readNative(native("gl.dat")), glFile("CHANGED"));
}

TEST_F(SystemFiles, AWriteUnderTheSystemLockWaitsForAReadersMoment) {
    writeNative(native("gl.dat"), glFile("FIRST"));
    platform::File reader;
    ASSERT_TRUE(
        reader.open(native("gl.dat"), platform::File::Read, 3, platform::File::Disposition::OpenExisting));
    ASSERT_TRUE(reader.lockRange(kHeader, kRecord, false));
    // The reader's moment ends while the writer sleeps in its wait.
    SteppingClock clock(20);
    platform::ScopedClock useClock(clock);
    clock.setSleepHook([&](uint32_t) {
        if (clock.sleepCount() == 1) reader.unlockRange(kHeader, kRecord);
    });
    GLDataFile f("gl.dat", 0x1000);
    f.lockSystemFile();
    f.put("WRITTEN");
    f.writeRecord(1);
    f.unlockSystemFile();
    EXPECT_GE(clock.sleepCount(), 1u) << "the write did not wait";
    EXPECT_EQ(readNative(native("gl.dat")), glFile("WRITTEN"));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(SystemFiles, AWriteWhoseBytesStayLockedIsError1080) {
    writeNative(native("gl.dat"), glFile("FIRST"));
    platform::File other;
    ASSERT_TRUE(other.open(native("gl.dat"), platform::File::Read | platform::File::Write, 3,
                           platform::File::Disposition::OpenExisting));
    ASSERT_TRUE(other.lockRange(kHeader, kRecord));
    // At 250 ms for each tick read, time runs on without real waiting. The range stays locked
    // throughout, so the write cannot succeed: the wait window opens once and the failure arrives
    // as one report.
    SteppingClock clock(250);
    platform::ScopedClock useClock(clock);
    ui_.setWaitCancelAfter(0);
    GLDataFile f("gl.dat", 0x1000);
    f.lockSystemFile();
    f.put("WRITTEN");
    f.writeRecord(1);
    f.unlockSystemFile();
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1080);
    EXPECT_EQ(handler_.reports[0].location, 1);
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 1);
}

// Pipes between the test and a second process.
struct Channel {
    int fds[2];
    Channel() { EXPECT_EQ(::pipe(fds), 0); }
    void send(char c) { EXPECT_EQ(::write(fds[1], &c, 1), 1); }
    char receive() {
        char c = 0;
        return ::read(fds[0], &c, 1) == 1 ? c : '\0';
    }
};

// The letters keep the two processes in step. The child sends L when it holds both locks and has
// written half the record, then waits for G; W says the record is whole and unlocked; U tells it
// to give the lock file back, and R says it has. The parent sends G and U from inside its own
// waits, which proves that each of them blocked first.
TEST_F(SystemFiles, TwoProcessesContendForALockFileAndARecordRange) {
    writeNative(native("gl.dat"), glFile("OLD-OLD-OLD-OLD-OLD-"));
    Channel toChild;
    Channel toParent;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit(), so it never returns into the test runner or runs the
    // fixture's teardown on the data folder that the parent still uses.
    if (child == 0) {
        // The other program: takes the general ledger's lock file, then writes
        // record 1 in two steps under a lock of its bytes.
        gv->gvUserId = "CHILD";
        gv->gvLoginNumber = 42;
        int status = 0;
        {
            GLDataFile d("gl.dat", 0x1000);
            {
                // The owner record keeps the two innermost of the three frames, so Child::main is
                // missing from the expected traceback. It is captured when the lock is taken,
                // since the frames are gone before the parent reads it.
                TraceFrame outer("Child::main");
                TraceFrame middle("Child::post");
                TraceFrame caller("GLClient::addRecord");
                d.lockSystemFile();
            }
            platform::File w;
            if (!w.open(tmp_.path() + "/gl.dat", platform::File::Read | platform::File::Write, 3,
                        platform::File::Disposition::OpenExisting) ||
                !w.lockRange(kHeader, kRecord) || !w.writeAt(kHeader, "NEW-NEW-NE", 10))
                status = 1;
            toParent.send('L');
            if (toChild.receive() != 'G') status = 2;
            // The halves join to "NEW-NEW-NEW-NEW-NEW-". A read between them would give
            // "NEW-NEW-NED-OLD-OLD-", which is what the range lock must prevent.
            if (!w.writeAt(kHeader + 10, "W-NEW-NEW-", 10) || !w.unlockRange(kHeader, kRecord)) status = 3;
            toParent.send('W');
            if (toChild.receive() != 'U') status = 4;
            d.unlockSystemFile();
            toParent.send('R');
        }
        ::_exit(status);
    }

    ASSERT_EQ(toParent.receive(), 'L');
    // Who holds the lock file.
    MainFileObj lockFile("GLLOCK.DAT", 0x1000);
    std::string user;
    std::string traceback;
    int32_t login = 0;
    ASSERT_TRUE(lockFile.getLockInfo(user, &traceback, &login));
    EXPECT_EQ(user, "CHILD");
    EXPECT_EQ(login, 42);
    EXPECT_EQ(traceback, "Child::post -> GLClient::addRecord");

    // Each wait below sleeps through the clock; at its first sleep the other
    // process is told to go on, and answers once it has.
    SteppingClock clock(20);
    platform::ScopedClock useClock(clock);
    std::function<void()> atFirstSleep;
    clock.setSleepHook([&](uint32_t) {
        if (!atFirstSleep) return;
        // The step is moved out and the variable cleared before the call, so it runs at one sleep
        // only, and an empty atFirstSleep afterwards shows that the wait did sleep.
        const std::function<void()> step = std::move(atFirstSleep);
        atFirstSleep = nullptr;
        step();
    });

    // The record being written: the read waits and sees the whole new record.
    atFirstSleep = [&] {
        toChild.send('G');
        EXPECT_EQ(toParent.receive(), 'W');
    };
    GLDataFile mine("gl.dat", 0x1000);
    mine.readRecord(1);
    EXPECT_FALSE(atFirstSleep) << "the read did not wait";
    EXPECT_EQ(mine.bytes(), "NEW-NEW-NEW-NEW-NEW-");

    // The lock file: this process waits until the other lets it go.
    bool released = false;
    atFirstSleep = [&] {
        released = true;
        toChild.send('U');
        EXPECT_EQ(toParent.receive(), 'R');
    };
    gv->gvUserId = "PARENT";
    mine.lockSystemFile();
    EXPECT_TRUE(released) << "the lock was taken while the other process held it";
    ASSERT_TRUE(lockFile.getLockInfo(user, &traceback));
    EXPECT_EQ(user, "PARENT");
    mine.unlockSystemFile();

    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(handler_.reports.empty());
}

// ---------------------------------------------------------------------------

class FakeTransactions : public TransactionState {
public:
    bool inTransaction = false;
    bool active = false;
    bool isInTransaction() override { return inTransaction; }
    bool isTPActive(bool) override { return active; }
};

class NamedLocks : public DataFolderTest {
protected:
    // The fakes are locals of the test bodies, so the pointer to them has to be cleared before
    // another test uses the locks.
    void TearDown() override {
        setTransactionState(nullptr);
        DataFolderTest::TearDown();
    }
};

TEST_F(NamedLocks, NestedLockAndUnlockLeaveTheFileClosedAndFree) {
    GlobalLockObj& lock = glLockObj();
    EXPECT_EQ(lock.name(), "gllock.dat");
    lock.lock();
    lock.lock();
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(lock.holders(), 2);
    EXPECT_FALSE(foreignCanLock(native("gllock.dat"), 0, 4));
    lock.unlock();
    EXPECT_FALSE(foreignCanLock(native("gllock.dat"), 0, 4));
    lock.unlock();
    EXPECT_TRUE(foreignCanLock(native("gllock.dat"), 0, 4));
    EXPECT_FALSE(lock.fileOpen());
    EXPECT_EQ(lock.holders(), 0);
    EXPECT_FALSE(lock.isLocked());
}

TEST_F(NamedLocks, AProtectedTransactionKeepsTheLockUntilItEnds) {
    FakeTransactions tx;
    tx.inTransaction = true;
    tx.active = true;
    setTransactionState(&tx);
    GlobalLockObj& lock = wbLockObj();
    lock.lock();
    // This is the last unlock, yet the range stays locked: the lock passes to the transaction, and
    // freeGlobalTransactionLocks() lets it go only once isInTransaction() answers false.
    lock.unlock();
    EXPECT_TRUE(lock.heldForTransaction());
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(foreignCanLock(native("wblock.dat"), 0, 4));

    freeGlobalTransactionLocks();
    EXPECT_TRUE(lock.heldForTransaction()) << "the transaction is still open";

    tx.inTransaction = false;
    freeGlobalTransactionLocks();
    EXPECT_FALSE(lock.heldForTransaction());
    EXPECT_TRUE(foreignCanLock(native("wblock.dat"), 0, 4));
    EXPECT_FALSE(lock.fileOpen());
}

TEST_F(NamedLocks, WithoutTransactionProcessingTheLastUnlockFrees) {
    FakeTransactions tx;
    tx.inTransaction = true;
    // In a transaction but without transaction processing nothing is kept, so the unlock frees the
    // file at once.
    tx.active = false;
    setTransactionState(&tx);
    GlobalLockObj& lock = syncLockObj();
    lock.lock();
    lock.unlock();
    EXPECT_FALSE(lock.heldForTransaction());
    EXPECT_TRUE(foreignCanLock(native("synclock.dat"), 0, 4));
}

TEST_F(NamedLocks, IsLockedAnswersForTheCallingThreadOnly) {
    GlobalLockObj& lock = glLockObj();
    lock.lock();
    bool otherSees = true;
    std::thread other([&] { otherSees = lock.isLocked(); });
    other.join();
    EXPECT_FALSE(otherSees);
    EXPECT_TRUE(lock.isLocked());
    lock.unlock();
}

}  // namespace
