// The notices over a real connection to the loopback service: a broadcast on
// the lock-out channel reaches its bee, is acknowledged with its number and
// shown on the user-interface thread; the service's orders reach the program
// as requests, and the process goes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/broadcast.h"
#include "network/chnlendpoint.h"
#include "network/conman.h"
#include "network/netprocs.h"
#include "network/netregister.h"
#include "network/noticebees.h"
#include "network/servicenotices.h"
#include "network/tcpsocket.h"
#include "net_test_support.h"
#include "support/peer_service.h"
#include "support/peer_service_channels.h"
#include "support/recording_handler.h"
#include "tasks/instmon.h"
#include "ui/headless.h"

namespace {

using nettest::eventually;
using nettest::kBound;

struct FakeHost : NoticeHost {
    bool conversionRunning() override { return false; }
    void closeWhenAllowed() override { calls.push_back("close"); }
    void showNotice(const std::string& text) override { calls.push_back("show " + text); }
    std::vector<std::string> calls;
};

// The acknowledgements go back on the endpoint's acknowledgement channel.
struct EndpointClient : NoticeBeeClient {
    explicit EndpointClient(ChannelClientEndpoint& e) : endpoint(e) {}
    // Needs ackChannel to be set, which SetUp() does before a test adds a bee.
    void sendBroadcastAck(int32_t no) override { endpoint.sendMsg(ackChannel, new BroadcastAckMsg(no)); }
    NetSharedTable& netSharedTable() override { return table; }
    uint32_t watcherBee(const std::string&) override { return 0; }
    HvBeeHive* watcherHive() override { return nullptr; }
    ChannelClientEndpoint& endpoint;
    int32_t ackChannel = -1;
    NetSharedTable table;
};

class NoticesLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first so that the network classes can be found by name before any object arrives
        // over the connection.
        registerNetworkClasses();
        previousHost_ = setNoticeHost(&host_);
        HvManagerLimits limits;
        limits.loopMs = 5;
        limits.stopStepMs = 10;
        // The short steps are set before start(), so the manager's loop has them from its first
        // round.
        manager_.setLimits(limits);
        manager_.start();
        HvTcpCreateOptions options;
        options.host = "127.0.0.1";
        options.port = peer_.port();
        HvConnector* c = manager_.createClientConnector(&options);
        ASSERT_TRUE(manager_.connectToService(c, "InstMonChannelService_V0.1"));
        // The request to connect returns before the connection stands, so the state is polled
        // until it is no longer 0.
        ASSERT_TRUE(eventually([&] { return c->polledWaitForConnect() != 0; }));
        side_ = peer_.waitForConnection(0, kBound);
        ASSERT_NE(side_, nullptr);
        ASSERT_TRUE(endpoint_.create(c));
        endpoint_.setCommandHandler(&notices_);
        // The endpoint picks this channel's number; the client keeps it for its acknowledgements,
        // and the broadcast test checks which procedure the peer has for it.
        client_.ackChannel = endpoint_.openChannel(new BroadcastAckProc);
    }
    void TearDown() override {
        // Taken down from the top: first the handler, then the endpoint, then the manager whose
        // connector the endpoint uses.
        endpoint_.setCommandHandler(nullptr);
        endpoint_.stopRun();
        EXPECT_TRUE(manager_.stop());
        setNoticeHost(previousHost_);
    }

    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
    FakeHost host_;
    testsupport::InstalledRecordingHandler handler_;
    peer::PeerService peer_;
    peer::PeerChannels channels_{peer_};
    HvConnectionManager manager_;
    HvBeeManager bees_;
    // Takes the address of bees_, and client_ below refers to this endpoint, so the order of these
    // members matters for construction and destruction.
    ChannelClientEndpoint endpoint_{&bees_};
    EndpointClient client_{endpoint_};
    // Answers that no protection is granted, so the time-out order in these tests must not become
    // a report.
    ServiceNotices notices_{[] { return false; }};
    std::shared_ptr<peer::PeerConnection> side_;

private:
    NoticeHost* previousHost_ = nullptr;
};

TEST_F(NoticesLoopbackTest, LockoutBroadcastIsAcknowledgedAndShown) {
    const uint32_t bee = endpoint_.hive()->addBee(new NotifyLockoutMessageBee(client_));
    ASSERT_EQ(endpoint_.openChannel(kLockoutNoticeChannel, new NullProc), kLockoutNoticeChannel);
    ASSERT_TRUE(endpoint_.attachBee(kLockoutNoticeChannel, bee));
    // Two channels are expected, the acknowledgement channel and the lock-out channel. Without
    // this wait the broadcast could go out before the peer knows the channel it is meant for.
    ASSERT_TRUE(channels_.waitForChannels(2, kBound));

    SimpleBroadcastMsg notice(
        "BOB",
        "*|BOB has requested that you exit the software completely so that Close Year can be "
        "performed.");
    const int32_t number = channels_.broadcast(nullptr, kLockoutNoticeChannel, notice);
    ASSERT_TRUE(eventually([&] { return !channels_.acknowledged().empty(); }));
    // The number the peer gave its broadcast has to come back unchanged, and just once.
    EXPECT_EQ(channels_.acknowledged(), std::vector<int32_t>{number});
    EXPECT_EQ(channels_.procedureOf(side_->connectionId(), client_.ackChannel), "BroadcastAckProc");

    // The acknowledgement and the posted text are separate results, so the second is awaited too.
    ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
    ui_.doEvents();
    EXPECT_EQ(host_.calls,
              std::vector<std::string>{"show BOB has requested that you exit the software completely "
                                       "so that Close Year can be performed."});
}

TEST_F(NoticesLoopbackTest, ServiceOrdersBecomeRequestsAndTheProcessGoesOn) {
    ASSERT_TRUE(peer::PeerChannels::sendCommand(*side_, 7100));
    ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
    // Empties the queue as well, which is why each later wait can again look for a count of
    // exactly 1.
    ui_.doEvents();
    EXPECT_EQ(host_.calls, (std::vector<std::string>{"show " + exitNoticeText(false), "close"}));

    // Without a granted protection the time-out order is only logged.
    ASSERT_TRUE(peer::PeerChannels::sendCommand(*side_, 7101));
    ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
    ui_.doEvents();
    EXPECT_TRUE(handler_.reports.empty());

    ASSERT_TRUE(peer::PeerChannels::sendCommand(*side_, 7102, kReaperReset, "ANN"));
    ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
    ui_.doEvents();
    EXPECT_EQ(host_.calls.back(), "show The HVI Davarore Service has reset the program run of user ANN.");
    EXPECT_EQ(reaperLastKind(), kReaperReset);
    // The last reaper kind is kept outside the fixture and would otherwise carry over into later
    // tests.
    resetReaperState();
    // The connection is still served.
    EXPECT_FALSE(endpoint_.connectionLost());
}

}  // namespace
