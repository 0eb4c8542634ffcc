// The small file services of the platform layer that the rest of the program
// reads and writes through: whole and partial reads, descriptor I/O, the
// appended log line, the log stream and the whole-file replacement. Each passes
// the fault points, so an armed fault reaches the caller as the disk's error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "platform/fsinfo.h"
#include "platform/native.h"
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

class NativeIoTest : public DataFolderTest {
protected:
    void TearDown() override {
        faults::disarm();
        DataFolderTest::TearDown();
    }
    // Writes and closes through a stream: 0, or the errno the stream reported.
    static int streamWrite(const std::string& path, const std::string& text) {
        std::FILE* f = native::openStream(path, "w+");
        if (f == nullptr) return errno;
        int err = 0;
        if (std::fputs(text.c_str(), f) < 0 || std::fflush(f) != 0) err = errno;
        if (std::fclose(f) != 0 && err == 0) err = errno;
        return err;
    }
};

// Every service gives the armed fault's error back, and what it would have
// written stays as it was.
TEST_F(NativeIoTest, AnArmedFaultReachesEachService) {
    struct Case {
        const char* what;
        Op op;
        int nth;            // negative: from the nth on, as a full disk stays full
        int answer;         // what the call gives back with ENOSPC or EIO armed
        const char* after;  // what the file then holds
        std::function<int(const std::string&)> call;  // on "log.txt", which holds "old"
    };
    const int diskFull = int(errorFromErrno(ENOSPC));
    const Case cases[] = {
        {"whole read", Op::Read, 1, EIO, "old",
         [](const std::string& p) {
             std::string s;
             return native::readWhole(p, &s);
         }},
        {"read of the start", Op::Read, 1, EIO, "old",
         [](const std::string& p) {
             std::string s;
             return native::readPrefix(p, 2, &s);
         }},
        {"descriptor read", Op::Read, 1, EIO, "old",
         [](const std::string& p) {
             native::Descriptor fd;
             fd.open(p, O_RDONLY);
             char b[4];
             size_t got = 0;
             return native::read(fd.get(), p, b, sizeof b, &got);
         }},
        {"descriptor write", Op::Write, 1, ENOSPC, "old",
         [](const std::string& p) {
             native::Descriptor fd;
             fd.open(p, O_WRONLY | O_APPEND);
             return native::write(fd.get(), p, "new", 3);
         }},
        {"descriptor flush", Op::Sync, 1, EIO, "old",
         [](const std::string& p) {
             native::Descriptor fd;
             fd.open(p, O_WRONLY);
             return native::flush(fd.get(), p);
         }},
        {"appended line", Op::Write, 1, ENOSPC, "old",
         [](const std::string& p) { return native::appendExclusive(p, "line\r\n"); }},
        // A stream that truncates is refused at its open, before the old bytes go.
        {"stream open", Op::Write, 1, ENOSPC, "old", [](const std::string& p) { return streamWrite(p, "new"); }},
        {"stream write", Op::Write, -2, ENOSPC, "", [](const std::string& p) { return streamWrite(p, "new"); }},
        {"folder listing", Op::Read, 1, EIO, "old",
         [](const std::string& p) {
             std::vector<std::string> names;
             return native::listFolder(p.substr(0, p.rfind('/')), &names);
         }},
        {"whole replacement", Op::Write, 1, diskFull, "old",
         [](const std::string& p) { return replaceFileWhole(p, "new", kModeOfOld) ? 0 : int(getLastError()); }},
    };
    const std::string path = native("log.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeNative(path, "old");
        const bool sticky = c.nth < 0;
        faults::Armed armed({{c.op, "", sticky ? -c.nth : c.nth, c.answer == diskFull ? ENOSPC : c.answer, sticky}});
        EXPECT_EQ(c.call(path), c.answer);
        if (sticky)
            EXPECT_GE(armed.fired(), 1);
        else
            EXPECT_EQ(armed.fired(), 1);
        faults::disarm();
        EXPECT_EQ(readNative(path), c.after);
    }
}

// The replacement is on the disk, name and all, before it answers: a failed
// flush of the folder is the caller's failure too.
TEST_F(NativeIoTest, AReplacementFlushesTheFolderAndKeepsTheOldMode) {
    const std::string path = native("rename.log");
    writeNative(path, "old");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    {
        faults::Armed armed({{Op::Sync, tmp_.path(), 1, EIO}});
        EXPECT_FALSE(replaceFileWhole(path, "new", kModeOfOld));
        EXPECT_EQ(getLastError(), ERROR_IO_DEVICE);
        EXPECT_EQ(armed.fired(), 1);
    }
    ASSERT_TRUE(replaceFileWhole(path, "newer", kModeOfOld));
    EXPECT_EQ(readNative(path), "newer");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(testsupport::namesIn(native("")).size(), 1u) << "no work file is left beside it";
}

// A replacement killed half-way leaves its work file; the next replacement of
// the same file takes it over, so nothing stays beside the file. One that a
// replacement in progress holds is not taken.
TEST_F(NativeIoTest, AReplacementKilledHalfWayLeavesNothingOnceRedone) {
    const std::string path = native("k9config.dat");
    writeNative(path, "old");
    for (Op op : {Op::Write, Op::Rename}) {
        SCOPED_TRACE(int(op));
        const pid_t child = ::fork();
        if (child == 0) {
            faults::arm({op, "k9config.dat", 1, EIO, false, true});
            replaceFileWhole(path, "half", kModeOfOld);
            ::_exit(3);
        }
        int status = -1;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(readNative(path), "old");
        ASSERT_EQ(testsupport::namesIn(native("")).size(), 2u) << "the killed replacement's work file";
        ASSERT_TRUE(replaceFileWhole(path, "new", kModeOfOld));
        EXPECT_EQ(readNative(path), "new");
        EXPECT_EQ(testsupport::namesIn(native("")).size(), 1u) << "a work file is left beside it";
        writeNative(path, "old");
    }
    // A work file another replacement holds is left to it.
    const std::string theirs = native(".k9config.dat.new-whole");
    writeNative(theirs, "theirs");
    const int held = ::open(theirs.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ASSERT_TRUE(replaceFileWhole(path, "mine", kModeOfOld));
    EXPECT_EQ(readNative(path), "mine");
    EXPECT_EQ(readNative(theirs), "theirs");
    EXPECT_EQ(testsupport::namesIn(native("")).size(), 2u) << "a work file of its own is left beside it";
    ::close(held);
}

TEST_F(NativeIoTest, ReadsKeepToTheirBounds) {
    const std::string path = native("custom.dat");
    writeNative(path, std::string("0123456789"));
    struct Case {
        size_t limit;
        int error;
        const char* content;
    };
    const Case cases[] = {{10, 0, "0123456789"}, {9, EFBIG, ""}, {native::kNoLimit, 0, "0123456789"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        std::string got = "left over";
        EXPECT_EQ(native::readWhole(path, &got, c.limit), c.error);
        EXPECT_EQ(got, c.content);
    }
    std::string head;
    EXPECT_EQ(native::readPrefix(path, 4, &head), 0);
    EXPECT_EQ(head, "0123");
    EXPECT_EQ(native::readPrefix(path, 40, &head), 0);
    EXPECT_EQ(head, "0123456789");
    EXPECT_EQ(native::readPrefix(native("missing.dat"), 4, &head), ENOENT);
}

// The network log is written only while it exists, a line at a time, and not
// while another writer holds it.
TEST_F(NativeIoTest, AnAppendedLineNeedsTheFileAndItsLock) {
    const std::string path = native("net.log");
    EXPECT_EQ(native::appendExclusive(path, "a\r\n"), ENOENT);
    EXPECT_FALSE(existsNative(path));
    writeNative(path, "");
    EXPECT_EQ(native::appendExclusive(path, "a\r\n"), 0);
    {
        native::Descriptor other;
        ASSERT_EQ(other.open(path, O_RDONLY), 0);
        ASSERT_EQ(::flock(other.get(), LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(native::appendExclusive(path, "b\r\n"), EWOULDBLOCK);
    }
    EXPECT_EQ(native::appendExclusive(path, "c\r\n"), 0);
    EXPECT_EQ(readNative(path), "a\r\nc\r\n");
}

// The stream reads back what it wrote, after a rewind, as the reindex log does.
TEST_F(NativeIoTest, AStreamWritesAndReadsBack) {
    const std::string path = native("cvreorg.log");
    std::FILE* f = native::openStream(path, "w+");
    ASSERT_NE(f, nullptr);
    std::fputs("begin\r\n", f);
    std::fprintf(f, "file %d\r\n", 7);
    std::rewind(f);
    char line[32];
    std::string back;
    while (std::fgets(line, sizeof line, f)) back += line;
    EXPECT_EQ(back, "begin\r\nfile 7\r\n");
    EXPECT_EQ(std::fclose(f), 0);
    EXPECT_EQ(readNative(path), "begin\r\nfile 7\r\n");
    EXPECT_EQ(native::openStream(native("no/such/folder/x.log"), "w"), nullptr);
}

}  // namespace
}  // namespace platform
