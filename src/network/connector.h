// One message connection to the server service, whatever the transport: its
// state, events, lock, queues, statistics and message operations, and the
// connection log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "network/hvevent.h"
#include "network/netmsgque.h"
#include "network/netmsgs.h"
#include "runtime/hvobject.h"

class HvConnectionManager;
class HvConnector;

// Connector states.
namespace connstate {
constexpr int created = 0;
constexpr int connecting = 1;  // never entered by this client
constexpr int connecting2 = 2;
constexpr int connected = 3;
constexpr int disconnecting = 4;
constexpr int closed = 5;
}  // namespace connstate

// One direction's statistics.
struct ConnStats {
    double bytes = 0;
    double msgs = 0;
    double msgsWaiting = 0;
    double bytesWaiting = 0;
    double threadStarts = 0;
    double rateLast = 0;    // bytes per second over the last sample
    double rateLast10 = 0;  // over the last 10 samples
};

class ConnectorInfo : public HvObject {
    HV_DECLARE_DYNAMIC(ConnectorInfo)
public:
    int32_t id = 0;
    int32_t isClient = 0;
    int32_t state = 0;
    int64_t stateTime = 0;
    int32_t refCount = 0;
    std::string name;
    std::string label;
    ConnStats rx;
    ConnStats tx;
    std::string text;
    int32_t number = 0;
};

// What a creator of a connector gives: the transport's options. A subclass may
// make the connector itself; otherwise the manager makes a TCP connector.
class HvCreateOptions {
public:
    virtual ~HvCreateOptions() = default;
    virtual HvConnector* createConnector(HvConnectionManager*) const { return nullptr; }
    int queues = 10;
};

// The connection log: "hvnetcom.log" in the data folder (or in the folder
// set here), written only when the file already exists there.
void setNetLogFolder(const std::string& folder);
std::string netLogFolder();
void netLog(const std::string& text, const std::string& label);

class HvConnector : public HvObject {
    HV_DECLARE_DYNAMIC(HvConnector)
public:
    // The high and low marks of received bytes waiting (see rxBytesWaiting).
    static constexpr uint64_t kHighMark = 16384000;
    static constexpr uint64_t kLowMark = 8192000;
    // A received message waiting costs its body and about this much more (its
    // queue node, or the object read from it): a flood of small messages is
    // bounded too.
    static constexpr uint64_t kRxMessageOverhead = 64;
    static constexpr size_t kTxRoomMessages = 1000;

    HvConnector(HvConnectionManager* manager, const HvCreateOptions& options);
    ~HvConnector() override;
    HvConnector(const HvConnector&) = delete;
    HvConnector& operator=(const HvConnector&) = delete;

    // Transport operations.
    virtual void stopStopStop();
    virtual bool _waitForConnect();
    virtual bool asyncConnect();
    virtual void asyncDisconnect(const std::string& reason);
    virtual void getConnectorInfo(ConnectorInfo& info);
    // The raw send: the transport takes the body block.
    virtual void sendMsg(int queue, uint32_t typeId, uint32_t length, HvMemBlock body);
    virtual void sendFillerMsg(uint32_t length);

    // Packs the message (which stays the caller's) and sends it; queue -1 is queue 1.
    void sendMsg(const SerialObject& msg, int queue);
    // Builds, sends and deletes a ProtocolMsg; the objects given are archived
    // into its blobs and deleted.
    void sendProtocolMsg(int queue, int32_t code, int32_t number, const char* text, HvObject* o0 = nullptr,
                         HvObject* o1 = nullptr, HvObject* o2 = nullptr, HvObject* o3 = nullptr);

    bool isMsgAvail();
    // The next received message, valid until the next take from this connector.
    bool getMsg(SerialObject*& msg);
    // As getMsg, for a holder that moves what it takes into a queue of its own
    // and reports that queue with setRxHeldElsewhere: the message stays counted
    // toward the receive marks until releaseMsg or the next take, so that it is
    // never counted nowhere on its way.
    bool takeMsg(SerialObject*& msg);
    // Lets go of the message taken last (it is no longer valid).
    void releaseMsg();
    // True only when a received message is waiting before the time runs out.
    bool waitForRead(uint32_t ms);
    // -1 stopping, disconnecting or closed; 1 connected; 0 otherwise.
    int polledWaitForConnect();
    bool isAborted() const;

    static bool isProtocolMatch(const SerialObject* msg, int32_t code);
    static bool isProtocolReply(const SerialObject* request, const SerialObject* reply, int32_t code);

    void queTick();
    void setConnState(int state);
    int getConnState() const;
    int64_t getStateTime() const;
    // The tick of the installed clock at the last change of state.
    uint64_t getStateTick() const;
    bool okToTx();
    void signalQueEvents();

    int32_t getId() const { return id_; }
    int32_t nextSequence();
    std::string getLabel() const;
    void setLabel(const std::string& label);
    int32_t getConnectionId() const { return connectionId_; }
    void setConnectionId(int32_t id) { connectionId_ = id; }
    HvConnectionManager* getManager() const { return manager_; }
    bool isQueueingOn() const;
    bool isPeerThrottled() const;
    // Received bytes waiting: each message queued here (its body and
    // kRxMessageOverhead), the one handed out by takeMsg until it is released,
    // and those the program holds elsewhere on this connection's behalf (see
    // setRxHeldElsewhere).
    uint64_t rxBytesWaiting();
    // Bytes taken from this connection but still held unread by the program
    // (channel queues); they count toward the receive marks. A message moved
    // there must count no more than it did here (its body and
    // kRxMessageOverhead at most), or a backlog let in below the high mark
    // would grow past it on the way.
    void setRxHeldElsewhere(uint64_t bytes);
    uint64_t rxHeldElsewhere() const { return rxHeld_.load(); }
    size_t txMsgsWaiting();
    // Nothing is left to send: no message queued and none being written.
    virtual bool txIdle() { return txMsgsWaiting() == 0; }
    // Marks of queued received body bytes: reading stops above the high one
    // and resumes at or below the low one.
    std::atomic<uint64_t> rxHighMark{kHighMark};
    std::atomic<uint64_t> rxLowMark{kLowMark};

    // Logs under this connector's label.
    void log(const std::string& text) const;

    // Fields the manager keeps.
    int32_t clientFlag = 0;
    int32_t refCount = 0;
    std::string name;
    bool disconnectExpected = false;
    std::atomic<bool> throttleControlOn{false};
    bool throttleSent = false;
    std::atomic<uint32_t> passiveKeepAliveMs{0};
    uint64_t lastPassiveKeepAlive = 0;
    HvConnector* newer = nullptr;
    HvConnector* older = nullptr;

    HvEvent closedEvent;
    HvEvent spareConnectWake;
    HvEvent connectedEvent;
    HvEvent rxReadyEvent;
    HvEvent txRoomEvent;
    HvEvent txReadyEvent;
    HvEvent maySendEvent;
    HvEvent spareReadWake;
    HvEvent rxRoomEvent;  // set while the receive side may read

protected:
    // The manager's wake event, or none without a manager.
    const HvEvent* managerWake() const;
    // Queues a received message, or acts on a connection-level type (under the lock).
    void handleReceived(const NetMsgHeader& header, HvMemBlock body);

    mutable std::recursive_mutex lock_;
    NetMsgQue rxQue_;
    NetMsgQue txQue_;
    ConnStats rxStats_;
    ConnStats txStats_;
    bool queueingOn_ = true;
    bool peerThrottled_ = false;
    uint64_t lastTx_ = 0;
    uint64_t lastRx_ = 0;

private:
    bool nextMsg(SerialObject*& msg, bool counted);
    // rxBytesWaiting, under the lock.
    uint64_t rxWaitingLocked() const;

    HvConnectionManager* manager_;
    int32_t id_;
    int32_t nextSeq_ = 1;
    std::atomic<int> state_{connstate::created};
    int64_t stateTime_ = 0;
    uint64_t stateTick_ = 0;
    std::string label_;
    std::atomic<int32_t> connectionId_{0};
    SerialObjectTable table_;
    HvMemBlock lastBody_;
    uint64_t rxTaken_ = 0;  // the message out with takeMsg, counted until released
    std::atomic<uint64_t> rxHeld_{0};
};
