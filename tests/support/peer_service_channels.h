// The channel side of the loopback server-service peer: it keeps the channels
// each client opens (6100, with the class of the procedure object) and closes
// (6101), hands each object arriving on a channel (6102) to the handler the
// test registered for that channel's procedure class and sends what the
// handler answers back on the channel (type 1026, code 6102). It also sends
// the service's commands (7100, 7101, 7102), delivers broadcast requests to
// the peer's other connections with a broadcast number, answers traceback
// requests (code 100) and plays faults per procedure: silence, a drop, or
// answers of a class the client does not expect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/hvobject.h"
#include "support/peer_service.h"

class BroadcastMsgBase;

namespace peer {

class PeerChannels {
public:
    // One object that came on a channel. The object is the handler's to keep
    // (release it) or to leave; none when it did not read back.
    struct Arrival {
        PeerConnection& connection;
        int32_t channel;
        std::string procedure;  // class name of the procedure object
        std::unique_ptr<HvObject> object;
    };
    // What the handler returns is sent back on the channel, in order.
    using Answers = std::vector<std::unique_ptr<HvObject>>;
    using ProcHandler = std::function<Answers(Arrival&)>;

    enum class Fault {
        none,
        silence,     // the handler is not called; nothing goes back
        drop,        // the connection is closed at once
        wrongClass,  // each answer is replaced by a ChannelTextObj "foreign"
    };

    struct Channel {
        int32_t connectionId = 0;
        int32_t number = 0;
        std::string procedure;
        bool open = true;
    };

    // Installs the peer's handlers for 6100, 6101, 6102 and 100 on the service,
    // which must outlive this object's use.
    explicit PeerChannels(PeerService& service);
    ~PeerChannels();
    PeerChannels(const PeerChannels&) = delete;
    PeerChannels& operator=(const PeerChannels&) = delete;

    // The handler for every channel of the procedure class (by class name).
    void onProcedure(const std::string& procedureClass, ProcHandler handler);
    void setFault(const std::string& procedureClass, Fault fault);

    // The channels opened so far, in order of opening (closing marks them).
    std::vector<Channel> channels();
    // Waits (real time, bounded) until at least n channels were opened.
    bool waitForChannels(size_t n, uint32_t ms);
    // The procedure of a client's channel ("" when it was never opened).
    std::string procedureOf(int32_t connectionId, int32_t channel);
    // Objects that arrived on channels (read back or not), and waits for a count.
    size_t arrivals();
    bool waitForArrivals(size_t n, uint32_t ms);

    // Sending to a client: an object (taken) on a channel; a blob of any bytes
    // as the object member; one of the service's commands.
    static bool sendObject(PeerConnection& to, int32_t channel, HvObject* object);
    static bool sendBlob(PeerConnection& to, int32_t channel, const std::vector<uint8_t>& blob);
    static bool sendCommand(PeerConnection& to, int32_t code, int32_t number = 0,
                            const std::string& text = {});
    // The bytes of a 6102 message as this peer sends it (body of a type-1026 frame).
    static std::vector<uint8_t> channelMsgBody(int32_t channel, const std::vector<uint8_t>& blob,
                                               int32_t seq = 0);

    // Delivers the message with the next broadcast number on the channel of
    // every connection except `from` (none: all). Returns the number given.
    // A client's BeginBroadcastObjectMsg arriving on any channel goes the same way.
    int32_t broadcast(const PeerConnection* from, int32_t channel, BroadcastMsgBase& message);
    // Broadcast numbers acknowledged by clients (BroadcastAckMsg on any channel).
    std::vector<int32_t> acknowledged();

    // The answer to a traceback request (code 100); a fault silences or drops.
    void setTraceback(const std::string& text, Fault fault = Fault::none);
    // The connection ids named by the traceback requests so far.
    std::vector<int32_t> tracebackRequests();

private:
    // Shared with the handlers installed on the service, so that a call in
    // progress on a reader thread outlives this object.
    struct State;
    std::shared_ptr<State> state_;
    PeerService& service_;
};

}  // namespace peer
