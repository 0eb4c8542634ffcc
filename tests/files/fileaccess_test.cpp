/*
 * Checks file access rights, folder permissions and the program search against real files in a
 * scratch data folder. The tests set native permission bits with chmod, call the functions with
 * Windows-style paths and masks, and compare the answers or read the bits back with stat.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "files/fileaccess.h"
#include "files/files_fixture.h"
#include "files/hvfileutil.h"

namespace {

using files_test::DataFolderTest;
using files_test::writeNative;
using namespace winaccess;

class FileAccess : public DataFolderTest {};

TEST_F(FileAccess, RightsAreJudgedForTheCurrentUser) {
    writeNative(native("rw.dat"), "x");
    writeNative(native("ro.dat"), "x");
    ::chmod(native("ro.dat").c_str(), 0444);
    std::filesystem::create_directories(native("dir"));
    struct Case {
        const char* path;
        uint32_t mask;
        int result;
    };
    // The result is 0 when the rights asked for are there, -1 when they are refused or the path is
    // missing, and -2 when the check itself cannot be made.
    const Case cases[] = {
        {"rw.dat", 0, 0},
        {"missing.dat", 0, -1},  // an empty mask is the plain existence test
        {"rw.dat", GENERIC_READ | GENERIC_WRITE, 0},
        {"ro.dat", FILE_READ_DATA, 0},
        {"ro.dat", GENERIC_WRITE, -1},  // refused before any further check
        {"dir", GENERIC_WRITE, 0},
        {"missing.dat", GENERIC_READ, -1},
        {"missing.dat", 0x00010000, -2},  // DELETE alone: the check cannot be made
    };
    for (const Case& c : cases)
        EXPECT_EQ(hvAccess(c.path, WinAccessMask{c.mask}), c.result) << c.path << " " << c.mask;

    // Without execute permission a program cannot be run.
    EXPECT_EQ(hvAccess("rw.dat", WinAccessMask{FILE_EXECUTE}), -1);
}

TEST_F(FileAccess, FoldersCreatedForTheUserGiveTheUserFullRights) {
    EXPECT_EQ(hvCreateFolderWithPermissions("Vanto\\Profile", 0, PERM_GROUP_USERS), 0);
    struct stat st;
    ASSERT_EQ(::stat(native("Vanto/Profile").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IRWXU, static_cast<mode_t>(S_IRWXU));

    ::chmod(native("Vanto/Profile").c_str(), 0500);
    // The owner bits go from 0500 to 0700 and the rest stay zero, even though the group named is
    // everyone.
    EXPECT_EQ(addFilePermissions("Vanto\\Profile", 0, PERM_GROUP_EVERYONE), 0);
    ASSERT_EQ(::stat(native("Vanto/Profile").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(0700)) << "nobody else is let in";

    EXPECT_EQ(addFilePermissions("nowhere", 0, PERM_GROUP_USERS), -1);
    // The folder exists here, so the -1 comes from the group value 2.
    EXPECT_EQ(addFilePermissions("Vanto", 0, 2), -1);
}

TEST_F(FileAccess, SearchPathLooksInTheDataFolderThenPath) {
    writeNative(native("hvren.exe"), "x");
    EXPECT_EQ(hvSearchPath("hvren.exe"), hviPath() + "hvren.exe");
    // A name found nowhere comes back as it was given, which is why the hit for cp is told by a
    // changed result.
    EXPECT_EQ(hvSearchPath("no-such-tool.exe"), "no-such-tool.exe");
    const std::string cp = hvSearchPath("cp");
    EXPECT_NE(cp, "cp");
    EXPECT_EQ(filename(cp), "cp");

    std::string path = hviPath() + "w9log.dat";
    EXPECT_FALSE(pathToUNC(path));
    EXPECT_EQ(path, hviPath() + "w9log.dat");
    EXPECT_FALSE(hvGetModuleFilePath().empty());
}

}  // namespace
