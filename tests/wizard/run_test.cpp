// The conversion run: which drivers run, the backup's branches, the
// general-ledger folder check, the renaming of waiting program files and a
// whole run from a version-15 folder to the completion page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "conversion/hvconvfile.h"
#include "network/hvtracking.h"
#include "platform/paths.h"
#include "practice/kqstart.h"
#include "records/idflds.h"
#include "rules/featureuse.h"
#include "run_fixtures.h"
#include "runtime/fatal.h"
#include "support/v15folder.h"
#include "wizard/completepage.h"
#include "wizard/convbackup.h"
#include "wizard/installpage.h"
#include "wizard/netservices.h"

namespace {

using namespace wiztest;
using convtest::ledgerDef;
using convtest::ledgerWidened;
using testsupport::V15File;

// Writes a version-15 ledger file with two records, RENT and FEES, which is why the whole run
// later expects a record count of 2. The V15File keeps only a plain pointer to the definition, so
// def must stay alive until write() has returned.
void writeLedger(const std::string& name) {
    auto def = ledgerDef();
    V15File f;
    f.name = name;
    f.def = def.get();
    f.records = {{{"Code", "RENT"}, {"Amount", "1200"}}, {{"Code", "FEES"}, {"Amount", "35"}}};
    f.write();
}

// Reads the version from the definition stored in the file itself: the cached definitions are
// dropped first, and the file is opened without a definition of the caller's. A file that does not
// open, or that opens without a definition, gives "(no file)", so a comparison with a version
// fails with a readable text.
std::string storedVersion(const std::string& name) {
    genericFileDefMap().clearAll();
    GenericCtFileObj f(name, nullptr, 0x4000);
    return f.isOpen() && f.fileDef() ? f.fileDef()->getDefVersion() : std::string("(no file)");
}

// Each registered system notes its number as its conversion begins, so calls shows both which
// drivers ran and in what order. Status 4 makes a driver run by itself. Two drivers can also be
// pulled in by another: payables (6) at 4 brings in a ledger (4) at 16, marked "only for AP", and
// trust (5) at 4 brings in billing (1) at 128. A ledger or billing at 2 is left out.
TEST_F(RunTest, TheDriversRunInTheirOrderByTheStatusWords) {
    struct Case {
        const char* name;
        int32_t sc, kq, wb, gl, ap, tr;
        std::vector<std::string> expected;
    } cases[] = {
        {"all six", 4, 4, 4, 4, 4, 4, {"0", "2", "4", "1", "6", "5"}},
        {"payables alone takes the ledger along", 128, 128, 128, 16, 4, 128, {"4 only for AP", "6"}},
        {"payables alone, ledger already 16", 128, 128, 128, 2, 4, 128, {"6"}},
        {"trust alone takes billing along", 128, 128, 128, 128, 128, 4, {"1", "5"}},
        {"trust alone, billing already 16", 128, 128, 2, 128, 128, 4, {"5"}},
        {"nothing converts", 2, 16, 128, 1, 64, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> calls;
        // The rules keep a pointer to this round's calls, so they are registered anew in every
        // round. Rules left from the round before would write into a vector that no longer exists.
        for (int s : {0, 1, 2, 4, 5, 6}) registerTestSystem(s, {}, &calls);
        gvConvStatSC = c.sc, gvConvStatKQ = c.kq, gvConvStatWB = c.wb;
        gvConvStatGL = c.gl, gvConvStatAP = c.ap, gvConvStatTR = c.tr;
        // Dropping the page makes the next page() build one from scratch, with its dialog set up
        // and its log opened on the fresh view. The checked skip box together with restored lets
        // the run start with neither a backup nor a question.
        page_.reset();
        view_ = FakeView();
        view_.skipChecked = true;
        sheet_.restored = true;
        ASSERT_EQ(page().OnWizardNext(), 0);
        EXPECT_EQ(calls, c.expected);
        EXPECT_EQ(view_.ended, 0);
    }
}

// Feature-use records of a run, kept.
struct KeptFeatures : FeatureUse {
    // Puts itself in place as the receiver of feature records and keeps the one that was there,
    // which the destructor puts back. The object must therefore live for the whole run under test,
    // and nested ones must end in reverse order.
    KeptFeatures() : before(setFeatureUse(this)) {}
    ~KeptFeatures() override { setFeatureUse(before); }
    void trackFeature(const FeatureInfo& info) override { records.push_back(info); }
    std::vector<int> ids() const {
        std::vector<int> out;
        for (const FeatureInfo& f : records) out.push_back(f.featureId);
        return out;
    }
    FeatureUse* before;
    std::vector<FeatureInfo> records;
};

// An old account or vendor turned into text while its format is 0 sets a flag, and the run turns
// each flag into one counted error line. The rows also set the flags beforehand: "flags of an
// earlier run" must give no line, so the run has to clear them at its start. In the "both" row the
// two lines make messageCount 2.
TEST_F(RunTest, AccountsAndVendorsShownWithoutTheirFormatAreCountedErrorsAtTheEnd) {
    const std::string acctLine = kAccountsWithoutFormatLine;
    const std::string vendorLine = kVendorsWithoutFormatLine;
    const struct {
        const char* name;
        bool staleFlags;       // both flags set before the run, by an earlier one
        bool account, vendor;  // shown during the run without a format
    } cases[] = {
        {"neither", false, false, false},   {"flags of an earlier run", true, false, false},
        {"an account", false, true, false}, {"a vendor", false, false, true},
        {"both", true, true, true},
    };
    // The formats and flags are static and would carry over into later tests. This object puts
    // them back in its destructor, also when an ASSERT leaves the test early.
    OldMasksKept kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDRAccountObject_Old::setStaticVars(0.0);
        VendorFld_Old::setStaticVars(0.0);
        gvOldAcctWithoutMask = c.staleFlags ? 1 : 0;
        gvOldVendorWithoutMask = c.staleFlags ? 1 : 0;
        // The values are shown from the after-conversion step, so the flags are set in the middle
        // of the run, after any clearing at its start and before the closing lines are written.
        // The lambda refers to c, which is an element of cases and so outlives the run.
        registerTestSystem(SYS_SC, {}, nullptr, [&c](const ConvManagerArgs&) {
            KDRAccountObject_Old account;
            // A number of 0 goes through the same text conversion but must not count as an account
            // without a format. The row "a vendor" has account 0.0 and expects no account line.
            account.setNumber(c.account ? 1234.5 : 0.0);
            (void)account.getAcctStr();
            VendorFld_Old vendor;
            vendor.setValue(c.vendor ? 77.0 : 0.0);
            (void)vendor.getVendorStr();
        });
        gvConvStatSC = 4, gvConvStatKQ = 128, gvConvStatWB = 128;
        gvConvStatGL = 128, gvConvStatAP = 128, gvConvStatTR = 128;
        page_.reset();
        view_ = FakeView();
        view_.skipChecked = true;
        sheet_.restored = true;
        ASSERT_EQ(page().OnWizardNext(), 0);

        const std::vector<std::string> lines = logLines();
        // Gives the end iterator when the line is missing, so the same lookup serves for presence
        // here and for position further down.
        const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
        EXPECT_EQ(at(acctLine) != lines.end(), c.account);
        EXPECT_EQ(at(vendorLine) != lines.end(), c.vendor);
        const int expected = (c.account ? 1 : 0) + (c.vendor ? 1 : 0);
        EXPECT_EQ(page().messageCount, expected);
        // Before the summary, which repeats them in its recap.
        const auto summary = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("generated by the conversion.") != std::string::npos;
        });
        // This must stop the test when the summary is missing. With summary at the end of the
        // lines, the order checks below would hold for any line found and prove nothing.
        ASSERT_NE(summary, lines.end());
        if (c.account) {
            EXPECT_LT(at(acctLine), summary);
        }
        if (c.vendor) {
            EXPECT_LT(at(vendorLine), summary);
        }
    }
}

// Both runs use the same recorder. The refused backup must leave it empty, and the finished run
// must add exactly one record, so a record made too early in the run would show up in the first
// half.
TEST_F(RunTest, AFinishedRunIsRecordedAsFeatureUseAndAnAbortedOneIsNot) {
    KeptFeatures features;
    registerTestSystem(SYS_SC, {});
    gvConvStatSC = 4, gvConvStatKQ = 128, gvConvStatWB = 128;
    gvConvStatGL = 128, gvConvStatAP = 128, gvConvStatTR = 128;

    // The backup refused: the wizard ends, nothing converted.
    backup_.result = FakeBackup::Result::Aborted;
    // Answers the box that tells of the aborted conversion.
    ui_.scriptAnswer(ui::IDOK);
    EXPECT_EQ(page().OnWizardNext(), -1);
    EXPECT_EQ(view_.ended, 1);
    EXPECT_TRUE(features.records.empty());

    // The page of the ended wizard is dropped and the view renewed, so the second run starts with
    // ended at 0 and a page of its own. The registered system and its status of 4 are still
    // needed, as the first run converted nothing.
    page_.reset();
    view_ = FakeView();
    backup_.result = FakeBackup::Result::Made;
    ASSERT_EQ(page().OnWizardNext(), 0);
    ASSERT_EQ(features.ids(), std::vector<int>{4003});
    EXPECT_EQ(features.records[0].description, "Successful MIGRAT");
}

// What the phone page chose reaches the systems' conversions of the run.
TEST_F(RunTest, ThePhonePagesChoiceGoesToTheConversions) {
    // A sheet whose phone fields are set by the test. Since page() always builds on sheet_, this
    // test makes its own view, sheet and page in every round; the page is declared last and so is
    // destroyed before the two it refers to.
    struct PhoneSheet : FakeSheet {
        std::array<std::string, 4> phoneFields() override { return chosen; }
        std::array<std::string, 4> chosen;
    };
    const std::array<std::string, 4> cases[] = {
        {"", "", "", ""},
        {"Cellular_Phone", "Home_Phone", "Work_Fax", "Work_Phone"},
    };
    for (const auto& chosen : cases) {
        SCOPED_TRACE(chosen[0]);
        // Collects the fields at each making of a manager, not only the last. A run may make a
        // system's manager more than once, for checking as well as for converting, and each of
        // them has to get the same choice.
        std::vector<std::array<std::string, 4>> seen;
        ConvSystemRules rules;
        rules.makeManager = [&seen](const ConvManagerArgs& a) {
            seen.push_back(a.phoneFields);
            return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
        };
        registerConvSystem(SYS_WB, std::move(rules));
        gvConvStatSC = 128, gvConvStatKQ = 128, gvConvStatWB = 4;
        gvConvStatGL = 128, gvConvStatAP = 128, gvConvStatTR = 128;
        PhoneSheet sheet;
        sheet.chosen = chosen;
        FakeView view;
        view.skipChecked = true;
        sheet.restored = true;
        TestLastPage page(view, sheet, backup_);
        page.OnInitDialog();
        ASSERT_EQ(page.OnWizardNext(), 0);
        // Without this the loop below would pass on an empty list, that is, when no manager was
        // made at all.
        ASSERT_FALSE(seen.empty());
        for (const auto& fields : seen) EXPECT_EQ(fields, chosen);
        EXPECT_EQ(page.phoneFields, chosen);
    }
}

TEST_F(RunTest, TheBackupBranches) {
    using R = ConvBackupRunner::Result;
    // Every way through the choice between backup and no backup, with the return value of
    // OnWizardNext (0 the run went ahead, -1 it did not) and the counts of backups, questions and
    // wizard ends. Two refusals differ: answering No to the skip question gives -1 with ended 0,
    // so the user stays on the page, while an aborted or unstarted backup gives -1 with ended 1.
    struct Case {
        const char* name;
        bool noPrompt, skipChecked, restored;
        int answer;  // to the skip question; 0: none expected
        R backup;
        int result, backups, questions, ended;
        bool stillChecked;
    } cases[] = {
        {"noBkupPrompt whatever the box says", true, false, false, 0, R::Made, 0, 0, 0, 0, false},
        {"skip after a restore at start", false, true, true, 0, R::Made, 0, 0, 0, 0, true},
        {"skip answered Yes", false, true, false, ui::IDYES, R::Made, 0, 0, 1, 0, true},
        {"skip answered No", false, true, false, ui::IDNO, R::Made, -1, 0, 1, 0, false},
        {"backup made", false, false, false, 0, R::Made, 0, 1, 0, 0, false},
        {"backup aborted", false, false, false, 0, R::Aborted, -1, 1, 0, 1, false},
        {"backup not started", false, false, false, 0, R::NotStarted, -1, 1, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The option is an environment variable and would last into the next row, so it is set or
        // removed in each round.
        if (c.noPrompt)
            ::setenv("whviOpt", "noBkupPrompt", 1);
        else
            ::unsetenv("whviOpt");
        page_.reset();
        // Rows that go ahead may leave these files behind, and the rows that return -1 check that
        // they do not exist. They are removed first so that a find can only come from the row's
        // own run.
        for (const char* f : {RUN_MARKER_NAME, "cvreorg.log"}) std::filesystem::remove(native(f));
        view_ = FakeView();
        sheet_ = FakeSheet();
        backup_ = FakeBackup();
        backup_.result = c.backup;
        sheet_.restored = c.restored;
        ui_.clear();
        if (c.answer) ui_.scriptAnswer(c.answer);
        // The page is built before the box is checked and the text cleared, because setting up the
        // dialog may write to the view. Any backup text found afterwards was therefore set by
        // OnWizardNext.
        page();
        view_.skipChecked = c.skipChecked;
        view_.backupText.clear();
        EXPECT_EQ(page().OnWizardNext(), c.result);
        EXPECT_EQ(backup_.runs, c.backups);
        int questions = 0;
        // The comparison adds 1 for each box with this caption and 0 for the others, so messages
        // about a failed backup are not counted as questions.
        for (const auto& m : ui_.messages()) questions += m.caption == "Backup Recommended";
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(view_.ended, c.ended);
        // A refusal has to come before the first lasting step: the sheet was never told that a
        // conversion runs, and neither the marker nor the reindex log was written. A marker left
        // here would make the next start take the folder for an interrupted run.
        if (c.result == -1) {
            // Nothing of the run began.
            EXPECT_FALSE(sheet_.everRunning);
            EXPECT_FALSE(exists(RUN_MARKER_NAME));
            EXPECT_FALSE(exists("cvreorg.log"));
        }
        // After No the box is unchecked and the page offers the backup again, so the next press of
        // the button would make one.
        if (c.answer == ui::IDNO) {
            EXPECT_FALSE(view_.skipChecked);
            EXPECT_FALSE(view_.backupText.empty()) << "the backup text is shown again";
            EXPECT_EQ(view_.ended, 0);
        }
        if (c.backup == R::Aborted && c.result == -1) {
            EXPECT_EQ(ui_.messages().back().text, "Conversion Aborted!");
        }
        if (c.backup == R::NotStarted && c.result == -1) {
            EXPECT_EQ(ui_.messages().back().text,
                      "A backup must be created before converting.  Conversion Aborted!");
        }
        if (c.result == 0) {
            EXPECT_TRUE(view_.backupHidden);
        }
    }
}

// Both systems are due, but only billing has rules. The run tells of the other one in a box, logs
// it and goes on, so the result is 0 and only "1" is called. The log line counts as a message,
// which gives messageCount 1 although nothing failed in billing.
TEST_F(RunTest, ASystemWithoutRulesIsNamedAndLeftAloneBeforeAnythingChanges) {
    std::vector<std::string> calls;
    registerTestSystem(SYS_WB, {}, &calls);
    gvConvStatSC = 4;
    gvConvStatWB = 4;
    ::setenv("whviOpt", "noBkupPrompt", 1);
    // Yes or no is not asked: the box only tells.
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"1"});
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_NE(ui_.messages()[0].text.find("\tSystem Configuration"), std::string::npos)
        << ui_.messages()[0].text;
    EXPECT_TRUE(
        logHas("*** System Configuration will not be converted: this program has no conversion rules for "
               "it. ***"));
    EXPECT_EQ(page().refusedSystems(), std::vector<int>{SYS_SC});
    EXPECT_EQ(page().messageCount, 1);
}

// The general-ledger client list: 124-byte records, the count in the key file.
void writeClients(testsupport::TempFolder& tmp, const std::vector<std::pair<char, std::string>>& clients) {
    std::string data;
    for (const auto& [first, folder] : clients) {
        // A record starts as 124 blanks. The first byte carries the client's letter, or '*' for a
        // deleted client, and the folder is laid over the blanks from offset 60. A folder of at
        // most 64 characters keeps the record at 124 bytes; a longer one would lengthen it and
        // shift all records after it.
        std::string rec(124, ' ');
        rec[0] = first;
        rec.replace(60, folder.size(), folder);
        data += rec;
    }
    testsupport::writeNative(tmp / "k9client.dat", data);
    char count[8];
    // The count is right-aligned in four places, so six clients give three blanks and "6".
    std::snprintf(count, sizeof count, "%4d", int(clients.size()));
    testsupport::writeNative(tmp / "k9client.idx", count);
}

// One client for each outcome, numbered by its place in the list: 1 is good, 2 has no folder, 3
// has a foreign version mark, 4 has a folder without k9log.dat, 5 is deleted, and 6 names a path
// with a drive. The deleted one gives no line although GL5 does not exist, but it still takes up a
// number, so the last message speaks of client 6.
TEST_F(RunTest, LedgerClientFoldersMustHoldVersion15Data) {
    gvConvStatGL = 4;
    write("GL1/k9log.dat", std::string("HVIV15") + std::string(20, '\0'));
    write("GL3/k9log.dat", std::string("OLDKDR14") + std::string(20, '\0'));
    write("GL4/other.dat", "x");
    std::filesystem::create_directories(native("GL6"));
    write("GL6/k9log.dat", "HVIV15");
    writeClients(tmp_,
                 {{'A', "GL1"}, {'B', "GL2"}, {'C', "GL3"}, {'D', "GL4"}, {'*', "GL5"}, {'F', "C:\\GL6"}});
    page();
    // Declines the offer to view the log; the check itself has failed either way.
    ui_.scriptAnswer(ui::IDNO);
    EXPECT_FALSE(page().checkGLPaths());
    // The log object is deleted before its file is read back. The global pointer has to be cleared
    // with it, or later code would use the deleted object.
    delete gvConvLog;
    gvConvLog = nullptr;
    const std::vector<std::string> lines = logLines();
    const std::vector<std::string> expected = {
        "*** Invalid Path for KDR Client 2 in path: GL2\\ ***",
        "*** KDR data for KDR client 3 is not version 15 data. Version ID = OLDKDR14. ***",
        "*** KDR data not found for KDR client 4 in path: GL4\\. ***",
        "*** Invalid Path for KDR Client 6 in path: C:\\GL6\\ ***",
    };
    // The first two lines are the log's heading, so the messages are compared from the third line
    // on. The size is checked first because the range below would otherwise reach past the end.
    ASSERT_GE(lines.size(), 2 + expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 2 + long(expected.size())),
              expected);
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_EQ(ui_.messages()[0].caption, "MIGRAT16 - Error");
    EXPECT_NE(ui_.messages()[0].text.find("\r\n\r\nWould you like to view the log file now?"),
              std::string::npos);

    // Only good clients (and the deleted one) pass without a question.
    page_.reset();
    ui_.clear();
    // A client an interrupted run already finished is no obstacle.
    write("GL7/k9log.dat", std::string("HVIV16") + std::string(20, '\0'));
    writeClients(tmp_, {{'A', "GL1"}, {'*', "GL5"}, {'G', "GL7"}});
    page();
    EXPECT_TRUE(page().checkGLPaths());
    EXPECT_TRUE(ui_.messages().empty());
}

// Three situations of a waiting "._xe" file: the program exists in an older version and is
// replaced (15 becomes 16), the program does not exist yet, and the name cannot be taken. The
// details go to hvrename.log, while the conversion log only gets a line that points there.
TEST_F(RunTest, WaitingProgramFilesTakeTheirNames) {
    write("scmain.exe", exeBytes(15, 0));
    write("scmain._xe", exeBytes(16, 1));
    write("kqmain._xe", exeBytes(16, 1));
    page().copyTempNames();
    EXPECT_EQ(getExeVers("scmain.exe", nullptr, nullptr, nullptr, nullptr), 16);
    EXPECT_FALSE(exists("scmain._xe"));
    EXPECT_TRUE(exists("kqmain.exe"));
    const std::string report = readFile("hvrename.log");
    EXPECT_NE(report.find("Renamed scmain._xe to scmain.exe\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Renamed kqmain._xe to kqmain.exe\r\n"), std::string::npos) << report;

    // A name that cannot be taken (a folder holds it) is reported.
    write("wbmain.exe/inside", "x");
    write("wbmain._xe", exeBytes(16, 1));
    page().copyTempNames();
    EXPECT_TRUE(exists("wbmain._xe"));
    EXPECT_NE(readFile("hvrename.log").find("Unable to rename wbmain._xe to wbmain.exe ("),
              std::string::npos);
    delete gvConvLog;
    gvConvLog = nullptr;
    EXPECT_TRUE(logHas("See hvrename.log for details about renamed program files"));
    EXPECT_TRUE(logHas("*** Error renaming program files - see hvrename.log for details ***"));
}

// The run goes through the real steps from the statuses to the clean-up; only the windows, the
// backup and the systems' rules are doubles. The checks follow the results in turn: page and
// sheet, log, converted file, user file, files moved aside, and the statuses a new start would
// find.
TEST_F(RunTest, AWholeRunConvertsStampsCleansUpAndLeavesNoMarker) {
    // A version-15 folder: the user file, billing's mark and one billing data
    // file, version-16 programs, and leftovers of earlier versions.
    signUserFile("HVIV15");
    write("scmain.exe", exeBytes(16, 1, 2, 1084));
    write("wbmain.exe", exeBytes(16, 1, 2, 1084));
    write("w9custom.dat", std::string("HVIV15") + std::string(40, '\0'));
    writeLedger("w9ledger");
    write("vant15.exe", "old program");
    write("BACKUP/old.tmp", "leftover");
    write("BACKUP/MIGRAT15A/migrat15.arq", "old archive");
    write("MIGRAT15.LOG", "kept");
    write("migrat16.chm", "help");
    // The statuses are not set by hand here: initStats works them out from the files just written.
    // The same call after the run shows that the converted folder is recognised, with 4 turned
    // into 2.
    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvConvStatSC, 4);
    ASSERT_EQ(gvConvStatWB, 4);

    registerTestSystem(SYS_SC, {});
    registerTestSystem(SYS_WB, {{"w9ledger", [] { return ledgerWidened(); }}}, nullptr,
                       [this](const ConvManagerArgs&) {
                           // Billing's rules stamp its custom file.
                           write("w9custom.dat", std::string("HVIV16") + std::string(40, '\0'));
                       });
    page();
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(page().messageCount, 0);
    EXPECT_EQ(view_.title, "Converting");
    EXPECT_EQ(view_.buttons, 0);
    // Together the two flags show that the sheet was told of the running conversion and told again
    // when it was over. A flag left on would be seen by running, a flag never set by everRunning.
    EXPECT_FALSE(sheet_.running);
    EXPECT_TRUE(sheet_.everRunning);
    EXPECT_EQ(gvConvLog, nullptr);

    const std::vector<std::string> lines = logLines();
    // The status lines come in the order 0, 2, 1, 4, 6, 5, which differs from the order in which
    // the drivers run, where 4 comes before 1. The converted file's own heading follows directly
    // under its system's.
    const std::vector<std::string> head = {
        "Migrata Log (16, 1, 2, 1084)",
        "-------------------------",
        "status of system 0",
        "status of system 2",
        "status of system 1",
        "status of system 4",
        "status of system 6",
        "status of system 5",
        "",
        "",
        "System Configuration Conversion",
        "-------------------",
        "Complete",
        "",
        "Vanto Conversion",
        "-------------------",
        "Ledger (w9ledger):",
    };
    ASSERT_GE(lines.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(head.size())), head);
    EXPECT_TRUE(logHas("Ledger (w9ledger):"));
    EXPECT_TRUE(logHas("MIGRAT16 Reindex Files log begin..."));
    EXPECT_TRUE(logHas("MIGRAT16 Reindex Files log end."));
    EXPECT_TRUE(logHas("See hvrename.log for details about renamed program files"));
    EXPECT_TRUE(logHas("*No error messages were generated by the conversion."));
    EXPECT_TRUE(logHas("Conversion messages are explained in the Knowledge Base article:"));
    // The last two lines are the start and the end time, in this order, and the test of a resumed
    // log relies on the same places.
    EXPECT_EQ(lines.back().rfind("Conversion Ended: ", 0), 0u) << lines.back();
    EXPECT_EQ(lines[lines.size() - 2].rfind("Conversion Started: ", 0), 0u);

    // The converted file reopens through the record layer with its records.
    EXPECT_EQ(storedVersion("w9ledger"), CURRENT_DEF_VERSION);
    {
        // Opened with the widened definition, the file must still have both records that
        // writeLedger put in.
        testsupport::OpenFile ledger("w9ledger", ledgerWidened().get());
        ASSERT_TRUE(ledger.isOpen());
        EXPECT_EQ(ledger.recordCount(), 2);
    }
    // The old data is kept under this name only until the conversion has succeeded. After a
    // damaged result it has to stay, as a later test checks.
    EXPECT_FALSE(exists("w9ledger_15.dat"));

    // The version-16 mark and one inactive manager entry for the run's user.
    {
        GenericCtFileObj user("hvuser", nullptr, 0x4000);
        EXPECT_EQ(user.getUserFileVers(), "HVIV16");
    }
    {
        UserFileObj users;
        // The user file had no record of the running user, so the run added one. It is marked
        // inactive and not logged in, and the count of 1 shows that it was added once only.
        ASSERT_TRUE(users.searchUser("MIGRAT16"));
        EXPECT_EQ(std::string(users.userRec()->fldRef("USER_NAME").cvtToStr()), "Migrata User");
        EXPECT_TRUE(users.userRec()->inactiveUserSw());
        EXPECT_FALSE(users.userRec()->loginUserSw());
        EXPECT_EQ(users.recordCount(), 1);
    }

    // Obsolete files went aside under their paths; the keep list came back.
    EXPECT_TRUE(exists("HVV15OLD/vant15.exe"));
    // The folder's name may be kept as written or in lower case, and on a file system that tells
    // the two apart only one of the paths exists.
    EXPECT_TRUE(exists("HVV15OLD/backup/old.tmp") || exists("HVV15OLD/BACKUP/old.tmp"));
    EXPECT_FALSE(exists("BACKUP/old.tmp"));
    EXPECT_FALSE(exists("BACKUP/MIGRAT15A"));
    EXPECT_TRUE(exists("MIGRAT15.LOG"));
    EXPECT_TRUE(exists("migrat16.chm"));
    EXPECT_TRUE(exists("w9ledger.dat"));
    EXPECT_TRUE(exists("w9custom.dat"));

    // A new status work finds the folder converted and no marker.
    EXPECT_FALSE(exists(RUN_MARKER_NAME));
    ASSERT_TRUE(initStats());
    EXPECT_EQ(gvConvStatSC, 2);
    EXPECT_EQ(gvConvStatWB, 2);
    EXPECT_EQ(gvInterruptedRun, 0);
}

// The field length in the definition is one more than the characters it can hold: 51 holds 50 and
// passes, 52 holds 51 and stops the run. Each field is tried alone, so the message must name the
// right one.
TEST_F(RunTest, PracticeClientNamesLongerThan50StopTheRun) {
    struct Case {
        const char* name;
        int32_t nameLength, contactLength;
        const char* field;  // null: the run goes on
    } cases[] = {
        {"50 characters each", 51, 51, nullptr},
        {"Name of 51 characters", 52, 51, "Name"},
        {"Contact of 51 characters", 51, 52, "Contact"},
    };
    registerTestSystem(SYS_KQ, {});
    ::setenv("whviOpt", "noBkupPrompt", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is made anew with other lengths under the same name. Without dropping the
        // cached definitions, a round could be judged by the lengths of the round before.
        genericFileDefMap().clearAll();
        std::filesystem::remove_all(native("KQSYSTEM"));
        std::filesystem::create_directories(native("KQSYSTEM"));
        convtest::TableDef def(
            {{.name = "Name", .desc = "Name", .type = ALPHATEXT, .length = c.nameLength},
             {.name = "Contact", .desc = "Contact", .type = ALPHATEXT, .length = c.contactLength}},
            {{.name = "Name", .attribs = IDX_DUPLICATES, .segs = {{"Name"}}}}, "Client");
        { testsupport::OpenFile create("KQSYSTEM\\KQCLIENT", &def); }
        // Clears the definition cached while the table was created, so the run has to take the
        // lengths from the file.
        genericFileDefMap().clearAll();
        gvConvStatKQ = 4;
        page_.reset();
        view_ = FakeView();
        ui_.clear();
        const int result = page().OnWizardNext();
        if (!c.field) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(view_.ended, 0);
            continue;
        }
        // The check comes before the run writes anything: the wizard ends with a single error box
        // and no marker, so the next start does not see an interrupted run.
        EXPECT_EQ(result, -1);
        EXPECT_EQ(view_.ended, 1);
        ASSERT_EQ(ui_.messages().size(), 1u);
        EXPECT_EQ(ui_.messages()[0].caption, "MIGRAT16 - Error");
        EXPECT_NE(
            ui_.messages()[0].text.find(std::string("because the \"") + c.field + "\" field in the Docketra"),
            std::string::npos)
            << ui_.messages()[0].text;
        EXPECT_FALSE(exists(RUN_MARKER_NAME));
    }
}

// The counterpart to the whole run, where the record is missing and gets added. Here the existing
// record must keep its name and remain the only one, while the file's version mark still goes to
// HVIV16.
TEST_F(RunTest, TheRunningUserAlreadyListedGetsNoNewRecord) {
    signUserFile("HVIV15");
    {
        UserFileObj users;
        // The record is cleared before its fields are filled, so the fields not set here hold
        // their initial values when it is added.
        users.userRec()->initializeRecord();
        users.userRec()->fldRef("USER_ID").cvtFromStr("MIGRAT16");
        users.userRec()->fldRef("USER_NAME").cvtFromStr("Already Here");
        users.userRec()->fldRef("LOGIN_USER_SW").cvtFromStr("Y");
        ASSERT_TRUE(users.addRecordPF());
    }
    registerTestSystem(SYS_SC, {});
    gvConvStatSC = 4;
    ::setenv("whviOpt", "noBkupPrompt", 1);
    ASSERT_EQ(page().OnWizardNext(), 0);
    UserFileObj users;
    EXPECT_EQ(users.recordCount(), 1);
    ASSERT_TRUE(users.searchUser("MIGRAT16"));
    EXPECT_EQ(std::string(users.userRec()->fldRef("USER_NAME").cvtToStr()), "Already Here");
    GenericCtFileObj user("hvuser", nullptr, 0x4000);
    EXPECT_EQ(user.getUserFileVers(), "HVIV16");
}

}  // namespace

namespace {

// Uses the real backup and restore in place of the double, and compares the ledger's bytes before
// the conversion with those after the restore. Equal records would not be enough: the definition
// stored in the file must be the version-15 one again.
TEST_F(RunTest, ConvertBacksTheFolderUpForRealAndTheBackupGivesVersion15Back) {
    signUserFile("HVIV15");
    write("scmain.exe", exeBytes(16, 1, 2, 1084));
    write("wbmain.exe", exeBytes(16, 1, 2, 1084));
    write("w9custom.dat", std::string("HVIV15") + std::string(40, '\0'));
    writeLedger("w9ledger");
    ASSERT_TRUE(initStats());
    registerTestSystem(SYS_SC, {});
    int tables = 0;
    // Counts how often the new table definition is built, which shows whether the steps of the run
    // share their file list or each make one of their own.
    registerTestSystem(SYS_WB, {{"w9ledger", [&tables] {
                                     ++tables;
                                     return ledgerWidened();
                                 }}},
                       nullptr,
                       [this](const ConvManagerArgs&) {
                           write("w9custom.dat", std::string("HVIV16") + std::string(40, '\0'));
                       });
    genericFileDefMap().clearAll();
    const std::string ledgerBefore = readFile("w9ledger.dat");
    {
        // The page is made here because page() would give it the fake backup. The braces end the
        // page and its backup run before the restore replaces the files.
        ConvBackupRun backup;
        TestLastPage converting(view_, sheet_, backup);
        converting.OnInitDialog();
        converting.OnSetActive();
        ASSERT_EQ(converting.OnWizardNext(), 0);
        EXPECT_EQ(converting.messageCount, 0);
    }
    // The check pass and the backup share the run's file list: the system's
    // table is built once for them and once by its conversion (and counted
    // once more when the run's marker is read back at its end).
    EXPECT_EQ(tables, 3);
    EXPECT_EQ(storedVersion("w9ledger"), CURRENT_DEF_VERSION);
    // The conversion's clean-up leaves its own backup in place.
    EXPECT_TRUE(hvFileExists("backup\\MIGRAT16\\MIGRAT16.arq"));

    // The cached definitions are those of the converted files. They are dropped because the
    // restore brings back files with the older ones.
    genericFileDefMap().clearAll();
    ConvRestoreRun restore;
    ASSERT_EQ(restore.run(), ConvRestoreRunner::Result::Completed);
    EXPECT_EQ(readFile("w9ledger.dat"), ledgerBefore);
    EXPECT_EQ(storedVersion("w9ledger"), "15, 2, 0, 412");
    EXPECT_EQ(readFile("w9custom.dat"), std::string("HVIV15") + std::string(40, '\0'));
}

}  // namespace

// The log of an interrupted run: a resumed run goes on in it, says when it was
// resumed and counts its messages; a new run starts a log of its own.
TEST_F(RunTest, AResumedRunGoesOnInTheInterruptedRunsLogAndSaysWhenItResumed) {
    // The last line has the form of a logged error, so a run that goes on in this log has to count
    // it as its first message although it logs none itself.
    const std::vector<std::string> earlier = {"Migrata Log (16, 1, 2, 1084)",
                                              "-------------------------",
                                              "status of system 1",
                                              "",
                                              "",
                                              "Vanto Conversion",
                                              "-------------------",
                                              "*** Bad account ***"};
    // Both rounds start from the same log text, written afresh, and differ only in the resumed
    // flag. The title must occur once in either case: kept from the earlier log, or written by the
    // new run in its place.
    for (bool resumed : {true, false}) {
        SCOPED_TRACE(resumed ? "resumed" : "new run");
        std::string text;
        for (const std::string& line : earlier) text += line + "\r\n";
        write("Migrat16.log", text);
        registerTestSystem(SYS_WB, {});
        gvConvStatWB = CONV_STAT_TO_CONVERT;
        ASSERT_EQ(convertAfterRestore(resumed), 0);
        EXPECT_EQ(page().messageCount, resumed ? 1 : 0);

        const std::vector<std::string> lines = logLines();
        // Makes sure the indexes used below exist, up to the status line two places after the
        // earlier lines.
        ASSERT_GT(lines.size(), earlier.size() + 2);
        const auto count = [&lines](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
        };
        EXPECT_EQ(count("Migrata Log (16, 1, 2, 1084)"), 1);
        const std::string started = lines[lines.size() - 2];
        ASSERT_EQ(started.rfind("Conversion Started: ", 0), 0u);
        if (resumed) {
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(earlier.size())), earlier);
            // One line with the time it resumed, then this run's part.
            EXPECT_EQ(lines[earlier.size()], "");
            // "Conversion Started: " is 20 characters long, so substr(20) leaves the time. The
            // resumed line and the closing line must give the same time, that of this run's own
            // start.
            EXPECT_EQ(lines[earlier.size() + 1], "Conversion Resumed: " + started.substr(20));
            EXPECT_EQ(lines[earlier.size() + 2], "status of system 0");
            EXPECT_EQ(count("*        1 message(s) were generated by the conversion."), 1);
            // The earlier message stays where it was and is repeated in the summary's recap, which
            // therefore covers the whole conversion and not just its last part.
            EXPECT_EQ(count("*** Bad account ***"), 2) << "the message and its recap";
        } else {
            EXPECT_EQ(lines[2], "status of system 0");
            EXPECT_EQ(count("*** Bad account ***"), 0);
            EXPECT_EQ(count("*No error messages were generated by the conversion."), 1);
        }
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.rfind("Conversion Resumed", 0) == 0; }),
                  resumed ? 1 : 0);
    }
}

namespace {

// The installation page's window, with the feature tracking the program starts there.
struct TrackingInstallView : InstallPageView {
    // The page's output is dropped, since the test looks only at the files. Feature tracking is
    // the exception: it is really restarted, because it could write to the folder.
    void setLine(int, const std::string&, bool) override {}
    void setWizardButtons(int) override {}
    void setNextText(const std::string&) override {}
    void setStatStr(int, const std::string&) override {}
    void postCancel() override {}
    int pageCount() override { return 5; }
    void removePage(int) override {}
    void restartFeatureTracking() override { features.restart(); }
    NetFeatureUse features;
};

// Every file under the folder and its bytes.
std::map<std::string, std::string> folderBytes(const std::string& root) {
    // Paths are kept relative to the root, and the map is ordered by them, so two snapshots can be
    // compared name by name. Folders themselves are not recorded, so an added empty folder would
    // not be noticed.
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[std::filesystem::relative(e.path(), root).string()] =
                testsupport::readNative(e.path().string());
    return files;
}

}  // namespace

// The pages before Convert read the data and change none of it: a user who
// goes to the Convert page and cancels leaves the folder as it was.
TEST_F(RunTest, NothingBeforeConvertChangesADataFile) {
    v15::Written written;
    std::string why;
    ASSERT_TRUE(v15::buildFolder(v15::Options(), &written, &why)) << why;
    signUserFile("HVIV15");
    for (int exe : {27, 3, 41, 10, 0, 43}) write(ProgramFileTable::fileName(exe), exeBytes(16, 1, 2, 1084));
    genericFileDefMap().clearAll();
    // The database is closed and opened again before the first snapshot, and again before the
    // second. Both are thus taken in the same state, and what opening alone does to the files is
    // not counted as a change.
    closeDatabase(true, true);
    initializeDatabase(false);
    const auto before = folderBytes(tmp_.path());

    ASSERT_TRUE(initStats());
    TrackingInstallView installView;
    InstallPage install(installView);
    install.OnInitDialog();
    install.OnSetActive();
    ASSERT_EQ(install.OnWizardNext(), 0);
    page();  // the Convert page shown, then Cancel
    page_.reset();
    // The tracking and the practice layer started by the installation page are ended before the
    // database closes, so nothing of theirs is still at work on the files when the second snapshot
    // is taken.
    hvtracking::endFeatureTracking();
    stopPracticeLayer();
    genericFileDefMap().clearAll();
    closeDatabase(true, true);
    initializeDatabase(false);

    auto after = folderBytes(tmp_.path());
    // The conversion log is the one file the Convert page may write, as it is opened when the page
    // is shown.
    after.erase("Migrat16.log");
    std::vector<std::string> changed;
    // The first loop finds files that are gone or differ, the second files that are new. Comparing
    // the list of names with an empty one makes a failure print which files they are.
    for (const auto& [name, bytes] : before)
        if (!after.count(name) || after.at(name) != bytes) changed.push_back(name);
    for (const auto& [name, bytes] : after)
        if (!before.count(name)) changed.push_back(name);
    EXPECT_EQ(changed, std::vector<std::string>{});
}

namespace {

// A leaf page's header in the converted ledger's new index file, written over
// as the copy's indexes are done: the file converted, but does not read whole.
void damageNewLedgerIndex(const char* step) {
    // The hook is called at several steps of a conversion; only this one comes when the new index
    // file is complete, so the damage is not overwritten by later writing.
    if (std::string(step) != "copy reindexed") return;
    const std::string path = platform::resolve("w9ledger.idx").path;
    std::string bytes = testsupport::readNative(path);
    // The page size is stored in bytes 16 and 17, high byte first: 0x10 and 0x00 give 4096.
    const size_t page = size_t(uint8_t(bytes[16])) << 8 | uint8_t(bytes[17]);
    // Goes from the last page back and changes the first leaf page it meets. With 5 pages n takes
    // the values 4 to 1, so page 0, which holds the file's header, is never touched and the file
    // can still be recognised.
    for (size_t n = bytes.size() / page; n-- > 1;)
        if (bytes[n * page] == 0x0A || bytes[n * page] == 0x0D) {
            bytes[n * page] = 0x07;
            break;
        }
    testsupport::writeNative(path, bytes);
}

// Starts with the texts of a completed conversion and changes them only when the page reports a
// failure. A page that wrongly takes a failed run for a good one is thus seen by its title and
// heading.
struct QuietCompleteView : CompletePageView {
    void showOnlyFinish(const std::string&) override {}
    void setSheetEnabled(bool) override {}
    void startTimer() override {}
    void stopTimer() override {}
    void showNotCompleted(const std::string& t, const std::string& h, const std::string& d) override {
        title = t;
        heading = h;
        detail = d;
    }
    std::string title = "Conversion Complete", heading = "Data conversion completed.", detail;
};

// The completion page as the page's run leaves it.
QuietCompleteView completionPage(const LastPage& last) {
    // Only sets the page up, without its timer, so what comes back is the text on the page and not
    // the box shown over it.
    QuietCompleteView view;
    CompletePage page(view, last);
    page.OnInitDialog();
    return view;
}

// What the completion page says after the page's run.
std::vector<std::string> completionTexts(ui::Headless& ui, const LastPage& last) {
    // Boxes left from the run are cleared first, so the texts are those of the completion page
    // alone. OnTimer is called directly, since the view's startTimer does nothing.
    ui.clear();
    QuietCompleteView view;
    CompletePage page(view, last);
    page.OnInitDialog();
    page.OnTimer();
    std::vector<std::string> texts;
    for (const auto& m : ui.messages()) texts.push_back(m.text);
    return texts;
}

}  // namespace

// A file whose conversion ended but whose new file does not read whole is
// named in the log, keeps its system unmarked, and the run ends as failed
// with the restore offered at the next start, never "completed".
TEST_F(RunTest, AConvertedFileThatDoesNotReadWholeFailsTheRun) {
    signUserFile("HVIV15");
    write("wbmain.exe", exeBytes(16, 1, 2, 1084));
    write("w9custom.dat", std::string("HVIV15") + std::string(40, '\0'));
    writeLedger("w9ledger");
    ASSERT_TRUE(initStats());
    ASSERT_EQ(gvConvStatWB, CONV_STAT_TO_CONVERT);
    // Takes filesConverted as the rules' last step sees it. Real rules stamp their system's files
    // by it, so it must be false when a file is damaged.
    bool stamped = false;
    registerTestSystem(SYS_WB, {{"w9ledger", [] { return ledgerWidened(); }}}, nullptr,
                       [&stamped](const ConvManagerArgs& a) { stamped = a.filesConverted; });
    gvConvStepHook = &damageNewLedgerIndex;
    const int next = page().OnWizardNext();
    // The hook is taken out before the first check, because a failing ASSERT leaves the test at
    // once and would leave the hook set for the tests after it.
    gvConvStepHook = nullptr;
    ASSERT_EQ(next, 0);

    EXPECT_FALSE(stamped);
    ASSERT_EQ(page().notConverted().size(), 1u);
    EXPECT_EQ(page().notConverted()[0].system, SYS_WB);
    EXPECT_EQ(page().notConverted()[0].files, std::vector<std::string>{"w9ledger"});
    const std::vector<std::string> lines = logLines();
    // Only the start of the line is compared, since the reason in the brackets depends on what the
    // check found in the damaged page.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("*** Converted file is damaged: w9ledger.idx: damaged (", 0) == 0;
    })) << readFile("Migrat16.log");
    EXPECT_TRUE(logHas("*** Vanto is not marked as converted: these files did not convert: w9ledger ***"));
    // The old data stays beside it, and the marker in place: the next start offers the restore.
    EXPECT_TRUE(exists("w9ledger_15.dat"));
    EXPECT_TRUE(exists(RUN_MARKER_NAME));
    const std::vector<std::string> texts = completionTexts(ui_, page());
    // One box, which names the system and the file. The word "completed" must not occur anywhere
    // in it, so that a reader cannot take the run for a success.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].rfind("Data conversion did not complete: Vanto (w9ledger).", 0), 0u) << texts[0];
    EXPECT_EQ(texts[0].find("completed"), std::string::npos) << texts[0];
    // The page under it says the same, and what to do next.
    const QuietCompleteView shown = completionPage(page());
    EXPECT_EQ(shown.title, "Conversion Not Complete");
    EXPECT_EQ(shown.heading, "Data conversion did not complete.");
    EXPECT_NE(shown.detail.find("\r\n\tVanto: w9ledger\r\n"), std::string::npos) << shown.detail;
    EXPECT_NE(shown.detail.find("offers to restore the backup"), std::string::npos) << shown.detail;
}

// An error that ends the program while the run converts is put in the log
// in words before its window shows, with the way back; outside the run
// nothing is told.
static std::string gStoppedWords;
static void reportStopDuringRun(const char* step) {
    // Calls the program's own hook as a fatal error would, but without ending the process, so the
    // run goes on and the log can be read. When the hook is not set, the words stay empty and the
    // test fails on them.
    if (std::string(step) != "copy reindexed" || !fatalErrorHooks().workStopped) return;
    gStoppedWords =
        fatalErrorHooks().workStopped(1310, "The file \"f9trans\" could not be opened: access denied.");
}

TEST_F(RunTest, AnErrorThatEndsTheProgramDuringTheRunIsToldInTheLogWithTheWayBack) {
    signUserFile("HVIV15");
    write("wbmain.exe", exeBytes(16, 1, 2, 1084));
    write("w9custom.dat", std::string("HVIV15") + std::string(40, '\0'));
    writeLedger("w9ledger");
    ASSERT_TRUE(initStats());
    registerTestSystem(SYS_WB, {{"w9ledger", [] { return ledgerWidened(); }}});
    gStoppedWords.clear();
    // The hook belongs to the run: it is empty before, set while files convert and empty again
    // afterwards. An error outside the run must not write that a conversion stopped.
    ASSERT_FALSE(fatalErrorHooks().workStopped);
    gvConvStepHook = &reportStopDuringRun;
    const int next = page().OnWizardNext();
    gvConvStepHook = nullptr;
    ASSERT_EQ(next, 0);
    EXPECT_FALSE(fatalErrorHooks().workStopped) << "told only while the run converts";
    EXPECT_NE(gStoppedWords.find("offers to restore the backup"), std::string::npos) << gStoppedWords;
    const std::string log = readFile("Migrat16.log");
    EXPECT_NE(log.find("*** The file \"f9trans\" could not be opened: access denied.  The conversion stopped "),
              std::string::npos)
        << log;
}

// Rules that refuse their system's settings at the run's start leave it
// unconverted, and the run says so with the file and why: it is not "completed".
TEST_F(RunTest, ASystemWhoseRulesRefuseItsSettingsEndsTheRunAsFailed) {
    write("k9config.dat", "HVIV15\r\nY,N,Y\r\n");
    gvConvStatGL = CONV_STAT_TO_CONVERT;
    // The flag is shared by reference between both rules and the backup, so the test can turn the
    // settings bad at a chosen moment of the run.
    bool refuse = true;
    ConvSystemRules rules;
    rules.makeManager = [](const ConvManagerArgs& a) {
        return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
    };
    rules.beforeConvert = [&refuse](const ConvManagerArgs&) { return !refuse; };
    rules.settingsProblems = [&refuse] {
        return refuse ? std::vector<ConvDamage>{{"k9config.dat", "damaged (as the test has it)", ""}}
                      : std::vector<ConvDamage>{};
    };
    registerConvSystem(SYS_GL, std::move(rules));
    // Found before anything changes, the run does not start.
    EXPECT_EQ(page().OnWizardNext(), -1);
    ASSERT_EQ(ui_.messages().size(), 1u);
    EXPECT_NE(ui_.messages()[0].text.find("\r\n\tk9config.dat: damaged (as the test has it)"), std::string::npos);
    EXPECT_FALSE(exists(RUN_MARKER_NAME));

    // Found only once the run is under way (the file changed during the
    // backup): the run ends as failed, naming the system, the file and why.
    refuse = false;
    page_.reset();
    ui_.clear();
    // The first check passes with refuse false, then the backup turns it true, so beforeConvert
    // refuses when the system's turn comes. By then the run has begun: it returns 0 but lists the
    // system as not converted.
    backup_.onRun = [&refuse] { refuse = true; };
    ASSERT_EQ(page().OnWizardNext(), 0);
    EXPECT_EQ(backup_.runs, 1);
    EXPECT_EQ(readFile("k9config.dat"), "HVIV15\r\nY,N,Y\r\n");
    ASSERT_EQ(page().notConverted().size(), 1u);
    EXPECT_EQ(page().notConverted()[0].system, SYS_GL);
    EXPECT_TRUE(logHas("*** KDR was not converted: k9config.dat: damaged (as the test has it) ***"));
    // The marker stays after the failed run, so the next start knows the conversion did not end.
    EXPECT_TRUE(exists(RUN_MARKER_NAME));
    ASSERT_FALSE(ui_.messages().empty());
    EXPECT_NE(ui_.messages().back().text.find("\r\n\tKDR: k9config.dat: damaged (as the test has it)"),
              std::string::npos)
        << ui_.messages().back().text;
    const std::vector<std::string> texts = completionTexts(ui_, page());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(
        texts[0].rfind("Data conversion did not complete: KDR (k9config.dat: damaged (as the test has it)).", 0),
        0u)
        << texts[0];
    EXPECT_NE(completionPage(page()).detail.find("\tKDR: k9config.dat: damaged (as the test has it)\r\n"),
              std::string::npos);
}

// An earlier run's log, moved aside by the restore at the start, stays aside:
// the log after the run is the run's own.
TEST_F(RunTest, TheLogAfterARestoreIsTheRunsOwn) {
    // The log lies where a restore moves it. Although restored is set, the run must neither bring
    // this file back into the folder nor go on in it.
    write("HVV15OLD/Migrat16.log", "the earlier run's log\r\n");
    registerTestSystem(SYS_WB, {});
    gvConvStatWB = CONV_STAT_TO_CONVERT;
    ASSERT_EQ(convertAfterRestore(false), 0);
    const std::vector<std::string> lines = logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Migrata Log (16, 1, 2, 1084)");
    EXPECT_EQ(lines.back().rfind("Conversion Ended: ", 0), 0u);
    EXPECT_EQ(readFile("HVV15OLD/Migrat16.log"), "the earlier run's log\r\n");
}

// Practice management's conversion clears its search indexes once, while its
// catalogue is of version 15. A run stopped after that and resumed tells the
// user to rebuild them as a whole run does; a run that never cleared them does not.
TEST_F(RunTest, TheRebuildNoticeShowsAfterAResumeAsAfterAWholeRun) {
    const auto catalogue = [](const char* mark) { return std::string(mark) + '\0' + std::string(4, '\0'); };
    // HVIV15 is a catalogue whose indexes still have to be cleared; HVIV16A stands for one already
    // past that, where neither the first run nor the resumed one may show the notice.
    for (const char* first : {"HVIV15", "HVIV16A"}) {
        SCOPED_TRACE(first);
        // A marker of the round before could carry its state into this one, so each round begins
        // without one.
        removeRunMarker();
        write("wkq3lst.dat", catalogue(first));
        // Practice's rules clear the indexes of a version-15 catalogue; its
        // driver stamps the catalogue once the system converted.
        ConvSystemRules practice;
        practice.makeManager = [](const ConvManagerArgs& a) {
            return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
        };
        // Decides by the catalogue's mark on disk. After the first run the catalogue is stamped,
        // so in the resumed run this rule no longer sets the flag.
        practice.beforeConvert = [this](const ConvManagerArgs& a) {
            if (readFile("wkq3lst.dat").rfind("HVIV15", 0) == 0) *a.searchIndexesCleared = true;
            return true;
        };
        registerConvSystem(SYS_KQ, std::move(practice));
        // Billing's rules refuse the first time: the run stops unfinished.
        bool refuse = true;
        ConvSystemRules billing;
        billing.makeManager = [](const ConvManagerArgs& a) {
            return std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
        };
        billing.beforeConvert = [&refuse](const ConvManagerArgs&) { return !refuse; };
        registerConvSystem(SYS_WB, std::move(billing));
        const bool clears = std::string(first) == "HVIV15";

        // The first pass stops with billing refused, the second resumes and finishes. Both
        // statuses are set back to be converted, and each pass has a new page, so a flag that is
        // true after the resume has come over from the interrupted run and not from the old page
        // object.
        for (bool resumed : {false, true}) {
            gvConvStatKQ = CONV_STAT_TO_CONVERT;
            gvConvStatWB = CONV_STAT_TO_CONVERT;
            ASSERT_EQ(convertAfterRestore(resumed), 0);
            EXPECT_EQ(page().searchIndexesCleared, clears) << (resumed ? "resumed" : "first run");
            // The first pass must leave a system unconverted and the second none, which shows that
            // the run was really interrupted and really finished.
            EXPECT_EQ(page().notConverted().empty(), resumed);
            const std::vector<std::string> texts = completionTexts(ui_, page());
            // The notice must be the first box when the indexes were cleared, even after the
            // unfinished first pass, and must not be first when they were not.
            EXPECT_EQ(!texts.empty() && texts[0].rfind("Docketra search indexes have been cleared.", 0) == 0, clears);
            // Lets billing convert in the resumed pass.
            refuse = false;
        }
    }
}
