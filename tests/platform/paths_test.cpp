/*
 * Checks the platform layer's path mapping, its lookup of names in any letter case and the file
 * and folder operations built on that lookup, against real entries in a temporary folder. A test
 * hands in a suite path, often in other letters than the stored ones, and then looks at the disk
 * through native paths, so the code under test does not vouch for itself. Refused calls are
 * followed at once by a look at getLastError, since a later call may change it. The data folder
 * and the flush switch below belong to the whole process, so whoever changes them has to put them
 * back.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>

#include "platform/file.h"
#include "platform/winerror.h"
#include "support/barwatch.h"
#include "support/temp_folder.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

// Which flush the test program's fsync refuses, and how many of each it did.
enum class FailSync { none, file, folder };
// Read by each fsync of the process, not just by those of the call under test, so a test sets it
// just before that call and back to none just after.
static std::atomic<FailSync> gFailSync{FailSync::none};
// Both counters go up before the refusal is decided, so a refused flush is counted too. They run
// on from test to test until someone zeroes them.
static std::atomic<int> gFileSyncs{0};
static std::atomic<int> gFolderSyncs{0};

// The test program's own fsync, which the code under test calls: it counts the
// flushes of files and folders and refuses the kind a test names, as a disk
// that fails would.
extern "C" int fsync(int fd) {
    struct stat st {};
    // A descriptor that fstat cannot read counts as a file, because the && stops at the failed
    // call.
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    (folder ? gFolderSyncs : gFileSyncs).fetch_add(1);
    // With none set, neither kind matches and both go through. With folder set, a file's
    // descriptor compares folder with file, differs, and is flushed as usual.
    if (gFailSync.load() == (folder ? FailSync::folder : FailSync::file)) {
        // The same answer a failing fsync gives: -1 with errno set. The flush itself is left out.
        errno = EIO;
        return -1;
    }
    // The raw system call is needed here: a call to fsync by name would come back to this function
    // and never end.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace platform {
namespace {

using testsupport::DataFolderTest;
using testsupport::existsNative;
using testsupport::namesIn;
using testsupport::readNative;
using testsupport::TempFolder;
using testsupport::writeNative;

// The data folder is one setting for the whole process. The tests on this fixture point it at
// made-up folders, so the value found at the start is put back, or later tests would resolve
// against a folder that does not exist.
class DataFolderRestore : public ::testing::Test {
protected:
    void SetUp() override { saved_ = dataFolder(); }
    void TearDown() override { setDataFolder(saved_); }

private:
    std::string saved_;
};

using ToNativeTest = DataFolderRestore;

// None of these paths is created: the mapping works on the text alone and keeps the letters as
// given. Finding the stored letters is the work of resolve, tested further down.
TEST_F(ToNativeTest, MapsSuitePathsLexically) {
    setDataFolder("/data/Firm");
    struct Case {
        const char* in;
        const char* out;
    };
    // Relative names start at /data/Firm, so "..\Other\x" leaves Firm and gives /data/Other/x,
    // while more ".." than there are folders stop at the root. A drive letter is dropped, and
    // "c:rel.dat" then counts from the root too. Dots and spaces at the end of a name are cut, but
    // a component of three dots stays whole.
    const Case cases[] = {
        {"KQSYSTEM\\KQCLIENT.DAT", "/data/Firm/KQSYSTEM/KQCLIENT.DAT"},
        {"kqsystem/kqclient.dat", "/data/Firm/kqsystem/kqclient.dat"},
        {"a\\\\b//c", "/data/Firm/a/b/c"},
        {"\\abs\\x.dat", "/abs/x.dat"},
        {"C:\\Temp\\x.dat", "/Temp/x.dat"},
        {"c:rel.dat", "/rel.dat"},
        {".\\a\\..\\b", "/data/Firm/b"},
        {"..\\Other\\x", "/data/Other/x"},
        {"..\\..\\..\\..\\x", "/x"},
        {"", "/data/Firm"},
        {"dir\\", "/data/Firm/dir"},
        {"name.dat.", "/data/Firm/name.dat"},
        {"name.dat . ", "/data/Firm/name.dat"},
        {"/a/./b/../c/", "/a/c"},
        {"\\\\server\\share\\f", "/server/share/f"},
        {"a\\...", "/data/Firm/a/..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(toNative(c.in), c.out);
    }
}

TEST_F(ToNativeTest, DataFolderIsStoredNormalised) {
    // The doubled slash and the "." fall away, "sub" and ".." cancel each other, and the closing
    // slash goes, which leaves /data/Firm.
    setDataFolder("/data//Firm/./sub/../");
    EXPECT_EQ(dataFolder(), "/data/Firm");
    // A leading backslash makes the folder absolute, and the stored form has neither backslashes
    // nor a closing separator, so a name can be joined to it with one slash.
    setDataFolder("\\srv\\Data\\");
    EXPECT_EQ(dataFolder(), "/srv/Data");
    EXPECT_EQ(toNative("x"), "/srv/Data/x");
}

TEST_F(ToNativeTest, WithoutDataFolderRelativePathsStartAtTheCurrentFolder) {
    setDataFolder("");
    // The expected value is built from the process's current folder at run time, so the test does
    // not depend on where it is started.
    EXPECT_EQ(toNative("x\\y"), std::filesystem::current_path().string() + "/x/y");
}

// A data folder with entries whose case differs from what callers write.
class ResolveTest : public DataFolderTest {
protected:
    // The entries are written after the base class's set-up, since native() names places inside
    // the data folder. Their mixed letters are what the cases below match against, and the three
    // different contents show which file an operation really reached.
    void SetUp() override {
        DataFolderTest::SetUp();
        writeNative(native("KQSystem/KQClient.dat"), "client");
        writeNative(native("Sub/Deeper/File.Dat"), "deep");
        writeNative(native("notes.txt"), "notes");
    }
};

// What a resolve hands on of the entry it found is what lstat finds at the
// path it gives, and only for a regular file itself: a link (to a file too),
// a folder or a missing name gets nothing, so its caller looks again.
void expectHandsOnItsLook(const std::string& in, bool forCreate, const Resolved& r) {
    bool there = false;
    // It starts out holding a value, so a resolve that merely leaves it alone for a folder, a link
    // or a missing name is caught: it has to empty it.
    std::optional<native::Status> file = native::Status{};
    const Resolved told = resolve(in, forCreate, &there, &file);
    EXPECT_EQ(told.path, r.path);
    EXPECT_EQ(told.error, r.error);
    struct stat st {};
    // lstat rather than stat, so that a link to a regular file counts as a link. A name kept for
    // creation resolves with success, but lstat finds nothing there, so it is not regular either.
    const bool regular = r.error == ERROR_SUCCESS && ::lstat(r.path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    // Each path here was resolved before, so the resolve's own look reached it.
    ASSERT_EQ(file.has_value(), regular);
    if (!regular) return;
    EXPECT_TRUE(file->regular);
    EXPECT_FALSE(file->directory);
    // Device and inode together identify the entry, so these two lines show that the status is of
    // this very file and not of one with the same size and time.
    EXPECT_EQ(file->device, uint64_t(st.st_dev));
    EXPECT_EQ(file->inode, uint64_t(st.st_ino));
    EXPECT_EQ(file->size, int64_t(st.st_size));
    // Seconds are widened to 64 bits before they are multiplied: 1700000000 s and 5 ns become
    // 1700000000000000005, far beyond 32 bits but well within int64_t.
    EXPECT_EQ(file->mtimeNs, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
}

TEST_F(ResolveTest, MatchesEachComponentWithoutRegardToCase) {
    struct Case {
        const char* in;
        bool forCreate;
        const char* path;  // relative to the data folder
        uint32_t error;
    };
    // The path is checked on failure too. Components that were found take their stored letters and
    // the rest stays as it was asked for: "sub\missing\deeper\x" gives Sub/missing/deeper/x, since
    // matching ends at the first folder that is missing.
    const Case cases[] = {
        {"kqsystem\\kqclient.dat", false, "KQSystem/KQClient.dat", ERROR_SUCCESS},
        {"KQSYSTEM\\KQCLIENT.DAT", false, "KQSystem/KQClient.dat", ERROR_SUCCESS},
        {"KQSystem\\KQClient.dat", true, "KQSystem/KQClient.dat", ERROR_SUCCESS},
        {"sub\\DEEPER\\file.dat", false, "Sub/Deeper/File.Dat", ERROR_SUCCESS},
        {"SUB\\deeper", false, "Sub/Deeper", ERROR_SUCCESS},
        {"NOTES.TXT", false, "notes.txt", ERROR_SUCCESS},
        // A missing last component keeps the case it was given.
        {"kqsystem\\NewFile.Dat", false, "KQSystem/NewFile.Dat", ERROR_FILE_NOT_FOUND},
        {"kqsystem\\NewFile.Dat", true, "KQSystem/NewFile.Dat", ERROR_SUCCESS},
        // A missing folder on the way is a missing path, even for creation.
        {"Missing\\x.dat", false, "Missing/x.dat", ERROR_PATH_NOT_FOUND},
        {"Missing\\x.dat", true, "Missing/x.dat", ERROR_PATH_NOT_FOUND},
        {"sub\\missing\\deeper\\x", true, "Sub/missing/deeper/x", ERROR_PATH_NOT_FOUND},
        // A file where a folder is needed.
        {"notes.txt\\x.dat", false, "notes.txt/x.dat", ERROR_PATH_NOT_FOUND},
        {"NOTES.TXT\\x.dat", true, "notes.txt/x.dat", ERROR_PATH_NOT_FOUND},
        {"Sub\\Deeper\\File.Dat\\x", true, "Sub/Deeper/File.Dat/x", ERROR_PATH_NOT_FOUND},
        // Only the last name differs in case; or the folders are written as
        // stored and the last name is missing; or a folder written in another
        // case holds neither.
        {"Sub\\Deeper\\FILE.DAT", false, "Sub/Deeper/File.Dat", ERROR_SUCCESS},
        {"Sub\\Deeper\\Absent.dat", false, "Sub/Deeper/Absent.dat", ERROR_FILE_NOT_FOUND},
        {"SUB\\Deeper\\absent.dat", true, "Sub/Deeper/absent.dat", ERROR_SUCCESS},
        {"sub\\deeper\\absent.dat", false, "Sub/Deeper/absent.dat", ERROR_FILE_NOT_FOUND},
        // A missing folder in the middle, after and before names written as stored.
        {"Sub\\Missing\\File.Dat", false, "Sub/Missing/File.Dat", ERROR_PATH_NOT_FOUND},
        {"Sub\\Missing\\Deeper\\File.Dat", true, "Sub/Missing/Deeper/File.Dat", ERROR_PATH_NOT_FOUND},
        {"SUB\\missing\\Deeper", true, "Sub/missing/Deeper", ERROR_PATH_NOT_FOUND},
    };
    // Each case is resolved three ways: plainly, with the flag, and with the flag and the status.
    // The optional outputs must not change the path or the error.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.in) + (c.forCreate ? " (create)" : ""));
        Resolved r = resolve(c.in, c.forCreate);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.path, native(c.path));
        // Told whether it is there, the resolve gives the same and answers as
        // a look of its own would: a name kept for creation is not there.
        bool there = true;
        // The flag goes in as true, so a resolve that forgot to clear it for a missing name would
        // fail here.
        Resolved told = resolve(c.in, c.forCreate, &there);
        EXPECT_EQ(told.error, c.error);
        EXPECT_EQ(told.path, r.path);
        EXPECT_EQ(there, fileExists(c.in));
        // For "kqsystem\NewFile.Dat" with forCreate the error is success, yet nothing is on the
        // disk, so the second condition makes the expected flag false. symlink_status keeps a link
        // from being followed.
        EXPECT_EQ(there, c.error == ERROR_SUCCESS && std::filesystem::exists(std::filesystem::symlink_status(r.path)));
        expectHandsOnItsLook(c.in, c.forCreate, r);
    }
}

TEST_F(ResolveTest, AbsolutePathsOutsideTheDataFolderAreMatchedToo) {
    TempFolder other;
    writeNative(other / "Archive/Old.DAT", "old");
    // The data folder is moved to a subfolder, and the path asked for lies in another temporary
    // folder altogether, so a lookup that only matched below the data folder would miss it.
    setDataFolder(native("KQSystem"));
    Resolved r = resolve(other / "ARCHIVE\\old.dat");
    EXPECT_EQ(r.error, ERROR_SUCCESS);
    EXPECT_EQ(r.path, other / "Archive/Old.DAT");
}

TEST_F(ResolveTest, PrefersTheExactNameThenTheFirstInByteOrder) {
    // Needs a file system that tells letter case apart, or the names would all be one file. They
    // are written in the reverse of byte order, so the order of creation cannot give the expected
    // answer by accident.
    writeNative(native("multi/data.DAT"), "3");
    writeNative(native("multi/Data.dat"), "2");
    writeNative(native("multi/DATA.dat"), "1");
    EXPECT_EQ(resolve("multi\\Data.dat").path, native("multi/Data.dat"));
    EXPECT_EQ(resolve("multi\\data.DAT").path, native("multi/data.DAT"));
    // No entry is spelled exactly so, and the first in byte order wins: capitals come before small
    // letters, which puts DATA.dat before Data.dat and both before data.DAT.
    EXPECT_EQ(resolve("multi\\data.dat").path, native("multi/DATA.dat"));
    EXPECT_EQ(resolve("MULTI\\DATA.DAT").path, native("multi/DATA.dat"));
    // The name in capitals, once there, comes first of all.
    writeNative(native("multi/DATA.DAT"), "0");
    EXPECT_EQ(resolve("multi\\data.dat").path, native("multi/DATA.DAT"));
    EXPECT_EQ(resolve("multi\\Data.DAT").path, native("multi/DATA.DAT"));
    EXPECT_EQ(resolve("MULTI\\data.dat").path, native("multi/DATA.DAT"));
    // An exact match still goes before the name in capitals, so adding DATA.DAT does not change
    // what a caller with the right letters gets.
    EXPECT_EQ(resolve("multi\\Data.dat").path, native("multi/Data.dat"));
}

// A name found by listing the folder is found again without a listing, but
// only while that entry is there: a file removed or made again in other
// letters is what the disk holds now.
TEST_F(ResolveTest, ANameFoundOnceFollowsTheDiskAfterwards) {
    for (const char* stored : {"KQSystem/Memo.Dat", "KQSystem/mEMO.dat"}) {
        writeNative(native(stored), "memo");
        // The first pass has to search for the name, the second may use what the first one
        // learned; both must give the entry as stored.
        for (int again = 0; again < 2; ++again) {
            Resolved r = resolve("kqsystem\\memo.dat");
            EXPECT_EQ(r.error, ERROR_SUCCESS) << stored;
            EXPECT_EQ(r.path, native(stored)) << stored;
        }
        // Removed before the next spelling is written, so the next round asks for the same path
        // while the name learned last is no longer there.
        std::filesystem::remove(native(stored));
    }
    Resolved gone = resolve("kqsystem\\memo.dat");
    EXPECT_EQ(gone.error, ERROR_FILE_NOT_FOUND);
    // With no entry left, the last name comes back in the letters of the request and not in those
    // of a file found earlier. The folder still takes its stored letters.
    EXPECT_EQ(gone.path, native("KQSystem/memo.dat"));
}

// A whole path found in other letters is found again without a walk, but only
// while what was found is there: a folder on the way renamed, a file removed,
// or either made again in other letters gives what the disk holds now.
TEST_F(ResolveTest, APathFoundOnceFollowsTheDiskAfterwards) {
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* path;  // relative to the data folder
        uint32_t error;
    };
    // Small letters throughout, so not one component matches exactly and each has to be found
    // among the stored names.
    const std::string asked = "sub\\deeper\\file.dat";
    // The expected path shows where the match ends after a change. Once Deeper is renamed to
    // Elsewhere, Sub still matches but "deeper" does not, so the rest stays as asked:
    // Sub/deeper/file.dat with ERROR_PATH_NOT_FOUND. An ASSERT inside a change only leaves that
    // lambda; the checks after it still run.
    const Case cases[] = {
        {"nothing changed", [] {}, "Sub/Deeper/File.Dat", ERROR_SUCCESS},
        {"the file removed", [] { ASSERT_TRUE(deleteFile("Sub\\Deeper\\File.Dat")); }, "Sub/Deeper/file.dat",
         ERROR_FILE_NOT_FOUND},
        {"the file renamed in other letters",
         [] { ASSERT_TRUE(moveFile("Sub\\Deeper\\File.Dat", "Sub\\Deeper\\FILE.dat", false)); },
         "Sub/Deeper/FILE.dat", ERROR_SUCCESS},
        {"a folder on the way renamed",
         [] { ASSERT_TRUE(moveFile("Sub\\Deeper", "Sub\\Elsewhere", false)); }, "Sub/deeper/file.dat",
         ERROR_PATH_NOT_FOUND},
        {"a folder on the way made again in other letters",
         [this] {
             // Done with the standard library and not with moveFile, so the platform layer is not
             // told of the change and has to notice it from the disk. The same goes for the
             // changes below.
             std::filesystem::rename(native("Sub/Deeper"), native("Sub/DEEPER"));
         },
         "Sub/DEEPER/File.Dat", ERROR_SUCCESS},
        {"the file made again beside a new folder",
         [this] {
             // The whole tree is replaced and each component comes back in other letters, so no
             // part of the path found before holds any more.
             std::filesystem::remove_all(native("Sub"));
             writeNative(native("SUB/deeper/FILE.DAT"), "again");
         },
         "SUB/deeper/FILE.DAT", ERROR_SUCCESS},
        // Names in capitals made beside what was found come first, as they do
        // for a path not asked for before.
        {"the file in capitals made beside it", [this] { writeNative(native("Sub/Deeper/FILE.DAT"), "caps"); },
         "Sub/Deeper/FILE.DAT", ERROR_SUCCESS},
        {"the folders in capitals made beside them",
         [this] { writeNative(native("SUB/DEEPER/FILE.DAT"), "caps"); }, "SUB/DEEPER/FILE.DAT", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both spellings go, because some cases leave SUB where the next one expects Sub. A
        // left-over SUB would come first in byte order and be found instead.
        std::filesystem::remove_all(native("Sub"));
        std::filesystem::remove_all(native("SUB"));
        writeNative(native("Sub/Deeper/File.Dat"), "deep");
        // This resolve comes before the change on purpose: it gives the lookup something to
        // remember, without which the case would only test a first search.
        ASSERT_EQ(resolve(asked).path, native("Sub/Deeper/File.Dat"));
        c.change();
        // Asked twice, because the first answer after the change may itself be remembered and must
        // be right the second time as well.
        for (int again = 0; again < 2; ++again) {
            Resolved r = resolve(asked);
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(r.path, native(c.path));
        }
    }
}

// Links on the way are followed as folders; a link as the last name is
// itself the match, even when it leads nowhere; a link to a file is no folder.
TEST_F(ResolveTest, SymbolicLinksResolveAsTheyStand) {
    ASSERT_EQ(::symlink(native("Sub").c_str(), native("Linked").c_str()), 0);
    ASSERT_EQ(::symlink(native("notes.txt").c_str(), native("NoteLink").c_str()), 0);
    ASSERT_EQ(::symlink(native("gone").c_str(), native("Dangling").c_str()), 0);
    // A lookup must examine entries without opening them: opening a pipe for reading waits until
    // someone writes to it, and the test would hang.
    ASSERT_EQ(::mkfifo(native("Pipe").c_str(), 0600), 0);
    struct Case {
        const char* in;
        const char* path;
        uint32_t error;
    };
    // The error depends on where the link stands. "Dangling" alone is found as itself, but
    // "Dangling\x.dat" needs a folder behind the link and gives ERROR_PATH_NOT_FOUND. Paths
    // through Linked keep that name and are not rewritten to Sub.
    const Case cases[] = {
        {"Linked\\Deeper\\File.Dat", "Linked/Deeper/File.Dat", ERROR_SUCCESS},
        {"linked\\deeper\\file.dat", "Linked/Deeper/File.Dat", ERROR_SUCCESS},
        {"Dangling", "Dangling", ERROR_SUCCESS},
        {"DANGLING", "Dangling", ERROR_SUCCESS},
        {"NoteLink\\x.dat", "NoteLink/x.dat", ERROR_PATH_NOT_FOUND},
        {"Dangling\\x.dat", "Dangling/x.dat", ERROR_PATH_NOT_FOUND},
        {"DANGLING\\x.dat", "Dangling/x.dat", ERROR_PATH_NOT_FOUND},
        {"Linked\\Deeper\\absent.dat", "Linked/Deeper/absent.dat", ERROR_FILE_NOT_FOUND},
        {"Linked\\Deeper\\FILE.DAT", "Linked/Deeper/File.Dat", ERROR_SUCCESS},
        {"Linked\\gone\\x.dat", "Linked/gone/x.dat", ERROR_PATH_NOT_FOUND},
        {"notelink", "NoteLink", ERROR_SUCCESS},
        {"Linked", "Linked", ERROR_SUCCESS},
        {"Pipe", "Pipe", ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        Resolved r = resolve(c.in);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.path, native(c.path));
        // A link, even one leading nowhere, is there as itself.
        bool there = false;
        EXPECT_EQ(resolve(c.in, false, &there).path, r.path);
        EXPECT_EQ(there, c.error == ERROR_SUCCESS);
        expectHandsOnItsLook(c.in, false, r);
    }
    // What a link leads to is never handed on, even when it is a regular file.
    std::optional<native::Status> file;
    // The flag may be left out with a null pointer while the status is still asked for.
    ASSERT_EQ(resolve("NoteLink", false, nullptr, &file).error, ERROR_SUCCESS);
    EXPECT_FALSE(file.has_value());
    ASSERT_EQ(resolve("notes.txt", false, nullptr, &file).error, ERROR_SUCCESS);
    EXPECT_TRUE(file.has_value());
}

TEST_F(ResolveTest, FoldsOnlyAsciiLetters) {
    writeNative(native("Caf\xC9.dat"), "x");  // capital E acute in Windows-1252
    // The ASCII letters differ from the stored name and are folded; the byte C9 is the same on
    // both sides.
    EXPECT_EQ(resolve("CAF\xC9.DAT").error, ERROR_SUCCESS);
    // E9 is the small letter to C9 and differs from it by 0x20, just as ASCII letters do. A fold
    // that flipped this bit without checking for A to Z would find the file here.
    Resolved lower = resolve("caf\xE9.dat");
    EXPECT_EQ(lower.error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(lower.path, native("caf\xE9.dat"));
}

TEST_F(ResolveTest, OverlongNamesAndEmptyPathsAreRefused) {
    // One byte more than the 255 that Linux file systems commonly allow for a name. The case with
    // 255 letters checks the last length that is still accepted.
    const std::string overlong(256, 'a');
    struct Case {
        std::string in;
        uint32_t error;
    };
    // A missing folder before the overlong name is reported first.
    const Case cases[] = {
        {overlong, ERROR_FILENAME_EXCED_RANGE},
        {std::string(255, 'a'), ERROR_SUCCESS},
        {"Sub\\Deeper\\" + overlong, ERROR_FILENAME_EXCED_RANGE},
        {"sub\\" + overlong + "\\x", ERROR_FILENAME_EXCED_RANGE},
        {"Sub\\Missing\\" + overlong, ERROR_PATH_NOT_FOUND},
        {"notes.txt\\" + overlong, ERROR_PATH_NOT_FOUND},
        {"", ERROR_PATH_NOT_FOUND},
    };
    // Resolved for creation, so that a missing last name is no error in itself and the 255-letter
    // name can succeed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(resolve(c.in, true).error, c.error);
    }
}

// A zero byte inside a name would have the system act on the path before it:
// a folder there made an exclusive create look like a taken name, and a file
// there was opened in the name's place.
TEST_F(ResolveTest, ANameWithAZeroByteIsRefusedAndNothingIsTouched) {
    // Every file and folder of the data folder with what each file holds.
    auto snapshot = [&] {
        // A map keeps the entries in path order, so two snapshots compare equal whatever order the
        // folder iterator gives.
        std::map<std::string, std::string> all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(native("")))
            all[e.path().string()] = e.is_regular_file() ? readNative(e.path().string()) : "<folder>";
        return all;
    };
    const auto before = snapshot();
    // Built by count, because a string made from a literal would end at the zero byte.
    const std::string zero(1, '\0');
    // Cut at the zero byte, these would read as an existing folder, an existing file and a new
    // name: "Sub", "notes.txt" and "new".
    const std::string names[] = {"Sub" + zero + "\\CX00001.$$$", "notes.txt" + zero + "x", "new" + zero + ".dat"};
    for (const std::string& name : names) {
        // The trace shows the length, which tells the three apart without putting a zero byte into
        // the output.
        SCOPED_TRACE(name.size());
        EXPECT_EQ(resolve(name, true).error, ERROR_INVALID_NAME);
        File f;
        // Both dispositions that can create are tried, as a shortened name would mislead them
        // differently: CreateNew would report a taken name, and OpenAlways would open the existing
        // file or create one called "new".
        EXPECT_FALSE(f.open(name, File::Read | File::Write, 0, File::Disposition::CreateNew));
        EXPECT_EQ(getLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(f.open(name, File::Read | File::Write, 0, File::Disposition::OpenAlways));
        EXPECT_EQ(getLastError(), ERROR_INVALID_NAME);
        EXPECT_FALSE(createDirectory(name));
    }
    EXPECT_EQ(snapshot(), before);
}

using FolderOpsTest = ResolveTest;

TEST_F(FolderOpsTest, CreateDirectoryKeepsTheGivenCaseAndReportsExistingAndMissingParents) {
    ASSERT_TRUE(createDirectory("kqsystem\\NewFolder"));
    EXPECT_TRUE(namesIn(native("KQSystem")).count("NewFolder"));
    EXPECT_TRUE(std::filesystem::is_directory(native("KQSystem/NewFolder")));

    // Another spelling of the folder just made counts as the same name. On the disk itself the two
    // could stand side by side, so the refusal has to come from the lookup.
    EXPECT_FALSE(createDirectory("KQSYSTEM\\newfolder"));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    // A file in the way gives the same error as a folder would.
    EXPECT_FALSE(createDirectory("notes.txt"));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(createDirectory("Nope\\Child"));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FolderOpsTest, CreateDirectoriesReusesExistingFoldersWhateverTheirCase) {
    ASSERT_TRUE(createDirectories("SUB\\deeper\\New\\Leaf"));
    EXPECT_TRUE(std::filesystem::is_directory(native("Sub/Deeper/New/Leaf")));
    // A second folder "deeper" beside Deeper would show here: the first two components must be
    // matched and only New and Leaf made.
    EXPECT_EQ(namesIn(native("Sub")), std::set<std::string>{"Deeper"});
    EXPECT_TRUE(createDirectories("sub\\deeper\\new\\leaf"));  // already there

    // The two failures differ by position: a file where a folder is needed on the way is a missing
    // path, a file as the last name is a name already taken.
    EXPECT_FALSE(createDirectories("notes.txt\\x"));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(createDirectories("Sub\\Deeper\\file.dat"));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(FolderOpsTest, RemoveDirectoryRefusesNonEmptyFoldersAndFiles) {
    EXPECT_FALSE(removeDirectory("sub"));
    EXPECT_EQ(getLastError(), ERROR_DIR_NOT_EMPTY);
    // Other errors than those of deleteFile: a file given to removeDirectory is ERROR_DIRECTORY,
    // while a folder given to deleteFile is ERROR_ACCESS_DENIED.
    EXPECT_FALSE(removeDirectory("notes.txt"));
    EXPECT_EQ(getLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(removeDirectory("gone"));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);

    std::filesystem::create_directory(native("Empty"));
    EXPECT_TRUE(removeDirectory("EMPTY"));
    EXPECT_FALSE(existsNative(native("Empty")));
}

TEST_F(FolderOpsTest, DeleteFileFindsTheFileInAnyCaseAndReportsWhatIsMissing) {
    EXPECT_TRUE(deleteFile("KQSYSTEM\\kqclient.DAT"));
    EXPECT_FALSE(existsNative(native("KQSystem/KQClient.dat")));

    EXPECT_FALSE(deleteFile("KQSYSTEM\\kqclient.DAT"));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    // A missing folder and a missing file are told apart, as in resolve: "nowhere" ends the match
    // before the last name is looked at.
    EXPECT_FALSE(deleteFile("nowhere\\kqclient.DAT"));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(deleteFile("sub"));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(existsNative(native("Sub")));
}

TEST_F(FolderOpsTest, ReadOnlyAttributeProtectsAFileUntilCleared) {
    ASSERT_TRUE(setFileAttributes("notes.txt", FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(getFileAttributes("NOTES.TXT"), FILE_ATTRIBUTE_READONLY);
    // Checked on the disk as well: the attribute shows as a missing write permission for the
    // owner.
    EXPECT_EQ(
        std::filesystem::status(native("notes.txt")).permissions() & std::filesystem::perms::owner_write,
        std::filesystem::perms::none);

    // On a POSIX system removing or renaming over a file depends on the permissions of its folder,
    // not on its own. The platform layer has to refuse this itself; without its check the delete
    // would go through.
    EXPECT_FALSE(deleteFile("notes.txt"));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    // Overwriting is allowed in both calls, so the read-only target is the one reason left for the
    // refusal.
    EXPECT_FALSE(copyFile("sub\\deeper\\file.dat", "notes.txt", false));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(moveFile("sub\\deeper\\file.dat", "notes.txt", true));
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(readNative(native("notes.txt")), "notes");

    ASSERT_TRUE(setFileAttributes("notes.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(getFileAttributes("notes.txt"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(deleteFile("notes.txt"));
}

TEST_F(FolderOpsTest, AttributesOfFoldersAndMissingNames) {
    EXPECT_EQ(getFileAttributes("sub"), FILE_ATTRIBUTE_DIRECTORY);
    // Both failures return the same invalid value; only the last error says whether the name or a
    // folder on the way is missing.
    EXPECT_EQ(getFileAttributes("sub\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(getFileAttributes("nothing\\nothing"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(FolderOpsTest, ExistenceTests) {
    EXPECT_TRUE(fileExists("kqsystem\\KQCLIENT.dat"));
    EXPECT_TRUE(fileExists("SUB"));  // folders count, as with the Windows access test
    EXPECT_FALSE(fileExists("kqsystem\\other.dat"));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fileExists("other\\other.dat"));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);

    EXPECT_TRUE(directoryExists("sub\\DEEPER"));
    EXPECT_FALSE(directoryExists("notes.txt"));
    EXPECT_FALSE(directoryExists("none"));
}

TEST_F(FolderOpsTest, ListDirectoryIsSortedWithoutDotEntries) {
    writeNative(native("Sub/b.dat"), "12345");
    writeNative(native("Sub/A.dat"), "1");
    ::chmod(native("Sub/A.dat").c_str(), 0444);
    // A time in whole seconds, so it can be compared exactly with the entry's mtime, which counts
    // seconds.
    std::filesystem::last_write_time(native("Sub/b.dat"),
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::sys_seconds(std::chrono::seconds(1700000000))));

    bool ok = false;
    std::vector<DirEntry> entries = listDirectory("SUB", &ok);
    ASSERT_TRUE(ok);
    // A.dat, Deeper and b.dat: neither "." nor ".." is counted. The order is that of the bytes, so
    // capitals come before small letters and the folder stands between the two files.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "A.dat");
    EXPECT_EQ(entries[0].attributes, FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(entries[0].size, 1u);
    EXPECT_EQ(entries[1].name, "Deeper");
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_EQ(entries[1].attributes, FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(entries[2].name, "b.dat");
    EXPECT_FALSE(entries[2].isDirectory);
    EXPECT_EQ(entries[2].size, 5u);
    EXPECT_EQ(entries[2].mtime, 1700000000);
    EXPECT_EQ(entries[2].attributes, FILE_ATTRIBUTE_NORMAL);

    DirEntry one;
    ASSERT_TRUE(getEntry("sub\\B.DAT", &one));
    // The entry carries its stored name, not the letters it was asked for in.
    EXPECT_EQ(one.name, "b.dat");
    EXPECT_EQ(one.size, 5u);
}

// The folders of a listing are those listDirectory marks as folders: a link
// counts by what it leads to, a dangling one, a pipe and a file are none.
TEST_F(FolderOpsTest, ListSubfoldersGivesTheFoldersOfTheListing) {
    std::filesystem::create_directories(native("Sub/b-folder"));
    std::filesystem::create_directories(native("Sub/A-folder"));
    ASSERT_EQ(::symlink(native("KQSystem").c_str(), native("Sub/to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(native("notes.txt").c_str(), native("Sub/to-file").c_str()), 0);
    ASSERT_EQ(::symlink(native("gone").c_str(), native("Sub/dangling").c_str()), 0);
    ASSERT_EQ(::mkfifo(native("Sub/pipe").c_str(), 0600), 0);
    writeNative(native("Sub/file.dat"), "data");

    bool ok = false;
    const std::vector<std::string> folders = listSubfolders("sub", &ok);
    ASSERT_TRUE(ok);
    // Byte order again: A and D before b and t. The link to a folder is listed under its own name,
    // the other links and the pipe are not.
    EXPECT_EQ(folders, (std::vector<std::string>{"A-folder", "Deeper", "b-folder", "to-folder"}));
    // The same answer is worked out from listDirectory, so the two functions cannot drift apart in
    // what they call a folder.
    std::vector<std::string> marked;
    for (const DirEntry& e : listDirectory("sub"))
        if (e.isDirectory) marked.push_back(e.name);
    EXPECT_EQ(folders, marked);

    struct Failure {
        const char* path;
        uint32_t error;
    };
    for (const Failure& f : {Failure{"missing", ERROR_PATH_NOT_FOUND}, Failure{"notes.txt", ERROR_DIRECTORY},
                             Failure{"missing\deeper", ERROR_PATH_NOT_FOUND}}) {
        SCOPED_TRACE(f.path);
        // Set to true before each call, so the failure has to clear it.
        ok = true;
        EXPECT_TRUE(listSubfolders(f.path, &ok).empty());
        EXPECT_FALSE(ok);
        EXPECT_EQ(getLastError(), f.error);
    }
    ASSERT_TRUE(createDirectory("Empty"));
    EXPECT_TRUE(listSubfolders("empty", &ok).empty());
    EXPECT_TRUE(ok);
}

TEST_F(FolderOpsTest, ListDirectoryFailuresAreToldApartFromAnEmptyFolder) {
    std::filesystem::create_directory(native("Empty"));
    bool ok = false;
    // An empty result alone says nothing: only the flag tells an empty folder from one that could
    // not be listed.
    EXPECT_TRUE(listDirectory("empty", &ok).empty());
    EXPECT_TRUE(ok);

    // A missing folder is a missing path here even as the last name, where removeDirectory and
    // getFileAttributes give ERROR_FILE_NOT_FOUND.
    EXPECT_TRUE(listDirectory("missing", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(listDirectory("notes.txt", &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(getLastError(), ERROR_DIRECTORY);
}

TEST_F(FolderOpsTest, MoveFileRenamesIntoExistingFoldersKeepingTheNewNamesCase) {
    ASSERT_TRUE(moveFile("NOTES.TXT", "kqsystem\\Moved.Txt", false));
    EXPECT_FALSE(existsNative(native("notes.txt")));
    EXPECT_EQ(readNative(native("KQSystem/Moved.Txt")), "notes");
}

TEST_F(FolderOpsTest, MoveFileThatOnlyChangesCaseRenamesTheEntry) {
    // The target matches the source's own entry when letter case is ignored. It must not count as
    // an existing file, or this rename would fail without replace.
    ASSERT_TRUE(moveFile("notes.txt", "NOTES.TXT", false));
    EXPECT_EQ(namesIn(tmp_.path()).count("NOTES.TXT"), 1u);
    EXPECT_EQ(namesIn(tmp_.path()).count("notes.txt"), 0u);
    EXPECT_EQ(readNative(native("NOTES.TXT")), "notes");
}

TEST_F(FolderOpsTest, MoveFileOntoAnExistingFileNeedsReplace) {
    EXPECT_FALSE(moveFile("notes.txt", "KQSYSTEM\\KQCLIENT.DAT", false));
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(readNative(native("notes.txt")), "notes");
    EXPECT_EQ(readNative(native("KQSystem/KQClient.dat")), "client");

    ASSERT_TRUE(moveFile("notes.txt", "KQSYSTEM\\KQCLIENT.DAT", true));
    EXPECT_FALSE(existsNative(native("notes.txt")));
    // A replaced file keeps its stored spelling although the caller wrote capitals, so no second
    // entry appears. Only a rename of an entry onto itself changes its letters.
    EXPECT_EQ(namesIn(native("KQSystem")), std::set<std::string>{"KQClient.dat"});
    EXPECT_EQ(readNative(native("KQSystem/KQClient.dat")), "notes");
}

TEST_F(FolderOpsTest, MoveFileReportsMissingSourceAndMissingTargetFolder) {
    EXPECT_FALSE(moveFile("absent.txt", "x.txt", false));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(moveFile("notes.txt", "NoFolder\\x.txt", false));
    EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(readNative(native("notes.txt")), "notes");
}

TEST_F(FolderOpsTest, MoveFileAcrossFileSystemsCopiesAndDeletes) {
    struct stat here {
    }, shm{};
    // Within one file system a plain rename would do the whole move and the copying would go
    // untested, so the test is skipped unless /dev/shm is another device and can be written to.
    if (::stat(tmp_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    std::string pattern = "/dev/shm/migrata-move-XXXXXX";
    // mkdtemp writes the real folder name over the X's in place, so pattern can only be used as a
    // path after this call.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string elsewhere = pattern;

    // Result, error and content are kept first and the folder removed before anything is asserted,
    // because a failed ASSERT returns at once and would leave it behind.
    bool moved = moveFile("kqsystem\\kqclient.dat", elsewhere + "/Client.DAT", false);
    const uint32_t error = getLastError();
    const std::string content = readNative(elsewhere + "/Client.DAT");
    std::filesystem::remove_all(elsewhere);

    ASSERT_TRUE(moved) << error;
    EXPECT_EQ(content, "client");
    EXPECT_FALSE(existsNative(native("KQSystem/KQClient.dat")));
}

TEST_F(FolderOpsTest, MoveAcrossFileSystemsDeletesTheSourceOnlyOnceTheCopyIsOnDisk) {
    struct stat here {
    }, shm{};
    if (::stat(tmp_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        here.st_dev == shm.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system at /dev/shm";
    std::string pattern = "/dev/shm/migrata-move-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // Removes the folder on each way out of the test, including an ASSERT that returns from within
    // the loop.
    struct Remove {
        std::string folder;
        ~Remove() { std::filesystem::remove_all(folder); }
    } elsewhere{pattern};
    const std::string target = elsewhere.folder + "/Target.dat";

    struct Case {
        const char* what;
        FailSync fail;
        bool olderTarget;
    };
    // The copy's flush is refused with and without an older target, because the two must end
    // differently: the older file stays, or no target appears at all.
    const Case cases[] = {
        {"the copy's flush fails", FailSync::file, false},
        {"the copy's flush fails over an older target", FailSync::file, true},
        {"the folder's flush fails", FailSync::folder, false},
        {"both flushes succeed", FailSync::none, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, as a move that succeeds takes the source away.
        writeNative(native("Move.dat"), "the only copy of the records");
        std::filesystem::remove(target);
        if (c.olderTarget) writeNative(target, "older");
        // Zeroed after the set-up's writes, so the counts are those of the move alone.
        gFileSyncs = 0;
        gFolderSyncs = 0;
        // Armed around the move only. The error is taken right after it, before the checks make
        // other calls.
        gFailSync = c.fail;
        const bool moved = moveFile("move.dat", target, true);
        const uint32_t error = getLastError();
        gFailSync = FailSync::none;

        if (c.fail == FailSync::none) {
            ASSERT_TRUE(moved) << error;
            EXPECT_EQ(readNative(target), "the only copy of the records");
            EXPECT_FALSE(existsNative(native("Move.dat")));
            EXPECT_GE(gFileSyncs.load(), 1);
            EXPECT_GE(gFolderSyncs.load(), 1);
        } else {
            EXPECT_FALSE(moved);
            // The caller is told that the move between devices failed, not the EIO that the flush
            // gave.
            EXPECT_EQ(error, ERROR_NOT_SAME_DEVICE);
            // The rule the test is about: as long as either flush has failed, the source must
            // still be there with all its bytes.
            EXPECT_EQ(readNative(native("Move.dat")), "the only copy of the records");
            // A copy that never reached the disk does not take the older file's place.
            if (c.fail == FailSync::file && c.olderTarget) {
                EXPECT_EQ(readNative(target), "older");
            } else {
                // When the folder's flush fails, the copy may already stand under the target's
                // name and has to be taken away again. That case starts without an older target,
                // so nothing is expected in its place.
                EXPECT_FALSE(existsNative(target));
            }
        }
        // Nothing half-made is left beside the target.
        for (const std::string& name : namesIn(elsewhere.folder)) EXPECT_EQ(name, "Target.dat");
    }
}

TEST_F(FolderOpsTest, CopyFileCopiesBytesAndTimeAndHonoursFailIfExists) {
    // A time long past, so a copy that merely got the time of its making could not pass.
    std::filesystem::last_write_time(native("notes.txt"),
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::sys_seconds(std::chrono::seconds(1600000000))));
    ASSERT_TRUE(copyFile("NOTES.TXT", "sub\\Copy.Txt", true));
    EXPECT_EQ(readNative(native("Sub/Copy.Txt")), "notes");
    DirEntry copied;
    ASSERT_TRUE(getEntry("sub\\copy.txt", &copied));
    EXPECT_EQ(copied.mtime, 1600000000);

    // An existing target is ERROR_FILE_EXISTS for a copy, while moveFile and createDirectory
    // report ERROR_ALREADY_EXISTS; callers that compare the code must mind the difference.
    EXPECT_FALSE(copyFile("kqsystem\\kqclient.dat", "SUB\\COPY.TXT", true));
    EXPECT_EQ(getLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(readNative(native("Sub/Copy.Txt")), "notes");

    // Overwriting brings the new bytes but keeps the entry's spelling, Copy.Txt, as the listing
    // below confirms.
    ASSERT_TRUE(copyFile("kqsystem\\kqclient.dat", "SUB\\COPY.TXT", false));
    EXPECT_EQ(readNative(native("Sub/Copy.Txt")), "client");
    EXPECT_EQ(namesIn(native("Sub")), (std::set<std::string>{"Copy.Txt", "Deeper"}));

    EXPECT_FALSE(copyFile("missing.txt", "x.txt", false));
    EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FolderOpsTest, CopyFileOntoItselfLeavesItAlone) {
    // Both names lead to one entry. Overwriting is allowed, so without a check for this the file
    // could be emptied as the target before it is read as the source.
    EXPECT_FALSE(copyFile("notes.txt", "NOTES.txt", false));
    EXPECT_EQ(getLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(readNative(native("notes.txt")), "notes");
}

// A copy put in a file's place with a progress callback: told after each run
// while the bytes are still going to the work name, never past the source's
// size before the end, and the copy is the source byte for byte.
TEST_F(FolderOpsTest, ReplaceWithCopyTellsItsProgressAsItCopies) {
    // The sizes are built from the copy's own run length, so the expected reports hold if that
    // constant changes: an empty file still gets one, an exact run gets no extra one at its end,
    // and two runs with 12345 bytes more give three.
    const uint64_t run = kCopyRunBytes;
    const struct {
        const char* what;
        uint64_t size;
        size_t reports;
    } cases[] = {
        {"empty", 0, 1},
        {"one run exactly", run, 1},
        {"two runs and a part", 2 * run + 12345, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(size_t(c.size), '\0');
        // Fills the file from a simple number sequence, taking the top byte since the low bits
        // repeat soon. A run left out, doubled or put in the wrong place would then show. The seed
        // follows the size, so each run of the test gives the same bytes.
        uint32_t x = uint32_t(c.size) | 1;
        for (char& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = char(x >> 24);
        }
        writeNative(native("source.dat"), bytes);
        writeNative(native("target.dat"), "what was there");
        testsupport::BarWatch bar;
        std::vector<uint64_t> onDisk;  // the work copy's size at each report
        // Each report also measures the work copy on the disk. file_size throws if that file is
        // absent, so even the last report has to come before the copy is moved into the target's
        // place.
        ASSERT_TRUE(replaceWithCopy("SOURCE.DAT", "target.dat", [&](uint64_t done, uint64_t total) {
            bar(int64_t(done), int64_t(total));
            onDisk.push_back(std::filesystem::file_size(native("target.dat.copying")));
        })) << getLastError();
        // Compared inside EXPECT_TRUE, so a mismatch does not print both contents in full.
        EXPECT_TRUE(readNative(native("target.dat")) == bytes);
        EXPECT_FALSE(existsNative(native("target.dat.copying")));
        EXPECT_EQ(bar.fault(), "");
        EXPECT_TRUE(bar.endsFull());
        // An ASSERT, because the loop below uses the same index for the reports and for onDisk.
        ASSERT_EQ(bar.reports.size(), c.reports);
        for (size_t i = 0; i < bar.reports.size(); ++i) {
            EXPECT_EQ(bar.reports[i].total, int64_t(c.size));
            // What is reported as done must already be in the file: at the second of three reports
            // both numbers are twice the run length. Bytes still held in a buffer would make the
            // file shorter than the report.
            EXPECT_EQ(onDisk[i], uint64_t(bar.reports[i].done));
        }
    }
}

}  // namespace
}  // namespace platform
