// The practice-management file catalogue "wkq3lst.dat": the default catalogue
// byte for byte, catalogues of older generations and damaged ones read back,
// the writer's limits, the queries, the definition objects handed out, and two
// programs changing the catalogue one after the other.
#include "practice/catalogue.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "practice_fixtures.h"
#include "practice/kqfiletable.h"
#include "practice/kqsysfiles.h"
#include "records/auditfile.h"
#include "records/cttrans.h"
#include "records/filedef.h"
#include "runtime/globals.h"
#include "settings/hvuser.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"
#include "ui/headless.h"

namespace {

// The number lies outside the listed positions: the user file is found by name from either area
// although no area lists it.
constexpr int32_t kUserFile = 1024;  // the suite's user file in area 0
// Shipped files have numbers 0 to 20, so the first file added behind them in area 0 gets number
// 21.
constexpr int32_t kShippedCount = 21;

using testsupport::existsNative;
using testsupport::readNative;
using testsupport::writeNative;

// ---------------------------------------------------------------------------
// Catalogue files built from the documented layout.

struct FileRow {
    std::string name;
    std::string title;
    int32_t flags;
};

struct AreaRow {
    std::string name;
    std::string title;
    std::string path;
    // The order matters: a file's position in this list is its number within the area.
    std::vector<FileRow> files;
};

// The shipped files of area 0 in a new catalogue, as documented.
std::vector<FileRow> shippedFiles() {
    // Built afresh on each call, so a test may change its copy without touching the shared table.
    std::vector<FileRow> rows;
    for (const practicetest::ShippedItem& item : practicetest::kShipped)
        rows.push_back({item.name, item.title, item.flags});
    return rows;
}

// The first n shipped files, as a catalogue of an older generation lists them.
std::vector<FileRow> firstShipped(size_t n) {
    std::vector<FileRow> files = shippedFiles();
    // n must not exceed the shipped count, since resize would then append rows with empty names
    // instead of cutting.
    files.resize(n);
    return files;
}

// The defaults describe a newly made catalogue, so a test sets just the fields in which its file
// differs. bytesOf turns the result into file content without using the catalogue's own writer,
// which keeps the expected bytes independent of the code under test.
struct Catalogue {
    // The current mark is matched exactly, so "hviv16a" is refused, while an HVIV15 mark is
    // accepted in any case and with a suffix.
    std::string mark = "HVIV16A";
    std::vector<AreaRow> areas = {{"KQSYSTEM", "System Files", "KQSYSTEM\\DOCS\\", shippedFiles()}};
    char format = 'N';
    int32_t decimals = 2;
    std::string clientLabel = "Client";
    std::string timekeeperLabel = "Timekeeper";
    int32_t archiveDelete = 0;
    int32_t history = 1;
    // Megabytes in a current catalogue. Older ones may hold a byte count, which the reader
    // converts and treats as an upgrade.
    int32_t limit = 50;
    std::string spare;
    // When false the file ends after the spare text, so the QuickBooks kind is left out together
    // with the tail block.
    bool withTail = true;
    int32_t qbKind = 0;
    std::string link;
    int32_t skipStatus = 1;
    int32_t spare1 = 0;
    int32_t spare2 = 0;
    size_t tailKept = 392;  // bytes of the tail block the file keeps
};

void text(std::string& out, const std::string& s) {
    out += s;
    out += '\0';
}

// Writes four bytes, lowest first, whatever the byte order of the machine: 1233 is 0x04D1 and
// becomes D1 04 00 00. The unsigned copy keeps the shifts well defined for negative values.
void number(std::string& out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

// Lays out the file in the order the reader expects. Texts end in a zero byte, numbers take four
// bytes, and each list follows its own count, so nothing can be reordered here without shifting
// all that comes after it.
std::string bytesOf(const Catalogue& c) {
    std::string out;
    text(out, c.mark);
    number(out, int32_t(c.areas.size()));
    for (const AreaRow& a : c.areas) {
        text(out, a.name);
        text(out, a.title);
        text(out, a.path);
        number(out, int32_t(a.files.size()));
        for (const FileRow& f : a.files) {
            text(out, f.name);
            text(out, f.title);
            number(out, f.flags);
        }
    }
    // A single raw byte with neither terminator nor padding, so the number after it is usually not
    // aligned.
    out += c.format;
    number(out, c.decimals);
    text(out, c.clientLabel);
    text(out, c.timekeeperLabel);
    number(out, c.archiveDelete);
    number(out, c.history);
    number(out, c.limit);
    text(out, c.spare);
    if (!c.withTail) return out;
    // The kind stands in front of the tail block and is not part of its 392 bytes, so a cut tail
    // still leaves it whole.
    number(out, c.qbKind);
    std::string tail;
    text(tail, c.link);
    number(tail, c.skipStatus);
    number(tail, c.spare1);
    number(tail, c.spare2);
    // The first resize pads the block to its fixed size, or cuts it when the link is too long; the
    // second shortens it to imitate a damaged file. A link of 379 characters fills it exactly: 379
    // + 1 + 12 = 392.
    tail.resize(392, '\0');
    tail.resize(c.tailKept);
    return out + tail;
}

std::vector<std::string> namesOfArea(KQFileListObj& list, int32_t area) {
    std::vector<std::string> names;
    // Goes through the public queries in file-number order, so a comparison checks positions as
    // well as names.
    for (int32_t f = 0; f < list.aopFileCnt(area); ++f) names.push_back(list.aopFileName(area, f));
    return names;
}

std::vector<std::string> namesOf(const std::vector<FileRow>& files) {
    std::vector<std::string> names;
    for (const FileRow& f : files) names.push_back(f.name);
    return names;
}

// ---------------------------------------------------------------------------
// Definition objects: a stand-in class per row that remembers how it was made.

class StandInDef : public FileDefObj {
public:
    StandInDef(int32_t row, bool selfLookup, int32_t fileNo)
        : row(row), selfLookup(selfLookup), fileNo(fileNo) {}
    int32_t row;
    bool selfLookup;
    // The number handed to the maker, which can differ from the file's position in its area.
    int32_t fileNo;
};

class CatalogueTest : public testsupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        platform::setClock(&clock_);
        setFatalErrorHandler(&handler_);
        handler_.endOnFatalCodes();
        // A copy, needed because reading a catalogue already changes these globals, for example
        // the record-history limit.
        savedKQ_ = globalsKQ();
        for (int32_t row = 0; row < KQ_DEF_ROWS; ++row) savedMakers_.push_back(kqFileDefMaker(row));
    }
    void TearDown() override {
        for (int32_t row = 0; row < KQ_DEF_ROWS; ++row) setKQFileDefMaker(row, savedMakers_[size_t(row)]);
        globalsKQ() = savedKQ_;
        // The handler and the clock are members of this fixture, so the global pointers to them
        // must be cleared before the fixture is destroyed.
        setFatalErrorHandler(nullptr);
        platform::setClock(nullptr);
        DataFolderTest::TearDown();
    }

    // The folder is given with a forward slash, as in "FIRM2/", while the catalogue object takes
    // the same root as "FIRM2\".
    void putCatalogue(const std::string& bytes, const std::string& folder = "") {
        writeNative(native(folder + "wkq3lst.dat"), bytes);
    }
    std::string catalogueBytes(const std::string& folder = "") {
        return readNative(native(folder + "wkq3lst.dat"));
    }
    // Every row made by a stand-in, except the record history's own class.
    void installStandIns() {
        for (int32_t row = 0; row < KQ_DEF_ROWS; ++row) {
            if (row == 16) continue;
            // The row is captured by value because the maker is called long after this loop has
            // ended.
            setKQFileDefMaker(row, [row](bool selfLookup, int32_t fileNo) {
                return std::make_unique<StandInDef>(row, selfLookup, fileNo);
            });
        }
    }

    platform::FakeClock clock_;
    testsupport::RecordingHandler handler_;
    ui::Headless ui_;
    // Declared after ui_ because it is built from it; members are destroyed in reverse order, so
    // it also goes first.
    ui::ScopedInteraction scopedUi_{ui_};

private:
    GlobalVarsKQ savedKQ_;
    std::vector<KQFileDefMaker> savedMakers_;
};

// ---------------------------------------------------------------------------

TEST_F(CatalogueTest, EmptyFolderGetsTheDefaultCatalogueAndWritesItBackUnchanged) {
    const std::string expected = bytesOf(Catalogue{});
    // The same steps run for the data folder itself and for a root below it, which shows that the
    // root changes where the files lie and not what they contain.
    for (const std::string root : {"", "FIRM2\\"}) {
        SCOPED_TRACE(root);
        const std::string folder = root.empty() ? "" : "FIRM2/";
        if (!root.empty()) std::filesystem::create_directories(native("FIRM2"));
        {
            // The inner block destroys this object before the file is read, so the bytes compared
            // are those that outlast it.
            KQFileListObj list(root);
            EXPECT_EQ(list.isValid(), 1);
            EXPECT_EQ(list.isUpgraded(), 0);
            EXPECT_EQ(list.getSkipStatusSw(), 1);
            EXPECT_EQ(list.aopFullName(0, 0), root + "KQSYSTEM\\KQCLIENT");
        }
        const std::string written = catalogueBytes(folder);
        EXPECT_EQ(written, expected);
        ASSERT_GE(written.size(), 392u);
        EXPECT_TRUE(existsNative(native(folder + "KQSYSTEM")));

        // Read back and written again, the file stays byte for byte the same.
        KQFileListObj again(root);
        EXPECT_EQ(again.aopCount(), 1);
        EXPECT_EQ(namesOfArea(again, 0), namesOf(shippedFiles()));
        // Writing what was just read must lose nothing: any field the reader dropped or normalised
        // would show up as a changed byte.
        ASSERT_TRUE(again.writeLists());
        EXPECT_EQ(catalogueBytes(folder), expected);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Catalogues as earlier programs and other generations left them.
TEST_F(CatalogueTest, HandBuiltCataloguesReadAsTheirGenerationSays) {
    // Eighteen shipped files put the two lookup files at numbers 18 and 19. The reader has to
    // insert shipped files 18 to 20 in front of them, which moves them to 21 and 22.
    std::vector<FileRow> v15 = firstShipped(18);
    v15.push_back({"KQLUONE", "Court", 9});
    v15.push_back({"KQLUTWO", "Judge", 9});
    // Here the nineteenth shipped file is already present and the lookup file stands at 19, so
    // just two files are missing. The reader must look at what is there, not insert a fixed number
    // for every HVIV15 catalogue.
    std::vector<FileRow> withWorkflow = firstShipped(19);
    withWorkflow.push_back({"KQLUONE", "Court", 9});
    std::vector<FileRow> oddTitles = shippedFiles();
    // The reader is expected to return its own titles for files 6 and 15 whatever the file stores,
    // without counting that as an upgrade.
    oddTitles[6].title = "Relationship";
    oddTitles[15].title = "RP Link";

    struct Case {
        const char* name;
        Catalogue file;
        int32_t valid;
        int32_t upgraded;
        int32_t inserted;
        std::vector<std::string> area0;
        int32_t qbKind, skipStatus, limit;
        std::string link;
    };
    std::vector<std::string> upgradedNames = namesOf(shippedFiles());
    upgradedNames.push_back("KQLUONE");
    std::vector<std::string> upgradedWithTwo = upgradedNames;
    upgradedWithTwo.push_back("KQLUTWO");

    // Applies an edit to a default catalogue, so each case below states what is unusual about its
    // file and nothing else.
    auto make = [](auto change) {
        Catalogue c;
        change(c);
        return c;
    };
    // Without a tail the skip status reads as 0, not as the 1 of a new catalogue. A tail of 6
    // bytes holds "IIF", its terminator and half of the skip status; the half number is dropped
    // and gives 0. A tail of 3 bytes has no terminator, so the link ends where the file does, as
    // "abc". The limit 50 * 1048576 + 1000 rounds down to 50 and marks the catalogue as upgraded
    // although no file was inserted.
    const std::vector<Case> cases = {
        {"v15 with 18 files and two lookup files", make([&](Catalogue& c) {
             c.mark = "HVIV15";
             c.areas[0].files = v15;
             c.withTail = false;
         }),
         1, 1, 3, upgradedWithTwo, 0, 0, 50, ""},
        {"v15 (any case and suffix) whose file 19 is a system lookup file", make([&](Catalogue& c) {
             c.mark = "hvIV15b";
             c.areas[0].files = withWorkflow;
             c.withTail = false;
         }),
         1, 1, 2, upgradedNames, 0, 0, 50, ""},
        {"no tail", make([](Catalogue& c) { c.withTail = false; }), 1, 0, 0, namesOf(shippedFiles()), 0, 0,
         50, ""},
        {"a whole tail", make([](Catalogue& c) {
             c.qbKind = 2;
             c.link = "C:\\QB\\firm.qbw";
             c.skipStatus = 7;
         }),
         1, 0, 0, namesOf(shippedFiles()), 2, 7, 50, "C:\\QB\\firm.qbw"},
        {"a tail cut inside its skip-status number", make([](Catalogue& c) {
             c.qbKind = 1;
             c.link = "IIF";
             c.skipStatus = 7;
             c.tailKept = 6;
         }),
         1, 0, 0, namesOf(shippedFiles()), 1, 0, 50, "IIF"},
        {"a tail cut inside its link text", make([](Catalogue& c) {
             c.qbKind = 1;
             c.link = "abcdefgh";
             c.tailKept = 3;
         }),
         1, 0, 0, namesOf(shippedFiles()), 1, 0, 50, "abc"},
        {"a record-history limit stored as a byte count",
         make([](Catalogue& c) { c.limit = 50 * 1048576 + 1000; }), 1, 1, 0, namesOf(shippedFiles()), 0, 1,
         50, ""},
        {"stored titles of the contact files", make([&](Catalogue& c) { c.areas[0].files = oddTitles; }), 1,
         0, 0, namesOf(shippedFiles()), 0, 1, 50, ""},
        {"mark HVIV16", make([](Catalogue& c) { c.mark = "HVIV16"; }), 0, 0, 0, {}, 0, 0, 50, ""},
        {"mark hviv16a", make([](Catalogue& c) { c.mark = "hviv16a"; }), 0, 0, 0, {}, 0, 0, 50, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putCatalogue(bytesOf(c.file));
        const std::string before = catalogueBytes();
        // A value no case expects, so the check on the global further down passes just when the
        // reader has copied the limit into it.
        globalsKQ().recordHistoryLimitMb = 9;
        KQFileListObj list;
        EXPECT_EQ(list.isValid(), c.valid);
        EXPECT_EQ(list.isUpgraded(), c.upgraded);
        EXPECT_EQ(list.getInsertedFileCnt(), c.inserted);
        // The mark is returned as the file spells it, even for a refused catalogue or one upgraded
        // in memory; reading alone does not replace it.
        EXPECT_EQ(list.getVersionMark(), c.file.mark);
        if (c.valid) {
            ASSERT_EQ(list.aopCount(), 1);
            EXPECT_EQ(namesOfArea(list, 0), c.area0);
            EXPECT_EQ(list.getQuickBooksKind(), c.qbKind);
            EXPECT_EQ(list.getQuickBooksLinkText(), c.link);
            EXPECT_EQ(list.getSkipStatusSw(), c.skipStatus);
            EXPECT_EQ(list.getAuditLimitMb(), c.limit);
            EXPECT_EQ(globalsKQ().recordHistoryLimitMb, c.limit);
            EXPECT_EQ(list.aopFileTitle(0, 6), "Contact");
            EXPECT_EQ(list.aopFileTitle(0, 15), "Contact Category");
            // Inserted files carry their documented titles and flags.
            if (c.inserted > 0) {
                EXPECT_EQ(list.aopFile(0, 19)->title, "Bill To");
                EXPECT_EQ(list.aopFile(0, 19)->flags, 1233);
                EXPECT_EQ(list.aopFile(0, 20)->flags, 449);
                // Both ways of inserting end at the same number: 18 + 3 and 19 + 2 each give 21.
                EXPECT_EQ(list.aopFileNo(0, "KQLUONE"), 21);
                EXPECT_EQ(list.aopFile(0, 21)->flags, 9);
            }
        } else {
            EXPECT_EQ(list.aopCount(), 0);
            EXPECT_EQ(list.fileCount(), 0);
            // The read time is kept even so.
            EXPECT_NE(list.getLastReadTime(), 0u);
            EXPECT_EQ(list.getLastReadTime(), list.getLastUpdTime());
        }
        // Reading never rewrites the file.
        EXPECT_EQ(catalogueBytes(), before);
    }
    EXPECT_TRUE(handler_.reports.empty());
}

// Follows an upgrade from memory to disk. Reading inserts the missing files and converts the
// limit, and updateVersion then writes the result under the current mark and clears the upgraded
// state.
TEST_F(CatalogueTest, UpgradedCatalogueIsWrittenByUpdateVersionWithItsInsertedFiles) {
    Catalogue old;
    old.mark = "HVIV15";
    old.areas[0].files = firstShipped(18);
    old.areas[0].files.push_back({"KQLUONE", "Court", 9});
    old.areas.push_back({"FAMILY", "Family Law", "FAMILY\\DOCS\\", {{"FLCHILD", "Children", 0}}});
    old.limit = 20 * 1048576;
    old.spare = "1|kept";  // carried through unchanged
    old.withTail = false;
    putCatalogue(bytesOf(old));

    KQFileListObj list;
    ASSERT_EQ(list.isUpgraded(), 1);
    // Area 0 was read with 19 files and now has 22, the 21 shipped ones and KQLUONE, so the next
    // area's files start at 22.
    EXPECT_EQ(list.startFilePos(1), 22);
    EXPECT_EQ(list.aopFileName(1, 0), "FLCHILD");
    ASSERT_TRUE(list.updateVersion());
    EXPECT_EQ(list.isUpgraded(), 0);

    // Starts from the old catalogue so that whatever is not listed below, such as the second area
    // and the spare text, must come through unchanged.
    Catalogue expected = old;
    expected.mark = "HVIV16A";
    expected.areas[0].files = shippedFiles();
    expected.areas[0].files.push_back({"KQLUONE", "Court", 9});
    expected.limit = 20;
    expected.withTail = true;
    expected.skipStatus = 0;  // an old catalogue's reader keeps the new object's 0
    EXPECT_EQ(catalogueBytes(), bytesOf(expected));
    EXPECT_TRUE(handler_.reports.empty());
}

// A catalogue cut inside its file lists is reported, and nothing of it is kept
// or written back over the file.
TEST_F(CatalogueTest, CatalogueCutInsideItsListsIsReportedAndNeverWrittenBack) {
    const std::string whole = bytesOf(Catalogue{});
    // The mark and the area count take 8 + 4 = 12 bytes, so the first cut falls just before the
    // area's name. The other two fall further into the lists.
    for (size_t cut : {size_t(12), size_t(200), size_t(400)}) {
        SCOPED_TRACE(cut);
        const std::string bytes = whole.substr(0, cut);
        putCatalogue(bytes);
        handler_.clear();
        KQFileListObj list;
        // Compares the text of the failed check itself, so rewording that expression in the reader
        // also means changing it here. The list has one entry: a damaged file is reported once.
        EXPECT_EQ(handler_.expressions(), std::vector<std::string>{"(p - inbuf) <= fileSize()"});
        EXPECT_EQ(list.isValid(), 0);
        EXPECT_EQ(list.fileCount(), 0);
        // Both writing paths must refuse. The object holds no files at this point, so a write
        // would replace the damaged catalogue with an empty one.
        EXPECT_FALSE(list.updateVersion());
        KQFileItemObj item("KQFEEO", "Previous Time File", 17);
        EXPECT_FALSE(list.addAopFile(0, item));
        EXPECT_EQ(catalogueBytes(), bytes);
    }
}

TEST_F(CatalogueTest, LinkTextLongerThanTheTailHoldsIsRefusedAndTheFileUntouched) {
    // With its terminator and three numbers, a link of 379 characters needs 392 bytes and just
    // fits, while one of 385 needs 398.
    for (size_t length : {size_t(379), size_t(385)}) {
        SCOPED_TRACE(length);
        Catalogue c;
        // The old mark leaves an upgrade pending, which gives updateVersion something to write
        // although all the shipped files are present.
        c.mark = "HVIV15";
        c.link = std::string(length, 'q');
        const std::string bytes = bytesOf(c);
        putCatalogue(bytes);
        handler_.clear();
        KQFileListObj list;
        // Even the longer link reads back whole, since 385 characters and a terminator take 386 of
        // the 392 bytes. It is writing that has no room for the numbers behind it.
        ASSERT_EQ(list.getQuickBooksLinkText(), c.link);
        if (length <= 379) {
            EXPECT_TRUE(list.updateVersion());
            c.mark = "HVIV16A";
            EXPECT_EQ(catalogueBytes(), bytesOf(c));
            EXPECT_TRUE(handler_.reports.empty());
        } else {
            EXPECT_FALSE(list.updateVersion());
            // A refused write must also leave the object as it was, with its old mark and the
            // upgrade still pending, so that memory and file agree.
            EXPECT_EQ(list.getVersionMark(), "HVIV15");
            EXPECT_EQ(list.isUpgraded(), 1);
            EXPECT_EQ(catalogueBytes(), bytes);
            EXPECT_EQ(handler_.reports.size(), 1u);
        }
    }
}

TEST_F(CatalogueTest, QueriesByAreaFileNumberAndName) {
    Catalogue c;
    c.areas.push_back(
        {"Family", "Family Law", "FAMILY\\DOCS\\", {{"FLCHILD", "Children", 0}, {"FLASSET", "Assets", 0}}});
    putCatalogue(bytesOf(c));
    putCatalogue(bytesOf(c), "ROOT/");
    KQFileListObj list("ROOT\\");
    ASSERT_EQ(list.aopCount(), 2);

    // Area names are compared without regard to case but in full, so "KQSYS" does not match
    // KQSYSTEM.
    EXPECT_EQ(list.aopNo2("family"), 1);
    EXPECT_EQ(list.aopNo("nowhere"), -1);
    EXPECT_TRUE(list.validAopName("KQsystem"));
    EXPECT_FALSE(list.validAopName("KQSYS"));
    EXPECT_EQ(list.aopName(1), "Family");
    EXPECT_EQ(list.aopFileCnt(1), 2);
    EXPECT_EQ(list.startFilePos(1), 21);
    EXPECT_EQ(list.aopFileNo2(1, "flasset"), 1);
    EXPECT_EQ(list.aopFileNo2(0, "hvuser"), kUserFile);
    EXPECT_EQ(list.aopFileNo2(1, "HVUSER"), kUserFile);
    // An area that does not exist gives -1, and so does a file that belongs to a different area:
    // the search stays within the area asked for.
    EXPECT_EQ(list.aopFileNo2(5, "KQCLIENT"), -1);
    EXPECT_EQ(list.aopFileNo2(0, "FLCHILD"), -1);
    EXPECT_EQ(list.aopFileName(1, 1), "FLASSET");
    EXPECT_EQ(list.aopFileTitle(1, 0), "Children");
    // The user file's name does not depend on the area, so even area 3, which does not exist here,
    // gives an answer. Its item, however, is handed out for area 0 and not for area 1.
    EXPECT_EQ(list.aopFileName(3, kUserFile), "HVUSER");
    EXPECT_EQ(list.aopFileTitle(1, kUserFile), "User");
    EXPECT_EQ(list.aopFullName(1, 1), "ROOT\\Family\\FLASSET");
    // The user file lies directly in the root, so its full name has no area folder in it.
    EXPECT_EQ(list.aopFullName(0, kUserFile), "ROOT\\HVUSER");
    EXPECT_EQ(list.aopFile(0, kUserFile)->name, "HVUSER");
    EXPECT_EQ(list.aopFile(1, kUserFile), nullptr);
    EXPECT_EQ(list.aopFile(1, 2), nullptr);
    EXPECT_EQ(list.aop(2), nullptr);
    EXPECT_EQ(list.aop(1)->path, "FAMILY\\DOCS\\");
    EXPECT_TRUE(handler_.reports.empty());
}

// The marker's presence is not enough: a file of four bytes does not count as a checkout, one of
// five does.
TEST_F(CatalogueTest, RemoteOutNeedsACheckoutMarkerOfFiveBytes) {
    EXPECT_FALSE(KQFileListObj::isRemoteOut());
    writeNative(native("kqbr.dat"), "1234");
    EXPECT_FALSE(KQFileListObj::isRemoteOut());
    writeNative(native("kqbr.dat"), "12345");
    EXPECT_TRUE(KQFileListObj::isRemoteOut());
}

// Each file gets the definition of its row with the row's class switches and
// title; the record history and the user file have their own classes.
TEST_F(CatalogueTest, DefinitionsAreMadeByRowWithTheirTitlesAndSwitches) {
    installStandIns();
    Catalogue c;
    // The flags choose the class for files that are not shipped: 9 gives the system lookup class
    // and 11 the client-related one. FLCHILD below also has 9 and becomes a lookup file, so
    // neither the name nor the area decides it.
    c.areas[0].files.push_back({"KQLUONE", "Court", 9});
    c.areas[0].files.push_back({"KQEXTRA", "Extra", 11});
    c.areas.push_back({"FAMILY", "Family Law", "FAMILY\\DOCS\\", {{"FLCHILD", "Children", 9}}});
    putCatalogue(bytesOf(c));
    KQFileListObj list;

    struct Row {
        int32_t area, fileNo;
        int32_t row;  // -1: the record history's own class
        bool selfLookup, huge;
        const char* title;
        int32_t madeWith;  // the number the maker got
    };
    // The number given to a lookup file's maker counts through all areas: area 0 has 23 files, so
    // the first file of area 1 is made with 23. The definition's title can differ from the list's,
    // as with "BillTo" here and "Bill To" in an upgraded list.
    const Row rows[] = {
        {0, 0, 0, true, false, "Client", 0},
        {0, 1, 1, false, true, "Journal", 1},
        {0, 2, 2, false, false, "Calendar", 2},
        {0, 5, 5, false, false, "Cost", 5},
        {0, 6, 6, true, false, "Contact", 6},
        {0, 12, 12, true, false, "Location", 12},
        {0, 14, 14, false, false, "Secure Client", 14},
        {0, 15, 15, false, false, "Contact Category", 15},
        {0, 16, -1, false, true, "Record History", 0},
        {0, 17, 17, false, true, "eNote", 17},
        {0, 19, 19, false, false, "BillTo", 19},
        {0, 20, 20, false, true, "Outlook Sync Log", 20},
        {0, 21, KQ_DEF_SYS_LOOKUP, true, false, "System Lookup", 21},
        {0, 22, KQ_DEF_CASE_RELATED, false, false, "Client Related", 22},
        {1, 0, KQ_DEF_SYS_LOOKUP, true, false, "System Lookup", 23},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.area) + "/" + std::to_string(r.fileNo));
        FileDefObj* def = list.aopFileDef(r.area, r.fileNo);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->fileDesc, r.title);
        EXPECT_EQ(def->hugeFileSw, r.huge);
        if (r.row < 0) {
            EXPECT_NE(dynamic_cast<AuditFileDefObj*>(def), nullptr);
            continue;
        }
        auto* standIn = dynamic_cast<StandInDef*>(def);
        ASSERT_NE(standIn, nullptr);
        EXPECT_EQ(standIn->row, r.row);
        EXPECT_EQ(standIn->selfLookup, r.selfLookup);
        EXPECT_EQ(standIn->fileNo, r.madeWith);

        // The shipped files' definitions are made alike on their own.
        if (r.row < kShippedCount) {
            // The caller owns this definition, and it must be a different object from the one the
            // catalogue holds, so that destroying it leaves the catalogue's pointer valid.
            std::unique_ptr<FileDefObj> own = KQFileListObj::getShippedFileDef(r.fileNo, false);
            ASSERT_NE(own, nullptr);
            EXPECT_NE(own.get(), def);
            EXPECT_EQ(own->fileDesc, r.title);
            EXPECT_EQ(own->hugeFileSw, r.huge);
            EXPECT_EQ(dynamic_cast<StandInDef&>(*own).selfLookup, r.selfLookup);
        }
    }
    FileDefObj* user = list.aopFileDef(0, kUserFile);
    ASSERT_NE(dynamic_cast<UserFileDefObj*>(user), nullptr);
    EXPECT_TRUE(user->extHdrSw);
    EXPECT_EQ(user->fileDesc, "User");

    EXPECT_EQ(KQFileListObj::getShippedFileDef(21, false), nullptr);
    EXPECT_EQ(KQFileListObj::getShippedFileDef(-1, false), nullptr);
    // Built at once only when asked.
    EXPECT_EQ(KQFileListObj::getShippedFileDef(16, false)->fieldCount(), 0);
    EXPECT_GT(KQFileListObj::getShippedFileDef(16, true)->fieldCount(), 0);
    // A row without a maker makes nothing.
    setKQFileDefMaker(3, {});
    EXPECT_EQ(KQFileListObj::getShippedFileDef(3, false), nullptr);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CatalogueTest, ShippedDefinitionsComeFromTheFileTableTheFactoryUses) {
    // A row a file's module puts in after start-up is the one the catalogue makes.
    KQShippedFile saved = setKQShippedFile(3, {});
    EXPECT_EQ(KQFileListObj::getShippedFileDef(3, false), nullptr);
    setKQShippedFile(3, {[] { return std::unique_ptr<FileDefObj>(new StandInDef(3, false, 3)); }, nullptr});
    std::unique_ptr<FileDefObj> def = KQFileListObj::getShippedFileDef(3, false);
    setKQShippedFile(3, std::move(saved));
    ASSERT_NE(dynamic_cast<StandInDef*>(def.get()), nullptr);
    EXPECT_FALSE(def->fileDesc.empty());  // the catalogue's title
    EXPECT_NE(dynamic_cast<AuditFileDefObj*>(KQFileListObj::getShippedFileDef(16, false).get()), nullptr);

    // The firm's system lookup files and the client-related files have their own classes.
    EXPECT_NE(dynamic_cast<KQSysLUFileDefObj*>(kqFileDefMaker(KQ_DEF_SYS_LOOKUP)(false, 2).get()), nullptr);
    EXPECT_NE(dynamic_cast<KQCaseRelFileDefObj*>(kqFileDefMaker(KQ_DEF_CASE_RELATED)(false, 0).get()),
              nullptr);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(CatalogueTest, AddedFilesAreWrittenAtTheirPlaceAndGetTheirDefinitions) {
    installStandIns();
    Catalogue c;
    c.areas.push_back({"FAMILY", "Family Law", "FAMILY\\DOCS\\", {{"FLCHILD", "Children", 0}}});
    putCatalogue(bytesOf(c));
    KQFileListObj list;
    // Taken before any file is added, to show later that inserting moves the existing definition
    // along and does not make a new one.
    FileDefObj* childDef = list.aopFileDef(1, 0);

    // At the end of area 0, with a definition of the caller's, which the
    // catalogue keeps.
    auto previousFees = std::make_shared<StandInDef>(99, false, 0);
    // Without a position the file goes to the end of its area, behind numbers 0 to 20.
    ASSERT_TRUE(list.addAopFile(0, KQFileItemObj("KQFEEO", "Previous Time File", 17, previousFees)));
    EXPECT_EQ(list.aopFileNo(0, "KQFEEO"), 21);
    EXPECT_EQ(list.aopFileDef(0, 21), previousFees.get());
    // At the front of area 1, without one: it gets the client-related class.
    // Its long title is written whole (the writer sizes its buffer from the content).
    const std::string longTitle(300, 't');
    // Position 0 pushes FLCHILD from 0 to 1, and its definition has to move with it.
    ASSERT_TRUE(list.addAopFile(1, KQFileItemObj("FLASSET", longTitle, 0), 0));
    EXPECT_EQ(namesOfArea(list, 1), (std::vector<std::string>{"FLASSET", "FLCHILD"}));
    EXPECT_EQ(dynamic_cast<StandInDef&>(*list.aopFileDef(1, 0)).row, KQ_DEF_CASE_RELATED);
    EXPECT_EQ(list.aopFileDef(1, 1), childDef);
    // Out of range: refused and reported.
    EXPECT_FALSE(list.addAopFile(2, KQFileItemObj("X", "X", 0)));
    // Area 1 has two files by now, so position 3 lies beyond its end.
    EXPECT_FALSE(list.addAopFile(1, KQFileItemObj("X", "X", 0), 3));
    EXPECT_EQ(handler_.reports.size(), 2u);

    Catalogue expected = c;
    expected.areas[0].files.push_back({"KQFEEO", "Previous Time File", 17});
    expected.areas[1].files.insert(expected.areas[1].files.begin(), {"FLASSET", longTitle, 0});
    // The two refused additions must have left no trace in the file.
    EXPECT_EQ(catalogueBytes(), bytesOf(expected));
}

// A program whose catalogue object is older than the file re-reads it before it
// writes, under the lock, so a change another program made in between stays.
TEST_F(CatalogueTest, TwoProgramsAddAFileAndStampTheVersionAndBothChangesStay) {
    Catalogue old;
    old.mark = "HVIV15";
    old.areas[0].files = firstShipped(18);
    old.withTail = false;
    putCatalogue(bytesOf(old));

    // This object goes stale on purpose: the child changes the file after this read, and
    // updateVersion must notice that before it writes.
    KQFileListObj list;  // read before the other program changes the file
    ASSERT_EQ(list.isUpgraded(), 1);

    // One pipe tells the parent that the child holds the lock, the other tells the child to go on.
    // Together they fix the order of events without relying on timing.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    // The fork comes before the helper thread is started, since a forked child gets a copy of the
    // calling thread alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 0;
        {
            // The inner block runs the destructors of the catalogue and the lock before the child
            // ends, because _exit skips them.
            KQFileListObj other;
            GlobalLockFile lock;
            lock.lockRecord();
            char ch = 'L';
            if (::write(toParent[1], &ch, 1) != 1) status = 1;
            // Holding the lock until the other program waits for it.
            if (::read(toChild[0], &ch, 1) != 1) status = 2;
            if (!other.addAopFile(0, KQFileItemObj("KQFEEO", "Previous Time File", 17))) status = 3;
            lock.unlockRecord();
        }
        ::_exit(status);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    char ch = 0;
    // Blocks until the child has its lock. The parent has closed its own copy of the write end, so
    // a child that dies early makes the read return 0 instead of hanging.
    ASSERT_EQ(::read(toParent[0], &ch, 1), 1) << "the other program ended before taking its lock";

    // Once this program waits for the lock, the other one goes on and ends.
    int childStatus = -1;
    std::atomic<bool> released{false}, done{false};
    std::thread releaser([&] {
        // Ends when a lock wait is counted, or when updateVersion has returned without waiting, so
        // the thread cannot spin forever.
        while (gv->gvLockWaitCount.load() == 0 && !done.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // True just when the wait was seen while updateVersion was still running. The go byte is
        // sent in either case, or the child would stay blocked in its read.
        released = !done.load();
        const char go = 'G';
        if (::write(toChild[1], &go, 1) != 1) return;
        ::waitpid(child, &childStatus, 0);
    });
    // Runs on the main thread and blocks on the child's lock, which is why a second thread has to
    // release the child.
    EXPECT_TRUE(list.updateVersion());
    done = true;
    releaser.join();
    // Closed after the join, because the helper thread still writes to one of these pipes.
    for (int fd : {toParent[0], toChild[1]}) ::close(fd);
    EXPECT_TRUE(released) << "the version was stamped without waiting for the lock";
    ASSERT_TRUE(WIFEXITED(childStatus));
    EXPECT_EQ(WEXITSTATUS(childStatus), 0);

    // The 18 old files and 3 inserted ones take numbers 0 to 20, so the child's file is at 21.
    // Finding it in this object shows that the file was read again.
    EXPECT_EQ(list.aopFileNo(0, "KQFEEO"), 21);
    Catalogue expected;
    expected.areas[0].files.push_back({"KQFEEO", "Previous Time File", 17});
    // The original catalogue had no tail, so its skip status read as 0, and both programs write
    // that value on.
    expected.skipStatus = 0;
    EXPECT_EQ(catalogueBytes(), bytesOf(expected));
    EXPECT_TRUE(handler_.reports.empty());
}

// A refresh picks up another program's change and hands the settings to the
// module; it leaves an unchanged file alone.
TEST_F(CatalogueTest, RefreshRereadsAChangedFileAndCopiesItsSettings) {
    installStandIns();
    putCatalogue(bytesOf(Catalogue{}));
    KQFileListObj list;
    FileDefObj* clientDef = list.aopFileDef(0, 0);

    list.refreshList();
    // The same definition object is still there, so the refresh did not rebuild the list; callers
    // holding the pointer are not disturbed.
    EXPECT_EQ(list.aopFileDef(0, 0), clientDef);

    // These settings differ from the defaults, so a value that was not copied cannot pass by
    // accident.
    Catalogue changed;
    changed.format = 'A';
    changed.decimals = 0;
    changed.clientLabel = "Matter";
    changed.history = 0;
    changed.limit = 7;
    changed.qbKind = 2;
    changed.link = "QB";
    changed.areas[0].files.push_back({"KQLUONE", "Court", 9});
    putCatalogue(bytesOf(changed));
    list.refreshList();
    EXPECT_EQ(list.aopFileNo(0, "KQLUONE"), 21);
    EXPECT_NE(list.aopFileDef(0, 21), nullptr);
    // A reference, so the checks see the module's values as they are after the refresh.
    const GlobalVarsKQ& kq = globalsKQ();
    EXPECT_EQ(kq.clientIdFormat, 'A');
    EXPECT_EQ(kq.clientIdDecimals, 0);
    // The label is the exception: the list returns "Matter" from the file, while the module keeps
    // "Client".
    EXPECT_EQ(kq.clientLabel, "Client");
    EXPECT_EQ(kq.recordHistory, 0);
    EXPECT_EQ(kq.recordHistoryLimitMb, 7);
    EXPECT_EQ(kq.quickBooksKind, 2);
    EXPECT_EQ(kq.quickBooksLink, "QB");
    EXPECT_EQ(list.getClientLabel(), "Matter");

    // A change of one byte, the size unchanged.
    changed.format = 'M';
    putCatalogue(bytesOf(changed));
    // The file has the same length as before, so a refresh that compared sizes alone would miss
    // this change.
    list.refreshList();
    EXPECT_EQ(globalsKQ().clientIdFormat, 'M');

    // With the change log on the module takes no QuickBooks kind.
    globalsKQ().changeLog = 1;
    changed.qbKind = 1;
    putCatalogue(bytesOf(changed));
    list.refreshList();
    // The module held kind 2 from the earlier refresh, so it has to be reset to 0 and not just
    // left alone. The list still returns the 1 stored in the file.
    EXPECT_EQ(globalsKQ().quickBooksKind, 0);
    EXPECT_EQ(list.getQuickBooksKind(), 1);
    EXPECT_TRUE(handler_.reports.empty());
}

}  // namespace
