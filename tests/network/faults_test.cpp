// A peer that misbehaves: the connection survives what it can, ends what it
// must, keeps its memory bounded, and the manager still stops in its bound
// with every thread it started joined.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/conman.h"
#include "network/netregister.h"
#include "network/tcpsocket.h"
#include "runtime/archive.h"
#include "net_log_fixture.h"
#include "net_test_support.h"
#include "support/peer_service.h"

// Named, as classes in the register are found from outside this unit.
namespace fault_test {

// Owns the object it holds, as the suite's records do.
class FaultNode : public HvObject {
    HV_DECLARE_SERIAL(FaultNode)
public:
    ~FaultNode() override {
        if (child != this) delete child;
    }
    void Serialize(HvArchive& ar) override {
        if (ar.isStoring()) {
            ar.writeObject(child);
        } else {
            child = ar.readObject(nullptr);
        }
    }
    HvObject* child = nullptr;
};
HV_IMPLEMENT_SERIAL(FaultNode, HvObject, 1)

}  // namespace fault_test

namespace {

using namespace nettest;

Bytes archived(const HvObject* object) {
    MemIoObj file;
    HvArchive ar(file, HvArchive::store);
    ar.writeObject(object);
    ar.Close();
    return Bytes(file.data(), file.data() + file.GetLength());
}

Bytes protocolWithBlob(const Bytes& blob) {
    ProtocolMsg m;
    m.init();
    m.setCode(6102);
    HvMemBlock block(static_cast<uint8_t*>(std::malloc(blob.size())));
    std::memcpy(block.get(), blob.data(), blob.size());
    m.setMem(0, std::move(block), uint32_t(blob.size()));
    Bytes b(m.packedSize());
    m.pack(b.data());
    return b;
}

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override { registerNetworkClasses(); }

    std::string log() { return netLog_.text(); }

    nettest::ScratchNetLog netLog_;
};

// Runs the body with a started manager and a connected connector, then stops
// the manager (its bound: 50 steps of 10 ms, twice) and checks every thread
// the manager, its connectors and the peer started is gone.
void withConnection(const std::function<void(HvTcpSocket*, peer::PeerConnection&)>& body) {
    const size_t threadsBefore = threadCount();
    {
        peer::PeerService peer;
        HvConnectionManager manager;
        nettest::startFastManager(manager);
        HvTcpCreateOptions options;
        options.host = "127.0.0.1";
        options.port = peer.port();
        auto* c = static_cast<HvTcpSocket*>(manager.createClientConnector(&options));
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(manager.connectToService(c, "ConnectionTestService_v1"));
        ASSERT_TRUE(eventually([&] { return c->polledWaitForConnect() == 1; }));
        auto side = peer.waitForConnection(0, kBound);
        ASSERT_NE(side, nullptr);
        body(c, *side);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(manager.stop());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
        EXPECT_EQ(manager.runState(), HvConnectionManager::ended);
        EXPECT_FALSE(c->threadsRunning());
    }
    EXPECT_EQ(threadCount(), threadsBefore);
}

}  // namespace

TEST_F(FaultTest, HugeHeaderClosesTheConnectionWithoutTakingMemory) {
    withConnection([&](HvTcpSocket* c, peer::PeerConnection& side) {
        NetMsgHeader h;
        h.queue = 1;
        h.typeId = netmsg::stringMsg;
        h.length = 0xFFFFFFFFu;
        Bytes frame(NetMsgHeader::kSize);
        h.encode(frame.data());
        ASSERT_TRUE(side.sendBytes(frame.data(), frame.size()));
        ASSERT_TRUE(eventually([&] { return c->getConnState() == connstate::closed; }));
        EXPECT_TRUE(c->closedEvent.isSet());
        EXPECT_FALSE(c->isMsgAvail());
        EXPECT_NE(log().find("announces a body of 4294967295 bytes, above the limit of 16384000"),
                  std::string::npos);
    });
}

TEST_F(FaultTest, BodiesUpToTheLimitArrive) {
    withConnection([&](HvTcpSocket* c, peer::PeerConnection& side) {
        HvTcpLimits limits = c->limits();
        limits.maxBody = 1000;
        c->setLimits(limits);
        const Bytes atLimit = textBody(std::string(1000 - 5, 'a'));
        ASSERT_EQ(atLimit.size(), 1000u);
        ASSERT_TRUE(side.sendFrame(1, netmsg::stringMsg, atLimit));
        ASSERT_TRUE(eventually([&] { return c->isMsgAvail(); }));
        const Bytes over = textBody(std::string(1000 - 4, 'a'));
        ASSERT_TRUE(side.sendFrame(1, netmsg::stringMsg, over));
        EXPECT_TRUE(eventually([&] { return c->getConnState() == connstate::closed; }));
        SerialObject* msg = nullptr;
        ASSERT_TRUE(c->getMsg(msg));
        EXPECT_EQ(static_cast<StringMsg*>(msg)->getText().size(), 995u);
        EXPECT_FALSE(c->getMsg(msg));
    });
}

TEST_F(FaultTest, FloodNobodyReadsStopsReadingAtTheHighMark) {
    withConnection([&](HvTcpSocket* c, peer::PeerConnection& side) {
        constexpr uint32_t kBody = 64 * 1024;
        c->rxHighMark = 1u << 20;
        c->rxLowMark = 1u << 19;
        c->throttleControlOn = true;  // and ask the peer to pause meanwhile
        side.startFlood(kBody);
        // Reading stops: what waits stays under the high mark plus one body,
        // and the peer's sending stalls against TCP's window.
        ASSERT_TRUE(eventually([&] { return c->rxBytesWaiting() > c->rxHighMark; }));
        uint64_t stalled = 0;
        ASSERT_TRUE(eventually([&] {
            const uint64_t before = side.floodedBytes();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stalled = side.floodedBytes();
            return stalled == before;
        }));
        EXPECT_LE(c->rxBytesWaiting(), c->rxHighMark + kBody);
        // Taking the messages lets the reading resume.
        SerialObject* msg = nullptr;
        for (int i = 0; i < 20 && c->getMsg(msg); ++i) {}
        EXPECT_TRUE(eventually([&] { return side.floodedBytes() > stalled; }));
        EXPECT_LE(c->rxBytesWaiting(), c->rxHighMark + kBody);
        side.stopFlood();
        auto sawType = [&](uint32_t type) {
            return eventually([&] {
                while (c->getMsg(msg)) {  // whatever was still on its way
                }
                for (const peer::Frame& f : side.frames()) {
                    if (f.header.typeId == type) return true;
                }
                return false;
            });
        };
        EXPECT_TRUE(sawType(netmsg::throttleOnMsg));
        EXPECT_TRUE(sawType(netmsg::throttleOffMsg));
    });
}

TEST_F(FaultTest, BrokenBodiesAndHostileBlobsAreDroppedAndTheConnectionStays) {
    using fault_test::FaultNode;
    // A node that holds itself: read trusted it would have two owners.
    FaultNode self;
    self.child = &self;
    const Bytes repeated = archived(&self);
    self.child = nullptr;
    // A chain past the nesting limit, and one just inside it.
    auto chain = [](int depth) {
        auto* top = new FaultNode;
        for (int i = 1; i < depth; ++i) {
            auto* n = new FaultNode;
            n->child = top;
            top = n;
        }
        std::unique_ptr<FaultNode> owned(top);
        return archived(owned.get());
    };
    withConnection([&](HvTcpSocket* c, peer::PeerConnection& side) {
        // A length past the body: the text claims 64 bytes, 3 follow.
        ASSERT_TRUE(side.sendFrame(1, netmsg::stringMsg, Bytes{64, 0, 0, 0, 'a', 'b', 0}));
        ASSERT_TRUE(side.sendFrame(1, netmsg::protocolMsg, protocolWithBlob(repeated)));
        ASSERT_TRUE(side.sendFrame(1, netmsg::protocolMsg, protocolWithBlob(chain(65))));
        ASSERT_TRUE(side.sendFrame(1, netmsg::protocolMsg, protocolWithBlob(chain(64))));
        ASSERT_TRUE(side.sendFrame(1, netmsg::stringMsg, textBody("still here")));

        auto blobCause = [&]() {
            SerialObject* msg = nullptr;
            EXPECT_TRUE(eventually([&] { return c->getMsg(msg); }));
            EXPECT_EQ(msg ? msg->getTypeId() : 0, netmsg::protocolMsg);
            try {
                std::unique_ptr<HvObject> object(static_cast<ProtocolMsg*>(msg)->getMem(0));
                EXPECT_NE(object, nullptr);
            } catch (const HvArchiveException& e) {
                return e.cause();
            }
            return HvArchiveException::none;
        };
        // The broken text was dropped: the protocol messages come first.
        EXPECT_EQ(blobCause(), HvArchiveException::badIndex);
        EXPECT_EQ(blobCause(), HvArchiveException::badIndex);
        EXPECT_EQ(blobCause(), HvArchiveException::none);
        SerialObject* msg = nullptr;
        ASSERT_TRUE(eventually([&] { return c->getMsg(msg); }));
        ASSERT_EQ(msg->getTypeId(), netmsg::stringMsg);
        EXPECT_EQ(static_cast<StringMsg*>(msg)->getText(), "still here");
        EXPECT_NE(log().find("does not unpack"), std::string::npos);
        EXPECT_EQ(c->getConnState(), connstate::connected);
    });
}
