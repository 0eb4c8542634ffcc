/*
 * Plays the channel protocol of a service on top of PeerService by installing one handler for each
 * of four message codes. An open records the connection, the channel number and the class name of
 * the procedure object; an object arriving later names only its channel number, so that record is
 * what leads to the test's handler and fault. The handlers and the public methods meet in one
 * State under one lock, which is released before a test's handler runs or anything is sent.
 */
#include "support/peer_service_channels.h"

#include <strings.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>

#include "network/broadcast.h"
#include "network/channelmsg.h"
#include "network/netmsgs.h"
#include "runtime/archive.h"
#include "runtime/memfile.h"

namespace peer {

namespace {

constexpr int32_t kOpen = 6100;
constexpr int32_t kClose = 6101;
constexpr int32_t kChannelMsg = 6102;
constexpr int32_t kTraceback = 100;
const char* const kChannelService = "InstMonChannelService_V0.1";
const char* const kTracebackService = "TraceBackDumpService_v1";

bool sameName(const std::string& a, const char* b) { return ::strcasecmp(a.c_str(), b) == 0; }

// Gives an empty name for a null object, so a channel opened with an unreadable procedure is still
// recorded, under the name "".
std::string classOf(const HvObject* object) {
    return object ? std::string(object->GetRuntimeClass()->className) : std::string();
}

// The object of a blob member, or none when it does not read back.
std::unique_ptr<HvObject> objectOf(const ProtocolMsg& msg, int i) {
    try {
        return std::unique_ptr<HvObject>(msg.getMem(i));
    } catch (const std::exception&) {
        return nullptr;
    }
}

HvMemBlock blockOf(const std::vector<uint8_t>& bytes) {
    // malloc(0) may return null, which the next line would take for lack of memory, so an empty
    // input still asks for one byte.
    HvMemBlock block(static_cast<uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size())));
    if (!block) throw std::bad_alloc();
    if (!bytes.empty()) std::memcpy(block.get(), bytes.data(), bytes.size());
    return block;
}

// The archived bytes of an object, which stays the caller's.
std::vector<uint8_t> archived(HvObject& object) {
    MemIoObj file;
    {
        HvArchive ar(file, HvArchive::store);
        ar.writeObject(&object);
        ar.Close();
    }
    size_t length = 0;
    HvMemBlock block = file.detachBuffer(&length);
    return std::vector<uint8_t>(block.get(), block.get() + length);
}

}  // namespace

// What the installed handlers and the public methods share. The lock guards every other data
// member, and changed is notified when channels, arrivals or tracebackRequests grow.
struct PeerChannels::State {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Channel> channels;
    std::map<std::string, ProcHandler> handlers;
    std::map<std::string, Fault> faults;
    size_t arrivals = 0;
    int32_t nextBroadcastNo = 1;
    std::vector<int32_t> acknowledged;
    std::string traceback = "peer traceback";
    Fault tracebackFault = Fault::none;
    std::vector<int32_t> tracebackRequests;

    // The caller must hold lock, which is not taken here. The search runs from the newest entry
    // back, because a number may be opened again: if connection 501 opens channel 3 for A and
    // later for B, the answer is B. Closed channels still match.
    std::string procedureOf(int32_t connectionId, int32_t channel) {
        for (auto it = channels.rbegin(); it != channels.rend(); ++it) {
            if (it->connectionId == connectionId && it->number == channel) return it->procedure;
        }
        return {};
    }
};

PeerChannels::PeerChannels(PeerService& service) : state_(std::make_shared<State>()), service_(service) {
    std::shared_ptr<State> state = state_;
    service_.addHandler(kOpen, [state](PeerConnection& c, const ProtocolMsg& msg) {
        std::unique_ptr<HvObject> procedure = objectOf(msg, 0);
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->channels.push_back(
                Channel{c.connectionId(), msg.getNum(0), classOf(procedure.get()), true});
        }
        state->changed.notify_all();
    });
    service_.addHandler(kClose, [state](PeerConnection& c, const ProtocolMsg& msg) {
        std::lock_guard<std::mutex> guard(state->lock);
        // A closed channel is only marked and stays in the list, so objects that arrive late still
        // find their procedure. A number opened twice has both entries marked.
        for (Channel& ch : state->channels) {
            if (ch.connectionId == c.connectionId() && ch.number == msg.getNum(0)) ch.open = false;
        }
    });
    PeerService* owner = &service_;
    service_.addHandler(kChannelMsg, [state, owner](PeerConnection& c, const ProtocolMsg& msg) {
        const int32_t channel = msg.getNum(0);
        Arrival arrival{c, channel, {}, objectOf(msg, 0)};
        ProcHandler handler;
        Fault fault = Fault::none;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            // Counting comes before the faults and the handler, so silenced and dropped objects
            // count too, and a test woken by waitForArrivals cannot assume that the handler has
            // already run.
            ++state->arrivals;
            arrival.procedure = state->procedureOf(c.connectionId(), channel);
            auto h = state->handlers.find(arrival.procedure);
            // The handler is copied so that it can run after the lock is released; it may then
            // call this class's locking methods, which would deadlock on a held std::mutex.
            if (h != state->handlers.end()) handler = h->second;
            auto f = state->faults.find(arrival.procedure);
            if (f != state->faults.end()) fault = f->second;
            if (auto* ack = dynamic_cast<BroadcastAckMsg*>(arrival.object.get())) {
                state->acknowledged.push_back(ack->broadcastNo);
            }
        }
        state->changed.notify_all();
        if (fault == Fault::silence) return;
        if (fault == Fault::drop) {
            c.closeNow();
            return;
        }
        // A broadcast request is passed on before the handler runs, and the handler may still
        // answer the sender. Under silence or drop the return above comes first, so nothing is
        // passed on.
        if (auto* request = dynamic_cast<BeginBroadcastObjectMsg*>(arrival.object.get())) {
            if (request->message) {
                int32_t no;
                {
                    std::lock_guard<std::mutex> guard(state->lock);
                    no = state->nextBroadcastNo++;
                }
                request->message->broadcastNo = no;
                // A wait of 0 ms only asks whether connection i is there: with three connections,
                // i runs over 0, 1 and 2, and the missing fourth ends the loop.
                for (size_t i = 0;; ++i) {
                    std::shared_ptr<PeerConnection> other = owner->waitForConnection(i, 0);
                    if (!other) break;
                    if (other.get() == &c || !sameName(other->serviceName(), kChannelService)) continue;
                    sendBlob(*other, request->channelNo, archived(*request->message));
                }
            }
        }
        if (!handler) return;
        Answers answers = handler(arrival);
        for (std::unique_ptr<HvObject>& answer : answers) {
            // The replacement is made per answer, so the number of messages stays the same: two
            // answers become two foreign texts, and none stays none.
            if (fault == Fault::wrongClass) answer = std::make_unique<ChannelTextObj>("foreign");
            if (!sendObject(c, channel, answer.release())) break;
        }
    });
    service_.addHandler(kTraceback, [state](PeerConnection& c, const ProtocolMsg& msg) {
        if (!sameName(c.serviceName(), kTracebackService)) return;
        std::string text;
        Fault fault;
        {
            std::lock_guard<std::mutex> guard(state->lock);
            state->tracebackRequests.push_back(msg.getNum(0));
            text = state->traceback;
            fault = state->tracebackFault;
        }
        state->changed.notify_all();
        if (fault == Fault::silence) return;
        if (fault == Fault::drop) {
            c.closeNow();
            return;
        }
        ProtocolMsg reply;
        reply.init();
        // For a traceback the wrong class becomes a wrong code, 101 in place of 100, while the
        // text and the request's sequence number are still sent.
        reply.setCode(fault == Fault::wrongClass ? kTraceback + 1 : kTraceback);
        reply.setSeq(msg.getSeq());
        reply.setStr(0, text.c_str());
        c.sendMsg(reply, 1);
    });
}

PeerChannels::~PeerChannels() {
    // Must name every code the constructor installs, or the one left out would keep its handler
    // after this object is gone.
    for (int32_t code : {kOpen, kClose, kChannelMsg, kTraceback}) service_.addHandler(code, {});
}

void PeerChannels::onProcedure(const std::string& procedureClass, ProcHandler handler) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->handlers[procedureClass] = std::move(handler);
}

void PeerChannels::setFault(const std::string& procedureClass, Fault fault) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->faults[procedureClass] = fault;
}

std::vector<PeerChannels::Channel> PeerChannels::channels() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->channels;
}

bool PeerChannels::waitForChannels(size_t n, uint32_t ms) {
    std::unique_lock<std::mutex> guard(state_->lock);
    // The predicate is tested before waiting and after each wake-up, so channels opened earlier
    // count and the result is false only if n was not reached in time. Closed channels count, as
    // entries are not removed.
    return state_->changed.wait_for(guard, std::chrono::milliseconds(ms),
                                    [&] { return state_->channels.size() >= n; });
}

std::string PeerChannels::procedureOf(int32_t connectionId, int32_t channel) {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->procedureOf(connectionId, channel);
}

size_t PeerChannels::arrivals() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->arrivals;
}

bool PeerChannels::waitForArrivals(size_t n, uint32_t ms) {
    std::unique_lock<std::mutex> guard(state_->lock);
    return state_->changed.wait_for(guard, std::chrono::milliseconds(ms),
                                    [&] { return state_->arrivals >= n; });
}

bool PeerChannels::sendObject(PeerConnection& to, int32_t channel, HvObject* object) {
    ProtocolMsg msg;
    msg.init();
    msg.setCode(kChannelMsg);
    msg.setNum(0, channel);
    if (object) msg.setMem(0, object);
    return to.sendMsg(msg, 1);
}

std::vector<uint8_t> PeerChannels::channelMsgBody(int32_t channel, const std::vector<uint8_t>& blob,
                                                  int32_t seq) {
    ProtocolMsg msg;
    msg.init();
    msg.setCode(kChannelMsg);
    msg.setSeq(seq);
    msg.setNum(0, channel);
    // The bytes go in as given, without being read as an archive, so a test can send a damaged
    // object.
    msg.setMem(0, blockOf(blob), uint32_t(blob.size()));
    std::vector<uint8_t> body(msg.packedSize());
    msg.pack(body.data());
    return body;
}

bool PeerChannels::sendBlob(PeerConnection& to, int32_t channel, const std::vector<uint8_t>& blob) {
    return to.sendFrame(1, netmsg::protocolMsg, channelMsgBody(channel, blob));
}

bool PeerChannels::sendCommand(PeerConnection& to, int32_t code, int32_t number, const std::string& text) {
    ProtocolMsg msg;
    msg.init();
    msg.setCode(code);
    msg.setNum(0, number);
    if (!text.empty()) msg.setStr(0, text.c_str());
    return to.sendMsg(msg, 1);
}

int32_t PeerChannels::broadcast(const PeerConnection* from, int32_t channel, BroadcastMsgBase& message) {
    {
        std::lock_guard<std::mutex> guard(state_->lock);
        message.broadcastNo = state_->nextBroadcastNo++;
    }
    // Every receiver gets the same number, and a failed send to one connection does not keep the
    // message from the others. A null from equals no connection, so none is left out as the
    // sender.
    for (size_t i = 0;; ++i) {
        std::shared_ptr<PeerConnection> other = service_.waitForConnection(i, 0);
        if (!other) break;
        if (other.get() == from || !sameName(other->serviceName(), kChannelService)) continue;
        sendBlob(*other, channel, archived(message));
    }
    return message.broadcastNo;
}

std::vector<int32_t> PeerChannels::acknowledged() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->acknowledged;
}

void PeerChannels::setTraceback(const std::string& text, Fault fault) {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->traceback = text;
    state_->tracebackFault = fault;
}

std::vector<int32_t> PeerChannels::tracebackRequests() {
    std::lock_guard<std::mutex> guard(state_->lock);
    return state_->tracebackRequests;
}

}  // namespace peer
