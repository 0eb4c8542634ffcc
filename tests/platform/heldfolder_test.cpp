// Folders held open from a trusted folder down without following links: what
// the restore writes through them can never land outside that folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "platform/inside.h"
#include "platform/native.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using platform::native::HeldFolder;

// Builds a root with real folders, a plain file and two links that lead to a separate folder
// outside it: "linked" directly below the root, and "deeper" two levels down. Anything that
// follows a link would therefore show up in elsewhere_.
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
    // The errors tell the reasons apart: ENOENT for a missing folder, ELOOP for a link, ENOTDIR
    // for a file in the way, and EXDEV for a path that is not plainly below the root.
    // "real/../linked" gives EXDEV and not ELOOP, so it is turned down for its ".." rather than
    // for the link it ends in.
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
            // A refused open holds nothing, not even the last good folder on the way, so a caller
            // cannot go on and write there by mistake.
            EXPECT_LT(held.get(), 0);
        }
        // The stopping place is filled in only for a link and names the link itself, not the rest
        // of the path: "linked/sub/made" stops at "linked".
        EXPECT_EQ(stopped, std::string(c.stoppedAt).empty() ? "" : root_ / c.stoppedAt);
    }
    // Nothing was made on the far side of a link.
    EXPECT_FALSE(fs::exists(elsewhere_ / "made"));
    // Both "linked/sub/made" and "real/inner/deeper/made" would have ended here had a link been
    // followed.
    EXPECT_FALSE(fs::exists(elsewhere_ / "sub/made"));
    // A folder outside the root is not below it.
    HeldFolder outside;
    // Here the folder asked for is the parent of the trusted one.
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
    // Rename works on the directory entry, so the link "name" is replaced by the file "work".
    // Opening "name" to write would have followed the link and overwritten "target" outside the
    // root.
    ASSERT_EQ(held.rename("work", "name"), 0);
    EXPECT_FALSE(held.isLink("name"));
    EXPECT_EQ(testsupport::readNative(root_ / "real/name"), "the new content");
    EXPECT_EQ(testsupport::readNative(elsewhere_ / "target"), "not ours");
}

// A listing tells each entry's kind as the entry itself stands: a link is a
// link whatever it leads to (or when it leads nowhere), and a pipe is neither
// file nor folder.
TEST_F(HeldFolderTest, AListingTellsEachEntrysOwnKind) {
    const std::string real = root_ / "real";
    testsupport::writeNative(real + "/file.dat", "data");
    fs::create_symlink(real + "/file.dat", real + "/to-file");
    fs::create_directory_symlink(real + "/inner", real + "/to-folder");
    fs::create_symlink(real + "/gone", real + "/dangling");
    // Nothing here opens the pipe; opening it to read would block until a writer came.
    ASSERT_EQ(::mkfifo((real + "/pipe").c_str(), 0600), 0);
    using platform::native::EntryKind;
    using Kind = platform::inside::Kind;
    // Two listings are compared with one table, each with its own set of kinds: one reads a plain
    // descriptor, the other goes through a HeldFolder.
    const std::map<std::string, std::pair<EntryKind, Kind>> expected = {
        {"file.dat", {EntryKind::File, Kind::File}}, {"inner", {EntryKind::Folder, Kind::Folder}},
        {"to-file", {EntryKind::Link, Kind::Link}},  {"to-folder", {EntryKind::Link, Kind::Link}},
        {"dangling", {EntryKind::Link, Kind::Link}}, {"pipe", {EntryKind::Other, Kind::Other}},
    };

    std::vector<platform::native::FolderEntry> listed;
    const int fd = ::open(real.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(platform::native::listOpenFolder(fd, &listed), 0);
    std::map<std::string, EntryKind> nativeKinds;
    for (const auto& e : listed) nativeKinds[e.name] = e.kind;

    HeldFolder held;
    ASSERT_EQ(held.open(root_.path(), real, false), 0);
    std::vector<platform::inside::Entry> entries;
    ASSERT_EQ(platform::inside::listFolder(held, &entries), 0);
    std::map<std::string, Kind> heldKinds;
    for (const auto& e : entries) heldKinds[e.name] = e.kind;

    // Comparing the sizes first catches missing and extra entries, "." and ".." among them. The
    // lookups below could not, since operator[] adds a default value for an unknown name.
    ASSERT_EQ(nativeKinds.size(), expected.size());
    ASSERT_EQ(heldKinds.size(), expected.size());
    for (const auto& [name, kinds] : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(nativeKinds[name], kinds.first);
        EXPECT_EQ(heldKinds[name], kinds.second);
    }
}

}  // namespace
