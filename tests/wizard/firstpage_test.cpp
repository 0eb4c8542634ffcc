// The first page's update check: the verdicts of the service's replies, the
// countdown while it asks, and an answer that arrives after the page is gone.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "platform/clock.h"
#include "wizard/firstpage.h"
#include "wizard_fixtures.h"

namespace {

using namespace wiztest;

// Drives the wizard's first page without a window or a network: a recording view keeps what the
// page last showed, and a scripted check returns a fixed reply, held back if the test wants. The
// tests fire the page's timers by hand. An answer travels from the check to the queue in ui_, and
// doEvents runs it, so a test has to wait for the check, run the queue and then fire timer 2
// before it looks at the result.
struct FakeFirstView : FirstPageView {
    void setVerdict(const std::string& t) override { verdicts.push_back(t); }
    void setIcon(int r) override { icon = r; }
    void setDownloadLink(const std::string& t, const std::string& a) override {
        linkText = t;
        linkAddress = a;
    }
    void showDownloadLink(bool s) override { linkShown = s; }
    void setSecondLine(const std::string& t) override { secondLine = t; }
    void showSecondLine(bool s) override { secondShown = s; }
    void enableNext(bool e) override { nextEnabled = e; }
    void onlyClose() override { closeOnly = true; }
    void setWizardButtons(int f) override { buttons = f; }
    void startSpinner() override { spinner = true; }
    void pollSpinner() override {}
    void stopSpinner() override { spinner = false; }
    void startTimer(int id, int) override { timers.insert(id); }
    void stopTimer(int id) override { timers.erase(id); }

    std::vector<std::string> verdicts;
    std::string linkText, linkAddress, secondLine;
    int icon = 0, buttons = -1;
    bool linkShown = false, secondShown = false, nextEnabled = true, closeOnly = false, spinner = false;
    std::set<int> timers;
};

// Stands in for the update service. The return value says whether a reply came at all, apart from
// its text, so "CURRENT" with false still counts as unverified.
struct ScriptedCheck : UpdateCheck {
    ScriptedCheck(bool ok, std::string r) : replied(ok), reply(std::move(r)) {}
    bool checkForUpdate(std::string* out) override {
        // Blocks the thread that runs the check, not the test's: OnTimer(1) returns while the gate
        // is still shut.
        if (gate) gate->wait();
        *out = reply;
        return replied;
    }
    bool replied;
    std::string reply;
    // Not owned. Null means the reply comes at once; otherwise the test's future has to outlive
    // the wait.
    std::shared_future<void>* gate = nullptr;
};

class FirstPageTest : public WizardTest {
protected:
    void TearDown() override {
        // A check still running may use the fixture's state, so it has to finish before the base
        // class takes that down.
        waitForUpdateChecks();
        WizardTest::TearDown();
    }
    // Runs the page until its answer is shown.
    void runToAnswer(FirstPage& page) {
        page.OnInitDialog();
        page.OnTimer(1);
        // Each pass lets the check finish, runs what it posted and ticks the page. The bound turns
        // an answer that never comes into a failure instead of a hang.
        for (int i = 0; i < 2000 && !page.answered(); ++i) {
            waitForUpdateChecks();
            ui_.doEvents();
            page.OnTimer(2);
        }
        ASSERT_TRUE(page.answered());
    }
};

TEST_F(FirstPageTest, EachReplyGivesItsVerdictIconLinkAndButtons) {
    // Expected wherever the reply gives no usable web address, as with a bare "CRITICAL" or a
    // file: address. It is set even for "current", where the link stays hidden.
    const std::string builtIn = kConversionDownloadUrl;
    struct Case {
        bool replied;
        std::string reply;
        int icon;
        std::string verdictStart;
        std::string link;
        bool linkShown, closeOnly;
    } cases[] = {
        {true, "CRITICAL|https://dl.example/m16", 111,
         "\nThere is a newer version of the Migrata available.  Please", "https://dl.example/m16", true,
         true},
        {true, "CRITICAL", 111, "\nThere is a newer version", builtIn, true, true},
        {true, "current", 113, "\nYou are running the latest version of the Migrata.", builtIn, false, false},
        {true, "OLD|http://dl.example/m16", 112,
         "\nThere is a newer version of the Migrata available.  We recommend", "http://dl.example/m16", true,
         false},
        // Only web addresses from the reply are shown and opened.
        {true, "OLD|file:///etc/passwd", 112, "\nThere is a newer version", builtIn, true, false},
        {true, "CURRENT|a|b", 112, "We were unable to verify", builtIn, true, false},
        {true, "", 112, "We were unable to verify", builtIn, true, false},
        {false, "CURRENT", 112, "We were unable to verify", builtIn, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ui_.clear();
        // Declared before the page, so it is destroyed after the page that writes to it.
        FakeFirstView view;
        FirstPage page(view, std::make_shared<ScriptedCheck>(c.replied, c.reply));
        runToAnswer(page);
        EXPECT_EQ(view.icon, c.icon);
        ASSERT_FALSE(view.verdicts.empty());
        // rfind from position 0 can match only at the start, so this is a prefix test; the
        // verdict's remaining text is left open.
        EXPECT_EQ(view.verdicts.back().rfind(c.verdictStart, 0), 0u) << view.verdicts.back();
        EXPECT_EQ(view.linkText, c.link);
        EXPECT_EQ(view.linkAddress, c.link);
        EXPECT_EQ(view.linkShown, c.linkShown);
        EXPECT_EQ(view.secondShown, c.linkShown);
        EXPECT_EQ(view.closeOnly, c.closeOnly);
        // The view starts with Next enabled, so false here proves that the page switched it off.
        EXPECT_EQ(view.nextEnabled, !c.closeOnly);
        EXPECT_FALSE(view.spinner);
        EXPECT_TRUE(view.timers.empty());
    }
}

TEST_F(FirstPageTest, TheCountdownFallsEverySecondWithNextDisabledUntilTheAnswer) {
    // Starts well above 100, so that the later jump to tick 100 lies before the countdown's start.
    platform::FakeClock clock(5000);
    platform::ScopedClock useClock(clock);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto check = std::make_shared<ScriptedCheck>(true, "CURRENT");
    check->gate = &gate;
    FakeFirstView view;
    FirstPage page(view, check);
    page.OnInitDialog();
    page.OnTimer(1);
    EXPECT_FALSE(view.nextEnabled);
    EXPECT_EQ(view.verdicts.back(), "\nChecking if a newer version of the Migrata is available (30)");
    // Ticks 6000, 7000 and 8000 give 29, 28 and 27. Unlike the opening text, these have a full
    // stop before the count.
    for (int second : {1, 2, 3}) {
        clock.advance(1000);
        page.OnTimer(2);
        EXPECT_EQ(view.verdicts.back(), "\nChecking if a newer version of the Migrata is available. (" +
                                            std::to_string(30 - second) + ")");
        EXPECT_FALSE(view.nextEnabled);
    }
    clock.setTick(100);  // the tick counter wrapped
    page.OnTimer(2);
    // With the clock behind the start no sensible remainder exists, so the text carries no number.
    EXPECT_EQ(view.verdicts.back(), "\nChecking if a newer version of the Migrata is available.");
    release.set_value();
    waitForUpdateChecks();
    ui_.doEvents();
    page.OnTimer(2);
    EXPECT_TRUE(page.answered());
    EXPECT_TRUE(view.nextEnabled);
}

TEST_F(FirstPageTest, AnAnswerAfterThePageIsGoneIsDropped) {
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    auto check = std::make_shared<ScriptedCheck>(true, "CRITICAL|https://dl.example/x");
    check->gate = &gate;
    {
        FakeFirstView view;
        auto page = std::make_unique<FirstPage>(view, check);
        page->OnInitDialog();
        page->OnTimer(1);
        // The check is still held at the gate here, so its answer can only come after both page
        // and view are destroyed.
        page.reset();
    }
    release.set_value();
    waitForUpdateChecks();
    // The finished check has only queued its answer; nothing has run it yet.
    EXPECT_EQ(ui_.postedCount(), 1u);
    ui_.doEvents();  // runs the answer, which finds no page
    EXPECT_EQ(ui_.postedCount(), 0u);
}

}  // namespace
