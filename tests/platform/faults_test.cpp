// The fault points: an armed fault makes exactly the chosen call of the
// platform layer fail, with the error a full disk or a failing device gives,
// and the call leaves the disk as it was.
#include "platform/faults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/file.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using faults::Fault;
using faults::Op;
using testsupport::DataFolderTest;
using testsupport::existsNative;
using testsupport::readNative;
using testsupport::writeNative;

constexpr unsigned kRW = File::Read | File::Write;
constexpr unsigned kShareAll = File::ShareRead | File::ShareWrite;

File openRW(const std::string& path) {
    File f;
    EXPECT_TRUE(f.open(path, kRW, kShareAll, File::Disposition::OpenAlways)) << getLastError();
    return f;
}

class FaultsTest : public DataFolderTest {
protected:
    void TearDown() override {
        faults::disarm();
        DataFolderTest::TearDown();
    }
};

// A copy put in a file's place: failed at its write, its flush or its rename,
// the file keeps its bytes and no part of the copy is left; done, the file is
// the whole copy, over what an attempt stopped earlier left beside it.
TEST_F(FaultsTest, ACopyPutInAFilesPlaceIsWholeOrNotThere) {
    const struct {
        const char* what;
        Op op;
        const char* path;
    } cases[] = {
        {"write", Op::Write, "ledger.dat.copying"},
        {"flush", Op::Sync, "ledger.dat.copying"},
        {"rename", Op::Rename, "ledger.dat.copying"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeNative(native("ledger.dat"), "old");
        writeNative(native("kept.dat"), "the copy");
        faults::Armed armed({{c.op, c.path, 1, EIO}});
        EXPECT_FALSE(replaceWithCopy("kept.dat", "LEDGER.DAT"));
        EXPECT_EQ(armed.fired(), 1);
        EXPECT_EQ(readNative(native("ledger.dat")), "old");
        EXPECT_FALSE(existsNative(native("ledger.dat.copying")));
    }
    writeNative(native("ledger.dat.copying"), "left by a stopped attempt, longer than the copy");
    EXPECT_TRUE(replaceWithCopy("kept.dat", "LEDGER.DAT"));
    EXPECT_EQ(readNative(native("ledger.dat")), "the copy");
    EXPECT_EQ(readNative(native("kept.dat")), "the copy");
    EXPECT_FALSE(existsNative(native("ledger.dat.copying")));
}

// Each kind of call fails at its fault point with the errno's Windows code, and
// what it would have changed stays as it was.
TEST_F(FaultsTest, EachKindOfCallFailsAndChangesNothing) {
    struct Case {
        const char* what;
        const char* path;  // what the fault matches
        Op op;
        int error;
        uint32_t windowsError;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"positioned write", "ledger.dat", Op::Write, ENOSPC, ERROR_DISK_FULL,
         [] {
             File f = openRW("ledger.dat");
             return f.writeAt(2, "XY", 2);
         }},
        {"write", "ledger.dat", Op::Write, EIO, ERROR_IO_DEVICE,
         [] {
             File f = openRW("ledger.dat");
             return f.write("XY", 2);
         }},
        {"flush", "ledger.dat", Op::Sync, EIO, ERROR_IO_DEVICE,
         [] {
             File f = openRW("ledger.dat");
             return f.flush();
         }},
        {"lock", "ledger.dat", Op::Lock, EAGAIN, ERROR_LOCK_VIOLATION,
         [] {
             File f = openRW("ledger.dat");
             return f.lockRange(0, 4);
         }},
        {"rename", "ledger.dat", Op::Rename, EIO, ERROR_IO_DEVICE,
         [] { return moveFile("ledger.dat", "ledger_15.dat", false); }},
        {"delete", "ledger.dat", Op::Remove, EACCES, ERROR_ACCESS_DENIED,
         [] { return deleteFile("ledger.dat"); }},
        // A copy that cannot be written leaves no part of a file behind.
        {"copy", "ledger_15.dat", Op::Write, ENOSPC, ERROR_DISK_FULL,
         [] { return copyFile("ledger.dat", "ledger_15.dat", false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeNative(native("ledger.dat"), "abcdef");
        faults::Armed armed({{c.op, c.path, 1, c.error}});
        setLastError(ERROR_SUCCESS);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(getLastError(), c.windowsError);
        EXPECT_EQ(armed.fired(), 1);
        EXPECT_EQ(readNative(native("ledger.dat")), "abcdef");
        EXPECT_FALSE(existsNative(native("ledger_15.dat")));
    }
}

// The nth matching call fails, once or (sticky) from then on; calls on other
// paths and of other kinds neither fail nor count.
TEST_F(FaultsTest, TheNthMatchingCallFailsOnceOrFromThenOn) {
    File ledger = openRW("ledger.dat");
    File other = openRW("other.dat");
    auto writes = [&](File& f, int n) {
        std::string result;
        for (int i = 0; i < n; ++i) result += f.writeAt(uint64_t(i), "x", 1) ? '+' : '-';
        return result;
    };
    {
        faults::Armed armed({{Op::Write, "ledger.dat", 3, ENOSPC}});
        EXPECT_EQ(writes(other, 4), "++++");
        EXPECT_TRUE(ledger.flush());
        EXPECT_EQ(writes(ledger, 5), "++-++");
        EXPECT_EQ(armed.fired(), 1);
    }
    {
        faults::Armed armed({{Op::Write, "ledger.dat", 2, ENOSPC, true}});
        EXPECT_EQ(writes(ledger, 5), "+----");
        EXPECT_EQ(armed.fired(), 4);
    }
    EXPECT_EQ(writes(ledger, 3), "+++");
    EXPECT_EQ(faults::fired(), 0);
    // The path's end is matched without regard to case, as the suite finds its files.
    const struct {
        const char* end;
        const char* written;
    } ends[] = {{"LEDGER.DAT", "-"}, {"Ledger.Dat", "-"}, {"/ledger.dat", "-"}, {"LEDGER.IDX", "+"},
                {"xledger.dat", "+"}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.end);
        faults::Armed armed({{Op::Write, e.end, 1, EIO}});
        EXPECT_EQ(writes(ledger, 1), e.written);
    }
}

// A native rename is matched on either name; a lock placed through the one lock
// function fails as a lock held elsewhere does.
TEST_F(FaultsTest, NativeCallsPassTheFaultPointsToo) {
    writeNative(native("a.idx"), "index");
    faults::Armed armed({{Op::Rename, "b.idx", 1, EIO}, {Op::Lock, "a.idx", 1, EAGAIN}});
    EXPECT_EQ(native::rename(native("a.idx"), native("b.idx")), EIO);
    EXPECT_TRUE(existsNative(native("a.idx")));
    EXPECT_FALSE(existsNative(native("b.idx")));
    native::Descriptor fd;
    ASSERT_EQ(fd.open(native("a.idx"), O_RDWR), 0);
    EXPECT_EQ(native::rangeLock(fd.get(), fd.path(), 100, 1, native::RangeLock::Exclusive), EAGAIN);
    EXPECT_EQ(native::rangeLock(fd.get(), fd.path(), 100, 1, native::RangeLock::Exclusive), 0);
    EXPECT_EQ(armed.fired(), 2);
}

// A stop counts writes and flushes of any path together and ends the process
// at its call as a kill does: the calls before it reached the disk, the call
// itself did not, and nothing after it ran. A fault that never fires counts
// the calls of a run.
TEST_F(FaultsTest, AStopEndsTheProcessBeforeItsCall) {
    {
        faults::Armed counting({{Op::WriteOrSync, "", 1000}});
        File a = openRW("a.dat");
        File b = openRW("b.dat");
        ASSERT_TRUE(a.writeAt(0, "1", 1));
        ASSERT_TRUE(b.flush());
        ASSERT_TRUE(b.writeAt(0, "2", 1));
        ASSERT_TRUE(moveFile("a.dat", "c.dat", false));  // a rename is neither
        EXPECT_EQ(faults::seen(), std::vector<int>{3});
        EXPECT_EQ(counting.fired(), 0);
    }
    writeNative(native("a.dat"), "");
    writeNative(native("b.dat"), "");
    for (int nth = 1; nth <= 4; ++nth) {
        SCOPED_TRACE(nth);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            faults::arm({Op::WriteOrSync, "", nth, 0, false, true});
            File a = openRW("a.dat");
            File b = openRW("b.dat");
            bool ok = a.writeAt(0, "1", 1);  // call 1
            ok = b.flush() && ok;            // call 2
            ok = b.writeAt(0, "2", 1) && ok;  // call 3
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (nth <= 3) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(readNative(native("a.dat")), nth > 1 ? "1" : "");
        EXPECT_EQ(readNative(native("b.dat")), nth > 3 ? "2" : "");
        writeNative(native("a.dat"), "");
        writeNative(native("b.dat"), "");
    }
}

// A power cut ends the process as a kill does, and also loses what was not yet
// flushed: a file written since its last flush goes back to what it held then,
// under whatever name it has now, and a file made since holds nothing. The same
// calls ended by a kill keep every write.
TEST_F(FaultsTest, APowerCutLosesTheWritesNotYetFlushed) {
    struct Case {
        bool powerCut;
        std::string a, b, d;  // what each file holds after the stop
    };
    for (const Case& c : {Case{false, "flushed+more", "made", "changed"}, Case{true, "flushed", "", "old-c"}}) {
        SCOPED_TRACE(c.powerCut ? "power cut" : "kill");
        writeNative(native("a.dat"), "old-a");
        writeNative(native("c.dat"), "old-c");
        std::filesystem::remove(native("b.dat"));
        std::filesystem::remove(native("d.dat"));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            faults::arm({Op::WriteOrSync, "", 8, 0, false, true, c.powerCut});
            File a = openRW("a.dat");
            bool ok = a.truncate(0) && a.writeAt(0, "flushed", 7) && a.flush();  // calls 1-3
            ok = a.writeAt(7, "+more", 5) && ok;                                 // call 4
            File b = openRW("b.dat");
            ok = b.writeAt(0, "made", 4) && ok;  // call 5
            File cf = openRW("c.dat");
            ok = cf.truncate(0) && cf.writeAt(0, "changed", 7) && ok;  // calls 6, 7
            cf.close();
            ok = moveFile("c.dat", "d.dat", false) && ok;
            ok = a.writeAt(0, "x", 1) && ok;  // call 8, the stop
            ::_exit(ok ? 3 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(readNative(native("a.dat")), c.a);
        EXPECT_EQ(readNative(native("b.dat")), c.b);
        EXPECT_FALSE(existsNative(native("c.dat")));
        EXPECT_EQ(readNative(native("d.dat")), c.d);
    }
}

// A whole file written in one step (a key, say) is there complete or not at all,
// whichever of its calls a kill stops, and the kill leaves no other file beside it.
TEST_F(FaultsTest, AWholeFileKilledOnItsWayLeavesNothingBehind) {
    const std::string key = native("hvcrypt.key");
    for (Op op : {Op::Write, Op::Sync, Op::Rename}) {
        SCOPED_TRACE(int(op));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            faults::arm({op, "", 1, 0, false, true});
            ::_exit(native::createWhole(key, "secret", 0600, false) == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_FALSE(existsNative(key));
        EXPECT_TRUE(std::filesystem::is_empty(native(""))) << "left beside the file";
    }
    ASSERT_EQ(native::createWhole(key, "secret", 0600, false), 0);
    EXPECT_EQ(readNative(key), "secret");
    EXPECT_EQ(native::createWhole(key, "other", 0600, false), EEXIST);
    EXPECT_EQ(readNative(key), "secret");
}

// Two folders change places in one step, or not at all when a fault names
// either of them; a missing name is reported, nothing moved.
TEST_F(FaultsTest, AnExchangeSwapsTwoFoldersWholeOrNotAtAll) {
    ASSERT_TRUE(createDirectories("new"));
    ASSERT_TRUE(createDirectories("old"));
    writeNative(native("new/a.arq"), "new archive");
    writeNative(native("old/a.arq"), "old archive");
    for (const char* faulted : {"new", "old"}) {
        SCOPED_TRACE(faulted);
        faults::Armed armed({{Op::Rename, faulted, 1, EIO}});
        EXPECT_EQ(native::exchange(native("new"), native("old")), EIO);
        EXPECT_EQ(readNative(native("new/a.arq")), "new archive");
        EXPECT_EQ(readNative(native("old/a.arq")), "old archive");
    }
    ASSERT_EQ(native::exchange(native("new"), native("old")), 0);
    EXPECT_EQ(readNative(native("new/a.arq")), "old archive");
    EXPECT_EQ(readNative(native("old/a.arq")), "new archive");
    EXPECT_EQ(native::exchange(native("old"), native("missing")), ENOENT);
    EXPECT_EQ(readNative(native("old/a.arq")), "new archive");
}

}  // namespace
}  // namespace platform
