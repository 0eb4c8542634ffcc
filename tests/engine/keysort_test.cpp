/*
 * Checks the sorter that takes keys for several indexes at once and gives each index back in order
 * of key, then offset. Keys go in through add, and read hands them to a callback one at a time
 * until it returns false. Past its memory budget the sorter writes sorted runs to a work file and
 * merges them on reading. Both calls answer 0 or an error number.
 */
#include "engine/keysort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "support/temp_folder.h"

namespace {

using engine::detail::KeySort;
using Key = std::pair<std::string, int64_t>;

std::vector<Key> readAll(KeySort& sort, size_t index, int* error) {
    std::vector<Key> out;
    *error = sort.read(index, [&](std::string_view key, int64_t rid) {
        // The key arrives as a view, so it is copied to outlive the callback.
        out.emplace_back(std::string(key), rid);
        return true;
    });
    return out;
}

// Keys of varied lengths (some empty, some prefixes of others, many repeated)
// come back ordered by key, then offset, whether they stayed in memory or were
// merged from many runs on the disk; the work file is gone once open.
TEST(EngineKeySort, GivesEveryKeyBackInOrderFromMemoryOrFromRuns) {
    testsupport::TempFolder dir;
    // The large budget holds all keys in memory; 700 bytes forces many runs.
    for (size_t budget : {size_t(1) << 24, size_t(700)}) {
        SCOPED_TRACE("budget " + std::to_string(budget));
        const std::string work = dir / "sample.idx.rebuild-x-keys";
        KeySort sort(3, budget, work);
        std::mt19937 rng(3);
        std::vector<Key> expected[3];
        for (int64_t rid = 1; rid <= 2000; ++rid) {
            for (size_t index = 0; index < 3; ++index) {
                if (index == 2 && rid % 3 != 0) continue;  // an index some records are not in
                // Lengths are 0 to 2 for index 0 and 0 to 11 for the others, with index 0 drawing
                // on three byte values, so its keys repeat heavily.
                std::string key(rng() % (index == 0 ? 3 : 12), '\0');
                for (char& c : key) c = char(rng() % (index == 1 ? 256 : 3));
                expected[index].emplace_back(key, rid);
                ASSERT_EQ(sort.add(index, key, rid), 0);
            }
        }
        EXPECT_FALSE(std::filesystem::exists(work));
        for (size_t index = 0; index < 3; ++index) {
            SCOPED_TRACE("index " + std::to_string(index));
            if (budget < 1000) {
                // Proves that the small budget really took the path through the disk.
                EXPECT_GT(sort.runs(index), 10u);
            }
            // The order of pairs is the order required: key bytes first, then rid.
            std::sort(expected[index].begin(), expected[index].end());
            int error = -1;
            EXPECT_EQ(readAll(sort, index, &error), expected[index]);
            EXPECT_EQ(error, 0);
        }
    }
}

TEST(EngineKeySort, StopsWhenTheReaderHasEnoughAndReportsAWorkFileItCannotMake) {
    testsupport::TempFolder dir;
    KeySort sort(1, 1 << 20, dir / "sample.idx.rebuild-x-keys");
    // Equal keys go in with falling offsets, so input order cannot pass for sorted order.
    for (int64_t rid = 5; rid > 0; --rid) ASSERT_EQ(sort.add(0, "k", rid), 0);
    std::vector<int64_t> rids;
    EXPECT_EQ(sort.read(0,
                        [&](std::string_view, int64_t rid) {
                            rids.push_back(rid);
                            // False after the second key ends the read early, which still counts
                            // as success.
                            return rids.size() < 2;
                        }),
              0);
    EXPECT_EQ(rids, (std::vector<int64_t>{1, 2}));

    KeySort nowhere(1, 100, dir / "missing/sample.idx.rebuild-x-keys");
    int error = 0;
    // The error appears only once the 100-byte budget is used up and a run must be written.
    for (int64_t rid = 1; rid <= 100 && error == 0; ++rid) error = nowhere.add(0, "some key", rid);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
