// Files closed while closed files are kept stay idle with their connection:
// an open or a check of one takes it again and finds the file as its last
// opener left it, and whatever needs the file closed closes the kept ones
// first, so that nothing is refused for a file no one has open.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "engine/locks.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

class EngineKeptFiles : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        auto f = createSample();
        ASSERT_TRUE(f);
        for (int32_t i = 1; i <= 50; ++i) ASSERT_EQ(addSample(*f, i), kOk);
        ASSERT_EQ(f->close(), kOk);
    }
    static std::set<int32_t> range(int32_t from, int32_t to) {
        std::set<int32_t> out;
        for (int32_t i = from; i <= to; ++i) out.insert(i);
        return out;
    }
    // The file at p opens and holds exactly these records, each in every index.
    void expectHolds(const Paths& p, const std::set<int32_t>& expected, OpenOptions o = {}) {
        std::unique_ptr<DataFile> f;
        ASSERT_EQ(session.open(p, o, &f), kOk) << session.lastError().detail;
        EXPECT_EQ(amountsIn(*f), expected);
        for (int index = 0; !o.dataOnly && index < f->indexCount(); ++index) {
            int64_t keys = -1;
            ASSERT_EQ(f->keyCount(index, &keys), kOk);
            EXPECT_EQ(keys, int64_t(expected.size())) << "index " << index;
        }
        EXPECT_EQ(f->close(), kOk);
    }
    void expectWhole(const Paths& p) {
        std::vector<Damage> found;
        EXPECT_EQ(session.verify(p, &found), kOk) << session.lastError().detail;
        EXPECT_EQ(found, std::vector<Damage>{});
    }
};

TEST_F(EngineKeptFiles, AKeptFileOpensAndChecksAsItsLastOpenerLeftIt) {
    session.keepClosedFiles(2);
    {
        auto f = openFile(paths(), {.exclusive = true});
        ASSERT_TRUE(f);
        for (int32_t i = 51; i <= 60; ++i) ASSERT_EQ(addSample(*f, i), kOk);
        // Its batch is committed as it closes, and a lock its opener held goes.
        std::string r;
        ASSERT_EQ(f->step(kPhysicalOrder, Step::First, &r), kOk);
        ASSERT_EQ(f->lock(f->currentOffset()), kOk);
        ASSERT_EQ(f->close(), kOk);
    }
    EXPECT_EQ(session.openFileCount(), 0);
    expectWhole(paths());
    expectHolds(paths(), range(1, 60));
    {
        // Opened otherwise (shared by two openers, then alone without its
        // index), it is opened as asked; the first record's lock was freed
        // with its opener.
        auto f = openFile(paths());
        ASSERT_TRUE(f);
        std::string r;
        ASSERT_EQ(f->step(kPhysicalOrder, Step::First, &r), kOk);
        EXPECT_EQ(f->lock(f->currentOffset()), kOk);
        auto second = openFile(paths());
        ASSERT_TRUE(second);
        EXPECT_EQ(addSample(*second, 61), kOk);
        EXPECT_EQ(second->close(), kOk);
        EXPECT_EQ(f->close(), kOk);
    }
    expectHolds(paths(), range(1, 61), {.exclusive = true, .dataOnly = true});
    expectHolds(paths(), range(1, 61));
    // Kept no longer, the file is closed and whole.
    session.keepClosedFiles(0);
    expectWhole(paths());
    expectHolds(paths(), range(1, 61));
    EXPECT_EQ(session.openFileCount(), 0);
}

TEST_F(EngineKeptFiles, WhateverNeedsAKeptFileClosedClosesItFirst) {
    struct Case {
        const char* what;
        std::function<void()> act;  // on the kept file at paths()
    };
    const Case cases[] = {
        {"a rebuild",
         [this] {
             ASSERT_EQ(session.rebuild(paths()), kOk) << session.lastError().detail;
             expectHolds(paths(), range(1, 50));
         }},
        {"a removal",
         [this] {
             ASSERT_EQ(session.remove(paths()), kOk) << session.lastError().detail;
             EXPECT_FALSE(fs::exists(paths().data));
             std::unique_ptr<DataFile> f;
             EXPECT_EQ(session.open(paths(), {}, &f), kFileNotFound);
         }},
        {"the platform moving it away",
         [this] {
             const Paths aside = paths("aside");
             ASSERT_TRUE(platform::moveFile(paths().data, aside.data, false));
             ASSERT_TRUE(platform::moveFile(paths().index, aside.index, false));
             {
                 // Moved away, it is no longer held: another program may open it.
                 platform::native::Descriptor other;
                 ASSERT_EQ(other.open(aside.data, O_RDWR), 0);
                 EXPECT_EQ(platform::native::rangeLock(other.get(), aside.data, engine::detail::kOpenLockByte, 1,
                                                       platform::native::RangeLock::Exclusive),
                           0);
             }
             expectHolds(aside, range(1, 50));
             expectWhole(aside);
         }},
        {"the platform writing another file over it",
         [this] {
             auto other = createSample("other");
             ASSERT_TRUE(other);
             ASSERT_EQ(addSample(*other, 99), kOk);
             ASSERT_EQ(other->close(), kOk);
             ASSERT_TRUE(platform::replaceWithCopy(paths("other").data, paths().data));
             ASSERT_TRUE(platform::replaceWithCopy(paths("other").index, paths().index));
             expectHolds(paths(), {99});
         }},
        {"an open of its records alone, which needs it to itself",
         [this] { expectHolds(paths(), range(1, 50), {.exclusive = true, .dataOnly = true}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session.keepClosedFiles(2);
        expectHolds(paths(), range(1, 50));
        c.act();
        session.keepClosedFiles(0);
        // Back to the sample file as it was made.
        session.close(true);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        startSession(Mode::SingleUser);
        SetUp();
    }
}

}  // namespace
