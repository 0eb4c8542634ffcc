// The client end of the server service's channel protocol: one connection, a
// receiver thread ("ChnlClEnd") that sorts every incoming channel message into
// the queue of its channel, and a hive of worker bees to which channels can be
// routed. Over the connection it opens and closes numbered channels, sends
// objects on them and hands received objects to its callers.
//
// The receiver never ends the process, raises a fatal error or starts anything:
// the service's three commands outside any channel (end the process,
// transaction time-out, reaper notice) go to the command handler installed on
// the endpoint; without one they are logged and ignored.
//
// Objects waiting in the channel queues count toward the connection's receive
// bound, so a flood the program does not read stalls the socket instead of
// growing memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "network/channelmap.h"
#include "network/connector.h"
#include "network/hvevent.h"

class HvBeeHive;
class HvBeeManager;
class HvConnector;
class ProtocolMsg;
class SerialObject;

// Protocol codes of the channel protocol (all on message queue 1).
namespace chnlcode {
constexpr int32_t openChannel = 6100;   // num 0 channel, obj 0 the procedure object
constexpr int32_t closeChannel = 6101;  // num 0 channel
constexpr int32_t channelMsg = 6102;    // num 0 channel, obj 0 the object
constexpr int32_t endProcess = 7100;
constexpr int32_t transactionTimeout = 7101;
constexpr int32_t reaperNotice = 7102;
constexpr int32_t traceback = 100;  // on a connection to the traceback service
}  // namespace chnlcode

constexpr const char* kTracebackService = "TraceBackDumpService_v1";

// What the program does with the service's commands outside any channel. Called
// on the receiver thread; whoever installs it decides what each means.
class ServerCommandHandler {
public:
    virtual ~ServerCommandHandler() = default;
    // 7100: the service wants this process ended.
    virtual void onEndProcess() {}
    // 7101: the service gave up on a transaction of this process.
    virtual void onTransactionTimeout() {}
    // 7102: a reaper notice (log off, cancel or reset); the message is valid
    // only during the call.
    virtual void onReaperNotice(const ProtocolMsg&) {}
};

class ChannelClientEndpoint : public HvObject {
public:
    // Each queued object counts as its archived bytes plus this much: no more
    // than the connection counted for the message that brought it.
    static constexpr size_t kQueuedObjectOverhead = HvConnector::kRxMessageOverhead;
    // Limits of the traceback request, milliseconds of the installed clock.
    static constexpr uint64_t kTracebackLimitMs = 15000;
    static constexpr uint32_t kTracebackPollMs = 10;
    static constexpr uint32_t kTracebackReplyPollMs = 100;

    // Bees and the channels' hand-offs go to the given manager (the process's
    // unless another is given).
    explicit ChannelClientEndpoint(HvBeeManager* bees = nullptr);
    // Stops the receiver when still running, gives the connection back;
    // queued objects are deleted.
    ~ChannelClientEndpoint() override;
    ChannelClientEndpoint(const ChannelClientEndpoint&) = delete;
    ChannelClientEndpoint& operator=(const ChannelClientEndpoint&) = delete;

    // The receiver ended without a stop request: the connection is gone.
    // Called on the receiver thread; a derived class that overrides it calls
    // stopRun in its own destructor, so that no call comes once it is gone.
    virtual void onServerDisconnect();
    // Takes the connection (a reference of the connection manager), makes the
    // hive and starts the receiver. False when the receiver could not start.
    virtual bool create(HvConnector* connection);
    // Stops the receiver, waits for it, then gives the connection back and
    // deletes the hive. Called on the receiver thread (from a command handler
    // or onServerDisconnect) it only tells the receiver to end.
    virtual void stopRun();

    // A new channel with the next automatic number, or the given one; the
    // procedure object is consumed. -1 without a connection (nothing is sent).
    int32_t openChannel(HvObject* procedure);
    int32_t openChannel(int32_t number, HvObject* procedure);
    bool attachBee(int32_t number, uint32_t beeId);
    // Tells the service; the channel's queue stays.
    void closeChannel(int32_t number);
    // Sends the object (consumed) on the channel; without a connection it is deleted.
    void sendMsg(int32_t number, HvObject* object);
    // The oldest object of the channel (the caller owns it), or none.
    HvObject* getMsg(int32_t number);
    HvObject* getMsgFiltered(int32_t number, ChannelMsgFilter& filter);
    // Makes a channel this program never reads drop what arrives (logged).
    bool setDropIncoming(int32_t number, bool drop = true);
    // The service's view of this connection, or a text that says why there is none.
    std::string getServicTraceback();

    // The handler of the service's commands (not owned; none: logged and
    // ignored). Once this returns on another thread than the receiver, the
    // previous handler is no longer called.
    void setCommandHandler(ServerCommandHandler* handler);

    HvConnector* connector() const { return connection_.load(); }
    HvBeeHive* hive() const { return hive_.get(); }
    ChannelNodeMap& channels() { return channels_; }
    bool connectionLost() const { return connectionLost_.load(); }
    bool isStopping() const { return stopping_.load(); }
    bool isRunning() const { return receiver_.joinable(); }
    // Channel objects dropped: unknown channel, unreadable, or a dropping channel.
    uint64_t droppedCount() const { return dropped_.load(); }

protected:
    // The receiver thread's loop.
    void run();
    // Acts on one message taken from the connection.
    void dispatch(const SerialObject* msg);
    // Tells the connection how much the channel queues hold.
    void updateHeldBytes();
    void log(const std::string& text) const;
    // Stops and joins the receiver and gives everything back (not virtual: the destructor uses it).
    void shutdown();

private:
    HvBeeManager& bees_;
    ChannelNodeMap channels_;
    std::atomic<HvConnector*> connection_{nullptr};
    std::unique_ptr<HvBeeHive> hive_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connectionLost_{false};
    std::atomic<uint64_t> dropped_{0};
    HvEvent stopEvent_;
    std::thread receiver_;
    std::atomic<std::thread::id> receiverId_{};
    std::recursive_mutex handlerLock_;
    ServerCommandHandler* handler_ = nullptr;
    std::mutex lifeLock_;
    std::mutex heldLock_;  // one count of the queues reported at a time, in order
};
