// The service's orders and notices: exit and time-out orders, reaper notices
// and lock-out notices reach the user-interface thread and the program's host;
// nothing a peer sends ends or starts a process.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "network/netmsgs.h"
#include "network/servicenotices.h"
#include "platform/clock.h"
#include "support/recording_handler.h"
#include "ui/headless.h"
#include "net_log_fixture.h"

namespace {

// The program's side, recording what it was asked to do.
struct FakeHost : NoticeHost {
    // Tests set running to choose which exit text is expected.
    bool conversionRunning() override { return running; }
    void closeWhenAllowed() override { calls.push_back("close"); }
    void showNotice(const std::string& text) override { calls.push_back("show " + text); }
    bool running = false;
    std::vector<std::string> calls;
};

// A user interface without a thread to post to.
struct NoThreadUi : ui::Headless {
    bool post(std::function<void()>) override { return false; }
};

// The children of every thread of this process.
size_t childCount() {
    size_t n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Skips "." and "..", which are not threads.
            if (e->d_name[0] == '.') continue;
            // Linux lists children by the thread that created them, so one thread's file would
            // miss the processes started by others. A file that cannot be opened adds nothing to
            // the count.
            std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/children");
            std::string pid;
            while (in >> pid) ++n;
        }
        closedir(d);
    }
    return n;
}

// Builds the command as the reaper code reads it: number 0 is the kind, number 1 the minutes, text
// 0 the user and text 1 the reason. The code 7102 is the one the loopback test sends for the same
// notice.
std::unique_ptr<ProtocolMsg> reaperCommand(int32_t kind, int32_t minutes, const char* user,
                                           const char* reason) {
    auto msg = std::make_unique<ProtocolMsg>();
    ProtocolMsg& m = *msg;
    m.init();
    m.setCode(7102);
    m.setNum(0, kind);
    m.setNum(1, minutes);
    m.setStr(0, user);
    m.setStr(1, reason);
    return msg;
}

class NoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousHost_ = setNoticeHost(&host_);
        // The last reaper kind outlives a fixture, so it is cleared both before and after each
        // test.
        resetReaperState();
    }
    void TearDown() override {
        setNoticeHost(previousHost_);
        resetReaperState();
    }
    std::string log() { return netLog_.text(); }

    // Declared first and so destroyed last: the scratch log folder stays set while the other
    // members go away.
    nettest::ScratchNetLog netLog_;
    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
    FakeHost host_;
    testsupport::InstalledRecordingHandler handler_;

private:
    NoticeHost* previousHost_ = nullptr;
};

TEST_F(NoticesTest, ExitOrderAsksTheProgramToCloseOnItsOwnThread) {
    ServiceNotices notices([] { return false; });
    notices.onEndProcess();
    // Nothing happens on the receiver's thread.
    EXPECT_TRUE(host_.calls.empty());
    ui_.doEvents();
    // The text comes before the request to close, so the user learns the reason first.
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"show " + exitNoticeText(false), "close"}));

    host_.calls.clear();
    // A running conversion changes the text, but the request to close still follows.
    host_.running = true;
    notices.onEndProcess();
    ui_.doEvents();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"show " + exitNoticeText(true), "close"}));
    EXPECT_NE(exitNoticeText(true), exitNoticeText(false));
    EXPECT_NE(log().find("Exit order received"), std::string::npos);
}

TEST_F(NoticesTest, ExitOrderWithoutAProgramWindowIsOnlyLogged) {
    // Stands for a program without a window; TearDown() puts the earlier host back whatever is set
    // here.
    setNoticeHost(nullptr);
    ServiceNotices notices([] { return false; });
    notices.onEndProcess();
    ui_.doEvents();
    EXPECT_NE(log().find("Exit order ignored"), std::string::npos);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(NoticesTest, TimeoutOrderIsFatalOnlyWhileProtectionIsGranted) {
    bool granted = false;
    // Captured by reference, so the same object sees the answer change from refused to granted
    // within the test.
    ServiceNotices notices([&] { return granted; });

    notices.onTransactionTimeout();
    // Run before the check, so that a report raised from posted work would show up too.
    ui_.doEvents();
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_NE(log().find("Transaction time-out order ignored"), std::string::npos);

    granted = true;
    notices.onTransactionTimeout();
    EXPECT_TRUE(handler_.reports.empty()) << "raised on the receiver's thread";
    ui_.doEvents();
    // Exactly one report: the order refused earlier was dropped and is not made up for once
    // protection is granted.
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 5220);
    EXPECT_EQ(handler_.reports[0].location, 0);
    EXPECT_TRUE(handler_.reports[0].interactive);
    EXPECT_EQ(handler_.reports[0].source, "hvchannel");
}

TEST_F(NoticesTest, TimeoutOrderQueuedBeforeTheClientEndedDoesNothing) {
    // Protection counts as granted here, so nothing but the end of the object can keep the report
    // from being raised.
    auto notices = std::make_unique<ServiceNotices>([] { return true; });
    notices->onTransactionTimeout();
    // The posted work is still queued at this point and must do nothing when it runs, without
    // touching the destroyed object.
    notices.reset();
    ui_.doEvents();
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(NoticesTest, LogoffWarningIsShownAndLoggedAndStartsNothing) {
    // Fixes the local time at 10:00:00 on 01-03-2012, so the 15 minutes of the notice must give
    // 10:15:00 in the text.
    platform::FakeClock clock(0, platform::LocalTime{2012, 1, 0, 3, 10, 0, 0, 0});
    platform::ScopedClock scoped(clock);
    const size_t children = childCount();
    ServiceNotices notices([] { return false; });

    const auto warning = reaperCommand(kReaperLogoff, 15, "ANN", "Nightly backup");
    notices.onReaperNotice(*warning);
    // The kind is recorded at once on the receiving thread, before the posted text has been shown.
    EXPECT_EQ(reaperLastKind(), kReaperLogoff);
    // Counted here and again after doEvents(), since a process could be started while receiving
    // the notice or while showing it.
    EXPECT_EQ(childCount(), children);
    ui_.doEvents();
    ASSERT_EQ(host_.calls.size(), 1u);
    const std::string& shown = host_.calls[0];
    EXPECT_NE(shown.find("user ANN off at 01-03-2012, 10:15:00."), std::string::npos) << shown;
    EXPECT_NE(shown.find("Reason: Nightly backup"), std::string::npos) << shown;
    EXPECT_NE(log().find("Reaper notice kind 0 for ANN"), std::string::npos);
    EXPECT_EQ(log().find("hvterm"), std::string::npos);
    EXPECT_EQ(childCount(), children);
}

TEST(ReaperNoticeTest, TextsByKind) {
    const platform::LocalTime now{2012, 12, 0, 31, 23, 50, 30, 0};
    // 23:50:30 plus 15 minutes is 00:05:30, which carries over into the next day, month and year;
    // with 0 minutes the time stays as it was.
    EXPECT_EQ(reaperLogoffTime(now, 15), "01-01-2013, 00:05:30");
    EXPECT_EQ(reaperLogoffTime(now, 0), "12-31-2012, 23:50:30");
    struct Case {
        int32_t kind;
        const char* expected;  // empty: nothing shown
    } cases[] = {
        {kReaperCancel, "The HVI Davarore Service has cancelled the log-off of user BOB."},
        {kReaperReset, "The HVI Davarore Service has reset the program run of user BOB."},
        {7, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        ReaperCommand command;
        // Only the kind and the user are filled in, as the texts compared here use neither minutes
        // nor a reason. The kinds 7 and -1 must give an empty text.
        command.kind = c.kind;
        command.userId = "BOB";
        EXPECT_EQ(reaperNoticeText(command, now), c.expected) << c.kind;
    }
}

TEST_F(NoticesTest, ReaperNoticeOfUnknownKindIsOnlyLoggedAndTheEndNoticeDoesNothing) {
    const auto odd = reaperCommand(9, 0, "ANN", "");
    handleReaperWarning(odd.get());
    EXPECT_EQ(reaperLastKind(), 9);
    // A null message leaves the last kind at 9, so it is not taken for a notice of its own.
    handleReaperWarning(nullptr);
    EXPECT_EQ(reaperLastKind(), 9);
    // Gives wrongly posted work the chance to run; without it the empty list of calls would prove
    // nothing.
    ui_.doEvents();
    EXPECT_TRUE(host_.calls.empty());
    EXPECT_NE(log().find("Reaper notice kind 9 for ANN (nothing to show)"), std::string::npos);
}

TEST(LockoutNoticeTest, RequestWordingFollowsTheTargetList) {
    // The list "*|" selects the wording about leaving the software completely, while a list naming
    // a user and a task selects the one about finishing tasks. The list itself stays in front of
    // the text.
    EXPECT_EQ(lockoutRequestText("*|", "MIGRAT16", "Data Conversion"),
              "*|MIGRAT16 has requested that you exit the software completely so that Data Conversion can be "
              "performed.");
    EXPECT_EQ(
        lockoutRequestText("ANN$20$Billing|", "MIGRAT16", "Data Conversion"),
        "ANN$20$Billing|MIGRAT16 has requested that you finish one or more tasks so that Data Conversion can "
        "be performed.");
    // Texts are taken as they are, never as a format.
    EXPECT_EQ(lockoutRequestText("*|", "%s", "100%d"),
              "*|%s has requested that you exit the software completely so that 100%d can be performed.");
    // What the receivers are shown of it.
    EXPECT_EQ(lockoutNoticeShown(lockoutRequestText("BOB$20$Reports|", "MIGRAT16", "X")),
              "MIGRAT16 has requested that you finish one or more tasks so that X can be performed.");
}

TEST(LockoutNoticeTest, TheUserListIsLeftOutOfWhatIsShown) {
    struct Case {
        std::string received, shown;
    } cases[] = {
        {"*|MIGRAT16 has requested that you exit the software completely so that Conversion can be "
         "performed.",
         "MIGRAT16 has requested that you exit the software completely so that Conversion can be performed."},
        {"ANN$20$Billing|BOB$20$Reports|MIGRAT16 has requested that you finish one or more tasks so that "
         "Conversion can be performed.",
         "MIGRAT16 has requested that you finish one or more tasks so that Conversion can be performed."},
        {"A notice in another form | kept whole", "A notice in another form | kept whole"},
    };
    // The second case drops both list entries, not just the first. The third contains a bar but
    // not the known wording, so it is kept whole rather than cut at the bar.
    for (const Case& c : cases) EXPECT_EQ(lockoutNoticeShown(c.received), c.shown);
}

TEST_F(NoticesTest, LockoutNoticeIsShownOnTheUserInterfaceThread) {
    // True means that the text was posted, not that it was seen: the host has no call until
    // doEvents() runs.
    EXPECT_TRUE(postLockoutNotice(
        "*|ANN has requested that you exit the software completely so that X can be performed."));
    EXPECT_TRUE(host_.calls.empty());
    ui_.doEvents();
    EXPECT_EQ(host_.calls,
              (std::vector<std::string>{
                  "show ANN has requested that you exit the software completely so that X can be "
                  "performed."}));
}

TEST_F(NoticesTest, LockoutNoticeWithoutAUserInterfaceThreadIsLogged) {
    NoThreadUi noThread;
    // Declared after noThread, so the fixture's interaction is back in place before that object is
    // destroyed.
    ui::ScopedInteraction scoped(noThread);
    EXPECT_FALSE(postLockoutNotice(
        "*|ANN has requested that you exit the software completely so that X can be performed."));
    // The log keeps the notice as received, with the "*|" that is left out of the shown text.
    EXPECT_NE(log().find("Lock-out notice not shown: *|ANN"), std::string::npos);
}

}  // namespace
