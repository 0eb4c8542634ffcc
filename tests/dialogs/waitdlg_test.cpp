/*
 * Runs the wait dialog one sleep() pass at a time on a fake clock and checks when it opens its
 * window, ends the wait, records a report or pauses. The fixture installs the clock, a report
 * handler and a headless interaction that keeps the window requests, and the tests read the
 * outcome from these. Times count from the dialog's construction, so start_ has to match the clock
 * when a dialog is made. A pass returns true once the wait is over.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dialogs/waitdlg.h"
#include "platform/clock.h"
#include "support/recording_handler.h"
#include "ui/headless.h"

namespace {

using testsupport::RecordingHandler;

// Keeps the requests of the wait views it opens.
class RecordingUi : public ui::Headless {
public:
    std::unique_ptr<ui::WaitView> openWaitView(const ui::WaitRequest& request) override {
        requests.push_back(request);
        return ui::Headless::openWaitView(request);
    }
    std::vector<ui::WaitRequest> requests;
};

class WaitDialog : public ::testing::Test {
protected:
    void SetUp() override {
        setFatalErrorHandler(&handler_);
        ui::setInteraction(&ui_);
    }
    void TearDown() override {
        // Both globals point at members of this fixture, so they are cleared before those members
        // go; the error flag is reset because one test sets it.
        ui::setInteraction(nullptr);
        setFatalErrorHandler(nullptr);
        gv->gvInErrorHandler = 0;
    }
    // Moves the clock on to `seconds` after the start and runs one pass.
    bool sleepAt(WaitDlg& dlg, uint64_t seconds) {
        const uint64_t target = start_ + seconds * 1000;
        const uint64_t now = clock_.tickCount64();
        // The clock is never turned back: with a target already passed, the pass runs at the
        // present time.
        if (target > now) clock_.advance(target - now);
        return dlg.sleep();
    }

    platform::FakeClock clock_{5000};
    platform::ScopedClock useClock_{clock_};
    uint64_t start_ = 5000;
    RecordingHandler handler_;
    RecordingUi ui_;
};

TEST_F(WaitDialog, ShownAfterItsDelayWithTerminateEnabledAfterItsTime) {
    WaitDlgParms parms("Waiting for the ledger.", false);
    parms.showDelay = 9;
    parms.terminateAfter = 59;
    ui_.setWaitCancelAfter(0);  // the user presses as soon as the button can be pressed
    WaitDlg dlg(parms);
    for (uint64_t s = 0; s < 9; ++s) EXPECT_FALSE(sleepAt(dlg, s));
    EXPECT_FALSE(dlg.hasWindow());
    EXPECT_FALSE(sleepAt(dlg, 9));
    ASSERT_TRUE(dlg.hasWindow());
    ASSERT_EQ(ui_.requests.size(), 1u);
    EXPECT_EQ(ui_.requests[0].message, "Waiting for the ledger.");
    EXPECT_EQ(ui_.requests[0].cancelCaption, "Terminate");
    EXPECT_FALSE(ui_.requests[0].cancelEnabled);
    EXPECT_EQ(ui_.requests[0].helpId, 131427);
    // The pass at 59 s still goes on waiting; the press ends the wait by the pass at 60 s.
    EXPECT_FALSE(sleepAt(dlg, 59));
    EXPECT_TRUE(sleepAt(dlg, 60));
    EXPECT_TRUE(dlg.cancelled());
}

TEST_F(WaitDialog, AnAbortableWaitEndsAtTheNextPassAfterCancel) {
    ui_.setWaitCancelAfter(0);
    WaitDlg dlg(WaitDlgParms("Please wait.", true));
    ASSERT_TRUE(dlg.hasWindow()) << "a show delay of 0 shows at once";
    EXPECT_EQ(ui_.requests[0].cancelCaption, "Cancel");
    EXPECT_TRUE(ui_.requests[0].cancelEnabled);
    EXPECT_TRUE(dlg.sleep());
}

TEST_F(WaitDialog, NeverShownWithoutADelayAndOverOnlyByItsTimeOut) {
    WaitDlgParms parms("hidden", false);
    parms.showDelay = -1;
    WaitDlg hidden(parms);
    for (uint64_t s = 0; s <= 300; s += 10) EXPECT_FALSE(sleepAt(hidden, s));
    EXPECT_FALSE(hidden.hasWindow());

    // The first dialog ran for 300 s, so the base moves up; otherwise sleepAt(timed, 29) would
    // find its target already passed.
    start_ = clock_.tickCount64();
    parms.timeOut = 30;
    WaitDlg timed(parms);
    EXPECT_FALSE(sleepAt(timed, 29));
    EXPECT_TRUE(sleepAt(timed, 30));
    EXPECT_TRUE(ui_.requests.empty());
}

TEST_F(WaitDialog, TheLogTextIsRecordedOnce) {
    WaitDlgParms parms("", false);
    parms.showDelay = -1;
    parms.logAfter = 10;
    parms.logText = "Waited 10 seconds for w9log.dat";
    WaitDlg dlg(parms);
    for (uint64_t s = 0; s < 30; ++s) sleepAt(dlg, s);
    // Twenty passes run from 10 s on (10 to 29), yet just one report is made.
    ASSERT_EQ(handler_.reports.size(), 1u);
    const auto report = handler_.reports[0];
    EXPECT_EQ(report.code, 2013);
    EXPECT_EQ(report.location, 1);
    EXPECT_EQ(report.message, "Waited 10 seconds for w9log.dat");
    EXPECT_EQ(report.source, ".\\hvfile");

    gv->gvInErrorHandler = 1;
    handler_.clear();
    start_ = clock_.tickCount64();
    WaitDlg quiet(parms);
    for (uint64_t s = 0; s < 30; ++s) sleepAt(quiet, s);
    EXPECT_TRUE(handler_.reports.empty()) << "nothing is recorded while an error is handled";
}

TEST_F(WaitDialog, PassesArePacedOnlyAfterTwoSeconds) {
    WaitDlgParms parms("", false);
    parms.showDelay = -1;
    WaitDlg dlg(parms);
    for (int i = 0; i < 5; ++i) dlg.sleep();
    clock_.advance(1999);
    dlg.sleep();
    EXPECT_EQ(clock_.sleepCount(), 0u);
    // The pass at 1999 ms did not sleep; from exactly 2000 ms each pass does, the two here 100 ms
    // together.
    clock_.advance(1);
    dlg.sleep();
    dlg.sleep();
    EXPECT_EQ(clock_.sleepCount(), 2u);
    EXPECT_EQ(clock_.totalSlept(), 100u);
}

TEST_F(WaitDialog, AWrappedTickCountCountsFromZero) {
    platform::FakeClock wrapping(0xFFFFFFFFull - 1000);
    platform::ScopedClock use(wrapping);
    WaitDlgParms parms("wrap", false);
    parms.showDelay = 5;
    WaitDlg dlg(parms);
    // The start is 4294966295, and 7001 later the full count is 2^32 + 6000. Counted from zero,
    // 6000 ms is past the 5 s delay although it is below the starting value.
    wrapping.advance(1000 + 1 + 6000);  // the 32-bit tick count is now 6000
    dlg.sleep();
    EXPECT_TRUE(dlg.hasWindow());
}

TEST_F(WaitDialog, NoWindowIsOpenedOffTheMainThread) {
    bool window = true;
    bool over = true;
    std::thread worker([&] {
        // On the main thread these parameters open a window in the constructor, as in the
        // abortable wait above.
        WaitDlg dlg(WaitDlgParms("worker", true));
        window = dlg.hasWindow();
        over = dlg.sleep();
    });
    worker.join();
    EXPECT_FALSE(window);
    EXPECT_FALSE(over);
    EXPECT_TRUE(ui_.requests.empty());
}

TEST_F(WaitDialog, ASecondShowIsRecordedAndHelpShowsTheTopic) {
    WaitDlg dlg(WaitDlgParms("twice", false));
    ASSERT_TRUE(dlg.hasWindow());
    // The window is already open, so this call requests no second one and leaves a report, told
    // from the log report by location 0 instead of 1.
    dlg.showDialog();
    EXPECT_EQ(ui_.requests.size(), 1u);
    ASSERT_EQ(handler_.reports.size(), 1u);
    const auto report = handler_.reports[0];
    EXPECT_EQ(report.code, 2013);
    EXPECT_EQ(report.location, 0);
    EXPECT_FALSE(report.interactive);
    EXPECT_EQ(report.message.rfind("Line Number: ", 0), 0u);
    // 19 is the length of the text searched for. Just the start and end of the expression are
    // compared; what lies between may vary.
    const std::string expression = report.message.substr(report.message.find("Failed Expression: ") + 19);
    EXPECT_EQ(expression.substr(0, 6), "N|0|N|");
    EXPECT_EQ(expression.substr(expression.size() - 2), "|Y");

    EXPECT_TRUE(dlg.OnCommandHelp());
    EXPECT_EQ(ui_.count(ui::Headless::Event::Help), 1);

    dlg.setMsg("changed");
    EXPECT_EQ(dlg.message(), "changed");
    dlg.OnCancel();
    EXPECT_FALSE(dlg.cancelled()) << "Cancel is not enabled";
}

}  // namespace
