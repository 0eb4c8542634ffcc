// Worker threads ("bees"). Work that must not block the user-interface thread
// or a connection's threads runs in a bee: one thread with an input queue of
// objects, an output queue, four manual-reset events and an owner window. A
// hive groups the bees of one owner; the bee manager registers hives and bees,
// starts the bees' threads, hands objects to them, aborts them and removes them
// when they finish.
//
// No bee thread is ever killed: a bee is aborted (its events wake every wait)
// and its thread joined. The process's manager is stopped explicitly before the
// program ends (stopBeeManager), never by a static destructor.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "runtime/hvobject.h"

class HvBeeManager;
class HvThread;

// The window message posted to a bee's owner while output waits for it; the
// first parameter is the bee id.
constexpr uint32_t kBeeOutputMessage = 3549;

// What a bee posts its output notices to.
class BeeOwnerWindow {
public:
    virtual ~BeeOwnerWindow() = default;
    virtual void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;
};

class HvWorkerBee : public HvObject {
    HV_DECLARE_SERIAL(HvWorkerBee)
public:
    enum Event { abortEvent = 0, dataInEvent, dataOutEvent, stingerEvent };

    HvWorkerBee();
    ~HvWorkerBee() override;  // deletes what is left in both queues
    HvWorkerBee(const HvWorkerBee&) = delete;
    HvWorkerBee& operator=(const HvWorkerBee&) = delete;

    virtual bool isMultiThreaded() const { return false; }
    // Posts pending output to the owner, then lets other threads run, at most
    // once per checkpoint interval unless forced.
    virtual void checkpoint(bool force);
    virtual bool isAborted() const;
    // The bee's work, on its own thread; nothing in the base.
    virtual void run() {}
    // The thread's name.
    virtual std::string getName() const { return {}; }

    // The oldest input object (the caller owns it), or none.
    HvObject* getObj();
    // Appends an object (taken) to the output queue for the owner to collect.
    void putOutput(HvObject* object);
    // The oldest output object (the caller owns it), or none.
    HvObject* takeOutput();
    // Recomputes the data events from the queues; an aborted bee has all set.
    void checkDataEvent();
    // Deletes everything queued and resets the data events.
    void flushQues();

    uint32_t beeId() const { return beeId_; }
    uint32_t hiveId() const { return hiveId_; }
    bool discardOnFinish() const;
    bool eventIsSet(Event event) const;
    size_t inputCount() const;
    size_t outputCount() const;
    // The tick of the last yield and how many yields there were.
    uint32_t lastCheckpointTick() const { return lastCheckpoint_; }
    uint32_t yieldCount() const { return yields_; }
    // Stamps the checkpoint time (the bee's thread does so before run).
    void stampCheckpoint();
    void setOwnerWindow(BeeOwnerWindow* window) { ownerWindow_ = window; }

protected:
    // Waits up to ms (on the program's clock) for one of the events; the one
    // that fired, or -1 at the time-out.
    int waitForEvents(std::initializer_list<Event> events, uint32_t ms);
    virtual void yieldProcessor();

private:
    friend class HvBeeManager;
    friend unsigned WorkerBee_ThreadMain(void* param);

    std::recursive_mutex& queueLock() const { return *queueLock_; }
    void setEvent(Event event);
    void resetEvent(Event event);

    uint32_t beeId_ = 0;
    uint32_t hiveId_ = 0;
    HvThread* thread_ = nullptr;       // while it runs; the manager owns it
    HvBeeManager* manager_ = nullptr;  // while registered
    bool aborted_ = false;
    bool discardOnFinish_ = false;
    std::deque<std::unique_ptr<HvObject>> inQueue_;
    std::deque<std::unique_ptr<HvObject>> outQueue_;
    bool outputPending_ = false;
    BeeOwnerWindow* ownerWindow_ = nullptr;
    uint32_t checkpointInterval_ = 250;
    uint32_t lastCheckpoint_ = 0;
    uint32_t yields_ = 0;
    bool holdsRunLock_ = false;  // a bee that is not multithreaded, while it runs

    // The manager's registry lock once registered; before that the bee's own.
    mutable std::recursive_mutex ownLock_;
    std::recursive_mutex* queueLock_ = &ownLock_;

    mutable std::mutex eventMutex_;
    std::condition_variable eventChanged_;
    bool events_[4] = {false, false, false, false};
};

// A bee that runs alongside the others and can wait for its input.
class HvWorkerBeeMT : public HvWorkerBee {
    HV_DECLARE_SERIAL(HvWorkerBeeMT)
public:
    bool isMultiThreaded() const override { return true; }
    // Waits up to ms for input or the abort; true only when input arrived.
    bool waitForObjEx(uint32_t ms);

protected:
    void yieldProcessor() override;
};

// The bees of one owner. Creating it registers it with a manager (the
// process's unless another is given); destroying it aborts its bees, which
// then discard their output, and joins their threads.
class HvBeeHive : public HvObject {
public:
    explicit HvBeeHive(HvBeeManager* manager = nullptr);
    ~HvBeeHive() override;
    HvBeeHive(const HvBeeHive&) = delete;
    HvBeeHive& operator=(const HvBeeHive&) = delete;

    // Registers the bee (taken) and starts it; its owner window is given when
    // one is. The bee id, or 0 without a bee.
    uint32_t addBee(HvWorkerBee* bee, BeeOwnerWindow* owner = nullptr);
    // Hands an object (taken) to one of the bees, to the front or the back of its input.
    void sendObj(uint32_t beeId, HvObject* object, bool toFront = false);

    HvBeeManager& manager() const { return *manager_; }
    uint32_t hiveId = 0;
    bool registered = false;

private:
    HvBeeManager* manager_;
};

// The manager's record of a hive.
struct HvHiveRec {
    uint32_t hiveId = 0;
    HvBeeHive* hive = nullptr;
    std::set<uint32_t> beeIds;
};

class HvBeeManager {
public:
    HvBeeManager();
    // Stops first: every bee is aborted and joined.
    ~HvBeeManager();
    HvBeeManager(const HvBeeManager&) = delete;
    HvBeeManager& operator=(const HvBeeManager&) = delete;

    void registerBeeHive(HvBeeHive* hive);
    // Aborts the hive's bees with discardOnFinish and forgets the hive; the
    // threads of its bees are joined unless called on one of them.
    void unregisterBeeHive(HvBeeHive* hive);
    HvHiveRec* getHiveRec(uint32_t hiveId, bool nullOk);

    uint32_t addBee(HvBeeHive* hive, HvWorkerBee* bee);
    // An object for a bee that no longer exists is deleted.
    void sendObjToBee(uint32_t beeId, HvObject* object, bool toFront);
    void abortBee(uint32_t beeId, bool discard);
    void abortBeeHive(HvHiveRec& rec, bool discard);
    // -1: the bees of every hive.
    void abortAllBees(int64_t hiveId, bool discard);
    bool isWorkerBeeThread(uint32_t threadId, bool onlySingleThreaded);
    void removeBee(uint32_t beeId);
    void notifyRunFinished(HvWorkerBee* bee);
    HvWorkerBee* getBee(uint32_t beeId);

    // True while the bee exists and its thread has not finished its run.
    bool isBeeRunning(uint32_t beeId);
    size_t beeCount();
    // Aborts every bee, joins every bee thread, then deletes the bees that are
    // left and forgets the hives. The manager can be used again afterwards.
    void stop();

    // Lets bees that are not multithreaded start (off: no bee of this program
    // needs it).
    void setStartSwitch(bool on);

    std::recursive_mutex& registryLock() { return registryLock_; }

private:
    friend class HvWorkerBee;
    friend unsigned WorkerBee_ThreadMain(void* param);

    void joinThreads(std::vector<std::unique_ptr<HvThread>> threads);
    std::vector<std::unique_ptr<HvThread>> takeEndedThreads(bool onlyFinished);
    void runSingleThreaded(HvWorkerBee* bee);

    uint32_t nextHiveId_ = 1;
    uint32_t nextBeeId_ = 1;
    std::map<uint32_t, HvWorkerBee*> bees_;
    std::map<uint32_t, std::unique_ptr<HvHiveRec>> hives_;
    std::map<uint32_t, std::unique_ptr<HvThread>> threads_;  // by bee id, while running
    std::vector<std::unique_ptr<HvThread>> ended_;           // to be joined
    std::recursive_mutex registryLock_;
    std::mutex runLock_;  // held by a bee that is not multithreaded while it runs
    std::mutex startMutex_;
    std::condition_variable startChanged_;
    bool startSwitch_ = false;
};

// The process's bee manager, built on first use.
HvBeeManager& beeManager();
// Stops the process's bee manager; the program calls it before it ends.
void stopBeeManager();

unsigned WorkerBee_ThreadMain(void* param);

void registerWorkerBeeClasses();
