// The notice bees: text and lock-out notices are acknowledged with their
// delivery number, lock-out texts go to the user-interface thread, and the
// shared table follows the change notices of each kind.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "network/broadcast.h"
#include "network/monmsgs.h"
#include "network/noticebees.h"
#include "network/servicenotices.h"
#include "net_test_support.h"
#include "support/recording_handler.h"
#include "tasks/instmon.h"
#include "ui/headless.h"

namespace {

using nettest::eventually;
using nettest::sharedTableRows;

// Runs each notice bee against a fake client, a fake host and a headless user interface. Notices
// go straight to a bee's handle() on the test's thread, or through a hive to bees on threads of
// their own. Results are read from the client's acknowledgements and table, from the work posted
// to the interface and from the texts the host was shown. Posted work runs when a test calls
// doEvents(), so what happens before and after that call can be told apart. A watcher bee records
// the table changes passed on to it.
struct FakeClient : NoticeBeeClient {
    void sendBroadcastAck(int32_t no) override {
        // Bees on hive threads append here while the test polls ackList(), so both sides take the
        // mutex.
        std::lock_guard<std::mutex> guard(mutex);
        acks.push_back(no);
    }
    NetSharedTable& netSharedTable() override { return table; }
    uint32_t watcherBee(const std::string& group) override {
        auto it = watchers.find(group);
        // A group without an entry answers 0, which the shared-table test uses for groups nobody
        // watches.
        return it == watchers.end() ? 0 : it->second;
    }
    HvBeeHive* watcherHive() override { return hive; }
    std::vector<int32_t> ackList() {
        // The list is copied under the lock, so the caller can sort or compare its copy while bees
        // still append.
        std::lock_guard<std::mutex> guard(mutex);
        return acks;
    }

    std::mutex mutex;
    std::vector<int32_t> acks;
    NetSharedTable table;
    std::map<std::string, uint32_t> watchers;
    // Not owned. It points at a hive local to a test's inner block, so the test sets it back to
    // null after that block.
    HvBeeHive* hive = nullptr;
};

// A watcher that writes down each change it is offered.
struct Seen {
    std::mutex mutex;
    std::vector<std::string> changes;
    size_t size() {
        std::lock_guard<std::mutex> guard(mutex);
        return changes.size();
    }
};
class WatcherBee : public HvWorkerBeeMT {
public:
    // The record is shared with the test, so it stays valid whichever of the two ends first.
    explicit WatcherBee(std::shared_ptr<Seen> seen) : seen_(std::move(seen)) {}
    void run() override {
        while (!isAborted()) {
            // The wait is bounded so that isAborted() is looked at again even when nothing
            // arrives; the hive's end relies on the bee leaving this loop.
            if (!waitForObjEx(50)) continue;
            // Ownership is taken before the class is checked, so an object skipped below is freed
            // as well.
            std::unique_ptr<HvObject> object(getObj());
            auto* change = dynamic_cast<NetSharedTableChangeMsg*>(object.get());
            if (!change || !change->row) continue;
            std::lock_guard<std::mutex> guard(seen_->mutex);
            // Written as "kind group/number=data": a change of kind 1 for group A, number 5, data
            // a5 becomes "1 A/5=a5".
            seen_->changes.push_back(std::to_string(change->changeKind) + " " + change->row->group + "/" +
                                     std::to_string(change->row->number) + "=" + change->row->data);
        }
    }

private:
    std::shared_ptr<Seen> seen_;
};

// The message is built around a new row, and the tests hand it straight to a bee or hive without
// freeing it. In these tests kind 0 adds a row, 1 deletes one and 2 deletes a number from all
// groups.
NetSharedTableChangeMsg* change(int32_t kind, const std::string& group, int32_t number,
                                const std::string& data, int32_t broadcastNo) {
    auto* msg = new NetSharedTableChangeMsg(new NetSharedTableRow(group, number, data), kind);
    msg->broadcastNo = broadcastNo;
    return msg;
}

// The broadcast number is what the tests later look for among the acknowledgements.
SimpleBroadcastMsg* notice(const std::string& text, int32_t broadcastNo) {
    auto* msg = new SimpleBroadcastMsg("ANN", text);
    msg->broadcastNo = broadcastNo;
    return msg;
}

struct FakeHost : NoticeHost {
    bool conversionRunning() override { return false; }
    void closeWhenAllowed() override {}
    // No lock is taken here, because the tests expect this call during doEvents() on their own
    // thread.
    void showNotice(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

class NoticeBeesTest : public ::testing::Test {
protected:
    // The call returns the host set before, which TearDown() puts back so that no pointer to this
    // fixture's host remains.
    void SetUp() override { previousHost_ = setNoticeHost(&host_); }
    void TearDown() override { setNoticeHost(previousHost_); }

    ui::Headless ui_;
    // Declared after ui_, so it is destroyed first and the interaction never outlives its scope's
    // user interface.
    ui::ScopedInteraction scopedUi_{ui_};
    FakeHost host_;
    FakeClient client_;

private:
    NoticeHost* previousHost_ = nullptr;
};

TEST_F(NoticeBeesTest, TextNoticesAreAcknowledgedAndNotShown) {
    SimpleTextMessageBee bee(client_);
    EXPECT_EQ(bee.getName(), "SimpleTxt");
    bee.handle(notice("Backup starts at noon", 31));
    bee.handle(new BroadcastAckMsg(5));  // another class: discarded, not acknowledged
    // Only 31 is there: the second object was of a class this bee does not acknowledge.
    EXPECT_EQ(client_.ackList(), std::vector<int32_t>{31});
    EXPECT_EQ(ui_.postedCount(), 0u);
}

TEST_F(NoticeBeesTest, LockoutNoticesOfBothWordingsAreShownThenAcknowledged) {
    NotifyLockoutMessageBee bee(client_);
    EXPECT_EQ(bee.getName(), "NotifyLockout");
    bee.handle(
        notice("*|ANN has requested that you exit the software completely so that Close Year can be "
               "performed.",
               7));
    bee.handle(
        notice("BOB$20$Billing|ANN has requested that you finish one or more tasks so that Close Year "
               "can be performed.",
               8));
    bee.handle(change(0, "G", 1, "x", 9));  // another class: discarded
    // Both numbers are present before doEvents() has run, so an acknowledgement does not wait
    // until the user has seen the text.
    EXPECT_EQ(client_.ackList(), (std::vector<int32_t>{7, 8}));
    EXPECT_TRUE(host_.shown.empty()) << "shown by the user-interface thread only";
    ui_.doEvents();
    // The part up to the last bar of each prefix, "*|" or "BOB$20$Billing|", is gone, and the
    // texts come in the order they were handled.
    EXPECT_EQ(
        host_.shown,
        (std::vector<std::string>{
            "ANN has requested that you exit the software completely so that Close Year can be performed.",
            "ANN has requested that you finish one or more tasks so that Close Year can be performed."}));
}

TEST_F(NoticeBeesTest, LockoutNoticeWithoutAUserInterfaceThreadIsStillAcknowledged) {
    struct NoThreadUi : ui::Headless {
        bool post(std::function<void()>) override { return false; }
    } noThread;
    // Takes the place of the fixture's interaction until the test ends, so the bee's post() is
    // refused.
    ui::ScopedInteraction scoped(noThread);
    NotifyLockoutMessageBee bee(client_);
    bee.handle(
        notice("*|ANN has requested that you exit the software completely so that X can be performed.", 3));
    EXPECT_EQ(client_.ackList(), std::vector<int32_t>{3});
}

TEST_F(NoticeBeesTest, SharedTableFollowsChangesOfEveryKind) {
    HvBeeManager manager;
    auto seen = std::make_shared<Seen>();
    {
        // Declared after the manager and inside a block, so the hive and its watcher end before
        // the manager and the client's table go away.
        HvBeeHive hive(&manager);
        client_.hive = &hive;
        // The number addBee() returns is how the client later names this bee as the watcher of
        // group A.
        client_.watchers["A"] = hive.addBee(new WatcherBee(seen));

        NetSharedTableBee bee(client_);
        EXPECT_EQ(bee.getName(), "NtShrdTbl");
        bee.handle(change(0, "B", 5, "b5", 1));
        bee.handle(change(0, "A", 5, "a5", 2));
        bee.handle(change(0, "A", 6, "a6", 3));
        bee.handle(change(0, "C", 2, "c2", 4));
        // Rows stand by group and then number, not by arrival: B/5 came first but is listed third.
        EXPECT_EQ(sharedTableRows(client_.table),
                  (std::vector<std::string>{"A/5=a5", "A/6=a6", "B/5=b5", "C/2=c2"}));

        // A deletion's notice carries the data that went.
        bee.handle(change(1, "C", 2, "", 5));
        EXPECT_EQ(sharedTableRows(client_.table), (std::vector<std::string>{"A/5=a5", "A/6=a6", "B/5=b5"}));

        // Number 5 goes from every group; each removed row is offered as a deletion.
        bee.handle(change(2, "", 5, "", 6));
        // Both A/5 and B/5 had number 5 and are gone; A/6 differs in its number and stays.
        EXPECT_EQ(sharedTableRows(client_.table), (std::vector<std::string>{"A/6=a6"}));

        // Another kind and a change without a row change nothing but are acknowledged.
        bee.handle(change(3, "A", 6, "", 7));
        auto* empty = new NetSharedTableChangeMsg();
        empty->broadcastNo = 8;
        bee.handle(empty);
        bee.handle(notice("not a change", 99));
        EXPECT_EQ(sharedTableRows(client_.table), (std::vector<std::string>{"A/6=a6"}));
        // The text notice's 99 is missing because it is not a table change, while kind 3 and the
        // change without a row are still answered with 7 and 8.
        EXPECT_EQ(client_.ackList(), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));

        // Only group A is watched: its two additions and the deletion of A/5.
        ASSERT_TRUE(eventually([&] { return seen->size() >= 3; }));
        // Declared after the hive, this guard is released before the hive ends, so the watcher
        // cannot be left waiting for the mutex while it is being joined.
        std::lock_guard<std::mutex> guard(seen->mutex);
        // The notice of kind 2 reaches the watcher as kind 1, with the data a5 that the removed
        // row held.
        EXPECT_EQ(seen->changes, (std::vector<std::string>{"0 A/5=a5", "0 A/6=a6", "1 A/5=a5"}));
    }
    client_.hive = nullptr;
}

TEST_F(NoticeBeesTest, DeletionNoticeForTheWatcherCarriesTheRemovedData) {
    HvBeeManager manager;
    auto seen = std::make_shared<Seen>();
    {
        HvBeeHive hive(&manager);
        client_.hive = &hive;
        client_.watchers["C"] = hive.addBee(new WatcherBee(seen));
        NetSharedTableBee bee(client_);
        bee.handle(change(0, "C", 2, "c2", 1));
        // The notice itself has empty data, so the "c2" expected below can come only from the row
        // held in the table.
        bee.handle(change(1, "C", 2, "", 2));
        ASSERT_TRUE(eventually([&] { return seen->size() >= 2; }));
        std::lock_guard<std::mutex> guard(seen->mutex);
        EXPECT_EQ(seen->changes, (std::vector<std::string>{"0 C/2=c2", "1 C/2=c2"}));
    }
    client_.hive = nullptr;
}

TEST_F(NoticeBeesTest, MissingChangeForTheWatcherIsAConsistencyFailure) {
    // Collects the failed check's expression, so the test can go on and read it after the call
    // returns.
    testsupport::InstalledRecordingHandler handler;
    NetSharedTableBee::notifyWatcherBee(client_, nullptr);
    EXPECT_EQ(handler.expressions(), std::vector<std::string>{"pOrigMsg"});
}

TEST_F(NoticeBeesTest, BeesHandleTheirInputOnTheirOwnThreadsAndEndWhenAborted) {
    HvBeeManager manager;
    {
        HvBeeHive hive(&manager);
        const uint32_t text = hive.addBee(new SimpleTextMessageBee(client_));
        const uint32_t lockout = hive.addBee(new NotifyLockoutMessageBee(client_));
        const uint32_t table = hive.addBee(new NetSharedTableBee(client_));
        hive.sendObj(text, notice("hello", 11));
        hive.sendObj(
            lockout,
            notice("*|ANN has requested that you exit the software completely so that X can be performed.",
                   12));
        hive.sendObj(table, change(0, "G", 1, "g1", 13));
        ASSERT_TRUE(eventually([&] { return client_.ackList().size() == 3; }));
        auto acks = client_.ackList();
        // Three bees acknowledge from three threads in no fixed order, so the numbers are sorted
        // before the comparison.
        std::sort(acks.begin(), acks.end());
        EXPECT_EQ(acks, (std::vector<int32_t>{11, 12, 13}));
        // There is no further wait here: the test relies on the bee changing the table before it
        // acknowledges 13. The posted count below relies on the same order in the lock-out bee.
        EXPECT_EQ(sharedTableRows(client_.table), std::vector<std::string>{"G/1=g1"});
        EXPECT_EQ(ui_.postedCount(), 1u);
        EXPECT_TRUE(manager.isBeeRunning(text));
    }
    // The hive's end aborted and joined them.
    EXPECT_EQ(manager.beeCount(), 0u);
}

}  // namespace
