// A data folder every user of the suite may write: a restore marker naming
// places elsewhere, and folders swapped for links to a folder beside the data
// folder. Each planted folder is refused by name before anything changes, or
// refused where the link is met; nothing beside the data folder changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>

#include "backup_fixtures.h"
#include "support/folder_state.h"
#include "support/planted_folder.h"

namespace {

using namespace bktest;
namespace fs = std::filesystem;

class PlantedFolderTest : public BackupTest {
protected:
    void SetUp() override {
        BackupTest::SetUp();
        write("W9FILE.DAT", "billing");
        write("KQREPORT/KQRW.TOC", "report list");
        write("WKQ3LST.DAT", std::string(600, 'C'));
        testsupport::writeNative(beside_ / "sentinel.txt", "not the suite's");
        fs::create_directories(beside_ / "sentinel");
        fs::create_symlink(beside_.path(), native("Linked"));
        // A client list as anyone may plant it: a ledger client folder beside
        // the data folder, a folder beside that holds no client's data, and
        // the ledger folder again through a link.
        testsupport::writeNative(beside_ / "ledger/K9LOG.DAT", "log");
        testsupport::writeNative(beside_ / "ledger/K9MSTR.DAT", "accounts");
        testsupport::writeNative(beside_ / "sentinel/K9MSTR.DAT", "not a ledger's");
        fs::create_symlink(beside_ / "ledger", native("LinkedLedger"));
        clients_.list = {{1, false, "Ledger", beside_ / "ledger"},
                         {2, false, "Planted", beside_ / "sentinel"},
                         {3, false, "Through a link", "LinkedLedger"}};
    }

    std::map<std::string, std::string> beside() const { return testsupport::entriesBelow(beside_.path()); }
    std::string besideName() const { return fs::path(beside_.path()).filename().string(); }

    // The start's "finish the restore"; false when it did not finish.
    bool finishRestore() {
        TestRestore r;
        r.init();
        HeadlessBackupProgress progress;
        r.progressDlg = &progress;
        return endsOrNot([&] { return r.finishInterruptedRestore(); });
    }
    bool endsOrNot(const std::function<bool()>& run) {
        try {
            return run();
        } catch (const testsupport::HandlerEnded&) {
            // The program would end here; the test goes on, so the archive is let go.
            arqSetTargetResolver(nullptr);
            arqCloseArchive();
            return false;
        }
    }
    // Every message shown and every error reported.
    std::vector<std::string> said() const {
        std::vector<std::string> out = messages();
        for (const auto& report : handler_.reports) out.push_back(report.message);
        return out;
    }

    testsupport::TempFolder beside_;
};

// A restore marker naming places outside the data folder, by an absolute path,
// by "..", or through a link: the finish refuses it by name, and nothing
// changes, the marker's own places inside the data folder neither.
TEST_F(PlantedFolderTest, ARestoreMarkerNamingPlacesElsewhereIsRefusedAndChangesNothing) {
    const std::string absolute = beside_ / "sentinel.txt";
    const std::string dotDot = "..\\" + besideName() + "\\sentinel.txt";
    const std::string absoluteFolder = beside_ / "sentinel";
    const std::string dotDotFolder = "..\\" + besideName() + "\\sentinel";
    struct Case {
        std::string line;
        std::string named;  // what the refusal names
    } cases[] = {
        {"delete=" + absolute, absolute},
        {"delete=" + dotDot, dotDot},
        {"delete=Linked\\sentinel.txt", "Linked\\sentinel.txt"},
        {"moveback=W9FILE.DAT\t" + (beside_ / "moved.txt"), beside_ / "moved.txt"},
        {"moveback=" + dotDot + "\tSTOLEN.DAT", dotDot},
        {"moveback=Linked\\sentinel.txt\tSTOLEN.DAT", "Linked\\sentinel.txt"},
        {"moveback=W9FILE.DAT\tLinked\\moved.txt", "Linked\\moved.txt"},
        {"rmdir=" + absoluteFolder, absoluteFolder},
        {"rmdir=" + dotDotFolder, dotDotFolder},
        {"rmdir=Linked\\sentinel", "Linked\\sentinel"},
        {"archive=..\\" + besideName() + "\\planted.arq", "..\\" + besideName() + "\\planted.arq"},
        // A listed client folder that holds no client's data, a dot file in a
        // client folder, a client folder reached through a link.
        {"delete=" + (beside_ / "sentinel") + "\\K9MSTR.DAT", beside_ / "sentinel" + "\\K9MSTR.DAT"},
        {"delete=" + (beside_ / "ledger") + "\\.GLD", beside_ / "ledger" + "\\.GLD"},
        {"delete=" + native("LinkedLedger") + "\\K9MSTR.DAT", native("LinkedLedger") + "\\K9MSTR.DAT"},
        // The run's work on a client file is only ever deleted there, never moved.
        {"moveback=" + (beside_ / "ledger") + "\\HVV15OLD\\K9MSTR_15.DAT\t" + (beside_ / "ledger") + "\\K9MSTR_15.DAT",
         beside_ / "ledger" + "\\HVV15OLD\\K9MSTR_15.DAT"},
    };
    // A backup to restore: a marker let through would act before the extraction.
    ASSERT_TRUE(backUp());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testsupport::writeNative(beside_ / "sentinel.txt", "not the suite's");
        testsupport::writeNative(beside_ / "sentinel/K9MSTR.DAT", "not a ledger's");
        testsupport::writeNative(beside_ / "ledger/.GLD", "a dot file");
        const auto besideBefore = beside();
        ui_.clear();
        handler_.reports.clear();
        // The marker's first line is a place of the data folder: it stays too.
        const std::string marker = "archive=backup\\MIGRAT16\\migrat16.arq\nfolder=backup\\MIGRAT16\nwaiting=0\naside=\n"
                                   "delete=KQREPORT\\KQRW.TOC\n" + c.line + "\n";
        write("backup/RESTORE.RUN", marker);
        const Snapshot dataBefore = snapshot(tmp_.path());

        EXPECT_FALSE(finishRestore());
        EXPECT_EQ(beside(), besideBefore);
        EXPECT_EQ(snapshot(tmp_.path()), dataBefore);
        EXPECT_EQ(testsupport::readNative(native("backup/RESTORE.RUN")), marker);
        const std::vector<std::string> texts = said();
        EXPECT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
        bool named = false;
        for (const std::string& text : texts)
            named = named || text.find("'backup\\RESTORE.RUN' names '" + c.named + "'") != std::string::npos;
        EXPECT_TRUE(named) << ::testing::PrintToString(texts);
    }
}

// A folder of the data folder swapped for a link after the backup, beside
// which a file differs from the backup's entry only in case: the name-case
// pass renames nothing through the link, the extraction stops at it, naming
// the entry, and nothing beside the data folder changes.
TEST_F(PlantedFolderTest, ARestoreThroughAFolderSwappedForALinkRenamesNothingBesideIt) {
    ASSERT_TRUE(backUp());
    fs::remove_all(native("KQREPORT"));
    fs::create_symlink(beside_.path(), native("KQREPORT"));
    testsupport::writeNative(beside_ / "kqrw.toc", "beside, not ours");
    const auto besideBefore = beside();

    EXPECT_FALSE(endsOrNot([&] { return restore(false); }));
    EXPECT_EQ(beside(), besideBefore);
    EXPECT_TRUE(fs::is_symlink(native("KQREPORT")));
    bool named = false;
    for (const std::string& text : said()) named = named || text.find("KQREPORT\\KQRW.TOC") != std::string::npos;
    EXPECT_TRUE(named) << ::testing::PrintToString(said());
}

// Entries planted where the restore makes its work files, or in the place of
// a file it restores: a link as the attachment store's copy (a store planted
// beside the archive to be copied through it), a link as the restore
// marker's new form, a pipe as a data file. Nothing beside the data folder
// changes, no open waits, and the pipe is named.
TEST_F(PlantedFolderTest, ARestoreWritesThroughNoPlantedWorkFileAndWaitsOnNoPipe) {
    using testsupport::Plant;
    ASSERT_TRUE(backUp());
    const struct {
        const char* at;
        Plant kind;
        bool restores;
        const char* said;  // what the one refusal names, "" for none
    } cases[] = {
        {"KQArc7.dat.copy", Plant::LinkToFile, true, ""},
        {"backup/RESTORE.RUN.new", Plant::LinkToFile, true, ""},
        {"W9FILE.DAT", Plant::Pipe, false, "File 'W9FILE.DAT' is a pipe, a device or a socket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        testsupport::Outside outside;
        write("W9FILE.DAT", "billing");
        write("backup/MIGRAT16/KQArc7.dat", "the backup's store");
        ASSERT_TRUE(testsupport::plant(c.kind, native(c.at), outside));
        ui_.clear();
        handler_.reports.clear();
        bool restored = false;
        {
            testsupport::HangGuard guard;
            restored = endsOrNot([&] { return restore(false); });
        }
        EXPECT_EQ(restored, c.restores) << ::testing::PrintToString(said());
        EXPECT_TRUE(outside.unchanged()) << outside.describe();
        if (c.restores) {
            EXPECT_EQ(testsupport::readNative(native("KQArc7.dat")), "the backup's store");
            EXPECT_TRUE(said().empty()) << ::testing::PrintToString(said());
        } else {
            EXPECT_TRUE(testsupport::stillPlanted(c.kind, native(c.at)));
            const std::vector<std::string> texts = said();
            ASSERT_EQ(texts.size(), 1u) << ::testing::PrintToString(texts);
            EXPECT_NE(texts[0].find(c.said), std::string::npos) << texts[0];
        }
        fs::remove(native(c.at));
    }
}

}  // namespace

namespace {

// Where the restore writes the entries of a planted archive: into a client
// folder beside the data folder only the ledger's own files, directly in it,
// and only when the folder holds a client's data and no link leads there.
TEST_F(PlantedFolderTest, AnArchiveEntryGoesIntoAClientFolderOnlyAsALedgerFileOfARealClientFolder) {
    const std::string ledger = beside_ / "ledger";
    auto entryOf = [](const std::string& native) {
        std::string e = native;
        std::replace(e.begin(), e.end(), '/', '\\');
        return e + "\\";
    };
    struct Case {
        std::string entry;
        std::string target;  // native, "" for nowhere
    } cases[] = {
        {entryOf(ledger) + "K9MSTR.DAT", ledger + "/K9MSTR.DAT"},
        {entryOf(ledger) + "k9trans.idx", ledger + "/k9trans.idx"},
        {entryOf(ledger) + ".bashrc", ""},
        {entryOf(ledger) + ".GLD", ""},
        {entryOf(ledger) + "notes.txt", ""},
        {entryOf(ledger) + "sub\\K9MSTR.DAT", ""},
        {entryOf(beside_ / "sentinel") + "K9MSTR.DAT", ""},
        {entryOf(native("LinkedLedger")) + "K9MSTR.DAT", ""},
        {entryOf(beside_.path()) + "sentinel.txt", ""},
    };
    TestRestore r;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(r.targetOfEntry(c.entry), c.target);
    }
}

}  // namespace
