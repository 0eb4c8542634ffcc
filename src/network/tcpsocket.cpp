/*
 * Runs one IPv4 TCP connection with two threads that exchange messages made of a fixed-size header
 * and a body. sendMsg only queues; txThread takes messages from the queue and writes them, while
 * rxThread gathers each header and body and passes them to handleReceived. lock_ guards the queue,
 * the statistics and the limits, and is not held during blocking socket calls. On its way out
 * rxThread shuts the socket down, sets the closed state and wakes txThread. The descriptor stays
 * open until the destructor closes it, after joinThreads.
 */
#include "network/tcpsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/fmt.h"
#include "runtime/trace.h"

namespace {

// The step in which blocking socket waits look at stop requests and deadlines.
constexpr int kPollSliceMs = 20;

void nameThread(const char* name) {
    platform::setOsThreadName(name);
    setThreadName(name);
}

std::string lineWithCode(const char* format, int code) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, code);
    return buffer;
}

}  // namespace

HV_IMPLEMENT_DYNAMIC(HvTcpSocket, HvConnector)

HvTcpSocket::HvTcpSocket(HvConnectionManager* manager, const HvTcpCreateOptions& options)
    : HvConnector(manager, options),
      host_(options.host),
      port_(options.port),
      socket_(options.socket),
      rxBuffer_(new uint8_t[kRxBufferSize]) {
    // Reception starts with a header. No thread starts here, not even for a socket passed in; that
    // takes startThreads.
    rxExpected_ = NetMsgHeader::kSize;
    if (socket_ >= 0) {
        const int on = 1;
        if (::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            log(lineWithCode(" !! setsockopt() failed to set TCP_NODELAY... Reason: %d", errno));
        }
    }
}

HvTcpSocket::~HvTcpSocket() {
    stopping_.store(true);
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    }
    joinThreads();
    if (socket_ >= 0) {
        // The connection is over: nothing left to linger for.
        const linger off{0, 0};
        ::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
        ::close(socket_);
        socket_ = -1;
    }
}

std::string HvTcpSocket::hostNameToIP4(const std::string& name) {
    // Exactly three dots count as a dotted address and skip the lookup. A failed lookup below
    // returns the name itself, which inet_pton in _waitForConnect then refuses, so the attempt
    // ends as EADDRNOTAVAIL.
    if (std::count(name.begin(), name.end(), '.') == 3) return name;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &result) != 0 || !result) return name;
    std::string address = name;
    for (addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        const auto* b = reinterpret_cast<const uint8_t*>(&in->sin_addr.s_addr);
        address = fmt("%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        break;
    }
    ::freeaddrinfo(result);
    return address;
}

// The variable error carries the outcome: 0 is success, anything else closes the new descriptor
// and leaves socket_ as it was. The socket is non-blocking only during the attempt; the old flags
// return before the threads start, since txThread takes any send error but EINTR for a broken
// connection.
bool HvTcpSocket::_waitForConnect() {
    HV_TRACE("HvTcpSocket::_waitForConnect");
    log("Opening connection:  calling socket, setsockopt, and connect...");
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        log(lineWithCode(" !! HvTcpSocket::_waitForConnect() exits with FAIL at socket()... Reason: %d",
                         errno));
        return false;
    }
    const int on = 1;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        log(lineWithCode(" !! setsockopt() failed to set TCP_NODELAY... Reason: %d", errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    int error = 0;
    if (::inet_pton(AF_INET, hostNameToIP4(host_).c_str(), &address.sin_addr) != 1) {
        error = EADDRNOTAVAIL;
    } else {
        // Non-blocking, so that the attempt ends at the connect limit or a stop.
        const int flags = ::fcntl(s, F_GETFL, 0);
        ::fcntl(s, F_SETFL, flags | O_NONBLOCK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // Assumed until the socket reports otherwise, so leaving the loop through the
                // limit, an abort or a stop counts as a failure. With a limit of 5000 ms the last
                // poll can run one slice over, to about 5020 ms.
                error = ETIMEDOUT;
                const uint64_t start = platform::clock().tickCount64();
                const uint32_t connectMs = limits().connectMs;
                while (platform::clock().tickCount64() - start < connectMs && !isAborted() &&
                       !stopping_.load()) {
                    pollfd p{s, POLLOUT, 0};
                    const int r = ::poll(&p, 1, kPollSliceMs);
                    if (r > 0) {
                        socklen_t len = sizeof error;
                        // A socket turns writable on a refused connection as well, so only
                        // SO_ERROR tells: on success its 0 replaces the assumed timeout.
                        if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
                        break;
                    }
                    if (r < 0 && errno != EINTR) {
                        error = errno;
                        break;
                    }
                }
            }
        }
        ::fcntl(s, F_SETFL, flags);
    }
    if (error != 0) {
        ::close(s);
        log(lineWithCode(" !! HvTcpSocket::_waitForConnect() exits with FAIL at connect()... Reason: %d",
                         error));
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        socket_ = s;
    }
    log("Connection open:  beginning send/receive threads.");
    startThreads();
    return true;
}

void HvTcpSocket::startThreads() {
    // Set here and not in the threads: txThread leaves as soon as it finds rxRunning_ false, which
    // could happen if it ran before rxThread.
    rxRunning_.store(true);
    txRunning_.store(true);
    rx_ = std::thread([this] { rxThread(); });
    tx_ = std::thread([this] { txThread(); });
}

void HvTcpSocket::setLimits(const HvTcpLimits& limits) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    limits_ = limits;
}

HvTcpLimits HvTcpSocket::limits() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return limits_;
}

bool HvTcpSocket::threadsRunning() const { return rxRunning_.load() || txRunning_.load(); }

void HvTcpSocket::joinThreads() {
    const auto self = std::this_thread::get_id();
    // A thread cannot join itself, so a call from rxThread or txThread skips its own.
    if (rx_.joinable() && rx_.get_id() != self) rx_.join();
    if (tx_.joinable() && tx_.get_id() != self) tx_.join();
}

void HvTcpSocket::sendMsg(int queue, uint32_t typeId, uint32_t length, HvMemBlock body) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!queueingOn_) return;  // the block goes with the message
    txQue_.addMsg(queue, typeId, length, std::move(body));
    signalQueEvents();
}

// Closes only the sending half, so the peer sees the end of the stream while rxThread goes on
// reading until the peer closes too or closeDeadline_ passes. A limit of 3000 ms applied at tick
// 10000 gives a deadline of 13000. Messages still queued can no longer be sent after the shutdown;
// txIdle tells when none are left.
void HvTcpSocket::asyncDisconnect(const std::string& reason) {
    HV_TRACE("HvTcpSocket::asyncDisconnect");
    log(reason);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const int state = getConnState();
    if (state == connstate::disconnecting || state == connstate::closed) {
        log(" -- asyncDisconnect() skipped.  Already DISCONNECTING or CLOSED");
        return;
    }
    setConnState(connstate::disconnecting);
    closeDeadline_.store(platform::clock().tickCount64() + limits_.peerCloseMs);
    if (socket_ >= 0) {
        const linger l{1, limits_.lingerSeconds};
        if (::setsockopt(socket_, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) {
            log(lineWithCode(" !! Socket set options error: %d", errno));
        }
        if (::shutdown(socket_, SHUT_WR) != 0) {
            log(fmt(" !! Socket shutdown error: %d - Socket: %d", errno, socket_));
        }
    }
    log(" -- asyncDisconnect() completed.");
}

bool HvTcpSocket::txIdle() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return txQue_.msgCount() == 0 && !txNode_;
}

void HvTcpSocket::stopStopStop() {
    HV_TRACE("HvTcpSocket::stopStopStop");
    HvConnector::stopStopStop();
    stopping_.store(true);
    if (txRunning_.load()) log(" !! Forceful termination of txThread.");
    if (rxRunning_.load()) log(" !! Forceful termination of rxThread.");
    {
        // Blocked socket calls return at once; the threads see the stop and end.
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
    }
    closedEvent.set();
    // Joined with lock_ released: rxThread takes it to set the closed state on its way out, and
    // holding it here would keep both sides waiting for ever.
    joinThreads();
}

// ---------------------------------------------------------------- transmit

void HvTcpSocket::txThread() {
    HV_TRACE("HvTcpSocket::txThread");
    log("Entered txThread.");
    nameThread("TcpTx");
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        txStats_.threadStarts += 1;
    }
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            if (!rxRunning_.load()) break;
            signalQueEvents();
        }
        // The result is the position in the list, so 2 is txReadyEvent and the other three end the
        // thread; adding or reordering entries can change that number.
        if (waitForAny({managerWake(), &closedEvent, &txReadyEvent, &rxEnded_}, kWaitForever) != 2) break;
        if (stopping_.load()) break;
        if (!txNode_) {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            txNode_ = txQue_.getMsg();
            signalQueEvents();
            if (!txNode_) continue;
            txNode_->header.encode(txHeader_);
            txInBody_ = false;
            txDone_ = 0;
            lastTx_ = platform::clock().tickCount64();
        }
        bool failed = false;
        while (txNode_ && !failed) {
            const uint8_t* block = txInBody_ ? txNode_->body.get() : txHeader_;
            const size_t length = txInBody_ ? txNode_->header.length : NetMsgHeader::kSize;
            while (txDone_ < length) {
                // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; without it SIGPIPE
                // would by default end the process. A call may take only part: if 600 of 1000
                // bytes go, txDone_ is 600 and the next call sends the other 400.
                const ssize_t n = ::send(socket_, block + txDone_, length - txDone_, MSG_NOSIGNAL);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    failed = true;
                    break;
                }
                txDone_ += size_t(n);
                std::lock_guard<std::recursive_mutex> guard(lock_);
                txStats_.bytes += double(n);
            }
            if (failed) break;
            if (!txInBody_) {
                // A body of length 0 needs no send: the loop above is passed over and the message
                // counts as sent.
                txInBody_ = true;
                txDone_ = 0;
                continue;
            }
            std::lock_guard<std::recursive_mutex> guard(lock_);
            txStats_.msgs += 1;
            // The finished message gives way to the next one under the lock, so txIdle cannot
            // report idle while a message is still to be sent.
            txNode_ = txQue_.getMsg();
            signalQueEvents();
            if (txNode_) {
                txNode_->header.encode(txHeader_);
                txInBody_ = false;
                txDone_ = 0;
                lastTx_ = platform::clock().tickCount64();
            }
        }
        if (failed) {
            // The message stays current; a broken connection is the receive
            // side's to end, so wait for that rather than retry at once.
            waitForAny({managerWake(), &closedEvent, &rxEnded_}, kWaitForever);
            break;
        }
    }
    log("Exited txThread.");
    txRunning_.store(false);
}

// ---------------------------------------------------------------- receive

int HvTcpSocket::waitReadable() {
    // Returns 1 when there is something to read, 0 on a stop, -2 once the deadline has passed (a
    // deadline of 0 means none is set) and -1 on a poll error. A socket error or hang-up also
    // gives 1 and shows in the recv that follows.
    for (;;) {
        if (stopping_.load()) return 0;
        const uint64_t deadline = closeDeadline_.load();
        if (deadline != 0 && platform::clock().tickCount64() >= deadline) return -2;
        pollfd p{socket_, POLLIN, 0};
        const int r = ::poll(&p, 1, kPollSliceMs);
        if (r > 0) return 1;
        if (r < 0 && errno != EINTR) return -1;
    }
}

// Returns the bytes copied, 0 when the peer has closed, or a negative code; a stop becomes -3
// because waitReadable's 0 would read as a close here. The socket is read only when the buffer is
// used up, so fewer bytes than asked may come: with 10 left and 24 wanted it returns 10 and the
// caller asks again.
long HvTcpSocket::bufferedReceive(uint8_t* destination, size_t length) {
    if (rxPos_ >= rxEnd_) {
        const int ready = waitReadable();
        if (ready == 0) return -3;   // stop
        if (ready == -2) return -2;  // the peer did not close in time
        if (ready < 0) return -1;
        ssize_t n;
        do {
            n = ::recv(socket_, rxBuffer_.get(), kRxBufferSize, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return long(n);
        rxPos_ = 0;
        rxEnd_ = size_t(n);
    }
    const size_t n = std::min(length, rxEnd_ - rxPos_);
    std::memcpy(destination, rxBuffer_.get() + rxPos_, n);
    rxPos_ += n;
    return long(n);
}

void HvTcpSocket::rxThread() {
    HV_TRACE("HvTcpSocket::rxThread");
    log("Entered rxThread.");
    nameThread("TcpRx");
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        rxStats_.threadStarts += 1;
    }
    // Stays 0 for a close by the peer, a stop, a missed deadline or an oversized body; only a
    // failed socket call or a failed allocation sets it and produces the error line at the end.
    int error = 0;
    bool peerClosed = false;
    for (;;) {
        // Back-pressure: the program has not taken what came; let TCP hold the rest.
        if (rxBytesWaiting() > rxHighMark) {
            while (!stopping_.load() && !isAborted() && !rxRoomEvent.isSet()) {
                waitForAny({managerWake(), &rxRoomEvent, &closedEvent}, 100);
                if (closedEvent.isSet()) break;
            }
            if (stopping_.load() || isAborted() || closedEvent.isSet()) break;
        }
        uint8_t* target = rxInBody_ ? rxBody_.get() + rxDone_ : rxHeader_ + rxDone_;
        // A body of length 0 has nothing to read, and bufferedReceive could return 0 for it, which
        // means a closed peer. The 1 lets the loop go on and is not counted as received below.
        long n = rxExpected_ > rxDone_ ? bufferedReceive(target, rxExpected_ - rxDone_) : 1;
        if (n == 0) {
            peerClosed = true;
            break;
        }
        if (n == -3) break;
        if (n == -2) {
            log(" !! The peer did not close the connection in time; closed.");
            break;
        }
        if (n < 0) {
            error = errno ? errno : EIO;
            break;
        }
        if (rxExpected_ > rxDone_) {
            rxDone_ += size_t(n);
            std::lock_guard<std::recursive_mutex> guard(lock_);
            rxStats_.bytes += double(n);
        }
        if (rxDone_ < rxExpected_) continue;
        if (!rxInBody_) {
            rxHeaderFields_ = NetMsgHeader::decode(rxHeader_);
            const uint64_t maxBody = limits().maxBody;
            if (rxHeaderFields_.length > maxBody) {
                // Nothing is taken for a length no message of ours comes near.
                log(
                    fmt(" !! Message of type %u announces a body of %u bytes, above the limit of %llu; "
                        "connection closed.",
                        rxHeaderFields_.typeId, rxHeaderFields_.length, (unsigned long long)maxBody));
                break;
            }
            // malloc(0) may return null, which would pass for a failed allocation, hence at least
            // 1 byte.
            rxBody_.reset(
                static_cast<uint8_t*>(std::malloc(rxHeaderFields_.length ? rxHeaderFields_.length : 1)));
            if (!rxBody_) {
                error = ENOMEM;
                break;
            }
            rxInBody_ = true;
            rxExpected_ = rxHeaderFields_.length;
            rxDone_ = 0;
            continue;
        }
        handleReceived(rxHeaderFields_, std::move(rxBody_));
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            rxStats_.msgs += 1;
        }
        rxInBody_ = false;
        rxExpected_ = NetMsgHeader::kSize;
        rxDone_ = 0;
    }
    if (peerClosed) asyncDisconnect("Graceful disconnect: called in response to 'read 0' signal.");
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // The descriptor itself is closed only after both threads are joined,
        // so that no call of theirs can reach a number reused meanwhile.
        if (socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
        setConnState(connstate::closed);
    }
    closedEvent.set();
    if (error != 0) {
        log(fmt(" !! Davarore communication terminated with an error (rxThread exit). Code(%d) %s", error,
                disconnectExpected ? "Expected" : ""));
    }
    log("Exited rxThread.");
    // Cleared before rxEnded_ is set, so that whoever that event wakes finds the thread marked as
    // ended.
    rxRunning_.store(false);
    rxEnded_.set();
}
