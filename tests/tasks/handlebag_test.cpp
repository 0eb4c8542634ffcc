// The set of row handles: batches merged in one pass without duplicates,
// removal markers revived or dropped at the next merge, handle 0 taken out at
// once, and growth by doubling.
#include "tasks/handlebag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Handles = std::vector<int32_t>;

TEST(HandleBag, BatchesMergeOnceWithoutDuplicates) {
    HandleBag bag(16);
    bag.beginBatch();
    for (int32_t h : {5, 3, 5, 9, 3}) bag.add(h);
    EXPECT_FALSE(bag.search(5));  // still pending
    EXPECT_EQ(bag.count(), 0);
    bag.beginBatch();  // nested
    bag.add(1);
    bag.endBatch();
    EXPECT_FALSE(bag.search(1));
    bag.endBatch();
    EXPECT_TRUE(bag.search(5));
    EXPECT_TRUE(bag.search(1));
    EXPECT_EQ(bag.getArrayCopy(), (Handles{1, 3, 5, 9}));
    EXPECT_EQ(bag.count(), 4);
    EXPECT_EQ(bag.searchSorted(9), 3);
    EXPECT_EQ(bag.searchSorted(4), -1);
}

TEST(HandleBag, RemovalLeavesAMarkerUntilTheNextMergeButHandleZeroGoesAtOnce) {
    HandleBag bag(16);
    for (int32_t h : {0, 7, 2, 9}) bag.add(h);
    ASSERT_EQ(bag.count(), 4);
    bag.del(0);
    EXPECT_EQ(bag.count(), 3);
    EXPECT_EQ(bag.searchSorted(0), -1);
    EXPECT_EQ(bag.searchSorted(2), 0);  // the run moved down at once
    bag.del(7);
    EXPECT_FALSE(bag.search(7));
    EXPECT_EQ(bag.searchSorted(7), 1);  // the marker stays in place
    EXPECT_EQ(bag.count(), 2);
    bag.del(7);  // twice removed is once removed
    EXPECT_EQ(bag.count(), 2);
    bag.add(7);  // revived in place
    EXPECT_TRUE(bag.search(7));
    EXPECT_EQ(bag.count(), 3);
    bag.toggle(9);
    bag.toggle(4);
    EXPECT_EQ(bag.getArrayCopy(), (Handles{2, 4, 7}));
    EXPECT_EQ(bag.count(), 3);
    bag.clear();
    EXPECT_TRUE(bag.getArrayCopy().empty());
    EXPECT_EQ(bag.count(), 0);
    EXPECT_EQ(bag.capacity(), 0);
}

TEST(HandleBag, TheBagGrowsByDoublingAndKeepsTwoEntriesFree) {
    struct Case {
        int32_t blockSize;
        int adds;
        int32_t capacity;
    };
    const Case cases[] = {{1, 1, 4}, {1, 3, 8}, {2, 1, 4}, {4, 2, 4}, {4, 3, 8}, {4, 7, 16}, {4096, 10000, 16384}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blockSize) + " " + std::to_string(c.adds));
        HandleBag bag(c.blockSize);
        Handles want;
        bag.beginBatch();
        // Descending, so that every merge has work to do.
        for (int i = c.adds - 1; i >= 0; --i) bag.add(i * 3);
        bag.endBatch();
        for (int i = 0; i < c.adds; ++i) want.push_back(i * 3);
        EXPECT_EQ(bag.capacity(), c.capacity);
        EXPECT_EQ(bag.getArrayCopy(), want);
    }
}

}  // namespace
