// Worker bees: their queues, events, output, checkpoints and their ends.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "network/channelmsg.h"
#include "network/workerbee.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "support/recording_handler.h"

namespace {

// True once pred holds; gives up after a few real seconds (a hang fails the test).
bool eventually(const std::function<bool()>& pred) {
    // Real time, not the platform clock: the fake clock may stand still for a whole test and would
    // never reach a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An object that counts the live objects of its kind.
struct Counted : HvObject {
    // Holds only a reference, so the counter must outlive every object counted by it.
    explicit Counted(std::atomic<int>& alive) : alive_(alive) { ++alive_; }
    ~Counted() override { --alive_; }
    std::atomic<int>& alive_;
};

// What a test bee saw, shared with the test (the bee may be deleted first).
struct Seen {
    std::mutex mutex;
    std::vector<int32_t> values;  // m_long of each object taken
    std::vector<int> waits;       // each waitForObjEx result (1 / 0)
    std::string threadName;
    // Fulfilled by the bee's destructor. A promise can be set only once, so each TestBee needs a
    // Seen of its own; sharing one would throw inside the second destructor.
    std::promise<void> destroyed;
    std::promise<void> gate;  // the bee starts taking objects once it is set
    std::atomic<bool> waiting{false};
};

// A bee that waits for the gate, then takes objects until aborted, or does a
// scripted run instead.
class TestBee : public HvWorkerBeeMT {
public:
    TestBee(std::shared_ptr<Seen> seen, std::string name = "TestBee") : seen_(std::move(seen)), name_(name) {}
    ~TestBee() override { seen_->destroyed.set_value(); }

    std::string getName() const override { return name_; }
    void run() override {
        // Read from inside the bee's own thread, so it shows the name the thread really carries
        // while running.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        {
            std::lock_guard lock(seen_->mutex);
            seen_->threadName = name;
        }
        // The script has to be set before addBee, because the thread may get here as soon as the
        // bee is added.
        if (script) {
            script(*this);
            return;
        }
        auto gate = seen_->gate.get_future();
        // Polls in 1 ms steps of real time instead of blocking on the gate, so an abort also ends
        // a bee whose gate is never opened.
        while (gate.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready && !isAborted()) {}
        while (!isAborted()) {
            // Raised just before the wait, so a test that sees it knows the gate is passed, though
            // the bee may not be blocked yet.
            seen_->waiting = true;
            const bool got = waitForObjEx(waitMs);
            // Locked only after the wait returns. Held across it, the lock would block the test's
            // own look at values for as long as the bee sleeps.
            std::lock_guard lock(seen_->mutex);
            seen_->waits.push_back(got ? 1 : 0);
            // One wake can stand for several queued objects, so the queue is emptied until getObj
            // returns null. Each object is owned here and deleted after its number is noted.
            while (HvObject* object = getObj()) {
                std::unique_ptr<HvObject> owned(object);
                if (auto* number = dynamic_cast<ChannelLongObj*>(object))
                    seen_->values.push_back(number->m_long);
            }
        }
    }
    using HvWorkerBeeMT::waitForObjEx;

    std::function<void(TestBee&)> script;
    uint32_t waitMs = 60000;

private:
    std::shared_ptr<Seen> seen_;
    std::string name_;
};

struct Posted {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Posted&) const = default;
};

// Posts come from bee threads while the test reads, so both sides lock and the test works on a
// copy.
class RecordingWindow : public BeeOwnerWindow {
public:
    void postMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(mutex);
        posts.push_back({message, wParam, lParam});
    }
    std::vector<Posted> snapshot() {
        std::lock_guard lock(mutex);
        return posts;
    }
    std::mutex mutex;
    std::vector<Posted> posts;
};

// Asks without waiting, so a true answer shows that the bee was already deleted when the preceding
// call returned.
bool isReady(std::future<void>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class WorkerBeeTest : public ::testing::Test {
protected:
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    // A future can be fetched only once, so the fixture takes it here for all tests; seen must be
    // declared above it.
    std::future<void> destroyed = seen->destroyed.get_future();
    // The fake clock stands still unless a test moves it: every wait below
    // ends by an event, never by time, unless the test says so.
    platform::FakeClock clock{1000};
    platform::ScopedClock scoped{clock};
    HvBeeManager manager;
    std::unique_ptr<HvBeeHive> hive = std::make_unique<HvBeeHive>(&manager);

    // The hive goes first because it was built on a pointer to the manager. Both steps finish
    // before the fixture's members, which some scripts use through this, are destroyed.
    void TearDown() override {
        hive.reset();
        manager.stop();
    }
};

}  // namespace

// The closed gate holds the bee until all three objects are queued. 1 and 2 go to the back and 3
// to the front, so it takes 3, 1, 2.
TEST_F(WorkerBeeTest, ObjectsReachTheBeeInOrderAndTheFrontFlagGoesFirst) {
    auto* bee = new TestBee(seen, "SimpleTxt");
    const uint32_t id = hive->addBee(bee);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(bee->hiveId(), hive->hiveId);
    hive->sendObj(id, new ChannelLongObj(1));
    hive->sendObj(id, new ChannelLongObj(2));
    hive->sendObj(id, new ChannelLongObj(3), true);
    EXPECT_TRUE(bee->eventIsSet(HvWorkerBee::dataInEvent));
    seen->gate.set_value();
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(seen->mutex);
        return seen->values.size() == 3;
    }));
    manager.abortBee(id, false);
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Read without the lock: the destructor has already fulfilled its promise, so the bee writes
    // nothing more.
    EXPECT_EQ(seen->values, (std::vector<int32_t>{3, 1, 2}));
    EXPECT_EQ(seen->threadName, "SimpleTxt");
    EXPECT_EQ(manager.getBee(id), nullptr);
}

TEST_F(WorkerBeeTest, AnObjectForARemovedBeeIsDeleted) {
    std::atomic<int> alive{0};
    auto* bee = new TestBee(seen);
    bee->script = [](TestBee&) {};  // ends at once without output: removed
    const uint32_t id = hive->addBee(bee);
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(eventually([&] { return manager.getBee(id) == nullptr; }));
    // The first bee's destructor has used up the promise in seen, so this one gets a fresh Seen.
    // Its gate stays closed, which keeps it alive and its queue untouched.
    auto* other = new TestBee(std::make_shared<Seen>());
    const uint32_t otherId = hive->addBee(other);
    hive->sendObj(id, new Counted(alive));
    // Checked right after sendObj: the undeliverable object is deleted within the call, and the
    // checks below show it was not given to the other bee.
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(manager.beeCount(), 1u);
    EXPECT_EQ(other->inputCount(), 0u);
    EXPECT_NE(otherId, id);
}

TEST_F(WorkerBeeTest, AbortEndsAWaitForInputAtOnce) {
    auto* bee = new TestBee(seen);
    const uint32_t id = hive->addBee(bee);
    seen->gate.set_value();
    ASSERT_TRUE(eventually([&] { return seen->waiting.load(); }));
    // An object wakes the wait with true; the abort wakes it with false. The
    // clock never moves, so only the events can end the 60-second waits.
    hive->sendObj(id, new ChannelLongObj(8));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(seen->mutex);
        return !seen->values.empty();
    }));
    manager.abortBee(id, false);
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(seen->waits.front(), 1);
    EXPECT_EQ(seen->waits.back(), 0);
    EXPECT_EQ(clock.tickCount(), 1000u);
}

TEST_F(WorkerBeeTest, AWaitEndsWhenTheClockPassesItsTime) {
    struct Result {
        std::atomic<uint32_t> start{0}, end{0};
        // got starts as true, so the false expected below can only come from the wait itself.
        std::atomic<bool> done{false}, got{true};
    };
    auto result = std::make_shared<Result>();
    auto* bee = new TestBee(seen);
    bee->script = [result, this](TestBee& self) {
        result->start = clock.tickCount();
        seen->waiting = true;
        result->got = self.waitForObjEx(1000);
        result->end = clock.tickCount();
        result->done = true;
    };
    hive->addBee(bee);
    // The clock may move only after the script has noted its start, which is therefore 1000.
    ASSERT_TRUE(eventually([&] { return seen->waiting.load(); }));
    // Twenty steps of 50 reach the 1000 ticks. The limit of 100 leaves room for a bee that enters
    // its wait late, and the short real sleep lets its thread notice each step.
    for (int step = 0; step < 100 && !result->done; ++step) {
        clock.advance(50);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(eventually([&] { return result->done.load(); }));
    EXPECT_FALSE(result->got);
    EXPECT_GE(result->end - result->start, 1000u);
}

TEST_F(WorkerBeeTest, OutputKeepsAFinishedBeeUnlessDiscardOnFinish) {
    RecordingWindow window;
    // Kept: the run leaves output behind.
    auto* keeper = new TestBee(seen);
    keeper->script = [](TestBee& self) {
        self.putOutput(new ChannelLongObj(7));
        self.checkpoint(true);
    };
    const uint32_t keptId = hive->addBee(keeper, &window);
    // The bee has stopped running but stays registered, because its output has not been taken yet.
    ASSERT_TRUE(eventually([&] { return !manager.isBeeRunning(keptId); }));
    ASSERT_EQ(manager.getBee(keptId), keeper);
    EXPECT_FALSE(isReady(destroyed));
    EXPECT_EQ(window.snapshot(), (std::vector<Posted>{{kBeeOutputMessage, keptId, 0}}));
    // Output is taken before removeBee, which deletes the bee; the caller owns what takeOutput
    // returns.
    std::unique_ptr<HvObject> output(keeper->takeOutput());
    ASSERT_NE(dynamic_cast<ChannelLongObj*>(output.get()), nullptr);
    EXPECT_EQ(static_cast<ChannelLongObj&>(*output).m_long, 7);
    manager.removeBee(keptId);
    EXPECT_TRUE(isReady(destroyed));

    // Discarded: aborted with discard while its output waits.
    auto seen2 = std::make_shared<Seen>();
    auto destroyed2 = seen2->destroyed.get_future();
    auto* discarder = new TestBee(seen2);
    discarder->script = [](TestBee& self) {
        self.putOutput(new ChannelLongObj(9));
        while (!self.isAborted()) self.waitForObjEx(60000);
    };
    const uint32_t discardId = hive->addBee(discarder, &window);
    manager.abortBee(discardId, true);
    ASSERT_EQ(destroyed2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(manager.getBee(discardId), nullptr);
}

TEST_F(WorkerBeeTest, CheckpointsPostEachTimeButYieldOncePerQuarterSecond) {
    RecordingWindow window;
    // This bee is never added to a hive: checkpoints run on the test's own thread, so the tick
    // arithmetic is exact.
    TestBee bee(seen);
    bee.setOwnerWindow(&window);
    bee.stampCheckpoint();
    std::vector<uint32_t> yieldTicks;
    for (int i = 1; i <= 6; ++i) {
        bee.putOutput(new ChannelLongObj(i));
        clock.advance(100);
        bee.checkpoint(false);
        EXPECT_EQ(window.snapshot().size(), size_t(i)) << i;
        if (yieldTicks.size() < bee.yieldCount()) yieldTicks.push_back(bee.lastCheckpointTick());
    }
    // Stamped at 1000: 1100 and 1200 are too early, 1300 is 300 ticks on and yields. Counting
    // restarts there, so 1400 and 1500 pass and 1600 yields.
    EXPECT_EQ(yieldTicks, (std::vector<uint32_t>{1300, 1600}));
    // Nothing pending: no post; forced: a yield at once.
    bee.checkpoint(true);
    EXPECT_EQ(window.snapshot().size(), 6u);
    EXPECT_EQ(bee.yieldCount(), 3u);
    EXPECT_EQ(bee.outputCount(), 6u);
}

// Two hives share one manager. Dropping the first must end only its own bee, and stopping the
// manager then ends the other.
TEST_F(WorkerBeeTest, DroppingTheHiveAbortsAndJoinsItsBees) {
    auto seen2 = std::make_shared<Seen>();
    auto destroyed2 = seen2->destroyed.get_future();
    hive->addBee(new TestBee(seen));
    HvBeeHive other(&manager);
    const uint32_t otherId = other.addBee(new TestBee(seen2));
    seen->gate.set_value();
    seen2->gate.set_value();
    ASSERT_TRUE(eventually([&] { return seen->waiting && seen2->waiting; }));
    hive.reset();
    // Joined: the bee is gone by the time the hive is.
    EXPECT_TRUE(isReady(destroyed));
    EXPECT_FALSE(isReady(destroyed2));
    EXPECT_TRUE(manager.isBeeRunning(otherId));
    // TearDown stops the manager again, so stop has to bear a second call.
    manager.stop();
    EXPECT_TRUE(isReady(destroyed2));
    EXPECT_FALSE(other.registered);
    EXPECT_EQ(manager.beeCount(), 0u);
}

TEST_F(WorkerBeeTest, ABeeThatIsNotMultithreadedWaitsForTheStartSwitch) {
    struct PlainBee : HvWorkerBee {
        explicit PlainBee(std::atomic<int>& runs) : runs_(runs) {}
        void run() override { ++runs_; }
        std::atomic<int>& runs_;
    };
    std::atomic<int> runs{0};
    const uint32_t waiting = hive->addBee(new PlainBee(runs));
    // Real time for the thread to start; a bee that ignored the switch would have raised the count
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(manager.isBeeRunning(waiting));
    manager.setStartSwitch(true);
    ASSERT_TRUE(eventually([&] { return manager.getBee(waiting) == nullptr; }));
    EXPECT_EQ(runs, 1);
    // Aborted before the switch: it ends without running.
    manager.setStartSwitch(false);
    const uint32_t aborted = hive->addBee(new PlainBee(runs));
    manager.abortBee(aborted, false);
    ASSERT_TRUE(eventually([&] { return manager.getBee(aborted) == nullptr; }));
    EXPECT_EQ(runs, 1);
}

TEST_F(WorkerBeeTest, ABeeThreadIsKnownAsOne) {
    struct Answers {
        // -1 means the script never answered, which neither expected value can hide.
        std::atomic<int> any{-1}, single{-1};
    };
    auto answers = std::make_shared<Answers>();
    auto* bee = new TestBee(seen);
    bee->script = [answers, this](TestBee&) {
        const uint32_t self = platform::currentThreadId();
        answers->single = manager.isWorkerBeeThread(self, true) ? 1 : 0;
        answers->any = manager.isWorkerBeeThread(self, false) ? 1 : 0;
    };
    hive->addBee(bee);
    ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answers->any, 1);
    EXPECT_EQ(answers->single, 0);  // a multithreaded bee
    EXPECT_FALSE(manager.isWorkerBeeThread(platform::currentThreadId(), false));
}

TEST_F(WorkerBeeTest, AbortingTheBeesOfAnUnknownHiveIsAConsistencyFailure) {
    testsupport::InstalledRecordingHandler handler;
    manager.abortAllBees(hive->hiveId + 5, false);
    // ASSERT, not EXPECT: it stops the test unless there is exactly one code, before reports[0] is
    // read.
    ASSERT_EQ(handler.codes(), (std::vector<int>{2005}));
    EXPECT_EQ(handler.expressions(), (std::vector<std::string>{"nullOk == true"}));
    EXPECT_EQ(handler.reports[0].source, "hvworkerbee");
}
