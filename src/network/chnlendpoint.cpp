/*
 * Runs one receiver thread between a connector and the per-channel queues. create starts the
 * thread, run takes messages one by one and passes them to dispatch, and dispatch either queues
 * the object in channels_ or calls the installed handler under handlerLock_. Readers on other
 * threads take objects out through getMsg, and both sides report the queued bytes to the connector
 * through updateHeldBytes. shutdown is the common end of stopRun and the destructor: it joins the
 * receiver before it releases the connector and the hive. The traceback request bypasses all this
 * and uses a second, short-lived connection.
 */
#include "network/chnlendpoint.h"

#include <exception>

#include "network/conman.h"
#include "network/connector.h"
#include "network/netmsgs.h"
#include "network/tcpsocket.h"
#include "network/workerbee.h"
#include "platform/clock.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

namespace {

const char* const kTracebackError = "getServiceTraceback() -- Error";
const char* const kTracebackConnectTimeout = "getServiceTraceback() -- connect timeout";
const char* const kTracebackDeliveryTimeout = "getServiceTraceback() -- delivery timeout";

}  // namespace

// bees_ has to be bound before channels_, which gets its address; the order of declaration in the
// class decides this, not the order written here.
ChannelClientEndpoint::ChannelClientEndpoint(HvBeeManager* bees)
    : bees_(bees ? *bees : beeManager()), channels_(&bees_) {}

ChannelClientEndpoint::~ChannelClientEndpoint() {
    shutdown();
    channels_.clear();
}

void ChannelClientEndpoint::log(const std::string& text) const {
    if (HvConnector* c = connector()) {
        c->log(text);
    } else {
        netLog(text, "ChnlClEnd");
    }
}

void ChannelClientEndpoint::onServerDisconnect() { connectionLost_.store(true); }

bool ChannelClientEndpoint::create(HvConnector* connection) {
    HV_TRACE("ChannelClientEndpoint::create");
    if (!connection) {
        setErrorSourceFile("hvchannel");
        assertFailed(HV_CONSISTENCY_CHK, "pCon", "hvchannel", __LINE__);
        return false;
    }
    std::lock_guard<std::mutex> life(lifeLock_);
    // A receiver that ended by itself is still joinable, so after a lost connection a stopRun must
    // come before the next create. Returning here leaves the new connection with the caller.
    if (receiver_.joinable()) return false;  // one connection per endpoint at a time
    // Everything run reads is set before the thread exists: a stop request left over from an
    // earlier shutdown would end the new receiver at once, and a null connection_ would make run
    // return silently.
    stopping_.store(false);
    stopEvent_.reset();
    connection_.store(connection);
    hive_ = std::make_unique<HvBeeHive>(&bees_);
    try {
        receiver_ = std::thread([this] {
            // Stored before run begins, so that a handler calling stopRun is already recognised as
            // being on the receiver thread.
            receiverId_.store(std::this_thread::get_id());
            setThreadName("ChnlClEnd");
            run();
        });
    } catch (const std::exception&) {
        log(" !! The channel receiver could not start.");
        // The connection stays stored in this case; the next shutdown, at the latest the
        // destructor's, releases it and deletes the hive.
        return false;
    }
    return true;
}

void ChannelClientEndpoint::shutdown() {
    stopping_.store(true);
    stopEvent_.set();
    // Asked from the receiver itself (a handler or a disconnect notice): it
    // ends on its own; the wait and the give-back come with the next stop or
    // the destructor, on another thread.
    if (std::this_thread::get_id() == receiverId_.load()) return;
    // Taken only after the thread test above: a receiver waiting for lifeLock_ while another
    // thread joins it under that lock would block both for good.
    std::lock_guard<std::mutex> life(lifeLock_);
    // The receiver reads the connection: it must have left it before the
    // connection goes back to the manager.
    if (receiver_.joinable()) receiver_.join();
    // Thread ids can be reused, and a later thread with the old id would be taken for the receiver
    // and skip the join.
    receiverId_.store(std::thread::id());
    // The exchange hands the pointer out once, so the reference is released once however often
    // shutdown runs; the destructor after a stopRun finds null here.
    if (HvConnector* c = connection_.exchange(nullptr)) {
        // channels_ is not cleared by a stop, so objects may still be queued; they must no longer
        // weigh on this connector's receive bound.
        c->setRxHeldElsewhere(0);
        if (HvConnectionManager* manager = c->getManager()) {
            manager->releaseConnector(c, "stopRun of ChannelClientEndPoint");
        }
    }
    hive_.reset();
}

void ChannelClientEndpoint::stopRun() {
    HV_TRACE("ChannelClientEndpoint::stopRun");
    shutdown();
}

void ChannelClientEndpoint::run() {
    HV_TRACE("ChannelClientEndpoint::run");
    HvConnector* c = connector();
    if (!c) return;
    HvConnectionManager* manager = c->getManager();
    const HvEvent* managerWake = manager ? &manager->wakeEvent() : nullptr;
    bool closed = false;
    for (;;) {
        // The result is an index into the list: 0 stop, 1 message ready, 2 closed, 3 manager wake.
        // Only 1 continues the loop. A manager wake leaves closed false, so nothing is drained,
        // yet without a stop request it is still reported as a lost connection below.
        const int w = waitForAny({&stopEvent_, &c->rxReadyEvent, &c->closedEvent, managerWake}, kWaitForever);
        if (w != 1) {
            closed = w == 2;
            break;
        }
        // Taken so that the message counts toward the connection's receive
        // bound until its object is in a channel queue and counted there.
        SerialObject* msg = nullptr;
        if (!c->takeMsg(msg)) continue;
        dispatch(msg);
        c->releaseMsg();
    }
    if (closed && !stopping_.load()) {
        // What came before the close is still acted on.
        SerialObject* msg = nullptr;
        // stopping_ is tested before each message, so a handler that calls stopRun while the rest
        // is being drained ends the draining after its own message.
        while (!stopping_.load() && c->takeMsg(msg)) {
            dispatch(msg);
            c->releaseMsg();
        }
    }
    if (!stopping_.load()) {
        log(" !! The connection of the channel client ended.");
        onServerDisconnect();
    }
}

void ChannelClientEndpoint::dispatch(const SerialObject* msg) {
    HV_TRACE("ChannelClientEndpoint::dispatch");
    // The static_cast below relies on this check.
    if (!HvConnector::isProtocolMatch(msg, 0)) return;
    const auto* pm = static_cast<const ProtocolMsg*>(msg);
    switch (pm->getCode()) {
        case chnlcode::channelMsg: {
            const int32_t number = pm->getNum(0);
            HvObject* object = nullptr;
            try {
                object = pm->getMem(0);
            } catch (const std::exception& e) {
                // Whatever the peer sent that does not read back is dropped; the receiver goes on.
                log(std::string(" !! Dropped a channel message that does not read back: ") + e.what());
            }
            if (!object) {
                dropped_.fetch_add(1);
                return;
            }
            const size_t bytes = size_t(pm->getMemLength(0)) + kQueuedObjectOverhead;
            const ChannelAdd added = channels_.addMsg(number, object, bytes);
            if (added == ChannelAdd::dropped) {
                dropped_.fetch_add(1);
                log(" !! Dropped a message for channel " + std::to_string(number) +
                    ", which is unknown or not read.");
            } else if (added == ChannelAdd::queued) {
                // The new total is reported before run calls releaseMsg, so for a moment the
                // object counts twice rather than not at all.
                updateHeldBytes();
            }
            return;
        }
        case chnlcode::reaperNotice:
        case chnlcode::endProcess:
        case chnlcode::transactionTimeout: {
            // Held through the handler call, which makes setCommandHandler on another thread wait
            // until the call is over. The mutex is recursive so that a handler can replace itself
            // from inside the call.
            std::lock_guard<std::recursive_mutex> guard(handlerLock_);
            if (!handler_) {
                log(" !! Service command " + std::to_string(pm->getCode()) + " ignored: nobody handles it.");
                return;
            }
            try {
                if (pm->getCode() == chnlcode::reaperNotice) {
                    handler_->onReaperNotice(*pm);
                } else if (pm->getCode() == chnlcode::endProcess) {
                    handler_->onEndProcess();
                } else {
                    handler_->onTransactionTimeout();
                }
            } catch (const std::exception& e) {
                log(std::string(" !! The handler of a service command failed: ") + e.what());
            }
            return;
        }
        default:
            return;
    }
}

void ChannelClientEndpoint::updateHeldBytes() {
    // The receiver and a reader report at once: a count taken earlier must not
    // be stored after a later one, or the connection reads on past its bound.
    std::lock_guard<std::mutex> held(heldLock_);
    if (HvConnector* c = connector()) c->setRxHeldElsewhere(channels_.queuedBytes());
}

void ChannelClientEndpoint::setCommandHandler(ServerCommandHandler* handler) {
    std::lock_guard<std::recursive_mutex> guard(handlerLock_);
    handler_ = handler;
}

int32_t ChannelClientEndpoint::openChannel(HvObject* procedure) { return openChannel(0, procedure); }

int32_t ChannelClientEndpoint::openChannel(int32_t number, HvObject* procedure) {
    HV_TRACE("ChannelClientEndpoint::openChannel");
    HvConnector* c = connector();
    if (!c) {
        delete procedure;
        return -1;
    }
    // The queue must exist before the request goes out: answers arrive on the receiver thread, and
    // dispatch drops what comes for a channel that channels_ does not know.
    const int32_t channel = channels_.createChannel(number);
    updateHeldBytes();  // a channel reopened under its number lost what it held
    c->sendProtocolMsg(1, chnlcode::openChannel, channel, nullptr, procedure);
    return channel;
}

bool ChannelClientEndpoint::attachBee(int32_t number, uint32_t beeId) {
    const bool attached = channels_.attachBee(number, beeId);
    if (attached) updateHeldBytes();
    return attached;
}

void ChannelClientEndpoint::closeChannel(int32_t number) {
    if (HvConnector* c = connector()) c->sendProtocolMsg(1, chnlcode::closeChannel, number, nullptr);
}

void ChannelClientEndpoint::sendMsg(int32_t number, HvObject* object) {
    HV_TRACE("ChannelClientEndpoint::sendMsg");
    HvConnector* c = connector();
    if (!c) {
        delete object;
        return;
    }
    c->sendProtocolMsg(1, chnlcode::channelMsg, number, nullptr, object);
}

HvObject* ChannelClientEndpoint::getMsg(int32_t number) {
    HvObject* object = channels_.getMsg(number);
    if (object) updateHeldBytes();
    return object;
}

HvObject* ChannelClientEndpoint::getMsgFiltered(int32_t number, ChannelMsgFilter& filter) {
    HvObject* object = channels_.getMsgFiltered(number, filter);
    if (object) updateHeldBytes();
    return object;
}

bool ChannelClientEndpoint::setDropIncoming(int32_t number, bool drop) {
    return channels_.setDropIncoming(number, drop);
}

std::string ChannelClientEndpoint::getServicTraceback() {
    HV_TRACE("ChannelClientEndpoint::getServicTraceback");
    // Stays the result on every way out except a matching reply or one of the two timeouts.
    std::string result = kTracebackError;
    // Only a TCP connector has the host and port needed for the second connection; without a
    // connection the cast gives null as well.
    auto* own = dynamic_cast<HvTcpSocket*>(connector());
    HvConnectionManager* manager = own ? own->getManager() : nullptr;
    if (!own || !manager) return result;

    HvTcpCreateOptions options;
    options.host = own->host();
    options.port = own->port();
    HvConnector* second = manager->createClientConnector(&options);
    if (!second) {
        log(" !! No connection could be made for the traceback request.");
        return result;
    }
    platform::Clock& clock = platform::clock();
    if (manager->connectToService(second, kTracebackService)) {
        uint64_t start = clock.tickCount64();
        // 0 means still waiting and 1 connected; another value ends the wait and leaves the error
        // text in place.
        int connected = 0;
        for (;;) {
            connected = second->polledWaitForConnect();
            if (connected != 0) break;
            if (clock.tickCount64() - start > kTracebackLimitMs) {
                result = kTracebackConnectTimeout;
                break;
            }
            clock.sleep(kTracebackPollMs);
        }
        if (connected == 1) {
            // The time starts anew for the reply. Each phase has its own 15000 ms, so the call can
            // hold its caller for about 30 seconds.
            start = clock.tickCount64();
            second->sendProtocolMsg(1, chnlcode::traceback, own->getConnectionId(), nullptr);
            for (;;) {
                SerialObject* msg = nullptr;
                if (second->isMsgAvail() && second->getMsg(msg) &&
                    HvConnector::isProtocolMatch(msg, chnlcode::traceback)) {
                    result = static_cast<ProtocolMsg*>(msg)->getStr(0);
                    break;
                }
                if (clock.tickCount64() - start > kTracebackLimitMs) {
                    result = kTracebackDeliveryTimeout;
                    break;
                }
                // A message that does not match has been taken and ignored; when another one is
                // already waiting it is looked at without the pause.
                if (!second->isMsgAvail()) clock.sleep(kTracebackReplyPollMs);
            }
        }
    }
    // Reached on every path once second exists, timeouts included. It gives back the reference
    // that createClientConnector handed out.
    manager->releaseConnector(second, "ChannelClientEndpoint::getServicTraceback");
    return result;
}
