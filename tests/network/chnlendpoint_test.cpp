/*
 * Runs a channel client endpoint against a scripted peer over a local TCP connection, and once
 * against a connector fed by hand. The fixture starts a fast connection manager, connects through
 * the peer's handshake and gives the connection to the endpoint; from then on a receiver thread
 * sorts incoming messages into channel queues while the test thread takes objects out of them.
 * Because the two sides run in parallel, the tests poll with a time bound, or send a last marker
 * object and wait for it, before they check counts, logs or handler calls. An endpoint has to be
 * stopped before the manager, which gets its connection back. Traceback tests swap in a fake
 * clock, so long timeouts pass in little real time.
 */
#include "network/chnlendpoint.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive_bytes.h"
#include "net_log_fixture.h"
#include "net_wait.h"
#include "network/broadcast.h"
#include "network/channelmsg.h"
#include "network/conman.h"
#include "network/netprocs.h"
#include "network/netregister.h"
#include "network/taskcmd.h"
#include "network/tcpsocket.h"
#include "platform/clock.h"
#include "support/peer_service.h"
#include "support/peer_service_channels.h"

namespace {

using nettest::eventually;
using nettest::kBound;
const char* const kService = "InstMonChannelService_V0.1";

// Records the service's commands.
class RecordingCommands : public ServerCommandHandler {
public:
    // These calls come from the endpoint's receiver thread while the test thread reads the
    // results. The counters are therefore atomic, and the notices are kept under a mutex and
    // handed out as a copy.
    void onEndProcess() override { ends.fetch_add(1); }
    void onTransactionTimeout() override { timeouts.fetch_add(1); }
    void onReaperNotice(const ProtocolMsg& msg) override {
        std::lock_guard<std::mutex> guard(lock);
        // Joins number and text into one entry, so a notice with number 3 and text "reset" becomes
        // "3:reset" and order and content can be compared at once.
        notices.push_back(std::to_string(msg.getNum(0)) + ":" + msg.getStr(0));
    }
    std::vector<std::string> noticesSeen() {
        std::lock_guard<std::mutex> guard(lock);
        return notices;
    }

    std::atomic<int> ends{0};
    std::atomic<int> timeouts{0};
    std::mutex lock;
    std::vector<std::string> notices;
};

// A manager at a fast pace, the peer with its channel side, a connection log
// in a scratch folder, and an endpoint on a connection to the peer.
class EndpointTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerNetworkClasses();
        nettest::startFastManager(manager_);
    }

    void TearDown() override {
        // The endpoint must stop first: it gives its connection back to the manager, which then
        // ends it. The members are also declared in that order, so the endpoint is destroyed
        // before the manager.
        endpoint_.stopRun();
        EXPECT_TRUE(manager_.stop());
    }

    std::string log() { return netLog_.text(); }

    // A new connection to the peer through its handshake.
    HvTcpSocket* connectClient() {
        HvTcpCreateOptions options;
        options.host = "127.0.0.1";
        options.port = peer_.port();
        auto* c = static_cast<HvTcpSocket*>(manager_.createClientConnector(&options));
        EXPECT_TRUE(manager_.connectToService(c, kService));
        // The result stays 0 while the connection is being made and turns nonzero on success as
        // well as on failure. The wait therefore ends on either, and the line after it tells
        // success, 1, from the rest.
        EXPECT_TRUE(eventually([&] { return c->polledWaitForConnect() != 0; }));
        EXPECT_EQ(c->polledWaitForConnect(), 1);
        return c;
    }

    // The endpoint on a connection to the peer, with the peer's side of it.
    HvTcpSocket* start() {
        HvTcpSocket* c = connectClient();
        // Index 0 is the first connection the peer ever accepted. A test that opens a second one
        // with connectClient has to ask for index 1 itself.
        side_ = peer_.waitForConnection(0, kBound);
        EXPECT_NE(side_, nullptr);
        EXPECT_TRUE(endpoint_.create(c));
        return c;
    }

    // The next object of the channel, waited for (real time, bounded).
    std::unique_ptr<HvObject> next(int32_t channel) {
        HvObject* object = nullptr;
        // A take removes the object from the channel, so the polling condition has to keep the
        // pointer it got; a second take would return the object after it. On a timeout the result
        // is null, which callers must check before they use it.
        EXPECT_TRUE(eventually([&] { return (object = endpoint_.getMsg(channel)) != nullptr; }))
            << "nothing came on channel " << channel;
        return std::unique_ptr<HvObject>(object);
    }

    nettest::ScratchNetLog netLog_;
    peer::PeerService peer_;
    // Built on the peer, so it must be declared after it.
    peer::PeerChannels channels_{peer_};
    HvConnectionManager manager_;
    ChannelClientEndpoint endpoint_;
    std::shared_ptr<peer::PeerConnection> side_;
};

// A connection the test feeds by hand. A transport may announce its close
// before the messages it received last: those are queued here unannounced,
// then the close is signalled.
class ClosingConnector : public HvConnector {
public:
    ClosingConnector() : HvConnector(nullptr, HvCreateOptions()) {}
    void queueUnannouncedThenClose(const std::vector<const ProtocolMsg*>& msgs) {
        // Held over all the messages and the close signal, so that anyone who takes the same lock
        // sees them as a single step and never a close with half of the messages.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (const ProtocolMsg* msg : msgs) {
            const size_t size = msg->packedSize();
            // The buffer has to exist at its full packed size before pack writes into it. It is
            // then moved into the queue, so the caller's messages are only read and remain the
            // caller's.
            HvMemBlock body(static_cast<uint8_t*>(std::malloc(size)));
            msg->pack(body.get());
            rxQue_.addMsg(1, msg->getTypeId(), uint32_t(size), std::move(body));
        }
        closedEvent.set();
    }
};

// A message of the service as it comes over the connection.
std::unique_ptr<ProtocolMsg> serviceMsg(int32_t code, int32_t number, const char* text, HvObject* object) {
    // The number, text and object each go into the first place of their kind. A null text or
    // object leaves its place unset, as in a message that does not carry it.
    auto msg = std::make_unique<ProtocolMsg>();
    msg->init();
    msg->setCode(code);
    msg->setNum(0, number);
    if (text) msg->setStr(0, text);
    if (object) msg->setMem(0, object);
    return msg;
}

template <class T>
T* as(const std::unique_ptr<HvObject>& object) {
    // Gives null for an object of another class and also for an empty pointer. The result is
    // borrowed: the unique_ptr still owns the object.
    return dynamic_cast<T*>(object.get());
}

}  // namespace

TEST_F(EndpointTest, WithoutAConnectionNothingIsOpenedOrSent) {
    ChannelClientEndpoint idle;
    EXPECT_EQ(idle.openChannel(new NullProc), -1);
    // Even a fixed number is refused with -1: without a connection there is nobody to tell of the
    // channel.
    EXPECT_EQ(idle.openChannel(2000000001, new TaskTrackProc), -1);
    idle.sendMsg(0, new ChannelLongObj(1));  // deleted, not sent (a leak would fail the run)
    idle.closeChannel(0);
    EXPECT_EQ(idle.getMsg(0), nullptr);
    EXPECT_EQ(idle.getServicTraceback(), "getServiceTraceback() -- Error");
    // An endpoint that never had a connection cannot lose one, and stopping it does not change
    // that.
    EXPECT_FALSE(idle.connectionLost());
    idle.stopRun();
    EXPECT_FALSE(idle.connectionLost());
    // Not even the traceback request, which normally opens a connection of its own, reached the
    // peer.
    EXPECT_EQ(peer_.connectionCount(), 0u);
}

TEST_F(EndpointTest, ChannelsAreNumberedAndOpenedAndClosedAtTheService) {
    start();
    EXPECT_EQ(endpoint_.openChannel(new TaskTrackProc), 0);
    EXPECT_EQ(endpoint_.openChannel(new NullProc), 1);
    EXPECT_EQ(endpoint_.openChannel(2000000001, new NullProc), 2000000001);
    EXPECT_EQ(endpoint_.openChannel(new NullProc), 2);
    // Waiting for all four open requests makes sure that entry 1 of the peer's list exists before
    // the next lines look at it.
    ASSERT_TRUE(channels_.waitForChannels(4, kBound));
    endpoint_.closeChannel(1);
    // The peer keeps a closed channel in its list and just marks it not open, so the positions of
    // the others do not shift.
    ASSERT_TRUE(eventually([&] { return !channels_.channels()[1].open; }));

    // The table below follows the order in which the channels were opened, not their numbers:
    // 2000000001 stands before 2.
    const std::vector<peer::PeerChannels::Channel> opened = channels_.channels();
    struct Expected {
        int32_t number;
        const char* procedure;
        bool open;
    };
    const Expected expected[] = {{0, "TaskTrackProc", true},
                                 {1, "NullProc", false},
                                 {2000000001, "NullProc", true},
                                 {2, "NullProc", true}};
    ASSERT_EQ(opened.size(), 4u);
    for (size_t i = 0; i < opened.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(opened[i].connectionId, side_->connectionId());
        EXPECT_EQ(opened[i].number, expected[i].number);
        EXPECT_EQ(opened[i].procedure, expected[i].procedure);
        EXPECT_EQ(opened[i].open, expected[i].open);
    }
}

TEST_F(EndpointTest, AnswersComeBackOnTheirChannelInOrder) {
    // Answers a number n with two objects, n + 1 and the text "after n". The requests 41 and 7
    // thus put 42, "after 41", 8 and "after 7" on the channel, in this order.
    channels_.onProcedure("NullProc", [](peer::PeerChannels::Arrival& a) {
        peer::PeerChannels::Answers answers;
        auto* asked = dynamic_cast<ChannelLongObj*>(a.object.get());
        const int32_t n = asked ? asked->m_long : -1;
        answers.push_back(std::make_unique<ChannelLongObj>(n + 1));
        answers.push_back(std::make_unique<ChannelTextObj>("after " + std::to_string(n)));
        return answers;
    });
    start();
    // Opened first and never used, so the channel under test is number 1. An answer filed under
    // the wrong channel would show up here.
    const int32_t unread = endpoint_.openChannel(new TaskTrackProc);
    const int32_t ch = endpoint_.openChannel(new NullProc);
    endpoint_.sendMsg(ch, new ChannelLongObj(41));
    endpoint_.sendMsg(ch, new ChannelLongObj(7));

    std::unique_ptr<HvObject> first = next(ch);
    ASSERT_NE(as<ChannelLongObj>(first), nullptr);
    EXPECT_EQ(as<ChannelLongObj>(first)->m_long, 42);
    // A filtered take picks the later number and leaves the texts in order.
    struct IsLong : ChannelMsgFilter {
        bool isMatch(HvObject* o) override { return dynamic_cast<ChannelLongObj*>(o) != nullptr; }
    } isLong;
    HvObject* picked = nullptr;
    // The 42 has already been taken, so 8 is the one number left to match. It may still be on its
    // way, which is why the filtered take is repeated.
    ASSERT_TRUE(eventually([&] { return (picked = endpoint_.getMsgFiltered(ch, isLong)) != nullptr; }));
    std::unique_ptr<HvObject> eight(picked);
    EXPECT_EQ(as<ChannelLongObj>(eight)->m_long, 8);
    std::unique_ptr<HvObject> text1 = next(ch);
    std::unique_ptr<HvObject> text2 = next(ch);
    ASSERT_NE(as<ChannelTextObj>(text1), nullptr);
    ASSERT_NE(as<ChannelTextObj>(text2), nullptr);
    EXPECT_EQ(as<ChannelTextObj>(text1)->m_text, "after 41");
    EXPECT_EQ(as<ChannelTextObj>(text2)->m_text, "after 7");
    EXPECT_EQ(endpoint_.getMsg(unread), nullptr);
    EXPECT_EQ(endpoint_.getMsg(ch), nullptr);
    // With everything taken, the bytes counted for the channel queues and those the connection
    // counts as held elsewhere must both be back at 0. Any rest would use up the receive limit for
    // good.
    EXPECT_EQ(endpoint_.channels().queuedBytes(), 0u);
    EXPECT_EQ(endpoint_.connector()->rxHeldElsewhere(), 0u);
}

TEST_F(EndpointTest, WhatCannotBeQueuedIsDroppedAndTheReceiverGoesOn) {
    start();
    const int32_t ch = endpoint_.openChannel(new NullProc);
    const int32_t typed = endpoint_.openChannel(new NullProc);
    ASSERT_TRUE(endpoint_.setDropIncoming(typed));
    ASSERT_TRUE(channels_.waitForChannels(2, kBound));

    using peer::PeerChannels;
    EXPECT_TRUE(PeerChannels::sendObject(*side_, 77, new ChannelLongObj(1)));  // never opened
    EXPECT_TRUE(PeerChannels::sendBlob(*side_, ch, {}));                       // no object
    EXPECT_TRUE(PeerChannels::sendBlob(*side_, ch, {0x01, 0x02, 0x03}));       // unreadable
    // A well-formed archive whose class is not registered, so the load fails on the name and not
    // on broken bytes.
    const std::string unknownClass = nettest::Bytes().newClass("NoSuchClass").i32(1);
    EXPECT_TRUE(PeerChannels::sendBlob(*side_, ch, {unknownClass.begin(), unknownClass.end()}));
    EXPECT_TRUE(PeerChannels::sendObject(*side_, typed, new ChannelLongObj(2)));  // nobody reads it
    EXPECT_TRUE(PeerChannels::sendObject(*side_, ch, new ChannelTextObj("kept")));

    // Messages on one connection are handled in order. Once this last one is there, the bad ones
    // before it have been dealt with, and the counts below are final.
    std::unique_ptr<HvObject> kept = next(ch);
    ASSERT_NE(as<ChannelTextObj>(kept), nullptr);
    EXPECT_EQ(as<ChannelTextObj>(kept)->m_text, "kept");
    // The unopened channel, the empty blob, the unreadable bytes, the unknown class and the
    // flagged channel make five. The text that was kept does not count.
    EXPECT_EQ(endpoint_.droppedCount(), 5u);
    EXPECT_EQ(endpoint_.getMsg(ch), nullptr);
    EXPECT_EQ(endpoint_.getMsg(typed), nullptr);
    EXPECT_EQ(endpoint_.getMsg(77), nullptr);
    EXPECT_NE(log().find("Dropped a message for channel " + std::to_string(typed)), std::string::npos);
    EXPECT_FALSE(endpoint_.connectionLost());
}

TEST_F(EndpointTest, TaskCommandTravelsAsOneChannelFrameByteForByte) {
    start();
    const int32_t ch = endpoint_.openChannel(new TaskTrackProc);
    auto* command = new TaskCmd_IsSysTaskActive(3, 0);
    // Has to be set before sending, because sendMsg takes the command over and the pointer must
    // not be used afterwards.
    command->msgId = 8;
    endpoint_.sendMsg(ch, command);
    // The handshake, the open request, the command.
    ASSERT_TRUE(side_->waitForFrames(3, kBound));
    const peer::Frame frame = side_->frames()[2];

    // The command in its archive form: its class name, then the message id 8 and the two
    // constructor values, 3 as a 16-bit word and 0 as 32 bits.
    const std::string blob = nettest::Bytes().newClass("TaskCmd_IsSysTaskActive").i32(8).word(3).i32(0);
    nettest::Bytes body;
    body.i32(6102).i32(0).i32(3);  // code, spare, the connection's third sequence number
    // Null bitmap of the twelve nullable members: number 0 and blob 0 present.
    body.u8(0xFE).u8(0x0E);
    // A set bit marks an absent member. In 0xFE just bit 0 is clear, which is number 0; in 0x0E,
    // covering members 8 to 11, just bit 8 is clear, which is blob 0. So only these two follow the
    // bitmap: the channel number, and the blob as its length with its bytes at the end.
    body.i32(ch).i32(int32_t(blob.size()));
    const std::string expectedBody = body.str() + blob;
    nettest::Bytes header;
    // The size in the header covers the whole body with the blob's bytes, so it can be written
    // only after the body is complete.
    header.u8(1).i32(0).i32(0).i32(0).i32(1026).i32(int32_t(expectedBody.size()));  // queue 1, type 1026
    // The frame's header is encoded back into its fixed number of bytes and the body added behind
    // it, so one comparison covers the whole message as sent.
    std::string wire(NetMsgHeader::kSize, '\0');
    frame.header.encode(reinterpret_cast<uint8_t*>(wire.data()));
    wire.append(frame.body.begin(), frame.body.end());
    EXPECT_EQ(wire, header.str() + expectedBody);
}

TEST_F(EndpointTest, ConnectionLostOnlyWhenThePeerEndsIt) {
    start();
    EXPECT_TRUE(endpoint_.isRunning());
    side_->closeNow();
    ASSERT_TRUE(eventually([&] { return endpoint_.connectionLost(); }));
    EXPECT_NE(log().find("The connection of the channel client ended."), std::string::npos);
    endpoint_.stopRun();
    // The loss is remembered after the stop, while the connector is given up. A caller can
    // therefore still ask afterwards why the connection ended.
    EXPECT_TRUE(endpoint_.connectionLost());
    EXPECT_EQ(endpoint_.connector(), nullptr);

    ChannelClientEndpoint stopped;
    HvConnector* c2 = connectClient();
    ASSERT_TRUE(stopped.create(c2));
    // This is the peer's second connection; index 0 is the one that was closed above.
    std::shared_ptr<peer::PeerConnection> side2 = peer_.waitForConnection(1, kBound);
    ASSERT_NE(side2, nullptr);
    stopped.stopRun();
    EXPECT_FALSE(stopped.isRunning());
    EXPECT_EQ(stopped.hive(), nullptr);
    // The connection went back to the manager, which ends it.
    EXPECT_TRUE(side2->waitForClientClose(kBound));
    // A stop from the client's own side ends the connection too, but it does not count as a loss.
    EXPECT_FALSE(stopped.connectionLost());
}

TEST_F(EndpointTest, ServiceCommandsReachTheHandlerOrAreLoggedAndIgnored) {
    start();
    const int32_t ch = endpoint_.openChannel(new NullProc);
    using peer::PeerChannels;

    // Without a handler: logged, and the receiver (and this process) carry on.
    for (int32_t code : {7100, 7101, 7102}) EXPECT_TRUE(PeerChannels::sendCommand(*side_, code));
    PeerChannels::sendObject(*side_, ch, new ChannelLongObj(1));
    // Serves as a marker: the object was sent after the three commands, so when it arrives they
    // have been handled and logged.
    next(ch);
    for (const char* code : {"7100", "7101", "7102"}) {
        EXPECT_NE(log().find(std::string("Service command ") + code + " ignored"), std::string::npos) << code;
    }

    RecordingCommands commands;
    endpoint_.setCommandHandler(&commands);
    PeerChannels::sendCommand(*side_, 7102, 3, "reset");
    PeerChannels::sendCommand(*side_, 7100);
    PeerChannels::sendCommand(*side_, 7101);
    PeerChannels::sendCommand(*side_, 7102, 1, "log off");
    PeerChannels::sendCommand(*side_, 7099);  // not a command of the service
    PeerChannels::sendObject(*side_, ch, new ChannelLongObj(2));
    // The same marker again, sent behind the unknown code 7099. The exact counts below thus also
    // show that 7099 called neither counting method and added no notice.
    next(ch);
    EXPECT_EQ(commands.ends.load(), 1);
    EXPECT_EQ(commands.timeouts.load(), 1);
    EXPECT_EQ(commands.noticesSeen(), (std::vector<std::string>{"3:reset", "1:log off"}));
    // The handler is a local object and the endpoint holds a plain pointer to it, so it must be
    // taken out before the test ends.
    endpoint_.setCommandHandler(nullptr);
    EXPECT_FALSE(endpoint_.connectionLost());
}

TEST_F(EndpointTest, TracebackOfTheConnectionOnTheFakeClock) {
    struct Case {
        const char* name;
        peer::PeerChannels::Fault fault;
        std::string expected;
    };
    const Case cases[] = {
        {"answer", peer::PeerChannels::Fault::none, "the service's view of this connection"},
        {"silence", peer::PeerChannels::Fault::silence, "getServiceTraceback() -- delivery timeout"},
        {"wrong reply", peer::PeerChannels::Fault::wrongClass, "getServiceTraceback() -- delivery timeout"},
    };
    start();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        channels_.setTraceback("the service's view of this connection", k.fault);
        // Both counts are read before the call, because the sleep hook finds out how far the
        // traceback has come by comparing against them.
        const size_t before = channels_.tracebackRequests().size();
        const size_t connectionsBefore = peer_.connectionCount();
        platform::FakeClock fake;
        // The fake time stands still until the step it waits for reached the
        // peer (the connection, then the request); then it runs while real time
        // gives the other side a chance.
        fake.setSleepHook([&](uint32_t ms) {
            // A sleep of this length belongs to the wait for the traceback's own connection, a
            // sleep of another length to the wait for the reply. The hook therefore knows which of
            // the peer's two steps to hold the fake time for.
            if (ms == ChannelClientEndpoint::kTracebackPollMs) {
                eventually([&] { return peer_.connectionCount() > connectionsBefore; });
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                eventually([&] { return channels_.tracebackRequests().size() > before; });
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::string text;
        {
            // The fake clock is in force just for this block, so the checks after it run on the
            // real clock again.
            platform::ScopedClock scoped(fake);
            text = endpoint_.getServicTraceback();
        }
        EXPECT_EQ(text, k.expected);
        ASSERT_EQ(channels_.tracebackRequests().size(), before + 1);
        // The request travels on a connection of its own but asks about the endpoint's connection,
        // so it must carry the id of that one.
        EXPECT_EQ(channels_.tracebackRequests().back(), side_->connectionId());
        if (k.expected.find("timeout") != std::string::npos) {
            // A silent peer and a reply of the wrong class both have to use up the full wait. With
            // the check below, the slept time must lie between 15000 and 16000 ms, so a foreign
            // reply neither ends the wait early nor starts it anew.
            EXPECT_GT(fake.totalSlept(), 15000u);
        }
        EXPECT_LT(fake.totalSlept(), 16000u);
    }
}

TEST_F(EndpointTest, TracebackWithoutTheService) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    };
    const Case cases[] = {
        {"handshake unanswered", [&] { peer_.setHandshake(peer::PeerService::Handshake::silence); },
         "getServiceTraceback() -- connect timeout"},
        {"connection dropped", [&] { peer_.setHandshake(peer::PeerService::Handshake::drop); },
         "getServiceTraceback() -- Error"},
        {"nothing listening", [&] { peer_.stopAccepting(); }, "getServiceTraceback() -- Error"},
    };
    // The endpoint connects while the peer still behaves normally. The cases then change how the
    // peer treats new connections, which are the ones a traceback needs.
    start();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Nothing resets the peer between the cases, so their order counts: the second handshake
        // setting replaces the first, and the end of accepting comes last because nothing here
        // turns it on again.
        k.arrange();
        platform::FakeClock fake;
        // Gives the other threads one real millisecond for each fake sleep, whatever its length,
        // so that connection events can happen before the fake time runs out.
        fake.setSleepHook([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
        std::string text;
        {
            platform::ScopedClock scoped(fake);
            text = endpoint_.getServicTraceback();
        }
        EXPECT_EQ(text, k.expected);
        EXPECT_TRUE(channels_.tracebackRequests().empty());
    }
    // A failed traceback concerns its own connection only; the endpoint's connection lives on.
    EXPECT_FALSE(endpoint_.connectionLost());
}

TEST_F(EndpointTest, AFloodNobodyReadsStallsTheSocketNotMemory) {
    // Holds the receiver in a service command until released, so that a flood
    // piles up in the connection's queue and reaches the channel queue at once.
    struct Holder : ServerCommandHandler {
        void onReaperNotice(const ProtocolMsg&) override {
            entered.store(true);
            // Checks the flag at most 4000 times, 5 ms apart, so a receiver that is never released
            // gets free after about 20 seconds instead of blocking the run.
            for (int i = 0; i < 4000 && !released.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        std::atomic<bool> entered{false};
        std::atomic<bool> released{false};
    };
    HvTcpSocket* c = start();
    constexpr uint64_t kHigh = 64 * 1024;
    // With a high mark of 65536 bytes and a low mark of half that, the 3000 messages of 1000
    // characters, about 3 MB, go far past the bound. The marks are set before the flood starts.
    c->rxHighMark = kHigh;
    c->rxLowMark = kHigh / 2;
    const int32_t ch = endpoint_.openChannel(new NullProc);
    ASSERT_TRUE(channels_.waitForChannels(1, kBound));

    constexpr int kCount = 3000;
    const std::string payload(1000, 'p');
    // The payload plus 200 bytes of allowance for what is sent around it, 1200 in all. It is the
    // margin by which the bound may be missed or passed.
    const uint64_t oneMessage = payload.size() + 200;
    struct Case {
        const char* name;
        bool receiverBusy;
    };
    const Case cases[] = {{"receiver keeping up", false}, {"receiver busy while the flood comes", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Holder holder;
        // Declared after the holder, so it is destroyed before it, also when an ASSERT leaves the
        // test early. The flag has to be set before the handler is removed, since removing it
        // waits for the call that is waiting for the flag.
        struct Release {
            Holder& holder;
            ChannelClientEndpoint& endpoint;
            // Waits for the handler to return before the holder goes.
            ~Release() {
                holder.released.store(true);
                endpoint.setCommandHandler(nullptr);
            }
        } release{holder, endpoint_};
        if (k.receiverBusy) {
            endpoint_.setCommandHandler(&holder);
            ASSERT_TRUE(peer::PeerChannels::sendCommand(*side_, 7102, 1, "log off"));
            // The flood may start only when the receiver is really caught in the handler;
            // otherwise this case would be no different from the first.
            ASSERT_TRUE(eventually([&] { return holder.entered.load(); }));
        }
        // Runs on its own thread because sending blocks once the socket is full. A failed send
        // ends the loop, which lets the thread be joined after a lost connection.
        std::thread flood([&] {
            for (int i = 0; i < kCount; ++i) {
                if (!peer::PeerChannels::sendObject(*side_, ch, new ChannelTextObj(payload))) break;
            }
        });
        // The connection reads up to the bound (a message moved to the channel
        // queue may count a little less there), then the socket holds the rest.
        EXPECT_TRUE(eventually([&] { return c->rxBytesWaiting() + oneMessage > kHigh; }));
        holder.released.store(true);
        // Waits until the receiver has moved all that was read into the channel queue, so the
        // number sampled below is no longer growing from that side.
        EXPECT_TRUE(eventually([&] { return !c->isMsgAvail(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const size_t queued = endpoint_.channels().queuedCount();
        EXPECT_LT(queued, size_t(kCount));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Two samples 100 ms apart must agree: with nobody reading, no further message gets
        // through although the sender still has more to send.
        EXPECT_EQ(endpoint_.channels().queuedCount(), queued);
        // Only the message being read when the bound was last not passed may
        // still come in: nothing counted grows on its way to the channel queue.
        EXPECT_LE(endpoint_.channels().queuedBytes(), kHigh + oneMessage);
        EXPECT_LE(c->rxBytesWaiting(), kHigh + oneMessage);

        // Reading lets the rest come, every object in order.
        int received = 0;
        EXPECT_TRUE(eventually(
            [&] {
                // Takes all there is in each round, which brings the counted bytes down and lets
                // the socket be read again. A flood of 3000 messages needs many such rounds, hence
                // the longer time limit.
                while (HvObject* o = endpoint_.getMsg(ch)) {
                    delete o;
                    ++received;
                }
                return received == kCount;
            },
            4 * kBound));
        // Joining has to wait until here, since before the reading began the sender could be stuck
        // in a full socket.
        flood.join();
        EXPECT_EQ(received, kCount);
        // The last message stays counted until the receive thread lets go of it,
        // which may come just after its object reached the channel queue.
        EXPECT_TRUE(eventually([&] { return c->rxHeldElsewhere() == 0 && c->rxBytesWaiting() == 0; }))
            << "held elsewhere " << c->rxHeldElsewhere() << ", waiting " << c->rxBytesWaiting();
    }
}

TEST_F(EndpointTest, FuzzedChannelMessagesNeverHurtTheReceiver) {
    start();
    const int32_t ch = endpoint_.openChannel(new NullProc);
    ASSERT_TRUE(channels_.waitForChannels(1, kBound));

    // Valid archives to cut and bend.
    std::vector<std::string> valid;
    {
        GenericChannelMsg g;
        g.code = 5;
        // Gives the slots texts of growing length, from 0 to 21 characters, and two unusual slots,
        // a text object and a null. Cuts and changed bytes can then hit many different places.
        for (int i = 0; i < GenericChannelMsg::slots; ++i) {
            g.numbers[size_t(i)] = i * 1000;
            g.texts[size_t(i)] = std::string(size_t(i) * 3, char('a' + i));
        }
        g.setObject(3, new ChannelTextObj("inner"));
        g.setObject(5, nullptr);
        valid.push_back(nettest::storeObject(&g));
    }
    {
        auto cmd = std::make_unique<TaskCmd_IsSysTaskActive>(2, 57346);
        valid.push_back(nettest::storeObject(cmd.get()));
    }
    {
        // Nested past what an untrusted read accepts.
        auto outer = std::make_unique<GenericChannelMsg>();
        GenericChannelMsg* inner = outer.get();
        // Builds a chain of 100 messages below the outer one, each owning the next through slot 0.
        // The walking pointer is borrowed; deleting the outer message deletes the whole chain.
        for (int depth = 0; depth < 100; ++depth) {
            auto* deeper = new GenericChannelMsg;
            inner->setObject(0, deeper);
            inner = deeper;
        }
        valid.push_back(nettest::storeObject(outer.get()));
    }
    // One object referenced from two slots, and a message holding itself.
    nettest::Bytes twice;
    twice.newClass("GenericChannelMsg").i32(1);
    // The message class is 1, the message 2, ChannelLongObj class 3 and its object 4. Slot 1
    // therefore refers to slot 0's object again, and slot 2 to the message itself.
    twice.i32(0).str("").newClass("ChannelLongObj").i32(5);
    twice.i32(0).str("").objectRef(4);
    twice.i32(0).str("").objectRef(2);
    for (int i = 3; i < 8; ++i) twice.i32(0).str("").null();
    valid.push_back(twice);
    // Huge counts: a long text announcing four gigabytes.
    valid.push_back(nettest::Bytes().newClass("ChannelTextObj").u8(0xFF).word(0xFFFF).i32(-1).str() + "abc");

    // A fixed seed makes each run send the same bytes, so a failure can be repeated.
    std::mt19937 random(20261215);
    // Gives a number from 0 to n - 1, and 0 for n = 0, where the remainder would be undefined.
    auto below = [&](size_t n) { return n ? size_t(random() % n) : 0; };
    constexpr int kCases = 1500;
    for (int i = 0; i < kCases; ++i) {
        std::string bytes;
        // Turns through the four kinds by case number, so each gets 375 of the 1500 messages.
        switch (i % 4) {
            case 0: {  // random bytes
                bytes.resize(below(64));
                for (char& b : bytes) b = char(random());
                break;
            }
            case 1: {  // a valid archive cut short
                const std::string& v = valid[below(valid.size())];
                // The length is always below the full size, so at least one byte is missing, and
                // the result may be empty.
                bytes = v.substr(0, below(v.size()));
                break;
            }
            case 2: {  // bytes bent: counts and references become anything
                bytes = valid[below(valid.size())];
                // Changes one to four bytes, about half of them to 0xFF, the value that starts the
                // long form of a text length in the sample above. Plain random bytes would hit it
                // rarely.
                for (int flips = 1 + int(below(4)); flips > 0; --flips) {
                    bytes[below(bytes.size())] = char(random() % 2 ? 0xFF : random());
                }
                break;
            }
            // Sends a sample as it stands. That does not make it acceptable: the deep chain and
            // the repeated references are refused even when whole.
            default:
                bytes = valid[below(valid.size())];
                break;
        }
        ASSERT_TRUE(
            peer::PeerChannels::sendBlob(*side_, ch, std::vector<uint8_t>(bytes.begin(), bytes.end())));
        while (HvObject* o = endpoint_.getMsg(ch)) delete o;
    }
    // The marker that ends the run: when it is taken from the channel, the receiver has worked
    // through all 1500 messages and can still deliver.
    peer::PeerChannels::sendObject(*side_, ch, new ChannelTextObj("end"));
    bool ended = false;
    EXPECT_TRUE(eventually([&] {
        while (HvObject* o = endpoint_.getMsg(ch)) {
            auto* t = dynamic_cast<ChannelTextObj*>(o);
            ended = ended || (t && t->m_text == "end");
            delete o;
        }
        return ended;
    }));
    EXPECT_GT(endpoint_.droppedCount(), 0u);
    // The bytes counted for the messages that were accepted have all been given back, and those of
    // refused messages did not stay behind.
    EXPECT_EQ(endpoint_.channels().queuedBytes(), 0u);
    EXPECT_FALSE(endpoint_.connectionLost());
    EXPECT_TRUE(endpoint_.isRunning());
}

TEST_F(EndpointTest, PeerProceduresPlayTheirScriptedFaults) {
    for (const char* procedure : {"NullProc", "TaskTrackProc"}) {
        channels_.onProcedure(procedure, [](peer::PeerChannels::Arrival&) {
            peer::PeerChannels::Answers answers;
            answers.push_back(std::make_unique<ChannelLongObj>(1));
            return answers;
        });
    }
    // With this fault the peer sends a text object in place of the scripted number, so the client
    // gets a class it did not expect, on the right channel.
    channels_.setFault("TaskTrackProc", peer::PeerChannels::Fault::wrongClass);
    start();
    const int32_t plain = endpoint_.openChannel(new NullProc);
    const int32_t task = endpoint_.openChannel(new TaskTrackProc);
    endpoint_.sendMsg(task, new ChannelLongObj(0));
    std::unique_ptr<HvObject> foreign = next(task);
    ASSERT_NE(as<ChannelTextObj>(foreign), nullptr);
    EXPECT_EQ(as<ChannelTextObj>(foreign)->m_text, "foreign");

    // Silence: nothing comes, while a later answer on another channel does.
    channels_.setFault("NullProc", peer::PeerChannels::Fault::silence);
    endpoint_.sendMsg(plain, new ChannelLongObj(0));
    endpoint_.sendMsg(task, new ChannelLongObj(0));
    next(task);
    // The request on the plain channel was sent first. As the later one has been answered, an
    // answer to the first would be here by now, so the empty channel means silence and not delay.
    EXPECT_EQ(endpoint_.getMsg(plain), nullptr);
    // One request before the silence and two after it: a request the peer does not answer still
    // counts as arrived.
    EXPECT_EQ(channels_.arrivals(), 3u);

    // A drop ends the connection.
    channels_.setFault("NullProc", peer::PeerChannels::Fault::drop);
    endpoint_.sendMsg(plain, new ChannelLongObj(0));
    EXPECT_TRUE(eventually([&] { return endpoint_.connectionLost(); }));
}

TEST_F(EndpointTest, PeerDeliversBroadcastsToItsOtherConnections) {
    start();
    ChannelClientEndpoint other;
    HvConnector* c2 = connectClient();
    ASSERT_TRUE(other.create(c2));
    // Both clients open the channel for notices under the same fixed number, because a broadcast
    // names one channel number for all its receivers.
    constexpr int32_t kNotices = 2000000001;
    const int32_t ch = endpoint_.openChannel(new NullProc);
    endpoint_.openChannel(kNotices, new NullProc);
    const int32_t otherCh = other.openChannel(new NullProc);
    other.openChannel(kNotices, new NullProc);
    ASSERT_TRUE(channels_.waitForChannels(4, kBound));

    // The sender's request reaches the other connection only, numbered.
    endpoint_.sendMsg(ch, new BeginBroadcastObjectMsg(kNotices, false, false, new BroadcastFilter,
                                                      new SimpleBroadcastMsg("JD", "hello")));
    HvObject* got = nullptr;
    ASSERT_TRUE(eventually([&] { return (got = other.getMsg(kNotices)) != nullptr; }));
    std::unique_ptr<HvObject> first(got);
    ASSERT_NE(as<SimpleBroadcastMsg>(first), nullptr);
    // The message was built without a number; the peer assigns 1 to the first broadcast and counts
    // on from there.
    EXPECT_EQ(as<SimpleBroadcastMsg>(first)->broadcastNo, 1);
    EXPECT_EQ(as<SimpleBroadcastMsg>(first)->sender, "JD");
    EXPECT_EQ(as<SimpleBroadcastMsg>(first)->text, "hello");
    other.sendMsg(otherCh, new BroadcastAckMsg(1));

    // The peer's own broadcast goes to both; the sender's first is this one.
    SimpleBroadcastMsg notice("service", "to all");
    // Null means that no connection is left out as the sender, so the call reports both as
    // reached.
    EXPECT_EQ(channels_.broadcast(nullptr, kNotices, notice), 2);
    std::unique_ptr<HvObject> own = next(kNotices);
    ASSERT_NE(as<SimpleBroadcastMsg>(own), nullptr);
    // The first object on the sender's own notice channel has number 2. Had the peer sent
    // broadcast 1 back to its sender, that one would have come out here.
    EXPECT_EQ(as<SimpleBroadcastMsg>(own)->broadcastNo, 2);
    EXPECT_TRUE(eventually([&] { return channels_.acknowledged() == std::vector<int32_t>{1}; }));
    // The second endpoint is not the fixture's, so it is stopped here, while the manager that gets
    // its connection back is still running.
    other.stopRun();
}

TEST_F(EndpointTest, AHandlerMayStopTheEndpointFromTheReceiver) {
    struct Stopper : ServerCommandHandler {
        explicit Stopper(ChannelClientEndpoint& e) : endpoint(e) {}
        void onEndProcess() override {
            // Called on the receiver thread, which cannot wait for its own end. The call just
            // marks the endpoint as stopping and returns; a later stop from another thread
            // finishes the job.
            endpoint.stopRun();
            called.store(true);
        }
        ChannelClientEndpoint& endpoint;
        std::atomic<bool> called{false};
    } stopper(endpoint_);
    start();
    endpoint_.setCommandHandler(&stopper);
    ASSERT_TRUE(peer::PeerChannels::sendCommand(*side_, 7100));
    ASSERT_TRUE(eventually([&] { return stopper.called.load(); }));
    EXPECT_TRUE(endpoint_.isStopping());
    // The second stop is needed and not a repetition: until it has run, the connection is still
    // with the endpoint, and the peer would wait in vain for the close.
    endpoint_.stopRun();  // waits for the receiver, then gives the connection back
    EXPECT_TRUE(side_->waitForClientClose(kBound));
    EXPECT_FALSE(endpoint_.connectionLost());
    endpoint_.setCommandHandler(nullptr);
}

TEST_F(EndpointTest, WhatCameBeforeTheCloseIsStillActedOn) {
    // Declared before the endpoint, so it still exists when the endpoint is destroyed. Here no
    // manager owns the connection.
    ClosingConnector connection;
    ChannelClientEndpoint endpoint;
    RecordingCommands commands;
    endpoint.setCommandHandler(&commands);
    ASSERT_TRUE(endpoint.create(&connection));
    const int32_t ch = endpoint.openChannel(new NullProc);

    const std::unique_ptr<ProtocolMsg> first = serviceMsg(chnlcode::channelMsg, ch, nullptr, new ChannelLongObj(1));
    const std::unique_ptr<ProtocolMsg> notice = serviceMsg(chnlcode::reaperNotice, 3, "reset", nullptr);
    const std::unique_ptr<ProtocolMsg> last =
        serviceMsg(chnlcode::channelMsg, ch, nullptr, new ChannelTextObj("last word"));
    // Puts a notice between two objects, so the test covers both ways a message can go, to a
    // channel queue and to the handler, after the close has become known.
    connection.queueUnannouncedThenClose({first.get(), notice.get(), last.get()});

    // The receiver tells of the lost connection only once it has acted on them.
    ASSERT_TRUE(eventually([&] { return endpoint.connectionLost(); }));
    // No polling is needed: the loss is reported after the last message has been handled, so both
    // objects are already queued, in the order they were sent.
    std::unique_ptr<HvObject> one(endpoint.getMsg(ch));
    std::unique_ptr<HvObject> two(endpoint.getMsg(ch));
    ASSERT_NE(as<ChannelLongObj>(one), nullptr);
    EXPECT_EQ(as<ChannelLongObj>(one)->m_long, 1);
    ASSERT_NE(as<ChannelTextObj>(two), nullptr);
    EXPECT_EQ(as<ChannelTextObj>(two)->m_text, "last word");
    EXPECT_EQ(endpoint.getMsg(ch), nullptr);
    EXPECT_EQ(commands.noticesSeen(), std::vector<std::string>{"3:reset"});
    endpoint.stopRun();
    endpoint.setCommandHandler(nullptr);
}
