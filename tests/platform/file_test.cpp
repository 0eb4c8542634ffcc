/*
 * Runs platform::File against real files in a temporary folder: opening, reading and writing,
 * times, and byte-range locks. Tests name files in the Windows way, with backslashes and any
 * letter case, and often check the result through the testsupport helpers, so that File is not its
 * own witness. Results come back as a bool plus the shared getLastError value, so a check of the
 * code has to follow its call before another call can change it. Lock tests open one name twice,
 * because a lock belongs to one open File, and the last test forks to set two processes against
 * each other.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/winerror.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using testsupport::DataFolderTest;
using testsupport::existsNative;
using testsupport::namesIn;
using testsupport::readNative;
using testsupport::writeNative;

using D = File::Disposition;
constexpr unsigned kRW = File::Read | File::Write;
constexpr unsigned kShareAll = File::ShareRead | File::ShareWrite;

class FileTest : public DataFolderTest {
protected:
    // Opens the same file as a separate open file (a second Windows handle).
    File openRW(const std::string& path, D d = D::OpenAlways) {
        // EXPECT rather than ASSERT, because a fatal assertion returns void and would not compile
        // in a function with a result. After a failed open the caller gets a File that is not
        // open.
        File f;
        EXPECT_TRUE(f.open(path, kRW, kShareAll, d)) << getLastError();
        return f;
    }
};

TEST_F(FileTest, DispositionsCreateTruncateAndReportAsWindowsDoes) {
    struct Case {
        const char* name;
        bool exists;
        D disposition;
        bool ok;
        uint32_t error;
        bool createdNew;
        int64_t size;  // after the open
    };
    // An existing file starts with the three bytes "abc", so size 3 means the content survived, 0
    // that it was emptied or newly made, and -1 that no file is there. CreateAlways and OpenAlways
    // on an existing file succeed and still leave ERROR_ALREADY_EXISTS, so a nonzero code alone
    // does not mean failure.
    const Case cases[] = {
        {"CreateNew on existing", true, D::CreateNew, false, ERROR_FILE_EXISTS, false, 3},
        {"CreateNew on missing", false, D::CreateNew, true, ERROR_SUCCESS, true, 0},
        {"CreateAlways on existing", true, D::CreateAlways, true, ERROR_ALREADY_EXISTS, false, 0},
        {"CreateAlways on missing", false, D::CreateAlways, true, ERROR_SUCCESS, true, 0},
        {"OpenExisting on existing", true, D::OpenExisting, true, ERROR_SUCCESS, false, 3},
        {"OpenExisting on missing", false, D::OpenExisting, false, ERROR_FILE_NOT_FOUND, false, -1},
        {"OpenAlways on existing", true, D::OpenAlways, true, ERROR_ALREADY_EXISTS, false, 3},
        {"OpenAlways on missing", false, D::OpenAlways, true, ERROR_SUCCESS, true, 0},
        {"TruncateExisting on existing", true, D::TruncateExisting, true, ERROR_SUCCESS, false, 0},
        {"TruncateExisting on missing", false, D::TruncateExisting, false, ERROR_FILE_NOT_FOUND, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left either spelling, and on a case-sensitive file system
        // these are two files, so both must go. Removing a missing file is not an error.
        std::filesystem::remove(native("case.dat"));
        std::filesystem::remove(native("CASE.DAT"));
        if (c.exists) writeNative(native("case.dat"), "abc");

        setLastError(9999);  // success must set the code too
        File f;
        EXPECT_EQ(f.open("CASE.DAT", kRW, 0, c.disposition), c.ok);
        EXPECT_EQ(getLastError(), c.error);
        EXPECT_EQ(f.isOpen(), c.ok);
        if (c.ok) {
            EXPECT_EQ(f.lastCreatedNew(), c.createdNew);
        }
        // An existing file is reused whatever its case; a new one takes the given case.
        const std::set<std::string> names = namesIn(tmp_.path());
        if (c.exists) {
            // One name, still in lower case, shows that the upper-case request neither renamed the
            // file nor made a second one beside it.
            EXPECT_EQ(names, std::set<std::string>{"case.dat"});
        } else if (c.ok) {
            EXPECT_EQ(names, std::set<std::string>{"CASE.DAT"});
        } else {
            EXPECT_TRUE(names.empty());
        }
        // Measures whatever single name is there, so the check works for both spellings.
        const int64_t size = names.empty() ? -1 : int64_t(std::filesystem::file_size(native(*names.begin())));
        EXPECT_EQ(size, c.size);
    }
}

TEST_F(FileTest, EveryDispositionReportsAMissingFolderAsAMissingPath) {
    // A missing parent gives ERROR_PATH_NOT_FOUND, unlike a missing file in an existing folder,
    // which gives ERROR_FILE_NOT_FOUND. This includes the dispositions that create files.
    for (D d : {D::CreateNew, D::CreateAlways, D::OpenExisting, D::OpenAlways, D::TruncateExisting}) {
        SCOPED_TRACE(static_cast<int>(d));
        File f;
        EXPECT_FALSE(f.open("NoSuchFolder\\x.dat", kRW, 0, d));
        EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    }
    EXPECT_FALSE(existsNative(native("NoSuchFolder")));
}

TEST_F(FileTest, OpenFindsTheStoredNameAndCreatesInTheGivenCase) {
    writeNative(native("KQSystem/KQClient.dat"), "client");
    File existing;
    ASSERT_TRUE(existing.open("kqsystem\\kqclient.dat", File::Read, 0, D::OpenAlways));
    // path() gives the names as stored on disk, not as the caller spelled them.
    EXPECT_EQ(existing.path(), native("KQSystem/KQClient.dat"));
    EXPECT_EQ(existing.size(), 6);

    File created;
    ASSERT_TRUE(created.open("KQSYSTEM\\NewOne.Dat", kRW, 0, D::CreateNew));
    // The folder part resolves to the existing KQSystem while the new file keeps its given case. A
    // case-sensitive create would have needed a separate KQSYSTEM folder.
    EXPECT_EQ(namesIn(native("KQSystem")), (std::set<std::string>{"KQClient.dat", "NewOne.Dat"}));
}

TEST_F(FileTest, FoldersAndReadOnlyFilesAreRefusedAsAccessDenied) {
    std::filesystem::create_directory(native("Folder"));
    File f;
    EXPECT_FALSE(f.open("folder", File::Read, 0, D::OpenExisting));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

    writeNative(native("ro.dat"), "keep");
    ::chmod(native("ro.dat").c_str(), 0444);
    EXPECT_FALSE(f.open("RO.DAT", kRW, 0, D::OpenExisting));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    // CreateAlways would empty the file if it were let through, so the content check below shows
    // that the refusal comes before any truncation.
    EXPECT_FALSE(f.open("RO.DAT", File::Write, 0, D::CreateAlways));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readNative(native("ro.dat")), "keep");
    // The same File object opens normally after its earlier failures, so a failed open leaves
    // nothing behind that blocks the next one.
    EXPECT_TRUE(f.open("RO.DAT", File::Read, 0, D::OpenExisting));
}

TEST_F(FileTest, ShareZeroDoesNotExcludeOtherOpens) {
    File a, b;
    ASSERT_TRUE(a.open("shared.dat", kRW, File::ShareNone, D::OpenAlways));
    // The share mode is kept and can be read back through share(), but it does not stop a second
    // open. Callers that need exclusion have to use lockRange.
    EXPECT_TRUE(b.open("shared.dat", kRW, File::ShareNone, D::OpenAlways));
    EXPECT_EQ(a.share(), File::ShareNone);
}

TEST_F(FileTest, PositionedAndSequentialIo) {
    File f = openRW("io.dat", D::CreateNew);
    ASSERT_TRUE(f.write("hello", 5));
    // Leaves a gap: bytes 0-4 hold "hello", 10-14 hold "world", and 5-9 were never written and
    // read as zeros.
    ASSERT_TRUE(f.writeAt(10, "world", 5));
    EXPECT_EQ(f.size(), 15);
    EXPECT_EQ(f.tell(), 5);  // positioned writes leave the position alone

    char buf[16] = {};
    size_t got = 0;
    ASSERT_TRUE(f.readAt(3, buf, 9, &got));
    EXPECT_EQ(got, 9u);
    // Nine bytes from offset 3 are "lo", five zeros and "wo". The explicit length is needed
    // because the literal contains NULs.
    EXPECT_EQ(std::string(buf, got), std::string("lo\0\0\0\0\0wo", 9));

    uint64_t pos = 0;
    // Five back from the end of 15 bytes is offset 10, where "world" starts.
    ASSERT_TRUE(f.seek(-5, SEEK_END, &pos));
    EXPECT_EQ(pos, 10u);
    ASSERT_TRUE(f.read(buf, sizeof buf, &got));
    EXPECT_EQ(std::string(buf, got), "world");
    ASSERT_TRUE(f.read(buf, sizeof buf, &got));  // at the end: no error, no bytes
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(f.readAt(100, buf, 4, &got));
    EXPECT_EQ(got, 0u);

    EXPECT_FALSE(f.seek(-1, SEEK_SET));
    EXPECT_EQ(getLastError(), ERROR_NEGATIVE_SEEK);

    // The new length is an argument and does not depend on the position, which is at 15 by now.
    // Four bytes of "hello" remain.
    ASSERT_TRUE(f.truncate(4));
    ASSERT_TRUE(f.flush());
    EXPECT_EQ(readNative(native("io.dat")), "hell");
}

TEST_F(FileTest, AccessAskedForIsEnforced) {
    writeNative(native("acc.dat"), "data");
    File reader;
    ASSERT_TRUE(reader.open("acc.dat", File::Read, kShareAll, D::OpenExisting));
    EXPECT_FALSE(reader.writeAt(0, "x", 1));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(reader.truncate(0));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

    File writer;
    ASSERT_TRUE(writer.open("acc.dat", File::Write, kShareAll, D::OpenExisting));
    char c;
    // Starts nonzero so that the check below proves a refused read sets the count to 0 rather than
    // leaving it alone.
    size_t got = 7;
    EXPECT_FALSE(writer.readAt(0, &c, 1, &got));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(readNative(native("acc.dat")), "data");

    File closed;
    // A File that was never opened reports an invalid handle, which sets it apart from an open one
    // that lacks the right.
    EXPECT_FALSE(closed.readAt(0, &c, 1, &got));
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileTest, OffsetsAboveFourGibibytes) {
    File f = openRW("big.dat", D::CreateNew);
    const uint64_t fiveGiB = 5ull << 30;
    // Extends the file without writing data, so it takes little disk space where sparse files are
    // supported. Elsewhere this may fail, and the test is then skipped, not failed.
    if (!f.truncate(fiveGiB)) GTEST_SKIP() << "no sparse 5 GiB file here: " << getLastError();

    // The offset is 4294967293, so "ABC" fills the last three bytes below 4 GiB and "D" lands
    // exactly on 2^32. An offset cut to 32 bits anywhere on the way would put or find the bytes
    // near the start of the file.
    const uint64_t at = (4ull << 30) - 3;  // straddles the 32-bit boundary
    ASSERT_TRUE(f.writeAt(at, "ABCDEFGH", 8));
    ASSERT_TRUE(f.writeAt(fiveGiB - 2, "YZ", 2));
    EXPECT_EQ(f.size(), int64_t(fiveGiB));

    char buf[8] = {};
    size_t got = 0;
    ASSERT_TRUE(f.readAt(at + 3, buf, 5, &got));
    EXPECT_EQ(std::string(buf, got), "DEFGH");
    // Asks for eight bytes with four left: two unwritten zeros and "YZ". A read across the end is
    // short but succeeds.
    ASSERT_TRUE(f.readAt(fiveGiB - 4, buf, 8, &got));
    EXPECT_EQ(std::string(buf, got), std::string("\0\0YZ", 4));

    uint64_t pos = 0;
    ASSERT_TRUE(f.seek(int64_t(at), SEEK_SET, &pos));
    EXPECT_EQ(pos, at);
    ASSERT_TRUE(f.read(buf, 3, &got));
    EXPECT_EQ(std::string(buf, got), "ABC");
}

TEST_F(FileTest, ModificationTimeRoundTrips) {
    File f = openRW("time.dat", D::CreateNew);
    // Nanoseconds since the Unix epoch, with digits down to the last place, so rounding to
    // microseconds or seconds would show.
    const int64_t when = 1700000000123456789;
    ASSERT_TRUE(f.setMtime(when));
    int64_t mtime = 0;
    ASSERT_TRUE(f.getTimes(&mtime));
    EXPECT_EQ(mtime, when);
    // Reads the time again without File, so a matching mistake in setMtime and getTimes cannot
    // hide. from_sys is needed because the file clock may count from another epoch.
    EXPECT_EQ(std::filesystem::last_write_time(native("time.dat")).time_since_epoch(),
              std::filesystem::file_time_type::clock::from_sys(
                  std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(when)))
                  .time_since_epoch());
}

TEST_F(FileTest, MovedFileKeepsItsDescriptorAndLocks) {
    File a = openRW("lock.dat");
    ASSERT_TRUE(a.lockRange(0, 4));
    File moved(std::move(a));
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_EQ(moved.lockCount(), 1u);

    File other = openRW("lock.dat");
    // The refusal shows that the move carried the lock along instead of dropping it with the
    // emptied source.
    EXPECT_FALSE(other.lockRange(0, 4));
    EXPECT_TRUE(moved.unlockRange(0, 4));
    EXPECT_TRUE(other.lockRange(0, 4));
}

// Byte-range locks between two open files of one process.
TEST_F(FileTest, LocksOfTwoOpenFilesExcludeOverlapsButNotNeighbours) {
    File a = openRW("lock.dat");
    // The other spelling reaches the same file, so the locks of both meet.
    File b = openRW("LOCK.DAT");
    ASSERT_TRUE(a.lockRange(100, 10));

    struct Case {
        uint64_t offset, length;
        bool granted;
    };
    // The held bytes are 100-109. 99+2 touches only byte 100 and 109+50 only byte 109, and both
    // are refused; 110+10 starts just after and 90+10 ends at 99, so both are granted.
    const Case cases[] = {
        {100, 10, false}, {105, 1, false},  {99, 2, false},
        {109, 50, false}, {0, 1000, false}, {110, 10, true},  // adjacent above
        {90, 10, true},                                       // adjacent below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        setLastError(0);
        // testRange must give the same answer as lockRange without taking the lock.
        EXPECT_EQ(b.testRange(c.offset, c.length), c.granted);
        EXPECT_EQ(b.lockRange(c.offset, c.length), c.granted);
        EXPECT_EQ(getLastError(), c.granted ? ERROR_SUCCESS : ERROR_LOCK_VIOLATION);
        if (c.granted) {
            // Lets go again, so that each case meets only the lock of a.
            ASSERT_TRUE(b.unlockRange(c.offset, c.length));
        }
    }

    ASSERT_TRUE(a.unlockRange(100, 10));
    EXPECT_TRUE(b.lockRange(100, 10));
    EXPECT_FALSE(a.lockRange(109, 1));
}

TEST_F(FileTest, SharedLocksAdmitSharedOnesOnly) {
    File a = openRW("lock.dat");
    File b = openRW("lock.dat");
    ASSERT_TRUE(a.lockRange(0, 10, false));
    // The third argument chooses between shared (false) and exclusive (true, also the default).
    // Both files now share bytes 5-9, and b alone holds 10-14.
    EXPECT_TRUE(b.lockRange(5, 10, false));
    EXPECT_FALSE(b.lockRange(0, 1, true));
    EXPECT_EQ(getLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(a.lockRange(12, 1, true));  // inside b's shared range
    EXPECT_TRUE(a.lockRange(20, 5, true));
}

TEST_F(FileTest, AnOpenFileCannotLockOverItsOwnExclusiveRange) {
    File a = openRW("lock.dat");
    ASSERT_TRUE(a.lockRange(0, 10, true));
    EXPECT_FALSE(a.lockRange(5, 10, true));
    EXPECT_EQ(getLastError(), ERROR_LOCK_VIOLATION);
    // Even a shared request is refused over the file's own exclusive lock; there is no silent
    // downgrade as with plain fcntl locks.
    EXPECT_FALSE(a.lockRange(0, 10, false));
    EXPECT_EQ(getLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(a.testRange(9, 1));
    // Refused requests must not be counted or remembered.
    EXPECT_EQ(a.lockCount(), 1u);
}

TEST_F(FileTest, UnlockingOneOfTwoOverlappingSharedLocksKeepsTheOverlapLocked) {
    File a = openRW("lock.dat");
    File b = openRW("lock.dat");
    ASSERT_TRUE(a.lockRange(0, 10, false));
    ASSERT_TRUE(a.lockRange(5, 10, false));
    // Frees only bytes 0-4, because the second lock still covers 5-14. A plain fcntl unlock of 0-9
    // would also release 5-9, as the kernel does not count overlapping locks of one owner.
    ASSERT_TRUE(a.unlockRange(0, 10));

    EXPECT_TRUE(b.lockRange(0, 5, true));   // released
    EXPECT_FALSE(b.lockRange(5, 1, true));  // still held by the second lock
    EXPECT_FALSE(b.lockRange(14, 1, true));
    ASSERT_TRUE(a.unlockRange(5, 10));
    EXPECT_TRUE(b.lockRange(5, 10, true));
}

TEST_F(FileTest, UnlockNeedsExactlyARangeThatIsLocked) {
    File a = openRW("lock.dat");
    ASSERT_TRUE(a.lockRange(0, 8));
    struct Case {
        uint64_t offset, length;
    };
    // The front half, the back half, one byte too many, and a range elsewhere. An unlock has to
    // match the offset and length of a held lock, so a lock cannot be split or trimmed.
    for (const Case& c : {Case{0, 4}, Case{4, 4}, Case{0, 9}, Case{100, 8}}) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
        EXPECT_FALSE(a.unlockRange(c.offset, c.length));
        EXPECT_EQ(getLastError(), ERROR_NOT_LOCKED);
    }
    EXPECT_TRUE(a.unlockRange(0, 8));
    EXPECT_FALSE(a.unlockRange(0, 8));
    EXPECT_EQ(getLastError(), ERROR_NOT_LOCKED);
}

TEST_F(FileTest, RangesThatCannotBeLockedAreInvalidParameters) {
    File a = openRW("lock.dat");
    // The last byte, offset + length - 1, may be at most INT64_MAX. Length 2 from INT64_MAX passes
    // that by one, ~0ull starts beyond it, and an empty range has no last byte.
    for (auto [offset, length] :
         {std::pair<uint64_t, uint64_t>{0, 0}, {uint64_t(INT64_MAX), 2}, {~0ull, 1}}) {
        EXPECT_FALSE(a.lockRange(offset, length));
        EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    }
    EXPECT_TRUE(a.lockRange(uint64_t(INT64_MAX), 1));  // the last representable byte
    EXPECT_TRUE(a.lockRange(6ull << 30, 4));           // far beyond the end is allowed
}

TEST_F(FileTest, ClosingReleasesTheLocks) {
    File a = openRW("lock.dat");
    File b = openRW("lock.dat");
    ASSERT_TRUE(a.lockRange(0, 4));
    EXPECT_FALSE(b.lockRange(0, 4));
    a.close();
    EXPECT_TRUE(b.lockRange(0, 4));
}

// A child process holds bytes 0-3; the parent sees the lock violation until the
// child ends, whether it exits or is killed.
TEST_F(FileTest, LocksExcludeAnotherProcessUntilItEnds) {
    for (bool killChild : {false, true}) {
        SCOPED_TRACE(killChild ? "child killed" : "child exits");
        // The child reports through ready and waits on release, so the order of steps depends on
        // the pipes and not on timing.
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            File f;
            // The child reports failure as a byte, 'F', because a gtest assertion failing there
            // would not reach the parent's results.
            char status = 'L';
            if (!f.open("KQSYSTEM.LCK", kRW, kShareAll, D::OpenAlways) || !f.lockRange(0, 4)) status = 'F';
            if (::write(ready[1], &status, 1) != 1) ::_exit(2);
            char go;
            // Retries when a signal interrupts the read. If the parent closes its end, read
            // returns 0 and the child ends instead of hanging.
            while (::read(release[0], &go, 1) < 0) {}
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        char status = 0;
        // Blocks until the child has tried the lock, so the refusals below cannot run too early.
        ASSERT_EQ(::read(ready[0], &status, 1), 1);
        ASSERT_EQ(status, 'L');

        // Opened after the fork, so the child does not share this open file.
        File mine = openRW("kqsystem.lck");
        setLastError(0);
        EXPECT_FALSE(mine.lockRange(0, 4));
        EXPECT_EQ(getLastError(), ERROR_LOCK_VIOLATION);
        EXPECT_FALSE(mine.lockRange(3, 1, false));
        EXPECT_EQ(getLastError(), ERROR_LOCK_VIOLATION);
        EXPECT_FALSE(mine.testRange(0, 1));
        EXPECT_TRUE(mine.lockRange(4, 4));

        if (killChild) {
            ::kill(pid, SIGKILL);
        } else {
            char go = 'x';
            ASSERT_EQ(::write(release[1], &go, 1), 1);
        }
        int wstatus = 0;
        // Waiting for the child also makes sure the kernel has closed its files; trying the lock
        // earlier could still be refused.
        ASSERT_EQ(::waitpid(pid, &wstatus, 0), pid);
        if (!killChild) {
            EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
        }
        ::close(ready[0]);
        ::close(release[1]);

        EXPECT_TRUE(mine.lockRange(0, 4)) << getLastError();
    }
}

}  // namespace
}  // namespace platform
