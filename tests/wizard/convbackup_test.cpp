// The conversion's backup and restore: only the converting systems' files are
// saved, and a restore after an unfinished run gives back the folder as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "backup/archive.h"
#include "backup/backup_fixtures.h"
#include "runtime/globals.h"
#include "wizard/convbackup.h"
#include "wizard/glclients.h"
#include "wizard/runmarker.h"
#include "run_fixtures.h"
#include "support/temp_folder.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

// Records what the backup hands over; each list adder adds one named entry.
struct RecordingDialog : ConvBackupLists {
    int appendFiles(bool sizing, std::vector<std::string>& names) override {
        for (auto& n : names) listed.push_back((sizing ? "" : "queued ") + n);
        names.clear();
        return appendResult;
    }
    int addFileName(bool sizing, const std::string& name) override {
        listed.push_back((sizing ? "" : "queued ") + name);
        return 0;
    }
    int64_t removeKQArcFilesFromList(std::vector<std::string>& names) override {
        std::erase(names, std::string("KQArc1.DAT"));
        return 700;
    }
    void addToSizeTotals(int64_t bytes) override { totals += bytes; }
    std::vector<std::string> fileList() override { return {"a.dat", "b.idx"}; }
    bool singleGLClient() override { return false; }
    void addSCBackupFileList(std::vector<std::string>& n) override { n.push_back("SC files"); }
    void addWBBackupFileList(std::vector<std::string>& n) override { n.push_back("WB files"); }
    void addKQBackupFileList(std::vector<std::string>& n, bool reports) override {
        n.push_back(reports ? "KQ files with reports" : "KQ files");
        n.push_back("KQArc1.DAT");
    }
    void addGLBackupClientFiles(const std::string& folder, std::vector<std::string>& n) override {
        n.push_back("GL client " + folder);
    }
    void addGLBackupCommonFiles(std::vector<std::string>& n, bool withList) override {
        n.push_back(withList ? "GL common with client list" : "GL common");
    }
    void addTRBackupFileList(std::vector<std::string>& n, bool shared) override {
        n.push_back(shared ? "TR files with billing's" : "TR files");
    }
    void addAPBackupFileList(std::vector<std::string>& n) override { n.push_back("AP files"); }

    std::vector<std::string> listed;
    int64_t totals = 0;
    int appendResult = 0;
};

void writeClients(const std::string& dat, const std::string& idx,
                  const std::vector<std::pair<char, std::string>>& clients) {
    std::string data;
    for (const auto& [first, folder] : clients) {
        std::string rec(124, ' ');
        rec[0] = first;
        rec.replace(60, folder.size(), folder);
        data += rec;
    }
    testsupport::writeNative(dat, data);
    char count[8];
    std::snprintf(count, sizeof count, "%4d", int(clients.size()));
    testsupport::writeNative(idx, count);
}

class ConvBackupTest : public WizardTest {};

TEST_F(ConvBackupTest, OnlyConvertingSystemsAreListedInTheSuitesOrder) {
    struct Case {
        const char* name;
        std::vector<int> converting;
        int32_t others;  // the status of the systems not converting
        std::vector<std::string> listed;
    } cases[] = {
        {"only payables, the ledger already converted", {6}, CONV_STAT_DONE, {"ARQ.TMP", "AP files"}},
        // The run converts every client folder on the list for payables:
        // the backup takes them all.
        {"payables with a ledger without data of its own",
         {6},
         CONV_STAT_NO_DATA,
         {"ARQ.TMP", "GL client GL1\\", "GL client GL2\\", "GL client GL3\\", "GL common with client list",
          "AP files"}},
        {"all six",
         {0, 1, 2, 4, 5, 6},
         CONV_STAT_NO_DATA,
         // The search indexes the run clears go in, so that a restore brings them back.
         {"ARQ.TMP", "SC files", "WB files", "KQ files with reports", "KQSYSTEM\\COIMAIN.IDX",
          "KQSYSTEM\\COIPHON.IDX", "KQSYSTEM\\COIMAINW.IDX", "KQSYSTEM\\COIPHONW.IDX", "KQSYSTEM\\DOCIDX\\*",
          "KQSUPPRT.DAT", "GL client GL1\\", "GL common with client list", "TR files with billing's", "AP files"}},
    };
    writeClients(native("k9client.dat"), native("k9client.idx"), {{' ', "GL1"}, {' ', "GL2"}, {'*', "GL3"}});
    write("GL1/k9log.dat", "ledger");  // GL2 has no k9log.dat
    write("GL3/k9log.dat", "deleted client");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = c.others;
        for (int s : c.converting) *convStatWord(s) = CONV_STAT_TO_CONVERT;
        RecordingDialog dialog;
        EXPECT_EQ(convBackupAddFileNames(dialog, true), 0);
        EXPECT_EQ(dialog.listed, c.listed);
        // The attachment stores are copied beside the archive but counted.
        EXPECT_EQ(dialog.totals, c.converting.size() > 1 ? 700 : 0);
    }
}

TEST_F(ConvBackupTest, TheQueuingPassTakesTheListAndAnArchiveErrorStopsTheSizingPass) {
    gvConvStatWB = 4;
    gvConvStatAP = 4;
    RecordingDialog dialog;
    EXPECT_EQ(convBackupAddFileNames(dialog, false), 0);
    EXPECT_EQ(dialog.listed, (std::vector<std::string>{"queued a.dat", "queued b.idx"}));
    RecordingDialog failing;
    failing.appendResult = -3;
    EXPECT_EQ(convBackupAddFileNames(failing, true), -3);
    EXPECT_EQ(failing.listed, (std::vector<std::string>{"ARQ.TMP", "WB files"}));
}

}  // namespace

namespace {

// The entry names of an archive.
std::vector<std::string> entriesOf(const std::string& archive) {
    std::vector<std::string> names;
    ArqEntryRecord r;
    r.archiveHandle = arqOpenHandle(archive, ARQ_READ);
    if (r.archiveHandle < 0) return names;
    for (int rc = arqFirstEntry(r); rc == 0 && r.nameLength > 0; rc = arqNextEntry(r))
        names.push_back(r.name);
    arqCloseHandle(r.archiveHandle);
    return names;
}

TEST_F(ConvBackupTest, ConvertBacksUpTheConvertingSystemsAndTheWizardsRestorePutsThemBack) {
    write("HVFIRM.DAT", "firm");
    write("Q9VENDOR.DAT", "vendors");
    write("W9CLIENT.DAT", "billing is not converting");
    for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NO_DATA;
    *convStatWord(0) = CONV_STAT_TO_CONVERT;
    *convStatWord(6) = CONV_STAT_TO_CONVERT;

    ConvBackupRun backup;
    ASSERT_EQ(backup.run(), ConvBackupRunner::Result::Made);
    EXPECT_EQ(entriesOf("backup\\MIGRAT16\\MIGRAT16.arq"),
              (std::vector<std::string>{"ARQ.TMP", "HVFIRM.DAT", "Q9VENDOR.DAT"}));

    write("HVFIRM.DAT", "firm changed");
    write("Q9VENDOR.DAT", "vendors changed");
    write("W9CLIENT.DAT", "billing changed");
    // The billing contact file is new in version 16: a restore takes it away,
    // so that the next run does not merge into the contacts of this one.
    write("w9cntact.dat", "contacts");
    write("w9cntact.idx", "contact keys");
    {
        // The backup says it holds the converting systems.
        ConvRestore r;
        r.init();
        ASSERT_EQ(r.backupInfos.size(), 1u);
        for (int slot : {0, 1, 2, 4, 5, 6})
            EXPECT_EQ(r.backupInfos[0]->progVers(slot), slot == 0 || slot == 6 ? "HVIV16" : "") << slot;
    }
    ConvRestoreRun restore;
    EXPECT_FALSE(restore.pending());
    ASSERT_EQ(restore.run(), ConvRestoreRunner::Result::Completed);
    EXPECT_EQ(testsupport::readNative(native("HVFIRM.DAT")), "firm");
    EXPECT_EQ(testsupport::readNative(native("Q9VENDOR.DAT")), "vendors");
    EXPECT_EQ(testsupport::readNative(native("W9CLIENT.DAT")), "billing changed");
    EXPECT_FALSE(exists("w9cntact.dat"));
    EXPECT_FALSE(exists("w9cntact.idx"));
    EXPECT_EQ(restore.restoredFiles(), (std::vector<std::string>{"HVFIRM.DAT", "Q9VENDOR.DAT"}));
    EXPECT_TRUE(ui_.messages().empty());
}

TEST_F(ConvBackupTest, TheWizardsRestoreWithoutABackupSaysSoAndChangesNothing) {
    ConvRestoreRun restore;
    EXPECT_EQ(restore.run(), ConvRestoreRunner::Result::Cancelled);
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text, "There isn't a backup file to restore.");

    // An archive whose list cannot be read is named as damaged, and stays.
    const std::string damaged = "not an archive at all";
    std::filesystem::create_directories(native("backup/MIGRAT16"));
    write("backup/MIGRAT16/migrat16.arq", damaged);
    ui_.clear();
    EXPECT_EQ(restore.run(), ConvRestoreRunner::Result::Cancelled);
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].text.rfind("The backup file \"", 0), 0u) << ui_.messages()[0].text;
    EXPECT_NE(ui_.messages()[0].text.find(
                  "\\MIGRAT16\\migrat16.arq\" is damaged: its list of files cannot be read"),
              std::string::npos)
        << ui_.messages()[0].text;
    EXPECT_EQ(testsupport::readNative(native("backup/MIGRAT16/migrat16.arq")), damaged);
}


class UnfinishedRunRestoreTest : public ConvBackupTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ConvBackupTest::SetUp();
        savedKQ_ = gv->gvKQInstalled;
        // Practice management installed: the restore's after-care looks at its
        // search indexes.
        gv->gvKQInstalled = 1;
    }
    void TearDown() override {
        gv->gvKQInstalled = savedKQ_;
        ConvBackupTest::TearDown();
    }
    bktest::Snapshot folder() { return bktest::snapshot(tmp_.path()); }
    // The run's backup of the system files and payables, and its marker with
    // the inventory, as a run writes them before its first change.
    void backUpAndMarkTheRun() {
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NO_DATA;
        *convStatWord(0) = CONV_STAT_TO_CONVERT;
        *convStatWord(6) = CONV_STAT_TO_CONVERT;
        ASSERT_EQ(ConvBackupRun().run(), ConvBackupRunner::Result::Made);
        RunMarker marker{{0, 6}, {"q9vendor"}};
        takeInventory(&marker);
        ASSERT_TRUE(marker.inventoried);
        ASSERT_TRUE(writeRunMarker(marker));
    }

    int32_t savedKQ_ = 0;
};

// A run that did not finish renamed a file in case, made new files and
// folders, moved a program aside and changed data. The restore, whole or
// killed once and then finished, gives back the version-15 folder: names,
// bytes, modes and times; the run's log is all that stays.
TEST_P(UnfinishedRunRestoreTest, TheRestoreGivesBackTheVersion15FolderExactly) {
    const bool killed = GetParam();
    write("HVFIRM.DAT", "firm");
    write("Q9VENDOR.DAT", "vendors");
    write("Q9VENDOR.IDX", "vendor keys");
    write("vant15.exe", "old program");
    write("DOCS/letter.txt", "a letter");
    ASSERT_NO_FATAL_FAILURE(backUpAndMarkTheRun());
    const bktest::Snapshot version15 = folder();

    // What the run did before it stopped.
    std::filesystem::rename(native("Q9VENDOR.DAT"), native("q9vendor.dat"));
    write("q9vendor.dat", "converted vendors");
    write("HVFIRM.DAT", "firm, version 16");
    write("w9cntact.dat", "contacts");
    write("w9cntact.idx", "contact keys");
    write("KQWKFLOW.DAT", "automations");
    write("KQSYSTEM/KQXREF.DAT", "cross-reference");
    write("q9vendor.dat-journal", "a journal the kill left");
    std::filesystem::create_directories(native("HVV15OLD"));
    std::filesystem::rename(native("vant15.exe"), native("HVV15OLD/vant15.exe"));
    write("Migrat16.log", "the run's log");

    if (!killed) {
        ASSERT_EQ(ConvRestoreRun().run(), ConvRestoreRunner::Result::Completed);
    } else {
        restoreKilledThenFinished();
    }
    bktest::Snapshot expected = version15;
    expected["Migrat16.log"] = folder()["Migrat16.log"];
    EXPECT_EQ(folder(), expected);
    EXPECT_TRUE(testsupport::namesIn(tmp_.path()).count("Q9VENDOR.DAT"));
    EXPECT_FALSE(exists("HVV15OLD"));
    EXPECT_FALSE(exists("KQSYSTEM"));
    EXPECT_TRUE(ui_.messages().empty());
}

// Ledger clients whose folders the client list names outside the data
// folder: the restore gives each back as it was before the run too. The run
// moved a client's report configuration into the folder's own "HVV15OLD" and
// wrote a new one, changed its accounts, made a client file and left its
// work beside them (the old accounts kept aside, a journal, a new index under
// its work name, a report configuration not yet in place). A folder for
// moved files that was there before keeps what it held, as does a work file
// that was there before the run; one that is a link is never gone through;
// a file of no ledger client's name is not the restore's to touch.
TEST_P(UnfinishedRunRestoreTest, LedgerClientFoldersOutsideTheDataFolderAreGivenBackAsTheyWere) {
    const bool killed = GetParam();
    namespace fs = std::filesystem;
    testsupport::TempFolder outside;
    const std::string fresh = outside.path() + "/a", earlier = outside.path() + "/b",
                      linked = outside.path() + "/c";
    ASSERT_LE(linked.size(), 60u) << "the client list's folder field holds 60 characters";
    for (const std::string& client : {fresh, earlier, linked}) {
        testsupport::writeNative(client + "/k9log.dat", "HVIV15 log");
        testsupport::writeNative(client + "/K9ASCCFG.DAT", "report configuration, version 15");
        testsupport::writeNative(client + "/K9MSTR.DAT", "accounts");
    }
    testsupport::writeNative(earlier + "/HVV15OLD/K9PENCFG.DAT", "moved aside by an earlier conversion");
    testsupport::writeNative(earlier + "/k9trans_15.dat", "left by an earlier conversion");
    testsupport::writeNative(outside.path() + "/elsewhere/K9PENCFG.DAT", "not a client's");
    fs::create_directory_symlink(outside.path() + "/elsewhere", linked + "/HVV15OLD");
    writeClients(native("k9client.dat"), native("k9client.idx"), {{' ', fresh}, {' ', earlier}, {' ', linked}});
    // The list as the program's start-up installs it, for this test alone.
    struct ListInstalled {
        ListedGLClients clients;
        GLClientProvider* previous = setGLClientProvider(&clients);
        ~ListInstalled() { setGLClientProvider(previous); }
    } list;
    write("Q9VENDOR.DAT", "vendors");
    ASSERT_NO_FATAL_FAILURE(backUpAndMarkTheRun());
    const bktest::Snapshot version15 = bktest::snapshot(outside.path());

    // What the run did in the client folders before it stopped.
    for (const std::string& client : {fresh, earlier}) {
        fs::create_directories(client + "/HVV15OLD");
        fs::rename(client + "/K9ASCCFG.DAT", client + "/HVV15OLD/K9ASCCFG.DAT");
        testsupport::writeNative(client + "/K9ASCCFG.DAT", "report configuration, version 16");
        testsupport::writeNative(client + "/K9MSTR.DAT", "accounts, version 16");
        testsupport::writeNative(client + "/K9RECACT.DAT", "made by the run");
        for (const char* work : {"K9MSTR_15.DAT", "K9MSTR.DAT-journal", "k9mstr~new.idx.new-0123abcd",
                                 "K9PENCFG.DAT16", "HVV15OLD/K9ASCCFG.DAT16"})
            testsupport::writeNative(client + "/" + work, "the run's work");
    }
    testsupport::writeNative(fresh + "/notes.txt", "the office's own");

    if (!killed) {
        ASSERT_EQ(ConvRestoreRun().run(), ConvRestoreRunner::Result::Completed);
    } else {
        restoreKilledThenFinished();
    }
    bktest::Snapshot expected = version15;
    const bktest::Snapshot now = bktest::snapshot(outside.path());
    ASSERT_TRUE(now.count("a/notes.txt"));
    expected["a/notes.txt"] = now.at("a/notes.txt");
    EXPECT_EQ(now, expected);
    EXPECT_FALSE(fs::exists(fresh + "/HVV15OLD"));
    EXPECT_TRUE(fs::is_symlink(linked + "/HVV15OLD"));
    EXPECT_EQ(testsupport::readNative(native("Q9VENDOR.DAT")), "vendors");
    EXPECT_TRUE(ui_.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Restores, UnfinishedRunRestoreTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KilledThenFinished" : "Whole");
                         });

}  // namespace
