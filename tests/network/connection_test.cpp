/*
 * Runs connectors of a live HvConnectionManager against a peer service on the loopback address,
 * and checks the bytes on the wire, the connector's states and the log. The fixture starts the
 * manager, and its helper takes a connector through the handshake and hands back the peer's side,
 * through which a test sends frames or reads the captured ones. The work happens on other threads,
 * so a test waits for a state or a frame count before it checks what depends on it. Tests of time
 * limits install a fake clock and must stop the manager before that clock goes out of scope. Small
 * connector classes stand in for the socket where a test has to hold a thread or watch the
 * manager's loop.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/conman.h"
#include "network/netregister.h"
#include "network/tcpsocket.h"
#include "platform/clock.h"
#include "runtime/archive.h"
#include "runtime/globals.h"
#include "net_log_fixture.h"
#include "net_test_support.h"
#include "support/peer_service.h"
#include "support/recording_handler.h"

namespace {

using namespace nettest;
const char* const kService = "InstMonChannelService_V0.1";

// A manager at a fast pace, a peer, a connection log in a scratch folder.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerNetworkClasses();
        nettest::startFastManager(manager_);
    }

    // Tests with a fake clock have already stopped the manager by now, so stop() has to return
    // true on a repeated call as well.
    void TearDown() override { EXPECT_TRUE(manager_.stop()); }

    std::string log() { return netLog_.text(); }

    // The connector is only created here. Nothing is sent until the test calls connectToService()
    // on it.
    HvTcpSocket* connector(const std::string& host = "127.0.0.1") {
        HvTcpCreateOptions options;
        options.host = host;
        options.port = peer_.port();
        return static_cast<HvTcpSocket*>(manager_.createClientConnector(&options));
    }

    // A connector through the handshake, with the peer's side of it.
    HvTcpSocket* connected(std::shared_ptr<peer::PeerConnection>& side) {
        // connectToService() only starts the attempt. polledWaitForConnect() gives 0 while it is
        // pending, 1 on success and -1 on failure, so the wait ends on either outcome and the next
        // check tells them apart. The peer's side is looked up as connection 0, so this helper
        // fits only the first connection of a test.
        HvTcpSocket* c = connector();
        EXPECT_TRUE(manager_.connectToService(c, kService));
        EXPECT_TRUE(eventually([&] { return c->polledWaitForConnect() != 0; }));
        EXPECT_EQ(c->polledWaitForConnect(), 1);
        side = peer_.waitForConnection(0, kBound);
        EXPECT_NE(side, nullptr);
        return c;
    }

    // The next message of the connector, waited for.
    SerialObject* next(HvConnector* c) {
        // Stays null when the wait runs out, so callers that use the result directly check it
        // first. They do not delete it: the connector may hand out the same object again for a
        // later message, so its content has to be read before the next call.
        SerialObject* msg = nullptr;
        EXPECT_TRUE(eventually([&] { return c->getMsg(msg); })) << "no message came";
        return msg;
    }

    // A missing message or one of another type gives a marker text, so the caller's comparison
    // fails instead of a wrong cast being read.
    std::string nextText(HvConnector* c) {
        SerialObject* msg = next(c);
        if (!msg || msg->getTypeId() != netmsg::stringMsg) return "<not a text>";
        return static_cast<StringMsg*>(msg)->getText();
    }

    // Members are destroyed in reverse order: the manager goes first, while the peer and the log
    // that its connectors use still exist.
    nettest::ScratchNetLog netLog_;
    peer::PeerService peer_;
    HvConnectionManager manager_;
};

}  // namespace

TEST_F(ConnectionTest, HandshakeFrameFollowsTheLayoutAndTheReplyConnects) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    EXPECT_EQ(c->getConnectionId(), side->connectionId());
    EXPECT_TRUE(c->connectedEvent.isSet());
    EXPECT_EQ(side->serviceName(), kService);

    // The client's name: the computer name, a point, the thread id as 4+ upper-case hex digits.
    const std::string label = c->getLabel();
    EXPECT_EQ(label, side->clientName());
    // Searched from the end, because the computer name may contain points itself.
    const size_t dot = label.rfind('.');
    ASSERT_NE(dot, std::string::npos);
    const std::string id = label.substr(dot + 1);
    EXPECT_GE(id.size(), 4u);
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    Bytes body;
    // Appends the low byte first, so 10 becomes 0A 00 00 00 whatever the byte order of the
    // machine.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) body.push_back(uint8_t(v >> (8 * i)));
    };
    put32(10);
    put32(0);
    put32(1);  // the connector's first sequence number
    body.push_back(0xCE);
    body.push_back(0x0F);
    put32(uint32_t(getProgramId()));
    // Both lengths come before both strings and count the closing zero: the service name has 26
    // characters, so 27 is written.
    put32(uint32_t(std::strlen(kService) + 1));
    put32(uint32_t(label.size() + 1));
    body.insert(body.end(), kService, kService + std::strlen(kService) + 1);
    body.insert(body.end(), label.c_str(), label.c_str() + label.size() + 1);
    const std::vector<peer::Frame> frames = side->frames();
    ASSERT_FALSE(frames.empty());
    // The captured header is encoded back to bytes and joined with the body, so that a single
    // comparison covers the whole frame.
    Bytes wire(NetMsgHeader::kSize);
    frames[0].header.encode(wire.data());
    wire.insert(wire.end(), frames[0].body.begin(), frames[0].body.end());
    EXPECT_EQ(wire, frameOf(0, 1026, body));
    EXPECT_NE(log().find("Connecting to service... InstMonChannelService_V0.1"), std::string::npos);
}

TEST_F(ConnectionTest, WrongOrMissingRepliesEndTheConnection) {
    struct Case {
        peer::PeerService::Handshake handshake;
        const char* logged;
    };
    const Case cases[] = {
        {peer::PeerService::Handshake::replyAsRequest,
         "Called from connection initiator because Bad protocol reply."},
        {peer::PeerService::Handshake::wrongCode,
         "Called from connection initiator because Bad protocol reply."},
        {peer::PeerService::Handshake::drop, "Graceful disconnect: called in response to 'read 0' signal."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.logged);
        // Set before the attempt starts, so that the peer answers this connection in the way the
        // row asks for.
        peer_.setHandshake(k.handshake);
        HvTcpSocket* c = connector();
        ASSERT_TRUE(manager_.connectToService(c, kService));
        ASSERT_TRUE(eventually([&] { return c->polledWaitForConnect() == -1; }));
        // The failed result can be seen before the connector has finished closing, so the state
        // gets a wait of its own.
        EXPECT_TRUE(eventually([&] { return c->getConnState() == connstate::closed; }));
        EXPECT_FALSE(c->connectedEvent.isSet());
        EXPECT_NE(log().find(k.logged), std::string::npos);
        manager_.releaseConnector(c, "test");
    }
}

TEST_F(ConnectionTest, SilenceEndsTheHandshakeAtItsLimit) {
    platform::FakeClock clock;
    // Declared after the clock it installs, so it is undone first and the clock is never left
    // installed after its own end.
    platform::ScopedClock scoped(clock);
    peer_.setHandshake(peer::PeerService::Handshake::silence);
    HvTcpSocket* c = connector();
    ASSERT_TRUE(manager_.connectToService(c, kService));
    auto side = peer_.waitForConnection(0, kBound);
    ASSERT_NE(side, nullptr);
    // The request must have reached the peer before time moves. Otherwise the jump could come
    // before the attempt had begun, and the limit would be counted from the later time.
    ASSERT_TRUE(side->waitForFrames(1, kBound));
    clock.advance(59000);
    // A real pause: it gives the waiting thread time to notice the 59 seconds. Without it the
    // check for 0 could pass just because nobody had looked at the clock yet. One more second
    // makes 60000 ms, the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(c->polledWaitForConnect(), 0);  // still waiting
    clock.advance(1000);
    ASSERT_TRUE(eventually([&] { return c->polledWaitForConnect() == -1; }));
    EXPECT_NE(log().find("Called from connection initiator because No reply received.."), std::string::npos);
    EXPECT_TRUE(eventually([&] { return c->getConnState() == connstate::closed; }));
    manager_.releaseConnector(c, "test");
    // Every thread that reads the clock ends before the clock goes.
    EXPECT_TRUE(manager_.stop());
}

TEST_F(ConnectionTest, FramesAreAssembledExactlyWhateverTheSegments) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    // Several messages in one segment.
    Bytes batch;
    // The three frames go out in a single send, so only the length in each header tells the
    // receiver where the next one starts.
    for (const char* t : {"one", "two", "three"}) {
        const Bytes f = frameOf(1, netmsg::stringMsg, textBody(t));
        batch.insert(batch.end(), f.begin(), f.end());
    }
    ASSERT_TRUE(side->sendBytes(batch.data(), batch.size()));
    EXPECT_EQ(nextText(c), "one");
    EXPECT_EQ(nextText(c), "two");
    EXPECT_EQ(nextText(c), "three");

    // One message in pieces that cut its header and its body.
    const std::string big(70000, 'b');  // past the receive buffer as well
    const Bytes f = frameOf(1, netmsg::stringMsg, textBody(big));
    // The offsets give pieces of 7, 23 and 39970 bytes and then the rest. The first one ends
    // inside the header, the others inside the body.
    const size_t cuts[] = {0, 7, 30, 40000, f.size()};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        ASSERT_TRUE(side->sendBytes(f.data() + cuts[i], cuts[i + 1] - cuts[i]));
        // The pause makes it likely that each piece is read separately, and leaves time for a
        // message delivered too early to show up.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        // With five offsets there are four pieces. The check runs after the first three and is
        // left out after the last, when the message may rightly be available.
        if (i + 2 < std::size(cuts)) {
            EXPECT_FALSE(c->isMsgAvail());
        }
    }
    EXPECT_EQ(nextText(c), big);
    // An unknown type comes out raw, with its type and body.
    const Bytes odd = {1, 2, 3, 4, 5};
    ASSERT_TRUE(side->sendFrame(2, 4321, odd));
    SerialObject* msg = next(c);
    ASSERT_NE(msg, nullptr);
    ASSERT_EQ(msg->getTypeId(), netmsg::rawNetMsg);
    auto* raw = static_cast<RawNetMsg*>(msg);
    EXPECT_EQ(raw->getRawType(), 4321u);
    EXPECT_EQ(Bytes(raw->rawBody(), raw->rawBody() + raw->rawLength()), odd);
}

TEST_F(ConnectionTest, QueuesOrderBothWays) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    ASSERT_TRUE(side->sendFrame(1, netmsg::stringMsg, textBody("older on 1")));
    ASSERT_TRUE(side->sendFrame(200, netmsg::stringMsg, textBody("on 200, kept in 9")));
    ASSERT_TRUE(side->sendFrame(0, netmsg::stringMsg, textBody("newer on 0")));
    // All three must be waiting before the first read. If reading began earlier, the message on
    // queue 1 could be taken before the one on queue 0 had arrived, and the order would prove
    // nothing.
    ASSERT_TRUE(eventually([&] {
        ConnectorInfo info;
        c->getConnectorInfo(info);
        return info.rx.msgsWaiting == 3;
    }));
    // The lowest queue is served first, whatever the order of arrival.
    EXPECT_EQ(nextText(c), "newer on 0");
    EXPECT_EQ(nextText(c), "older on 1");
    EXPECT_EQ(nextText(c), "on 200, kept in 9");

    StringMsg s;
    s.init();
    s.setText("x");
    // One at a time: the send queue, too, would let the lower index go first.
    c->sendMsg(s, -1);
    ASSERT_TRUE(side->waitForFrames(2, kBound));
    c->sendMsg(s, 12);
    ASSERT_TRUE(side->waitForFrames(3, kBound));
    c->sendProtocolMsg(3, 6102, 42, "hello", new TestObj("inside"));
    ASSERT_TRUE(side->waitForFrames(4, kBound));
    const auto frames = side->frames();
    // Frame 0 is the handshake. Index -1 goes out as queue 1, index 12 is brought down to the last
    // queue, 9, and 3 stays as it is.
    EXPECT_EQ(frames[1].header.queue, 1);
    EXPECT_EQ(frames[2].header.queue, 9);
    EXPECT_EQ(frames[3].header.queue, 3);
    ProtocolMsg p;
    p.init();
    ASSERT_TRUE(p.unpack(frames[3].body.data(), frames[3].body.size()));
    EXPECT_EQ(p.getCode(), 6102);
    EXPECT_EQ(p.getNum(0), 42);
    EXPECT_STREQ(p.getStr(0), "hello");
    // Only the handshake and this protocol message used up numbers; the two text messages sent in
    // between took none.
    EXPECT_EQ(p.getSeq(), 2);  // the handshake took 1
    // The caller owns the object that getMem() returns, hence the unique_ptr.
    std::unique_ptr<HvObject> inside(p.getMem(0, TestObj::GetThisClass()));
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(static_cast<TestObj*>(inside.get())->text, "inside");
}

TEST_F(ConnectionTest, QueueingOffDropsBothWaysUntilOn) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    ASSERT_TRUE(side->sendFrame(1, netmsg::queueingOff, {0, 0, 0, 0}));
    ASSERT_TRUE(side->sendFrame(1, netmsg::stringMsg, textBody("lost")));
    // The switch must have taken effect before the next send, or that message could still be
    // queued and reach the peer.
    ASSERT_TRUE(eventually([&] { return !c->isQueueingOn(); }));
    c->sendProtocolMsg(1, 6102, 1, "dropped");
    // Nothing is left waiting, so the message was discarded and will not go out later when
    // queueing is on again.
    EXPECT_EQ(c->txMsgsWaiting(), 0u);
    ASSERT_TRUE(side->sendFrame(1, netmsg::queueingOn, {0, 0, 0, 0}));
    ASSERT_TRUE(side->sendFrame(1, netmsg::throttleOnMsg, {0, 0, 0, 0}));
    ASSERT_TRUE(side->sendFrame(1, netmsg::keepAliveMsg, {0, 0, 0, 0}));
    ASSERT_TRUE(side->sendFrame(1, netmsg::stringMsg, textBody("kept")));
    // This text was sent last and on the same queue number as the control frames. Once it is here,
    // they have been handled, so the throttle state below can be checked without a wait.
    EXPECT_EQ(nextText(c), "kept");  // "lost" and the connection-level types never surface
    EXPECT_FALSE(c->isMsgAvail());
    EXPECT_TRUE(c->isPeerThrottled());
    // The peer is still marked as throttled at this point, and the message goes out all the same.
    c->sendProtocolMsg(1, 6102, 2, "sent");
    ASSERT_TRUE(side->waitForFrames(2, kBound));
    ProtocolMsg p;
    p.init();
    const auto frames = side->frames();
    // Exactly the handshake and this one message: a third frame would mean that the dropped
    // message had been sent after all.
    ASSERT_EQ(frames.size(), 2u);
    ASSERT_TRUE(p.unpack(frames[1].body.data(), frames[1].body.size()));
    EXPECT_STREQ(p.getStr(0), "sent");
}

TEST_F(ConnectionTest, PeerCloseClosesQuietlyAndASecondDisconnectIsSkipped) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    side->closeNow();
    ASSERT_TRUE(eventually([&] { return c->closedEvent.isSet(); }));
    EXPECT_EQ(c->getConnState(), connstate::closed);
    // The closed event can be set while the threads are still finishing. Their end is awaited
    // before the log is copied, because the exit line of the receive thread is looked for in that
    // copy.
    EXPECT_TRUE(eventually([&] { return !c->threadsRunning(); }));
    const std::string text = log();
    EXPECT_NE(text.find("Graceful disconnect: called in response to 'read 0' signal."), std::string::npos);
    EXPECT_EQ(text.find("terminated with an error"), std::string::npos);
    EXPECT_NE(text.find("Exited rxThread."), std::string::npos);
    // On a closed connector the call changes nothing and only leaves a line in the log. The log is
    // read afresh, since the copy above was taken before it.
    c->asyncDisconnect("again");
    EXPECT_NE(log().find(" -- asyncDisconnect() skipped.  Already DISCONNECTING or CLOSED"),
              std::string::npos);
    manager_.releaseConnector(c, "test");
}

TEST_F(ConnectionTest, OrderlyDisconnectWaitsForThePeerOnlyUpToItsLimit) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    // The peer keeps its own side open after the client has closed, so only the time limit can end
    // this disconnect.
    peer_.setClosesAfterClient(false);
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    c->asyncDisconnect("leaving");
    // Once the peer has seen the client's close, the connector is waiting for the peer's answer,
    // and the state below is stable.
    ASSERT_TRUE(side->waitForClientClose(kBound));
    EXPECT_EQ(c->getConnState(), connstate::disconnecting);
    // The fake clock stands still during this real pause, so the connector must not give up. The
    // jump of 15000 ms then reaches the limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c->getConnState(), connstate::disconnecting);
    clock.advance(15000);
    ASSERT_TRUE(eventually([&] { return c->getConnState() == connstate::closed; }));
    EXPECT_TRUE(c->closedEvent.isSet());
    manager_.releaseConnector(c, "test");
    // Every thread that reads the clock ends before the clock goes.
    EXPECT_TRUE(manager_.stop());
}

TEST_F(ConnectionTest, ReleasedConnectorIsReapedThirtySecondsAfterItClosed) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    // Kept because the connector is deleted by the manager later on. After that only the id may be
    // used, not the pointer.
    const int32_t id = c->getId();
    EXPECT_EQ(manager_.getConnector(id), c);
    EXPECT_EQ(manager_.getConnector(id + 1000), nullptr);
    // Releasing starts the shutdown but does not delete at once: the connector stays listed, and
    // the pointer stays usable, until it is reaped.
    manager_.releaseConnector(c, "done");
    // The age counts from the closing, so the connector has to be closed before the clock moves.
    // At 29000 ms it must still be listed, and the next 1000 ms bring it to the limit of 30000.
    ASSERT_TRUE(eventually([&] { return c->getConnState() == connstate::closed; }));
    EXPECT_NE(log().find("Requesting shutdown: called from releaseConnector: done"), std::string::npos);
    clock.advance(29000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(manager_.getConnectorCount(), 1);
    clock.advance(1000);
    EXPECT_TRUE(eventually([&] { return manager_.getConnectorCount() == 0; }));
    EXPECT_EQ(manager_.getConnector(id), nullptr);
    // Every thread that reads the clock ends before the clock goes.
    EXPECT_TRUE(manager_.stop());
}

namespace {

// Makes the connector the test asks for.
class MadeBy : public HvCreateOptions {
public:
    explicit MadeBy(std::function<HvConnector*(HvConnectionManager*)> make) : make_(std::move(make)) {}
    // Called through createClientConnector(). The new object belongs to the manager, which deletes
    // it when it reaps the connector.
    HvConnector* createConnector(HvConnectionManager* manager) const override { return make_(manager); }

private:
    std::function<HvConnector*(HvConnectionManager*)> make_;
};

// A connector whose connect thread waits in the transport's connect until the
// test lets it go (or the manager stops), then fails; it tells when it is deleted.
class HeldConnector : public HvConnector {
public:
    // Both references point at variables of the test, which have to outlive the connector: the
    // destructor still writes to one of them.
    HeldConnector(HvConnectionManager* m, const HvEvent& go, std::atomic<bool>& gone)
        : HvConnector(m, HvCreateOptions()), go_(go), gone_(gone) {}
    // Lets the test learn of the deletion without touching a pointer that may no longer be valid.
    ~HeldConnector() override { gone_.store(true); }
    bool asyncConnect() override { return true; }
    bool _waitForConnect() override {
        // Set before the wait, so a test that sees it knows the connect thread is inside this
        // call.
        entered.store(true);
        // The wait has no time limit, so the manager's wake event has to be in the list. Without
        // it, stopping the manager before the test sets its own event would leave this thread
        // blocked.
        waitForAny({managerWake(), &go_}, kWaitForever);
        return false;
    }
    std::atomic<bool> entered{false};

private:
    const HvEvent& go_;
    std::atomic<bool>& gone_;
};

// Counts the keep-alives the manager sends on it: each one shows a visit of
// the manager's loop that had passed every connector listed before it.
class KeepAliveWitness : public HvConnector {
public:
    explicit KeepAliveWitness(HvConnectionManager* m) : HvConnector(m, HvCreateOptions()) {}
    using HvConnector::sendMsg;
    // This override discards each message instead of queueing it. It counts just the passive
    // keep-alives; the counter is atomic because the manager's thread adds to it while the test
    // reads it.
    void sendMsg(int, uint32_t typeId, uint32_t, HvMemBlock) override {
        if (typeId == netmsg::passiveKeepAliveMsg) keepAlives.fetch_add(1);
    }
    std::atomic<int> keepAlives{0};
};

}  // namespace

TEST_F(ConnectionTest, AConnectorIsNotReapedWhileItsConnectThreadRuns) {
    platform::FakeClock clock;
    platform::ScopedClock scoped(clock);
    HvEvent go;
    std::atomic<bool> gone{false};
    const MadeBy heldOptions([&](HvConnectionManager* m) { return new HeldConnector(m, go, gone); });
    auto* held = static_cast<HeldConnector*>(manager_.createClientConnector(&heldOptions));
    ASSERT_TRUE(manager_.connectToService(held, kService));
    // The connector must not be marked closed before its connect thread is really held, or the
    // test would not cover the case it is about.
    ASSERT_TRUE(eventually([&] { return held->entered.load(); }));
    const MadeBy witnessOptions([](HvConnectionManager* m) { return new KeepAliveWitness(m); });
    auto* witness = static_cast<KeepAliveWitness*>(manager_.createClientConnector(&witnessOptions));
    // At a period of 1 ms, each jump of the clock below makes another keep-alive due.
    witness->passiveKeepAliveMs = 1;

    // Closed, released and past the reaping age, but its connect thread still runs.
    held->setConnState(connstate::closed);
    manager_.releaseConnector(held, "test");
    // One visit is not enough: the loop may have passed the held connector just before the clock
    // jumped and reached the witness just after. The keep-alive of the second round proves a pass
    // that saw the held connector with its full age. This relies on the held connector being
    // created, and so listed, before the witness.
    for (int visit = 0; visit < 2; ++visit) {
        const int before = witness->keepAlives.load();
        clock.advance(manager_.limits().reapMs);
        ASSERT_TRUE(eventually([&] { return witness->keepAlives.load() > before; }));
    }
    EXPECT_FALSE(gone.load());
    EXPECT_EQ(manager_.getConnectorCount(), 2);

    // Once the thread has ended, the connector is reaped as any other.
    go.set();
    // Waits until the connect thread's failure has been carried through to the closed event. Only
    // then is the clock moved, so that the full reaping age has passed since the closing.
    ASSERT_TRUE(eventually([&] { return held->closedEvent.isSet(); }));
    clock.advance(manager_.limits().reapMs);
    // From here on the held pointer may dangle, so only the flag is read.
    EXPECT_TRUE(eventually([&] { return gone.load(); }));
    EXPECT_EQ(manager_.getConnectorCount(), 1);
    // The witness has no transport that could close it, so its state is set by hand before the
    // release.
    witness->setConnState(connstate::closed);
    manager_.releaseConnector(witness, "test");
    // Every thread that reads the clock ends before the clock goes.
    EXPECT_TRUE(manager_.stop());
}

TEST_F(ConnectionTest, HostNamesAreLookedUpAndDottedAddressesAreNot) {
    EXPECT_EQ(HvTcpSocket::hostNameToIP4("10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(HvTcpSocket::hostNameToIP4("localhost"), "127.0.0.1");
    // A name that cannot be looked up comes back unchanged, so the failure shows up later, when
    // the connect is tried. The ending .invalid is reserved and is never given to a real host.
    EXPECT_EQ(HvTcpSocket::hostNameToIP4("no-such-host.invalid"), "no-such-host.invalid");
    HvTcpSocket* c = connector("no-such-host.invalid");
    ASSERT_TRUE(manager_.connectToService(c, kService));
    ASSERT_TRUE(eventually([&] { return c->polledWaitForConnect() == -1; }));
    EXPECT_NE(log().find(" !! HvTcpSocket::_waitForConnect() exits with FAIL at connect()... Reason: "),
              std::string::npos);
    manager_.releaseConnector(c, "test");
    HvTcpSocket* byName = connector("localhost");
    ASSERT_TRUE(manager_.connectToService(byName, kService));
    EXPECT_TRUE(eventually([&] { return byName->polledWaitForConnect() == 1; }));
    manager_.releaseConnector(byName, "test");
}

TEST_F(ConnectionTest, PassiveKeepAlivesGoOnQueueZeroWhenConfigured) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    // Real time in which an unwanted keep-alive could arrive; the count of 1 below would mean
    // little without it.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(side->frames().size(), 1u);  // off by default: the handshake alone
    // Takes effect on a connection that is already running. The wait for three frames covers the
    // handshake and two keep-alives, which shows that they repeat.
    c->passiveKeepAliveMs = 1;
    ASSERT_TRUE(side->waitForFrames(3, kBound));
    for (size_t i = 1; i < 3; ++i) {
        const peer::Frame f = side->frames()[i];
        EXPECT_EQ(f.header.typeId, netmsg::passiveKeepAliveMsg);
        EXPECT_EQ(f.header.queue, 0);
        EXPECT_EQ(f.body, (Bytes{0, 0, 0, 0}));
    }
    manager_.releaseConnector(c, "test");
}

// A raw-message frame read in place, then a frame of a type nobody knows: the
// second reuses the raw object, which must not copy from the first body, freed
// by then. Under AddressSanitizer the old order reads freed memory here.
TEST_F(ConnectionTest, ARawFrameThenAnUnknownOneReadNoFreedBody) {
    std::shared_ptr<peer::PeerConnection> side;
    HvTcpSocket* c = connected(side);
    // A raw message's own body: its type member, then the length and bytes of its blob.
    const Bytes rawBody = {0x39, 0x05, 0, 0, 6, 0, 0, 0, 'f', 'i', 'r', 's', 't', 0};
    const Bytes odd = {9, 8, 7};
    // Both frames use the same queue, so they are read in the order in which they were sent.
    ASSERT_TRUE(side->sendFrame(1, netmsg::rawNetMsg, rawBody));
    ASSERT_TRUE(side->sendFrame(1, 4000, odd));

    SerialObject* first = next(c);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->getTypeId(), netmsg::rawNetMsg);
    // The first four bytes, 39 05 00 00, are the type with the low byte first, 0x0539. The next
    // four give a blob length of 6: the five letters of the word and its closing zero.
    EXPECT_EQ(static_cast<RawNetMsg*>(first)->getRawType(), 0x0539u);
    EXPECT_EQ(first->getLength(1), 6u);

    SerialObject* second = next(c);
    // Equal pointers mean that the first message has been overwritten, so its type and blob length
    // had to be checked before this read.
    ASSERT_EQ(second, first);  // the same reusable object
    auto* raw = static_cast<RawNetMsg*>(second);
    EXPECT_EQ(raw->getRawType(), 4000u);
    EXPECT_EQ(Bytes(raw->rawBody(), raw->rawBody() + raw->rawLength()), odd);
    // The blob read from the first body is gone with it, not left pointing at it.
    EXPECT_EQ(raw->getLength(1), 0u);
    // The connection is still there for what follows.
    ASSERT_TRUE(side->sendFrame(1, netmsg::stringMsg, textBody("after")));
    EXPECT_EQ(nextText(c), "after");
}
