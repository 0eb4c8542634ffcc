// The wizard sheet's start: task tracking, the offer to restore an earlier
// run's backup, the status work and an interrupted run; and its status lines.
#include <gtest/gtest.h>

#include <functional>

#include "conversion/conv_fixtures.h"
#include "rules/managers.h"
#include "wizard/runmarker.h"
#include "wizard/sheet.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

// What the tracker is told to answer and what it was asked. It lives in the fixture, apart from
// the tracker, so the log can still be read once the sheet has let its tracker go.
struct Calls {
    bool registered = true;
    int startResult = 0;
    std::vector<std::string> log;
};

struct FakeTracker : ConvTaskTracker {
    // Holds a reference, so the fixture's record must outlive each tracker made from it. Assigning
    // a new value to that record keeps the reference valid.
    explicit FakeTracker(Calls& c) : calls(c) {}
    bool taskRecordWritten() override { return calls.registered; }
    int startTask(int id, char mode, char rw) override {
        // The two chars are appended as letters, not as numbers: id 57346 with mode 'O' and rw 'W'
        // gives "start 57346OW", the text the tests compare with.
        calls.log.push_back("start " + std::to_string(id) + mode + rw);
        return calls.startResult;
    }
    void endTask(int id, int notify) override {
        calls.log.push_back("end " + std::to_string(id) + " " + std::to_string(notify));
    }
    Calls& calls;
};

// Plays a restore without an archive reader. A test picks the outcome, the list of restored names
// and, through work, the files a real restore would write. The run count shows whether the sheet
// started one at all.
struct FakeRestore : ConvRestoreRunner {
    Result run() override {
        ++runs;
        // The work is done before the result is returned, so the sheet finds the restored files in
        // place when it acts on the outcome. An empty function is skipped.
        if (work) work();
        return result;
    }
    std::vector<std::string> restoredFiles() override { return files; }
    Result result = Result::Completed;
    std::function<void()> work;
    std::vector<std::string> files;
    int runs = 0;
};

// A backup restore that was left half done, as the sheet sees it. Calling finish() counts the call
// but leaves isPending as it was, so a test has to reset the object between cases.
struct FakeInterruptedRestore : InterruptedRestore {
    bool pending() override { return isPending; }
    bool finish() override {
        ++finishes;
        return finishes_ok;
    }
    bool isPending = false, finishes_ok = true;
    int finishes = 0;
};

// Records each result the sheet ends the dialog with and closes nothing. An empty list therefore
// means that the wizard stayed open, and a list holding one 4 that it was ended once.
struct FakeSheetView : ConvSheetView {
    void endDialog(int result) override { ended.push_back(result); }
    std::vector<int> ended;
};

class SheetTest : public WizardTest {
protected:
    // Builds the sheet at the first call and returns the same one until sheet_ is reset. Tests can
    // thus lay out files, markers and answers first, and must reset sheet_ to get a new start.
    ConvSheet& sheet() {
        if (!sheet_) {
            ConvSheetServices s;
            // The tracker is made on the sheet's demand and writes into calls_, so its log is
            // readable from the fixture whatever the sheet does with the tracker.
            s.makeTracker = [this] { return std::make_unique<FakeTracker>(calls_); };
            s.restore = &restore_;
            s.interruptedRestore = &interruptedRestore_;
            sheet_ = std::make_unique<ConvSheet>(view_, std::move(s));
        }
        return *sheet_;
    }
    // A new sheet for the next start, nothing said or called yet.
    void freshStart() {
        // Files on disk and the two restore fakes are left alone here. A test that changes them
        // between cases has to set them back itself.
        ui_.clear();
        view_.ended.clear();
        sheet_.reset();
        calls_ = Calls{};
    }
    std::vector<std::string> messageTexts() {
        std::vector<std::string> t;
        for (const auto& m : ui_.messages()) t.push_back(m.text);
        return t;
    }
    void TearDown() override {
        // The sheet goes first, while the fakes and the test folder it works with are still there.
        // The run marker and the registered systems are cleared next so that a later test does not
        // start from them, and the base class cleans up last.
        sheet_.reset();
        removeRunMarker();
        clearConvSystems();
        WizardTest::TearDown();
    }
    Calls calls_;
    FakeRestore restore_;
    FakeInterruptedRestore interruptedRestore_;
    FakeSheetView view_;
    // Declared last and so destroyed first: the sheet holds pointers to the restore fakes and
    // refers to the view above.
    std::unique_ptr<ConvSheet> sheet_;
};

// Walks the start through three points where it can stop. Without registration no task call is
// made, a refused start is not followed by an end, and a failure after the task began must end
// that task. The dialog ends with 4 in each case.
TEST_F(SheetTest, StartEndsWithFourWhenTrackingOrTheStatusWorkRefuses) {
    struct Case {
        const char* name;
        bool registered;
        int startResult;
        bool badUserFile;
        std::vector<std::string> calls;
        bool taskFileMoved;
    } cases[] = {
        {"user not registered", false, 0, false, {}, false},
        {"task refused", true, 5, false, {"start 57346OW"}, false},
        {"status work false", true, 0, true, {"start 57346OW", "end 57346 1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls_ = Calls{c.registered, c.startResult, {}};
        view_.ended.clear();
        sheet_.reset();
        std::remove(native("hvuser.dat").c_str());
        if (c.badUserFile) write("hvuser.dat", "this is no user file at all");
        // Written anew for each case, since the last one expects the file to be moved away.
        write("hvtask.dat", "tasks");
        EXPECT_TRUE(sheet().OnInitDialog());
        EXPECT_EQ(view_.ended, std::vector<int>{4});
        EXPECT_EQ(calls_.log, c.calls);
        EXPECT_EQ(sheet().tracker(), nullptr);
        // The task file goes to HVV15OLD when a task that was really started has ended. With no
        // registration or a refused task it has to stay where it is.
        EXPECT_EQ(exists("hvtask.dat"), !c.taskFileMoved);
        EXPECT_EQ(exists("HVV15OLD/hvtask.dat"), c.taskFileMoved);
        std::remove(native("HVV15OLD/hvtask.dat").c_str());
    }
}

TEST_F(SheetTest, OnlyACompletedRestoreSetsTheRestoredFlagAndAFailedOneEndsTheWizard) {
    struct Case {
        const char* name;
        int answer;
        ConvRestoreRunner::Result result;
        bool restored;
        std::vector<int> ended;
        bool logMoved;
    } cases[] = {
        {"declined", ui::IDNO, ConvRestoreRunner::Result::Completed, false, {}, false},
        {"completed", ui::IDYES, ConvRestoreRunner::Result::Completed, true, {}, true},
        // A restore that did not finish keeps the interrupted run's log for the resume.
        {"cancelled", ui::IDYES, ConvRestoreRunner::Result::Cancelled, false, {}, false},
        {"failed", ui::IDYES, ConvRestoreRunner::Result::Failed, false, {4}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStart();
        restore_.runs = 0;
        restore_.result = c.result;
        // The completed case moves the log here, so the copy is removed before each case.
        // Otherwise the cancelled and failed cases would find it and seem to have moved their own
        // log.
        std::remove(native("HVV15OLD/Migrat16.log").c_str());
        write("backup/MIGRAT16/migrat16.arq", "archive");
        write("Migrat16.log", "the earlier run's log");
        ui_.scriptAnswer(c.answer);
        EXPECT_TRUE(sheet().OnInitDialog());
        ASSERT_FALSE(ui_.messages().empty());
        // A result of 0 from rfind with position 0 means that the text begins with this string.
        // What follows it in the message is left open.
        EXPECT_EQ(
            ui_.messages()[0].text.rfind("Caution!\r\n\r\nA backup has been found from a prior conversion "
                                         "attempt.",
                                         0),
            0u);
        EXPECT_EQ(ui_.messages()[0].helpId, 1900);
        EXPECT_EQ(restore_.runs, c.answer == ui::IDYES ? 1 : 0);
        EXPECT_EQ(sheet().restoredAtStart(), c.restored);
        EXPECT_EQ(view_.ended, c.ended);
        EXPECT_EQ(exists("Migrat16.log"), !c.logMoved);
        EXPECT_EQ(exists("HVV15OLD/Migrat16.log"), c.logMoved);
        // The archive survives each outcome, a completed restore included, so the same backup can
        // be offered again.
        EXPECT_TRUE(exists("backup/MIGRAT16/migrat16.arq"));
        if (!c.ended.empty()) {
            EXPECT_EQ(messageTexts().size(), 2u);
            EXPECT_EQ(messageTexts().back().rfind("The backup could not be restored.", 0), 0u);
        }
        // A finished restore is said, with what may come next; no other outcome says it.
        const bool said = messageTexts().back().rfind("The backup has been restored:", 0) == 0;
        EXPECT_EQ(said, c.restored) << messageTexts().back();
        if (said) {
            EXPECT_EQ(messageTexts().size(), 2u);
            EXPECT_NE(messageTexts().back().find("run the conversion again"), std::string::npos);
        }
    }
}

// Without an archive the sheet goes straight to the resume question; with one, declining the
// restore leads on to it. Saying no to the resume ends the wizard with 4 and leaves billing marked
// as interrupted, while yes sets it to be converted.
TEST_F(SheetTest, AnInterruptedRunIsRestoredOrResumedOrTheWizardEnds) {
    struct Case {
        const char* name;
        bool archive;
        std::vector<int> answers;
        std::vector<int> ended;
        int32_t billing;  // the billing word afterwards
    } cases[] = {
        {"no archive, resume declined", false, {ui::IDNO}, {4}, CONV_STAT_INTERRUPTED},
        {"no archive, resumed", false, {ui::IDYES}, {}, CONV_STAT_TO_CONVERT},
        {"restore declined, resume declined", true, {ui::IDNO, ui::IDNO}, {4}, CONV_STAT_INTERRUPTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_.clear();
        view_.ended.clear();
        sheet_.reset();
        std::remove(native("backup/MIGRAT16/migrat16.arq").c_str());
        if (c.archive) write("backup/MIGRAT16/migrat16.arq", "archive");
        ASSERT_TRUE(writeRunMarker(RunMarker{{1}, {"w9client"}}));
        write("w9custom.dat", std::string("HVIV16A") + std::string(20, '\0'));
        for (int a : c.answers) ui_.scriptAnswer(a);
        EXPECT_TRUE(sheet().OnInitDialog());
        const auto texts = messageTexts();
        // One message for each scripted answer: the case with an archive shows the restore offer
        // and then the resume offer, the others the resume offer alone.
        ASSERT_EQ(texts.size(), c.answers.size());
        if (c.archive) {
            EXPECT_NE(texts[0].find("The last conversion of this data did not finish."), std::string::npos);
        }
        EXPECT_NE(texts.back().find("Would you like to resume the conversion"), std::string::npos);
        EXPECT_EQ(view_.ended, c.ended);
        EXPECT_EQ(gvConvStatWB, c.billing);
        EXPECT_FALSE(sheet().restoredAtStart());
        // The last page goes on in the interrupted run's log only after a resume.
        EXPECT_EQ(sheet().resumedAtStart(), c.ended.empty());
    }
}

// A marker that is not whole shows no backup step: the start neither offers
// nor makes a resume, whatever the marker holds, and says what to do instead.
// Billing's table here holds two files: a marker naming more was not written
// by a run.
TEST_F(SheetTest, ARunMarkerThatIsNotWholeIsNeverResumed) {
    ConvSystemRules rules;
    // Gives billing a table of exactly two files. The count matters: the tooLong marker below
    // names three, one more than the table holds, and must be refused for that although it is well
    // formed.
    rules.makeManager = [](const ConvManagerArgs& a) {
        auto m = std::make_unique<convtest::TestManager>(a.filesLeft, a.log);
        m->files = {{"w9client", [] { return convtest::ledgerDef(); }},
                    {"w9matter", [] { return convtest::ledgerDef(); }}};
        return m;
    };
    registerConvSystem(SYS_WB, std::move(rules));
    const std::string whole = formatRunMarker(RunMarker{{1}, {"w9client"}});
    const std::string tooLong = formatRunMarker(RunMarker{{1}, {"w9client", "w9matter", "w9client2"}});
    struct Case {
        const char* name;
        // A std::string and not a char pointer, because one case holds a zero byte and is built
        // with its length of 17. A plain C string would stop at that byte.
        std::string marker;
        bool archive;      // a backup to offer first (declined)
        const char* said;  // what the refusal names
    } cases[] = {
        {"a line of text", "resume me\n", false, "cannot be read whole"},
        {"random bytes", std::string("\x9f\0\x13MIGRAT16 RUN\r\xff", 17), false, "cannot be read whole"},
        {"torn before its end", whole.substr(0, whole.size() - 4), false, "cannot be read whole"},
        {"torn, a backup declined", whole.substr(0, whole.size() - 4), true, "cannot be read whole"},
        {"naming a place outside", "MIGRAT16 RUN\nSYSTEMS 1\nFILE ..\\elsewhere\nEND\n", false,
         "names \"..\\elsewhere\""},
        {"naming more files than the tables hold", tooLong, false, "names 3 files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshStart();
        std::remove(native("backup/MIGRAT16/migrat16.arq").c_str());
        if (c.archive) write("backup/MIGRAT16/migrat16.arq", "archive");
        write("migrat16.run", c.marker);
        write("w9custom.dat", std::string("HVIV15") + std::string(20, '\0'));
        // Set back before each case, so that a value left by an earlier start cannot decide the
        // check on it below.
        gvConvStatWB = CONV_STAT_NONE;
        if (c.archive) ui_.scriptAnswer(ui::IDNO);
        ui_.scriptAnswer(ui::IDYES);  // a resume offered would be taken
        EXPECT_TRUE(sheet().OnInitDialog());
        const auto texts = messageTexts();
        // The refusal is a single message, preceded by the restore offer when there is a backup. A
        // further message would mean that something else was asked.
        ASSERT_EQ(texts.size(), c.archive ? 2u : 1u) << ::testing::PrintToString(texts);
        EXPECT_EQ(texts.back().find("resume the conversion where it stopped"), std::string::npos)
            << texts.back();
        EXPECT_NE(texts.back().find(c.said), std::string::npos) << texts.back();
        EXPECT_NE(texts.back().find("\"migrat16.run\""), std::string::npos) << texts.back();
        EXPECT_NE(texts.back().find("will not resume"), std::string::npos) << texts.back();
        EXPECT_EQ(view_.ended, std::vector<int>{4});
        EXPECT_FALSE(sheet().resumedAtStart());
        EXPECT_NE(gvConvStatWB, CONV_STAT_TO_CONVERT);
        // The refused marker must stay on disk byte for byte; the start neither deletes nor
        // rewrites it.
        EXPECT_EQ(testsupport::readNative(native("migrat16.run")), c.marker);
    }
}

// After a completed restore, what the interrupted run left is moved into HVV16OLD: the data under
// its temporary name, and a file the marker names but the restore did not bring back. Restored
// files stay, and the marker goes.
TEST_F(SheetTest, ACompletedRestoreOfAnInterruptedRunClearsWhatTheRunMade) {
    write("backup/MIGRAT16/migrat16.arq", "archive");
    ASSERT_TRUE(writeRunMarker(RunMarker{{1}, {"w9client", "w9matter"}}));
    write("w9custom.dat", std::string("HVIV16A") + std::string(20, '\0'));
    write("w9client_15.dat", "old data under its temporary name");
    write("w9client.dat", "half-converted");
    write("w9matter.dat", "new file the archive does not hold");
    // The list leaves out w9matter.dat, which the marker names. That difference is what marks it
    // as the run's own output, whereas w9client.dat is in both and must be kept.
    restore_.files = {"w9client.dat", "W9CUSTOM.DAT"};
    restore_.work = [this] {
        write("w9client.dat", "version-15 data");
        write("w9custom.dat", std::string("HVIV15") + std::string(20, '\0'));
    };
    ui_.scriptAnswer(ui::IDYES);
    EXPECT_TRUE(sheet().OnInitDialog());
    EXPECT_TRUE(view_.ended.empty());
    EXPECT_TRUE(sheet().restoredAtStart());
    ASSERT_EQ(ui_.messages().size(), 2u) << "no resume offer after a whole restore";
    EXPECT_EQ(ui_.messages()[1].text.rfind("The backup has been restored:", 0), 0u);
    RunMarker marker;
    EXPECT_FALSE(readRunMarker(&marker));
    EXPECT_EQ(gvInterruptedRun, 0);
    EXPECT_FALSE(exists("w9client_15.dat"));
    EXPECT_TRUE(exists("HVV16OLD/w9client_15.dat"));
    EXPECT_FALSE(exists("w9matter.dat"));
    EXPECT_TRUE(exists("HVV16OLD/w9matter.dat"));
    // Shows that the clearing did not take the restored file along with the run's leftovers,
    // though the marker names it too.
    EXPECT_EQ(testsupport::readNative(native("w9client.dat")), "version-15 data");
}

// Declining, or a finish that fails, ends the wizard with 4. The start goes on when the user
// agrees and the restore is finished.
TEST_F(SheetTest, AnUnfinishedBackupRestoreIsFinishedFirstOrTheWizardEnds) {
    struct Case {
        int answer;
        bool finishes;
        std::vector<int> ended;
    } cases[] = {{ui::IDNO, true, {4}}, {ui::IDYES, false, {4}}, {ui::IDYES, true, {}}};
    for (const Case& c : cases) {
        ui_.clear();
        view_.ended.clear();
        sheet_.reset();
        calls_ = Calls{};
        // Clears the finish count as well, so each case counts its own calls. The object is
        // overwritten in place, and the sheet's pointer to it stays good.
        interruptedRestore_ = FakeInterruptedRestore{};
        interruptedRestore_.isPending = true;
        interruptedRestore_.finishes_ok = c.finishes;
        ui_.scriptAnswer(c.answer);
        EXPECT_TRUE(sheet().OnInitDialog());
        EXPECT_EQ(view_.ended, c.ended);
        EXPECT_EQ(interruptedRestore_.finishes, c.answer == ui::IDYES ? 1 : 0);
        if (!c.ended.empty()) {
            // The task was already started when the question came, so a start that stops here has
            // to end it again.
            EXPECT_EQ(calls_.log.back(), "end 57346 1");
        }
    }
}

// Systems 1, 2, 4, 5 and 6 have a line each, and 0 is the general line. Number 3 has none: setting
// it changes nothing, and reading it gives the general line.
TEST_F(SheetTest, StatusLinesAreKeptBySystemAndCloseIsRefusedWhileTheRunGoesOn) {
    for (int s : {0, 1, 2, 4, 5, 6}) sheet().setStatStr(s, "line " + std::to_string(s));
    sheet().setStatStr(3, "nobody's");
    for (int s : {1, 2, 4, 5, 6}) EXPECT_EQ(sheet().getStatStr(s), "line " + std::to_string(s));
    EXPECT_EQ(sheet().getStatStr(3), "line 0");
    EXPECT_EQ(sheet().getStatStr(0), "line 0");
    EXPECT_TRUE(sheet().closeAllowed());
    // Each page's own help, and the run's whatever the page while it goes on.
    const int pageTopics[] = {131178, 131179, 131180, 131181, 131182};
    for (int page = 0; page < 5; ++page) EXPECT_EQ(sheet().helpTopic(page), pageTopics[page]) << page;
    // Pages run from 0 to 4; a number past the last gives topic 0 rather than a neighbour's.
    EXPECT_EQ(sheet().helpTopic(5), 0);
    sheet().setConversionRunning(true);
    EXPECT_FALSE(sheet().closeAllowed());
    for (int page : {0, 3, 4}) EXPECT_EQ(sheet().helpTopic(page), 1901) << page;
    sheet().setConversionRunning(false);
    EXPECT_TRUE(sheet().closeAllowed());
    // The run's topic 1901 overrides the page's while the flag is set, without replacing it: page
    // 3 has its own topic again once the run is over.
    EXPECT_EQ(sheet().helpTopic(3), 131181);
}

}  // namespace
