// The server service's side of a connection, on the loopback interface, for
// the network tests. It speaks the client's own frames and message classes:
// it answers the handshake of the services it knows and hands every other
// protocol message to the handler added for its code, so later services add
// handlers instead of changing the peer. Its faults are played on request:
// silence, a drop, a wrong reply, raw and broken frames, a flood, queueing
// off and on, throttling, not reading, not closing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/netmsgque.h"
#include "network/netmsgs.h"

namespace peer {

struct Frame {
    NetMsgHeader header;
    std::vector<uint8_t> body;
};

class PeerService;

// One accepted connection.
class PeerConnection {
public:
    PeerConnection(PeerService& service, int socket);
    ~PeerConnection();
    PeerConnection(const PeerConnection&) = delete;
    PeerConnection& operator=(const PeerConnection&) = delete;

    // Sending (false when the connection is gone).
    bool sendBytes(const void* data, size_t length);
    bool sendFrame(uint8_t queue, uint32_t type, const std::vector<uint8_t>& body);
    bool sendMsg(const SerialObject& msg, uint8_t queue);
    // Sends frames of the given body size until stopFlood or the connection ends.
    void startFlood(uint32_t bodySize);
    void stopFlood();
    uint64_t floodedBytes() const { return flooded_.load(); }

    // Drops the connection at once.
    void closeNow();
    // Stops or resumes reading from the client.
    void setReading(bool reading) { reading_.store(reading); }

    // What came from the client: every frame, the handshake among them.
    std::vector<Frame> frames();
    // Waits (real time, bounded) until at least n frames came.
    bool waitForFrames(size_t n, uint32_t ms);
    // Waits until the client ended its sending side.
    bool waitForClientClose(uint32_t ms);
    bool clientClosed() const { return clientClosed_.load(); }

    std::string serviceName() const;
    std::string clientName() const;
    int32_t connectionId() const { return connectionId_; }

private:
    friend class PeerService;
    void readLoop();
    bool readExact(uint8_t* out, size_t length);
    // Sends while keepGoing (when given) stays set.
    bool sendWhile(const void* data, size_t length, const std::atomic<bool>* keepGoing);
    bool sendFrameWhile(uint8_t queue, uint32_t type, const std::vector<uint8_t>& body,
                        const std::atomic<bool>* keepGoing);
    void handle(const Frame& frame);
    void answerHandshake(const ProtocolMsg& request);

    PeerService& service_;
    int socket_;
    int32_t connectionId_;
    std::mutex sendLock_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::string serviceName_;
    std::string clientName_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> reading_{true};
    std::atomic<bool> clientClosed_{false};
    std::atomic<bool> flooding_{false};
    std::atomic<uint64_t> flooded_{0};
    std::thread reader_;
    std::thread flood_;
};

class PeerService {
public:
    // How the peer answers a handshake.
    enum class Handshake {
        answer,          // a reply of type 1027, code 11, the connection id in number 0
        silence,         // nothing
        drop,            // closes the connection
        replyAsRequest,  // a message of type 1026 with code 11
        wrongCode,       // a reply of type 1027 with code 12
    };
    using Handler = std::function<void(PeerConnection&, const ProtocolMsg&)>;

    // Listens on 127.0.0.1 at a port the system picks.
    PeerService();
    ~PeerService();
    PeerService(const PeerService&) = delete;
    PeerService& operator=(const PeerService&) = delete;

    uint16_t port() const { return port_; }
    void setHandshake(Handshake h) { handshake_.store(h); }
    // Whether the peer closes its end when the client ends its sending side (yes by default).
    void setClosesAfterClient(bool closes) { closesAfterClient_.store(closes); }
    // The services whose handshake is answered; the three of the suite at start.
    void addService(const std::string& name);
    // A handler for the protocol messages of one code (type 1026) on every connection.
    void addHandler(int32_t code, Handler handler);

    // The index-th accepted connection, waiting (real time, bounded) for it.
    std::shared_ptr<PeerConnection> waitForConnection(size_t index, uint32_t ms);
    size_t connectionCount();
    // Closes the listening socket: from now on nothing listens at the port.
    void stopAccepting();

private:
    friend class PeerConnection;
    void acceptLoop();
    Handler handlerFor(int32_t code);
    bool knowsService(const std::string& name);

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<Handshake> handshake_{Handshake::answer};
    std::atomic<bool> closesAfterClient_{true};
    std::atomic<bool> stop_{false};
    std::atomic<int32_t> nextConnectionId_{501};
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> services_;
    std::map<int32_t, Handler> handlers_;
    std::vector<std::shared_ptr<PeerConnection>> connections_;
    std::thread acceptor_;
};

}  // namespace peer
