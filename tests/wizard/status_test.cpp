// The per-system status: what each system's programs and data marks make of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "rules/managers.h"
#include "wizard/runmarker.h"
#include "wizard/status.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

// Checks how the status of each system is worked out, from the small pieces up to the whole. First
// come the program file names, the version read from a program, and the marks of older data; then
// setSystemStats, which combines a mark file with the programs for one system; and last initStats,
// which fills the status words of the systems from what lies in the data folder. The tests build
// that folder from made-up programs, marks and user files, and compare the resulting words. The
// status words and gvIncompatibleExe are globals, so a test that makes several calls has to mind
// what the call before left behind.
TEST(ProgramFileTableTest, TemporaryNamesReplaceTheExtensionsFirstLetter) {
    EXPECT_EQ(ProgramFileTable::fileName(27), "scmain.exe");
    EXPECT_EQ(ProgramFileTable::tempName(27), "scmain._xe");
    EXPECT_EQ(ProgramFileTable::tempName(41), "wbmain._xe");
    EXPECT_EQ(ProgramFileTable::fileName(3), "kqmain.exe");
    EXPECT_EQ(ProgramFileTable::fileName(10), "glmain.exe");
    EXPECT_EQ(ProgramFileTable::fileName(0), "apmain.exe");
    EXPECT_EQ(ProgramFileTable::fileName(43), "trmain.exe");
    // The renaming tool answers its own name.
    EXPECT_EQ(ProgramFileTable::tempName(28), ProgramFileTable::fileName(28));
    EXPECT_THROW(ProgramFileTable::fileName(49), std::out_of_range);
    EXPECT_THROW(ProgramFileTable::tempName(-1), std::out_of_range);
}

class ExeVersionTest : public WizardTest {};

TEST_F(ExeVersionTest, TheVersionBlockIsFoundAtFourByteStepsOnly) {
    write("a.exe", exeBytes(16, 1, 2, 1084));
    // The major version is the return value as well as an out-value, so a caller that needs
    // nothing else can pass null for all four.
    uint16_t major = 0, minor = 0, build = 0, revision = 0;
    EXPECT_EQ(getExeVers("a.exe", &major, &minor, &build, &revision), 16);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(build, 2);
    EXPECT_EQ(revision, 1084);
    // Found in any case of the name, with out-values left out.
    EXPECT_EQ(getExeVers("A.EXE", nullptr, nullptr, nullptr, nullptr), 16);
    // 66 leaves a remainder of 2 when divided by 4, so a search in steps of four passes over the
    // block and the file counts as having no version.
    write("b.exe", exeBytes(17, 0, 0, 0, 66));  // not on a 4-byte step
    EXPECT_EQ(getExeVers("b.exe", &major, nullptr, nullptr, nullptr), -1);
    write("c.exe", std::string(200, 'x'));
    EXPECT_EQ(getExeVers("c.exe", nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(getExeVers("missing.exe", nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(getExeVers("", nullptr, nullptr, nullptr, nullptr), -1);
    // An unreadable version is reported by the -1 alone; the user is shown nothing.
    EXPECT_EQ(ui_.messages().size(), 0u);
}

TEST_F(ExeVersionTest, AVersion16_0ProgramIsIncompatibleAndNamedInTheMessage) {
    write("wbmain.exe", exeBytes(16, 0, 5, 900));
    // 16.0 still counts as a new program. The incompatibility is told separately, through the
    // global and a message, so the return value alone does not reveal it.
    EXPECT_TRUE(isNewExe("wbmain.exe"));
    EXPECT_EQ(gvIncompatibleExe, 1);
    ASSERT_EQ(ui_.messages().size(), 1u);
    const std::string text = ui_.messages()[0].text;
    EXPECT_NE(text.find("\tmigrat16.exe - version  16.1.2.1084"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n\twbmain.exe - version 16.0.5.900"), std::string::npos) << text;
    EXPECT_EQ(ui_.messages()[0].icon, ui::IconStop);

    // The call above set the flag, so it is cleared to show that none of the next four programs
    // sets it again.
    gvIncompatibleExe = 0;
    write("new.exe", exeBytes(16, 1));
    // Minor version 0 matters only under major 16: 17.0 is accepted without a message.
    write("later.exe", exeBytes(17, 0));
    write("old.exe", exeBytes(15, 9));
    EXPECT_TRUE(isNewExe("new.exe"));
    EXPECT_TRUE(isNewExe("later.exe"));
    EXPECT_FALSE(isNewExe("old.exe"));
    EXPECT_FALSE(isNewExe("missing.exe"));
    EXPECT_EQ(gvIncompatibleExe, 0);
    // The one message is still the one from wbmain.exe above.
    EXPECT_EQ(ui_.messages().size(), 1u);
}

// Each system has its own prefix and its own last old version: VANT12 is old for system 1 and
// VANT13 is not, while KQ14 is still old for system 2. A prefix of another system does not count,
// as OLDKDR11 shows for system 6, and what follows the number is ignored, as in "kq10B".
TEST(OldDataTest, MarksOfEarlierVersionsByPrefixIgnoringCase) {
    struct Case {
        int system;
        const char* mark;
        bool old;
    } cases[] = {
        {1, "VANT12", true},   {1, "vant9xyz", true}, {1, "VANT13", false},   {2, "kq10B", true},
        {2, "KQ14", true},     {2, "KQ15", false},    {4, "OLDKDR14", true},  {4, "OLDKDR15", false},
        {5, "OLDFDX10", true}, {6, "oldvyb11", true}, {6, "OLDKDR11", false}, {0, "VANT12", false},
        {3, "KQ14", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isOldData(c.system, c.mark), c.old) << c.system << " " << c.mark;
}

// Billing's status by its mark file and programs.
class BillingStatusTest : public WizardTest {
protected:
    int32_t billing() {
        // The word starts at a value no case expects, so a call that leaves it unset cannot pass.
        int32_t word = -1;
        setSystemStats(1, &word, "w9custom.dat", "wbmain.exe", "wbmain._xe", "HVIV15", "HVIV16");
        return word;
    }
};

// A recognised mark decides first, and the program only refines it: version-15 data gives 4 with a
// new program, installed or still waiting under its temporary name, and 1 with an old one. Without
// a mark file an old configuration gives 8, and failing that the program alone gives 16, 64 or,
// when there is none, 128.
TEST_F(BillingStatusTest, MarksAndProgramsGiveTheStatus) {
    struct Case {
        const char* name;
        const char* mark;  // null: no mark file
        const char* program;
        int progMajor, progMinor;
        const char* oldConfig;  // null: none
        int32_t expected;
    } cases[] = {
        {"lower-case version-15 mark, new program", "hviv15\0rest", "wbmain.exe", 16, 1, nullptr, 4},
        {"version-15 mark, old program", "HVIV15", "wbmain.exe", 15, 3, nullptr, 1},
        {"version-15 mark, only the waiting program", "HVIV15", "wbmain._xe", 16, 1, nullptr, 4},
        {"version-16 mark", "HVIV16", "wbmain.exe", 16, 1, nullptr, 2},
        {"mark of version 12", "VANT12", "wbmain.exe", 16, 1, nullptr, 8},
        {"empty mark", "", "wbmain.exe", 16, 1, nullptr, 32},
        {"unknown mark", "SOMETHING", "wbmain.exe", 16, 1, nullptr, 32},
        {"configuration of before 15", nullptr, "wbmain.exe", 16, 1, "wbcustom.dta", 8},
        {"no data, new program", nullptr, "wbmain.exe", 16, 1, nullptr, 16},
        {"no data, old program", nullptr, "wbmain.exe", 15, 0, nullptr, 64},
        {"nothing", nullptr, nullptr, 0, 0, nullptr, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"W9CUSTOM.DAT", "wbmain.exe", "wbmain._xe", "wbcustom.dta"})
            std::filesystem::remove(native(f));
        // The mark is followed by zero bytes and then other text, so the reader has to stop at the
        // first zero. The file is written in upper case and asked for in lower case, so the name
        // must be found in any case.
        if (c.mark) write("W9CUSTOM.DAT", std::string(c.mark) + std::string(5, '\0') + "tail");
        if (c.program) write(c.program, exeBytes(uint16_t(c.progMajor), uint16_t(c.progMinor)));
        if (c.oldConfig) write(c.oldConfig, "x");
        EXPECT_EQ(billing(), c.expected);
    }
    EXPECT_EQ(ui_.messages().size(), 0u);
}

TEST_F(BillingStatusTest, MissingArgumentsLeaveTheWordAlone) {
    write("w9custom.dat", "HVIV15");
    // 77 is not a status any case expects, so any write to the word would show.
    int32_t word = 77;
    setSystemStats(1, &word, "w9custom.dat", "wbmain.exe", "", "HVIV15", "HVIV16");
    EXPECT_EQ(word, 77);
    // There is no word to look at here; the call passes by returning without writing through the
    // null pointer.
    setSystemStats(1, nullptr, "w9custom.dat", "wbmain.exe", "wbmain._xe", "HVIV15", "HVIV16");
}

class InitStatsTest : public WizardTest {};

TEST_F(InitStatsTest, AnEmptyFolderHasNothingToConvert) {
    ASSERT_TRUE(initStats());
    // The systems are numbered 0 to 6 without a 3, so the numbers are listed rather than counted
    // through.
    for (int s : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(*convStatWord(s), CONV_STAT_NONE) << s;
}

TEST_F(InitStatsTest, TheUserFileSignatureDecidesSystemConfiguration) {
    struct Case {
        const char* signature;
        int32_t expected;
    } cases[] = {{"HVIV15", 4}, {"HVIV16", 2}, {"HVIV17", 32}, {"HVIV14", 8}, {"HVIVxx", 8}};
    // One new program serves all five cases, so only the signature can account for the
    // differences: 17 is too new to be recognised and gives 32, while 14 and the unreadable "xx"
    // both count as older data and give 8.
    write("scmain.exe", exeBytes(16, 1));
    for (const Case& c : cases) {
        signUserFile(c.signature);
        ASSERT_TRUE(initStats());
        EXPECT_EQ(gvConvStatSC, c.expected) << c.signature;
    }
    // Version-15 data under an old program.
    write("scmain.exe", exeBytes(15, 2));
    signUserFile("HVIV15");
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, 1);
}

// A run stopped while it converted the user file: the version-15 data set
// aside, the file under its own name half made or without its index. The
// start reads the version-15 data where it is, changes no byte and leaves the
// rest to the resume or the restore. A copy left by a run that finished is no
// guide: the file under its own name is.
TEST_F(InitStatsTest, AUserFileStoppedHalfWayIsReadWhereItsVersion15DataIs) {
    write("scmain.exe", exeBytes(16, 1));
    // The index comes first so that dataAside[0] alone describes a run stopped between the two
    // renames.
    const std::vector<std::pair<const char*, const char*>> dataAside = {{"hvuser.idx", "hvuser_15.idx"},
                                                                        {"hvuser.dat", "hvuser_15.dat"}};
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, const char*>> moves;
        bool unfinishedNewFile;
        bool marker;
        const char* signature;
        int32_t expected;
    } cases[] = {
        {"index set aside", {dataAside[0]}, false, true, "HVIV15", CONV_STAT_INTERRUPTED},
        {"data and index set aside", dataAside, false, true, "HVIV15", CONV_STAT_INTERRUPTED},
        {"and a new file begun", dataAside, true, true, "HVIV15", CONV_STAT_INTERRUPTED},
        {"a finished run's copy left", {}, false, false, "HVIV16", CONV_STAT_DONE},
    };
    const char* const names[] = {"hvuser.dat", "hvuser.idx", "hvuser_15.dat", "hvuser_15.idx"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* f : names) std::filesystem::remove(native(f));
        removeRunMarker();
        // Without a marker the set-aside pair is made first, from a user file signed 15, and the
        // file signed below then takes the normal name. Both versions lie side by side, and only
        // the second may be believed.
        if (!c.marker) {
            // The version-15 copy of a run whose last step could not delete it.
            signUserFile("HVIV15");
            genericFileDefMap().clearAll();
            for (const auto& [from, to] : dataAside) std::filesystem::rename(native(from), native(to));
        }
        signUserFile(c.signature);
        genericFileDefMap().clearAll();
        for (const auto& [from, to] : c.moves) std::filesystem::rename(native(from), native(to));
        if (c.unfinishedNewFile) {
            // Filler that is no data file: a start that opened the user file under its own name
            // would fail with a message instead of finding the data set aside.
            write("hvuser.dat", std::string(300, 'n'));
            write("hvuser.idx", std::string(300, 'i'));
        }
        if (c.marker) {
            // The marker is what makes the status interrupted; it names the system and the file
            // the stopped run was working on.
            ASSERT_TRUE(writeRunMarker({{SYS_SC}, {"hvuser"}}));
        }
        std::map<std::string, std::string> before;
        for (const char* f : names)
            if (exists(f)) before[f] = testsupport::readNative(native(f));

        ASSERT_TRUE(initStats()) << (ui_.messages().empty() ? "" : ui_.messages()[0].text);
        EXPECT_EQ(gvConvStatSC, c.expected);
        EXPECT_EQ(ui_.messages().size(), 0u);
        std::map<std::string, std::string> after;
        for (const char* f : names)
            if (exists(f)) after[f] = testsupport::readNative(native(f));
        // Comparing names and contents together shows a changed byte as well as a file that
        // appeared or vanished.
        EXPECT_TRUE(after == before) << "a file changed, came or went";
    }
}

// The length of the old list decides. With 11 bytes it outweighs the version-16 signature, gives 8
// and stays in place; with 10 it is moved to HVV15OLD and the signature counts again, giving 2.
TEST_F(InitStatsTest, AnOldUserListDecidesOrIsMovedAside) {
    signUserFile("HVIV16");
    write("hviuser.dat", std::string(11, 'u'));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, 8);
    EXPECT_TRUE(exists("hviuser.dat"));

    write("hviuser.dat", std::string(10, 'u'));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, 2);
    EXPECT_FALSE(exists("hviuser.dat"));
    EXPECT_TRUE(exists("HVV15OLD/hviuser.dat"));
}

TEST_F(InitStatsTest, WithoutUserFileTheProgramsDecide) {
    // Only the temporary name exists here, and a new program waiting under it is enough for 16. It
    // has to be removed before the second half, where the old program alone should give 64.
    write("scmain._xe", exeBytes(16, 1));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, 16);
    write("scmain.exe", exeBytes(15, 0));
    std::filesystem::remove(native("scmain._xe"));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, 64);
}

// The second argument of catalogueBytes is the skip flag: with 0 the mark decides, with 1 the same
// version-15 mark is passed over and the new program gives 16.
TEST_F(InitStatsTest, TheCatalogueMarksPracticeManagementUnlessItSkipsStatus) {
    write("kqmain.exe", exeBytes(16, 1));
    write("wkq3lst.dat", catalogueBytes("HVIV15", 0));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatKQ, 4);
    write("wkq3lst.dat", catalogueBytes("HVIV16A", 0));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatKQ, 2);
    // A catalogue that describes no data: the program alone decides.
    write("wkq3lst.dat", catalogueBytes("HVIV15", 1));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatKQ, 16);
    // One cut short after its mark still counts by the mark; one without
    // even a whole mark is unrecognised, never "no data".
    write("wkq3lst.dat", std::string("HVIV15") + '\0' + "\1\0");
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatKQ, 4);
    // Six characters without the zero that ends a mark. The file before had that zero and one byte
    // more, which was enough for 4.
    write("wkq3lst.dat", "HVIV15");
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatKQ, 32);
}

TEST_F(InitStatsTest, AnIncompatibleProgramEndsTheStatusWorkAfterItsSystem) {
    write("w9custom.dat", "HVIV15");
    write("wbmain.exe", exeBytes(16, 0));
    // The ledger gets data and a program that would give it a status of its own, so a word still
    // at CONV_STAT_NONE proves the work stopped before it.
    write("k9config.dat", "HVIV15");
    write("glmain.exe", exeBytes(16, 1));
    EXPECT_FALSE(initStats());
    EXPECT_EQ(gvIncompatibleExe, 1);
    // Billing's own status is stored before the work stops, so its word is valid even though
    // initStats returns false.
    EXPECT_EQ(gvConvStatWB, 4);
    // The systems after billing were not looked at.
    EXPECT_EQ(gvConvStatGL, CONV_STAT_NONE);
    EXPECT_EQ(ui_.messages().size(), 1u);
}

TEST_F(InitStatsTest, AUserFileThatDoesNotOpenEndsTheWizard) {
    write("hvuser.dat", "not a data file");
    EXPECT_FALSE(initStats());
    ASSERT_EQ(ui_.messages().size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests how the
    // message begins. The error code in the brackets is left open, and the next check picks up
    // after it.
    EXPECT_EQ(ui_.messages()[0].text.rfind("Error opening hvuser.dat (", 0), 0u) << ui_.messages()[0].text;
    EXPECT_NE(ui_.messages()[0].text.find("). The conversion can't proceed."), std::string::npos);
}

}  // namespace
