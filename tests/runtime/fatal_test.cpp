/*
 * Drives the fatal error handling from three sides and compares the number, texts, XML record and
 * ending of each report with fixed expectations. The handler tests set globals, the last Windows
 * error and hooks, raise a report in the test process, and see its end as a ProcessEnded value;
 * then they read the headless user interface, the error log and the folder of pending records. The
 * builder tests pass a FatalReportInput to buildFatalReport and look at the returned plan, with no
 * handler running. The child tests fork, put the default hooks back and let the process really
 * end, so that the exit status can be checked. Globals, hooks and headless answers are shared
 * state: a test that reports several times clears or resets them between its reports.
 */
#include "runtime/fatal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>

#include "platform/winerror.h"
#include "runtime/errhandler.h"
#include "runtime/errlog.h"
#include "runtime/errtext.h"
#include "runtime/fatal_test_support.h"
#include "runtime/syshelp.h"

namespace {

using runtime_test::FatalFixture;
using runtime_test::ProcessEnded;
using runtime_test::XmlDoc;

// Adds two readers to the fixture. Both go back to the stored files at each call, so a result
// holds for the moment of the call and has to be fetched again after another report.
class FatalTest : public FatalFixture {
protected:
    // The folder is worked out from the current gvDataDirId. While a test has an empty or refused
    // id in place there is no folder to list, so it must put a usable id back before it counts
    // records.
    std::vector<std::string> pendingNames() const { return listUserStateFolder(pendingErrorFolder()); }
    XmlDoc logDoc() const { return XmlDoc(log()); }
};

// Raises a hard assertion from inside a traced function. The trace name, the variable name and the
// expression all come back word for word in the expected report, so renaming p or changing the
// condition changes the expectations too.
void failingCheck() {
    HV_TRACE("RecordObj::check");
    const char* p = nullptr;
    HV_ASSERT(p != nullptr);
}
// Takes its own line and goes back two, over the closing brace, to the HV_ASSERT. The distance is
// fixed: put a line between the assertion and this constant and the expected "Line Number" no
// longer fits.
constexpr int kFailingCheckLine = __LINE__ - 2;

// Follows one report through each place it reaches: stderr, the dialog, the log and the pending
// folder. The number 1020-5-2 is built from the code 1020, the location 5 and the last Windows
// error, 2 for a file not found.
TEST_F(FatalTest, FileErrorShowsTheDialogLogsOneRecordAndEndsWithItsCode) {
    gv->gvErrFileName = "KQSYSTEM\\KQCLIENT.DAT";
    // The frames form a stack, and both must be alive while the report is made. The one opened
    // last is named as the failing function and comes first in the traceback, so swapping these
    // two declarations swaps the expected steps.
    TraceFrame outer("ConvManager::run");
    TraceFrame inner("ClientFileObj::open");
    // Given with a folder prefix and capitals, but expected as hvfile.cpp: the report drops the
    // leading path and lowers the case.
    setErrorSourceFile(".\\HVFile.cpp");
    // Set right before the report, because the report takes the last error as its Windows part and
    // another call in between might replace it.
    platform::setLastError(platform::ERROR_FILE_NOT_FOUND);
    testing::internal::CaptureStderr();
    // The last argument says that the user may be asked. With false the report would be logged
    // without a dialog.
    const auto ended = reportEnding(1020, 5, "", true);
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 1020);
    EXPECT_FALSE(ended->immediately);
    EXPECT_NE(err.find("1020-5-2"), std::string::npos) << err;

    const auto dialogs = headless_.errorDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const ui::ErrorDialogRequest& d = dialogs[0];
    EXPECT_EQ(d.title, "Migrata Fatal Error");
    EXPECT_EQ(d.number, "1020-5-2");
    EXPECT_EQ(d.flags, 0x2000u);
    EXPECT_EQ(d.fileName, "KQSYSTEM\\KQCLIENT.DAT");
    // The odd "\r\r\n" is right. The dialog text is the report text with each "\n" turned into
    // "\r\n": the lone "\n" after the first sentence becomes "\r\n", while places that already
    // hold "\r\n" gain a second "\r".
    EXPECT_EQ(d.message,
              "Error 1020-5-2 Error Opening File has occurred\r\nFilename: \"KQSYSTEM\\KQCLIENT.DAT\""
              "\r\r\n\r\r\nAdditional Information:\r\r\nSourcefile: hvfile.cpp\t\tFunction: "
              "ClientFileObj::open\r\r\n");
    EXPECT_EQ(d.traceback, "ClientFileObj::open\r\nConvManager::run\r\n");
    EXPECT_EQ(d.releaseDate, "03/01/2024");
    EXPECT_EQ(d.versionNumber, "16.0.0");

    const std::string text = log();
    EXPECT_EQ(text.rfind(kErrorLogHeader, 0), 0u);
    // The root's end tag is 11 characters long and has to be the very last thing in the log. The
    // log stays a complete document after each report, so a further record goes in before this
    // tag.
    EXPECT_EQ(text.substr(text.size() - 11), "</ErrorLog>");
    const XmlDoc doc(text);
    ASSERT_TRUE(doc.ok()) << text;
    EXPECT_EQ(doc.count("/ErrorLog/Error"), 1u);
    // Date and time are constants here, so the clock the report reads has to stand still during
    // the test.
    EXPECT_EQ(doc.text("/ErrorLog/Error/@Date"), "2024-03-05");
    EXPECT_EQ(doc.text("/ErrorLog/Error/@Time"), "14:07:09");
    EXPECT_EQ(doc.text("/ErrorLog/Error/@Sent"), "N");
    EXPECT_EQ(doc.text("/ErrorLog/Error/System"), "CV");
    EXPECT_EQ(doc.text("/ErrorLog/Error/System/@ReleaseDate"), "03/01/2024");
    EXPECT_EQ(doc.text("/ErrorLog/Error/User"), "MIGRAT16");
    EXPECT_EQ(doc.text("/ErrorLog/Error/ErrorNumber/@HVI"), "1020");
    EXPECT_EQ(doc.text("/ErrorLog/Error/ErrorNumber/@Location"), "5");
    EXPECT_EQ(doc.text("/ErrorLog/Error/ErrorNumber/@Windows"), "2");
    EXPECT_EQ(doc.text("/ErrorLog/Error/FileName"), "KQSYSTEM\\KQCLIENT.DAT");
    EXPECT_EQ(doc.text("/ErrorLog/Error/SourceFile"), "hvfile.cpp");
    EXPECT_EQ(doc.text("/ErrorLog/Error/Message/Text"), "Error 1020-5-2 Error Opening File has occurred");
    EXPECT_EQ(doc.text("/ErrorLog/Error/Message/FileName"), "KQSYSTEM\\KQCLIENT.DAT");
    EXPECT_EQ(doc.texts("/ErrorLog/Error/TracebackPath/step"),
              (std::vector<std::string>{"ClientFileObj::open", "ConvManager::run"}));
    EXPECT_EQ(doc.text("/ErrorLog/Error/FileHandler"), "None");
    EXPECT_EQ(doc.text("/ErrorLog/Error/InitialWorkingDirectory"), suiteDataFolder());
    // Reported from inside traced code: no extra information.
    EXPECT_EQ(doc.count("//AdditionalInformation"), 0u);
    // The pending record went once the log had it.
    EXPECT_TRUE(pendingNames().empty());
}

// The report starts inside HV_ASSERT and not through reportEnding, so the test catches the ending
// itself and copies it out of the catch block for the checks that follow.
TEST_F(FatalTest, AssertionLogsItsLineAndExpressionAsSteps) {
    std::optional<ProcessEnded> ended;
    testing::internal::CaptureStderr();
    try {
        failingCheck();
    } catch (const ProcessEnded& e) {
        ended = e;
    }
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 2005);

    const auto dialogs = headless_.errorDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    // An assertion's number stops after code and location. The Windows error is left out of the
    // number and, as the count of zero below shows, out of the record as well.
    EXPECT_EQ(dialogs[0].number, "2005-0");
    EXPECT_EQ(dialogs[0].fileName, "N/A");
    // The assertion passes line and expression as one message joined by "\n", which the dialog
    // shows as "\r\n". The empty message of an ordinary error would leave nothing after the
    // function name.
    EXPECT_NE(
        dialogs[0].message.find("Function: RecordObj::check\r\r\nLine Number: " +
                                std::to_string(kFailingCheckLine) + "\r\nFailed Expression: p != nullptr"),
        std::string::npos)
        << dialogs[0].message;

    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok()) << log();
    EXPECT_EQ(doc.count("/ErrorLog/Error"), 1u);
    EXPECT_EQ(doc.text("/ErrorLog/Error/ErrorNumber/@HVI"), "2005");
    EXPECT_EQ(doc.count("/ErrorLog/Error/ErrorNumber/@Windows"), 0u);
    EXPECT_EQ(doc.text("/ErrorLog/Error/Message/Text"),
              "Error 2005-0 Consistency Check Failure has occurred");
    // The same message is cut at its newline for the record, so each of its lines becomes a step
    // of its own.
    EXPECT_EQ(doc.texts("/ErrorLog/Error/AdditionalInformation/Message/step"),
              (std::vector<std::string>{"Line Number: " + std::to_string(kFailingCheckLine),
                                        "Failed Expression: p != nullptr"}));
    EXPECT_EQ(doc.text("/ErrorLog/Error/SourceFile"), "fatal_test.cpp");
    EXPECT_EQ(doc.text("/ErrorLog/Error/FileName"), "N/A");
    EXPECT_EQ(doc.texts("/ErrorLog/Error/TracebackPath/step"),
              (std::vector<std::string>{"RecordObj::check"}));
}

// The work under way is told once of the error that ends it, before the
// report is shown, and its words reach the report after the error's own; a
// soft assertion ends nothing and tells it nothing.
TEST_F(FatalTest, TheWorkUnderWayIsToldOnceAndItsWordsReachTheReport) {
    std::vector<std::pair<int, std::string>> told;
    // The returned sentence is what the handler adds to the report. The code and message are
    // copied into the list, so they can be compared after the report's own strings are gone.
    fatalErrorHooks().workStopped = [&told](int code, const std::string& message) {
        told.emplace_back(code, message);
        return std::string("The next start offers the restore.");
    };
    TraceFrame frame("Caller::work");
    // A soft code goes first, while the hook is still in place: the list staying empty shows that
    // the hook was passed over, not that it was already used up.
    EXPECT_EQ(errorHandlerBase(2013, 3, "soft check", true), ui::IDIGNORE);
    EXPECT_TRUE(told.empty());
    const auto ended = reportEnding(1310, 1, "The file \"f9trans\" could not be opened: access denied.", true);
    ASSERT_TRUE(ended);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], std::make_pair(1310, std::string("The file \"f9trans\" could not be opened: access denied.")));
    // The handler takes the hook out when it calls it. That is how a second report, or one raised
    // by the hook itself, finds nothing left to call.
    EXPECT_FALSE(fatalErrorHooks().workStopped);
    const auto dialogs = headless_.errorDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const std::string& shown = dialogs[0].message;
    // The position of the cause is the start of the next search, so the hook's sentence is
    // accepted only if it stands after the error's own words.
    const size_t cause = shown.find("could not be opened: access denied.");
    ASSERT_NE(cause, std::string::npos) << shown;
    EXPECT_NE(shown.find("The next start offers the restore.", cause), std::string::npos) << shown;
    // The lambda refers to a local list, so it must not stay installed once the test is over.
    fatalErrorHooks().workStopped = nullptr;
}

// Codes 2013, 2014 and 2015 return IDIGNORE to their caller even when the user could be asked. The
// work goes on, and the log is the one place where the report can be found.
TEST_F(FatalTest, SoftAssertionsReturnIgnoreWithoutDialogAndStillLog) {
    TraceFrame frame("Caller::work");
    for (int code : {2013, 2014, 2015}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(errorHandlerBase(code, 3, "soft <check>", true), ui::IDIGNORE);
        // Three marks say that a handler is running: one for the process and two for the thread.
        // Each has to be back at zero after a return, or the next report would be taken for one
        // raised inside this one.
        EXPECT_EQ(gv->gvInErrorHandler.load(), 0);
        EXPECT_EQ(errThreadState().handlerDepth, 0);
        EXPECT_EQ(getThreadGlobals()->inErrorHandler, 0);
    }
    EXPECT_TRUE(headless_.errorDialogs().empty());
    EXPECT_TRUE(headless_.messages().empty());
    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok());
    EXPECT_EQ(doc.texts("/ErrorLog/Error/ErrorNumber/@HVI"),
              (std::vector<std::string>{"2013", "2014", "2015"}));
    // The angle brackets must be escaped in the log. Reading them back unchanged through the
    // parser proves that they were written as text and not as a tag.
    EXPECT_EQ(doc.texts("/ErrorLog/Error/AdditionalInformation/Message/step"),
              (std::vector<std::string>(3, "soft <check>")));
    EXPECT_TRUE(pendingNames().empty());
}

// A record is first written to the pending folder, then appended to the log, then removed. Each
// case breaks that path at a different point, and in none of them does a log file appear.
TEST_F(FatalTest, RecordsThatStayPendingOrAreNotKept) {
    // The field pending is the number of records left in the folder afterwards, and immediately
    // says whether the process ended without the normal close-down and without a dialog.
    struct Case {
        int code;
        uint32_t windowsError;
        const char* dataDirId;
        bool immediately;
        size_t pending;
    };
    const Case cases[] = {
        // A transaction time-out of the server service ends at once, before any dialog.
        {5220, 0, "ABCDE", true, 1},
        // Too many open files: never appended, the record stays pending.
        {1020, platform::ERROR_TOO_MANY_OPEN_FILES, "ABCDE", false, 1},
        // No data-folder id: neither kept nor appended.
        {1020, platform::ERROR_FILE_NOT_FOUND, "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The order matters: a usable id first, so that the leftovers of the case before can be
        // found and removed, and then the id of this case. With the empty id in place the clean-up
        // would have no folder to work on.
        gv->gvDataDirId = "ABCDE";
        for (const std::string& n : pendingNames()) removeUserStateFile(pendingErrorFolder() + "/" + n);
        gv->gvDataDirId = c.dataDirId;
        headless_.clear();
        // Comes after the clean-up, close to the report, so that the file work above has no chance
        // to change the value the report will read.
        platform::setLastError(c.windowsError);
        testing::internal::CaptureStderr();
        const auto ended = reportEnding(c.code, 1, "", true);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, c.code);
        EXPECT_EQ(ended->immediately, c.immediately);
        EXPECT_EQ(headless_.errorDialogs().size(), c.immediately ? 0u : 1u);
        EXPECT_FALSE(testsupport::existsNative(logPath()));
        // The report may have run without an id. Put back a usable one, or the listing would look
        // nowhere and a record kept by mistake would go unnoticed.
        gv->gvDataDirId = "ABCDE";
        const auto names = pendingNames();
        ASSERT_EQ(names.size(), c.pending);
        if (c.pending) {
            const auto record = readUserStateFile(pendingErrorFolder() + "/" + names[0]);
            ASSERT_TRUE(record);
            const XmlDoc doc(*record);
            ASSERT_TRUE(doc.ok()) << *record;
            // A pending record is a bare Error element. It gets the ErrorLog root around it when
            // it is appended to the log, hence the shorter path here.
            EXPECT_EQ(doc.text("/Error/ErrorNumber/@HVI"), std::to_string(c.code));
        }
    }
}

// No TraceFrame is open in this test, and that is the condition for the extra information: with no
// function names to show, the record describes the state of the program, its threads and its tasks
// instead.
TEST_F(FatalTest, EmptyTraceStackGivesNotAvailableAndTheExtraInformation) {
    // The last field of a row becomes the text of its task element and the third its User
    // attribute. Both hold characters that XML has to escape, one as element text and one in an
    // attribute.
    fatalErrorHooks().ownTaskTable = [] {
        return std::optional<std::vector<ActiveTaskRow>>(
            std::vector<ActiveTaskRow>{{"KQ", "Docketra", "R&D", 4, 12, "Conflict <check>"}});
    };
    gv->gvInitDone = 1;
    // Without a message the extra information makes its own element; with one it
    // joins the message's.
    EXPECT_EQ(errorHandlerBase(2014, 0, "", false), ui::IDIGNORE);
    EXPECT_EQ(errorHandlerBase(2014, 0, "with message", false), ui::IDIGNORE);
    gv->gvInitDone = 0;
    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok()) << log();
    EXPECT_EQ(doc.count("/ErrorLog/Error"), 2u);
    EXPECT_EQ(doc.count("/ErrorLog/Error/TracebackPath/step"), 0u);
    // Two values, one for each record: the state is written whether or not the report carries a
    // message.
    EXPECT_EQ(doc.texts("/ErrorLog/Error/AdditionalInformation/InitInstanceDone"),
              (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(doc.texts("/ErrorLog/Error/AdditionalInformation/ExitInstanceStarted"),
              (std::vector<std::string>{"0", "0"}));
    // "0x", up to eight hex digits of a 32-bit id and the closing null need 11 bytes, so 32 are
    // enough.
    char mainId[32];
    std::snprintf(mainId, sizeof mainId, "0x%x", gv->gvMainThreadId);
    EXPECT_EQ(doc.text("/ErrorLog/Error/AdditionalInformation/MainThreadID"), mainId);
    // The report is made on the main thread, so both elements name the same id. The blank in front
    // belongs to the recorded text.
    EXPECT_EQ(doc.text("/ErrorLog/Error/AdditionalInformation/Thread"), std::string(" ") + mainId);
    EXPECT_EQ(doc.texts("/ErrorLog/Error/AdditionalInformation/ActiveTasks/task"),
              (std::vector<std::string>{"Conflict <check>", "Conflict <check>"}));
    EXPECT_EQ(doc.text("/ErrorLog/Error/AdditionalInformation/ActiveTasks/task/@User"), "R&D");
    // XPath counts from 1, so Error[2] is the second report, the one with a message.
    EXPECT_EQ(doc.text("/ErrorLog/Error[2]/AdditionalInformation/Message/step"), "with message");

    // Control characters in a message would make the log unreadable.
    EXPECT_EQ(errorHandlerBase(2014, 0, "bell\x07 and <tag> & \x1b", false), ui::IDIGNORE);
    const XmlDoc third(log());
    ASSERT_TRUE(third.ok()) << log();
    // Each control character gives way to one question mark, since XML 1.0 has no way to hold it,
    // not even as a character reference. The brackets and the ampersand are escaped and come back
    // as they were.
    EXPECT_EQ(third.text("/ErrorLog/Error[3]/AdditionalInformation/Message/step"), "bell? and <tag> & ?");

    // The dialog shows the traceback as not available.
    headless_.clear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reportEnding(1020, 1, "", true));
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(headless_.errorDialogs().size(), 1u);
    EXPECT_EQ(headless_.errorDialogs()[0].traceback, "* * * Not Available * * *");
}

// Covers the codes whose number has a fourth part, the engine's error, between the location and
// the Windows error.
TEST_F(FatalTest, EngineValuesAndDuplicateKey) {
    struct Case {
        int code;
        int16_t location;
        const char* message;
        std::optional<IsamErrorValues> engine;
        const char* number;
        const char* values;
    };
    // The three engine values are uerr, the engine's own error and sysiocod. {12, 0, 5} gives
    // 1310-3-12-2, as uerr stands in for a zero in the middle; {12, 101, 5} gives 1310-3-101-2. A
    // duplicate key, 1340, reads 0-2 whatever the location 7 and the engine say. Without an engine
    // the values are shown as 99999.
    const Case cases[] = {
        {1340, 7, "Duplicate Key", std::nullopt, "1340-0-2-2", "uerr:99999   sysiocod:99999"},
        {1340, 7, "Duplicate Key", IsamErrorValues{5, 0, -3}, "1340-0-2-2", "uerr:5   sysiocod:-3"},
        {1310, 3, "", IsamErrorValues{12, 0, 5}, "1310-3-12-2", "uerr:12   sysiocod:5"},
        {1310, 3, "", IsamErrorValues{12, 101, 5}, "1310-3-101-2", "uerr:12   sysiocod:5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        headless_.clear();
        // Refers to the case of this round and is replaced in the next, so the handler sees
        // exactly the values the round expects.
        fatalErrorHooks().isamErrors = [&] { return c.engine; };
        // Supplies the closing 2 of each expected number. It is set again in each round because
        // the report before may have changed it.
        platform::setLastError(2);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(reportEnding(c.code, c.location, c.message, true));
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(headless_.errorDialogs().size(), 1u);
        EXPECT_EQ(headless_.errorDialogs()[0].number, c.number);
        EXPECT_NE(headless_.errorDialogs()[0].message.find(c.values), std::string::npos);
    }
    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok());
    // The first record was made without any engine values and still carries 2: for a duplicate key
    // the engine error follows from the code, not from what the engine answers.
    EXPECT_EQ(doc.texts("/ErrorLog/Error/ErrorNumber/@Ctree"),
              (std::vector<std::string>{"2", "2", "12", "101"}));
    EXPECT_EQ(doc.texts("/ErrorLog/Error/Message/uerr"),
              (std::vector<std::string>{"99999", "5", "12", "12"}));
}

// Once gvExitStarted is set, a plain message box takes the place of the error dialog, and even a
// fatal code such as 2005 can return to its caller when the user picks Retry or Ignore.
TEST_F(FatalTest, ShutdownBoxOffersRetryAndIgnore) {
    gv->gvExitStarted = 1;
    std::vector<int> modal;
    // The cookie 77 differs from the 1 that marks a start, so the list shows both the pairing and
    // the value handed back: 1, 77 for each box. A missing end call or a made-up cookie would show
    // at once.
    fatalErrorHooks().beginTrueModal = [&] {
        modal.push_back(1);
        return 77;
    };
    fatalErrorHooks().endTrueModal = [&](int cookie) { modal.push_back(cookie); };
    TraceFrame frame("App::ExitInstance");

    // The answer has to be scripted before the call, because the box takes it while
    // errorHandlerBase is still running.
    headless_.scriptAnswer(ui::IDRETRY);
    EXPECT_EQ(errorHandlerBase(2005, 0, "late", true), ui::IDRETRY);
    headless_.scriptAnswer(ui::IDIGNORE);
    EXPECT_EQ(errorHandlerBase(2005, 0, "late", true), ui::IDIGNORE);
    EXPECT_EQ(modal, (std::vector<int>{1, 77, 1, 77}));
    EXPECT_EQ(errThreadState().handlerDepth, 0);
    EXPECT_EQ(gv->gvInErrorHandler.load(), 0);

    const auto boxes = headless_.messages();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Migrata Fatal Error");
    // In the Win32 message box values, 0x32 is 0x30 for the exclamation icon plus 0x02 for the
    // Abort, Retry and Ignore buttons, which the next lines check one by one.
    EXPECT_EQ(boxes[0].style, 0x32);
    EXPECT_EQ(boxes[0].icon, ui::IconExclamation);
    ASSERT_EQ(boxes[0].buttons.size(), 3u);
    // Retry stands in the middle of the three buttons, at index 1.
    EXPECT_EQ(boxes[0].buttons[1].result, ui::IDRETRY);
    EXPECT_NE(boxes[0].text.find("late\r\n\r\nTraceback path:\r\nApp::ExitInstance\r\n"), std::string::npos)
        << boxes[0].text;
    EXPECT_TRUE(headless_.errorDialogs().empty());
    // Both reports reached the log before the handler returned.
    EXPECT_EQ(XmlDoc(log()).count("/ErrorLog/Error"), 2u);

    // Abort ends the process like the dialog's Close.
    headless_.scriptAnswer(ui::IDABORT);
    testing::internal::CaptureStderr();
    const auto ended = reportEnding(2005, 0, "late", true);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 2005);
}

// Each hook writes its name into one shared list, so a single comparison shows which steps ran and
// in what order.
TEST_F(FatalTest, LeavesNothingHalfDoneBeforeTheProcessEnds) {
    std::vector<std::string> calls;
    // Answering true is what leads the handler on to abortTransaction.
    fatalErrorHooks().inTransaction = [&] {
        calls.push_back("inTransaction");
        return true;
    };
    fatalErrorHooks().abortTransaction = [&] { calls.push_back("abortTransaction"); };
    fatalErrorHooks().releaseGlobalLocks = [&] { calls.push_back("releaseGlobalLocks"); };
    fatalErrorHooks().closeDatabase = [&] { calls.push_back("closeDatabase"); };
    fatalErrorHooks().endUserInterface = [&] { calls.push_back("endUserInterface"); };
    // Tells the handler that a global lock is held, so that there is something to release.
    gv->gvGlobalLockCount = 1;

    testing::internal::CaptureStderr();
    ASSERT_TRUE(reportEnding(1120, 0, "", true));
    testing::internal::GetCapturedStderr();
    // The abort comes while the database is still open, the locks go after the abort, and the user
    // interface is ended last. Closing the database first would leave the abort nothing to work
    // on.
    EXPECT_EQ(calls, (std::vector<std::string>{"inTransaction", "abortTransaction", "releaseGlobalLocks",
                                               "closeDatabase", "endUserInterface"}));

    // A report without the user touches neither the transaction nor the locks.
    calls.clear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reportEnding(1120, 0, "", false));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(calls, (std::vector<std::string>{"closeDatabase", "endUserInterface"}));
    // The headless list was not cleared, so the one dialog is still that of the first report: the
    // second one added none.
    EXPECT_TRUE(headless_.errorDialogs().size() == 1u);

    // A soft assertion returns without any of it.
    calls.clear();
    EXPECT_EQ(errorHandlerBase(2013, 0, "", true), ui::IDIGNORE);
    EXPECT_TRUE(calls.empty());
}

// The outer report 1120 aborts the transaction before it shows or saves anything. That abort
// raises 1375 inside the handler, and this inner report shows a message box, ends the process with
// its own code and leaves the outer one without dialog or record.
TEST_F(FatalTest, SecondFatalErrorInsideTheHandlerIsShownNotSaved) {
    TraceFrame frame("Outer::work");
    int aborts = 0;
    fatalErrorHooks().inTransaction = [] { return true; };
    // The first abort fails with a report of its own; the nested report's abort works.
    fatalErrorHooks().abortTransaction = [&] {
        // The counter is 0 at the outer report's abort, which goes on to fail, and 1 at the abort
        // made by the nested report, which returns here. Without this the nesting would go one
        // level deeper.
        if (aborts++ > 0) return;
        TraceFrame inner("CtTransProc::abort");
        setErrorSourceFile(".\\hvctfile");
        platform::setLastError(0);
        errorHandlerBase(1375, 4, "abort failed", true);
    };
    testing::internal::CaptureStderr();
    const auto ended = reportEnding(1120, 0, "", true);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 1375);
    const auto boxes = headless_.messages();
    ASSERT_EQ(boxes.size(), 1u);
    // The 99999 is the engine part with no engine value to show, and the 0 is the last error set
    // just before. The notice, the number and the report text follow one another, each after a
    // newline.
    EXPECT_EQ(
        boxes[0].text.rfind("HVI fatal error handler recursion detected.  Record this information for "
                            "Tech Support.  It will not be saved.\n1375-4-99999-0\nError 1375-4-99999-0",
                            0),
        0u)
        << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("Function: CtTransProc::abort\r\nabort failed\n"), std::string::npos);
    // The handler keeps a frame of its own on the stack while it runs the hooks. That is why
    // errorHandlerBase stands between the failing abort and the outer work, a step which a
    // first-level traceback does not have.
    EXPECT_NE(boxes[0].text.find("\nCtTransProc::abort\nerrorHandlerBase\nOuter::work\n"), std::string::npos);
    EXPECT_NE(err.find("1375-4-99999-0"), std::string::npos);
    EXPECT_TRUE(headless_.errorDialogs().empty());
    // Neither report is in the log: the nested one is not to be saved, and the outer one was cut
    // off during its clean-up.
    EXPECT_FALSE(testsupport::existsNative(logPath()));
    EXPECT_TRUE(pendingNames().empty());
    // The handler's state came back: another thread can report at once.
    EXPECT_EQ(errThreadState().handlerDepth, 0);
    EXPECT_EQ(gv->gvInErrorHandler.load(), 0);
    std::atomic<int> answer{0};
    // The two thread marks belong to the thread that failed, so they say nothing about others. A
    // report from a second thread that returns shows that the mark of the whole process was given
    // back too.
    std::thread other([&] { answer = errorHandlerBase(2014, 0, "", false); });
    other.join();
    EXPECT_EQ(answer.load(), ui::IDIGNORE);

    // An abort that keeps failing reaches the third level, which ends the process
    // at once with its own notice.
    headless_.clear();
    int nested = 0;
    // The outer abort raises 1375 and the abort of that report raises 1390. The third level makes
    // no further abort, so the count stops at 2. Its notice is the single message, as the second
    // level was still aborting and had not yet shown its own box.
    fatalErrorHooks().abortTransaction = [&] { errorHandlerBase(++nested == 1 ? 1375 : 1390, 9, "", true); };
    testing::internal::CaptureStderr();
    const auto third = reportEnding(1120, 0, "", true);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->code, 1390);
    EXPECT_EQ(nested, 2);
    ASSERT_EQ(headless_.messages().size(), 1u);
    EXPECT_EQ(headless_.messages()[0].text,
              "HVI fatal error handler recursion detected. Please record your actions for Tech Support. "
              "Program will exit now.");
    EXPECT_EQ(errThreadState().handlerDepth, 0);
}

// For 1070, a lock time-out, the handler asks who holds the file and which tasks are active, and
// puts the answers in the dialog and the record.
TEST_F(FatalTest, LockTimeOutNamesTheOwnerAndTheActiveTasks) {
    gv->gvErrFileName = "hvilock.dat";
    std::string askedFor;
    fatalErrorHooks().lockOwner = [&](const std::string& file) {
        askedFor = file;
        LockOwnerInfo info;
        info.ok = true;
        info.userId = "JOE";
        info.loginNumber = 3;
        // The third value is the day of the week and the fourth the day of the month: 2024, 2, 4,
        // 1 is Thursday, the first of February, shown as 02-01-2024.
        info.lockTime = platform::LocalTime{2024, 2, 4, 1, 8, 5, 3, 0};
        info.tracebackPath = "Task::start -> A&B";
        return std::optional<LockOwnerInfo>(info);
    };
    fatalErrorHooks().filteredTaskTable = [] {
        return std::optional<std::vector<ActiveTaskRow>>(std::vector<ActiveTaskRow>{
            {"WB", "Billing", "ANN", 7, 120, ""}, {"KQ", "Docketra", "JOE", 3, 5, "Conversion"}});
    };
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reportEnding(1070, 1, "", true));
    testing::internal::GetCapturedStderr();
    // The hook is asked about the file named in gvErrFileName, so that name must be set before the
    // report.
    EXPECT_EQ(askedFor, "hvilock.dat");
    ASSERT_EQ(headless_.errorDialogs().size(), 1u);
    EXPECT_NE(
        headless_.errorDialogs()[0].message.find(
            "\r\n\r\nLock held by:\r\nUser: \"JOE\"       Login Number: 3      Locked at: 02-01-2024 08:05:03"
            "\r\nLock Traceback Path: Task::start -> A&B"),
        std::string::npos)
        << headless_.errorDialogs()[0].message;

    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok()) << log();
    // The record pads its columns with blanks: the user to 10 characters, so JOE gets seven, and
    // the login number to 5, so 3 gets four. The blanks are part of the expected values.
    EXPECT_EQ(doc.text("//AdditionalInformation/LockInformation/@User"), "JOE       ");
    EXPECT_EQ(doc.text("//AdditionalInformation/LockInformation/@LoginNumber"), "3    ");
    EXPECT_EQ(doc.text("//AdditionalInformation/LockInformation/@LockTime"), "02-01-2024 08:05:03");
    EXPECT_EQ(doc.text("//AdditionalInformation/LockTraceback"), "Task::start -> A&B");
    // A row with a text of its own shows it, as with Conversion. A row with an empty one is named
    // after its system: Billing becomes "Billing System Menu". Here the tasks stand directly under
    // Error, not inside the additional information.
    EXPECT_EQ(doc.texts("/ErrorLog/Error/ActiveTasks/task"),
              (std::vector<std::string>{"Billing System Menu", "Conversion"}));
    EXPECT_EQ(doc.texts("/ErrorLog/Error/ActiveTasks/task/@User"),
              (std::vector<std::string>{"ANN       ", "JOE       "}));
    EXPECT_EQ(doc.texts("/ErrorLog/Error/ActiveTasks/task/@Cmd"),
              (std::vector<std::string>{"120  ", "5    "}));

    // An owner record that cannot be read gives its reason instead.
    fatalErrorHooks().lockOwner = [](const std::string&) {
        LockOwnerInfo info;
        info.message = "Unable to read lock owner";
        return std::optional<LockOwnerInfo>(info);
    };
    headless_.clear();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(reportEnding(1070, 1, "File Lock Timeout Dialog was cancelled", true));
    testing::internal::GetCapturedStderr();
    EXPECT_NE(headless_.errorDialogs()[0].message.find(
                  "File Lock Timeout Dialog was cancelled\r\n\r\nLock held by:\r\nUnable to read lock owner"),
              std::string::npos);
    const XmlDoc second(log());
    // The report has a message of its own, so the reason becomes a second Message element beside
    // it.
    EXPECT_EQ(second.text("/ErrorLog/Error[2]/AdditionalInformation/Message[2]"),
              "Unable to read lock owner");
}

// There are three places for pending records, numbered 0 to 2. Saving returns the number taken, or
// -1 if nothing was kept, and that number is what clearRegistryEntry needs later.
TEST_F(FatalTest, PendingRecordsAreKeptForTheUserAloneAndNeverOverwritten) {
    const std::string folder = pendingErrorFolder();
    ASSERT_FALSE(folder.empty());
    // The data-folder id is a level of the path, so records that belong to different data folders
    // do not mix.
    EXPECT_EQ(folder, tmp_ / "state" + "/HVI/OATempDir/ABCDE/Errors");

    EXPECT_EQ(saveErrorToRegistry("<Error>0</Error>"), 0);
    EXPECT_EQ(saveErrorToRegistry("<Error>1</Error>"), 1);
    clearRegistryEntry(0);
    // Error1 is still pending: the new record takes the free number 0, then 2.
    EXPECT_EQ(saveErrorToRegistry("<Error>a</Error>"), 0);
    EXPECT_EQ(saveErrorToRegistry("<Error>b</Error>"), 2);
    EXPECT_EQ(readUserStateFile(folder + "/Error1").value_or(""), "<Error>1</Error>");
    // A fourth is not kept.
    EXPECT_EQ(saveErrorToRegistry("<Error>c</Error>"), -1);

    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask removes the file type bits, which stat puts in the same field, and leaves the
    // permissions: all rights for the owner on the folder, read and write on the file, nothing for
    // anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((folder + "/Error2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(listUserStateFolder(folder), (std::vector<std::string>{"Error0", "Error1", "Error2"}));

    // With three pending, a report is still appended to the log.
    EXPECT_EQ(errorHandlerBase(2014, 0, "", false), ui::IDIGNORE);
    EXPECT_EQ(XmlDoc(log()).count("/ErrorLog/Error"), 1u);
    EXPECT_EQ(listUserStateFolder(folder).size(), 3u);

    // A data-folder id read from the shared settings file names nothing else.
    for (const char* id : {"../../x", "AB/CD", "", "A B"}) {
        gv->gvDataDirId = id;
        EXPECT_EQ(pendingErrorFolder(), "") << id;
        EXPECT_EQ(saveErrorToRegistry("<Error/>"), -1) << id;
    }
}

// Four threads with five reports each make 20 records. Records written into one another would
// break the XML or lose steps, so a readable document with both counts at 20 shows that the
// appends took turns.
TEST_F(FatalTest, ReportsOfManyThreadsReachTheLogOneAfterAnother) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The number is captured by value, since the loop changes t while the new thread is
        // starting.
        threads.emplace_back([t] {
            // Each thread needs its own frame, as trace stacks are kept by thread. With a frame
            // open the record has no extra information, and the message is the one thing to count.
            TraceFrame frame("Worker::run");
            for (int i = 0; i < 5; ++i) {
                const std::string message = "thread " + std::to_string(t) + " report " + std::to_string(i);
                errorHandlerBase(2015, int16_t(t), message.c_str(), false);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok()) << log();
    EXPECT_EQ(doc.count("/ErrorLog/Error"), 20u);
    EXPECT_EQ(doc.count("/ErrorLog/Error/AdditionalInformation/Message/step"), 20u);
}

// The filter turns an exception record into report 3001 for an access violation and 3000 for the
// rest, with the exception code in hex as the last part of the number.
TEST_F(FatalTest, ExceptionFilterReportsAccessViolationsAndOtherExceptions) {
    struct Case {
        FatalExceptionRecord record;
        const char* number;
        const char* message;
    };
    // The second field says how many parameters are filled in, and the message uses no more than
    // that: with 2 it gives operation and address, with 1 just the operation, with 0 nothing, even
    // though the array has zeros in it.
    const Case cases[] = {
        {{EXCEPTION_ACCESS_VIOLATION, 2, {1, 0x10}}, "3001-0-C0000005", "Operation type: 1; Address: 0x10"},
        {{EXCEPTION_ACCESS_VIOLATION, 1, {0, 0}}, "3001-0-C0000005", "Operation type: 0"},
        {{EXCEPTION_ACCESS_VIOLATION, 0, {0, 0}}, "3001-0-C0000005", ""},
        {{EXCEPTION_INT_DIVIDE_BY_ZERO, 0, {0, 0}}, "3000-0-C0000094", ""},
        {{EXCEPTION_CPP, 0, {0, 0}}, "3000-0-E06D7363", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        headless_.clear();
        std::optional<ProcessEnded> ended;
        testing::internal::CaptureStderr();
        try {
            fatalExceptionFilter(c.record);
        } catch (const ProcessEnded& e) {
            ended = e;
        }
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ended);
        // The fourth digit tells the two codes apart: 1 in 3001, 0 in 3000.
        EXPECT_EQ(ended->code, c.number[3] == '1' ? 3001 : 3000);
        ASSERT_EQ(headless_.errorDialogs().size(), 1u);
        EXPECT_EQ(headless_.errorDialogs()[0].number, c.number);
        EXPECT_NE(headless_.errorDialogs()[0].message.find("Sourcefile: hverr\t\t"), std::string::npos);
        const std::string text = headless_.errorDialogs()[0].message;
        // The exception message is the last thing in the dialog text, so comparing the tail is
        // enough.
        EXPECT_EQ(text.substr(text.size() - std::strlen(c.message)), c.message);
    }
}

// ---------------------------------------------------------------------------
// Building the report: no dialog, no log, no end of the process.

class FatalReportTest : public FatalTest {
protected:
    // A report of a file error from ClientFileObj::open, two functions deep.
    FatalReportInput fileError() {
        // FatalReportInput has no place filled in for the file name: the builder finds it in this
        // global. Calling fileError therefore also prepares global state that the expected texts
        // depend on.
        gv->gvErrFileName = "KQSYSTEM\\KQCLIENT.DAT";
        FatalReportInput in;
        in.code = 1020;
        in.location = 5;
        in.interactive = true;
        in.windowsError = platform::ERROR_FILE_NOT_FOUND;
        in.sourceFile = "hvfile.cpp";
        in.caller = "ClientFileObj::open";
        // The same two frames are given twice, as plain lines for the dialog and as step elements
        // for the record. The builder takes both as they are, so a change to one has to be made in
        // the other.
        in.traceback = "ClientFileObj::open\nConvManager::run\n";
        in.xmlTraceback = "<step>ClientFileObj::open</step>\r\n<step>ConvManager::run</step>\r\n";
        in.releaseDate = "03/01/2024";
        in.versionNumber = "16.0.0";
        return in;
    }
};

// Expects the same values as the handler's own file error test, but straight from the builder. If
// both fail, the fault lies in building the report; if just the other fails, it lies in carrying
// it out.
TEST_F(FatalReportTest, FileErrorGivesItsNumberTextsDialogAndRecord) {
    const FatalReport r = buildFatalReport(fileError());
    EXPECT_EQ(r.number, "1020-5-2");
    EXPECT_EQ(r.title, "Migrata Fatal Error");
    // This is the form before the dialog's change of line ends: a lone "\n" after the first
    // sentence, "\r\n" in the part added behind it.
    EXPECT_EQ(
        r.text,
        "Error 1020-5-2 Error Opening File has occurred\nFilename: \"KQSYSTEM\\KQCLIENT.DAT\""
        "\r\n\r\nAdditional Information:\r\nSourcefile: hvfile.cpp\t\tFunction: ClientFileObj::open\r\n");
    EXPECT_EQ(r.course, FatalCourse::Answer);
    EXPECT_EQ(r.prompt, FatalPrompt::ErrorDialog);
    EXPECT_TRUE(r.appendToLog);
    EXPECT_FALSE(r.logBeforePrompt);
    EXPECT_EQ(r.dialog.title, "Migrata Fatal Error");
    EXPECT_EQ(r.dialog.number, "1020-5-2");
    EXPECT_EQ(r.dialog.flags, 0x2000u);
    EXPECT_EQ(r.dialog.fileName, "KQSYSTEM\\KQCLIENT.DAT");
    EXPECT_EQ(r.dialog.message,
              "Error 1020-5-2 Error Opening File has occurred\r\nFilename: \"KQSYSTEM\\KQCLIENT.DAT\""
              "\r\r\n\r\r\nAdditional Information:\r\r\nSourcefile: hvfile.cpp\t\tFunction: "
              "ClientFileObj::open\r\r\n");
    EXPECT_EQ(r.dialog.traceback, "ClientFileObj::open\r\nConvManager::run\r\n");
    EXPECT_EQ(r.dialog.releaseDate, "03/01/2024");
    EXPECT_EQ(r.dialog.versionNumber, "16.0.0");
    EXPECT_EQ(r.dialog.appName, "Migrata");

    const XmlDoc doc(r.record);
    ASSERT_TRUE(doc.ok()) << r.record;
    EXPECT_EQ(doc.text("/Error/@Date"), "2024-03-05");
    EXPECT_EQ(doc.text("/Error/ErrorNumber/@HVI"), "1020");
    EXPECT_EQ(doc.text("/Error/ErrorNumber/@Location"), "5");
    EXPECT_EQ(doc.text("/Error/ErrorNumber/@Windows"), "2");
    EXPECT_EQ(doc.text("/Error/FileName"), "KQSYSTEM\\KQCLIENT.DAT");
    EXPECT_EQ(doc.text("/Error/SourceFile"), "hvfile.cpp");
    EXPECT_EQ(doc.text("/Error/Message/Text"), "Error 1020-5-2 Error Opening File has occurred");
    EXPECT_EQ(doc.texts("/Error/TracebackPath/step"),
              (std::vector<std::string>{"ClientFileObj::open", "ConvManager::run"}));
    // Nothing was shown, kept or logged.
    EXPECT_TRUE(headless_.errorDialogs().empty());
    EXPECT_FALSE(testsupport::existsNative(logPath()));
    EXPECT_TRUE(pendingNames().empty());
}

// Shows how the circumstances of one error decide what is to be done: whether to answer, end at
// once or just show, which prompt to open and whether to append to the log.
TEST_F(FatalReportTest, WhatTheHandlerIsToDo) {
    // The change is applied to a plain file error, so a row names nothing but what differs. The
    // field quietAnswer is what the handler returns when it shows no prompt.
    struct Case {
        const char* name;
        std::function<void(FatalReportInput&)> change;
        FatalCourse course;
        FatalPrompt prompt;
        int quietAnswer;
        bool appendToLog;
        const char* title;
    };
    const Case cases[] = {
        {"file error", [](FatalReportInput&) {}, FatalCourse::Answer, FatalPrompt::ErrorDialog, ui::IDOK,
         true, "Migrata Fatal Error"},
        {"without the user", [](FatalReportInput& in) { in.interactive = false; }, FatalCourse::Answer,
         FatalPrompt::None, ui::IDOK, true, "Migrata Fatal Error"},
        {"soft assertion", [](FatalReportInput& in) { in.code = 2014; }, FatalCourse::Answer,
         FatalPrompt::None, ui::IDIGNORE, true, "Migrata Assertion Warning"},
        {"during shutdown", [](FatalReportInput& in) { in.exitStarted = true; }, FatalCourse::Answer,
         FatalPrompt::ShutdownBox, ui::IDOK, true, "Migrata Fatal Error"},
        {"too many open files",
         [](FatalReportInput& in) { in.windowsError = platform::ERROR_TOO_MANY_OPEN_FILES; },
         FatalCourse::Answer, FatalPrompt::ErrorDialog, ui::IDOK, false, "Migrata Fatal Error"},
        {"no data-folder id", [](FatalReportInput& in) { in.dataFolderKnown = false; }, FatalCourse::Answer,
         FatalPrompt::ErrorDialog, ui::IDOK, false, "Migrata Fatal Error"},
        {"server transaction time-out", [](FatalReportInput& in) { in.code = 5220; }, FatalCourse::EndAtOnce,
         FatalPrompt::None, ui::IDOK, false, "Migrata Fatal Error"},
        {"inside another report", [](FatalReportInput& in) { in.handlerDepth = 2; }, FatalCourse::ShowNotSave,
         FatalPrompt::None, ui::IDOK, false, "Migrata Fatal Error"},
        {"application name trimmed", [](FatalReportInput& in) { in.appName = "  Docketra \t"; },
         FatalCourse::Answer, FatalPrompt::ErrorDialog, ui::IDOK, true, "Docketra Fatal Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh input for each row, so the change made by one does not carry over into the next.
        FatalReportInput in = fileError();
        c.change(in);
        const FatalReport r = buildFatalReport(in);
        EXPECT_EQ(r.course, c.course);
        EXPECT_EQ(r.prompt, c.prompt);
        EXPECT_EQ(r.quietAnswer, c.quietAnswer);
        EXPECT_EQ(r.appendToLog, c.appendToLog);
        EXPECT_EQ(r.title, c.title);
        // Only a report inside another goes without a record.
        EXPECT_EQ(r.record.empty(), c.course == FatalCourse::ShowNotSave);
    }

    FatalReportInput nested = fileError();
    nested.handlerDepth = 2;
    // The text in the middle is taken from a report that is not nested, because the depth alters
    // how a report is presented but not what it says.
    EXPECT_EQ(buildFatalReport(nested).shownNotSaved,
              "HVI fatal error handler recursion detected.  Record this information for Tech Support.  "
              "It will not be saved.\n1020-5-2\n" +
                  buildFatalReport(fileError()).text + "\nClientFileObj::open\nConvManager::run\n");

    FatalReportInput late = fileError();
    late.exitStarted = true;
    late.message = "late";
    const std::string box = buildFatalReport(late).shutdownText;
    EXPECT_NE(
        box.find("Function: ClientFileObj::open\r\r\nlate\r\n\r\nTraceback path:\r\nClientFileObj::open\r\n"
                 "ConvManager::run\r\n"),
        std::string::npos)
        << box;

    // A fatal signal's record reaches the log before its dialog.
    FatalReportInput signal = fileError();
    signal.code = 3001;
    signal.location = 0;
    signal.exceptionCode = EXCEPTION_ACCESS_VIOLATION;
    signal.fromSignal = true;
    const FatalReport fault = buildFatalReport(signal);
    EXPECT_TRUE(fault.logBeforePrompt);
    // The exception code replaces the Windows error as the last part. The 2 that fileError set
    // does not show, although it is still in the input.
    EXPECT_EQ(fault.number, "3001-0-C0000005");

    // No trace stack: the traceback is not available.
    FatalReportInput untraced = fileError();
    untraced.traceback.clear();
    EXPECT_EQ(buildFatalReport(untraced).dialog.traceback, "* * * Not Available * * *");
}

// Checks the parts of the text and record that depend on the code: split messages, engine values
// and the owner of a lock. An owner is tried in two forms, one readable and one with just a
// reason.
TEST_F(FatalReportTest, MessagesEngineValuesAndLockOwners) {
    LockOwnerInfo owner;
    owner.ok = true;
    owner.userId = "JOE";
    owner.loginNumber = 3;
    owner.lockTime = platform::LocalTime{2024, 2, 4, 1, 8, 5, 3, 0};
    owner.tracebackPath = "Task::start -> A&B";
    LockOwnerInfo unreadable;
    unreadable.message = "Unable to read lock owner";

    struct Case {
        const char* name;
        int code;
        int16_t location;
        const char* message;
        std::optional<IsamErrorValues> engine;
        std::optional<LockOwnerInfo> lockOwner;
        const char* number;
        const char* textEnd;  // how the display text ends
        std::vector<std::string> steps;
        const char* ctree;  // the engine's error in the record, "<none>" without
    };
    // The Windows error stays 2 in each row, which gives the last part of all numbers but the
    // assertion's. The location 7 of the duplicate key is dropped for 0, while 1310 keeps its 3
    // and 1070 its 1.
    const Case cases[] = {
        {"assertion",
         2005,
         0,
         "Line Number: 12\nFailed Expression: p != nullptr",
         std::nullopt,
         std::nullopt,
         "2005-0",
         "Line Number: 12\nFailed Expression: p != nullptr",
         {"Line Number: 12", "Failed Expression: p != nullptr"},
         "<none>"},
        {"duplicate key, no engine",
         1340,
         7,
         "Duplicate Key",
         std::nullopt,
         std::nullopt,
         "1340-0-2-2",
         "Function: ClientFileObj::open\r\nDuplicate Key",
         {"Duplicate Key"},
         "2"},
        {"duplicate key",
         1340,
         7,
         "Duplicate Key",
         IsamErrorValues{5, 0, -3},
         std::nullopt,
         "1340-0-2-2",
         "Function: ClientFileObj::open\r\nDuplicate Key",
         {"Duplicate Key"},
         "2"},
        {"engine's user error",
         1310,
         3,
         "",
         IsamErrorValues{12, 0, 5},
         std::nullopt,
         "1310-3-12-2",
         "Function: ClientFileObj::open\r\n",
         {},
         "12"},
        {"engine's own error",
         1310,
         3,
         "",
         IsamErrorValues{12, 101, 5},
         std::nullopt,
         "1310-3-101-2",
         "Function: ClientFileObj::open\r\n",
         {},
         "101"},
        {"lock owner",
         1070,
         1,
         "",
         std::nullopt,
         owner,
         "1070-1-2",
         "\n\nLock held by:\nUser: \"JOE\"       Login Number: 3      Locked at: 02-01-2024 08:05:03"
         "\nLock Traceback Path: Task::start -> A&B",
         {},
         "<none>"},
        {"unreadable lock owner",
         1070,
         1,
         "File Lock Timeout Dialog was cancelled",
         std::nullopt,
         unreadable,
         "1070-1-2",
         "File Lock Timeout Dialog was cancelled\n\nLock held by:\nUnable to read lock owner",
         {"File Lock Timeout Dialog was cancelled"},
         "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FatalReportInput in = fileError();
        in.code = c.code;
        in.location = c.location;
        in.message = c.message;
        in.engineValues = c.engine;
        in.lockOwner = c.lockOwner;
        const FatalReport r = buildFatalReport(in);
        EXPECT_EQ(r.number, c.number);
        const std::string end = c.textEnd;
        // Guards the subtraction below: for a text shorter than the expected end it would wrap
        // round to a huge unsigned position.
        ASSERT_GE(r.text.size(), end.size());
        EXPECT_EQ(r.text.substr(r.text.size() - end.size()), end) << r.text;
        const XmlDoc doc(r.record);
        ASSERT_TRUE(doc.ok()) << r.record;
        EXPECT_EQ(doc.texts("/Error/AdditionalInformation/Message/step"), c.steps);
        EXPECT_EQ(doc.text("/Error/ErrorNumber/@Ctree"), c.ctree);
        if (c.engine) {
            const std::string values = "uerr:" + std::to_string(c.engine->uerr) +
                                       "   sysiocod:" + std::to_string(c.engine->sysiocod);
            EXPECT_NE(r.text.find(values), std::string::npos) << r.text;
            EXPECT_EQ(doc.text("/Error/Message/uerr"), std::to_string(c.engine->uerr));
        }
    }

    // The lock owner in the record: its own element, or inside the message's.
    FatalReportInput lock = fileError();
    lock.code = 1070;
    lock.lockOwner = owner;
    const XmlDoc alone(buildFatalReport(lock).record);
    EXPECT_EQ(alone.text("/Error/AdditionalInformation/LockInformation/@User"), "JOE       ");
    EXPECT_EQ(alone.text("/Error/AdditionalInformation/LockInformation/@LockTime"), "02-01-2024 08:05:03");
    EXPECT_EQ(alone.text("/Error/AdditionalInformation/LockTraceback"), "Task::start -> A&B");
    lock.lockOwner = unreadable;
    lock.message = "cancelled";
    const XmlDoc joined(buildFatalReport(lock).record);
    // The first value has newlines around it because the element holds its step on a line of its
    // own, while the owner's reason is written directly into the element.
    EXPECT_EQ(joined.texts("/Error/AdditionalInformation/Message"),
              (std::vector<std::string>{"\ncancelled\n", "Unable to read lock owner"}));
    // Another code never names a lock owner.
    lock.code = 1020;
    // The owner is still set in the input, so the code alone decides that it is left out.
    EXPECT_EQ(buildFatalReport(lock).text.find("Lock held by"), std::string::npos);
}

// Caught by reference as a plain std::exception, the object keeps its real type, and the cast can
// reach the values that what() does not carry.
TEST(FatalException, CarriesItsValues) {
    try {
        throw HvFatalErrException(1350, 4, 101, 5, "Error Reading File", "ClientFileObj::read\n");
    } catch (const std::exception& e) {
        const auto* f = dynamic_cast<const HvFatalErrException*>(&e);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->code(), 1350);
        EXPECT_EQ(f->location(), 4);
        EXPECT_EQ(f->isamError(), 101);
        EXPECT_EQ(f->osError(), 5);
        EXPECT_STREQ(e.what(), "Error Reading File");
        EXPECT_EQ(f->traceback(), "ClientFileObj::read\n");
    }
}

// The flag of getErrorString puts the code in hex in front of the text. What follows is the name,
// a colon and the meaning.
TEST(ErrorText, MapiCodesReadAsNameAndMeaning) {
    const std::string logon =
        "MAPI_E_LOGON_FAILED: The logon did not succeed, for a wrong password or another reason.";
    EXPECT_EQ(getErrorString(0x80040111u, false), logon);
    EXPECT_EQ(getErrorString(0x80040111u, true), "(0x80040111) " + logon);
    EXPECT_EQ(
        getErrorString(0x80040200u, false),
        "MAPI_E_END_OF_SESSION: Indicates that the server session has been destroyed, possibly by a server "
        "restart.");
    EXPECT_EQ(getErrorString(0x81002746u, true),
              "(0x81002746) MAIL_E_NAMENOTFOUND: The user name cannot be found.");
    // A code MAPI shares with the system carries the system's text after the name.
    EXPECT_EQ(getErrorString(0x80070057u, true),
              "(0x80070057) MAPI_E_INVALID_PARAMETER: The parameter is incorrect.");
    EXPECT_EQ(
        getErrorString(0x00040380u, false),
        "MAPI_W_ERRORS_RETURNED: The operation completed, but errors were returned for some properties.");

    std::string text = "untouched";
    // Here the flag chooses between two texts: false gives the name, true the meaning. The result
    // is 1 for a known code. For an unknown one it is 0 and the caller's string is left alone, so
    // the result has to be looked at before the text.
    EXPECT_EQ(getMAPIErrorString(0x80040111u, false, text), 1);
    EXPECT_EQ(text, "MAPI_E_LOGON_FAILED");
    EXPECT_EQ(getMAPIErrorString(0x80040700u, true, text), 1);
    EXPECT_EQ(text, "A recipient name matches more than one address book entry.");
    text = "untouched";
    EXPECT_EQ(getMAPIErrorString(2, true, text), 0);
    EXPECT_EQ(text, "untouched");
}

// An engine error of a failed disk call whose system answer is a full disk, an
// I/O error or a refused write says so in words beside its numbers; other
// answers, and the same numbers under another engine error, add nothing.
TEST_F(FatalReportTest, ADisksAnswerIsToldInWords) {
    // The field sysiocod holds the errno value of the failed system call. The rows with 0 and 101
    // have no words of their own, so the report stays with the bare numbers.
    const struct {
        int16_t sysiocod;
        const char* words;  // null: no line of words
    } cases[] = {
        {ENOSPC, "The disk is full."},
        {EIO, "The disk reported an I/O error"},
        {EROFS, "The disk is read-only."},
        {EACCES, "Permission denied"},
        {0, nullptr},
        {101, nullptr},
    };
    // The engine error under which sysiocod is read as the answer of a disk call. With 101 in its
    // place the same values add no words.
    const int16_t diskFailure = 812;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sysiocod);
        FatalReportInput in = fileError();
        in.code = 1310;
        in.engineValues = IsamErrorValues{12, diskFailure, c.sysiocod};
        const std::string text = buildFatalReport(in).text;
        in.engineValues = IsamErrorValues{12, 101, c.sysiocod};
        const std::string otherError = buildFatalReport(in).text;
        for (const char* w : {"The disk", "Permission denied"}) EXPECT_EQ(otherError.find(w), std::string::npos);
        // The newline in the search ends the number, so sysiocod:5 cannot match the start of a
        // longer one, and it shows that the words begin on a line of their own.
        const size_t numbers = text.find("sysiocod:" + std::to_string(c.sysiocod) + "\n");
        if (c.words) {
            ASSERT_NE(numbers, std::string::npos) << text;
            EXPECT_NE(text.find(c.words, numbers), std::string::npos) << text;
        } else {
            for (const char* w : {"The disk", "Permission denied"}) EXPECT_EQ(text.find(w), std::string::npos) << text;
        }
    }
}

// A plain file's failed write or read tells a full disk or an I/O error in the
// same words, after the file's name; other Windows errors add none.
TEST_F(FatalReportTest, APlainFilesDiskAnswerIsToldInWords) {
    // Several Windows errors share one sentence: two of them mean a full disk and two an I/O
    // error.
    const struct {
        uint32_t windowsError;
        const char* words;  // null: no line of words
    } cases[] = {
        {platform::ERROR_DISK_FULL, "The disk is full."},
        {platform::ERROR_HANDLE_DISK_FULL, "The disk is full."},
        {platform::ERROR_IO_DEVICE, "The disk reported an I/O error"},
        {platform::ERROR_WRITE_FAULT, "The disk reported an I/O error"},
        {platform::ERROR_WRITE_PROTECT, "The disk is read-only."},
        {platform::ERROR_FILE_NOT_FOUND, nullptr},
        {platform::ERROR_SUCCESS, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowsError);
        FatalReportInput in = fileError();
        in.code = 1130;  // Error Writing File
        in.windowsError = c.windowsError;
        const std::string text = buildFatalReport(in).text;
        // The words are searched from the file name on, so finding them also proves the order.
        const size_t name = text.find("Filename: ");
        ASSERT_NE(name, std::string::npos) << text;
        if (c.words)
            EXPECT_NE(text.find(c.words, name), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("The disk"), std::string::npos) << text;
    }
}

// Has an empty what(), so getErrorMessage must fall back on the kind of exception. The "x" is
// there because the base class needs some text; the override hides it.
struct SilentFileError : std::ios_base::failure {
    SilentFileError() : std::ios_base::failure("x") {}
    const char* what() const noexcept override { return ""; }
};
// The same with no more special base, for the most general fallback.
struct SilentError : std::exception {
    const char* what() const noexcept override { return ""; }
};

TEST(ErrorText, ExceptionMessages) {
    EXPECT_EQ(getErrorMessage(std::runtime_error("disk gone")), "disk gone");
    EXPECT_EQ(getErrorMessage(std::bad_alloc()), "Unknown memory error");
    EXPECT_EQ(getErrorMessage(SilentFileError()), "Unknown file error");
    EXPECT_EQ(getErrorMessage(SilentError()), "Unknown error");
    // A message of 2000 characters is cut to 1023, with nothing to mark the cut.
    EXPECT_EQ(getErrorMessage(std::runtime_error(std::string(2000, 'm'))), std::string(1023, 'm'));
    EXPECT_EQ(getErrorMessage(HvFatalErrException(1020, 1, 0, 2, "Error Opening File", "")),
              "Error Opening File");
}

// ---------------------------------------------------------------------------
// The real end of the process, in a child process.

// Reports which answer what the error dialog found in the log when it opened.
class LogCheckingUi : public ui::Headless {
public:
    explicit LogCheckingUi(std::string path) : path_(std::move(path)) {}
    // Reads the log before passing the request on, so the flag tells what was on disk at the
    // moment the dialog opened.
    int showErrorDialog(const ui::ErrorDialogRequest& request) override {
        // The search includes the Date attribute: "<Error" alone would also match the ErrorLog
        // root, which stands in the log before any record does.
        sawRecord = testsupport::readNative(path_).find("<Error Date") != std::string::npos;
        return Headless::showErrorDialog(request);
    }
    // Static, so that the endProcess hook can read it without holding the object. It is set in the
    // forked child's own copy of memory and stays false in the parent.
    static inline bool sawRecord = false;

private:
    std::string path_;
};

class FatalChildTest : public FatalTest {
protected:
    // Runs the body in a child process with the full handling installed; its wait status.
    int runChild(const std::function<void()>& body, bool requireLogBeforeDialog = false) {
        // Output still in the buffers would be copied by fork and might then come out twice.
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            // The handler writes the report's number to stderr, which would otherwise mix with the
            // output of the test run.
            std::freopen("/dev/null", "w", stderr);
            // Drops the fixture's hooks, so that an ending is a real one and not an exception for
            // the test to catch.
            fatalErrorHooks() = FatalErrorHooks{};
            // A local is enough although its address is handed out, because the child leaves
            // through _exit while this block is still open.
            LogCheckingUi checking(logPath());
            ui::setInteraction(&checking);
            if (requireLogBeforeDialog) {
                // The exit status tells whether the record was in the log first.
                fatalErrorHooks().endProcess = [](int code, bool) {
                    ::_exit(LogCheckingUi::sawRecord ? fatalExitStatus(code) : 99);
                };
            }
            // Called in the child alone, so the signal handling of the test runner stays as it
            // was.
            installFatalErrorHandling("Migrata");
            // Nothing may catch what the body throws: it is uncaught, as in the program.
            [&]() noexcept { body(); }();
            ::_exit(0);
        }
        // A body that simply returns ends the child with 0, a status that none of the expected
        // codes gives. The child uses _exit so that it does not run the parent's exit work a
        // second time.
        int status = 0;
        waitpid(pid, &status, 0);
        return status;
    }
};

// Both the pointer and what it points to are volatile, so the compiler can neither foresee the bad
// address nor drop the write. The value 0x10 is what the report must name as the address.
volatile int* volatile faultAddress = reinterpret_cast<int*>(0x10);

void writeToAddress16() {
    HV_TRACE("Converter::copyRecord");
    *faultAddress = 1;
}

// Being volatile, it keeps the compiler from concluding that the recursion has no end and treating
// the function accordingly.
volatile bool keepRecursing = true;

// Uses up the stack quickly: each level holds 512 bytes that the compiler must keep. The addition
// after the call and the open trace frame prevent it from turning the recursion into a loop.
int recurseForever(int depth) {
    HV_TRACE("recurseForever");
    volatile char pad[512];
    pad[0] = char(depth);
    return keepRecursing ? recurseForever(depth + pad[0] + 1) + 1 : 0;
}

// Runs each way to die for real and checks that all arrive at the same kind of ending: one record
// in the log and a normal exit.
TEST_F(FatalChildTest, FatalPathsEndWithTheLowBitsOfTheirCode) {
    struct Case {
        const char* name;
        std::function<void()> body;
        int code;
        const char* number;
        const char* step;
    };
    // An uncaught exception and an abort both end as 3000; the last part of the number tells them
    // apart. A null number or step means that the check is skipped for that row.
    const Case cases[] = {
        {"access violation", writeToAddress16, 3001, "3001-0-C0000005", "Operation type: 1; Address: 0x10"},
        {"uncaught exception", [] { throw std::runtime_error("lost"); }, 3000, "3000-0-E06D7363", nullptr},
        {"abort", [] { std::abort(); }, 3000, "3000-0-40000015", nullptr},
        // What the record says is the report builder's: only the ending is proven here.
        {"assertion", [] { failingCheck(); }, 2005, "2005-0", nullptr},
        {"error report", [] { errorHandlerBase(1020, 5, "", true); }, 1020, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a log, or the count of one record below would include those of
        // earlier cases.
        std::filesystem::remove(logPath());
        const int status = runChild(c.body);
        // A true WIFEXITED means that the child left through an exit call, so the handler caught
        // the signal. Had the signal killed it, the message would name which one.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // An exit status has room for 8 bits. Code 3001 is 0xBB9, of which 0xB9 is left, so 185;
        // 1020 becomes 252.
        EXPECT_EQ(WEXITSTATUS(status), c.code & 0xFF);
        const XmlDoc doc(log());
        ASSERT_TRUE(doc.ok()) << log();
        EXPECT_EQ(doc.count("/ErrorLog/Error"), 1u);
        EXPECT_EQ(doc.text("/ErrorLog/Error/ErrorNumber/@HVI"), std::to_string(c.code));
        if (c.number) {
            // Must be found at position 0, and the blank after the number makes sure that it ends
            // there.
            EXPECT_EQ(doc.text("/ErrorLog/Error/Message/Text").find(std::string("Error ") + c.number + " "),
                      0u);
        }
        if (c.step) {
            EXPECT_EQ(doc.text("//AdditionalInformation/Message/step[last()]"), c.step);
        }
    }
}

// With the second argument the exit status also proves the order: it is 99 unless the dialog found
// the record in the log when it opened.
TEST_F(FatalChildTest, FatalSignalWritesTheRecordBeforeTheDialog) {
    const int status = runChild(writeToAddress16, true);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3001 & 0xFF);
    const XmlDoc doc(log());
    ASSERT_TRUE(doc.ok());
    // The child copies the trace stack of the parent, where no frame is open in this test, so the
    // function that fails is the sole step.
    EXPECT_EQ(doc.texts("/ErrorLog/Error/TracebackPath/step"),
              (std::vector<std::string>{"Converter::copyRecord"}));
    EXPECT_TRUE(pendingNames().empty());
}

// A signal handler normally runs on the stack of its thread, and here that stack is used up. The
// child can exit with a report only because the handler has a separate one to run on.
TEST_F(FatalChildTest, StackOverflowIsReportedFromTheAlternateStack) {
    const int status = runChild([] { recurseForever(0); });
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 3001 & 0xFF);
    // On this path a stack overflow arrives as a memory fault, so it carries the code of an access
    // violation.
    EXPECT_EQ(XmlDoc(log()).text("/ErrorLog/Error/ErrorNumber/@Windows"), "C0000005");
}

}  // namespace
