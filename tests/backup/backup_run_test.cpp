// The backup and restore runs end to end on a version-15 folder with every
// kind of file the lists take, and the failures that must leave both the data
// folder and the previous backup as they were.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backup_fixtures.h"
#include "records/genericfile.h"
#include "support/planted_folder.h"
#include "support/v15folder.h"

namespace {

using namespace bktest;

class BackupRunTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        v15::Written written;
        std::string why;
        // The system configuration and billing; the ledger and catalogue files
        // this test needs are its own below.
        v15::Options options;
        options.systems = {"System Configuration", "Vanto"};
        ASSERT_TRUE(v15::buildFolder(options, &written, &why)) << why;
        genericFileDefMap().clearAll();
        // The catalogue, the attachment stores and the odd names the lists meet.
        write("WKQ3LST.DAT", std::string(600, 'C'));
        write("KQArc0.DAT", "store zero");
        write("KQArc1.DAT", "store one data");
        write("KQArc1.IDX", "store one index");
        write("KQArc3.IDX", "store three index alone");
        write("W9TEST.OLD.DAT", "two dots");
        write("w9Mixed.Dat", "mixed case");
        write("KQREPORT/A[1]+B.RW", "report with brackets");
        write("KQREPORT/KQRW.TOC", "");
        write("QUIKDATE.DAT", "dates");
        ::chmod(native("QUIKDATE.DAT").c_str(), 0640);
        // Ledger clients: inside, rooted outside, by "..", deleted, without data.
        write("K9CLIENT.DAT", "client list");
        write("GL1/k9log.dat", "log 1");
        write("GL1/K9MSTR.DAT", "accounts 1");
        write("GL4/k9log.dat", "deleted client");
        write("GL5/K9MSTR.DAT", "no log");
        testsupport::writeNative(outside_ / "gl2/k9log.dat", "log 2");
        testsupport::writeNative(outside_ / "gl2/K9MSTR.DAT", "accounts 2");
        testsupport::writeNative(outside_ / "gl3/K9LOG.DAT", "log 3");
        testsupport::writeNative(outside_ / "gl3/K9TRANS.DAT", "journal 3");
        const std::string sibling = std::filesystem::path(outside_.path()).filename().string();
        clients_.list = {{1, false, "One", "GL1"},
                         {2, false, "Two", outside_ / "gl2"},
                         {3, false, "Three", "..\\" + sibling + "\\gl3"},
                         {4, true, "Four", "GL4"},
                         {5, false, "Five", "GL5"}};
    }

    Snapshot all() { return merge(snapshot(tmp_.path()), snapshot(outside_.path(), "outside/")); }
    static Snapshot merge(Snapshot a, const Snapshot& b) {
        a.insert(b.begin(), b.end());
        return a;
    }
    void change() {
        write("W9TEST.OLD.DAT", "changed");
        testsupport::writeNative(outside_ / "gl2/K9MSTR.DAT", "changed outside");
        std::filesystem::remove(outside_ / "gl3/K9TRANS.DAT");
        std::filesystem::remove(native("w9Mixed.Dat"));
        std::filesystem::remove(native("KQArc1.DAT"));
        write("KQREPORT/A[1]+B.RW", "changed report");
        ::chmod(native("QUIKDATE.DAT").c_str(), 0600);
        write("hvuser.dat", "not a database any more");
        write("W9NEW.DAT", "added after the backup");
    }

    testsupport::TempFolder outside_;
};

TEST_F(BackupRunTest, ARestoreGivesBackEveryFileWithItsTimeAndModeAndOnlyABackupFirstRemovesAddedFiles) {
    const Snapshot before = all();
    ASSERT_TRUE(testsupport::existsNative(native("hvuser.dat")));
    HeadlessBackupProgress progress;
    ASSERT_TRUE(backUp(&progress)) << ::testing::PrintToString(messages());
    // Written as "MIGRAT16"; the stores travel beside the archive.
    EXPECT_TRUE(testsupport::existsNative(native("backup/MIGRAT16/MIGRAT16.arq")));
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16/KQArc1.DAT")), "store one data");
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16/KQArc3.IDX")), "store three index alone");
    EXPECT_FALSE(testsupport::existsNative(native("backup/FAILED")));
    EXPECT_FALSE(testsupport::existsNative(native("ARQ.TMP")));
    for (int id : {0, 1, 2, 4, 5, 6}) EXPECT_TRUE(progress.backupChecks[size_t(id)]) << id;
    EXPECT_EQ(all(), before) << "the backup changed the data";

    change();
    ASSERT_TRUE(restore(false)) << ::testing::PrintToString(messages());
    Snapshot expected = before;
    expected["W9NEW.DAT"] = all()["W9NEW.DAT"];  // without a backup first an added file stays
    EXPECT_EQ(all(), expected);
    EXPECT_TRUE(testsupport::namesIn(tmp_.path()).count("w9Mixed.Dat"));

    change();
    ASSERT_TRUE(restore(true)) << ::testing::PrintToString(messages());
    EXPECT_EQ(all(), before);
    // The backup made before the restore is the conversion's backup now; the
    // restored one moved aside.
    EXPECT_TRUE(platform::fileExists("backup\\MIGRAT16\\migrat16.arq"));
    EXPECT_TRUE(testsupport::existsNative(native("backup/MIGRAT16_1/MIGRAT16.arq")));
    // Nothing of the runs is left over.
    EXPECT_EQ(testsupport::namesIn(native("backup")), (std::set<std::string>{"MIGRAT16", "MIGRAT16_1"}));
}

TEST_F(BackupRunTest, AClientFolderTheListNoLongerNamesIsNotWrittenAndTheRestoreStopsBeforeAnyChange) {
    ASSERT_TRUE(backUp());
    change();
    const Snapshot changed = all();
    clients_.list[1].folder = "GL9";  // the rooted client's folder is no longer listed
    EXPECT_FALSE(restore(false));
    EXPECT_EQ(all(), changed);
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("Restoration aborted."), std::string::npos) << messages().back();
    EXPECT_FALSE(testsupport::existsNative(native("backup/RESTORE.RUN")));
}

// A program killed in the middle of a transaction leaves a hot journal beside
// an engine file. The backup has the engine roll it back and saves the file as
// last committed, instead of refusing it as locked at every try.
TEST_F(BackupRunTest, AJournalLeftByAKilledProgramIsRolledBackAndTheFileSavedAsCommitted) {
    const std::string user = native("hvuser.dat");
    const std::string committed = testsupport::readNative(user);
    genericFileDefMap().clearAll();
    const pid_t child = ::fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(user.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) ::_exit(1);
        // A page cache of one page: the transaction's pages reach the file
        // before it commits.
        sqlite3_exec(db,
                     "PRAGMA cache_size=1; BEGIN; CREATE TABLE spill(x); WITH RECURSIVE n(i) AS (SELECT 1 "
                     "UNION ALL SELECT i+1 FROM n WHERE i<400) INSERT INTO spill SELECT randomblob(900) FROM n;",
                     nullptr, nullptr, nullptr);
        ::raise(SIGKILL);
        ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    ASSERT_TRUE(testsupport::existsNative(user + "-journal"));
    ASSERT_NE(testsupport::readNative(user), committed) << "the transaction's pages reached the file";

    ASSERT_TRUE(backUp()) << ::testing::PrintToString(messages());
    EXPECT_TRUE(messages().empty()) << ::testing::PrintToString(messages());
    EXPECT_FALSE(testsupport::existsNative(user + "-journal"));
    EXPECT_EQ(testsupport::readNative(user), committed);

    // The archive holds the committed file.
    write("hvuser.dat", "overwritten after the backup");
    ASSERT_TRUE(restore(false)) << ::testing::PrintToString(messages());
    EXPECT_EQ(testsupport::readNative(user), committed);
}

}  // namespace

// A folder of the data folder swapped for a link to a folder elsewhere after
// the backup: the restore stops at that entry, names it, and writes nothing
// elsewhere.
TEST_F(BackupRunTest, ARestoreNeverWritesThroughALinkPlantedInTheDataFolder) {
    ASSERT_TRUE(backUp());
    testsupport::TempFolder elsewhere;
    testsupport::writeNative(elsewhere / "target.txt", "not the suite's");
    std::filesystem::remove_all(native("KQREPORT"));
    std::filesystem::create_symlink(elsewhere.path(), native("KQREPORT"));

    bool ended = false;
    try {
        restore(false);
    } catch (const testsupport::HandlerEnded& e) {
        // A restore that stops half-way ends the program, as any failed restore does.
        ended = true;
        EXPECT_EQ(e.code, 1510);
        // The program would end here; the test process goes on, so the archive is let go.
        arqSetTargetResolver(nullptr);
        arqCloseArchive();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(testsupport::namesIn(elsewhere.path()), (std::set<std::string>{"target.txt"}));
    EXPECT_EQ(testsupport::readNative(elsewhere / "target.txt"), "not the suite's");
    bool named = false;
    for (const auto& report : handler_.reports)
        named = named || report.message.find("KQREPORT\\A[1]+B.RW") != std::string::npos ||
                report.message.find("KQREPORT\\KQRW.TOC") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(handler_.messages());
    EXPECT_TRUE(std::filesystem::is_symlink(native("KQREPORT")));
}

// A named pipe or a device among the data files is never opened for reading
// (a pipe would hold the backup for ever, a device never end): it is left
// out, the error log names it, and the backup, not whole, says so and stops.
TEST_F(BackupRunTest, ABackupLeavesOutAPipeOrADeviceAndSaysSo) {
    for (testsupport::Plant kind : {testsupport::Plant::Pipe, testsupport::Plant::Device}) {
        SCOPED_TRACE(testsupport::plantName(kind));
        testsupport::Outside outside;
        if (!testsupport::plant(kind, native("W9PIPE.DAT"), outside)) continue;  // a device needs root
        handler_.reports.clear();
        testsupport::HangGuard guard;
        EXPECT_FALSE(backUp());
        ASSERT_FALSE(messages().empty());
        EXPECT_NE(messages().back().find("'W9PIPE.DAT' did not get backed up"), std::string::npos)
            << messages().back();
        bool said = false;
        for (const auto& report : handler_.reports)
            said = said || report.message.find("File 'W9PIPE.DAT' was not backed up: it is a pipe, a device or a "
                                               "socket, not a file.") != std::string::npos;
        EXPECT_TRUE(said) << ::testing::PrintToString(handler_.messages());
        EXPECT_TRUE(testsupport::stillPlanted(kind, native("W9PIPE.DAT")));
        EXPECT_TRUE(outside.unchanged());
        std::filesystem::remove(native("W9PIPE.DAT"));
    }
}

// A file of the data folder that is a link to a file elsewhere is not followed:
// it is left out, the error log says which file and why, and since the backup
// is then not whole it says so and stops, as for any file it could not take.
TEST_F(BackupRunTest, ABackupLeavesOutALinkToAFileElsewhereAndSaysSo) {
    testsupport::TempFolder elsewhere;
    testsupport::writeNative(elsewhere / "secret.txt", "someone else's");
    std::filesystem::create_symlink(elsewhere / "secret.txt", native("W9LINKED.DAT"));
    EXPECT_FALSE(backUp());
    ASSERT_FALSE(messages().empty());
    EXPECT_NE(messages().back().find("'W9LINKED.DAT' did not get backed up"), std::string::npos)
        << messages().back();

    std::vector<std::string> said;
    for (const auto& report : handler_.reports)
        if (report.message.find("W9LINKED.DAT") != std::string::npos) said.push_back(report.message);
    ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(handler_.messages());
    EXPECT_NE(said[0].find("a link to a place outside the data folder"), std::string::npos) << said[0];
    EXPECT_EQ(testsupport::readNative(elsewhere / "secret.txt"), "someone else's");
    EXPECT_TRUE(std::filesystem::is_symlink(native("W9LINKED.DAT")));
}
