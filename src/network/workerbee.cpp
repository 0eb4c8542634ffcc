/*
 * Runs worker objects on threads and carries their input, output and abort signals. A hive
 * registers with the manager, addBee starts a bee's thread, sendObjToBee fills its input queue,
 * and the bee takes input with getObj and queues results with putOutput. registryLock_ guards the
 * maps and, once a bee is added, its queues; the thread holding it takes it again, so it must be
 * recursive. Locks nest in the order runLock_, registryLock_, eventMutex_. Bees that are not
 * multithreaded take turns under runLock_. A finished bee is deleted unless unread output keeps
 * it.
 */
#include "network/workerbee.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/process.h"
#include "runtime/errhandler.h"
#include "runtime/syshelp.h"
#include "runtime/trace.h"

HV_IMPLEMENT_SERIAL(HvWorkerBee, HvObject, 1)
HV_IMPLEMENT_SERIAL(HvWorkerBeeMT, HvWorkerBee, 1)

void registerWorkerBeeClasses() {
    AfxClassInit(HvWorkerBee::GetThisClass());
    AfxClassInit(HvWorkerBeeMT::GetThisClass());
}

namespace {

// A wait on the program's clock: condition-variable waits in short real slices,
// so that a fake clock moved by a test ends the wait as a real one would.
constexpr uint32_t kWaitSliceMs = 5;

}  // namespace

// ---------------------------------------------------------------------------
// HvWorkerBee

HvWorkerBee::HvWorkerBee() = default;

HvWorkerBee::~HvWorkerBee() { flushQues(); }

void HvWorkerBee::setEvent(Event event) {
    std::lock_guard lock(eventMutex_);
    events_[event] = true;
    eventChanged_.notify_all();
}

void HvWorkerBee::resetEvent(Event event) {
    std::lock_guard lock(eventMutex_);
    events_[event] = false;
}

bool HvWorkerBee::eventIsSet(Event event) const {
    std::lock_guard lock(eventMutex_);
    return events_[event];
}

// Returns the first set event in the order of the list, so callers put the more urgent one first,
// or -1 on timeout. The event stays set. With ms 0 the events are looked at once without sleeping;
// with ms 12 the sleeps are at most 5, 5 and 2 ms when nothing wakes them earlier.
int HvWorkerBee::waitForEvents(std::initializer_list<Event> events, uint32_t ms) {
    platform::Clock& clock = platform::clock();
    const uint64_t start = clock.tickCount64();
    std::unique_lock lock(eventMutex_);
    for (;;) {
        for (Event e : events) {
            if (events_[e]) return e;
        }
        const uint64_t elapsed = clock.tickCount64() - start;
        if (elapsed >= ms) return -1;
        const uint64_t slice = std::min<uint64_t>(ms - elapsed, kWaitSliceMs);
        eventChanged_.wait_for(lock, std::chrono::milliseconds(slice));
    }
}

bool HvWorkerBee::isAborted() const {
    std::lock_guard lock(queueLock());
    return aborted_;
}

bool HvWorkerBee::discardOnFinish() const {
    std::lock_guard lock(queueLock());
    return discardOnFinish_;
}

size_t HvWorkerBee::inputCount() const {
    std::lock_guard lock(queueLock());
    return inQueue_.size();
}

size_t HvWorkerBee::outputCount() const {
    std::lock_guard lock(queueLock());
    return outQueue_.size();
}

// The caller owns the result. The event is cleared even when more objects wait; checkDataEvent
// raises it again from the queue.
HvObject* HvWorkerBee::getObj() {
    HV_TRACE("HvWorkerBee::getObj");
    std::lock_guard lock(queueLock());
    if (inQueue_.empty()) return nullptr;
    resetEvent(dataInEvent);
    HvObject* object = inQueue_.front().release();
    inQueue_.pop_front();
    return object;
}

void HvWorkerBee::putOutput(HvObject* object) {
    HV_TRACE("HvWorkerBee::putOutput");
    if (!object) return;
    std::lock_guard lock(queueLock());
    outQueue_.emplace_back(object);
    // Remembered until the next checkpoint, so several outputs in between cost the owner window
    // one message.
    outputPending_ = true;
    checkDataEvent();
}

HvObject* HvWorkerBee::takeOutput() {
    HV_TRACE("HvWorkerBee::takeOutput");
    std::lock_guard lock(queueLock());
    if (outQueue_.empty()) return nullptr;
    HvObject* object = outQueue_.front().release();
    outQueue_.pop_front();
    // Taking the last output clears dataOutEvent; with more left it stays set.
    checkDataEvent();
    return object;
}

// Derives the data events from the queues, so it must follow a change to them. An aborted bee gets
// its events set whatever the queues hold, so that a thread waiting on one of them wakes up.
void HvWorkerBee::checkDataEvent() {
    std::lock_guard lock(queueLock());
    if (aborted_) {
        setEvent(dataInEvent);
        setEvent(dataOutEvent);
        setEvent(stingerEvent);
        return;
    }
    resetEvent(dataOutEvent);
    resetEvent(dataInEvent);
    if (!outQueue_.empty()) setEvent(dataOutEvent);
    if (!inQueue_.empty()) setEvent(dataInEvent);
}

void HvWorkerBee::flushQues() {
    std::lock_guard lock(queueLock());
    resetEvent(dataInEvent);
    resetEvent(dataOutEvent);
    inQueue_.clear();
    outQueue_.clear();
}

// Called just before run, so that time spent waiting to start does not count towards the first
// checkpoint interval.
void HvWorkerBee::stampCheckpoint() { lastCheckpoint_ = platform::clock().tickCount(); }

// A long run calls this regularly: it tells the owner window about new output and, when forced or
// when more than checkpointInterval_ has passed, gives way to other threads.
void HvWorkerBee::checkpoint(bool force) {
    HV_TRACE("HvWorkerBee::checkpoint");
    bool post = false;
    {
        std::lock_guard lock(queueLock());
        // Tested and cleared under the lock putOutput sets it with, so output queued after this
        // block is announced by a later checkpoint. Without an owner window the flag stays set.
        if (outputPending_ && ownerWindow_) {
            post = true;
            outputPending_ = false;
        }
    }
    // Posted after the lock is released, so the window's code never runs or waits under the
    // registry lock.
    if (post) ownerWindow_->postMessage(kBeeOutputMessage, beeId_, 0);
    const uint32_t now = platform::clock().tickCount();
    if (!force && now - lastCheckpoint_ <= checkpointInterval_) return;
    yieldProcessor();
    ++yields_;
    // Read again after the yield, since waiting for runLock_ may take long and must not use up the
    // next interval.
    lastCheckpoint_ = platform::clock().tickCount();
}

void HvWorkerBee::yieldProcessor() {
    // A bee that is not multithreaded lets the others of its kind run.
    if (!manager_ || !holdsRunLock_) return;
    // Between unlock and lock another bee may run its code, so state shared by such bees can
    // change across a checkpoint.
    manager_->runLock_.unlock();
    std::this_thread::yield();
    manager_->runLock_.lock();
}

void HvWorkerBeeMT::yieldProcessor() { std::this_thread::yield(); }

// True means that an object is waiting; false covers both an abort and a timeout, which the caller
// can tell apart with isAborted.
bool HvWorkerBeeMT::waitForObjEx(uint32_t ms) {
    HV_TRACE("HvWorkerBeeMT::waitForObjEx");
    // getObj may have cleared dataInEvent with objects still queued; without this the wait would
    // sleep although there is work.
    checkDataEvent();
    // An aborted bee has its data events set as well: the abort answers first.
    return waitForEvents({abortEvent, dataInEvent}, ms) == dataInEvent;
}

// ---------------------------------------------------------------------------
// The thread

unsigned WorkerBee_ThreadMain(void* param) {
    auto* bee = static_cast<HvWorkerBee*>(param);
    if (!bee) return 1;
    HV_TRACE("WorkerBee_ThreadMain");
    const std::string name = bee->getName();
    // The kernel keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    setThreadName(name);
    // Kept in a local because notifyRunFinished clears bee->manager_ and may delete the bee;
    // nothing may touch the bee after that call.
    HvBeeManager* manager = bee->manager_;
    if (bee->isMultiThreaded()) {
        bee->stampCheckpoint();
        bee->run();
        manager->notifyRunFinished(bee);
        return 0;
    }
    manager->runSingleThreaded(bee);
    return 0;
}

void HvBeeManager::runSingleThreaded(HvWorkerBee* bee) {
    {
        // An aborted bee stops waiting, so that it can be joined.
        std::unique_lock lock(startMutex_);
        while (!startSwitch_ && !bee->isAborted()) startChanged_.wait_for(lock, std::chrono::milliseconds(5));
    }
    // Held for the whole run except inside yieldProcessor, so one such bee at a time executes.
    runLock_.lock();
    bee->holdsRunLock_ = true;
    bee->stampCheckpoint();
    // A bee aborted before its turn skips run but still goes through notifyRunFinished, which does
    // the cleanup.
    if (!bee->isAborted()) bee->run();
    // Cleared before the notification, which may delete the bee.
    bee->holdsRunLock_ = false;
    notifyRunFinished(bee);
    runLock_.unlock();
}

// Gates the start of bees that are not multithreaded. Switching it off does not stop one that has
// already passed the gate.
void HvBeeManager::setStartSwitch(bool on) {
    std::lock_guard lock(startMutex_);
    startSwitch_ = on;
    startChanged_.notify_all();
}

// ---------------------------------------------------------------------------
// HvBeeHive

HvBeeHive::HvBeeHive(HvBeeManager* manager) : manager_(manager ? manager : &beeManager()) {
    manager_->registerBeeHive(this);
}

HvBeeHive::~HvBeeHive() {
    // The manager's stop clears registered, so a hive that outlives it does not call back into it
    // here.
    if (registered) manager_->unregisterBeeHive(this);
}

uint32_t HvBeeHive::addBee(HvWorkerBee* bee, BeeOwnerWindow* owner) {
    HV_TRACE("HvBeeHive::addBee");
    if (!bee) return 0;
    if (owner) bee->setOwnerWindow(owner);
    return manager_->addBee(this, bee);
}

void HvBeeHive::sendObj(uint32_t beeId, HvObject* object, bool toFront) {
    manager_->sendObjToBee(beeId, object, toFront);
}

// ---------------------------------------------------------------------------
// HvBeeManager

HvBeeManager::HvBeeManager() = default;

HvBeeManager::~HvBeeManager() { stop(); }

// The record keeps a plain pointer to the hive, which the hive's destructor takes out again.
void HvBeeManager::registerBeeHive(HvBeeHive* hive) {
    HV_TRACE("HvBeeManager::registerBeeHive");
    std::lock_guard lock(registryLock_);
    auto rec = std::make_unique<HvHiveRec>();
    rec->hiveId = nextHiveId_++;
    rec->hive = hive;
    hive->hiveId = rec->hiveId;
    hives_[rec->hiveId] = std::move(rec);
    hive->registered = true;
}

void HvBeeManager::unregisterBeeHive(HvBeeHive* hive) {
    HV_TRACE("HvBeeManager::unregisterBeeHive");
    std::vector<std::unique_ptr<HvThread>> threads;
    {
        std::lock_guard lock(registryLock_);
        if (HvHiveRec* rec = getHiveRec(hive->hiveId, true)) {
            for (uint32_t id : rec->beeIds) {
                auto it = threads_.find(id);
                if (it != threads_.end()) {
                    // Joined below; the bee finds its thread gone when it ends.
                    threads.push_back(std::move(it->second));
                    threads_.erase(it);
                }
            }
            // These bees still have thread_ set, so abortBee only signals them and their own
            // threads delete them in notifyRunFinished.
            abortAllBees(hive->hiveId, true);
            hives_.erase(hive->hiveId);
        }
        hive->registered = false;
    }
    // Joined without the registry lock: an ending bee needs that lock in notifyRunFinished, and
    // holding it here would deadlock.
    joinThreads(std::move(threads));
}

// The pointer is good only while the caller holds registryLock_. Pass nullOk as true where the
// hive may have gone already; otherwise a missing one is reported as a failed check.
HvHiveRec* HvBeeManager::getHiveRec(uint32_t hiveId, bool nullOk) {
    std::lock_guard lock(registryLock_);
    auto it = hives_.find(hiveId);
    HvHiveRec* rec = it == hives_.end() ? nullptr : it->second.get();
    if (!rec && !nullOk) {
        setErrorSourceFile("hvworkerbee");
        assertFailed(HV_CONSISTENCY_CHK, "nullOk == true", "hvworkerbee", 383);
    }
    return rec;
}

// Returns 0 without a hive or a bee. A thread that cannot be created still yields an id, for which
// isBeeRunning answers false.
uint32_t HvBeeManager::addBee(HvBeeHive* hive, HvWorkerBee* bee) {
    HV_TRACE("HvBeeManager::addBee");
    if (!hive || !bee) return 0;
    std::vector<std::unique_ptr<HvThread>> ended;
    uint32_t id = 0;
    {
        std::lock_guard lock(registryLock_);
        // Each new bee clears away threads that have finished, so ended_ does not grow without end
        // in a long-running program.
        ended = takeEndedThreads(true);
        id = nextBeeId_++;
        bee->beeId_ = id;
        bee->hiveId_ = hive->hiveId;
        bee->manager_ = this;
        {
            // From now on the bee's queues change under the registry lock.
            std::lock_guard own(bee->ownLock_);
            bee->queueLock_ = &registryLock_;
        }
        // Registered before it starts, so that the thread finds itself in the maps.
        bees_[id] = bee;
        if (HvHiveRec* rec = getHiveRec(hive->hiveId, true)) rec->beeIds.insert(id);
        // Suspended until thread_ and threads_ both hold it, so the bee never runs half
        // registered.
        std::unique_ptr<HvThread> thread =
            hvAfxBeginThread(WorkerBee_ThreadMain, bee, 0, 0, CREATE_SUSPENDED);
        if (thread) {
            bee->thread_ = thread.get();
            HvThread* started = thread.get();
            threads_[id] = std::move(thread);
            started->resume();
        } else {
            // Kept without a thread, so that an abort or the manager's stop deletes it.
            bee->manager_ = nullptr;
        }
    }
    joinThreads(std::move(ended));
    return id;
}

void HvBeeManager::sendObjToBee(uint32_t beeId, HvObject* object, bool toFront) {
    HV_TRACE("HvBeeManager::sendObjToBee");
    // Owned from the first line, so an object sent to an unknown or already deleted bee is freed
    // on return.
    std::unique_ptr<HvObject> owned(object);
    std::lock_guard lock(registryLock_);
    HvWorkerBee* bee = getBee(beeId);
    if (!bee || !owned) return;
    if (toFront)
        bee->inQueue_.push_front(std::move(owned));
    else
        bee->inQueue_.push_back(std::move(owned));
    bee->checkDataEvent();
}

// A request, not a wait: a bee with a thread goes on until its run notices the abort. One without
// a thread, either ended with unread output or never started, is deleted here whatever discard
// says.
void HvBeeManager::abortBee(uint32_t beeId, bool discard) {
    HV_TRACE("HvBeeManager::abortBee");
    std::lock_guard lock(registryLock_);
    HvWorkerBee* bee = getBee(beeId);
    if (!bee) return;
    bee->aborted_ = true;
    bee->setEvent(HvWorkerBee::abortEvent);
    bee->checkDataEvent();
    // Only ever switched on, so a later abort without discard does not bring the output back.
    if (discard) bee->discardOnFinish_ = true;
    // Thread priorities are left alone: the abort event ends every wait.
    if (!bee->thread_) removeBee(beeId);
}

void HvBeeManager::abortBeeHive(HvHiveRec& rec, bool discard) {
    const std::set<uint32_t> ids = rec.beeIds;  // abortBee may remove from it
    for (uint32_t id : ids) abortBee(id, discard);
}

void HvBeeManager::abortAllBees(int64_t hiveId, bool discard) {
    HV_TRACE("HvBeeManager::abortAllBees");
    std::lock_guard lock(registryLock_);
    if (hiveId == -1) {
        // The ids are copied first, because abortBee can erase entries from bees_ and would upset
        // a loop over the map itself.
        std::vector<uint32_t> ids;
        for (const auto& entry : hives_) ids.push_back(entry.first);
        for (uint32_t id : ids) {
            if (HvHiveRec* rec = getHiveRec(id, true)) abortBeeHive(*rec, discard);
        }
        // Bees whose hive has gone are aborted as well.
        std::vector<uint32_t> beeIds;
        for (const auto& entry : bees_) beeIds.push_back(entry.first);
        for (uint32_t id : beeIds) abortBee(id, discard);
        return;
    }
    // A named hive must exist; an unknown id fails the check in getHiveRec.
    if (HvHiveRec* rec = getHiveRec(uint32_t(hiveId), false)) abortBeeHive(*rec, discard);
}

// A bee whose run has ended has no thread_ and no longer matches.
bool HvBeeManager::isWorkerBeeThread(uint32_t threadId, bool onlySingleThreaded) {
    std::lock_guard lock(registryLock_);
    for (const auto& [id, bee] : bees_) {
        if (bee->thread_ && bee->thread_->threadId() == threadId)
            return !onlySingleThreaded || !bee->isMultiThreaded();
    }
    return false;
}

// Deletes the bee, so pointers to it are dead afterwards. It can run on the bee's own thread,
// through notifyRunFinished.
void HvBeeManager::removeBee(uint32_t beeId) {
    HV_TRACE("HvBeeManager::removeBee");
    std::lock_guard lock(registryLock_);
    HvWorkerBee* bee = getBee(beeId);
    if (!bee) return;
    bee->flushQues();
    if (HvHiveRec* rec = getHiveRec(bee->hiveId_, true)) rec->beeIds.erase(beeId);
    bees_.erase(beeId);
    delete bee;
}

void HvBeeManager::notifyRunFinished(HvWorkerBee* bee) {
    HV_TRACE("HvBeeManager::notifyRunFinished");
    std::lock_guard lock(registryLock_);
    // A thread cannot join itself, so its handle is parked in ended_ for a later addBee or stop.
    // Nothing is found when unregisterBeeHive or stop has taken the handle to join it.
    auto it = threads_.find(bee->beeId_);
    if (it != threads_.end()) {
        ended_.push_back(std::move(it->second));
        threads_.erase(it);
    }
    bee->thread_ = nullptr;
    bee->manager_ = nullptr;
    // With unread output and no discard the bee stays in bees_ without a thread, so takeOutput
    // still works, until an abort or stop removes it.
    if (bee->discardOnFinish_ || bee->outQueue_.empty()) removeBee(bee->beeId_);
}

// The lock is released on return, so a caller must hold registryLock_ itself for as long as it
// uses the pointer.
HvWorkerBee* HvBeeManager::getBee(uint32_t beeId) {
    std::lock_guard lock(registryLock_);
    auto it = bees_.find(beeId);
    return it == bees_.end() ? nullptr : it->second;
}

bool HvBeeManager::isBeeRunning(uint32_t beeId) {
    std::lock_guard lock(registryLock_);
    HvWorkerBee* bee = getBee(beeId);
    return bee && bee->thread_;
}

size_t HvBeeManager::beeCount() {
    std::lock_guard lock(registryLock_);
    return bees_.size();
}

// The caller holds registryLock_. With onlyFinished, threads past notifyRunFinished but not yet
// returned stay behind: of A finished, B not and C finished, B remains in ended_ while A and C are
// handed out to be joined without a wait.
std::vector<std::unique_ptr<HvThread>> HvBeeManager::takeEndedThreads(bool onlyFinished) {
    std::vector<std::unique_ptr<HvThread>> out;
    auto keep = std::partition(ended_.begin(), ended_.end(), [&](const std::unique_ptr<HvThread>& t) {
        return onlyFinished && !t->finished();
    });
    for (auto it = keep; it != ended_.end(); ++it) out.push_back(std::move(*it));
    ended_.erase(keep, ended_.end());
    return out;
}

// Call without registryLock_ unless the threads are already past notifyRunFinished, which needs
// that lock.
void HvBeeManager::joinThreads(std::vector<std::unique_ptr<HvThread>> threads) {
    const uint32_t self = platform::currentThreadId();
    for (auto& thread : threads) {
        // A bee cannot wait for its own end; its thread is released instead.
        if (thread->threadId() != self) thread->join();
    }
}

// Works in two passes: signal and collect under the lock, join without it, then lock again to
// remove what is left. Joining before the removal keeps bees from being deleted while their
// threads still run.
void HvBeeManager::stop() {
    HV_TRACE("HvBeeManager::stop");
    std::vector<std::unique_ptr<HvThread>> threads;
    {
        std::lock_guard lock(registryLock_);
        abortAllBees(-1, true);
        for (auto& entry : threads_) threads.push_back(std::move(entry.second));
        threads_.clear();
        for (auto& t : takeEndedThreads(false)) threads.push_back(std::move(t));
    }
    joinThreads(std::move(threads));
    std::lock_guard lock(registryLock_);
    joinThreads(takeEndedThreads(false));  // ended meanwhile: they only return
    std::vector<uint32_t> left;
    for (const auto& entry : bees_) left.push_back(entry.first);
    for (uint32_t id : left) removeBee(id);
    // Hives may outlive this call; clearing the flag keeps their destructors from unregistering a
    // second time.
    for (auto& entry : hives_) entry.second->hive->registered = false;
    hives_.clear();
}

namespace {
HvBeeManager* gBeeManager = nullptr;
std::mutex gBeeManagerMutex;
}  // namespace

HvBeeManager& beeManager() {
    std::lock_guard lock(gBeeManagerMutex);
    // Never destroyed by a static destructor: the program stops it before it ends.
    if (!gBeeManager) gBeeManager = new HvBeeManager;
    return *gBeeManager;
}

// Does not create a manager just to stop it. The mutex is released first, so a bee that calls
// beeManager() while ending is not blocked by the join.
void stopBeeManager() {
    HvBeeManager* manager = nullptr;
    {
        std::lock_guard lock(gBeeManagerMutex);
        manager = gBeeManager;
    }
    if (manager) manager->stop();
}
