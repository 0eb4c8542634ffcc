// A write or a flush to the disk that fails in the middle of a commit: the
// caller is told, and the file (records and indexes alike) is as the last
// commit left it, in this process and for the next open.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/faults.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;
using platform::faults::Fault;
using platform::faults::Op;
namespace faults = platform::faults;

class EngineFaults : public EngineTest {
protected:
    void TearDown() override {
        faults::disarm();
        EngineTest::TearDown();
    }
    static int add(DataFile& f, int32_t amount) { return addSample(f, amount); }
    static std::set<int32_t> amounts(DataFile& f) { return amountsIn(f); }
    // Every index holds one key per record.
    void expectIndexesHold(DataFile& f, int64_t records) {
        for (int index = 0; index < f.indexCount(); ++index) {
            int64_t keys = -1;
            ASSERT_EQ(f.keyCount(index, &keys), kOk);
            EXPECT_EQ(keys, records) << "index " << index;
        }
    }
    // The pair's bytes kept aside, and put back before each kill, so that the
    // kills walk one commit.
    void keepPairAside(const Paths& p) {
        const auto kCopy = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(p.data, dir / "before.dat", kCopy);
        std::filesystem::copy_file(p.index, dir / "before.idx", kCopy);
    }
    void putPairBack(const Paths& p) {
        const auto kCopy = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(dir / "before.dat", p.data, kCopy);
        std::filesystem::copy_file(dir / "before.idx", p.index, kCopy);
    }
    // In a child: a session whose batch holds every change until the flush, and
    // the pair open in it; 0, or the child's answer for what failed.
    static int openInOneBatch(Session& s, const Paths& p, std::unique_ptr<DataFile>* f) {
        SessionOptions o;
        o.batchOperations = 1000000;
        if (s.start(o) != kOk) return 1;
        return s.open(p, {}, f) == kOk ? 0 : 2;
    }
    static std::set<int32_t> range(int32_t from, int32_t to) {
        std::set<int32_t> out;
        for (int32_t i = from; i <= to; ++i) out.insert(i);
        return out;
    }
};

TEST_F(EngineFaults, ABatchWhoseCommitFailsLeavesTheLastCommittedState) {
    struct Case {
        const char* what;
        const char* ending;  // of the file the fault hits
        Op op;
        int nth;
        int error;
    };
    const Case cases[] = {
        {"the data file's first page write, disk full", ".dat", Op::Write, 1, ENOSPC},
        {"the data file's third page write", ".dat", Op::Write, 3, EIO},
        {"the data file's flush", ".dat", Op::Sync, 1, EIO},
        {"the index file's third page write", ".idx", Op::Write, 3, EIO},
        {"the index file's flush", ".idx", Op::Sync, 1, EIO},
        {"the journal's flush", ".dat-journal", Op::Sync, 1, EIO},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "f" + std::to_string(n++);
        auto f = createSample(base);
        ASSERT_TRUE(f);
        for (int32_t i = 1; i <= 20; ++i) ASSERT_EQ(add(*f, i), kOk);
        ASSERT_EQ(f->flush(), kOk);
        for (int32_t i = 21; i <= 150; ++i) ASSERT_EQ(add(*f, i), kOk);
        {
            faults::Armed armed({{c.op, base + c.ending, c.nth, c.error}});
            session.clearErrors();
            EXPECT_EQ(f->flush(), kIoError);
            EXPECT_EQ(session.lastError().answer, kIoError);
            EXPECT_EQ(armed.fired(), 1);
        }
        EXPECT_EQ(amounts(*f), range(1, 20));
        expectIndexesHold(*f, 20);
        ASSERT_EQ(f->close(), kOk);

        f = openFile(paths(base));
        ASSERT_TRUE(f);
        EXPECT_EQ(amounts(*f), range(1, 20));
        expectIndexesHold(*f, 20);
        int64_t serial = 0;
        ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &serial), kOk);
        EXPECT_EQ(serial, 20) << "the numbers of the lost batch come back";
        // The file goes on as before.
        ASSERT_EQ(add(*f, 500), kOk);
        ASSERT_EQ(f->close(), kOk);
        f = openFile(paths(base));
        ASSERT_TRUE(f);
        EXPECT_EQ(amounts(*f).count(500), 1u);
        expectIndexesHold(*f, 21);
    }
}

// A pair's batch commit killed at each of its writes and flushes in turn: the
// next open finds the last committed state or the new one, never records
// without their keys or keys without their records; once a kill leaves the new
// state, every later one does. The same holds when the folder is copied
// elsewhere after the kill and the original goes (a folder restored from a copy,
// or reached under another path): the journals name the super-journal by the
// path it had, and the copy keeps nothing of the commit once it has closed.
// A power cut at each point, losing what was not flushed, leaves the same.
TEST_F(EngineFaults, ABatchCommitKilledAtEachWriteAndFlushLeavesTheOldStateOrTheNew) {
    namespace fs = std::filesystem;
    const struct {
        bool moved;
        bool cut;
    } ways[] = {{false, false}, {true, false}, {false, true}};
    for (const auto [moved, cut] : ways) {
        SCOPED_TRACE(moved ? "the folder moved after the kill" : cut ? "a power cut" : "in place");
        const fs::path killed = dir / (moved ? "killed" : cut ? "cut" : "inplace");
        const fs::path opened = moved ? fs::path(dir / "moved") : killed;
        const Paths p = Paths::forBase((killed / "sample").string());
        const Paths q = Paths::forBase((opened / "sample").string());
        session.close(true);
        startSession(Mode::SingleUser);
        fs::create_directories(killed);
        {
            auto f = createSample(killed.filename().string() + "/sample");
            ASSERT_TRUE(f);
            for (int32_t i = 1; i <= 100; ++i) ASSERT_EQ(add(*f, i), kOk);
            ASSERT_EQ(f->close(), kOk);
        }
        session.close(true);
        keepPairAside(p);
        int kept = 0, lost = 0;
        bool finished = false;
        for (int nth = 1; nth <= 400 && !finished; ++nth) {
            SCOPED_TRACE("killed at write or flush " + std::to_string(nth));
            session.close(true);
            fs::remove_all(killed);
            fs::create_directories(killed);
            putPairBack(p);
            Child child([&](Child&) {
                Session s;
                std::unique_ptr<DataFile> f;
                if (int a = openInOneBatch(s, p, &f)) return a;
                for (int32_t i = 101; i <= 250; ++i) {
                    if (add(*f, i) != kOk) return 3;
                }
                faults::arm({Op::WriteOrSync, "", nth, EIO, false, true, cut});
                return f->flush() == kOk ? 0 : 4;
            });
            int status = child.wait();
            ASSERT_TRUE(status == -1 || status == 0) << "child answered " << status;
            finished = status == 0;
            if (moved) {
                fs::remove_all(opened);
                fs::copy(killed, opened, fs::copy_options::recursive);
                fs::remove_all(killed);
            }
            startSession(Mode::SingleUser);
            auto f = openFile(q);
            ASSERT_TRUE(f);
            const std::set<int32_t> found = amounts(*f);
            if (found == range(1, 250)) {
                ++kept;
                expectIndexesHold(*f, 250);
            } else {
                EXPECT_EQ(found, range(1, 100));
                expectIndexesHold(*f, 100);
                EXPECT_EQ(kept, 0) << "a later kill lost a commit an earlier one kept";
                EXPECT_FALSE(finished);
                ++lost;
            }
            ASSERT_EQ(f->close(), kOk);
            for (const auto& e : fs::directory_iterator(opened)) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(name == "sample.dat" || name == "sample.idx") << name << " stays";
            }
        }
        EXPECT_TRUE(finished) << "the commit ran to its end";
        EXPECT_GT(lost, 5) << "the kills reached into the commit";
    }
}

// A commit over both files of the pair keeps its journals for the next commit;
// the next one here changes the data file alone, over fewer pages, and is
// killed at each of its writes and flushes in turn: the next open finds the
// header values all as they were or all changed, never some of each.
TEST_F(EngineFaults, ACommitOfTheDataFileAloneAfterOneOverThePairIsKilledWholeOrNotAtAll) {
    constexpr int kValues = 2000;
    const Paths p = paths();
    {
        auto f = createSample();
        ASSERT_TRUE(f);
        for (int32_t i = 1; i <= 1000; ++i) ASSERT_EQ(add(*f, i), kOk);
        for (int n = 2; n <= kValues + 1; ++n) ASSERT_EQ(f->putHeaderValue(n, 0), kOk);
        ASSERT_EQ(f->close(), kOk);
    }
    session.close(true);
    keepPairAside(p);
    int kept = 0, lost = 0;
    bool finished = false;
    for (int nth = 1; nth <= 200 && !finished; ++nth) {
        SCOPED_TRACE("killed at write or flush " + std::to_string(nth));
        session.close(true);
        putPairBack(p);
        Child child([&](Child&) {
            Session s;
            std::unique_ptr<DataFile> f;
            if (int a = openInOneBatch(s, p, &f)) return a;
            // The commit over the pair: every other record goes, from every data page.
            std::string rec;
            for (int a = f->step(kPhysicalOrder, Step::First, &rec); a == kOk;
                 a = f->step(kPhysicalOrder, Step::Next, &rec)) {
                if (sample(rec).amount % 2 == 0 && f->remove() != kOk) return 3;
            }
            if (f->flush() != kOk) return 4;
            faults::arm({Op::WriteOrSync, "", nth, EIO, false, true});
            for (int n = 2; n <= kValues + 1; ++n) {
                if (f->putHeaderValue(n, 1) != kOk) return 5;
            }
            return f->flush() == kOk ? 0 : 6;
        });
        int status = child.wait();
        ASSERT_TRUE(status == -1 || status == 0) << "child answered " << status;
        finished = status == 0;
        startSession(Mode::SingleUser);
        auto f = openFile(p);
        ASSERT_TRUE(f);
        std::set<int32_t> odd;
        for (int32_t i = 1; i <= 1000; i += 2) odd.insert(i);
        EXPECT_EQ(amounts(*f), odd);
        expectIndexesHold(*f, 500);
        std::set<int64_t> values;
        for (int n = 2; n <= kValues + 1; ++n) {
            int64_t v = -1;
            ASSERT_EQ(f->getHeaderValue(n, &v), kOk);
            values.insert(v);
        }
        EXPECT_EQ(values.size(), 1u) << "some header values changed and some not";
        if (values == std::set<int64_t>{1}) {
            ++kept;
        } else {
            EXPECT_EQ(values, std::set<int64_t>{0});
            EXPECT_EQ(kept, 0) << "a later kill lost a commit an earlier one kept";
            EXPECT_FALSE(finished);
            ++lost;
        }
        ASSERT_EQ(f->close(), kOk);
    }
    EXPECT_TRUE(finished) << "the commit ran to its end";
    EXPECT_GT(lost, 3) << "the kills reached into the commit";
}

// In multi-user operation each operation commits at once: the one whose commit
// fails is refused and leaves nothing behind, the ones before it stay.
TEST_F(EngineFaults, AnOperationWhoseCommitFailsIsRefusedWhole) {
    startSession(Mode::MultiUser);
    auto f = createSample();
    ASSERT_TRUE(f);
    for (int32_t i = 1; i <= 5; ++i) ASSERT_EQ(add(*f, i), kOk);
    {
        faults::Armed armed({{Op::Write, "sample.idx", 2, EIO}});
        EXPECT_EQ(add(*f, 6), kIoError);
        EXPECT_EQ(armed.fired(), 1);
    }
    EXPECT_EQ(amounts(*f), range(1, 5));
    expectIndexesHold(*f, 5);
    ASSERT_EQ(add(*f, 7), kOk);
    ASSERT_EQ(f->close(), kOk);
    f = openFile(paths());
    ASSERT_TRUE(f);
    EXPECT_EQ(amounts(*f), (std::set<int32_t>{1, 2, 3, 4, 5, 7}));
    expectIndexesHold(*f, 6);
}

// Record locks are taken through the platform's one lock function: a range the
// lock call refuses is a record locked elsewhere, any other failure an I/O error.
TEST_F(EngineFaults, ARefusedRecordLockAnswersLockedAndAFailedOneAnIoError) {
    auto f = createSample();
    ASSERT_TRUE(f);
    ASSERT_EQ(add(*f, 1), kOk);
    ASSERT_EQ(f->flush(), kOk);
    std::string rec;
    ASSERT_EQ(f->step(kPhysicalOrder, Step::First, &rec), kOk);
    int64_t offset = f->currentOffset();
    {
        faults::Armed armed({{Op::Lock, "sample.dat", 1, EAGAIN}});
        EXPECT_EQ(f->lock(offset), kLocked);
        EXPECT_FALSE(f->holdsLock(offset));
        EXPECT_EQ(armed.fired(), 1);
    }
    {
        faults::Armed armed({{Op::Lock, "sample.dat", 1, ENOLCK}});
        EXPECT_EQ(f->lock(offset), kIoError);
        EXPECT_EQ(session.lastError().systemCode, ENOLCK);
        EXPECT_EQ(armed.fired(), 1);
    }
    EXPECT_EQ(f->lock(offset), kOk);
    EXPECT_TRUE(f->holdsLock(offset));
}

}  // namespace

namespace {

// A copy that sets the serial counter after every add (as the record layer
// does for files opened for their data alone) commits as many adds per batch
// as a plain copy: the counter is kept until the commit and is no write of its
// own. A failed flush shows what the batches had committed.
TEST_F(EngineFaults, SettingTheSerialCounterDoesNotShortenTheBatch) {
    struct Case {
        int adds;
        int64_t committed;  // with batches of four adds
    };
    const Case cases[] = {{3, 0}, {6, 4}, {9, 8}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adds);
        startSession(engine::Mode::SingleUser, engine::SessionOptions{.batchOperations = 4});
        const std::string base = "b" + std::to_string(n++);
        ASSERT_EQ(session.create(paths(base), sampleDesc()), kOk);
        auto f = openFile(paths(base), OpenOptions{.dataOnly = true});
        ASSERT_TRUE(f);
        for (int i = 1; i <= c.adds; ++i) {
            Sample s;
            s.seq = uint32_t(i);
            s.amount = i;
            std::string r = record(s);
            ASSERT_EQ(f->add(&r), kOk);
            ASSERT_EQ(f->putHeaderValue(kHeaderSerial, i), kOk);
        }
        {
            faults::Armed armed({{Op::Write, base + ".dat", 1, EIO}});
            EXPECT_EQ(f->flush(), c.adds % 4 == 0 ? kOk : kIoError);
        }
        int64_t records = -1, serial = -1;
        ASSERT_EQ(f->count(&records), kOk);
        EXPECT_EQ(records, c.committed);
        ASSERT_EQ(f->getHeaderValue(kHeaderSerial, &serial), kOk);
        EXPECT_EQ(serial, c.committed) << "the counter commits with its batch";
        ASSERT_EQ(f->close(), kOk);
    }
}

}  // namespace

namespace {

// A new pair is made under work names and put in place only once both files
// are whole on the disk: a creation whose write or flush fails leaves nothing,
// under the real names or the work names, and the name can be created again.
TEST_F(EngineFaults, ACreationThatFailsLeavesNoFileBehind) {
    struct Case {
        const char* what;
        Op op;
        int nth;  // counted from the creation's start
    };
    const Case cases[] = {
        {"the data file's first write", Op::Write, 1},
        {"the data file's flush", Op::Sync, 1},
        {"the index file's first write", Op::Write, 2},
        {"the index file's flush", Op::Sync, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "c" + std::to_string(n++);
        {
            faults::Armed armed({{c.op, "", c.nth, EIO}});
            EXPECT_EQ(session.create(paths(base), sampleDesc()), kIoError);
            EXPECT_EQ(armed.fired(), 1);
        }
        for (const std::string& name : testsupport::namesIn(dir.path())) {
            EXPECT_NE(name.rfind(base + ".", 0), 0u) << name << " was left behind";
        }
        auto f = createSample(base);
        ASSERT_TRUE(f);
        ASSERT_EQ(add(*f, 1), kOk);
        ASSERT_EQ(f->close(), kOk);
    }
}

}  // namespace

namespace {

// A transaction that the disk fails, at its commit or in a write before it,
// keeps none of its records and tells the caller the system's error number
// behind the failure, as a full disk or a failing device gave it.
TEST_F(EngineFaults, AFailedTransactionTellsTheSystemsErrorNumber) {
    struct Case {
        const char* what;
        const char* ending;  // of the file the fault hits
        Op op;
        int error;
        bool spill;          // a small page cache makes the writes reach the disk before the commit
        bool beforeCommit;   // the fault meets a write of the records, not the commit
    };
    const Case cases[] = {
        {"the commit's data write, disk full", ".dat", Op::Write, ENOSPC, false, false},
        {"the commit's data write, device error", ".dat", Op::Write, EIO, false, false},
        {"the commit's flush", ".dat", Op::Sync, EIO, false, false},
        {"the journal's flush", ".dat-journal", Op::Sync, EIO, false, false},
        {"the journal's write, as the first record changes a page", ".dat-journal", Op::Write, EIO, false, true},
        {"a page written before the commit, disk full", ".dat", Op::Write, ENOSPC, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startSession(Mode::SingleUser, SessionOptions{.cacheKiB = c.spill ? 1 : 65536});
        const std::string base = "t" + std::to_string(n++);
        auto f = createSample(base);
        ASSERT_TRUE(f);
        ASSERT_EQ(add(*f, 1), kOk);
        ASSERT_EQ(f->flush(), kOk);
        ASSERT_EQ(session.begin(), kOk);
        int answer = kOk;
        {
            faults::Armed armed({{c.op, base + c.ending, 1, c.error, true}});
            for (int32_t i = 2; i <= 2000 && answer == kOk; ++i) answer = add(*f, i);
            EXPECT_EQ(answer == kOk, !c.beforeCommit) << "where the fault is met";
            answer = session.commit();
            EXPECT_GE(armed.fired(), 1);
        }
        EXPECT_NE(answer, kOk);
        EXPECT_EQ(session.lastError().systemCode, c.error) << session.lastError().detail;
        EXPECT_FALSE(session.inTransaction());
        EXPECT_EQ(amounts(*f), range(1, 1));
        ASSERT_EQ(f->close(), kOk);
    }
}

}  // namespace
