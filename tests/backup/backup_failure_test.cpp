// Every failure of a run is reported with its message and leaves both the data
// folder and the previous backup as they were.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "backup_fixtures.h"
#include "engine/locks.h"
#include "platform/faults.h"
#include "platform/native.h"
#include "runtime/archive.h"
#include "runtime/memfile.h"

namespace {

using namespace bktest;

const std::string kSqliteHead = std::string("SQLite format 3") + '\0' + std::string(84, 'x');

// A progress window that does something once the run has reached a label.
class TriggerProgress : public HeadlessBackupProgress {
public:
    void setCurrentLabel(const std::string& text) override {
        HeadlessBackupProgress::setCurrentLabel(text);
        if (action && text.find(when) != std::string::npos) std::exchange(action, nullptr)();
    }
    std::string when;
    std::function<void()> action;
};

struct Case {
    const char* name;
    bool restore;
    // Makes the fault; may use the progress window of the failing run.
    std::function<void(class FailureTest&, TriggerProgress&)> arrange;
    const char* message;               // part of the one message shown
    std::vector<std::string> changed;  // data files the case itself changes
};

class FailureTest : public BackupTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        write("HVFIRM.DAT", "firm");
        write("hvuser.dat", kSqliteHead);
        write("W9CLIENT.DAT", "clients");
        write("W9TEST.OLD.DAT", "two dots");
        write("WKQ3LST.DAT", std::string(600, 'C'));
        write("KQArc0.DAT", "store zero");
        write("KQArc1.DAT", "store one");
        write("Q9VENDOR.DAT", "vendors");
        // Bytes that do not pack fill the middle of the archive.
        std::string noise(20000, '\0');
        uint32_t x = 12345;
        for (char& ch : noise) ch = char((x = x * 1103515245u + 12345u) >> 24);
        write("W9BIG.DAT", noise);
    }

public:
    using BackupTest::native;
    using BackupTest::write;
    // Another program opens the engine file as the engine does, holding its
    // open lock shared, until the test ends.
    void holdInChild(const std::string& rel) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const std::string path = native(rel);
        holder = ::fork();
        if (holder == 0) {
            platform::native::Descriptor fd;
            if (fd.open(path, O_RDWR) != 0 ||
                platform::native::rangeLock(fd.get(), path, engine::detail::kOpenLockByte, 1,
                                            platform::native::RangeLock::Shared) != 0)
                ::_exit(1);
            (void)!::write(ready[1], "x", 1);
            ::pause();
            ::_exit(0);
        }
        char x = 0;
        ASSERT_EQ(::read(ready[0], &x, 1), 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    void TearDown() override {
        if (holder > 0) {
            ::kill(holder, SIGKILL);
            ::waitpid(holder, nullptr, 0);
        }
        BackupTest::TearDown();
    }
    pid_t holder = -1;
    std::unique_ptr<platform::faults::Armed> armed;
};

TEST_P(FailureTest, TheRunStopsWithItsMessageAndChangesNeitherTheDataNorThePreviousBackup) {
    const Case& c = GetParam();
    ASSERT_TRUE(backUp()) << ::testing::PrintToString(messages());
    write("W9CLIENT.DAT", "clients changed since");
    TriggerProgress progress;
    c.arrange(*this, progress);
    const Snapshot data = snapshot(tmp_.path());
    const Snapshot previous = snapshot(native("backup"));
    ui_.clear();

    const bool made = c.restore ? restore(false, &progress) : backUp(&progress);
    armed.reset();

    EXPECT_FALSE(made);
    const std::vector<std::string> shown = messages();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_NE(shown[0].find(c.message), std::string::npos) << shown[0];
    Snapshot after = snapshot(tmp_.path());
    Snapshot expected = data;
    for (const std::string& f : c.changed) {
        expected.erase(f);
        after.erase(f);
    }
    EXPECT_EQ(after, expected);
    EXPECT_EQ(snapshot(native("backup")), previous);
    EXPECT_FALSE(testsupport::existsNative(native("backup/FAILED")));
    EXPECT_FALSE(testsupport::existsNative(native("backup/RESTORE.RUN")));
}

void damageLastEntry(FailureTest& t) {
    const std::string path = t.native("backup/MIGRAT16/MIGRAT16.arq");
    std::string bytes = testsupport::readNative(path);
    // The middle of the archive lies in the data of W9BIG.DAT, stored as it is.
    bytes[bytes.size() / 2] ^= 0x5A;
    testsupport::writeNative(path, bytes);
}

// Adds to the backup an entry whose name leads out of the data folder.
void addEscapingEntry(FailureTest& t) {
    t.write("outsider.txt", "out");
    arqSetEntryNamer([](const std::string&) { return std::string("..\\escape.DAT"); });
    ASSERT_EQ(arqOpenArchive("backup\\MIGRAT16\\MIGRAT16.arq", ARQ_KEEP_PATHS), 0);
    ASSERT_EQ(arqQueueAdd("outsider.txt"), 0);
    ASSERT_EQ(arqProcessQueue(), 0);
    ASSERT_EQ(arqCloseArchive(), 0);
    arqSetEntryNamer(nullptr);
    std::filesystem::remove(t.native("outsider.txt"));
}

const Case kCases[] = {
    {"a listed file gone before it was read",
     false,
     [](FailureTest& t, TriggerProgress& p) {
         p.when = "HVFIRM.DAT";
         p.action = [&t] { std::filesystem::remove(t.native("W9TEST.OLD.DAT")); };
     },
     "Backup NOT successful.  'W9TEST.OLD.DAT' did not get backed up.",
     {"W9TEST.OLD.DAT"}},
    {"an attachment store that cannot be copied",
     false,
     [](FailureTest& t, TriggerProgress&) {
         t.armed = std::make_unique<platform::faults::Armed>(
             std::initializer_list<platform::faults::Fault>{{platform::faults::Op::Rename, "KQArc1.DAT"}});
     },
     "error code -36,0 (KqArc* Copy failed).  Backup aborted.Copy Error:",
     {}},
    // The store's copy is written and flushed through the platform before it
    // takes its name; a failure there leaves no copy behind.
    {"an attachment store whose copy cannot be written",
     false,
     [](FailureTest& t, TriggerProgress&) {
         t.armed = std::make_unique<platform::faults::Armed>(std::initializer_list<platform::faults::Fault>{
             {platform::faults::Op::Write, "KQArc1.DAT.copy", 1, ENOSPC}});
     },
     "error code -36,0 (KqArc* Copy failed).  Backup aborted.Copy Error: No space left on device",
     {}},
    {"an attachment store whose copy cannot be flushed",
     false,
     [](FailureTest& t, TriggerProgress&) {
         t.armed = std::make_unique<platform::faults::Armed>(std::initializer_list<platform::faults::Fault>{
             {platform::faults::Op::Sync, "KQArc1.DAT.copy", 1, EIO}});
     },
     "error code -36,0 (KqArc* Copy failed).  Backup aborted.Copy Error: Input/output error",
     {}},
    {"an engine file another program holds open",
     false,
     [](FailureTest& t, TriggerProgress&) { t.holdInChild("hvuser.dat"); },
     "(File Locked).  Backup aborted.\nFile 'HVUSER.DAT' is in use and could not be backed up.",
     {}},
    // A journal is rolled back only when its file is free: this one belongs to
    // a program still at work.
    {"an engine file with the journal of a program still at work",
     false,
     [](FailureTest& t, TriggerProgress&) {
         t.write("hvuser.dat-journal", std::string("\xD9\xD5\x05\xF9", 4));
         t.holdInChild("hvuser.dat");
     },
     "(File Locked).  Backup aborted.\nFile 'HVUSER.DAT' is in use and could not be backed up.",
     {}},
    {"every name to move the old backup aside is taken",
     false,
     [](FailureTest& t, TriggerProgress&) {
         for (int n = 1; n <= 9999; ++n)
             std::filesystem::create_directory(t.native("backup/MIGRAT16_" + std::to_string(n)));
     },
     "Backup NOT successful.  'backup\\MIGRAT16' could not be replaced.",
     {}},
    {"the new backup cannot take the old one's place",
     false,
     [](FailureTest& t, TriggerProgress&) {
         t.armed = std::make_unique<platform::faults::Armed>(
             std::initializer_list<platform::faults::Fault>{{platform::faults::Op::Rename, "backup/MIGRAT16"}});
     },
     "Backup NOT successful.  'backup\\MIGRAT16' could not be replaced.",
     {}},
    {"the old backup cannot move aside",
     false,
     [](FailureTest& t, TriggerProgress&) {
         t.armed = std::make_unique<platform::faults::Armed>(std::initializer_list<platform::faults::Fault>{
             {platform::faults::Op::Rename, "backup/MIGRAT16_1"}});
     },
     "Backup NOT successful.  'backup\\MIGRAT16' could not be replaced.",
     {}},
    {"an entry whose name leads out of the data folder",
     true,
     [](FailureTest& t, TriggerProgress&) { addEscapingEntry(t); },
     "error code -37,15 (entry name points outside the target folder).  Restoration aborted.\nEntry "
     "'..\\escape.DAT' has no place to go.",
     {}},
    {"a damaged entry",
     true,
     [](FailureTest& t, TriggerProgress&) { damageLastEntry(t); },
     "error code -7,6 (",
     {}},
    {"too little free space for the restore",
     true,
     [](FailureTest&, TriggerProgress&) { setBkFreeSpaceProbe([](const std::string&) { return 10.0; }); },
     " needed 10 bytes available on '",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Runs, FailureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string n;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) n += *p;
                             return n;
                         });

}  // namespace

namespace {

// A file larger than an archive entry can hold (sparse here, so nothing of it
// is on the disk) stops the backup naming the file and why, before any of it
// is read.
class HugeFileTest : public bktest::BackupTest {};

TEST_F(HugeFileTest, AFileLargerThanAnEntryHoldsIsNamedWithWhy) {
    write("W9CLIENT.DAT", "clients");
    write("W9HUGE.DAT", "");
    ASSERT_EQ(::truncate(native("W9HUGE.DAT").c_str(), int64_t(5) << 30), 0);

    EXPECT_FALSE(backUp());
    const std::vector<std::string> shown = messages();
    ASSERT_EQ(shown.size(), 1u) << ::testing::PrintToString(shown);
    EXPECT_NE(
        shown[0].find("File 'W9HUGE.DAT' cannot be backed up: it is larger than a backup entry can hold "
                      "(4 GiB a file)."),
        std::string::npos)
        << shown[0];
    EXPECT_FALSE(testsupport::existsNative(native("backup/MIGRAT16/MIGRAT16.arq")));
}

}  // namespace
