// A file whose commit a kill cut short leaves its journals, the pair's
// super-journal and, for a commit over several files, the commit record beside
// it. Whatever removes the file, moves it away or puts another file in its
// place through the platform settles them first and takes them with it: none
// is ever played into the next file of that name, and a file moved away keeps
// its last committed state.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "platform/faults.h"
#include "platform/paths.h"
#include "support.h"

namespace {

using namespace engine;
using namespace engine_test;
namespace faults = platform::faults;
using faults::Op;

class EngineCompanions : public EngineTest {
protected:
    void TearDown() override {
        faults::disarm();
        EngineTest::TearDown();
    }
    static std::set<int32_t> range(int32_t from, int32_t to) {
        std::set<int32_t> out;
        for (int32_t i = from; i <= to; ++i) out.insert(i);
        return out;
    }
    // The file at p opens and holds exactly these records, each in every index.
    void expectHolds(const Paths& p, const std::set<int32_t>& expected) {
        std::unique_ptr<DataFile> f;
        ASSERT_EQ(session.open(p, {}, &f), kOk) << session.lastError().detail;
        EXPECT_EQ(amountsIn(*f), expected);
        for (int index = 0; index < f->indexCount(); ++index) {
            int64_t keys = -1;
            ASSERT_EQ(f->keyCount(index, &keys), kOk);
            EXPECT_EQ(keys, int64_t(expected.size())) << "index " << index;
        }
        ASSERT_EQ(f->close(), kOk);
    }
    std::set<std::string> leftIn(const std::string& folder, const char* mark) {
        std::set<std::string> found;
        for (const std::string& name : testsupport::namesIn(folder)) {
            if (name.find(mark) != std::string::npos) found.insert(name);
        }
        return found;
    }
    // A file of `records` records (1 upward), made and closed.
    void makeFile(const Paths& p, int32_t records) {
        ASSERT_EQ(session.create(p, sampleDesc()), kOk) << session.lastError().detail;
        auto f = openFile(p);
        ASSERT_TRUE(f);
        for (int32_t i = 1; i <= records; ++i) ASSERT_EQ(addSample(*f, i), kOk);
        ASSERT_EQ(f->close(), kOk);
    }
};

// A pair holding 1..100 whose commit of 101..250 was killed once the data file
// was written: its journals are hot and the super-journal is there.
TEST_F(EngineCompanions, AFileRemovedMovedAwayOrReplacedTakesItsJournalsWithIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        bool removeFirst;  // deleted before the new file takes the name
        bool setAside;     // moved away before the new file takes the name
        bool byCopy;       // the new file's bytes copied over it, not moved in
    };
    const Case cases[] = {
        {"removed, then a new file takes its name", true, false, false},
        {"a new file moved over it", false, false, false},
        {"a new file copied over it", false, false, true},
        {"moved away, then a new file takes its name", false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir / ("case" + std::to_string(n++));
        fs::create_directories(folder + "/aside");
        const Paths p = Paths::forBase(folder + "/sample");
        makeFile(p, 100);
        session.close(true);
        Child child([&](Child&) {
            Session s;
            SessionOptions o;
            o.batchOperations = 1000000;
            std::unique_ptr<DataFile> f;
            if (s.start(o) != kOk || s.open(p, {}, &f) != kOk) return 1;
            for (int32_t i = 101; i <= 250; ++i) {
                if (addSample(*f, i) != kOk) return 2;
            }
            faults::arm({Op::Write, "sample.idx", 1, EIO, false, true});
            f->flush();
            return 3;
        });
        ASSERT_EQ(child.wait(), -1) << "the commit was not killed";
        ASSERT_EQ(leftIn(folder, "-mj").size(), 1u) << "no super-journal left by the kill";
        startSession(Mode::SingleUser);

        // The new file is made under a name of its own and then put in place,
        // as the record layer makes a file.
        const Paths made = Paths::forBase(folder + "/made");
        makeFile(made, 3);
        if (c.removeFirst) {
            ASSERT_TRUE(platform::deleteFile(p.data));
            ASSERT_TRUE(platform::deleteFile(p.index));
        }
        const Paths aside = Paths::forBase(folder + "/aside/sample");
        if (c.setAside) {
            ASSERT_TRUE(platform::moveFile(p.data, aside.data, false));
            ASSERT_TRUE(platform::moveFile(p.index, aside.index, false));
        }
        if (c.byCopy) {
            ASSERT_TRUE(platform::replaceWithCopy(made.data, p.data));
            ASSERT_TRUE(platform::replaceWithCopy(made.index, p.index));
        } else {
            ASSERT_TRUE(platform::moveFile(made.index, p.index, true));
            ASSERT_TRUE(platform::moveFile(made.data, p.data, true));
        }
        expectHolds(p, range(1, 3));
        if (c.setAside) expectHolds(aside, range(1, 100));
        EXPECT_EQ(leftIn(folder, "-mj"), std::set<std::string>());
        EXPECT_EQ(leftIn(folder + "/aside", "-mj"), std::set<std::string>());
        session.close(true);
        startSession(Mode::SingleUser);
    }
}

// A commit over two files killed after the second file committed its part and
// before the first (the head) committed: the commit record stands beside both.
// Removing the second file settles that commit first, so the head opens at the
// transaction before and the name takes a new file.
TEST_F(EngineCompanions, AFileOfAKilledCommitOverSeveralFilesIsSettledBeforeItGoes) {
    const Paths head = paths("head");
    const Paths other = paths("other");
    makeFile(head, 10);
    makeFile(other, 10);
    session.close(true);
    Child child([&](Child&) {
        Session s;
        std::unique_ptr<DataFile> h, o;
        if (s.start({}) != kOk || s.open(head, {}, &h) != kOk || s.open(other, {}, &o) != kOk) return 1;
        if (s.begin() != kOk || addSample(*h, 11) != kOk || addSample(*o, 11) != kOk) return 2;
        // The head commits last: its first write comes after the other's commit.
        faults::arm({Op::Write, "head.dat", 1, EIO, false, true});
        s.commit();
        return 3;
    });
    ASSERT_EQ(child.wait(), -1) << "the commit was not killed";
    ASSERT_EQ(leftIn(dir.path(), "-commit").size(), 2u) << "no commit record beside the two files";
    startSession(Mode::SingleUser);

    ASSERT_TRUE(platform::deleteFile(other.data));
    ASSERT_TRUE(platform::deleteFile(other.index));
    EXPECT_EQ(leftIn(dir.path(), "-commit"), std::set<std::string>());
    expectHolds(head, range(1, 10));
    makeFile(other, 2);
    expectHolds(other, range(1, 2));
}

}  // namespace
