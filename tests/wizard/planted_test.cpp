// A data folder every user of the suite may write: a run marker naming places
// elsewhere, a folder link and a file whose name spells a way out, planted
// before the restore a start offers. The restore refuses the marker by name or
// leaves what was planted, and nothing beside the data folder changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "backup/backup_fixtures.h"
#include "support/folder_state.h"
#include "wizard/convbackup.h"
#include "wizard/runcheck.h"
#include "wizard/runmarker.h"
#include "wizard/sheet.h"
#include "wizard/shutdown.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;
namespace fs = std::filesystem;

class PlantedRunMarkerTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        testsupport::writeNative(beside_ / "SENTINEL.DAT", "not the suite's");
        fs::create_directories(beside_ / "sentinel");
        write("HVFIRM.DAT", "firm");
        write("Q9VENDOR.DAT", "vendors");
        for (int s : {0, 1, 2, 4, 5, 6}) *convStatWord(s) = CONV_STAT_NO_DATA;
        *convStatWord(0) = CONV_STAT_TO_CONVERT;
        *convStatWord(6) = CONV_STAT_TO_CONVERT;
        ASSERT_EQ(ConvBackupRun().run(), ConvBackupRunner::Result::Made);
    }

    std::map<std::string, std::string> beside() const { return testsupport::entriesBelow(beside_.path()); }
    std::string besideName() const { return fs::path(beside_.path()).filename().string(); }

    testsupport::TempFolder beside_;
};

// Each case: the marker of a run that stopped (its inventory taken before the
// planting), what is planted, and what the start's restore must say ("" for
// nothing: what was planted is left alone or, being none of the run's, goes).
TEST_F(PlantedRunMarkerTest, ARestoreAfterAPlantedRunMarkerOrLinkChangesNothingBesideTheDataFolder) {
    const std::string dotDot = "..\\" + besideName() + "\\SENTINEL";
    struct Case {
        const char* what;
        std::vector<std::string> files;  // the marker's
        std::string had;                 // an inventory line added to the marker
        bool linkFolder;                 // "Linked" planted, a link to the folder beside
        std::string plantedFile;         // a file planted in the data folder
        std::string said;                // what the message must hold
    } cases[] = {
        {"a file through a link", {"q9vendor", "Linked\\sentinel"}, "", true, "",
         "names \"Linked\\sentinel\", which is reached through a link"},
        {"a file by \"..\"", {"q9vendor", dotDot}, "", false, "", "names \"" + dotDot + "\""},
        {"a file by its absolute path", {beside_ / "SENTINEL"}, "", false, "",
         "names \"" + (beside_ / "SENTINEL") + "\""},
        {"an inventory line by \"..\"", {"q9vendor"}, dotDot + ".DAT", false, "", "names \"" + dotDot + ".DAT\""},
        {"a folder link made after the inventory", {"q9vendor"}, "", true, "", ""},
        {"a file whose name spells a way out", {"q9vendor"}, "", false, dotDot + ".DAT", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui_.clear();
        RunMarker marker{{0, 6}, c.files};
        takeInventory(&marker);
        ASSERT_TRUE(marker.inventoried);
        if (!c.had.empty()) marker.before.push_back(c.had);
        ASSERT_TRUE(writeRunMarker(marker));
        write("Q9VENDOR.DAT", "converted vendors");
        if (c.linkFolder) fs::create_symlink(beside_.path(), native("Linked"));
        if (!c.plantedFile.empty()) write(c.plantedFile, "planted");
        const auto besideBefore = beside();

        // As the start does: the restore, then the run's traces cleared.
        ConvRestoreRun restore;
        EXPECT_EQ(restore.run(), ConvRestoreRunner::Result::Completed);
        clearInterruptedRun(restore.restoredFiles());

        EXPECT_EQ(beside(), besideBefore);
        EXPECT_EQ(testsupport::readNative(native("Q9VENDOR.DAT")), "vendors");
        std::vector<std::string> said;
        for (const auto& m : ui_.messages()) said.push_back(m.text);
        if (std::string(c.said).empty()) {
            EXPECT_TRUE(said.empty()) << ::testing::PrintToString(said);
        } else {
            ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
            EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
            EXPECT_NE(said[0].find("migrat16.run"), std::string::npos) << said[0];
        }
        fs::remove(native("Linked"));
        if (!c.plantedFile.empty()) fs::remove(native(c.plantedFile));
        fs::remove(native("migrat16.run"));
    }
}

// The folders files are moved aside into, planted as links to the folder
// beside: the end of a run moves the task file through neither (the task file
// beside stays as it was), the link is named in one message, and the run's
// check names both before anything changes, without saying it again.
TEST_F(PlantedRunMarkerTest, AFolderForMovedFilesPlantedAsALinkTakesNothingOut) {
    testsupport::writeNative(beside_ / "hvtask.dat", "the task file beside");
    write("hvtask.dat", "tasks");
    for (const char* aside : {"HVV15OLD", "HVV16OLD"}) {
        fs::remove_all(native(aside));
        fs::create_symlink(beside_.path(), native(aside));
    }
    const auto besideBefore = beside();
    ui_.clear();

    convShutDown(SHEET_CLOSED, nullptr, ShutdownServices{});
    EXPECT_EQ(beside(), besideBefore);
    EXPECT_EQ(testsupport::readNative(native("hvtask.dat")), "tasks");
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_NE(ui_.messages()[0].text.find("'" + native("HVV15OLD") + "' is a link"), std::string::npos)
        << ui_.messages()[0].text;

    ui_.clear();
    std::vector<std::string> named;
    for (const RunCheckProblem& p : checkRunFiles({}, {}, BackupNameSet{}, nullptr))
        if (p.cause.find("link") != std::string::npos) named.push_back(p.file);
    EXPECT_EQ(named, (std::vector<std::string>{native("HVV15OLD"), native("HVV16OLD")}));
    convShutDown(SHEET_CLOSED, nullptr, ShutdownServices{});
    EXPECT_TRUE(ui_.messages().empty());
    EXPECT_EQ(beside(), besideBefore);
}

}  // namespace
