/*
 * Runs file searches over small trees in the data folder and compares names, order, counts and
 * sizes. HVFileIter lists its finds folder by folder, while HVFileIterEx merges several searches
 * into one list sorted by name without regard to case. Both are filled first and then walked with
 * getNext(), where the index -1 stands for the current entry. The last tests cover FolderNames,
 * which tells whether a path may exist in any case, and SplitPath.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "files/fileiter.h"
#include "files/files_fixture.h"

namespace {

using files_test::DataFolderTest;
using files_test::writeNative;

class FileIteration : public DataFolderTest {
protected:
    // Makes five files of 4, 1, 2, 7 and 1 bytes in four folders; the totals in the tests come
    // from these sizes. The mixed case of Sub, Other and E.DAT exercises matching that ignores
    // case.
    void SetUp() override {
        DataFolderTest::SetUp();
        writeNative(native("tree/a.dat"), "aaaa");
        writeNative(native("tree/notes.txt"), "n");
        writeNative(native("tree/Sub/c.dat"), "cc");
        writeNative(native("tree/Sub/Deeper/d.dat"), "ddddddd");
        writeNative(native("tree/Other/E.DAT"), "e");
    }

    // Rewinds first, so the list is complete wherever the last walk stopped, and leaves the
    // iterator at its end.
    static std::vector<std::string> pathNames(HVFileIter& it) {
        std::vector<std::string> out;
        it.rewind();
        while (it.getNext()) out.push_back(it.getPathName(-1));
        return out;
    }
};

TEST_F(FileIteration, AFoldersOwnFilesOnlyWithoutRecursion) {
    HVFileIter it;
    it.findFiles("tree", "*.dat", false);
    EXPECT_EQ(pathNames(it), std::vector<std::string>{"tree\\a.dat"});
    EXPECT_EQ(it.foldersSearched(), 1);
    EXPECT_EQ(it.filesAdded(), 1);
    EXPECT_EQ(it.totalSize(), 4.0);

    // Subfolders are neither entered nor listed.
    it.findFiles("tree\\", "", false);
    EXPECT_EQ(pathNames(it), (std::vector<std::string>{"tree\\a.dat", "tree\\notes.txt"}));
    EXPECT_EQ(it.entriesExamined(), 6) << ". and .. and the two subfolders were looked at";
}

TEST_F(FileIteration, RecursionListsOwnFilesFirstThenSubfoldersDepthFirst) {
    HVFileIter it;
    it.findFiles("tree", "*.dat", true);
    EXPECT_EQ(pathNames(it), (std::vector<std::string>{"tree\\a.dat", "tree\\Other\\E.DAT",
                                                       "tree\\Sub\\c.dat", "tree\\Sub\\Deeper\\d.dat"}));
    EXPECT_EQ(it.foldersSearched(), 4);
    // That is 4 for a.dat, 1 for E.DAT, 2 for c.dat and 7 for d.dat; the four folders are tree,
    // Other, Sub and Deeper.
    EXPECT_EQ(it.totalSize(), 14.0);
    EXPECT_EQ(it.getFilePath(2), "tree\\Sub\\");
    EXPECT_EQ(it.getFileName(3), "d.dat");
    EXPECT_EQ(it.getMaxFileSize(), 7.0);
    EXPECT_FALSE(it.getNext()) << "left at the end";

    // Searches add up without clearing.
    FileIterFilter_AllFiles files;
    // notes.txt joins the four *.dat files, since addFiles() keeps what findFiles() left.
    it.addFiles("tree", "*.txt", false, files);
    EXPECT_EQ(it.getFileCount(), 5);
}

TEST_F(FileIteration, PatternsFollowTheWindowsSearchRules) {
    for (const char* name :
         {"readme", "notes.txt", "notes.txt.bak", "file.txt", "file1.txt", "file12.txt", "NOTES.TXT2"})
        writeNative(native("rules/") + name, "x");
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    };
    // A ? before the dot may match nothing, so file?.txt takes file.txt but not file12.txt. "*."
    // takes names without an extension, and "*.*" takes readme although it has no dot. The
    // expected names are in byte order, capitals first.
    const std::vector<Case> cases = {
        {"*.txt", {"file.txt", "file1.txt", "file12.txt", "notes.txt"}},
        {"file?.txt", {"file.txt", "file1.txt"}},
        {"*.", {"readme"}},
        {"NOTES.*", {"NOTES.TXT2", "notes.txt", "notes.txt.bak"}},
        {"*.*",
         {"NOTES.TXT2", "file.txt", "file1.txt", "file12.txt", "notes.txt", "notes.txt.bak", "readme"}},
    };
    for (const Case& c : cases) {
        HVFileIter it;
        it.findFiles("rules", c.pattern, false);
        std::vector<std::string> names;
        while (it.getNext()) names.push_back(it.getFileName(-1));
        EXPECT_EQ(names, c.names) << c.pattern;
    }
}

TEST_F(FileIteration, TheBaseFilterTakesFoldersAndDotEntries) {
    HVFileIter it;
    // A search without a filter argument leaves folders out; the base class accepts them, so . and
    // .. appear too.
    HVFileIterFilter everything;
    it.findFiles("tree", "*", false, everything);
    EXPECT_EQ(pathNames(it), (std::vector<std::string>{"tree\\.", "tree\\..", "tree\\Other", "tree\\Sub",
                                                       "tree\\a.dat", "tree\\notes.txt"}));
}

TEST_F(FileIteration, ADriveFolderIsSearchedInItsCurrentFolder) {
    writeNative(native("w9log.dat"), "x");
    HVFileIter it;
    it.findFiles("C:", "*.dat", false);
    // C: without a backslash means the current folder of the drive, which is the data folder here,
    // so no separator is put before the name.
    EXPECT_EQ(pathNames(it), std::vector<std::string>{"C:w9log.dat"});
}

TEST_F(FileIteration, GetNextStopsAtTheLastEntryAndRewindStartsOver) {
    HVFileIter it;
    it.findFiles("tree", "*.*", false);
    ASSERT_EQ(it.getFileCount(), 2);
    EXPECT_TRUE(it.getNext());
    EXPECT_TRUE(it.getNext());
    EXPECT_FALSE(it.getNext());
    EXPECT_FALSE(it.getNext());
    EXPECT_EQ(it.getFileName(-1), "notes.txt");
    it.rewind();
    EXPECT_TRUE(it.getNext());
    EXPECT_EQ(it.getFileName(-1), "a.dat");

    HVFileIter empty;
    empty.findFiles("tree", "*.none", false);
    EXPECT_EQ(empty.getMaxFileSize(), 0.0);
    EXPECT_FALSE(empty.getNext());
}

TEST_F(FileIteration, SizesAbove4GBAreWhole) {
    writeNative(native("big/huge.arq"), "");
    std::filesystem::resize_file(native("big/huge.arq"), 5ULL << 30);  // sparse
    HVFileIter it;
    it.findFiles("big", "*.arq", false);
    ASSERT_EQ(it.getFileCount(), 1);
    EXPECT_EQ(it.getFileSize(0), 5.0 * 1073741824.0);
    FindData d;
    ASSERT_TRUE(it.getFileInfo(0, d));
    // 5 * 2^30 is 2^32 + 2^30, so the high word is 1 and the low word 2^30; the low word alone
    // would give only 1 GB.
    EXPECT_EQ(d.sizeHigh, 1u);
    EXPECT_EQ(d.sizeLow, 1u << 30);
}

TEST_F(FileIteration, AnIndexOutsideTheListIsAConsistencyError) {
    HVFileIter it;
    it.findFiles("tree", "*.dat", false);
    EXPECT_EQ(it.getIterNode(5), nullptr);
    EXPECT_EQ(handler_.codes(), std::vector<int>{2005});
}

TEST_F(FileIteration, TheSortedListKeepsEachFolderAndFileOnce) {
    writeNative(native("two/a.dat"), "1");
    writeNative(native("two/B.dat"), "1");
    writeNative(native("three/a.dat"), "1");
    HVFileIterEx it;
    it.addFiles("two\\*.dat", false);
    // The same folder in other capitals is the same entry, so this adds neither files nor a
    // folder.
    it.addFiles("TWO\\*.DAT", false);
    EXPECT_EQ(it.getFileCount(), 2);
    EXPECT_EQ(it.folderNodes().size(), 1u);
    it.addFiles("three\\*.dat", false);
    it.addFiles("tree\\*.dat", true);

    std::vector<std::string> names;
    std::vector<std::string> folders;
    it.rewind();
    while (it.getNext()) {
        names.push_back(it.getFileName(-1));
        folders.push_back(filename(fixPath(it.getFilePath(-1), false)));
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.dat", "a.dat", "a.dat", "B.dat", "c.dat", "d.dat", "E.DAT"}));
    // Of equal names the one added later comes first.
    EXPECT_EQ(folders[0], "tree");
    EXPECT_EQ(folders[1], "three");
    EXPECT_EQ(folders[2], "two");
    // One for two, one for three and four for tree; the repeated TWO search is not counted.
    EXPECT_EQ(it.foldersSearched(), 6);
    // Folders are absolute and in lower case.
    std::string data = hviPath();
    // tolower() takes only EOF and values of unsigned char, hence the cast for bytes above 127.
    for (char& c : data) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(it.getFilePath(3), data + "two\\");

    // Here an index outside the list gives null without a report, unlike HVFileIter, which raises
    // error 2005.
    EXPECT_EQ(it.getIterNode(99), nullptr);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(FileIteration, APatternWithoutAFolderSearchesTheDataFolder) {
    writeNative(native("w9log.dat"), "x");
    HVFileIterEx it;
    std::string folder;
    std::string pattern;
    // With no folder in the spec, fixSpec() fills in the one that addFiles() will search, so the
    // two must agree below.
    HVFileIterEx::fixSpec("w9*.dat", folder, pattern);
    EXPECT_EQ(pattern, "w9*.dat");
    it.addFiles("w9*.dat", false);
    ASSERT_EQ(it.getFileCount(), 1);
    EXPECT_EQ(it.getPathName(0), folder + "w9log.dat");
}

// The folder shown is lower-cased, but the one searched is the one written:
// where folders differ only in case, the lower-cased one is not taken instead.
TEST_F(FileIteration, TheSearchTakesTheFolderAsWritten) {
    writeNative(native("Cased/Old.tmp"), "1");
    writeNative(native("Cased/Inner/deep.tmp"), "22");
    writeNative(native("cased/other.tmp"), "333");
    writeNative(native("cased/inner/wrong.tmp"), "4444");
    struct Case {
        const char* spec;
        std::vector<std::string> names;
    };
    // The sort ignores case, so deep.tmp comes before Old.tmp. CASED matches neither folder
    // exactly; Cased wins because C sorts before c in byte order.
    const Case cases[] = {
        {"Cased\\*.tmp", {"deep.tmp", "Old.tmp"}},
        {"cased\\*.tmp", {"other.tmp", "wrong.tmp"}},
        {"CASED\\*.tmp", {"deep.tmp", "Old.tmp"}},  // the first in byte order
    };
    std::string data = hviPath();
    for (char& c : data) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec);
        HVFileIterEx it;
        it.addFiles(c.spec, true);
        std::vector<std::string> names;
        it.rewind();
        while (it.getNext()) {
            names.push_back(it.getFileName(-1));
            EXPECT_EQ(it.getFilePath(-1).rfind(data + "cased\\", 0), 0u) << it.getFilePath(-1);
        }
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(FileIteration, FolderNamesLetThroughWhatAFolderHoldsInAnyCase) {
    FolderNames names;
    struct Case {
        std::string path;
        bool mayHold;
    };
    // c.dat lies in Sub, so tree\c.dat is false though the name exists deeper down. Either slash
    // and a full native path are accepted.
    const Case cases[] = {
        {"tree\\A.DAT", true},  {"TREE\\notes.txt", true},  {"tree/sub", true},  // a folder counts
        {"tree\\c.dat", false}, {"tree\\Sub\\C.dat", true}, {"tree\\Missing\\a.dat", false},
        {"TREE", true},         {"nothing.dat", false},     {native("tree") + "/Other/e.dat", true},
    };
    for (const Case& c : cases) EXPECT_EQ(names.mayHold(c.path), c.mayHold) << c.path;
}

TEST(SplitPathParts, FourParts) {
    // The parts keep their separators, backslashes and dot included, so joined in order they give
    // the path again.
    SplitPath p("C:\\HVI\\backup\\migrat16.arq");
    EXPECT_EQ(p.drive, "C:");
    EXPECT_EQ(p.folder, "\\HVI\\backup\\");
    EXPECT_EQ(p.fileName, "migrat16");
    EXPECT_EQ(p.extension, ".arq");
    SplitPath bare("README");
    EXPECT_EQ(bare.drive, "");
    EXPECT_EQ(bare.folder, "");
    EXPECT_EQ(bare.fileName, "README");
    EXPECT_EQ(bare.extension, "");
}

}  // namespace
