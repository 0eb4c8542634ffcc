// The clean-up of obsolete files at the end of a run: what is moved aside,
// what never is, and what comes back.
#include <gtest/gtest.h>

#include <algorithm>

#include "run_fixtures.h"

namespace {

using namespace wiztest;

// Runs cleanupOldFiles over a folder the test has filled. A test writes files, sets the status of
// a system, cleans up, and then checks which files lie in place and which under HVV15OLD. The
// fixture owns the global gvConvLog, made after the base set-up and deleted before the base
// tear-down.
class CleanupTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        gvConvLog = new ConvLog();
    }
    void TearDown() override {
        delete gvConvLog;
        gvConvLog = nullptr;
        RunTest::TearDown();
    }
    // Ends the log before reading its lines. The pointer is set to null so that TearDown's delete
    // does nothing; a test must not clean up with gvConvLog again after this call.
    std::vector<std::string> closedLog() {
        delete gvConvLog;
        gvConvLog = nullptr;
        return logLines();
    }
};

TEST_F(CleanupTest, MatchesInTheRootAndInBackupGoAsideAndTheKeepListComesBack) {
    gvConvStatSC = 4;
    write("hvsetup15.log", "old");
    write("stale.TMP", "old");
    write("BACKUP/hvscback.arq", "system configuration archive");
    write("BACKUP/G007BACK.ARQ", "ledger client 7 archive");
    write("BACKUP/older.arq", "an old archive");
    write("BACKUP/MIGRAT16/migrat16.arq", "this run's backup");
    // Takes the name that BACKUP/older.arq needs when it is moved aside. The two texts differ, so
    // the check below can tell which file survived.
    write("HVV15OLD/BACKUP/older.arq", "moved by an earlier run");
    write("HVI15SETUP/setup.exe", "old installer");
    write("BACKUP/MIGRAT15B/migrat15.arq", "the previous conversion's backup");
    write("MIGRAT16.CHM", "help");
    cleanupOldFiles(CleanupContext{gvConvLog, {}});

    EXPECT_TRUE(exists("HVV15OLD/hvsetup15.log"));
    // Either spelling will do: the moved file may carry its stored name or a lower-case one.
    EXPECT_TRUE(exists("HVV15OLD/stale.tmp") || exists("HVV15OLD/stale.TMP"));
    EXPECT_FALSE(exists("hvsetup15.log"));
    // A file of the same name there already is replaced.
    EXPECT_EQ(readFile("HVV15OLD/BACKUP/older.arq"), "an old archive");
    EXPECT_FALSE(exists("BACKUP/older.arq"));
    // The kept archives are back in place under their own names.
    EXPECT_EQ(readFile("BACKUP/hvscback.arq"), "system configuration archive");
    EXPECT_EQ(readFile("BACKUP/G007BACK.ARQ"), "ledger client 7 archive");
    EXPECT_TRUE(exists("BACKUP/MIGRAT16/migrat16.arq"));
    // Folders go whole.
    EXPECT_FALSE(exists("HVI15SETUP"));
    EXPECT_TRUE(exists("HVV15OLD/hvi15setup/setup.exe") || exists("HVV15OLD/HVI15SETUP/setup.exe"));
    EXPECT_FALSE(exists("BACKUP/MIGRAT15B"));
    EXPECT_TRUE(exists("MIGRAT16.CHM"));
    // Failures are logged between asterisks, as in "*** Unable to delete file: ... ***", so a line
    // without them reports no failed move.
    for (const std::string& line : closedLog()) EXPECT_EQ(line.find("***"), std::string::npos) << line;
}

// Kept files already aside, in folders and names of any case, come back under
// their stored names; what is aside and not kept stays there.
TEST_F(CleanupTest, KeptFilesAsideComeBackWhateverTheirCase) {
    gvConvStatSC = 4;
    write("BACKUP/MIGRAT16/migrat16.arq", "this run's backup");
    write("HVV15OLD/Backup/g012back.Arq", "ledger client 12 archive");
    write("HVV15OLD/Backup/G999BACK.SND", "ledger client 999 transfer");
    // G999BACK.SND comes back but this one stays: a fourth digit takes the name off the keep list.
    write("HVV15OLD/Backup/G1000BACK.ARQ", "not on the keep list");
    write("HVV15OLD/migrat15.log", "the previous run's log");
    write("HVV15OLD/w9tkpr.dat.old", "not on the keep list");
    cleanupOldFiles(CleanupContext{gvConvLog, {}});
    struct Case {
        const char* path;
        bool there;
    };
    const Case cases[] = {
        {"BACKUP/g012back.Arq", true},
        {"HVV15OLD/Backup/g012back.Arq", false},
        {"BACKUP/G999BACK.SND", true},
        {"HVV15OLD/Backup/G999BACK.SND", false},
        {"migrat15.log", true},
        {"HVV15OLD/migrat15.log", false},
        {"HVV15OLD/Backup/G1000BACK.ARQ", true},
        {"HVV15OLD/w9tkpr.dat.old", true},
    };
    for (const Case& c : cases) EXPECT_EQ(exists(c.path), c.there) << c.path;
    EXPECT_EQ(readFile("BACKUP/g012back.Arq"), "ledger client 12 archive");
}

TEST_F(CleanupTest, OnlyConvertedSystemsListsAreUsed) {
    // Only this status is set, so vant15.exe goes while the other two stay. The same hvsetup15.log
    // is moved in the first test, where gvConvStatSC is 4.
    gvConvStatWB = 4;
    write("vant15.exe", "billing");
    write("kdr15.exe", "ledger");
    write("hvsetup15.log", "system configuration");
    cleanupOldFiles(CleanupContext{gvConvLog, {}});
    EXPECT_FALSE(exists("vant15.exe"));
    EXPECT_TRUE(exists("kdr15.exe"));
    EXPECT_TRUE(exists("hvsetup15.log"));
}

TEST_F(CleanupTest, LedgerClientFoldersAddTheirEntriesUnlessDeletedOrOutside) {
    std::string data;
    for (const auto& [first, folder] : std::vector<std::pair<char, std::string>>{
             {'A', "GL1"}, {'*', "GL2"}, {'C', "C:\\GL3"}, {'D', "..\\GL4"}}) {
        // Each record is 124 characters of blanks, with the first character at 0 and the folder at
        // 60. An asterisk in front marks a deleted client, so GL2 must add nothing.
        std::string rec(124, ' ');
        rec[0] = first;
        rec.replace(60, folder.size(), folder);
        data += rec;
    }
    write("k9client.dat", data);
    // The number agrees with the four records in the data file; change both together.
    write("k9client.idx", "   4");
    fillGLFileDeleteList();
    const std::vector<std::string>& list = glFileDeleteList();
    // Counts entries directly under a prefix. For "GL1\", the entry "GL1\k8mstr.dat" counts
    // because no backslash follows position 4; one in a deeper folder would not.
    const auto count = [&](const std::string& prefix) {
        return std::count_if(list.begin(), list.end(), [&](const std::string& e) {
            return e.rfind(prefix, 0) == 0 && e.find('\\', prefix.size()) == std::string::npos;
        });
    };
    EXPECT_GT(count("GL1\\"), 0);
    EXPECT_EQ(count("GL2\\"), 0);
    EXPECT_EQ(count("C:"), 0);
    EXPECT_EQ(count("..\\"), 0);
    // The data folder's own entries come last, as many as one client's.
    EXPECT_EQ(std::count(list.begin(), list.end(), "k8mstr.dat"), 1);
    // An entry without a backslash belongs to the data folder itself, which shows that its entries
    // close the list.
    EXPECT_EQ(list.back().find('\\'), std::string::npos);
    // A second fill adds nothing.
    const size_t size = list.size();
    // The size was copied beforehand because list may refer to the very vector this call fills.
    fillGLFileDeleteList();
    EXPECT_EQ(glFileDeleteList().size(), size);

    gvConvStatGL = 4;
    write("GL1/k8mstr.dat", "old ledger data");
    write("GL2/k8mstr.dat", "deleted client's data");
    cleanupOldFiles(CleanupContext{gvConvLog, {}});
    // The client's folder is kept under HVV15OLD, so files of the same name from different clients
    // don't collide there.
    EXPECT_TRUE(exists("HVV15OLD/GL1/k8mstr.dat") || exists("HVV15OLD/gl1/k8mstr.dat"));
    EXPECT_TRUE(exists("GL2/k8mstr.dat"));
}

TEST_F(CleanupTest, TheRunsOwnFilesAreNeverMoved) {
    gvConvStatSC = 4;
    write("hvsetup15.log", "listed as obsolete");
    write("hvuser.bak", "listed as obsolete");
    // The run's own files are named without extension: "hvsetup15" holds back hvsetup15.log,
    // although it is listed. hvuser.bak, listed under the same status, still goes, so the clean-up
    // did run.
    CleanupContext ctx{gvConvLog, {"hvsetup15"}};
    cleanupOldFiles(ctx);
    EXPECT_TRUE(exists("hvsetup15.log"));
    EXPECT_FALSE(exists("hvuser.bak"));
}

TEST_F(CleanupTest, FilesThatCannotMoveAreLoggedAndTheRunGoesOn) {
    gvConvStatSC = 4;
    // A kept file whose place is taken by a folder, and an obsolete file whose
    // place in HVV15OLD is taken by one.
    write("HVV15OLD/MIGRAT15.LOG", "kept");
    // Writing a file inside makes MIGRAT15.LOG a folder, so the kept file can't be restored over
    // it and has to stay in HVV15OLD.
    write("MIGRAT15.LOG/inside", "a folder holds the name");
    write("BACKUP/stuck.tmp", "obsolete");
    write("HVV15OLD/BACKUP/stuck.tmp/inside", "a folder holds the name");
    write("hvsetup15.log", "obsolete");
    cleanupOldFiles(CleanupContext{gvConvLog, {}});
    EXPECT_TRUE(exists("HVV15OLD/MIGRAT15.LOG"));
    EXPECT_TRUE(exists("BACKUP/stuck.tmp"));
    // This file has nothing in its way, so its move shows that one failure doesn't stop the
    // others.
    EXPECT_TRUE(exists("HVV15OLD/hvsetup15.log"));
    const std::vector<std::string> lines = closedLog();
    // The obsolete file is logged with its folder in lower case and a backslash, not as the test
    // wrote it; the kept file below appears under its stored name.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** Unable to delete file: backup\\stuck.tmp ***"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "*** Unable to restore file: MIGRAT15.LOG ***"),
              lines.end());
    // Both failures go to the log alone; none may reach the error handler.
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
