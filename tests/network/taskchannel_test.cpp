// The task channel: the filter that picks a command's acknowledgement, the
// answer without a service, and the server tracker over loopback against a
// peer whose task table is a real TaskTrackingServer.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "network/conman.h"
#include "network/netmsgs.h"
#include "network/netregister.h"
#include "network/boundedwait.h"
#include "network/taskchannel.h"
#include "network/tcpsocket.h"
#include "net_log_fixture.h"
#include "net_test_support.h"
#include "support/peer_service.h"
#include "support/peer_service_channels.h"
#include "support/peer_service_tasks.h"
#include "tasks/task_fixture.h"

namespace {

using namespace nettest;
using tasktest::taskRow;

// Matching takes both the number and the kind of object. An error answer counts as an
// acknowledgement, a command with the same number does not, and a null pointer is simply no match.
TEST(TaskMsgFilter, AcceptsOnlyTheAcknowledgementOfItsCommand) {
    TaskMsgFilter filter(12);
    TaskCmdAck_Bool mine;
    mine.msgId = 12;
    TaskCmdError error;  // an acknowledgement all the same
    error.msgId = 12;
    TaskCmdAck_Bool older;
    older.msgId = 11;
    TaskCmd_GetUserCount command;  // a command carrying the number is no answer
    command.msgId = 12;
    EXPECT_TRUE(filter.isMatch(&mine));
    EXPECT_TRUE(filter.isMatch(&error));
    EXPECT_FALSE(filter.isMatch(&older));
    EXPECT_FALSE(filter.isMatch(&command));
    EXPECT_FALSE(filter.isMatch(nullptr));
}

// Frames of type 1026 with the given protocol code.
size_t protocolFrames(const std::vector<peer::Frame>& frames, int32_t code) {
    // A frame of the right type whose body cannot be unpacked is not counted, so damaged frames
    // lower the count instead of stopping the test.
    return size_t(std::count_if(frames.begin(), frames.end(), [code](const peer::Frame& f) {
        if (f.header.typeId != netmsg::protocolMsg) return false;
        ProtocolMsg msg;
        msg.init();
        return msg.unpack(f.body.data(), f.body.size()) && msg.getCode() == code;
    }));
}

// The filler's text is 1499 times X and a closing zero, 1500 bytes. It is searched for within the
// body because its packed length stands in front of it.
bool isFiller(const peer::Frame& f) {
    if (f.header.typeId != netmsg::fillerMsg) return false;
    std::string run(1499, 'X');
    run.push_back('\0');
    return std::search(f.body.begin(), f.body.end(), run.begin(), run.end()) != f.body.end();
}

// Runs real clients against a peer service on the loopback address. The peer answers from its own
// task table, which the tests can look into to see what a command really did.
class TaskChannelLoopback : public tasktest::TaskFolderTest {
protected:
    void SetUp() override {
        TaskFolderTest::SetUp();
        platform::setClock(nullptr);  // a real peer answers in real time
        registerNetworkClasses();
        startFastManager(manager_);
    }
    // The clients are stopped and deleted first because they work on the manager's connectors.
    // Only then is the manager stopped, and the base class cleans up last.
    void TearDown() override {
        for (auto& c : clients_) c->stopRun();
        clients_.clear();
        EXPECT_TRUE(manager_.stop());
        TaskFolderTest::TearDown();
    }

    // A client connected to the peer with its task channel open; the peer's side of it in `side`.
    TaskTrackingChannelClient& connect(std::shared_ptr<peer::PeerConnection>& side, bool available = true) {
        // Both counts are taken before connecting, so that the waits below pick out the new
        // connection and the new channel when a test connects more than once.
        const size_t index = peer_.connectionCount();
        const size_t opened = channels_.channels().size();
        HvTcpCreateOptions options;
        options.host = "127.0.0.1";
        options.port = peer_.port();
        HvConnector* c = manager_.createClientConnector(&options);
        EXPECT_TRUE(manager_.connectToService(c, "InstMonChannelService_V0.1"));
        EXPECT_TRUE(eventually([&] { return c->polledWaitForConnect() == 1; }));
        side = peer_.waitForConnection(index, kBound);
        EXPECT_NE(side, nullptr);
        clients_.push_back(std::make_unique<TaskTrackingChannelClient>());
        TaskTrackingChannelClient& client = *clients_.back();
        EXPECT_TRUE(client.create(c));
        client.openChannel_taskTrackProc();
        // The flag is set by hand here. With false the client answers commands itself and sends
        // nothing.
        client.m_directorAvailable = available;
        // Waits until the peer has seen the channel open, so a test starts with both ends ready.
        EXPECT_TRUE(channels_.waitForChannels(opened + 1, kBound));
        return client;
    }

    size_t rows() {
        return peerTable_.withTable([](TaskTrackingServer& t) { return size_t(t.getElementCount()); });
    }
    bool hasRow(int32_t login, int32_t taskId, char mode) {
        return peerTable_.withTable(
            [&](TaskTrackingServer& t) { return t.getElement(login, taskId, mode) != nullptr; });
    }

    // Members are destroyed in reverse order, so the clients go before the manager. The peer's
    // channels are built on the peer and its task table on the channels, so these three have to
    // keep their order.
    ScratchNetLog netLog_;
    HvConnectionManager manager_;
    peer::PeerService peer_;
    peer::PeerChannels channels_{peer_};
    peer::PeerTaskTable peerTable_{channels_};
    std::vector<std::unique_ptr<TaskTrackingChannelClient>> clients_;
};

TEST_F(TaskChannelLoopback, WithoutTheServiceEveryCommandGetsANullAnswerAtOnce) {
    std::shared_ptr<peer::PeerConnection> side;
    TaskTrackingChannelClient& client = connect(side, false);
    const size_t framesBefore = side->frames().size();

    auto command = std::make_unique<TaskCmd_GetUserCount>(int16_t(20));
    // The number is read before the command is moved away, since the pointer is empty afterwards.
    const int32_t id = command->msgId;
    std::unique_ptr<TaskCmdAck> ack = client.sendTaskTrackMsg(std::move(command));
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->GetRuntimeClass(), NullTaskCmdAck::GetThisClass());
    EXPECT_EQ(ack->msgId, id);
    TaskCommand op;
    op.op = TaskOp::getUserCount;
    // The same answer through send(), which turns the null acknowledgement into a reply kind of
    // its own.
    EXPECT_EQ(client.send(op).kind, TaskReply::nullAck);

    // This wait is meant to run out: it gives a stray frame time to arrive before its absence
    // counts.
    EXPECT_TRUE(eventually([&] { return side->frames().size() > framesBefore; }, 50) == false)
        << "nothing went to the service";
    EXPECT_EQ(peerTable_.commands().size(), 0u);
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 0);
}

TEST_F(TaskChannelLoopback, TrackerLogsInIsRefusedThenStartsAndEndsItsTask) {
    std::shared_ptr<peer::PeerConnection> sideA, sideB;
    TaskTrackingChannelClient& clientA = connect(sideA);
    TaskTrackingChannelClient& clientB = connect(sideB);

    // Another run, on another connection, holds an exclusive task of the system.
    TaskCommand login;
    login.op = TaskOp::addNewUser;
    // The row goes out with user number 0. The service gives out the login number and returns it
    // in the reply's row.
    login.row = taskRow(20, 0, "BOB", 0, ' ');
    TaskReply bob = clientB.send(login);
    ASSERT_EQ(bob.kind, TaskReply::expected);
    ASSERT_EQ(bob.code, 0) << bob.text;
    const int32_t bobLogin = bob.row.m_userNum;
    ASSERT_NE(bobLogin, 0);
    TaskCommand exclusive;
    exclusive.op = TaskOp::addTableRec;
    // Mode 'E' makes the task exclusive, so another login on system 20 cannot start its own task
    // while this row stands.
    exclusive.row = taskRow(20, bobLogin, "BOB", 4001, 'E', 'W');
    ASSERT_EQ(clientB.send(exclusive).code, 0);

    // Creating the tracker logs in over client A and leaves the new login number in the global
    // variables, where it is read below.
    TaskTrackingClient tracker(20, nullptr, &clientA);
    ASSERT_TRUE(tracker.taskRecordWritten());
    const int32_t ownLogin = gv->gvLoginNumber;
    EXPECT_NE(ownLogin, 0);
    EXPECT_NE(ownLogin, bobLogin);
    EXPECT_TRUE(peerTable_.withTable([&](TaskTrackingServer& t) { return t.isLoginInTable(ownLogin); }));

    TaskStartRec conversion;
    conversion.taskId = 57346;
    conversion.multSingExcl = 'O';
    conversion.readWrite = 'W';
    std::string message;
    // A result of zero means the task was started. A refusal gives a number from 2 to 5 here,
    // fills the message and leaves no row in the service's table.
    const int refused = tracker.startTask(&conversion, true, nullptr, false, &message);
    EXPECT_GE(refused, 2);
    EXPECT_LE(refused, 5);
    EXPECT_FALSE(message.empty());
    EXPECT_FALSE(hasRow(ownLogin, 57346, 'O'));

    // The other run ends its task and leaves.
    TaskCommand bobEnds;
    bobEnds.op = TaskOp::delTableRec;
    bobEnds.row = taskRow(20, bobLogin, "BOB", 4001, 'E', 'W');
    ASSERT_EQ(clientB.send(bobEnds).code, 0);
    TaskCommand bobLeaves;
    bobLeaves.op = TaskOp::resetUser;
    bobLeaves.row = taskRow(20, bobLogin, "BOB", 0, ' ');
    bobLeaves.flag2 = true;  // force
    EXPECT_EQ(clientB.send(bobLeaves).kind, TaskReply::expected);
    EXPECT_FALSE(peerTable_.withTable([&](TaskTrackingServer& t) { return t.isLoginInTable(bobLogin); }));

    // The same request is accepted once the other run has ended its task and left. This time the
    // row is in the peer's table, and the tracker notes that it holds the system.
    EXPECT_EQ(tracker.startTask(&conversion, true, nullptr, false, &message), 0) << message;
    EXPECT_TRUE(hasRow(ownLogin, 57346, 'O'));
    EXPECT_TRUE(tracker.exclusiveActive());
    tracker.endTask(57346, true, 0);
    EXPECT_FALSE(hasRow(ownLogin, 57346, 0));
    EXPECT_FALSE(tracker.exclusiveActive());
    // Neither the refusal nor the later start counts as an error: nothing was reported, and no
    // wait window was opened.
    EXPECT_TRUE(handler_.reports.empty());
    EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 0);

    // Every command went on the task channel with a filler right behind it.
    const size_t commands = peerTable_.commands().size();
    // The answer can come back before the peer has read the last command's filler.
    std::vector<peer::Frame> frames;
    ASSERT_TRUE(eventually([&] {
        frames = sideA->frames();
        return !frames.empty() && isFiller(frames.back());
    }));
    // Counts the commands among the frames on the tracker's own connection. The peer's table has
    // seen the commands of both connections, so it holds four more: the other run's login, task
    // start, task end and leave.
    const size_t sent = protocolFrames(frames, 6102);
    EXPECT_GE(sent, 5u);
    EXPECT_EQ(commands, sent + 4u) << "and the other run's four";
    size_t followed = 0;
    // Looks at each command frame together with the one after it. A command at the very end would
    // not count as followed, and the comparison below would fail.
    for (size_t i = 0; i + 1 < frames.size(); ++i) {
        if (protocolFrames({frames[i]}, 6102) == 1) followed += isFiller(frames[i + 1]) ? 1 : 0;
    }
    EXPECT_EQ(followed, sent);
}

TEST_F(TaskChannelLoopback, StaleAcknowledgementIsPassedOver) {
    std::shared_ptr<peer::PeerConnection> side;
    TaskTrackingChannelClient& client = connect(side);
    // One below the next number to be given out, so it belongs to an earlier command and cannot
    // match the one sent here.
    const int32_t stale = TaskCmd::peekNextMsgId() - 1;
    peerTable_.sendStaleAckFirst(stale);

    TaskCommand count;
    // No task runs on system 20, so the true answer is false. The stale acknowledgement says true,
    // which makes a mix-up visible in the value as well as in the number.
    count.op = TaskOp::isSysTaskActive;
    count.systemNo = 20;
    auto command = makeTaskCmd(count);
    const int32_t id = command->msgId;
    std::unique_ptr<TaskCmdAck> ack = client.sendTaskTrackMsg(std::move(command));
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->msgId, id);
    EXPECT_FALSE(static_cast<TaskCmdAck_Bool*>(ack.get())->value) << "the stale one said true";
    // The stale acknowledgement stays queued, never taken as an answer.
    std::unique_ptr<HvObject> left(client.getMsg(client.channelNo_taskTrackProc));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(static_cast<TaskCmdAck*>(left.get())->msgId, stale);
}

TEST_F(TaskChannelLoopback, EndpointSourceTestsTheLinkAndAsksForTheTraceback) {
    std::shared_ptr<peer::PeerConnection> side;
    TaskTrackingChannelClient& client = connect(side);
    channels_.setTraceback("serving side: task channel idle");
    EndpointWaitSource source(client, client.channelNo_taskTrackProc);
    EXPECT_FALSE(source.connectionClosed());
    EXPECT_FALSE(source.connectionLost());

    ASSERT_TRUE(source.startLinkTest("ConnectionTestService_v1"));
    EXPECT_TRUE(source.holdsLinkTest());
    // The poll answers 1 once the test connection stands, and -1 when no link test is held, as
    // checked further down.
    EXPECT_TRUE(eventually([&] { return source.pollLinkTest() == 1; }));
    // The client's own connection has index 0 at the peer, so the link test's connection is index
    // 1.
    std::shared_ptr<peer::PeerConnection> test = peer_.waitForConnection(1, kBound);
    ASSERT_NE(test, nullptr);
    EXPECT_EQ(test->serviceName(), "ConnectionTestService_v1");
    source.releaseLinkTest("link test over");
    EXPECT_FALSE(source.holdsLinkTest());
    EXPECT_EQ(source.pollLinkTest(), -1) << "nothing held";

    EXPECT_EQ(source.serviceTraceback(), "serving side: task channel idle");
    // The request for the traceback names the client's connection by its id, so the peer knows
    // which one is meant.
    EXPECT_EQ(channels_.tracebackRequests(), std::vector<int32_t>{side->connectionId()});

    side->closeNow();
    EXPECT_TRUE(eventually([&] { return source.connectionClosed() && source.connectionLost(); }));
}

// The whole minute on the fake clock against the real peer: a yield of the busy
// start takes a millisecond, the traceback's polls get a little real time, and
// the clock stops (in real time, bounded) where the peer must have done its part.
class TaskChannelSilence : public TaskChannelLoopback {
protected:
    void runOnFakeClock(TaskTrackingChannelClient& client, const std::function<void(uint64_t)>& atMs) {
        start_ = clock_.tickCount64();
        // The link test's connection is the next one made.
        const int32_t testId = client.connector()->getId() + 1;
        // The hook runs at each sleep on the fake clock. A sleep of 0 would not move the time by
        // itself, so it is made to count as 1 ms. Sleeps of 10 ms or more also take a tenth of
        // their length in real time, which lets the receiving threads work: 50 ms on the clock
        // take 5 ms.
        clock_.setSleepHook([this, testId, atMs](uint32_t ms) {
            if (ms == 0) clock_.advance(1);
            if (ms >= 10) std::this_thread::sleep_for(std::chrono::microseconds(ms * 100));
            const uint64_t t = clock_.tickCount64() - start_;
            // Zero stands for not seen yet, so only the first sighting of the test connection is
            // kept.
            if (linkTestAt_ == 0 && manager_.getConnector(testId)) linkTestAt_ = t;
            atMs(t);
        });
        // The hook is in place before the clock is used. Real time comes back right after the
        // command, and the hook is then removed because it refers to variables of the calling
        // test.
        platform::setClock(&clock_);
        TaskCommand op;
        op.op = TaskOp::getUserCount;
        op.systemNo = 20;
        reply_ = client.send(op);
        platform::setClock(nullptr);
        clock_.setSleepHook(nullptr);
        elapsed_ = clock_.tickCount64() - start_;
    }
    uint64_t start_ = 0;
    uint64_t linkTestAt_ = 0;
    uint64_t elapsed_ = 0;
    TaskReply reply_;
};

TEST_F(TaskChannelSilence, UnansweredCommandEndsInTheTimeOutWithThePeersTraceback) {
    // Silence, or answers of a class that is no acknowledgement: those are
    // dropped, not taken for a broken program.
    for (auto fault : {peer::PeerChannels::Fault::silence, peer::PeerChannels::Fault::wrongClass}) {
        SCOPED_TRACE(int(fault));
        // Each round starts with a new client and empty reports. The link test's time has to go
        // back to zero, or the hook would keep the one from the round before.
        for (auto& c : clients_) c->stopRun();
        clients_.clear();
        handler_.clear();
        ui_.clear();
        linkTestAt_ = 0;
        std::shared_ptr<peer::PeerConnection> side;
        TaskTrackingChannelClient& client = connect(side);
        channels_.setFault("TaskTrackProc", fault);
        channels_.setTraceback("serving side: task channel idle");
        // Worked out here as well, since the callback below has to find the test connection by its
        // id.
        const int32_t testId = client.connector()->getId() + 1;
        bool linkChecked = false;

        // Halfway through the minute the callback holds the fake clock still until the test
        // connection has an outcome. Without this the rest of the minute could pass before the
        // peer's real answer arrives. The flag makes it happen once.
        runOnFakeClock(client, [&](uint64_t t) {
            if (linkChecked || t < 30000) return;
            linkChecked = true;
            // The test connection has had its answer before the minute is over.
            HvConnector* test = manager_.getConnector(testId);
            ASSERT_NE(test, nullptr);
            EXPECT_TRUE(eventually([&] { return test->polledWaitForConnect() != 0; }));
        });

        EXPECT_EQ(reply_.kind, TaskReply::none);
        // One report only, code 5208, and its message is the peer's traceback and not a text of
        // the client's own.
        ASSERT_EQ(handler_.codes(), std::vector<int>{5208});
        EXPECT_EQ(handler_.reports[0].message, "serving side: task channel idle");
        EXPECT_EQ(handler_.reports[0].location, 1);
        EXPECT_EQ(handler_.reports[0].source, "hvchannel");
        EXPECT_GE(elapsed_, 60000u);
        // At most 61 seconds for the wait and twice 15 for the traceback, 91 seconds in all on the
        // fake clock.
        EXPECT_LT(elapsed_, 61000u + 2 * 15000u) << "the minute, and the traceback's own bounds at most";
        // The link test begins about ten seconds into the silence; the few milliseconds of
        // tolerance allow for the steps of the clock.
        EXPECT_NEAR(double(linkTestAt_), 10001.0, 5.0);
        EXPECT_EQ(ui_.count(ui::Headless::Event::WaitOpened), 1);
        EXPECT_EQ(client.getMsg(client.channelNo_taskTrackProc), nullptr) << "nothing left behind";
        // The log is not emptied between the rounds, so silence has to come first: after the
        // wrong-class round the line stays in the log.
        const bool dropped =
            netLog_.text().find("dropped an object of class ChannelTextObj") != std::string::npos;
        EXPECT_EQ(dropped, fault == peer::PeerChannels::Fault::wrongClass);
        EXPECT_FALSE(client.m_directorAvailable);
        // Unanswered once, the service counts as gone: the next command is answered at once.
        TaskCommand op;
        op.op = TaskOp::getUserCount;
        const size_t commands = peerTable_.commands().size();
        // The peer's command count stays the same, which shows that the answer was made by the
        // client itself.
        EXPECT_EQ(client.send(op).kind, TaskReply::nullAck);
        EXPECT_EQ(peerTable_.commands().size(), commands);
    }
}

TEST_F(TaskChannelSilence, DropMidWaitStartsTheLinkTestAtOnceAndReportsTheLostConnection) {
    std::shared_ptr<peer::PeerConnection> side;
    TaskTrackingChannelClient& client = connect(side);
    channels_.setFault("TaskTrackProc", peer::PeerChannels::Fault::drop);
    bool dropSeen = false;

    // At the first sleep the callback waits in real time until the client has noticed the closed
    // connection, while the fake clock stands still. The loss therefore falls at the start of the
    // minute.
    runOnFakeClock(client, [&](uint64_t) {
        if (dropSeen) return;
        // The peer drops the connection on the command: let the receiver see it.
        dropSeen = true;
        EXPECT_TRUE(eventually([&] {
            return client.connector()->getConnState() == connstate::closed && client.connectionLost();
        }));
    });

    EXPECT_EQ(reply_.kind, TaskReply::none);
    // A lost connection has its own code, 5207, and a fixed message, since there is no link left
    // to fetch a traceback over.
    ASSERT_EQ(handler_.codes(), std::vector<int>{5207});
    EXPECT_EQ(handler_.reports[0].message, "Task tracking lost network connection");
    // The link test does not wait for the ten seconds that silence takes, because the closed
    // connection ends the first wait.
    EXPECT_LT(linkTestAt_, 100u) << "the first wait ended with the connection";
    // The command still takes the full minute before it gives up, but no time is added for a
    // traceback.
    EXPECT_GE(elapsed_, 60000u);
    EXPECT_LT(elapsed_, 61000u);
}

}  // namespace
