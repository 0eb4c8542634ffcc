// The connector over one TCP connection (IPv4): a transmit thread writes
// queued messages as header and body, a receive thread reads them, acts on the
// connection-level types and queues the rest for the program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "network/connector.h"

class HvTcpCreateOptions : public HvCreateOptions {
public:
    std::string host;
    uint16_t port = 0;
    int socket = -1;  // an already open socket, or -1
};

// Limits of one connection, settable so tests run fast. Times are
// milliseconds of the installed clock.
struct HvTcpLimits {
    uint32_t connectMs = 60000;    // a connect that does not complete fails
    uint32_t peerCloseMs = 15000;  // after an orderly disconnect the peer must close
    uint64_t maxBody = 16384000;   // a header announcing more closes the connection
    int lingerSeconds = 15;
};

class HvTcpSocket : public HvConnector {
    HV_DECLARE_DYNAMIC(HvTcpSocket)
public:
    static constexpr size_t kRxBufferSize = 32000;

    HvTcpSocket(HvConnectionManager* manager, const HvTcpCreateOptions& options);
    ~HvTcpSocket() override;

    using HvConnector::sendMsg;
    void stopStopStop() override;
    bool _waitForConnect() override;
    bool asyncConnect() override { return true; }
    void asyncDisconnect(const std::string& reason) override;
    void sendMsg(int queue, uint32_t typeId, uint32_t length, HvMemBlock body) override;
    bool txIdle() override;

    // A dotted IPv4 address unchanged; a name looked up (its first IPv4
    // address), or unchanged when the lookup fails.
    static std::string hostNameToIP4(const std::string& name);

    void setLimits(const HvTcpLimits& limits);
    // Where this connection goes.
    std::string host() const { return host_; }
    uint16_t port() const { return port_; }
    HvTcpLimits limits() const;
    // True while the receive or the transmit thread runs.
    bool threadsRunning() const;
    // Joins both threads (after they ended or were told to end).
    void joinThreads();

private:
    void txThread();
    void rxThread();
    // Reads into the receive buffer when it is used up; the socket's result
    // when that is 0 or less, else the bytes copied.
    long bufferedReceive(uint8_t* destination, size_t length);
    // Waits until the socket is readable or the thread must stop: 1 readable,
    // 0 stop, -1 error.
    int waitReadable();
    void startThreads();
    void closeSocketLocked();

    std::string host_;
    uint16_t port_ = 0;
    int socket_ = -1;
    HvTcpLimits limits_;
    std::unique_ptr<uint8_t[]> rxBuffer_;
    size_t rxPos_ = 0;
    size_t rxEnd_ = 0;

    // Transmit state.
    std::unique_ptr<MsgQueNode> txNode_;
    uint8_t txHeader_[NetMsgHeader::kSize] = {};
    bool txInBody_ = false;
    size_t txDone_ = 0;

    // Receive state.
    bool rxInBody_ = false;
    uint8_t rxHeader_[NetMsgHeader::kSize] = {};
    NetMsgHeader rxHeaderFields_;
    HvMemBlock rxBody_;
    size_t rxExpected_ = 0;
    size_t rxDone_ = 0;

    std::thread rx_;
    std::thread tx_;
    std::atomic<bool> rxRunning_{false};
    std::atomic<bool> txRunning_{false};
    std::atomic<bool> stopping_{false};
    // Set when an orderly disconnect started: the peer's close is awaited until then.
    std::atomic<uint64_t> closeDeadline_{0};
    HvEvent rxEnded_;
};
