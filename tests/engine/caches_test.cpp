// The engine's own headers name the session extension's types.
#define SQLITE_ENABLE_SESSION 1
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core.h"
#include "engine/physical.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;
using detail::cacheLevel;

struct LevelCase {
    const char* what;
    std::vector<int64_t> wants;
    int64_t budget;
    int64_t full;
    int64_t level;
};

TEST(EngineCacheLevel, FilesWantingMoreShareWhatTheOthersLeave) {
    const LevelCase cases[] = {
        {"under the budget every file fills its cache", {100, 200}, 512, 256, 256},
        {"three full pairs share evenly", {256, 256, 256}, 512, 256, 170},
        {"a file holding little keeps it, the rest share what is left", {50, 256, 256}, 400, 256, 175},
        {"a file without its index (half a pair's cache) counts", {128, 256}, 256, 256, 128},
        {"no file goes below the upper pages of its trees", std::vector<int64_t>(20, 256), 512, 256, 64},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cacheLevel(c.wants, c.budget, c.full), c.level);
    }
}

// A pair and a file open without its index (as a copy's new file is), both
// with their caches full: together they keep to the session's budget, and the
// pair gets its whole cache back once the other file has closed.
class EngineCacheBudget : public EngineTest {
protected:
    static constexpr int kCacheKiB = 128;
    static constexpr int kBudgetKiB = 256;

    void fill(const std::string& base) {
        auto f = createSample(base);
        for (int32_t i = 1; i <= 3000; ++i) {
            Sample s;
            s.amount = i;
            s.stamp = uint32_t(i);
            s.name = "name " + std::to_string(i * 7919 % 3000);
            std::string r = record(s);
            ASSERT_EQ(f->add(&r), kOk);
        }
        ASSERT_EQ(f->close(), kOk);
    }

    static int64_t pragmaValue(sqlite3* db, const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        int64_t v = 0;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            v = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        return v;
    }
    // The page cache the file's connection may keep, in KiB.
    static int64_t cacheKiB(const detail::Physical& f) {
        int64_t kib = -pragmaValue(f.db, "PRAGMA main.cache_size");
        if (f.indexAttached) kib += -pragmaValue(f.db, "PRAGMA idx.cache_size");
        return kib;
    }
    // Reads every page of the file's databases through its cache.
    static void readWhole(const detail::Physical& f) {
        ASSERT_EQ(sqlite3_exec(f.db, "PRAGMA main.quick_check", nullptr, nullptr, nullptr), SQLITE_OK);
        if (f.indexAttached) {
            ASSERT_EQ(sqlite3_exec(f.db, "PRAGMA idx.quick_check", nullptr, nullptr, nullptr), SQLITE_OK);
        }
    }
};

TEST_F(EngineCacheBudget, FilesOpenWithoutTheirIndexShareTheBudget) {
    fill("pair");
    fill("alone");
    session.close(true);  // the core below has the files to itself
    detail::Core core;
    core.options.cacheKiB = kCacheKiB;
    core.options.cacheBudgetKiB = kBudgetKiB;
    core.started = true;
    std::shared_ptr<detail::Physical> pair, alone;
    ASSERT_EQ(core.openPhysical(paths("pair"), detail::Kind::Data, OpenOptions{}, &pair), kOk);
    ASSERT_EQ(core.openPhysical(paths("alone"), detail::Kind::Data, OpenOptions{.dataOnly = true}, &alone),
              kOk);
    ASSERT_TRUE(pair->indexAttached);
    ASSERT_FALSE(alone->indexAttached);
    readWhole(*pair);
    readWhole(*alone);
    core.balanceCaches();
    EXPECT_EQ(cacheKiB(*pair), kCacheKiB) << "half the budget: the other file fills its cache too";
    EXPECT_EQ(cacheKiB(*alone), kCacheKiB);

    ASSERT_EQ(core.releasePhysical(alone), kOk);
    alone.reset();
    readWhole(*pair);
    core.balanceCaches();
    EXPECT_EQ(cacheKiB(*pair), 2 * kCacheKiB) << "alone again, the pair fills its whole cache";
    ASSERT_EQ(core.releasePhysical(pair), kOk);
}

}  // namespace
