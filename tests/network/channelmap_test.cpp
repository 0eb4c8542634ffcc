// The channel map: numbering, queues, filtered takes, bees and the drop flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "network/channelmap.h"
#include "network/channelmsg.h"
#include "network/workerbee.h"

namespace {

// A number that counts the live objects of its kind.
struct Counted : ChannelLongObj {
    // The counter belongs to the test and must outlive the object. It is atomic because the
    // threaded test creates objects on two sender threads while the owner thread deletes others.
    Counted(int32_t value, std::atomic<int>& alive) : ChannelLongObj(value), alive_(alive) { ++alive_; }
    ~Counted() override { --alive_; }
    std::atomic<int>& alive_;
};

// Takes the value of each object (deleting it) until none is left.
template <class Take>
std::vector<int32_t> drain(Take take) {
    // Taking an object hands over its ownership, so it goes into a unique_ptr before its value is
    // read and is deleted at the end of the round. The cast is unchecked: a queue drained this way
    // may hold ChannelLongObj or classes derived from it, nothing else.
    std::vector<int32_t> out;
    while (HvObject* object = take()) {
        std::unique_ptr<HvObject> owned(object);
        out.push_back(static_cast<ChannelLongObj&>(*object).m_long);
    }
    return out;
}

class ValueFilter : public ChannelMsgFilter {
public:
    explicit ValueFilter(int32_t wanted) : wanted_(wanted) {}
    bool isMatch(HvObject* object) override {
        // Counts the calls, so a test can see how many objects a take looked at, not just which
        // one it returned.
        ++asked;
        return static_cast<ChannelLongObj*>(object)->m_long == wanted_;
    }
    int asked = 0;

private:
    int32_t wanted_;
};

// A bee that leaves its input alone until it is aborted, so the test reads it.
class IdleBee : public HvWorkerBeeMT {
public:
    void run() override {
        while (!isAborted()) waitForObjEx(20);
    }
};

class ChannelMapTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order: the map goes before the bee manager it points to,
    // and the counter goes last, after anything that could still delete a Counted.
    std::atomic<int> alive{0};
    HvBeeManager bees;
    ChannelNodeMap map{&bees};

    // Gives each object a size of 10, so the byte count of a filled map is 10 times its message
    // count. A failed ASSERT here leaves this helper only; the calling test goes on.
    void fill(int32_t channel, std::initializer_list<int32_t> values) {
        for (int32_t v : values)
            ASSERT_EQ(map.addMsg(channel, new Counted(v, alive), 10), ChannelAdd::queued);
    }
    // Empties the queues first and stops the bees second, so that the count of live objects
    // afterwards covers both what was queued and what was handed to a bee.
    void TearDown() override {
        map.clear();
        bees.stop();
        EXPECT_EQ(alive, 0);
    }
};

}  // namespace

TEST_F(ChannelMapTest, AutomaticNumbersRunOnPastFixedOnes) {
    EXPECT_EQ(map.createChannel(0), 0);
    EXPECT_EQ(map.createChannel(0), 1);
    EXPECT_EQ(map.createChannel(2000000001), 2000000001);
    // The fixed number above did not move the automatic counter: after 0 and 1 the next one is 2,
    // not 2000000002.
    EXPECT_EQ(map.createChannel(0), 2);
    EXPECT_NE(map.getChannelNode(2000000001), nullptr);
    EXPECT_EQ(map.getChannelNode(3), nullptr);
    // Opening a number again starts it empty; what it held is deleted.
    fill(1, {1, 2});
    EXPECT_EQ(map.createChannel(1), 1);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(map.getMsg(1), nullptr);
}

TEST_F(ChannelMapTest, EmptyAndUnknownChannelsGiveNothingAndDropWhatArrives) {
    map.createChannel(0);
    EXPECT_EQ(map.getMsg(0), nullptr);
    EXPECT_EQ(map.getMsg(7), nullptr);
    ChannelMsgFilter any;
    EXPECT_EQ(map.getMsgFiltered(7, any), nullptr);
    // The map takes the object over even when it has no such channel: the result says dropped, and
    // the live count of 0 shows that it was deleted.
    EXPECT_EQ(map.addMsg(7, new Counted(1, alive)), ChannelAdd::dropped);
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(map.queuedCount(), 0u);
}

TEST_F(ChannelMapTest, AFilteredTakeKeepsTheOthersInOrder) {
    struct Case {
        const char* name;
        std::initializer_list<int32_t> queue;
        int32_t wanted;
        int32_t expectTaken;  // 0: none
        // A 9 is added after the take because removing an object can spoil the end of the queue
        // unnoticed. Taking 3 out of {1, 2, 3} moves the end back to 2, and the next add must link
        // behind it to give {1, 2, 9}.
        std::vector<int32_t> afterAppending9;
    };
    const Case cases[] = {
        {"none matches", {1, 2, 3}, 5, 0, {1, 2, 3, 9}},
        {"head", {1, 2, 3}, 1, 1, {2, 3, 9}},
        {"middle", {1, 2, 3}, 2, 2, {1, 3, 9}},
        {"tail", {1, 2, 3}, 3, 3, {1, 2, 9}},
        {"only element", {4}, 4, 4, {9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own channel, but the counts checked below are for the whole map. They
        // add up because a case drains its channel before the next one begins.
        const int32_t channel = map.createChannel(0);
        fill(channel, c.queue);
        ValueFilter filter(c.wanted);
        std::unique_ptr<HvObject> taken(map.getMsgFiltered(channel, filter));
        if (c.expectTaken == 0) {
            EXPECT_EQ(taken, nullptr);
            // A miss asks the filter once for each queued object, here 3 times, and takes nothing.
            EXPECT_EQ(filter.asked, int(c.queue.size()));
        } else {
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(static_cast<ChannelLongObj&>(*taken).m_long, c.expectTaken);
        }
        taken.reset();
        // The expected list already contains the 9 that is still to be added, hence the minus one:
        // for "middle" that is 2 messages and 20 bytes.
        EXPECT_EQ(map.queuedCount(), c.afterAppending9.size() - 1);
        EXPECT_EQ(map.queuedBytes(), 10 * (c.afterAppending9.size() - 1));
        fill(channel, {9});
        EXPECT_EQ(drain([&] { return map.getMsg(channel); }), c.afterAppending9);
        EXPECT_EQ(map.queuedCount(), 0u);
        EXPECT_EQ(map.queuedBytes(), 0u);
    }
}

TEST_F(ChannelMapTest, AnAttachedBeeGetsTheQueueInArrivalOrderThenEverythingNew) {
    HvBeeHive hive(&bees);
    auto* bee = new IdleBee;
    const uint32_t beeId = hive.addBee(bee);
    const int32_t channel = map.createChannel(0);
    fill(channel, {1, 2, 3});
    // Attaching to an unknown channel fails and leaves channel 0 alone; its three objects are
    // still there for the attach that follows.
    EXPECT_FALSE(map.attachBee(5, beeId));
    ASSERT_TRUE(map.attachBee(channel, beeId));
    EXPECT_EQ(map.queuedCount(), 0u);
    EXPECT_EQ(map.addMsg(channel, new Counted(4, alive)), ChannelAdd::toBee);
    // With a bee attached the channel keeps nothing itself, so a direct take finds it empty
    // although an object has just arrived.
    EXPECT_EQ(map.getMsg(channel), nullptr);
    EXPECT_EQ(drain([&] { return bee->getObj(); }), (std::vector<int32_t>{1, 2, 3, 4}));
    // Once the bee has gone, what the channel forwards is deleted.
    bees.abortBee(beeId, true);
    hive.manager().stop();
    // The channel stays attached after its bee has gone: the add still reports toBee, not queued
    // or dropped, and the object is deleted all the same.
    EXPECT_EQ(map.addMsg(channel, new Counted(5, alive)), ChannelAdd::toBee);
    EXPECT_EQ(alive, 0);
}

TEST_F(ChannelMapTest, AChannelFlaggedToDropDeletesAndCountsWhatArrives) {
    const int32_t read = map.createChannel(0);
    const int32_t unread = map.createChannel(2000000004);
    EXPECT_FALSE(map.setDropIncoming(99, true));
    ASSERT_TRUE(map.setDropIncoming(unread, true));
    fill(read, {1});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(map.addMsg(unread, new Counted(i, alive), 100), ChannelAdd::dropped);
    EXPECT_EQ(alive, 1);
    // The drops are counted on the channel itself. The three messages of 100 bytes never enter the
    // totals, which show just the one message of 10 bytes on the other channel.
    EXPECT_EQ(map.getChannelNode(unread)->dropped, 3u);
    EXPECT_EQ(map.queuedCount(), 1u);
    EXPECT_EQ(map.queuedBytes(), 10u);
}

TEST_F(ChannelMapTest, ClearDeletesEveryQueue) {
    fill(map.createChannel(0), {1, 2});
    fill(map.createChannel(0), {3});
    map.clear();
    EXPECT_EQ(alive, 0);
    // Clearing removes the channels as well as their contents, so the number is unknown
    // afterwards.
    EXPECT_EQ(map.getChannelNode(0), nullptr);
    EXPECT_EQ(map.queuedCount(), 0u);
}

TEST_F(ChannelMapTest, AReceiverAddsWhileTheOwnerTakes) {
    const int32_t channel = map.createChannel(0);
    constexpr int32_t perSender = 2000;
    // The base keeps the senders apart: one sends 0 to 1999, the other 100000 to 101999, so a
    // value alone tells who sent it.
    auto send = [&](int32_t base) {
        for (int32_t i = 0; i < perSender; ++i) map.addMsg(channel, new Counted(base + i, alive), 1);
    };
    std::thread a(send, 0), b(send, 100000);
    std::vector<int32_t> got;
    while (got.size() < size_t(2 * perSender)) {
        std::vector<int32_t> some = drain([&] { return map.getMsg(channel); });
        got.insert(got.end(), some.begin(), some.end());
        if (some.empty()) std::this_thread::yield();
    }
    a.join();
    b.join();
    // Each sender's objects come out in the order it sent them.
    int32_t lastA = -1, lastB = 99999;
    for (int32_t v : got) {
        // The two streams may interleave freely, so each is followed by its own last value. These
        // start one below the first number sent, -1 and 99999, which lets the first object pass
        // the same check as the later ones.
        int32_t& last = v < 100000 ? lastA : lastB;
        EXPECT_EQ(v, last + 1);
        last = v;
    }
    EXPECT_EQ(lastA, perSender - 1);
    EXPECT_EQ(lastB, 100000 + perSender - 1);
}
