// The connector's parts that need no socket: header, queues, samples, taking
// messages, reply matching, the log switch, and the process's manager share.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "network/conman.h"
#include "network/connector.h"
#include "net_test_support.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/globals.h"
#include "support/recording_handler.h"
#include "support/temp_folder.h"

namespace {

using namespace nettest;

HvMemBlock blockOf(const Bytes& bytes) {
    // malloc(0) may return null, so an empty body still asks for one byte and the block holds a
    // real pointer.
    HvMemBlock b(static_cast<uint8_t*>(std::malloc(bytes.size() ? bytes.size() : 1)));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(b.get(), bytes.data(), bytes.size());
    return b;
}

// A connector fed by hand, as the receive thread feeds it.
class FedConnector : public HvConnector {
public:
    FedConnector() : HvConnector(nullptr, HvCreateOptions()) {}
    // Takes the header's length from the body itself, so the two agree, and hands both straight to
    // handleReceived. A test can then call getMsg on the same thread, with no waiting.
    void receive(uint8_t queue, uint32_t type, const Bytes& body) {
        NetMsgHeader h;
        h.queue = queue;
        h.typeId = type;
        h.length = uint32_t(body.size());
        handleReceived(h, blockOf(body));
    }
};

// Packs a protocol message with only its code, sequence and first string set; the other members
// stay as init() leaves them.
Bytes protocolBody(int32_t code, int32_t seq, const char* text) {
    ProtocolMsg m;
    m.init();
    m.setCode(code);
    m.setSeq(seq);
    m.setStr(0, text);
    return bodyOf(m);
}

}  // namespace

// Byte 0 is the queue, bytes 1 to 12 are reserved, 13 to 16 hold the type and 17 to 20 the length.
// The type 1026 is 0x0402, so it travels as 02 04 00 00.
TEST(NetMsgHeaderTest, TwentyOneLittleEndianBytes) {
    NetMsgHeader h;
    h.queue = 3;
    h.typeId = 1026;
    h.length = 0x01020304;
    uint8_t wire[NetMsgHeader::kSize];
    h.encode(wire);
    const Bytes expected = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x04, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(Bytes(wire, wire + sizeof wire), expected);
    Bytes odd = expected;
    odd[1] = 0x55;   // reserved bytes are ignored
    // Byte 15 is the type's third byte, so the type now reads 0x00070402. The check below
    // therefore masks it with 0xFFFF before comparing it with 1026.
    odd[15] = 0x07;  // a type with high bits: its low 16 name the class
    const NetMsgHeader back = NetMsgHeader::decode(odd.data());
    EXPECT_EQ(back.queue, 3);
    EXPECT_EQ(back.typeId & 0xFFFF, 1026u);
    EXPECT_EQ(back.length, 0x01020304u);
}

// Ten queues are numbered 0 to 9, so the message for queue 12 lands in queue 9. It came before the
// one sent to 9 directly and so leaves before it.
TEST(NetMsgQueTest, LowerQueuesFirstThenOldestAndIndexesClamped) {
    NetMsgQue q(10);
    q.addMsg(1, 1, 10, blockOf(Bytes(10)));
    q.addMsg(12, 2, 20, blockOf(Bytes(20)));
    q.addMsg(0, 3, 30, blockOf(Bytes(30)));
    q.addMsg(1, 4, 40, blockOf(Bytes(40)));
    q.addMsg(9, 5, 50, blockOf(Bytes(50)));
    EXPECT_EQ(q.msgCount(), 5u);
    EXPECT_EQ(q.byteCount(), 150u);
    std::vector<std::pair<uint32_t, int>> order;
    while (auto node = q.getMsg()) order.emplace_back(node->header.typeId, node->header.queue);
    // Pairs of type and queue: type 2 reports queue 9, not the 12 it was added with, so the
    // clamped index is also what the header carries.
    const std::vector<std::pair<uint32_t, int>> expected = {{3, 0}, {1, 1}, {4, 1}, {2, 9}, {5, 9}};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(q.msgCount(), 0u);
    EXPECT_EQ(q.byteCount(), 0u);
}

// Samples are taken by queTick once the interval of 1000 ms has passed on the fake clock, and
// getTPStats gives the difference between two of them.
TEST(NetMsgQueTest, SamplesAndRates) {
    platform::FakeClock clock(5000);
    platform::ScopedClock scoped(clock);
    NetMsgQue q(10, 60, 1000);
    q.addMsg(1, 1, 300, blockOf(Bytes(300)));
    q.getMsg();
    clock.advance(999);
    q.queTick();  // not yet a full interval: no sample
    // Starting at -1 shows that getTPStats writes both results even when there is nothing to
    // compare: they come back as 0.
    double bytes = -1, ms = -1;
    q.getTPStats(NetMsgQue::removed, 10, bytes, ms);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(ms, 0);
    // The 999 ms from before and this one make the full interval, so the next tick takes a sample.
    clock.advance(1);
    q.queTick();
    // Three samples held: asking for 10 compares the newest with the oldest.
    q.getTPStats(NetMsgQue::removed, 10, bytes, ms);
    EXPECT_EQ(bytes, 300);
    EXPECT_EQ(ms, 1000);
    q.getTPStats(NetMsgQue::added, 1, bytes, ms);
    EXPECT_EQ(bytes, 300);

    // A ring of three given five samples keeps 5, 4 and 3. Index 0 is the newest, 2 the oldest,
    // and an index past the end, such as 10, gives the oldest too.
    TPQue ring(3);
    for (uint64_t i = 1; i <= 5; ++i) ring.addQue({i, double(i)});
    EXPECT_EQ(ring.count(), 3u);
    EXPECT_EQ(ring.getNode(0).tick, 5u);
    EXPECT_EQ(ring.getNode(2).tick, 3u);
    EXPECT_EQ(ring.getNode(10).tick, 3u);
}

// Two messages of one type, one of an unknown type and two that carry no content go in; three come
// out, the lower queue first.
TEST(ConnectorTest, TakesMessagesInOrderReusingOneObjectPerType) {
    FedConnector c;
    c.receive(1, netmsg::protocolMsg, protocolBody(6102, 1, "first"));
    c.receive(1, netmsg::protocolMsg, protocolBody(6102, 2, "second"));
    // No class answers to type 7777, so it comes out as a RawNetMsg that keeps the type number and
    // the bytes as they arrived.
    c.receive(5, 7777, {9, 8, 7});
    c.receive(1, netmsg::fillerMsg, {0, 0, 0, 0});
    c.receive(1, netmsg::keepAliveMsg, {0, 0, 0, 0});
    EXPECT_TRUE(c.rxReadyEvent.isSet());

    SerialObject* a = nullptr;
    ASSERT_TRUE(c.getMsg(a));
    EXPECT_STREQ(static_cast<ProtocolMsg*>(a)->getStr(0), "first");
    SerialObject* b = nullptr;
    ASSERT_TRUE(c.getMsg(b));
    // A message is good only until the next one of its type is taken: the pointer from the first
    // getMsg now reads "second". A caller that needs the earlier contents must copy them first.
    EXPECT_EQ(a, b);  // the same object, now holding the second
    EXPECT_STREQ(static_cast<ProtocolMsg*>(a)->getStr(0), "second");
    EXPECT_EQ(static_cast<ProtocolMsg*>(a)->getSeq(), 2);

    SerialObject* raw = nullptr;
    ASSERT_TRUE(c.getMsg(raw));
    ASSERT_EQ(raw->getTypeId(), netmsg::rawNetMsg);
    auto* r = static_cast<RawNetMsg*>(raw);
    EXPECT_EQ(r->getRawType(), 7777u);
    EXPECT_EQ(Bytes(r->rawBody(), r->rawBody() + r->rawLength()), (Bytes{9, 8, 7}));
    SerialObject* none = nullptr;
    EXPECT_FALSE(c.getMsg(none));  // filler and keep-alive were dropped on arrival
    // The event follows the queues: set while a message waits, cleared once getMsg finds nothing.
    EXPECT_FALSE(c.rxReadyEvent.isSet());
}

// With a code given, the code decides; with -1, the sequence numbers of request and reply must be
// equal. Either way the answer has to be a ProtocolReplyMsg.
TEST(ConnectorTest, RepliesMatchByCodeOrBySequence) {
    ProtocolMsg request;
    request.init();
    request.setSeq(5);
    ProtocolReplyMsg reply;
    reply.init();
    reply.setCode(11);
    reply.setSeq(9);
    ProtocolMsg notReply;
    notReply.init();
    notReply.setCode(11);
    notReply.setSeq(5);
    EXPECT_TRUE(HvConnector::isProtocolReply(&request, &reply, 11));  // sequence not compared
    EXPECT_FALSE(HvConnector::isProtocolReply(&request, &reply, 12));
    // The code is 11 and the sequence 5, both fitting, but a plain ProtocolMsg is no reply.
    EXPECT_FALSE(HvConnector::isProtocolReply(&request, &notReply, 11));
    // The request has sequence 5 and the reply 9; once the reply is set to 5 below, the same call
    // succeeds.
    EXPECT_FALSE(HvConnector::isProtocolReply(&request, &reply, -1));
    reply.setSeq(5);
    EXPECT_TRUE(HvConnector::isProtocolReply(&request, &reply, -1));
    EXPECT_TRUE(HvConnector::isProtocolMatch(&notReply, 11));
    // Code 0 accepts a protocol message of whatever code.
    EXPECT_TRUE(HvConnector::isProtocolMatch(&notReply, 0));
    EXPECT_FALSE(HvConnector::isProtocolMatch(&notReply, 10));
    // The mirror of the reply check: here a reply is turned down although its code is 11.
    EXPECT_FALSE(HvConnector::isProtocolMatch(&reply, 11));
}

TEST(ConnectorTest, LogIsWrittenOnlyWhenItExists) {
    testsupport::TempFolder folder;
    const std::string previous = netLogFolder();
    setNetLogFolder(folder.path());
    FedConnector c;
    c.log("nobody reads this");
    // Logging does not create the file; it has to be there before a line is kept.
    EXPECT_TRUE(testsupport::namesIn(folder.path()).empty());

    testsupport::writeNative(folder / "hvnetcom.log", "");
    // The log shows these values as month 3, day 4 and 05:06:07. The 0 between month and day does
    // not appear in it.
    platform::FakeClock clock(0, platform::LocalTime{2026, 3, 0, 4, 5, 6, 7, 0});
    platform::ScopedClock scoped(clock);
    // The log line names the computer and the user from the environment, so both are set to known
    // values, with the old ones kept for putting back.
    const auto computer = platform::getEnv("COMPUTERNAME");
    const auto user = platform::getEnv("USERNAME");
    platform::setEnv("COMPUTERNAME", "DESK");
    platform::setEnv("USERNAME", "ann");
    c.log("first");
    c.setLabel("DESK.0A1B");
    c.log("second");
    // A variable that was not set before is removed again, not left behind as an empty one.
    computer ? platform::setEnv("COMPUTERNAME", *computer) : platform::unsetEnv("COMPUTERNAME");
    user ? platform::setEnv("USERNAME", *user) : platform::unsetEnv("USERNAME");
    setNetLogFolder(previous);
    const std::string code = getProgramCode();
    // The sixth field is the connector's label, which reads <unknown> until setLabel is called.
    // Lines end in CR LF.
    EXPECT_EQ(testsupport::readNative(folder / "hvnetcom.log"),
              "03/04/2026 05:06:07,CLIENT,DESK,ann," + code + ",<unknown>,first\r\n" +
                  "03/04/2026 05:06:07,CLIENT,DESK,ann," + code + ",DESK.0A1B,second\r\n");
}

TEST(ConManShareTest, OneManagerForAllUsersUntilTheLast) {
    testsupport::InstalledRecordingHandler handler;
    ConManShare& share = ConManShare::instance();
    // The share belongs to the whole process, so a user left over from another test would upset
    // the counting below; the test stops here if there is one.
    ASSERT_EQ(share.users(), 0);
    HvManagerLimits limits;
    limits.loopMs = 5;
    limits.stopStepMs = 10;
    share.setLimits(limits);
    EXPECT_TRUE(share.useConMan());
    HvConnectionManager* first = ConManShare::manager();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(share.useConMan());
    EXPECT_EQ(ConManShare::manager(), first);
    // The manager reaches its running state some time after useConMan has returned, hence the
    // wait.
    EXPECT_TRUE(eventually([&] { return first->runState() == HvConnectionManager::running; }));
    share.releaseConMan();
    EXPECT_EQ(ConManShare::manager(), first);
    // The first release only lowers the count from 2 to 1; the manager stays the same object and
    // keeps running.
    EXPECT_EQ(first->runState(), HvConnectionManager::running);
    share.releaseConMan();
    EXPECT_EQ(ConManShare::manager(), nullptr);
    EXPECT_TRUE(handler.codes().empty());
    share.releaseConMan();  // one release too many
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"usageCount > 0"});
    // The limits outlast the manager in the shared object, so the defaults are put back for later
    // tests.
    share.setLimits(HvManagerLimits());
}

namespace {

// Keeps what the transport would send.
class CapturingConnector : public HvConnector {
public:
    explicit CapturingConnector(HvConnectionManager* m) : HvConnector(m, HvCreateOptions()) {}
    using HvConnector::sendMsg;
    // Copies the body out, since the block is released when this call ends.
    void sendMsg(int queue, uint32_t typeId, uint32_t length, HvMemBlock body) override {
        sent.push_back({queue, typeId, Bytes(body.get(), body.get() + length)});
    }
    struct Sent {
        int queue;
        uint32_t type;
        Bytes body;
    };
    std::vector<Sent> sent;
};

class NamedService : public HvService {
public:
    std::string getServiceName() const override { return "InstMonChannelService_V0.1"; }
};

}  // namespace

// Looks services up without regard to case, then follows the handshake reply a service sends when
// it accepts a connection.
TEST(HvServiceTest, ServicesByNameAndTheServersHandshakeReply) {
    HvConnectionManager manager;
    ASSERT_NE(manager.findService("INVALIDSERVICE"), nullptr);
    EXPECT_EQ(manager.findService("invalidservice")->serviceName(), "InvalidService");
    EXPECT_EQ(manager.findService("InstMonChannelService_V0.1"), nullptr);
    auto* service = new NamedService;
    service->serviceId = 77;
    service->replyQueue = 2;
    manager.add(service);
    EXPECT_EQ(manager.findService("instmonchannelservice_v0.1"), service);

    CapturingConnector c(&manager);
    ASSERT_TRUE(service->grantServiceConnect(&c));
    EXPECT_EQ(c.getConnState(), connstate::connected);
    ASSERT_EQ(c.sent.size(), 1u);
    EXPECT_EQ(c.sent[0].queue, 2);
    EXPECT_EQ(c.sent[0].type, netmsg::protocolReplyMsg);
    ProtocolReplyMsg reply;
    reply.init();
    ASSERT_TRUE(reply.unpack(c.sent[0].body.data(), c.sent[0].body.size()));
    // The reply's code is 11, its sequence number is the service's id and its first number is the
    // connector's id, so the client learns both ids from one message.
    EXPECT_EQ(reply.getCode(), 11);
    EXPECT_EQ(reply.getSeq(), 77);
    EXPECT_EQ(reply.getNum(0), c.getId());

    // Nothing waits to be sent: the connection has run dry; closed, it never will.
    EXPECT_TRUE(service->runDry(&c));
    c.setConnState(connstate::closed);
    EXPECT_FALSE(service->runDry(&c));
}

// The 6 counts the closing zero: a four-byte length of 6, five X and the zero, ten bytes in all.
TEST(ConnectorTest, FillerIsATextOfCapitalXOnQueueOne) {
    CapturingConnector c(nullptr);
    c.sendFillerMsg(6);
    ASSERT_EQ(c.sent.size(), 1u);
    EXPECT_EQ(c.sent[0].queue, 1);
    EXPECT_EQ(c.sent[0].type, netmsg::fillerMsg);
    EXPECT_EQ(c.sent[0].body, (Bytes{6, 0, 0, 0, 'X', 'X', 'X', 'X', 'X', 0}));
    c.sendProtocolMsg(-1, 6100, 3, nullptr);
    c.sendProtocolMsg(4, 6101, 4, "t");
    ASSERT_EQ(c.sent.size(), 3u);
    // Queue -1 stands for the default, queue 1.
    EXPECT_EQ(c.sent[1].queue, 1);
    ProtocolMsg a, b;
    a.init();
    b.init();
    ASSERT_TRUE(a.unpack(c.sent[1].body.data(), c.sent[1].body.size()));
    ASSERT_TRUE(b.unpack(c.sent[2].body.data(), c.sent[2].body.size()));
    // Sequence numbers are counted per connector from 1, and the filler sent before took none.
    EXPECT_EQ(a.getSeq(), 1);
    EXPECT_EQ(b.getSeq(), 2);
    EXPECT_TRUE(a.isNull(7));  // no text given: the string member stays null
    EXPECT_STREQ(b.getStr(0), "t");
}
