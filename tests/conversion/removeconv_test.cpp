// Moving files aside into HVV15OLD and HVV16OLD.
#include "conversion/removeconv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conv_fixtures.h"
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

}  // namespace
