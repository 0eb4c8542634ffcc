// Folders held open from a trusted folder down without following links: what
// the restore writes through them can never land outside that folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/native.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::native::HeldFolder;

class HeldFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "real/inner");
        fs::create_directories(elsewhere_ / "sub");
        fs::create_directory_symlink(elsewhere_.path(), root_ / "linked");
        fs::create_symlink(elsewhere_ / "sub", root_ / "real/inner/deeper");
        testsupport::writeNative(root_ / "file", "a file");
    }
    testsupport::TempFolder root_, elsewhere_;
};

TEST_F(HeldFolderTest, EachNameOnTheWayIsAFolderOfItsOwnOrTheOpenIsRefused) {
    struct Case {
        const char* folder;  // below the root
        bool create;
        int error;
        const char* stoppedAt;  // below the root, for a link
    } cases[] = {
        {"", false, 0, ""},
        {"real/inner", false, 0, ""},
        {"real/new/newer", true, 0, ""},
        {"real/missing", false, ENOENT, ""},
        {"linked", true, ELOOP, "linked"},
        {"linked/sub/made", true, ELOOP, "linked"},
        {"real/inner/deeper/made", true, ELOOP, "real/inner/deeper"},
        {"file/x", true, ENOTDIR, ""},
        {"real/../linked", false, EXDEV, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = std::string(c.folder).empty() ? root_.path() : root_ / c.folder;
        HeldFolder held;
        std::string stopped;
        EXPECT_EQ(held.open(root_.path(), folder, c.create, &stopped), c.error);
        if (c.error == 0) {
            EXPECT_GE(held.get(), 0);
            EXPECT_EQ(held.path(), folder);
            EXPECT_TRUE(fs::is_directory(folder));
        } else {
            EXPECT_LT(held.get(), 0);
        }
        EXPECT_EQ(stopped, std::string(c.stoppedAt).empty() ? "" : root_ / c.stoppedAt);
    }
    // Nothing was made on the far side of a link.
    EXPECT_FALSE(fs::exists(elsewhere_ / "made"));
    EXPECT_FALSE(fs::exists(elsewhere_ / "sub/made"));
    // A folder outside the root is not below it.
    HeldFolder outside;
    EXPECT_EQ(outside.open(root_ / "real", root_.path(), false), EXDEV);
}

TEST_F(HeldFolderTest, ARenameReplacesALinkItselfAndLeavesWhatItPointedTo) {
    testsupport::writeNative(elsewhere_ / "target", "not ours");
    fs::create_symlink(elsewhere_ / "target", root_ / "real/name");
    testsupport::writeNative(root_ / "real/work", "the new content");
    HeldFolder held;
    ASSERT_EQ(held.open(root_.path(), root_ / "real", false), 0);
    EXPECT_TRUE(held.isLink("name"));
    EXPECT_FALSE(held.isLink("work"));
    ASSERT_EQ(held.rename("work", "name"), 0);
    EXPECT_FALSE(held.isLink("name"));
    EXPECT_EQ(testsupport::readNative(root_ / "real/name"), "the new content");
    EXPECT_EQ(testsupport::readNative(elsewhere_ / "target"), "not ours");
}

}  // namespace
