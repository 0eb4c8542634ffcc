// The install-monitor client's notices over the loopback service: one client's
// lock-out request reaches another, whose bee shows it and acknowledges it;
// text notices and shared-table changes are acknowledged; the service's orders
// go to the notices that the program installs once connected.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "network/broadcast.h"
#include "network/conman.h"
#include "network/instmonclient.h"
#include "network/instmonnotify.h"
#include "network/monmsgs.h"
#include "network/netregister.h"
#include "network/tcpsocket.h"
#include "network/workerbee.h"
#include "runtime/globals.h"
#include "runtime/tempfolder.h"
#include "tasks/instmon.h"
#include "net_log_fixture.h"
#include "net_test_support.h"
#include "support/peer_service.h"
#include "support/peer_service_channels.h"
#include "support/peer_service_instmon.h"
#include "support/recording_handler.h"
#include "ui/headless.h"

namespace {

using nettest::eventually;
using nettest::kBound;
using nettest::sharedTableRows;

// Stands in for the program's side of a notice. Each call is recorded as a line in order, and
// conversionRunning answers false, so no running conversion affects the outcome.
struct FakeHost : NoticeHost {
    bool conversionRunning() override { return false; }
    void closeWhenAllowed() override { calls.push_back("close"); }
    void showNotice(const std::string& text) override { calls.push_back("show " + text); }
    std::vector<std::string> calls;
};

// Works without the connection helper: the fixture runs its own connection manager, and all
// clients share one bee manager, so a test can have two clients side by side in one process.
class InstMonNoticesTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerNetworkClasses();
        savedUser_ = gv->gvUserId;
        savedProgram_ = gv->gvProgramId;
        savedDirName_ = OATempDirNameGenerator::cachedName();
        // The earlier host is kept and put back in TearDown. host_ is a member, so it must not
        // stay installed after the fixture is gone.
        savedHost_ = setNoticeHost(&host_);
        gv->gvUserId = "JOE";
        gv->gvProgramId = 20;
        OATempDirNameGenerator::setCachedName("AB12CX01");
        nettest::startFastManager(manager_);
    }
    void TearDown() override {
        // The clients go before the manager stops, because their connectors were created by it.
        for (auto& c : clients_) c->destroy(false);
        clients_.clear();
        EXPECT_TRUE(manager_.stop());
        setNoticeHost(savedHost_);
        OATempDirNameGenerator::setCachedName(savedDirName_);
        gv->gvUserId = savedUser_;
        gv->gvProgramId = savedProgram_;
    }

    // A client connected and created; its connection on the peer's side.
    InstallationMonitorClient& connect(std::shared_ptr<peer::PeerConnection>& side) {
        HvTcpCreateOptions options;
        options.host = "127.0.0.1";
        options.port = peer_.port();
        HvConnector* c = manager_.createClientConnector(&options);
        EXPECT_TRUE(manager_.connectToService(c, "InstMonChannelService_V0.1"));
        // 0 means that the connect is still undecided. Any other value ends the wait, so whether
        // the client can be used is checked by create and isAvailable below.
        EXPECT_TRUE(eventually([&] { return c->polledWaitForConnect() != 0; }));
        // Takes the newest connection: when the second client connects the count is 2, so index 1
        // is its side.
        side = peer_.waitForConnection(peer_.connectionCount() - 1, kBound);
        // The clients are held by pointer, so a reference returned earlier stays valid when a
        // second connect makes the vector grow.
        clients_.push_back(std::make_unique<InstallationMonitorClient>(&bees_));
        EXPECT_TRUE(clients_.back()->create(c));
        EXPECT_TRUE(clients_.back()->isAvailable());
        return *clients_.back();
    }

    nettest::ScratchNetLog netLog_;
    testsupport::InstalledRecordingHandler handler_;
    ui::Headless ui_;
    ui::ScopedInteraction scopedUi_{ui_};
    FakeHost host_;
    peer::PeerService peer_;
    peer::PeerChannels channels_{peer_};
    peer::InstMonPeer service_{channels_};
    HvConnectionManager manager_;
    HvBeeManager bees_;
    std::vector<std::unique_ptr<InstallationMonitorClient>> clients_;

private:
    std::string savedUser_, savedDirName_;
    int32_t savedProgram_ = 0;
    NoticeHost* savedHost_ = nullptr;
};

TEST_F(InstMonNoticesTest, LockoutRequestReachesTheOtherClientWhichShowsAndAcknowledgesIt) {
    std::shared_ptr<peer::PeerConnection> senderSide, receiverSide;
    InstallationMonitorClient& sender = connect(senderSide);
    InstallationMonitorClient& receiver = connect(receiverSide);
    (void)receiver;
    // Both clients have opened their channels by now, so one more than this count is the channel
    // that the request opens for itself.
    const size_t channelsBefore = channels_.channels().size();

    sender.notifyLockout("*|", "Data Conversion");
    ASSERT_TRUE(eventually([&] { return !channels_.acknowledged().empty(); }));
    // Two clients are connected but one acknowledgement is expected; the sender does not answer
    // its own request.
    EXPECT_EQ(channels_.acknowledged().size(), 1u);

    // The request went on a broadcast channel of its own, closed after it.
    const auto opened = channels_.channels();
    ASSERT_EQ(opened.size(), channelsBefore + 1);
    EXPECT_EQ(opened.back().procedure, "BroadcastProc");
    EXPECT_EQ(opened.back().connectionId, senderSide->connectionId());
    // Asks for a new list each time, because opened is a copy from before and would not show the
    // later closing.
    ASSERT_TRUE(eventually([&] { return !channels_.channels().back().open; }));

    ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
    // The notice is only posted until now; running the events on this thread hands it to the host.
    ui_.doEvents();
    // The name is the sender's user id and the task is the second argument of notifyLockout.
    EXPECT_EQ(host_.calls,
              std::vector<std::string>{"show JOE has requested that you exit the software completely "
                                       "so that Data Conversion can be performed."});
}

TEST_F(InstMonNoticesTest, TextNoticesAndTableChangesAreAcknowledgedWithTheirNumbers) {
    std::shared_ptr<peer::PeerConnection> side;
    InstallationMonitorClient& client = connect(side);
    // The client's copy with its three rows has to be complete before changes are sent, or the
    // final comparison would not start from a known table.
    ASSERT_TRUE(eventually([&] { return sharedTableRows(client.netSharedTable()).size() == 3; }));

    SimpleBroadcastMsg text("OPS", "The server restarts at noon");
    // broadcast returns the number of the notice, which the client must send back as its
    // acknowledgement.
    const int32_t textNo = channels_.broadcast(nullptr, noticechannel::text, text);
    NetSharedTableChangeMsg added(new NetSharedTableRow("LOCKS", 3, "third"),
                                  NetSharedTableChangeMsg::rowAdded);
    const int32_t addedNo = channels_.broadcast(nullptr, noticechannel::sharedTable, added);
    // The row to delete is named by its table and number, USERS and 7; its text is empty.
    NetSharedTableChangeMsg gone(new NetSharedTableRow("USERS", 7, ""), NetSharedTableChangeMsg::rowDeleted);
    const int32_t goneNo = channels_.broadcast(nullptr, noticechannel::sharedTable, gone);

    ASSERT_TRUE(eventually([&] { return channels_.acknowledged().size() == 3; }));
    auto acks = channels_.acknowledged();
    // Sorting lets the acknowledgements arrive in any order. The expected list then relies on the
    // numbers rising in the order of sending.
    std::sort(acks.begin(), acks.end());
    EXPECT_EQ(acks, (std::vector<int32_t>{textNo, addedNo, goneNo}));
    // Three rows plus LOCKS/3 less USERS/7 leaves three again, now all in LOCKS.
    EXPECT_EQ(sharedTableRows(client.netSharedTable()),
              (std::vector<std::string>{"LOCKS/1=first", "LOCKS/2=second", "LOCKS/3=third"}));
    // A text notice is not shown.
    EXPECT_EQ(ui_.postedCount(), 0u);
}

TEST_F(InstMonNoticesTest, OrdersGoToTheNoticesOnceConnectedAndTimeoutIsFatalOnlyUnderProtection) {
    std::shared_ptr<peer::PeerConnection> side;
    InstallationMonitorClient& client = connect(side);
    LockoutNotifier* before = lockoutNotifier();
    {
        // The link installs itself as the lock-out notifier when it is built. The block limits its
        // life, so the check after it can see the earlier notifier back in place.
        InstMonNoticeLink link(client);
        EXPECT_EQ(lockoutNotifier(), &link);

        ASSERT_TRUE(peer::PeerChannels::sendCommand(*side, 7101));
        ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
        ui_.doEvents();
        EXPECT_TRUE(handler_.reports.empty()) << "no protection held";

        // Granted protection 17: now the order is fatal, on this thread.
        client.reqBeginTP();
        // The acknowledgement carries transaction number 17 and status 1, granted; the poll ends
        // when the status leaves 2.
        ASSERT_TRUE(peer::InstMonPeer::sendTPAck(*side, client.channelNo_TPMonitor, 17, 1));
        int status = 2;
        ASSERT_TRUE(eventually([&] { return (status = client.getTPReqStatus()) != 2; }));
        ASSERT_EQ(client.transactionId(), 17);
        ASSERT_TRUE(peer::PeerChannels::sendCommand(*side, 7101));
        // The count is 1 again and not 2, because doEvents has already handled the first order.
        ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
        // Receiving the order only posts it. The report of 5220 comes when doEvents runs, so it
        // must not be here yet.
        EXPECT_TRUE(handler_.reports.empty());
        ui_.doEvents();
        EXPECT_EQ(handler_.codes(), std::vector<int>{5220});
        handler_.clear();
        // Ends the protection, so that the orders that follow meet a client without a transaction.
        client.endTP();

        ASSERT_TRUE(peer::PeerChannels::sendCommand(*side, 7100));
        ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
        ui_.doEvents();
        // Order 7100 shows the exit notice before it asks the host to close. Neither 7101 has left
        // a call here.
        EXPECT_EQ(host_.calls, (std::vector<std::string>{"show " + exitNoticeText(false), "close"}));

        ASSERT_TRUE(peer::PeerChannels::sendCommand(*side, 7102, kReaperReset, "ANN"));
        ASSERT_TRUE(eventually([&] { return ui_.postedCount() == 1; }));
        ui_.doEvents();
        EXPECT_EQ(host_.calls.back(), "show The HVI Davarore Service has reset the program run of user ANN.");
        EXPECT_EQ(reaperLastKind(), kReaperReset);
        // The last kind is kept outside the link and the client, so it is reset for whatever runs
        // next.
        resetReaperState();
    }
    EXPECT_EQ(lockoutNotifier(), before);
    // None of the orders, not even the fatal one, counts as a lost connection.
    EXPECT_FALSE(client.connectionLost());
}

}  // namespace
