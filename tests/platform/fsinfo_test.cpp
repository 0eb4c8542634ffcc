/*
 * Checks the file system queries and settings that are not tied to an open file: access rights,
 * owner permissions, disk space, the current folder and the program's path. Names go in with any
 * letter case and must reach the stored file, and failures are told apart by getLastError. The
 * current folder belongs to the whole process, so the test that changes it has to put it back.
 */
#include "platform/fsinfo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/winerror.h"
#include "support/temp_folder.h"

namespace platform {
namespace {

using testsupport::DataFolderTest;
using testsupport::writeNative;

class FsInfoTest : public DataFolderTest {};

TEST_F(FsInfoTest, AccessIsJudgedByTheKernelForTheEffectiveIds) {
    writeNative(native("Data.dat"), "x");
    ::chmod(native("Data.dat").c_str(), 0644);
    EXPECT_TRUE(checkAccess("data.dat", true, true, false));
    // With all three flags false, only the file's existence is asked about.
    EXPECT_TRUE(checkAccess("DATA.DAT", false, false, false));
    // Mode 0644 has no execute bit at all, so even root is refused.
    EXPECT_FALSE(checkAccess("data.dat", false, false, true));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(checkAccess("missing.dat", true, false, false));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(checkAccess("missing\\x.dat", false, false, false));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FsInfoTest, OwnerAccessIsGrantedWithoutOpeningToOthers) {
    std::filesystem::create_directories(native("Profile"));
    ::chmod(native("Profile").c_str(), 0500);
    writeNative(native("Profile/f.ini"), "x");
    ::chmod(native("Profile/f.ini").c_str(), 0400);
    ASSERT_TRUE(grantOwnerFullAccess("profile"));
    ASSERT_TRUE(grantOwnerFullAccess("PROFILE\\F.INI"));
    struct stat st;
    ASSERT_EQ(::stat(native("Profile").c_str(), &st), 0);
    // Only the owner gains rights: the folder goes from 0500 to 0700 and the file from 0400 to
    // 0600, without execute.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(native("Profile/f.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(grantOwnerFullAccess("nothing"));
}

TEST_F(FsInfoTest, DiskSpaceCurrentFolderAndProgramPath) {
    DiskSpace space;
    ASSERT_TRUE(diskSpace(tmp_.path(), &space));
    EXPECT_GT(space.total, 0u);
    // The caller may get less than the total free space, since a file system can reserve blocks
    // for root.
    EXPECT_LE(space.freeToCaller, space.totalFree);
    EXPECT_LE(space.totalFree, space.total);
    EXPECT_FALSE(diskSpace("missing", &space));

    const std::string before = currentFolderPath();
    std::filesystem::create_directories(native("Work"));
    ASSERT_TRUE(setCurrentFolder("work"));
    EXPECT_EQ(currentFolderPath(), native("Work"));
    EXPECT_FALSE(setCurrentFolder("nowhere"));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    // Leaves the temporary folder again, as later tests run in the same process.
    ASSERT_TRUE(setCurrentFolder(before));

    const std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_TRUE(std::filesystem::exists(exe));
}

}  // namespace
}  // namespace platform
