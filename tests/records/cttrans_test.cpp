// Transaction protection through the server service: the request before the
// outermost transaction, the wait for its grant, and the notice at its end.
#include "records/cttrans.h"

#include <gtest/gtest.h>

#include <string>

#include "ctfile_fixtures.h"
#include <functional>

#include "platform/process.h"

using recordtest::CtFileTest;

namespace {

// Answers each status request through a function of the number of requests so far.
class ScriptedServer : public TPServerService {
public:
    explicit ScriptedServer(std::function<int(int)> answer) : answer_(std::move(answer)) {}
    void reqBeginTP() override { ++requests; }
    int getTPReqStatus() override { return answer_(++polls); }
    void endTP() override { ++ends; }

    int requests = 0, polls = 0, ends = 0;

private:
    std::function<int(int)> answer_;
};

// Pumping the wait dialog's events takes time, as it does on a screen.
class TimePassingUi : public ui::Headless {
public:
    explicit TimePassingUi(platform::FakeClock& clock) : clock_(clock) {}
    void breathe(const ui::WaitView* allowed) override {
        Headless::breathe(allowed);
        clock_.advance(100);
    }

private:
    platform::FakeClock& clock_;
};

class ProtectionTest : public CtFileTest {
protected:
    void SetUp() override {
        CtFileTest::SetUp();
        gv->gvMainThreadId = platform::currentThreadId();
    }
    void TearDown() override {
        setTPServerService(nullptr);
        gv->gvEngineMode = 1;
        gv->gvServerMode = 0;
        CtFileTest::TearDown();
    }
    // The engine as a client of a database server with transaction protection.
    void serverInstallation() {
        gv->gvEngineMode = 2;
        gv->gvServerMode = 1;
    }
    TimePassingUi ui_{clock_};
    ui::ScopedInteraction useUi_{ui_};
};

const char* const kWaitText = "Please wait while the system tries to finish a process or tries to reconnect";

}  // namespace

TEST_F(ProtectionTest, WithoutADatabaseServerTheServiceIsNeverAsked) {
    ScriptedServer server([](int) { return 1; });
    setTPServerService(&server);
    {
        CtTransProc outer;
        CtTransProc inner;
    }
    EXPECT_EQ(server.requests, 0);
    EXPECT_EQ(server.polls, 0);
    EXPECT_EQ(server.ends, 0);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ProtectionTest, TheOutermostTransactionWaitsForTheGrant) {
    serverInstallation();
    ScriptedServer server([](int polls) { return polls < 3 ? 2 : 1; });
    setTPServerService(&server);
    uint64_t before = clock_.tickCount64();
    {
        CtTransProc outer;
        EXPECT_EQ(server.requests, 1);
        EXPECT_EQ(server.polls, 3);
        CtTransProc inner;  // inner levels ask nothing
        EXPECT_EQ(server.requests, 1);
        EXPECT_TRUE(inner.commit());
        EXPECT_EQ(server.ends, 0);
    }
    EXPECT_EQ(server.ends, 1);
    EXPECT_LT(clock_.tickCount64() - before, 1000u);
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 0);

    // Still pending after nine seconds: the dialog shows; a later grant ends the wait.
    before = clock_.tickCount64();
    uint64_t shownAt = 0;
    ScriptedServer late([&](int) {
        const uint64_t now = clock_.tickCount64() - before;
        if (shownAt == 0 && ui_.count(ui::Headless::Event::WaitOpened) == 1) shownAt = now;
        return now > 15000 ? 1 : 2;
    });
    setTPServerService(&late);
    { CtTransProc t; }
    ASSERT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 1);
    EXPECT_NE(ui_.events()[0].text.find(kWaitText), std::string::npos);
    // One second of silent polling, then nine before the dialog shows.
    EXPECT_GE(shownAt, 10000u);
    EXPECT_LT(shownAt, 10500u);
    EXPECT_LT(clock_.tickCount64() - before, 16000u);
    EXPECT_EQ(late.ends, 1);
    EXPECT_TRUE(handler_.reports.empty());
}

TEST_F(ProtectionTest, NoGrantEndsInTerminateAndABadAnswerIsFatal) {
    serverInstallation();
    ui_.setWaitCancelAfter(0);
    // No server service answers at all: "Terminate" is offered only after 59 seconds.
    const uint64_t before = clock_.tickCount64();
    CtTransProc::begin(true);
    EXPECT_GE(clock_.tickCount64() - before, 59000u);
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 1);
    ASSERT_EQ(handler_.reports.size(), 1u);
    EXPECT_EQ(handler_.reports[0].code, 2070);
    EXPECT_EQ(handler_.reports[0].location, 2);
    EXPECT_TRUE(CtTransProc::commit(-1, false));

    // An answer that is neither granted nor pending.
    ScriptedServer broken([](int) { return 7; });
    setTPServerService(&broken);
    CtTransProc::begin(true);
    EXPECT_TRUE(CtTransProc::commit(-1, false));
    ASSERT_EQ(handler_.reports.size(), 2u);
    EXPECT_EQ(handler_.reports[1].code, 2070);
    EXPECT_EQ(handler_.reports[1].location, 3);
    EXPECT_EQ(broken.polls, 1);
    EXPECT_EQ(CtTransProc::nestDepth(), 0);
}
