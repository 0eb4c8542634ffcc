/*
 * Owns the connectors and looks after them from one background thread. createClientConnector links
 * a connector into a list and gives the caller one reference, connectToService starts a thread for
 * the handshake, and releaseConnector drops a reference and at zero asks for a disconnect.
 * Deletion is left to the run loop or the destructor; the loop also sends keep-alive and throttle
 * messages. lock_ guards the list and the reference counts, connectLock_ the handshake threads.
 * ConManShare shares one manager among its users, starting it for the first and stopping it after
 * the last.
 */
#include "network/conman.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "network/tcpsocket.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/archive.h"
#include "runtime/errhandler.h"
#include "runtime/fmt.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

namespace {

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the cast.
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void nameThread(const char* name) {
    platform::setOsThreadName(name);
    setThreadName(name);
}

// Waits in real time, whatever platform::clock() returns; the ages of connectors in run are
// measured with that clock instead.
void sleepReal(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---------------------------------------------------------------- services and the test object

HV_IMPLEMENT_DYNAMIC(HvService, HvObject)
HV_IMPLEMENT_DYNAMIC(InvalidService, HvService)
HV_IMPLEMENT_SERIAL(TestObj, HvObject, 1)

void TestObj::Serialize(HvArchive& ar) {
    if (ar.isStoring()) {
        ar << text;
    } else {
        ar >> text;
    }
}

void registerConnectionClasses() { AfxClassInit(TestObj::GetThisClass()); }

bool HvService::grantServiceConnect(HvConnector* connector) {
    if (!connector) return false;
    ProtocolReplyMsg reply;
    reply.init();
    reply.setCode(protocode::connectReply);
    reply.setSeq(serviceId);
    // The client's connectThread reads this number from the reply and keeps it as its connection
    // id.
    reply.setNum(0, connector->getId());
    connector->sendMsg(reply, replyQueue);
    connector->setConnState(connstate::connected);
    return true;
}

// Waits without a time limit until the connector has no message left to send. It gives up with
// false when the manager is stopping or the connector leaves the connected state; a null manager
// only skips the first test.
bool HvService::runDry(HvConnector* connector) {
    if (!connector) return false;
    HvConnectionManager* manager = connector->getManager();
    for (;;) {
        if ((manager && manager->runState() >= HvConnectionManager::stopRequested) ||
            connector->getConnState() != connstate::connected) {
            return false;
        }
        ConnectorInfo info;
        connector->getConnectorInfo(info);
        if (info.tx.msgsWaiting == 0) {
            if (connector->getConnState() == connstate::connected) sleepReal(100);
            return true;
        }
        sleepReal(100);
    }
}

// ---------------------------------------------------------------- the manager

HV_IMPLEMENT_DYNAMIC(HvConnectionManager, HvObject)

HvConnectionManager::HvConnectionManager() { add(new InvalidService); }

HvConnectionManager::~HvConnectionManager() {
    if (runState() == running || runState() == stopRequested) stop();
    if (runThread_.joinable()) runThread_.join();
    // Both kinds of threads use connectors, so they are joined before the list is emptied. The
    // removal that follows ignores reference counts: a pointer a user still holds is dead
    // afterwards.
    joinConnectThreads(true);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    while (oldest_) removeConnector(oldest_);
}

void HvConnectionManager::add(HvService* service) {
    if (!service) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The manager owns the service. Names differing only in case share one entry, so adding "echo"
    // after "ECHO" replaces the first service and ends pointers that findService gave out for it.
    servicesByName_[upper(service->serviceName())].reset(service);
}

HvService* HvConnectionManager::findService(const std::string& name) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = servicesByName_.find(upper(name));
    return it == servicesByName_.end() ? nullptr : it->second.get();
}

HvConnector* HvConnectionManager::createClientConnector(const HvCreateOptions* options) {
    HV_TRACE("HvConnectionManager::createClientConnector");
    if (!options) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (refuseNew_) return nullptr;
    HvConnector* connector = options->createConnector(this);
    // The options may build their own kind of connector; when they return null, only TCP options
    // have a default to fall back on.
    if (!connector) {
        const auto* tcp = dynamic_cast<const HvTcpCreateOptions*>(options);
        if (!tcp) return nullptr;
        connector = new HvTcpSocket(this, *tcp);
    }
    // The new connector goes in at the newest end, so a walk from oldest_ along newer meets
    // connectors in order of creation.
    connector->older = newest_;
    connector->newer = nullptr;
    if (newest_) newest_->newer = connector;
    newest_ = connector;
    if (!oldest_) oldest_ = connector;
    ++count_;
    connector->clientFlag = 1;
    // This one reference belongs to the caller, who gives it back through releaseConnector.
    connector->refCount = 1;
    connector->setConnState(connstate::created);
    return connector;
}

// True says only that there was a connector, not that it is connected; it is returned even when
// asyncConnect fails and no thread starts. The outcome shows in the connector's state and events.
bool HvConnectionManager::connectToService(HvConnector* connector, const std::string& serviceName) {
    HV_TRACE("HvConnectionManager::connectToService");
    if (!connector) return false;
    connector->log("Connecting to service... " + serviceName);
    if (connector->asyncConnect()) {
        // Held until the run is in the list, so connectRunning cannot miss a thread that is
        // already using the connector.
        std::lock_guard<std::mutex> guard(connectLock_);
        // The flag is shared with the thread because the ConnectRun itself is moved into the list
        // while the thread may already be running.
        ConnectRun run{connector, std::thread(), std::make_shared<std::atomic<bool>>(false)};
        auto done = run.done;
        run.thread = std::thread([this, connector, serviceName, done] {
            connectThread(connector, serviceName);
            done->store(true);
        });
        connectRuns_.push_back(std::move(run));
    }
    return true;
}

void HvConnectionManager::connectThread(HvConnector* connector, std::string serviceName) {
    HV_TRACE("HvConnectionManager::connectThread");
    nameThread("ClConnect");
    ProtocolMsg request;
    request.init();
    if (!connector->_waitForConnect()) {
        // The state is set before the event, so a thread woken by closedEvent already sees the
        // connector as closed.
        connector->setConnState(connstate::closed);
        connector->closedEvent.set();
        return;
    }
    request.clear();
    request.setCode(protocode::connectRequest);
    request.setStr(0, serviceName.c_str());
    // The client's name is the computer name plus the thread id in at least four hex digits: HOST
    // and thread 26 give HOST.001A.
    const std::string client = platform::getEnv("COMPUTERNAME").value_or(platform::computerName()) +
                               fmt(".%04X", platform::currentThreadId());
    request.setStr(1, client.c_str());
    request.setNum(0, getProgramId());
    request.setSeq(connector->nextSequence());
    connector->setLabel(client);
    connector->sendMsg(request, 0);

    // The server may stay silent: the reply is awaited up to the handshake limit.
    if (!connector->waitForRead(limits_.handshakeMs)) {
        // A connector that was aborted or closed during the wait is already on its way down, so no
        // second disconnect is asked for.
        const bool stopped = connector->isAborted() || connector->closedEvent.isSet();
        if (!stopped)
            connector->asyncDisconnect("Called from connection initiator because No reply received..");
        return;
    }
    SerialObject* reply = nullptr;
    const bool taken = connector->getMsg(reply);
    if (taken && HvConnector::isProtocolReply(&request, reply, protocode::connectReply)) {
        // Id and state come before connectedEvent, so whoever waits for the event finds both
        // filled in.
        connector->setConnectionId(static_cast<ProtocolReplyMsg*>(reply)->getNum(0));
        connector->setConnState(connstate::connected);
        connector->connectedEvent.set();
    } else {
        connector->asyncDisconnect(std::string("Called from connection initiator because ") +
                                   (taken ? "Bad protocol reply" : "No reply received.") + ".");
    }
}

// Does not delete: at zero the connector is only asked to disconnect, and the run loop removes it
// once it is closed. A call with the count already at zero changes nothing.
void HvConnectionManager::releaseConnector(HvConnector* connector, const std::string& reason) {
    if (!connector) return;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (connector->refCount <= 0) return;
    if (--connector->refCount == 0) {
        const int state = connector->getConnState();
        if (state != connstate::disconnecting && state != connstate::closed) {
            connector->asyncDisconnect("Requesting shutdown: called from releaseConnector: " + reason);
        }
    }
}

int HvConnectionManager::getConnectorCount() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return count_;
}

// Adds no reference: without one held elsewhere, the run loop may delete the connector after this
// returns.
HvConnector* HvConnectionManager::getConnector(int32_t id) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (HvConnector* c = oldest_; c; c = c->newer) {
        if (c->getId() == id) return c;
    }
    return nullptr;
}

// The caller holds lock_. A missing neighbour means the connector is at that end of the list, so
// oldest_ or newest_ moves instead; for the last connector both become null.
void HvConnectionManager::removeConnector(HvConnector* connector) {
    if (connector->older) {
        connector->older->newer = connector->newer;
    } else {
        oldest_ = connector->newer;
    }
    if (connector->newer) {
        connector->newer->older = connector->older;
    } else {
        newest_ = connector->older;
    }
    --count_;
    delete connector;
}

void HvConnectionManager::joinConnectThreads(bool all) {
    std::lock_guard<std::mutex> guard(connectLock_);
    for (auto it = connectRuns_.begin(); it != connectRuns_.end();) {
        // Without all, only threads that have set done are joined, which keeps the run loop from
        // waiting on a handshake still in progress.
        if (all || it->done->load()) {
            if (it->thread.joinable()) it->thread.join();
            it = connectRuns_.erase(it);
        } else {
            ++it;
        }
    }
}

bool HvConnectionManager::start() {
    if (runThread_.joinable()) return true;
    runThread_ = std::thread([this] { run(); });
    return true;
}

void HvConnectionManager::run() {
    HV_TRACE("HvConnectionManager::run");
    nameThread("conMan");
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        // A stop that came before this thread ran stays requested.
        int expected = created;
        runState_.compare_exchange_strong(expected, running);
    }
    for (;;) {
        {
            std::lock_guard<std::recursive_mutex> guard(lock_);
            if (runState_.load() >= stopRequested) {
                // Connectors a user still holds cannot be deleted here; once the
                // stop closed them, nothing is left to watch and the destructor takes them.
                bool allClosed = true;
                for (HvConnector* c = oldest_; c && allClosed; c = c->newer) {
                    // A closed connector with no references does not count as settled, because the
                    // loop below can still delete it.
                    allClosed = c->getConnState() == connstate::closed && c->refCount > 0;
                }
                if (count_ == 0 || (allClosed && stopForced_.load())) break;
            }
        }
        sleepReal(limits_.loopMs);
        joinConnectThreads(false);
        std::lock_guard<std::recursive_mutex> guard(lock_);
        const bool stopping = runState_.load() >= stopRequested;
        for (HvConnector* c = oldest_; c;) {
            // Fetched first, since removeConnector may delete c.
            HvConnector* next = c->newer;
            c->queTick();
            if (c->clientFlag && c->throttleControlOn) {
                const uint64_t waiting = c->rxBytesWaiting();
                // Two marks keep the messages from alternating at one limit. With marks of 1000
                // and 400, throttling is asked for at 1001 waiting bytes, stays on at 400 and is
                // lifted at 399; throttleSent makes each change go out once.
                if (!c->throttleSent && waiting > c->rxHighMark) {
                    ThrottleOnMsg on;
                    on.init();
                    c->sendMsg(on, 1);
                    c->throttleSent = true;
                } else if (c->throttleSent && waiting < c->rxLowMark) {
                    ThrottleOffMsg off;
                    off.init();
                    c->sendMsg(off, 1);
                    c->throttleSent = false;
                }
            }
            if (c->refCount <= 0) {
                const int state = c->getConnState();
                if (state != connstate::disconnecting && state != connstate::closed) {
                    c->asyncDisconnect(
                        "Called because connection reference count reached 0 and not already "
                        "closed/disconnecting");
                }
                const bool old = platform::clock().tickCount64() - c->getStateTick() >= limits_.reapMs;
                // state was read before the disconnect request above, so a connector asked to
                // close in this pass is not deleted in it. While stopping, closed is enough;
                // otherwise the connector also has to reach reapMs. One whose connect thread still
                // runs is kept, as that thread uses it.
                if (state == connstate::closed && (stopping || old) && !connectRunning(c)) removeConnector(c);
            } else if (c->passiveKeepAliveMs != 0 &&
                       platform::clock().tickCount64() - c->lastPassiveKeepAlive > c->passiveKeepAliveMs) {
                PassiveKeepAliveMsg keepAlive;
                keepAlive.init();
                c->sendMsg(keepAlive, 0);
                c->lastPassiveKeepAlive = platform::clock().tickCount64();
            }
            c = next;
        }
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The thread's last step; stop waits for this value before it joins.
    runState_.store(ended);
}

bool HvConnectionManager::connectRunning(HvConnector* connector) {
    // run calls this while holding lock_, so the order is lock_ first, then connectLock_; code
    // that holds connectLock_ must not ask for lock_.
    std::lock_guard<std::mutex> guard(connectLock_);
    for (const ConnectRun& run : connectRuns_) {
        if (run.connector == connector && !run.done->load()) return true;
    }
    return false;
}

bool HvConnectionManager::stop() {
    HV_TRACE("HvConnectionManager::stop");
    // Never started: nothing runs. Started, even when its thread has not run
    // yet: the thread ends itself and marks the end.
    if (runState_.load() == created && !runThread_.joinable()) runState_.store(ended);
    // The state only moves forward: one that is already ended is not set back, or the wait at the
    // end would never succeed.
    if (runState_.load() < stopRequested) runState_.store(stopRequested);
    // Time for users to release their connectors before the rest is closed by force: 20 tries of
    // 50 ms, for example, would give them one second. The sleep comes before the count, so even an
    // empty manager takes one step.
    for (uint32_t i = 0; i < limits_.stopTries; ++i) {
        wake_.set();
        sleepReal(limits_.stopStepMs);
        if (getConnectorCount() == 0) break;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        for (HvConnector* c = oldest_; c; c = c->newer) c->stopStopStop();
        // Set under the same lock as the calls above, so the run thread cannot leave over held
        // connectors before each has been told to stop.
        stopForced_.store(true);
    }
    // The connect threads end with the wake event; after them, the run thread.
    joinConnectThreads(true);
    for (uint32_t i = 0; i < limits_.stopTries && runState_.load() != ended; ++i)
        sleepReal(limits_.stopStepMs);
    // The run thread is still using the manager, so on false it must not be deleted.
    if (runState_.load() != ended) return false;
    if (runThread_.joinable()) runThread_.join();
    return true;
}

// ---------------------------------------------------------------- ConManShare

HV_IMPLEMENT_DYNAMIC(ConManShare, HvObject)

namespace {
HvConnectionManager* gManager = nullptr;
}

ConManShare& ConManShare::instance() {
    // Never destroyed: the last user stops the manager before main returns.
    static ConManShare* share = new ConManShare;
    return *share;
}

HvConnectionManager* ConManShare::manager() { return gManager; }

bool ConManShare::useConMan() {
    HV_TRACE("ConManShare::useConMan");
    if (users_ == 0 && !gManager) {
        gManager = new HvConnectionManager;
        // Set before start, because the run thread reads the limits from its first pass on.
        gManager->setLimits(limits_);
        gManager->start();
        socketsStarted_ = true;
    }
    ++users_;
    return socketsStarted_;
}

void ConManShare::releaseConMan() {
    HV_TRACE("ConManShare::releaseConMan");
    if (users_ <= 0) {
        assertFailed(HV_CONSISTENCY_CHK, "usageCount > 0", "hvnetcom", 3340);
        return;
    }
    if (--users_ > 0 || !gManager) return;
    // When the stop fails the manager is kept: deleting it would make its destructor wait for the
    // run thread without a limit.
    if (gManager->stop()) {
        delete gManager;
        gManager = nullptr;
        socketsStarted_ = false;
    }
}
