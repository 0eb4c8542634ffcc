/*
 * Tests the path, file, search and process helpers of hvfileutil on a real POSIX file system,
 * while most paths passed in and expected back use backslashes and drive letters. Most tests build
 * on a fixture whose temporary folder is the data folder: they prepare the disk with native calls,
 * run a helper, then check its result, the disk and the error reports gathered in handler_.
 * Reports add up within a test, so handler_ is cleared before a later step that expects an exact
 * list. Two tests fork, so that a changed user or descriptor limit stays in the child, which
 * answers through its exit status.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "files/files_fixture.h"
#include "files/hvfileutil.h"
#include "platform/spawn.h"
#include "platform/winerror.h"

namespace {

using files_test::DataFolderTest;
using files_test::existsNative;
using files_test::readNative;
using files_test::writeNative;

// Turns every slash into a backslash and adds no drive, so /tmp/ab becomes \tmp\ab. The string is
// taken by value, which leaves the caller's copy as it was.
std::string suiteForm(std::string native) {
    std::replace(native.begin(), native.end(), '/', '\\');
    return native;
}

class FileUtil : public DataFolderTest {};

TEST_F(FileUtil, DataFolderIsKeptInTheSuitesFormWithAFinalBackslash) {
    EXPECT_EQ(hviPath(), suiteForm(tmp_.path()) + "\\");
    EXPECT_EQ(hvGetCWD(), hviPath());
    EXPECT_EQ(platform::toNative(hviPath()), tmp_.path());
}

TEST_F(FileUtil, AFolderInsideATemporaryFolderIsNeverTheDataFolder) {
    const std::string before = hviPath();
    // The folder has to exist, or the refusal below could be put down to a missing folder instead
    // of its place inside a temporary one.
    std::filesystem::create_directories(native("HVITemp1"));
    EXPECT_FALSE(hvchdir(tmp_.path() + "/HVITemp1"));
    EXPECT_EQ(handler_.codes(), std::vector<int>{1180});
    EXPECT_EQ(hviPath(), before);
}

TEST_F(FileUtil, PrependCwdJoinsRelativePathsAndLeavesAbsoluteOnes) {
    const std::string data = hviPath();
    struct Case {
        std::string in;
        std::string out;
    };
    // Relative names get the data folder in front and their slashes turned. "C:w9log.dat" has a
    // drive but no root, and still counts as complete: it must come back without the data folder.
    const std::vector<Case> cases = {
        {"KQSYSTEM/KQCLIENT.DAT", data + "KQSYSTEM\\KQCLIENT.DAT"},
        {"w9log.dat", data + "w9log.dat"},
        {"C:\\HVI\\w9log.dat", "C:\\HVI\\w9log.dat"},
        {"C:w9log.dat", "C:w9log.dat"},
        {"\\\\server\\share\\f.dat", "\\\\server\\share\\f.dat"},
        {"//server/share/f.dat", "\\\\server\\share\\f.dat"},
        // The data folder has no drive here: a rooted path is the root of the
        // one file system.
        {"\\tmp\\x.dat", "\\tmp\\x.dat"},
    };
    for (const Case& c : cases) EXPECT_EQ(prependCWD(c.in), c.out) << c.in;
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileUtil, PrependCwdWithoutADataFolderIsError1210) {
    // An empty data folder leaves nothing to put in front of a relative name. Only the report
    // matters here, so the returned path is ignored.
    platform::setDataFolder("");
    prependCWD("w9log.dat");
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1210);
    EXPECT_EQ(handler_.reports[0].location, 1);
    EXPECT_EQ(handler_.reports[0].source, ".\\hvfileutil");
}

TEST(PathHelpers, AbsolutePathsFixPathAndShortNames) {
    struct AbsCase {
        const char* path;
        bool absolute;
    };
    // A leading quote does not hide the drive behind it, and a bare "C:" is enough. A root needs
    // something after it: "\data" is absolute, a lone "\" is not.
    const AbsCase abs[] = {
        {"\"C:\\x\\y.txt\"", true},
        {"C:", true},
        {"\\\\srv\\share", true},
        {"\\data", true},
        {"/data", true},
        {"x", false},
        {"\\", false},
        {"", false},
        {"data\\x", false},
    };
    for (const AbsCase& c : abs) EXPECT_EQ(isAbsolutePath(c.path), c.absolute) << c.path;

    // The flag decides whether the path ends in a separator: true adds one only if it is absent,
    // false strips it, be it a slash or a backslash. An empty path stays empty even with true,
    // since a lone backslash would name the root.
    EXPECT_EQ(fixPath("C:\\data", true), "C:\\data\\");
    EXPECT_EQ(fixPath("C:\\data\\", true), "C:\\data\\");
    EXPECT_EQ(fixPath("C:\\data/", false), "C:\\data");
    EXPECT_EQ(fixPath("C:\\data", false), "C:\\data");
    EXPECT_EQ(fixPath("", true), "");

    // A short name has at most eight characters: ABCDEFGH passes and ABCDEFGHI, with nine, fails.
    // An underscore is accepted and a hyphen is not. Empty is valid, but a null pointer is
    // refused.
    EXPECT_TRUE(validShortFname("AB_12"));
    EXPECT_TRUE(validShortFname(""));
    EXPECT_TRUE(validShortFname("ABCDEFGH"));
    EXPECT_FALSE(validShortFname("ABCDEFGHI"));
    EXPECT_FALSE(validShortFname("AB-12"));
    EXPECT_FALSE(validShortFname(nullptr));
}

TEST(PathHelpers, NameComponentsSplitLikeWindows) {
    const std::string path = "C:\\HVI\\data\\notes.txt";
    EXPECT_EQ(extension(path), ".txt");
    EXPECT_EQ(rootname(path), "notes");
    EXPECT_EQ(filename(path), "notes.txt");
    EXPECT_EQ(dirname(path), "C:\\HVI\\data\\");
    EXPECT_EQ(drivename(path), "C:");
    // NC_DIRECTORY gives the folder without its drive, unlike dirname above, which keeps "C:" in
    // front. Both keep the final backslash.
    EXPECT_EQ(getNameComponent(path, NC_DIRECTORY), "\\HVI\\data\\");
    // A selector that matches no component yields an empty string.
    EXPECT_EQ(getNameComponent(path, 7), "");
    EXPECT_EQ(dirname("w9log.dat"), "");
    // Only the last dot splits a name, so archive.tar.gz gives ".gz" and "archive.tar"; the two
    // parts joined always give the file name back.
    EXPECT_EQ(extension("archive.tar.gz"), ".gz");
    EXPECT_EQ(rootname("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(extension("README"), "");
}

TEST_F(FileUtil, AccessTestsDrivesFoldersAndReadOnlyFiles) {
    writeNative(native("plain.dat"), "x");
    writeNative(native("locked.dat"), "x");
    ::chmod(native("locked.dat").c_str(), 0444);
    std::filesystem::create_directories(native("sub"));
    struct Case {
        std::string path;
        int mode;
        int result;
    };
    // Modes follow the access() convention: 0 asks for existence, 2 for writing, 4 for reading, 6
    // for both. The refusal of mode 2 on locked.dat has to hold for root too, although the kernel
    // would let root write there. The last name is 261 characters long, one more than the Windows
    // MAX_PATH of 260.
    const std::vector<Case> cases = {
        {"plain.dat", 0, 0},
        {"PLAIN.DAT", 6, 0},
        {"locked.dat", 4, 0},
        {"locked.dat", 2, -1},
        {"missing.dat", 0, -1},
        {"sub\\", 0, 0},
        {"sub\\", 2, 0},
        {"C:", 0, 0},
        {"1:", 0, -1},
        {"", 0, -1},
        {std::string(261, 'a'), 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(hvAccess(c.path, c.mode), c.result) << c.path << " " << c.mode;
    EXPECT_TRUE(hvFileExists("Plain.Dat"));
}

// What the process may really do, which the owner's bits do not tell: files and
// folders of its own user with their bits, and (run as root, so the test can
// make them) those of another user and of a group it belongs to. The tests run
// in a child that, under root, becomes the unprivileged user 65534, since root
// may read and write anything.
TEST_F(FileUtil, AccessAnswersWhatThisProcessMayReallyDo) {
    const bool root = ::geteuid() == 0;
    const uid_t me = root ? 65534 : ::geteuid();
    const gid_t myGroup = root ? 65534 : ::getegid();
    // An entry that is mine goes to the user and group the child runs as. A myGroupOnly entry
    // belongs to root but to the child's group. With neither flag it stays with root, because such
    // entries are made only in a run as root.
    struct Entry {
        const char* name;
        bool folder;
        mode_t mode;
        bool mine;
        bool myGroupOnly;
    };
    const Entry entries[] = {
        {"mine.dat", false, 0600, true, false},     {"writeonly.dat", false, 0200, true, false},
        {"readonly.dat", false, 0444, true, false}, {"mydir", true, 0700, true, false},
        {"mydir-ro", true, 0500, true, false},      {"mydir-noread", true, 0300, true, false},
        {"theirs.dat", false, 0644, false, false},  {"private.dat", false, 0600, false, false},
        {"theirdir", true, 0755, false, false},     {"group.dat", false, 0660, false, true},
        {"groupdir", true, 0770, false, true},
    };
    // The child must still be able to pass through this folder after it has given up root. Without
    // the search bit for others, every lookup in it would fail and hide what the entries' own bits
    // say.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
    for (const Entry& e : entries) {
        // Only root can give files away, so a normal run makes just its own entries. The group
        // entries are not marked as mine and are skipped here too.
        if (!e.mine && !root) continue;
        const std::string path = native(e.name);
        if (e.folder)
            std::filesystem::create_directories(path);
        else
            writeNative(path, "x");
        if (e.mine) {
            ASSERT_EQ(::chown(path.c_str(), me, myGroup), 0) << e.name;
        }
        if (e.myGroupOnly) {
            ASSERT_EQ(::chown(path.c_str(), 0, myGroup), 0) << e.name;
        }
        // The mode is set last: the umask can no longer alter it, and content could not be written
        // by a normal user into a file that is already 0444.
        ASSERT_EQ(::chmod(path.c_str(), e.mode), 0) << e.name;
    }
    // needsRoot marks the rows whose entries exist only when the setup ran as root. Without root
    // they would answer -1 merely because the file is absent.
    struct Case {
        std::string path;
        int mode;
        int result;
        bool needsRoot;
    };
    // The class of bits that applies decides the answer. theirs.dat is 0644, so the child gets the
    // bits for others: 4 passes, while 2 and 6 fail. group.dat is 0660 and passes 6 through the
    // group. private.dat is 0600 and still answers 0 to mode 0, as existence needs no right on the
    // file itself. Mode 6 needs both rights, which is why mydir-ro at 0500 refuses it.
    const std::vector<Case> cases = {
        {"mine.dat", 6, 0, false},       {"MINE.DAT", 2, 0, false},       {"writeonly.dat", 2, 0, false},
        {"writeonly.dat", 4, -1, false}, {"writeonly.dat", 6, -1, false}, {"readonly.dat", 4, 0, false},
        {"readonly.dat", 2, -1, false},  {"mydir", 6, 0, false},          {"mydir\\", 6, 0, false},
        {"mydir-ro", 4, 0, false},       {"mydir-ro", 2, -1, false},      {"mydir-ro\\", 6, -1, false},
        {"mydir-noread", 2, 0, false},   {"mydir-noread", 4, -1, false},  {"missing.dat", 4, -1, false},
        {"theirs.dat", 0, 0, true},      {"theirs.dat", 4, 0, true},      {"theirs.dat", 2, -1, true},
        {"theirs.dat", 6, -1, true},     {"private.dat", 0, 0, true},     {"private.dat", 4, -1, true},
        {"theirdir", 4, 0, true},        {"theirdir", 2, -1, true},       {"theirdir\\", 6, -1, true},
        {"group.dat", 6, 0, true},       {"groupdir", 6, 0, true},
    };
    // Failed expectations in the child would stay in its copy of the test state, so the wrong
    // answers travel to the parent as text through this pipe.
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit on every path. If it returned, it would go on running the
    // rest of the test program as a second copy.
    if (child == 0) {
        ::close(pipeFds[0]);
        // The order matters: the groups and the group id are changed while the process is still
        // root, because after setresuid it no longer may. Setting the real, effective and saved
        // ids together leaves no way back to root.
        if (root && (::setgroups(1, &myGroup) != 0 || ::setresgid(myGroup, myGroup, myGroup) != 0 ||
                     ::setresuid(me, me, me) != 0))
            ::_exit(2);
        std::string wrong;
        for (const Case& c : cases) {
            if (c.needsRoot && !root) continue;
            const int got = hvAccess(c.path, c.mode);
            if (got != c.result)
                wrong += c.path + " mode " + std::to_string(c.mode) + ": " + std::to_string(got) + "\n";
        }
        // A write that fails or is cut short ends in status 3, so lost text cannot pass for an
        // empty list of wrong answers.
        const bool sent =
            ::write(pipeFds[1], wrong.data(), wrong.size()) == static_cast<ssize_t>(wrong.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(pipeFds[1]);
    std::string wrong;
    char buffer[256];
    // The loop ends when every write end is closed, which is why the parent closed its own first.
    // Reading before waitpid also keeps a child with more text than the pipe holds from blocking
    // forever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        wrong.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The status is checked along with the text because a child that stopped early sends nothing,
    // and an empty text alone would look like success.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not become the unprivileged user";
    EXPECT_EQ(wrong, "") << "cases answered wrongly (path, mode: answer)";
}

TEST_F(FileUtil, RemoveDeletesReadOnlyFilesAndTakesMissingOnesAsDone) {
    writeNative(native("ro.dat"), "x");
    ::chmod(native("ro.dat").c_str(), 0444);
    // The name differs in case from the stored ro.dat, so this covers the case-blind lookup as
    // well as the read-only mode.
    EXPECT_TRUE(hvRemove("RO.DAT"));
    EXPECT_FALSE(existsNative(native("ro.dat")));
    EXPECT_TRUE(hvRemove("never-there.dat"));
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileUtil, RemoveReportsWhatItCannotDelete) {
    std::filesystem::create_directories(native("folder.dat"));
    // A folder cannot be deleted as a file, not even by root, which makes the failure certain. The
    // second argument silences the report but not the false result.
    EXPECT_FALSE(hvRemove("folder.dat", 1));
    EXPECT_TRUE(handler_.reports.empty()) << "quiet";
    EXPECT_FALSE(hvRemove("folder.dat"));
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1030);
    EXPECT_EQ(handler_.reports[0].message, "filename folder.dat");
    // Besides the report, the name is left in the shared gv state, in the form the caller passed.
    EXPECT_EQ(gv->gvErrFileName, "folder.dat");
}

TEST_F(FileUtil, MoveFileFlags) {
    writeNative(native("old.dat"), "old");
    writeNative(native("new.dat"), "new");

    // An existing target is not replaced without flag 1.
    EXPECT_EQ(hvMoveFile("old.dat", "new.dat", MOVEFILE_RETURN_ERRORS), 80);
    EXPECT_EQ(readNative(native("new.dat")), "new");
    EXPECT_TRUE(existsNative(native("old.dat")));
    EXPECT_TRUE(handler_.reports.empty());

    // Without MOVEFILE_RETURN_ERRORS the same code 80 comes back, but now with a report that names
    // both files and the flags.
    EXPECT_EQ(hvMoveFile("old.dat", "new.dat", 0), 80);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 1050);
    EXPECT_EQ(handler_.reports[0].location, 1);
    EXPECT_EQ(handler_.reports[0].message, "oldFile:\"old.dat\", newFile:\"new.dat\", flags:0");
    handler_.clear();

    EXPECT_EQ(hvMoveFile("old.dat", "new.dat", MOVEFILE_REPLACE), 0);
    EXPECT_EQ(readNative(native("new.dat")), "old");
    EXPECT_FALSE(existsNative(native("old.dat")));

    // Nothing to move counts as done unless asked otherwise.
    EXPECT_EQ(hvMoveFile("old.dat", "x.dat", 0), 0);
    // old.dat is gone since the replacing move. This flag turns the missing source into a returned
    // code, still without a report.
    EXPECT_EQ(hvMoveFile("old.dat", "x.dat", MOVEFILE_MISSING_IS_ERROR), 2);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileUtil, MakeDirCreatesEveryLevel) {
    EXPECT_EQ(hvMakeDir("a\\b\\c"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(native("a/b/c")));
    // A full path in backslash form with a final backslash must make the same kind of tree as a
    // relative one.
    EXPECT_EQ(hvMakeDir(suiteForm(tmp_.path()) + "\\x\\y\\"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(native("x/y")));
    // An empty path leaves nothing to create and counts as success.
    EXPECT_EQ(hvMakeDir(""), 0);
    writeNative(native("file"), "x");
    // A plain file in the place of a parent folder cannot be passed through, so the call fails.
    EXPECT_EQ(hvMakeDir("file\\sub"), -1);
}

TEST_F(FileUtil, EmptyDirectoryOnlyEmptiesTemporaryAndIndexFolders) {
    writeNative(native("keep.dat"), "x");
    // The data folder itself is refused with 1180, and keep.dat shows that the check comes before
    // anything is deleted.
    emptyDirectory(hviPath(), false);
    ASSERT_EQ(handler_.codes(), std::vector<int>{1180});
    EXPECT_EQ(handler_.reports[0].message, "Path=\"" + hviPath() + "\"");
    EXPECT_TRUE(existsNative(native("keep.dat")));
    handler_.clear();

    writeNative(native("HVITemp/t1.tmp"), "x");
    writeNative(native("HVITemp/t2.tmp"), "x");
    writeNative(native("HVITemp/sub/inner.tmp"), "x");
    // With false only the files directly in the folder go; the subfolder and its content stay.
    emptyDirectory("HVITemp", false);
    EXPECT_FALSE(existsNative(native("HVITemp/t1.tmp")));
    EXPECT_FALSE(existsNative(native("HVITemp/t2.tmp")));
    EXPECT_TRUE(existsNative(native("HVITemp/sub/inner.tmp")));

    writeNative(native("KQSYSTEM/ATTIDX/i.idx"), "x");
    // With true the folder is removed along with its files. The path differs in case from the one
    // on disk and ends in a backslash, and must still be recognised as an index folder.
    emptyDirectory("kqsystem\\attidx\\", true);
    EXPECT_FALSE(existsNative(native("KQSYSTEM/ATTIDX")));
    EXPECT_TRUE(handler_.reports.empty());

    // The root, the current folder and climbing paths are never emptied.
    for (const char* bad : {"\\", "./", "", "HVITemp\\..\\.."}) {
        // Clearing on each pass makes the list below hold this path's report alone. The last path
        // begins with a permitted name, but its first ".." leads back to the data folder and the
        // second to the parent of that.
        handler_.clear();
        emptyDirectory(bad, false);
        ASSERT_EQ(handler_.codes(), std::vector<int>{2005}) << bad;
    }
    // Had any of the four paths been taken for the data folder, this file would be gone.
    EXPECT_TRUE(existsNative(native("keep.dat")));
}

TEST_F(FileUtil, MakeUniqueTakesTheFirstFreeNumber) {
    writeNative(native("srt0.tmp"), "taken");
    std::string name;
    // Numbers start at 0. srt0.tmp is taken, so srt1.tmp is created and its name handed back.
    HvFileHandle file = hvMakeUnique("srt%d.tmp", name, false);
    ASSERT_TRUE(file);
    EXPECT_EQ(name, "srt1.tmp");
    EXPECT_TRUE(existsNative(native("srt1.tmp")));
    // The rest of a pattern is never read as a format.
    file = hvMakeUnique("odd%s%%d.tmp", name, false);
    ASSERT_TRUE(file);
    // Only the "%d" is replaced, here by 0. The "%s" stays, and so does the percent sign standing
    // just before "%d".
    EXPECT_EQ(name, "odd%s%0.tmp");
}

TEST_F(FileUtil, MakeUniqueInAMissingFolderIsError1040) {
    std::string name;
    // The last argument keeps the failure quiet; the same call with false reports it.
    EXPECT_FALSE(hvMakeUnique("nofolder\\x%d.tmp", name, true));
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_FALSE(hvMakeUnique("nofolder\\x%d.tmp", name, false));
    ASSERT_EQ(handler_.codes(), std::vector<int>{1040});
    // The report names the last candidate tried, so the numbers end at 999.
    EXPECT_EQ(handler_.reports[0].fileName, "nofolder\\x999.tmp");
}

TEST_F(FileUtil, FolderSearchListsDotEntriesAndMatchingNames) {
    writeNative(native("w9log.dat"), "12345");
    writeNative(native("W9CUSTOM.DAT"), "1");
    writeNative(native("notes.txt"), "1");
    std::filesystem::create_directories(native("sub"));

    std::vector<std::string> names;
    FindData d;
    HvFindHandle search = hvFindFirstFile("*.*", &d);
    ASSERT_TRUE(search);
    // The first call has already filled in an entry, so it is stored before the next one is asked
    // for.
    do names.push_back(d.name);
    while (hvFindNextFile(search.get(), &d));
    // The last error has to be read straight after the search ends, before another call can
    // replace it.
    EXPECT_EQ(platform::getLastError(), platform::ERROR_NO_MORE_FILES);
    // Names come in byte order, with capitals before small letters: W9CUSTOM.DAT precedes
    // notes.txt, while w9log.dat is last. "*.*" also matches "sub", which has no dot.
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "W9CUSTOM.DAT", "notes.txt", "sub", "w9log.dat"}));

    search = hvFindFirstFile("W9*.dat", &d);
    ASSERT_TRUE(search);
    EXPECT_EQ(d.name, "W9CUSTOM.DAT");
    ASSERT_TRUE(hvFindNextFile(search.get(), &d));
    EXPECT_EQ(d.name, "w9log.dat");
    EXPECT_EQ(d.size(), 5u);
    EXPECT_FALSE(hvFindNextFile(search.get(), &d));

    // A plain name finds the entry in its stored case.
    search = hvFindFirstFile("W9LOG.DAT", &d);
    ASSERT_TRUE(search);
    EXPECT_EQ(d.name, "w9log.dat");

    // The two failures differ in their last error: here the folder exists but nothing matches,
    // below the folder itself is missing.
    EXPECT_FALSE(hvFindFirstFile("*.xyz", &d));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(hvFindFirstFile("missing\\*.*", &d));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_PATH_NOT_FOUND);

    FindDataCrt crt;
    search = hvfindfirst("sub", &crt);
    ASSERT_TRUE(search);
    EXPECT_EQ(crt.attrib, platform::FILE_ATTRIBUTE_DIRECTORY);
    // This variant signals the end with -1 rather than false. A name without wildcards has one
    // match, so the second step is already the end.
    EXPECT_EQ(hvfindnext(search.get(), &crt), -1);
}

TEST_F(FileUtil, SizesStatusAndDiskSpace) {
    writeNative(native("five.dat"), "12345");
    EXPECT_EQ(fileSizeNoOpen("FIVE.DAT"), 5.0);
    // A missing file gives -1, which keeps it apart from an empty file of size 0.
    EXPECT_EQ(fileSizeNoOpen("none.dat"), -1.0);

    HvFileStatus status;
    ASSERT_TRUE(HvCFile::GetStatus("five.dat", status));
    EXPECT_EQ(status.size, 5u);
    EXPECT_GT(status.mtime, 0);
    EXPECT_FALSE(HvCFile::GetStatus("none.dat", status));

    HvDiskInfo info;
    // The path may name a file, and success is any value but 0.
    ASSERT_NE(hvGetDiskInfo("five.dat", &info), 0);
    EXPECT_GT(info.totalBytes, 0u);
    EXPECT_LE(info.freeBytesToCaller, info.totalBytes);
    // A path that does not exist yet is on the disk of its nearest folder.
    EXPECT_GT(getDiskSpaceRemaining("not\\yet\\there.dat"), 0.0);
}

TEST_F(FileUtil, ValidPathCreatesAndDeletesAProbeFile) {
    std::string message;
    EXPECT_TRUE(ValidPath(hviPath(), 1, message));
    // The probe file must be gone again after a successful check.
    EXPECT_FALSE(existsNative(native("hvi.$$$")));
    EXPECT_FALSE(ValidPath("nowhere\\", 1, message));
    EXPECT_EQ(message, "Path entered does not exist or insufficient privileges.");
    // With 0 as second argument no probe is made, so even a folder that does not exist passes.
    EXPECT_TRUE(ValidPath("nowhere\\", 0, message));
}

TEST_F(FileUtil, ResourcesAreWrittenIntoTheDataFolder) {
    registerResource(466, "XSL", "<xsl:stylesheet/>");
    EXPECT_TRUE(writeResourceToFile(466, "hverror.xsl", "XSL"));
    EXPECT_EQ(readNative(native("hverror.xsl")), "<xsl:stylesheet/>");
    // A resource is found by number and type together: 466 exists as XSL but not as BMP. Neither
    // failed call may leave an empty target file behind.
    EXPECT_FALSE(writeResourceToFile(466, "other.xsl", "BMP"));
    EXPECT_FALSE(writeResourceToFile(999, "other.xsl", "XSL"));
    EXPECT_FALSE(existsNative(native("other.xsl")));
}

TEST_F(FileUtil, CFileReadsAndWritesThroughTheDataFolder) {
    HvCFile out;
    // This test makes no "sub" folder, and a plain POSIX lookup of sub/../f.bin would fail without
    // one. The ".." therefore has to be resolved in the text of the path before the disk is asked.
    ASSERT_TRUE(out.Open("sub\\..\\f.bin", HvCFile::modeCreate | HvCFile::modeWrite));
    ASSERT_TRUE(out.Write("abcdef", 6));
    out.Close();
    HvCFile in;
    uint32_t error = 0;
    EXPECT_FALSE(in.Open("nothere.bin", HvCFile::modeRead, &error));
    EXPECT_EQ(error, platform::ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(in.Open("F.BIN", HvCFile::modeRead));
    EXPECT_EQ(in.GetLength(), 6u);
    in.Seek(2, SEEK_SET);
    char buf[8] = {};
    // Eight bytes are asked for, but from position 2 of 6 only 4 remain, and Read returns that
    // count. The zeros left in buf end the string for the comparison below.
    EXPECT_EQ(in.Read(buf, 8), 4u);
    EXPECT_STREQ(buf, "cdef");
}

TEST_F(FileUtil, LongPathNamesAreThePathsThemselves) {
    writeNative(native("Long Name.dat"), "x");
    std::string longForm;
    EXPECT_TRUE(getLongPathName("long name.dat", longForm));
    // The path comes back exactly as passed, not in the stored case "Long Name.dat".
    EXPECT_EQ(longForm, "long name.dat");
    EXPECT_FALSE(getLongPathName("gone.dat", longForm));

    std::string folder = "Sub";
    std::filesystem::create_directories(native("Sub"));
    // The string is changed in place to a full path in small letters with a final backslash.
    fixLocalPath(folder);
    std::string expected = hviPath() + "sub\\";
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(folder, expected);
}

TEST_F(FileUtil, CreateFileWaitsOutAShortageOfFileHandles) {
    // In a child process, whose descriptor limit can be used up safely.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Waiting happens on the fake clock, so the recovery costs no real time and its reported
        // length is predictable.
        platform::FakeClock clock;
        platform::ScopedClock useClock(clock);
        // Everything the recovery calls runs once before the descriptors are used
        // up: the sanitizers' own checks need a descriptor the first time.
        platform::clock().sleep(0);
        platform::clock().tickCount64();
        clock.tickCount64();
        errorHandlerBase(2013, 0, "", false);
        // Drops the report of the warm-up call, so that the count of one below covers the recovery
        // alone.
        handler_.clear();

        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 64;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<int> spare;
        spare.reserve(64);
        // Opens until the system refuses; after that no descriptor is free and hvCreateFile has to
        // fail at first.
        for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) spare.push_back(fd);
        int sleeps = 0;
        // The hook runs on each sleep of the recovery. The first two change nothing, and the third
        // frees one descriptor, so a later attempt can succeed.
        clock.setSleepHook([&](uint32_t) {
            if (++sleeps == 3) {  // another part of the program lets a file go
                ::close(spare.back());
                spare.pop_back();
            }
        });
        HvFileHandle file = hvCreateFile("recovered.dat", platform::File::Read | platform::File::Write,
                                         platform::File::ShareNone, platform::File::Disposition::OpenAlways);
        // The exit status tells which check failed: 1 for no file, 2 for a wrong set of reports, 3
        // for a wrong message text.
        int status = 0;
        const auto reports = handler_.reports;
        if (!file)
            status = 1;
        else if (reports.size() != 1 || reports[0].code != 2013 || reports[0].interactive)
            status = 2;
        else if (reports[0].message.find("CreateFile failed with error 4.\nTime to recover: 900ms") ==
                 std::string::npos)
            status = 3;
        ::_exit(status);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The disk is shared with the child, but its handler_ is a copy, so the file is the one result
    // the parent can check directly.
    EXPECT_TRUE(existsNative(native("recovered.dat")));
}

TEST_F(FileUtil, CreateProcessRunsTheProgramInTheDataFolderWithoutAShell) {
    writeNative(native("source.txt"), "payload");
    HvProcessInfo info;
    // The quoted part must reach cp as one argument, with the semicolon and spaces as part of the
    // file name. The bare source.txt is found only if the program starts in the data folder.
    ASSERT_TRUE(hvCreateProcess("", "cp source.txt \"copy; rm -rf x.txt\"", "", &info));
    int exitCode = -1;
    // The program runs on its own after the call, so the copy may be read only once it has ended.
    ASSERT_TRUE(platform::waitProcess(info.processId, 10000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(readNative(native("copy; rm -rf x.txt")), "payload");

    // A program that cannot be found makes the call itself fail, rather than showing up later as
    // an exit code.
    EXPECT_FALSE(hvCreateProcess("", "no-such-program-here", "", &info));
    EXPECT_EQ(platform::getLastError(), platform::ERROR_FILE_NOT_FOUND);
}

TEST_F(FileUtil, ShellExecuteOpensDocumentsAndLinksWithTheDesktop) {
    writeNative(native("Migrat16.log"), "log");
    // As with the Windows ShellExecute, a result above 32 means success and smaller values are
    // errors.
    EXPECT_GT(hvShellExecute("", "migrat16.log", "", "", 1), 32);
    EXPECT_GT(hvShellExecute("open", "https://example.com/update", "", "", 1), 32);
    EXPECT_EQ(hvShellExecute("print", "migrat16.log", "", "", 1), 31);
    EXPECT_EQ(hvShellExecute("", "missing.log", "", "", 1), 2);
    std::vector<std::string> opened;
    for (const auto& e : ui_.events())
        if (e.kind == ui::Headless::Event::OpenExternal) opened.push_back(e.text);
    // The document arrives as a full native path in its stored case and the link unchanged. The
    // exact list also proves that the two failed calls opened nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{native("Migrat16.log"), "https://example.com/update"}));
}

}  // namespace
