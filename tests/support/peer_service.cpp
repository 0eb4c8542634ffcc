/*
 * Plays the service side of a framed message protocol on a loopback TCP port, so that tests can
 * script how a client is answered. PeerService accepts on one thread and makes a PeerConnection
 * for each client, whose own reader thread cuts the stream into header and body, records each
 * frame and then dispatches it. A connect request gets the handshake chosen in the service; other
 * protocol messages go to the handler registered for their code. Tests wait on condition variables
 * for connections, frames or the client's close. Blocking work is done in short slices, so that
 * the stop flags are noticed.
 */
#include "support/peer_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "network/conman.h"

namespace peer {

namespace {

// The longest single poll or sleep, in milliseconds, before the loops look at their flags again.
constexpr int kSliceMs = 20;
// The peer trusts the client under test no further than this.
constexpr uint32_t kMaxBody = 64u << 20;

std::string upper(std::string s) {
    // The cast matters: toupper is undefined for the negative values a plain char can hold.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// ---------------------------------------------------------------- connection

PeerConnection::PeerConnection(PeerService& service, int socket)
    : service_(service), socket_(socket), connectionId_(service.nextConnectionId_.fetch_add(1)) {
    // Turns off the delay that gathers small writes, so short frames leave at once.
    const int on = 1;
    ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    reader_ = std::thread([this] { readLoop(); });
}

PeerConnection::~PeerConnection() {
    // The flags come first and the shutdown wakes threads waiting in poll. The socket is closed
    // after both joins, as its number could otherwise be reused while a thread still works with
    // it.
    stop_.store(true);
    flooding_.store(false);
    ::shutdown(socket_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    if (flood_.joinable()) flood_.join();
    ::close(socket_);
}

bool PeerConnection::sendBytes(const void* data, size_t length) { return sendWhile(data, length, nullptr); }

// Holds sendLock_ until the whole buffer is out, so frames from the flood thread and replies from
// the reader thread never mix. keepGoing is looked at only while the socket takes no data: a
// stopped flood finishes its frame if the client reads, and gives up within it if the client does
// not. False may therefore mean that part was sent.
bool PeerConnection::sendWhile(const void* data, size_t length, const std::atomic<bool>* keepGoing) {
    std::lock_guard<std::mutex> guard(sendLock_);
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < length) {
        if (stop_.load()) return false;
        pollfd w{socket_, POLLOUT, 0};
        const int r = ::poll(&w, 1, kSliceMs);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) {
            if (keepGoing && !keepGoing->load()) return false;
            continue;
        }
        // MSG_DONTWAIT keeps a large send from blocking past the slice when only part of it fits,
        // and MSG_NOSIGNAL turns a closed client into an error instead of SIGPIPE.
        const ssize_t n = ::send(socket_, p + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool PeerConnection::sendFrame(uint8_t queue, uint32_t type, const std::vector<uint8_t>& body) {
    return sendFrameWhile(queue, type, body, nullptr);
}

bool PeerConnection::sendFrameWhile(uint8_t queue, uint32_t type, const std::vector<uint8_t>& body,
                                    const std::atomic<bool>* keepGoing) {
    NetMsgHeader h;
    h.queue = queue;
    h.typeId = type;
    // The length counts the body alone. Header and body are joined into one buffer so that they go
    // out under a single hold of the send lock.
    h.length = uint32_t(body.size());
    std::vector<uint8_t> bytes(NetMsgHeader::kSize);
    h.encode(bytes.data());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return sendWhile(bytes.data(), bytes.size(), keepGoing);
}

bool PeerConnection::sendMsg(const SerialObject& msg, uint8_t queue) {
    std::vector<uint8_t> body(msg.packedSize());
    msg.pack(body.data());
    return sendFrame(queue, msg.getTypeId(), body);
}

void PeerConnection::startFlood(uint32_t bodySize) {
    // Set before the thread starts, or its loop could end at once. A running flood must be stopped
    // before another is started, since assigning to a joinable std::thread terminates the process.
    flooding_.store(true);
    flood_ = std::thread([this, bodySize] {
        StringMsg filler;
        filler.init();
        // A bodySize of 1000 gives 995 letters; 5 or less gives an empty text instead of wrapping
        // below zero.
        std::string text(bodySize > 5 ? bodySize - 5 : 0, 'F');
        filler.setText(text.c_str());
        std::vector<uint8_t> body(filler.packedSize());
        filler.pack(body.data());
        // flooded_ grows by the body size, without the header, and only for frames that were sent
        // whole.
        while (flooding_.load() && sendFrameWhile(1, netmsg::stringMsg, body, &flooding_))
            flooded_ += body.size();
    });
}

void PeerConnection::stopFlood() {
    flooding_.store(false);
    if (flood_.joinable()) flood_.join();
}

// Does not join, because answerHandshake() calls it on the reader thread, which cannot join
// itself. The descriptor stays open until the destructor.
void PeerConnection::closeNow() {
    stop_.store(true);
    flooding_.store(false);
    ::shutdown(socket_, SHUT_RDWR);
}

std::vector<Frame> PeerConnection::frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_;
}

// n is the total since the connection began, not the number of new frames: with three recorded,
// waiting for 3 returns at once. False means the time ran out.
bool PeerConnection::waitForFrames(size_t n, uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return frames_.size() >= n; });
}

bool PeerConnection::waitForClientClose(uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return clientClosed_.load(); });
}

std::string PeerConnection::serviceName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return serviceName_;
}

std::string PeerConnection::clientName() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clientName_;
}

bool PeerConnection::readExact(uint8_t* out, size_t length) {
    size_t done = 0;
    while (done < length) {
        if (stop_.load()) return false;
        // While reading_ is off nothing is taken from the socket, so its buffers fill and the
        // client's writes eventually stall. A close by the client is not noticed in that time
        // either.
        if (!reading_.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kSliceMs));
            continue;
        }
        pollfd p{socket_, POLLIN, 0};
        const int r = ::poll(&p, 1, kSliceMs);
        if (r < 0 && errno != EINTR) return false;
        if (r <= 0) continue;
        const ssize_t n = ::recv(socket_, out + done, length - done, 0);
        if (n == 0) {
            {
                // The flag is set under the lock so that waitForClientClose() cannot miss the
                // change between its test and its sleep. A reset connection (n below 0) ends
                // reading without setting it.
                std::lock_guard<std::mutex> guard(lock_);
                clientClosed_.store(true);
            }
            changed_.notify_all();
            return false;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

void PeerConnection::readLoop() {
    for (;;) {
        uint8_t head[NetMsgHeader::kSize];
        if (!readExact(head, sizeof head)) break;
        Frame frame;
        frame.header = NetMsgHeader::decode(head);
        // Checked before the resize, so a bad length cannot demand a huge allocation. Exactly
        // 67108864 bytes still pass; a larger frame ends reading unrecorded.
        if (frame.header.length > kMaxBody) break;
        frame.body.resize(frame.header.length);
        if (!readExact(frame.body.data(), frame.body.size())) break;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // Recorded before it is handled, so waitForFrames() can return before the handler has
            // run or its reply is sent. Handlers run on this reader thread, and a slow one holds
            // up the frames behind it.
            frames_.push_back(frame);
        }
        changed_.notify_all();
        handle(frame);
    }
    // The client has ended its side; this ends ours too if the service is set to do so. Otherwise
    // the connection stays half open until it is closed or destroyed.
    if (clientClosed_.load() && service_.closesAfterClient_.load()) ::shutdown(socket_, SHUT_WR);
}

void PeerConnection::handle(const Frame& frame) {
    if (frame.header.typeId != netmsg::protocolMsg) return;
    ProtocolMsg msg;
    msg.init();
    if (!msg.unpack(frame.body.data(), frame.body.size())) return;
    // Answered here before the lookup, so a handler registered for connectRequest is never called.
    if (msg.getCode() == protocode::connectRequest) {
        answerHandshake(msg);
        return;
    }
    if (PeerService::Handler h = service_.handlerFor(msg.getCode())) h(*this, msg);
}

void PeerConnection::answerHandshake(const ProtocolMsg& request) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        serviceName_ = request.getStr(0);
        clientName_ = request.getStr(1);
    }
    // An unknown service name gets no reply, just a closed connection, whatever handshake is set.
    if (!service_.knowsService(request.getStr(0))) {
        closeNow();
        return;
    }
    switch (service_.handshake_.load()) {
        case PeerService::Handshake::silence:
            return;
        case PeerService::Handshake::drop:
            closeNow();
            return;
        // The code and sequence number are those of a proper answer, but they travel in a
        // ProtocolMsg instead of a ProtocolReplyMsg.
        case PeerService::Handshake::replyAsRequest: {
            ProtocolMsg wrong;
            wrong.init();
            wrong.setCode(protocode::connectReply);
            wrong.setSeq(request.getSeq());
            wrong.setNum(0, connectionId_);
            sendMsg(wrong, 0);
            return;
        }
        case PeerService::Handshake::wrongCode:
        case PeerService::Handshake::answer: {
            ProtocolReplyMsg reply;
            reply.init();
            const bool right = service_.handshake_.load() == PeerService::Handshake::answer;
            // The wrong answer differs from the right one in its code alone, which is one higher.
            reply.setCode(right ? protocode::connectReply : protocode::connectReply + 1);
            reply.setSeq(request.getSeq() + 100);  // the client must not compare it
            reply.setNum(0, connectionId_);
            sendMsg(reply, 0);
            return;
        }
    }
}

// ---------------------------------------------------------------- service

PeerService::PeerService()
    : services_{"InstMonChannelService_V0.1", "ConnectionTestService_v1", "TraceBackDumpService_v1"} {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("peer: no socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    // A constructor that throws gets no destructor call, so the socket is closed by hand on
    // failure.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(listen_);
        throw std::runtime_error("peer: cannot listen");
    }
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

PeerService::~PeerService() {
    // Accepting ends first so that no connection is added after the swap. The connections are
    // destroyed outside the lock because their destructors join reader threads that may be waiting
    // for it in handlerFor() or knowsService().
    stopAccepting();
    std::vector<std::shared_ptr<PeerConnection>> connections;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connections.swap(connections_);
    }
    connections.clear();
}

void PeerService::stopAccepting() {
    // The thread is joined before the socket it polls is closed. Existing connections carry on,
    // and a second call does nothing more.
    stop_.store(true);
    if (acceptor_.joinable()) acceptor_.join();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
}

void PeerService::acceptLoop() {
    while (!stop_.load()) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, kSliceMs) <= 0) continue;
        const int s = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (s < 0) continue;
        // The reader thread starts in this constructor, so the handshake may already be under way
        // when waitForConnection() hands the connection out.
        auto connection = std::make_shared<PeerConnection>(*this, s);
        {
            std::lock_guard<std::mutex> guard(lock_);
            connections_.push_back(connection);
        }
        changed_.notify_all();
    }
}

void PeerService::addService(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    services_.push_back(name);
}

void PeerService::addHandler(int32_t code, Handler handler) {
    std::lock_guard<std::mutex> guard(lock_);
    handlers_[code] = std::move(handler);
}

// Returns a copy, so the handler runs without the service's lock and may itself call addHandler().
// An empty Handler, which tests false, means none is registered.
PeerService::Handler PeerService::handlerFor(int32_t code) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = handlers_.find(code);
    return it == handlers_.end() ? Handler() : it->second;
}

bool PeerService::knowsService(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    return std::any_of(services_.begin(), services_.end(),
                       [&](const std::string& s) { return upper(s) == upper(name); });
}

// index counts accepted connections from 0, so index 1 needs two. Closed ones keep their place in
// the list.
std::shared_ptr<PeerConnection> PeerService::waitForConnection(size_t index, uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    if (!changed_.wait_for(guard, std::chrono::milliseconds(ms),
                           [&] { return connections_.size() > index; })) {
        return nullptr;
    }
    return connections_[index];
}

size_t PeerService::connectionCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return connections_.size();
}

}  // namespace peer
