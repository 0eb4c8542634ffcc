// The bounded wait for an answer of the server service, on the fake clock
// against a scripted source: when the answer comes, whether the dialog shows,
// when the link test starts, and which fatal error ends an unanswered wait.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "network/boundedwait.h"
#include "network/channelmap.h"
#include "network/channelmsg.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/globals.h"
#include "support/recording_handler.h"
#include "ui/headless.h"

namespace {

// Doubles as "not scripted" for a drop and "did not happen" for a link test; no tick of these
// tests reaches it.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// Notes the clock's tick when a wait view opens.
class TimedUi : public ui::Headless {
public:
    // The tick is noted before the call is passed on, so it is the moment of opening, and the view
    // itself stays the headless one.
    std::unique_ptr<ui::WaitView> openWaitView(const ui::WaitRequest& request) override {
        openedAt.push_back(platform::clock().tickCount64());
        messages.push_back(request.message);
        return ui::Headless::openWaitView(request);
    }
    std::vector<uint64_t> openedAt;
    std::vector<std::string> messages;
};

// Accepts the ChannelLongObj of one value.
class ValueFilter : public ChannelMsgFilter {
public:
    explicit ValueFilter(int32_t value) : value_(value) {}
    bool isMatch(HvObject* object) override {
        // An object of another class gives null here and simply does not match.
        auto* n = dynamic_cast<ChannelLongObj*>(object);
        return n && n->m_long == value_;
    }

private:
    int32_t value_;
};

// A channel whose objects arrive at set ticks, a connection that may drop at a
// set tick, and a link test that answers after a set time.
class ScriptedSource : public BoundedWaitSource {
public:
    // Takes over the object. It belongs to the source until a take hands it out, and is freed with
    // the source if none does.
    void arriveAt(uint64_t tick, HvObject* object) {
        arrivals_.push_back({tick, std::unique_ptr<HvObject>(object)});
    }

    // Hands out the first object in scripted order that has arrived and passes the filter, and the
    // caller then owns it. Objects passed over stay queued, so a later take without a filter can
    // still get them.
    HvObject* take(ChannelMsgFilter* filter) override {
        const uint64_t now = platform::clock().tickCount64();
        // Logged for empty-handed takes too, so the list shows which phase the wait was in from
        // pass to pass.
        takes.push_back(filter != nullptr);
        for (auto it = arrivals_.begin(); it != arrivals_.end(); ++it) {
            if (it->at > now) continue;
            if (filter && !filter->isMatch(it->object.get())) continue;
            // Released before the erase, which would otherwise destroy the object being returned.
            HvObject* out = it->object.release();
            arrivals_.erase(it);
            return out;
        }
        return nullptr;
    }
    bool connectionClosed() override { return platform::clock().tickCount64() >= dropAt; }
    bool connectionLost() override { return connectionClosed(); }
    bool startLinkTest(const std::string& service) override {
        linkService = service;
        // Noted even when the start is scripted to fail, so a test can tell when the wait tried.
        linkStartedAt = platform::clock().tickCount64();
        holds_ = linkStarts;
        return linkStarts;
    }
    // Answers 0, still pending, until linkAfter has passed since the start, then the scripted
    // answer. With linkAfter 200 and answer 1, a poll at 199 ms gives 0 and one at 200 ms gives 1.
    // A scripted answer of 0 stays pending for good.
    int pollLinkTest() override {
        ++polls;
        return platform::clock().tickCount64() >= linkStartedAt + linkAfter ? linkAnswer : 0;
    }
    bool holdsLinkTest() const override { return holds_; }
    void releaseLinkTest(const std::string& note) override {
        releases.push_back({note, platform::clock().tickCount64()});
        holds_ = false;
    }
    std::string serviceTraceback() override { return "peer traceback: connection 7 idle"; }

    // The script.
    uint64_t dropAt = kNever;
    bool linkStarts = true;
    int linkAnswer = 1;
    uint64_t linkAfter = 0;
    // What happened.
    std::vector<bool> takes;  // filtered or not, per take
    std::string linkService;
    uint64_t linkStartedAt = kNever;
    int polls = 0;
    struct Release {
        std::string note;
        uint64_t at;
    };
    std::vector<Release> releases;

private:
    struct Arrival {
        uint64_t at;
        std::unique_ptr<HvObject> object;
    };
    std::deque<Arrival> arrivals_;
    bool holds_ = false;
};

// Puts the wait on a fake clock, so a minute of waiting costs no real time, and gives every test
// the same parameters to alter.
class BoundedWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedMainThread_ = gv->gvMainThreadId;
        // The test's own thread stands in as the main thread for the length of the test; the old
        // value is put back in TearDown.
        gv->gvMainThreadId = platform::currentThreadId();
        ui::setInteraction(&ui_);
        // A yield of the busy start takes a millisecond.
        clock_.setSleepHook([this](uint32_t ms) {
            if (ms == 0) {
                ++yields_;
                clock_.advance(1);
            }
        });
        parms_.dialogText = "Migrata is attempting to communicate with the task tracking system.";
        parms_.filter = &filter_;
        parms_.stopWhenClosed = true;
        // Wider than the filter: any ChannelLongObj will do, not just 42. The second phase, which
        // takes without the filter, relies on this check alone.
        parms_.accept = [](const HvObject& o) { return dynamic_cast<const ChannelLongObj*>(&o) != nullptr; };
        parms_.noteConnected = "connected";
        parms_.noteAfter = "after";
        parms_.onUnanswered = [this] { ++unanswered_; };
        parms_.lostText = "lost";
        parms_.unresponsiveText = "unresponsive";
        parms_.connectTestText = "connect test";
    }
    void TearDown() override {
        ui::setInteraction(nullptr);
        gv->gvMainThreadId = savedMainThread_;
        // One test sets this flag, and while it is set no error is reported; left standing, it
        // would silence the tests that follow.
        gv->gvInErrorHandler = 0;
    }
    // Counts from the fixture's start, so it suits a single wait. The table test, whose clock runs
    // on from case to case, notes a start of its own.
    uint64_t elapsed() { return clock_.tickCount64() - kStart; }

    static constexpr uint64_t kStart = 100000;
    // Members are built in this order and destroyed in reverse, so the clock is there before
    // useClock_ refers to it and outlives it.
    platform::FakeClock clock_{kStart};
    platform::ScopedClock useClock_{clock_};
    testsupport::InstalledRecordingHandler handler_;
    TimedUi ui_;
    ValueFilter filter_{42};
    ScriptedSource source_;
    BoundedWaitParms parms_;
    int unanswered_ = 0;
    int yields_ = 0;
    uint32_t savedMainThread_ = 0;
};

TEST_F(BoundedWaitTest, AnswerWithinTheFirstPhaseShowsNoDialogAndPassesOverOthers) {
    // Does not match the filter for 42, so it has to stay in the queue without ending the wait.
    source_.arriveAt(kStart, new ChannelLongObj(41));  // an older answer, still queued
    source_.arriveAt(kStart + 3000, new ChannelLongObj(42));

    BoundedWaitResult r = boundedWait(source_, parms_);

    ASSERT_EQ(r.outcome, BoundedWaitResult::answered);
    EXPECT_EQ(static_cast<ChannelLongObj*>(r.object.get())->m_long, 42);
    EXPECT_GE(elapsed(), 3000u);
    EXPECT_LT(elapsed(), 3100u);
    EXPECT_TRUE(ui_.openedAt.empty());
    EXPECT_EQ(source_.linkStartedAt, kNever);
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_EQ(unanswered_, 0);
    // Busy for the first 50 ms, then one millisecond per pass.
    EXPECT_NEAR(yields_, 51, 2);
    // The answer comes at 3000 ms; less the 50 busy ones, 2950 are spent in sleeps.
    EXPECT_NEAR(double(clock_.totalSlept()), 2950.0, 3.0);
}

// Unanswered waits: which error, when the link test starts, when it ends.
TEST_F(BoundedWaitTest, UnansweredWaitsEndInTheMostPreciseError) {
    // One script and its expected end. The times count from the start of the case, as the clock is
    // not reset in between.
    struct Case {
        const char* name;
        uint64_t dropAt;  // ms after the start
        bool linkStarts;
        int linkAnswer;
        uint64_t linkAfter;
        int code;
        std::string message;
        uint64_t linkStartsAt;  // ms after the start
        std::vector<std::string> releases;
    };
    // The link test decides the error: connected gives 5208 with the service's traceback, refused
    // or still pending gives 5209, and not startable gives 5210. A dropped connection gives 5207
    // even though the test connects. The link test normally starts when the first ten seconds are
    // over; the drop at 2000 ms cuts that phase short and starts it then.
    const std::vector<Case> cases = {
        {"service up, silent",
         kNever,
         true,
         1,
         200,
         5208,
         "peer traceback: connection 7 idle",
         10001,
         {"connected"}},
        {"test service unreachable", kNever, true, -1, 300, 5209, "unresponsive", 10001, {"after"}},
        {"test still pending", kNever, true, 0, 0, 5209, "unresponsive", 10001, {"after"}},
        {"drop mid-wait", 2000, true, 1, 0, 5207, "lost", 2000, {"connected"}},
        {"test cannot start", kNever, false, 1, 0, 5210, "connect test", 10001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t start = clock_.tickCount64();
        ScriptedSource source;
        // Adding the start to kNever would wrap round to a tick already past, and the connection
        // would count as dropped from the beginning.
        source.dropAt = c.dropAt == kNever ? kNever : start + c.dropAt;
        source.linkStarts = c.linkStarts;
        source.linkAnswer = c.linkAnswer;
        source.linkAfter = c.linkAfter;
        // The view, the handler and the counter are shared by all cases, unlike the source, so
        // their records start afresh here.
        ui_.openedAt.clear();
        handler_.clear();
        unanswered_ = 0;

        BoundedWaitResult r = boundedWait(source, parms_);

        EXPECT_EQ(r.object, nullptr);
        EXPECT_EQ(r.reported, c.code);
        ASSERT_EQ(handler_.codes(), std::vector<int>{c.code});
        EXPECT_EQ(handler_.reports[0].location, 1);
        EXPECT_TRUE(handler_.reports[0].interactive);
        EXPECT_EQ(handler_.reports[0].message, c.message);
        EXPECT_EQ(handler_.reports[0].source, "hvchannel");
        EXPECT_EQ(source.linkService, "ConnectionTestService_v1");
        ASSERT_NE(source.linkStartedAt, kNever);
        EXPECT_NEAR(double(source.linkStartedAt - start), double(c.linkStartsAt), 20.0);
        std::vector<std::string> notes;
        for (const auto& rel : source.releases) notes.push_back(rel.note);
        EXPECT_EQ(notes, c.releases);
        if (c.linkAnswer == 1 && c.linkStarts) {
            // A connected test is given back as soon as it answers, not at the end of the wait:
            // 200 ms after its start in the first case.
            EXPECT_NEAR(double(source.releases.at(0).at - source.linkStartedAt), double(c.linkAfter), 5.0);
        }
        // Without a link test the wait gives up at the tenth second instead of running out the
        // minute, and onUnanswered is not called.
        if (c.code == 5210) {
            EXPECT_EQ(r.outcome, BoundedWaitResult::noLinkTest);
            EXPECT_EQ(unanswered_, 0);
            EXPECT_NEAR(double(clock_.tickCount64() - start), 10001.0, 20.0);
        } else {
            EXPECT_EQ(r.outcome, BoundedWaitResult::unanswered);
            EXPECT_EQ(unanswered_, 1);
            // The whole wait lasts the dialog's minute; the dialog shows from the tenth second.
            EXPECT_GE(clock_.tickCount64() - start, 60000u);
            EXPECT_LT(clock_.tickCount64() - start, 61000u);
            ASSERT_EQ(ui_.openedAt.size(), 1u);
            // Holds for the drop case too: its link test starts at two seconds, but the dialog
            // still waits for the tenth.
            EXPECT_GE(ui_.openedAt[0] - start, 10000u);
            EXPECT_LT(ui_.openedAt[0] - start, 10010u);
            EXPECT_EQ(ui_.messages[0], parms_.dialogText);
        }
    }
}

TEST_F(BoundedWaitTest, SecondPhaseTakesAnyAnswerAndDropsForeignObjects) {
    // Both objects arrive after the tenth second, when takes no longer filter. The text object
    // fails the accept check and is dropped while the wait goes on; the number 7 passes it and
    // ends the wait, though the filter wanted 42.
    source_.arriveAt(kStart + 20000, new ChannelTextObj("a broadcast that lost its way"));
    source_.arriveAt(kStart + 30000, new ChannelLongObj(7));  // not this wait's number

    BoundedWaitResult r = boundedWait(source_, parms_);

    ASSERT_EQ(r.outcome, BoundedWaitResult::answered);
    EXPECT_EQ(static_cast<ChannelLongObj*>(r.object.get())->m_long, 7);
    EXPECT_GE(elapsed(), 30000u);
    EXPECT_LT(elapsed(), 30100u);
    EXPECT_TRUE(handler_.reports.empty());
    // First-phase takes filter, second-phase takes do not.
    ASSERT_FALSE(source_.takes.empty());
    EXPECT_TRUE(source_.takes.front());
    EXPECT_FALSE(source_.takes.back());
    // The link test connected at once and was given back then, not again after.
    ASSERT_EQ(source_.releases.size(), 1u);
    EXPECT_EQ(source_.releases[0].note, "connected");
    // With linkAfter 0 the first poll already gets the answer, and a test given back is not polled
    // again.
    EXPECT_EQ(source_.polls, 1);
}

TEST_F(BoundedWaitTest, PlainWaitWithoutEarlyStopKeepsWaitingAfterADrop) {
    // The install monitor's form: plain takes, no early stop, the delay reported.
    parms_.filter = nullptr;
    // With the early stop on, the drop at 2000 ms would start the link test, as in the table
    // above. Off, the first phase runs on and still gets the answer at 5000 ms.
    parms_.stopWhenClosed = false;
    parms_.logAfter = 10;
    source_.dropAt = kStart + 2000;
    source_.arriveAt(kStart + 5000, new ChannelLongObj(99));

    BoundedWaitResult r = boundedWait(source_, parms_);

    ASSERT_EQ(r.outcome, BoundedWaitResult::answered);
    EXPECT_EQ(static_cast<ChannelLongObj*>(r.object.get())->m_long, 99);
    EXPECT_EQ(source_.linkStartedAt, kNever);
    EXPECT_TRUE(handler_.reports.empty());  // no delay report before 10 s
}

// The wait runs its full minute, far beyond the ten-second mark, yet the delay is reported a
// single time, before the final error.
TEST_F(BoundedWaitTest, DelayIsReportedOnceAsAWarningWhenAsked) {
    parms_.logAfter = 10;
    source_.linkAnswer = -1;

    boundedWait(source_, parms_);

    ASSERT_EQ(handler_.codes(), (std::vector<int>{2013, 5209}));
    EXPECT_EQ(handler_.reports[0].message, boundedwait::kDelayLogText);
}

// While the error handler is already at work, both ways of failing keep their outcome but report
// nothing, and the result says so with a code of 0.
TEST_F(BoundedWaitTest, BusyHandlerGetsNoSecondReport) {
    gv->gvInErrorHandler = 1;
    for (bool linkStarts : {true, false}) {
        SCOPED_TRACE(linkStarts);
        ScriptedSource source;
        source.linkStarts = linkStarts;
        BoundedWaitResult r = boundedWait(source, parms_);
        EXPECT_EQ(r.object, nullptr);
        EXPECT_EQ(r.reported, 0);
        EXPECT_EQ(r.outcome, linkStarts ? BoundedWaitResult::unanswered : BoundedWaitResult::noLinkTest);
    }
    EXPECT_TRUE(handler_.reports.empty());
    // Only the round with a link test counts here; the one that could not start it does not call
    // onUnanswered.
    EXPECT_EQ(unanswered_, 1);  // the service counts as gone all the same
}

}  // namespace
