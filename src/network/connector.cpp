/*
 * Carries the transport-independent part of a message connection; the base connect and raw send
 * operations do nothing until a subclass overrides them. Received messages enter through
 * handleReceived, which acts on control types itself and queues the rest; nextMsg takes them out
 * and turns each body into a reusable object from table_. Sending packs a message and hands the
 * block to the virtual sendMsg. One recursive lock guards the queues, label and state times, and
 * the code here that adds, takes or recounts messages ends in signalQueEvents, so that waiting
 * threads see events matching the queues.
 */
#include "network/connector.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "network/conman.h"
#include "platform/clock.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/errhandler.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

// Atomic because connectors may be built on several threads; fetch_add returns the old value, so
// the first connector gets id 1.
std::atomic<int32_t> gNextConnectorId{1};

std::mutex& logFolderMutex() {
    static std::mutex m;
    return m;
}

std::string& logFolderValue() {
    static std::string folder;
    return folder;
}

// Adds the slash only when it is absent: "/tmp/x" and "/tmp/x/" both give "/tmp/x/hvnetcom.log".
std::string logPath() {
    std::string folder = netLogFolder();
    // Relative names are taken from the data folder.
    if (folder.empty()) return platform::toNative("hvnetcom.log");
    if (folder.back() != '/') folder += '/';
    return folder + "hvnetcom.log";
}

}  // namespace

// ---------------------------------------------------------------- the connection log

void setNetLogFolder(const std::string& folder) {
    std::lock_guard<std::mutex> guard(logFolderMutex());
    logFolderValue() = folder;
}

// Returns a copy made under the mutex, so a caller never reads the string while setNetLogFolder
// replaces it.
std::string netLogFolder() {
    std::lock_guard<std::mutex> guard(logFolderMutex());
    return logFolderValue();
}

void netLog(const std::string& text, const std::string& label) {
    const std::string path = logPath();
    // Lines of this process's threads go one after the other; the file lock
    // keeps other programs' lines whole.
    static std::mutex writing;
    std::lock_guard<std::mutex> guard(writing);
    // Only an existing log is written: the file is the switch.
    const platform::LocalTime t = platform::clock().localTime();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour, t.minute,
                  t.second);
    const std::string line = std::string(stamp) + ",CLIENT," + platform::getEnv("COMPUTERNAME").value_or("") +
                             "," + platform::getEnv("USERNAME").value_or("") + "," + getProgramCode() + "," +
                             (label.empty() ? "<unknown>" : label) + "," + text + "\r\n";
    // Only a lock held by another writer is retried; any other result ends the call, written or
    // not. Fifty tries 50 ms apart make about 2.5 seconds, after which the line is dropped. The
    // mutex is held throughout, so other threads' log lines wait as well.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // One writer at a time, as the shared-write denial does elsewhere.
        if (platform::native::appendExclusive(path, line) != EWOULDBLOCK) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// ---------------------------------------------------------------- ConnectorInfo

HV_IMPLEMENT_DYNAMIC(ConnectorInfo, HvObject)
HV_IMPLEMENT_DYNAMIC(HvConnector, HvObject)

// ---------------------------------------------------------------- HvConnector

HvConnector::HvConnector(HvConnectionManager* manager, const HvCreateOptions& options)
    : rxQue_(options.queues), txQue_(options.queues), manager_(manager), id_(gNextConnectorId.fetch_add(1)) {
    stateTime_ = platform::clock().unixTime();
    stateTick_ = platform::clock().tickCount64();
    // nextMsg looks up its target object here by type id; a type without an entry is handed out as
    // a RawNetMsg.
    table_.add(new ProtocolMsg);
    table_.add(new ProtocolReplyMsg);
    table_.add(new RawNetMsg);
    table_.add(new StringMsg);
    table_.add(new FillerMsg);
    table_.add(new KeepAliveMsg);
    table_.add(new PassiveKeepAliveMsg);
    // Both queues start empty, so there is room from the start; signalQueEvents first runs after a
    // change, too late for a thread already waiting for room.
    txRoomEvent.set();
    rxRoomEvent.set();
}

HvConnector::~HvConnector() = default;

void HvConnector::stopStopStop() { setConnState(connstate::closed); }

// The result is the position in the list, so the order of the events matters: 2 is
// spareConnectWake, and a manager wake or a close gives false.
bool HvConnector::_waitForConnect() {
    const int w = waitForAny({managerWake(), &closedEvent, &spareConnectWake, &spareReadWake}, kWaitForever);
    return w == 2;
}

bool HvConnector::asyncConnect() { return false; }

void HvConnector::asyncDisconnect(const std::string&) {}

// Without a transport nothing is queued; the body block is freed on return.
void HvConnector::sendMsg(int, uint32_t, uint32_t, HvMemBlock) {}

const HvEvent* HvConnector::managerWake() const { return manager_ ? &manager_->wakeEvent() : nullptr; }

void HvConnector::log(const std::string& text) const { netLog(text, getLabel()); }

// Takes the lock again when nextMsg logs a dropped message while holding it, which works only
// because the mutex is recursive.
std::string HvConnector::getLabel() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return label_;
}

void HvConnector::setLabel(const std::string& label) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    label_ = label;
}

int32_t HvConnector::nextSequence() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return nextSeq_++;
}

void HvConnector::sendMsg(const SerialObject& msg, int queue) {
    HV_TRACE("HvConnector::sendMsg");
    const size_t size = msg.packedSize();
    // malloc(0) may return null, which would look like exhausted memory, so an empty message still
    // gets one byte; the length passed on remains 0.
    HvMemBlock block(static_cast<uint8_t*>(std::malloc(size ? size : 1)));
    if (!block) throw std::bad_alloc();
    msg.pack(block.get());
    sendMsg(queue == -1 ? 1 : queue, msg.getTypeId(), uint32_t(size), std::move(block));
}

void HvConnector::sendProtocolMsg(int queue, int32_t code, int32_t number, const char* text, HvObject* o0,
                                  HvObject* o1, HvObject* o2, HvObject* o3) {
    HV_TRACE("HvConnector::sendProtocolMsg");
    ProtocolMsg msg;
    msg.init();
    msg.setCode(code);
    msg.setNum(0, number);
    if (text) msg.setStr(0, text);
    HvObject* objects[ProtocolMsg::kSlots] = {o0, o1, o2, o3};
    for (int i = 0; i < ProtocolMsg::kSlots; ++i) {
        if (objects[i]) msg.setMem(i, objects[i]);
    }
    // The number lets isProtocolReply pair an answer with this request. It is drawn under the lock
    // but sent after the lock is released, so with several sending threads the numbers need not
    // reach the queue in order.
    msg.setSeq(nextSequence());
    sendMsg(msg, queue);
}

void HvConnector::sendFillerMsg(uint32_t length) {
    FillerMsg msg;
    msg.init();
    // The length includes the closing zero byte: 5 gives four X and a zero, while 0 is raised to 1
    // and gives the zero alone.
    const uint32_t n = length ? length : 1;
    HvMemBlock block(static_cast<uint8_t*>(std::malloc(n)));
    if (!block) throw std::bad_alloc();
    std::memset(block.get(), 'X', n - 1);
    block[n - 1] = 0;
    msg.setVariable(0, std::move(block), n);
    sendMsg(msg, 1);
}

bool HvConnector::isMsgAvail() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return rxQue_.msgCount() > 0;
}

bool HvConnector::getMsg(SerialObject*& msg) { return nextMsg(msg, false); }

bool HvConnector::takeMsg(SerialObject*& msg) { return nextMsg(msg, true); }

// Shared by getMsg and takeMsg, which differ only in counted. It lets go of the previous message,
// takes the next node and keeps its body in lastBody_, because the object returned may point into
// it. An empty queue gives false and a null msg.
bool HvConnector::nextMsg(SerialObject*& msg, bool counted) {
    HV_TRACE("HvConnector::getMsg");
    msg = nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (;;) {
        // The message taken last borrowed this body; it lets go before the body goes.
        table_.releaseBuffers();
        lastBody_.reset();
        std::unique_ptr<MsgQueNode> node = rxQue_.getMsg();
        // Set before the events are signalled, so the room event already includes the message on
        // its way out: a body of 100 bytes counts as 164. With getMsg the message stops counting
        // at once.
        rxTaken_ = node && counted ? node->header.length + kRxMessageOverhead : 0;
        signalQueEvents();
        if (!node) return false;
        const uint32_t length = node->header.length;
        lastBody_ = std::move(node->body);
        // Only the low 16 bits choose the object; a raw message below keeps the full type id.
        if (SerialObject* object = table_.get(SobType(node->header.typeId & 0xFFFF))) {
            if (!object->unpack(lastBody_.get(), length)) {
                // A broken body says nothing the program could use: it goes, the connection stays.
                log(" !! Dropped a message of type " + std::to_string(node->header.typeId) +
                    " whose body of " + std::to_string(length) + " bytes does not unpack.");
                // Goes on to the next message, so a queue holding only broken bodies yields false
                // even though waitForRead reported something to read.
                continue;
            }
            msg = object;
            return true;
        }
        auto* raw = static_cast<RawNetMsg*>(table_.get(netmsg::rawNetMsg));
        if (!raw) {
            assertFailed(HV_CONSISTENCY_CHK, "p", "hvnetcom", 977);
            return false;
        }
        raw->setRawType(node->header.typeId);
        // The raw message borrows the body as well, so it too is valid only until the next take or
        // releaseMsg.
        raw->setRawBody(lastBody_.get(), length);
        msg = raw;
        return true;
    }
}

void HvConnector::releaseMsg() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    table_.releaseBuffers();
    lastBody_.reset();
    rxTaken_ = 0;
    // The released message no longer counts, which may bring the waiting bytes down to the low
    // mark and let the receive side read again.
    signalQueEvents();
}

// Position 2 is rxReadyEvent; a wake, a close or the timeout gives false. nextMsg does not look at
// the state, so messages queued before a close can still be taken.
bool HvConnector::waitForRead(uint32_t ms) {
    return waitForAny({managerWake(), &closedEvent, &rxReadyEvent, &spareReadWake}, ms) == 2;
}

int HvConnector::polledWaitForConnect() {
    const int state = getConnState();
    // A stopping manager outranks the state: even a connected connector then reports -1.
    if (isAborted() || state == connstate::disconnecting || state == connstate::closed) return -1;
    return state == connstate::connected ? 1 : 0;
}

bool HvConnector::isAborted() const {
    // Relies on the order of RunState, where stopRequested and ended are the highest values;
    // without a manager a connector is never aborted.
    return manager_ && manager_->runState() >= HvConnectionManager::stopRequested;
}

bool HvConnector::isProtocolMatch(const SerialObject* msg, int32_t code) {
    if (!msg || msg->getTypeId() != netmsg::protocolMsg) return false;
    // Zero or a negative code accepts any ProtocolMsg, unlike isProtocolReply, where 0 is compared
    // as a real code.
    return code <= 0 || static_cast<const ProtocolMsg*>(msg)->getCode() == code;
}

// A code of 0 or more is compared with the reply's code and the request is ignored. A negative
// code pairs by sequence number instead: a request numbered 7 matches only a reply numbered 7, and
// a null request matches nothing.
bool HvConnector::isProtocolReply(const SerialObject* request, const SerialObject* reply, int32_t code) {
    if (!reply || reply->getTypeId() != netmsg::protocolReplyMsg) return false;
    const auto* r = static_cast<const ProtocolReplyMsg*>(reply);
    if (code >= 0) return r->getCode() == code;
    if (!request) return false;
    const SobType t = request->getTypeId();
    if (t != netmsg::protocolMsg && t != netmsg::protocolReplyMsg) return false;
    return static_cast<const ProtocolMsg*>(request)->getSeq() == r->getSeq();
}

void HvConnector::getConnectorInfo(ConnectorInfo& info) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    info.id = id_;
    info.isClient = clientFlag;
    info.state = getConnState();
    info.stateTime = stateTime_;
    info.refCount = refCount;
    info.name = name;
    info.label = label_;
    info.rx = rxStats_;
    info.tx = txStats_;
    info.text.clear();
    info.number = 0;
    // Overwrites the waiting and rate fields of the copies in info, leaving the connector's own
    // statistics alone. 5000 bytes in 250 ms give 20000 bytes per second; no measured time gives 0
    // instead of a division by zero.
    auto fill = [](ConnStats& s, const NetMsgQue& q) {
        s.msgsWaiting = double(q.msgCount());
        s.bytesWaiting = double(q.byteCount());
        double bytes = 0, ms = 0;
        q.getTPStats(NetMsgQue::removed, 1, bytes, ms);
        s.rateLast = ms > 0 ? bytes / ms * 1000.0 : 0.0;
        q.getTPStats(NetMsgQue::removed, 10, bytes, ms);
        s.rateLast10 = ms > 0 ? bytes / ms * 1000.0 : 0.0;
    };
    fill(info.rx, rxQue_);
    fill(info.tx, txQue_);
}

void HvConnector::queTick() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    rxQue_.queTick();
    txQue_.queTick();
}

// getConnState reads without the lock, but whoever sees the new state and then asks for its time
// waits here until both times are updated. Setting the same state again restarts them. No event is
// set, so threads waiting on closedEvent or connectedEvent are not woken by this call.
void HvConnector::setConnState(int state) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    state_.store(state);
    stateTime_ = platform::clock().unixTime();
    stateTick_ = platform::clock().tickCount64();
}

int HvConnector::getConnState() const { return state_.load(); }

int64_t HvConnector::getStateTime() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return stateTime_;
}

uint64_t HvConnector::getStateTick() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return stateTick_;
}

bool HvConnector::okToTx() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return txQue_.byteCount() > 0;
}

bool HvConnector::isQueueingOn() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return queueingOn_;
}

bool HvConnector::isPeerThrottled() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return peerThrottled_;
}

uint64_t HvConnector::rxBytesWaiting() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return rxWaitingLocked();
}

uint64_t HvConnector::rxWaitingLocked() const {
    // Two queued bodies of 100 bytes and a taken one of 50 make 200 + 128 + 114 = 442, plus what
    // is held elsewhere.
    return rxQue_.byteCount() + rxQue_.msgCount() * kRxMessageOverhead + rxTaken_ + rxHeld_.load();
}

void HvConnector::setRxHeldElsewhere(uint64_t bytes) {
    // Under the lock with the events: the receive thread never sees the new
    // count with the room event of the old one.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    rxHeld_.store(bytes);
    // Needed because a paused receive side brings in no message that would signal; a fall in the
    // held bytes must reopen it from here.
    signalQueEvents();
}

size_t HvConnector::txMsgsWaiting() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return txQue_.msgCount();
}

// Derives each event from the current counts, so it can be called after any change and repeated
// without effect.
void HvConnector::signalQueEvents() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (rxQue_.msgCount() > 0) {
        rxReadyEvent.set();
    } else {
        rxReadyEvent.reset();
    }
    if (txQue_.msgCount() > 0) {
        txReadyEvent.set();
    } else {
        txReadyEvent.reset();
    }
    if (txQue_.msgCount() < kTxRoomMessages) {
        txRoomEvent.set();
    } else {
        txRoomEvent.reset();
    }
    // The receive side reads again once the program has taken enough.
    const uint64_t waiting = rxWaitingLocked();
    // Between the marks the event keeps its state. With the default marks, 10000000 waiting bytes
    // leave reading on while the backlog grows but off while it drains, which avoids switching at
    // every message.
    if (waiting <= rxLowMark) {
        rxRoomEvent.set();
    } else if (waiting > rxHighMark) {
        rxRoomEvent.reset();
    }
}

void HvConnector::handleReceived(const NetMsgHeader& header, HvMemBlock body) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Stamped before the type is examined, so fillers and keep-alives count as received traffic
    // too.
    lastRx_ = platform::clock().tickCount64();
    switch (header.typeId) {
        case netmsg::fillerMsg:
        case netmsg::keepAliveMsg:
        case netmsg::passiveKeepAliveMsg:
            break;
        case netmsg::throttleOnMsg:
            peerThrottled_ = true;
            maySendEvent.reset();
            break;
        case netmsg::throttleOffMsg:
            peerThrottled_ = false;
            maySendEvent.set();
            break;
        case netmsg::queueingOff:
            queueingOn_ = false;
            break;
        case netmsg::queueingOn:
            queueingOn_ = true;
            break;
        default:
            // While queueing is off the message is dropped, and its body is freed on return.
            // Control types never get this far, so a reader does not see them.
            if (queueingOn_) rxQue_.addMsg(header.queue, header.typeId, header.length, std::move(body));
            break;
    }
    signalQueEvents();
}
