// Each system's backup and ISAM lists, the ISAM filter, and the backup folders:
// which folders are backups, where the archives lie, and how a new backup
// takes the place of the old one.
#include <gtest/gtest.h>

#include <filesystem>

#include "backup_fixtures.h"
#include "files/fileiter.h"
#include "practice/catalogue.h"

namespace {

using namespace bktest;

class ListsTest : public BackupTest {};

// Takes only fillers whose single parameter is the list. The trust, ledger and practice management
// ones need more arguments and are called directly.
BkNames listOf(void (*fill)(BkNames&)) {
    BkNames l;
    fill(l);
    return l;
}

TEST_F(ListsTest, EachSystemsBackupListHoldsItsNamesInOrder) {
    EXPECT_EQ(
        listOf(addSCBackupFileList),
        (BkNames{"HVACCESS.DAT", "HVACCESS.IDX", "HVCFG.DAT", "HVCONFIG.DAT", "HVCONFIG.IDX", "HVFIRM.DAT",
                 "HVSUPPRT.DAT", "HVSUPPRT.IDX", "HVUSER.DAT", "HVUSER.IDX", "QUIKDATE.DAT"}));
    EXPECT_EQ(listOf(addWBBackupFileList),
              (BkNames{"W9*.DAT", "W9*.IDX", "*.W9D", "*.W9L", "*.W9R", "*.TLX", "VANT_KQ3.DTA", "*.PC"}));
    EXPECT_EQ(listOf(addAPBackupFileList), (BkNames{"Q9*.DAT", "Q9*.IDX", "*.APD"}));
    // With billing, its two patterns go in before "*.TRD", not at the end. Billing's own list
    // holds the same patterns, so one file can be listed twice; the last test of this file covers
    // that.
    const struct {
        bool withBilling;
        BkNames names;
    } trust[] = {{false, {"F9*.DAT", "F9*.IDX", "*.TRD"}},
                 {true, {"F9*.DAT", "F9*.IDX", "W9*.DAT", "W9*.IDX", "*.TRD"}}};
    for (const auto& t : trust) {
        BkNames l;
        addTRBackupFileList(l, t.withBilling);
        EXPECT_EQ(l, t.names);
    }
    // The folder is joined to each name with exactly one backslash: "GL1\\" does not get a second
    // one, and an empty folder gives the bare name rather than one that starts at the root.
    const struct {
        const char* folder;
        const char* first;
        const char* last;
    } clients[] = {{"C:\\GL\\001", "C:\\GL\\001\\K9ACCRUL.DAT", "C:\\GL\\001\\*.GLD"},
                   {"GL1\\", "GL1\\K9ACCRUL.DAT", "GL1\\*.GLD"},
                   {"", "K9ACCRUL.DAT", "*.GLD"}};
    for (const auto& c : clients) {
        // The entry put in first shows that the names are appended and the list is not cleared: 1
        // + 28 client names make 29, and the first added one is at index 1.
        BkNames l{"before"};
        addGLBackupClientFiles(c.folder, l);
        ASSERT_EQ(l.size(), 29u);
        EXPECT_EQ(l[1], c.first);
        EXPECT_EQ(l.back(), c.last);
    }
    BkNames common;
    addGLBackupCommonFiles(common, false);
    EXPECT_EQ(common, (BkNames{"GLRWDEF.TOC", "*.GRW"}));
}

TEST_F(ListsTest, PracticeManagementNeedsItsCatalogueAndListsEveryCatalogueFile) {
    // Without a catalogue nothing is added, not even the fixed names, and what the list held
    // stays.
    BkNames none{"kept"};
    addKQBackupFileList(none, nullptr, false);
    EXPECT_EQ(none, BkNames{"kept"});

    KQFileListObj catalogue;
    // The checks below read entry 0 of group 0, so the group must not be empty.
    ASSERT_GT(catalogue.aopFileCnt(0), 0);
    for (bool leaveOut : {false, true}) {
        SCOPED_TRACE(leaveOut);
        BkNames l;
        addKQBackupFileList(l, &catalogue, leaveOut);
        EXPECT_EQ(l[0], "KQArc*.DAT");
        EXPECT_EQ(l[1], "KQArc*.IDX");
        // The flag leaves out the report pattern alone; the checks around it expect the same in
        // both passes.
        EXPECT_EQ(std::count(l.begin(), l.end(), "KQREPORT\\*.RW"), leaveOut ? 0 : 1);
        const auto at = std::find(l.begin(), l.end(), "WKQ3LST.DAT");
        ASSERT_NE(at, l.end());
        // The catalogue's files follow directly after the catalogue itself, each as a .DAT and
        // .IDX pair. Reading two places past the match stays in range because the four closing
        // names come later still.
        EXPECT_EQ(at[1], catalogue.aopFullName(0, 0) + ".DAT");
        EXPECT_EQ(at[2], catalogue.aopFullName(0, 0) + ".IDX");
        EXPECT_EQ(BkNames(l.end() - 4, l.end()), (BkNames{"hvemxref.DAT", "hvemxref.IDX", "*.TLX", "*.DKD"}));
    }
}

TEST_F(ListsTest, OnlyLedgerClientsWithVersionDataAreListed) {
    write("GL1/k9log.dat", "log");
    write("GL3/k9log.dat", "deleted");
    // Each client fails or passes for one reason: GL1 has its log, GL2 has no folder, and GL3 has
    // a log but is marked deleted.
    clients_.list = {{1, false, "One", "GL1"}, {2, false, "Two", "GL2"}, {3, true, "Three", "GL3"}};
    BkNames l;
    addGLBackupFileList(l);
    // 5 common names and 28 for the one client that counts. A second client taken by mistake would
    // give 61.
    ASSERT_EQ(l.size(), 5u + 28u);
    EXPECT_EQ(BkNames(l.begin(), l.begin() + 5),
              (BkNames{"K9CLIENT.DAT", "K9CLIENT.IDX", "K9CONFIG.DAT", "GLRWDEF.TOC", "*.GRW"}));
    for (size_t i = 5; i < l.size(); ++i) EXPECT_EQ(l[i].rfind("GL1\\", 0), 0u) << l[i];
}

// The client list lies in the shared data folder: a folder it names holds a
// client's data only with the client's log there as a plain file and no link
// on the way, inside the data folder or beside it.
TEST_F(ListsTest, AClientFolderHoldsDataOnlyWithItsLogAsAFileReachedThroughNoLink) {
    testsupport::TempFolder beside;
    write("GL1/K9LOG.DAT", "log");
    testsupport::writeNative(beside / "ledger/k9log.dat", "log");
    testsupport::writeNative(beside / "nolog/K9MSTR.DAT", "accounts");
    testsupport::writeNative(beside / "linkedlog/K9MSTR.DAT", "accounts");
    fs::create_symlink(beside / "ledger/k9log.dat", beside / "linkedlog/k9log.dat");
    fs::create_symlink(beside / "ledger", native("LinkedLedger"));
    fs::create_symlink(native("GL1"), beside / "gl1");
    // The path by ".." works because both temporary folders lie in the same parent folder, so the
    // sibling's name is all that is needed.
    const std::string besideName = fs::path(beside.path()).filename().string();
    struct Case {
        // The entries mix absolute paths, paths relative to the data folder, both separators,
        // another letter case and a trailing backslash, since the client list may name a folder in
        // any of these forms.
        std::string folder;
        bool data;
    } cases[] = {
        {"GL1", true},
        {"gl1\\", true},
        {beside / "ledger", true},
        {"..\\" + besideName + "\\ledger", true},
        {"GL2", false},
        {beside / "nolog", false},
        {beside / "linkedlog", false},  // the log a link
        {"LinkedLedger", false},        // a link inside the data folder
        {native("LinkedLedger"), false},
        {beside / "gl1", false},  // a link beside it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(glClientHasData(c.folder), c.data);
    }
}

TEST_F(ListsTest, TheIsamFilterTakesOnlyListedDataAndIndexFiles) {
    // Fills the list that ctreeFileList returns, so it has to run before the list is read.
    getCtreeFileList();  // no catalogue in the folder
    const BkNames& all = ctreeFileList();
    auto has = [&](const char* n) {
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& e) { return strcasecmp(e.c_str(), n) == 0; });
    };
    // Archive store 0 is listed with its index only, while stores 1 to 255 have both data and
    // index.
    EXPECT_FALSE(has("KQArc0.dat"));
    EXPECT_TRUE(has("KQArc0.idx"));
    EXPECT_TRUE(has("KQArc1.dat"));
    EXPECT_TRUE(has("KQArc255.idx"));
    EXPECT_TRUE(has("kqxref.idx"));
    EXPECT_TRUE(has("w9stracv.dat"));
    EXPECT_FALSE(has("kqclient.dat"));  // a catalogue file, and there is no catalogue
    // The second group is the practice management one: 1 for store 0's index and 510 for the 255
    // stores with two files each, then its smaller sets. The total is 691; adding a name to any
    // system's list means changing its term here.
    EXPECT_EQ(all.size(), 18u + (1 + 510 + 8 + 2 + 4) + 16u + 8u + 112u + 12u);

    FileIterFilter_Ctree filter;
    FindData file, folder;
    // 0x10 is the Windows directory attribute. The filter must refuse a folder even when its name
    // is a listed one.
    folder.attributes = 0x10;
    const struct {
        const char* name;
        const FindData* data;
        bool taken;
    } cases[] = {{"W9CLIENT.DAT", &file, true},
                 {"w9client.bak", &file, false},
                 {"w9clientx.dat", &file, false},
                 {"W9CLIENT.DAT", &folder, false},
                 {"Q9VERIF.IDX", &file, true}};
    // The whole name is compared without regard to case: "w9client.bak" fails on its extension and
    // "w9clientx.dat" on one extra letter, so a shared beginning is not enough.
    for (const auto& c : cases) EXPECT_EQ(filter.isMatch("", c.name, *c.data), c.taken) << c.name;
}

class FoldersTest : public BackupTest {};

TEST_F(FoldersTest, ABackupFolderIsTenDigitsHoldingABackupArchive) {
    // Each refused case breaks one condition: nine digits, eleven digits, a letter among ten
    // characters, an empty folder, and a folder with a file that is no archive.
    const struct {
        const char* name;
        const char* archive;
        bool backup;
    } cases[] = {{"0123456789", "HVBACK.ARQ", true},   {"012345678", "HVBACK.ARQ", false},
                 {"01234567890", "HVBACK.ARQ", false}, {"01234A6789", "HVBACK.ARQ", false},
                 {"1111111111", nullptr, false},       {"2222222222", "notes.txt", false}};
    for (const auto& c : cases) {
        std::filesystem::create_directories(native(std::string("backup/") + c.name));
        if (c.archive) write(std::string("backup/") + c.name + "/" + c.archive, "x");
    }
    for (const auto& c : cases) EXPECT_EQ(isBackupFolder("backup", c.name), c.backup) << c.name;
    std::vector<std::string> found;
    BackupRestore::getBackupFolderList("backup", &found);
    EXPECT_EQ(found, std::vector<std::string>{"0123456789"});

    // Only the temporary folder, a conversion folder or a backup folder is removed.
    write("backup/OTHER/file.txt", "mine");
    BackupRestore::removeBackupPath("backup", "OTHER");
    // This folder still holds its archive, so it passes the same test as above and is removed with
    // its contents. OTHER fails it and stays untouched.
    BackupRestore::removeBackupPath("backup", "0123456789");
    EXPECT_TRUE(testsupport::existsNative(native("backup/OTHER/file.txt")));
    EXPECT_FALSE(testsupport::existsNative(native("backup/0123456789")));
}

TEST_F(FoldersTest, ArchivePathsFollowTheSelectionAndTheBackupFolder) {
    TestRestore r;
    r.backupFileName = "HVBACK";
    r.backupPath = "backup";
    EXPECT_EQ(r.getBackupFilepath(), "backup\\HVBACK.arq");
    // While it is being written the archive has the extension .tmp and lies in FAILED, so it
    // cannot be taken for a finished backup; moveTmpBackupFiles gives it its final name.
    EXPECT_EQ(r.getTmpBackupFilepath(), "backup\\FAILED\\HVBACK.tmp");
    EXPECT_EQ(r.getSelectedBackupFolderPath(), "");
    r.backupFolders = {"MIGRAT16"};
    // The selection is an index into backupFolders, and the chosen folder goes between the backup
    // path and the file name. With -1 no folder is added.
    r.selectedBackup = 0;
    EXPECT_EQ(r.getBackupFilepath(), "backup\\MIGRAT16\\HVBACK.arq");
    EXPECT_EQ(r.getSelectedBackupFolderPath(), "backup\\MIGRAT16");
    // An empty backup path must not leave a leading backslash, which would point at the root.
    r.backupPath = "";
    r.selectedBackup = -1;
    EXPECT_EQ(r.getBackupFilepath(), "HVBACK.arq");
}

TEST_F(FoldersTest, ANewBackupMovesTheOldOneToTheFirstFreeNameAndArrivesWhole) {
    write("backup/MIGRAT16/MIGRAT16.arq", "old");
    // The name with _1 is already taken, so the old backup has to go to _2 and this one must stay
    // as it is. Names are not shifted along.
    write("backup/MIGRAT16_1/MIGRAT16.arq", "older");
    write("backup/FAILED/MIGRAT16.tmp", "new");
    write("backup/FAILED/KQArc1.DAT", "store");
    TestBackup b;
    b.backupFileName = "MIGRAT16";
    b.backupPath = "backup";
    // The archive changes from .tmp to .arq on the way, and the store file beside it comes along
    // under its own name. FAILED is gone afterwards, so the next run starts without leftovers.
    ASSERT_TRUE(b.moveTmpBackupFiles());
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16/MIGRAT16.arq")), "new");
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16/KQArc1.DAT")), "store");
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16_2/MIGRAT16.arq")), "old");
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16_1/MIGRAT16.arq")), "older");
    EXPECT_FALSE(testsupport::existsNative(native("backup/FAILED")));
}

}  // namespace

namespace {

TEST_F(ListsTest, AFileThatTwoSystemsListIsTakenAndCountedOnce) {
    write("W9CLIENT.DAT", std::string(1000, 'w'));
    write("F9BANK.DAT", std::string(10, 'f'));
    write("GL1/k9log.dat", "log");
    // Two clients name the same folder, differing in case and in the trailing backslash. Comparing
    // the texts as they stand would take the ledger's files twice.
    clients_.list = {{1, false, "One", "GL1"}, {2, false, "Again", "gl1\\"}};
    TestBackup b;
    b.init();
    HeadlessBackupProgress view;
    // Set before the sizes are summed, so that the run has a view to report to.
    b.progressDlg = &view;
    b.sumSizeOfFiles(false);
    std::vector<std::string> names;
    for (const auto& line : b.workList) names.push_back(line.name);
    EXPECT_EQ(std::count(names.begin(), names.end(), "W9CLIENT.DAT"), 1);
    EXPECT_EQ(
        std::count_if(names.begin(), names.end(),
                      [](const std::string& n) { return strcasecmp(n.c_str(), "GL1\\k9log.dat") == 0; }),
        1);
    EXPECT_EQ(b.systemBytes[BK_WB], 1000);
    // Had trust counted the shared file again, this would be 1010 and the total size would be too
    // large by 1000.
    EXPECT_EQ(b.systemBytes[BK_TR], 10);  // trust's W9*.DAT finds billing's file listed already
}

}  // namespace
