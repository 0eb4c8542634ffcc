// Moving files aside into HVV15OLD and HVV16OLD.
#include "conversion/removeconv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "conv_fixtures.h"
#include "support/planted_folder.h"
#include "support/temp_folder.h"

namespace {

using namespace convtest;

class RemoveConvTest : public ConvTest {};

TEST_F(RemoveConvTest, PathsOutsideTheDataFolderAreRefused) {
    testsupport::writeNative(native("hvtask.dat"), "task");
    for (const char* path : {"..\\hvtask.dat", "sub\\..\\..\\hvtask.dat", "\\hvtask.dat", "/hvtask.dat",
                             "c:\\hvtask.dat", "c:hvtask.dat"}) {
        handler_.reports.clear();
        EXPECT_FALSE(hvRemoveConv(path, 0)) << path;
        EXPECT_EQ(handler_.expressions(), (std::vector<std::string>{"!fileStrError"})) << path;
    }
    handler_.reports.clear();
    EXPECT_FALSE(hvRemoveConv("", 0));
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_TRUE(exists("hvtask.dat"));
    EXPECT_FALSE(exists("HVV15OLD"));
}

TEST_F(RemoveConvTest, AFileKeepsItsRelativePathBelowTheFolder) {
    testsupport::writeNative(native("BACKUP/G007BACK.ARQ"), "archive");
    testsupport::writeNative(native("HVV15OLD/BACKUP/G007BACK.ARQ"), "older archive");
    testsupport::writeNative(native("hvtask.dat"), "task");
    EXPECT_TRUE(hvRemoveConv("BACKUP\\G007BACK.ARQ", 0));
    EXPECT_TRUE(hvRemoveConv("hvtask.dat", 0));
    EXPECT_EQ(testsupport::readNative(native("HVV15OLD/BACKUP/G007BACK.ARQ")), "archive");
    EXPECT_EQ(testsupport::readNative(native("HVV15OLD/hvtask.dat")), "task");
    EXPECT_FALSE(exists("BACKUP/G007BACK.ARQ"));
    EXPECT_FALSE(exists("hvtask.dat"));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(RemoveConvTest, MissingFoldersAreCreatedBelowEitherFolder) {
    testsupport::writeNative(native("KQSYSTEM/AOP1/kqold.dat"), "old");
    EXPECT_TRUE(hvRemoveConv("KQSYSTEM\\AOP1\\kqold.dat", 0, true));
    EXPECT_EQ(testsupport::readNative(native("HVV16OLD/KQSYSTEM/AOP1/kqold.dat")), "old");
    EXPECT_FALSE(exists("HVV15OLD"));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(RemoveConvTest, AFailedMoveAnswersFalseOnlyWhenAskedTo) {
    testsupport::writeNative(native("w9old.dat"), "old");
    // A folder of that name stands in the way.
    std::filesystem::create_directories(native("HVV15OLD/w9old.dat/kept"));
    EXPECT_FALSE(hvRemoveConv("w9old.dat", CONV_MOVE_QUIET));
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_TRUE(exists("w9old.dat"));
    handler_.fatalExpected = true;
    EXPECT_THROW(hvRemoveConv("w9old.dat", 0), testsupport::HandlerEnded);
    EXPECT_TRUE(exists("w9old.dat"));
}

// A link planted on either way of a move, to the folder beside the data
// folder whose "inside.txt" a move through it would replace or take: nothing
// moves, the link is named in one message however often it is met, and
// nothing beside the data folder changes.
TEST_F(RemoveConvTest, ALinkOnEitherWayMovesNothingAndIsNamedOnce) {
    const struct {
        const char* link;  // planted, to the folder beside
        const char* file;  // moved aside
        bool second;
    } cases[] = {
        {"HVV15OLD", "inside.txt", false},
        {"HVV16OLD", "inside.txt", true},
        {"HVV15OLD/KQSYSTEM", "KQSYSTEM\\inside.txt", false},
        {"KQSYSTEM", "KQSYSTEM\\inside.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        for (const char* folder : {"HVV15OLD", "HVV16OLD", "KQSYSTEM"}) std::filesystem::remove_all(native(folder));
        std::filesystem::create_directories(native("HVV15OLD"));
        std::filesystem::create_directories(native("KQSYSTEM"));
        std::filesystem::remove_all(native(c.link));
        testsupport::Outside outside;
        ASSERT_TRUE(testsupport::plant(testsupport::Plant::LinkToFolder, native(c.link), outside));
        std::string moved = c.file;
        std::replace(moved.begin(), moved.end(), '\\', '/');
        const bool ownFile = !testsupport::stillPlanted(testsupport::Plant::LinkToFolder, native("KQSYSTEM"));
        if (ownFile) testsupport::writeNative(native(moved), "ours");
        ui_.clear();
        handler_.reports.clear();

        EXPECT_FALSE(hvRemoveConv(c.file, 0, c.second));
        EXPECT_FALSE(hvRemoveConv(c.file, CONV_MOVE_QUIET, c.second));
        EXPECT_TRUE(outside.unchanged()) << outside.describe();
        if (ownFile) {
            EXPECT_EQ(testsupport::readNative(native(moved)), "ours");
        }
        EXPECT_TRUE(handler_.reports.empty());
        ASSERT_EQ(ui_.messages().size(), 1u);
        EXPECT_NE(ui_.messages()[0].text.find("'" + native(c.link) + "' is a link"), std::string::npos)
            << ui_.messages()[0].text;
    }
}

// A ledger client's folder named by an absolute path, outside the data
// folder: its file moves into that folder's own "HVV15OLD", replacing one
// there; a client folder inside takes the data folder's as any file does.
TEST_F(RemoveConvTest, ALedgerClientFolderOutsideKeepsItsMovedFilesInItself) {
    testsupport::TempFolder client;
    testsupport::writeNative(client / "K9ASCCFG.DAT", "config");
    testsupport::writeNative(client / "HVV15OLD/K9ASCCFG.DAT", "older config");
    testsupport::writeNative(native("gl01/K9PENCFG.DAT"), "pending");
    EXPECT_TRUE(hvRemoveConvInClient(client.path() + "\\", "K9ASCCFG.DAT", 0));
    EXPECT_TRUE(hvRemoveConvInClient("gl01\\", "K9PENCFG.DAT", 0));
    EXPECT_EQ(testsupport::readNative(client / "HVV15OLD/K9ASCCFG.DAT"), "config");
    EXPECT_FALSE(std::filesystem::exists(client / "K9ASCCFG.DAT"));
    EXPECT_EQ(testsupport::readNative(native("HVV15OLD/gl01/K9PENCFG.DAT")), "pending");
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_TRUE(ui_.messages().empty());
}

}  // namespace
