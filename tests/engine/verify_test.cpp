// The whole-file check: damage anywhere in a data file or its index file
// (a page's header, its cell pointers, the free list, a file cut short, keys
// that do not match the records) is named with its file and cause; a whole
// pair passes, whether closed or open in the process.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "support.h"
#include "support/barwatch.h"
#include "support/temp_folder.h"

namespace {

using namespace engine;
using namespace engine_test;
namespace fs = std::filesystem;

uint32_t be32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

void putBe32(std::string* b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) (*b)[at + size_t(i)] = char(v >> (24 - 8 * i));
}

size_t pageSize(const std::string& b) {
    const uint32_t size = uint32_t(uint8_t(b[16])) << 8 | uint8_t(b[17]);
    return size == 1 ? 65536 : size;
}

// The first b-tree leaf page from the middle of the file on.
size_t middleLeaf(const std::string& b) {
    const size_t page = pageSize(b), pages = b.size() / page;
    for (size_t n = pages / 2; n < pages; ++n)
        if (b[n * page] == 0x0D || b[n * page] == 0x0A) return n;
    ADD_FAILURE() << "no leaf page";
    return pages / 2;
}

void runSql(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class EngineVerify : public EngineTest {
protected:
    // The sample file with records over many pages; with holes, half of them
    // deleted again, which leaves free pages.
    void build(bool holes = false) {
        auto f = createSample();
        ASSERT_TRUE(f);
        for (int i = 0; i < 1000; ++i) {
            Sample s;
            s.amount = i;
            s.stamp = uint32_t(i);
            s.name = "name " + std::to_string(i % 50);
            std::string r = record(s);
            ASSERT_EQ(f->add(&r), kOk);
        }
        if (holes) {
            std::string r;
            int n = 0;
            for (int a = f->step(kByAmount, Step::First, &r); a == kOk; a = f->step(kByAmount, Step::Next, &r))
                if (++n % 4 != 0) {
                    ASSERT_EQ(f->remove(), kOk);
                }
        }
        ASSERT_EQ(f->close(), kOk);
    }
    std::string read(const std::string& path) { return testsupport::readNative(path); }
    void write(const std::string& path, const std::string& bytes) { testsupport::writeNative(path, bytes); }
    void change(const std::string& path, const std::function<void(std::string*)>& edit) {
        std::string b = read(path);
        edit(&b);
        write(path, b);
    }
};

TEST_F(EngineVerify, AWholePairPassesClosedOrOpen) {
    build(true);
    std::vector<Damage> found;
    EXPECT_EQ(session.verify(paths(), &found), kOk) << session.lastError().detail;
    EXPECT_EQ(found, std::vector<Damage>{});
    // Open, with a batch not yet committed: read through the file's own connection.
    auto f = openFile(paths());
    ASSERT_TRUE(f);
    Sample s;
    s.amount = -7;
    std::string r = record(s);
    ASSERT_EQ(f->add(&r), kOk);
    EXPECT_EQ(session.verify(paths(), &found), kOk);
    EXPECT_EQ(found, std::vector<Damage>{});
    f->close();
    // A data file without its index file is checked alone.
    fs::remove(paths().index);
    EXPECT_EQ(session.verify(paths(), &found), kOk);
    EXPECT_EQ(found, std::vector<Damage>{});
}

TEST_F(EngineVerify, DamageAnywhereNamesItsFileAndCause) {
    struct Case {
        const char* what;
        bool index;  // the file changed: the index file, else the data file
        std::function<void(const std::string& path)> alter;  // through SQLite, first
        std::function<void(std::string*)> damage;             // on the file's bytes
        bool namesIndex;                                       // the file named
        const char* cause;                                     // what the cause begins with
    };
    const auto pageHeader = [](std::string* b) { (*b)[middleLeaf(*b) * pageSize(*b)] = 0x07; };
    const auto cellPointers = [](std::string* b) {
        const size_t at = middleLeaf(*b) * pageSize(*b) + 8;
        (*b)[at] = char(0xFF);
        (*b)[at + 1] = char(0xF0);
    };
    const auto freeList = [](std::string* b) {
        ASSERT_GT(be32(*b, 36), 0u) << "no free pages";
        putBe32(b, 32, uint32_t(b->size() / pageSize(*b)) + 50);
    };
    const auto cutShort = [](std::string* b) { b->resize(b->size() / 2 / pageSize(*b) * pageSize(*b)); };
    const auto firstPage = [](std::string* b) {
        for (size_t i = 0; i < 100; ++i) (*b)[i] = char(0x5A ^ i);
    };
    const auto spare = [](const std::string& path) {
        runSql(path, "CREATE TABLE spare(x); INSERT INTO spare VALUES (zeroblob(50000)); DROP TABLE spare;");
    };
    const Case cases[] = {
        {"a data page's header", false, {}, pageHeader, false, "damaged ("},
        {"an index page's header", true, {}, pageHeader, true, "damaged ("},
        {"a data page's cell pointers", false, {}, cellPointers, false, "damaged ("},
        {"an index page's cell pointers", true, {}, cellPointers, true, "damaged ("},
        {"the data file's free list", false, spare, freeList, false, "damaged ("},
        {"the index file's free list", true, spare, freeList, true, "damaged ("},
        {"the data file cut short", false, {}, cutShort, false, "damaged ("},
        {"the index file cut short", true, {}, cutShort, true, "damaged ("},
        {"the index file's first page", true, {}, firstPage, true, "damaged ("},
        {"an index file with nothing in it", true, {}, [](std::string* b) { b->clear(); }, true,
         "damaged (it is not a whole index file)"},
        {"a key missing from an index of repeating keys", true,
         [](const std::string& index) { runSql(index, "DELETE FROM k2 WHERE key = (SELECT min(key) FROM k2)"); },
         {}, true, "damaged (its index 2 holds 980 keys for 1000 records)"},
        {"a record no index knows", false,
         [](const std::string& data) {
             runSql(data, "INSERT INTO records(id, data) SELECT max(id) + 1, data FROM records");
         },
         {}, true, "damaged (its index 2 holds 1000 keys for 1001 records)"},
        {"a key no record has", true,
         [](const std::string& index) { runSql(index, "INSERT INTO k1 SELECT key || x'01', rid FROM k1 LIMIT 1"); },
         {}, true, "damaged (its index 1 holds 1001 keys for 1000 records)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
        build();
        const std::string target = c.index ? paths().index : paths().data;
        if (c.alter) c.alter(target);
        if (c.damage) change(target, c.damage);

        std::vector<Damage> found;
        ASSERT_EQ(session.verify(paths(), &found), kOk) << session.lastError().detail;
        ASSERT_EQ(found.size(), 1u);
        // A count that disagrees names the index file, which a rebuild makes again.
        EXPECT_EQ(found[0].path, c.namesIndex ? paths().index : paths().data);
        EXPECT_EQ(found[0].cause.rfind(c.cause, 0), 0u) << found[0].cause;
        EXPECT_EQ(found[0].cause.find('\n'), std::string::npos) << found[0].cause;
    }
}

TEST_F(EngineVerify, AFileThatIsNotThereAnswersSo) {
    std::vector<Damage> found;
    EXPECT_EQ(session.verify(paths("none"), &found), kFileNotFound);
    EXPECT_TRUE(found.empty());
}

TEST_F(EngineVerify, TheCheckReportsHowFarItReadAndStopsReportingWhenToldTo) {
    build();
    const int64_t total = int64_t(fs::file_size(paths().data) + fs::file_size(paths().index));
    std::vector<std::pair<int64_t, int64_t>> calls;
    session.setCheckCallback([&](int64_t done, int64_t all) { calls.emplace_back(done, all); }, 4096);
    std::vector<Damage> found;
    ASSERT_EQ(session.verify(paths(), &found), kOk);
    EXPECT_TRUE(found.empty());
    // From nothing read, step by step, to every page of both files.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), std::make_pair(int64_t(0), total));
    for (size_t i = 1; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].second, total);
        EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
    EXPECT_GE(calls.back().first, total);

    calls.clear();
    session.setCheckCallback(nullptr);
    ASSERT_EQ(session.verify(paths(), &found), kOk);
    EXPECT_TRUE(calls.empty());
}

// The check of a large pair reads each page about three times, and the bar
// shows a third of the bytes read: it must never stand full while the check
// goes on. This small pair fits the page cache and is read from the disk
// about once, so the bar shows about a third of it before the end (one open
// here has pages in its cache already and reads less).
TEST_F(EngineVerify, TheCheckBarMovesToTheEndOnlyWhenTheCheckEnds) {
    build();
    const int64_t total = int64_t(fs::file_size(paths().data) + fs::file_size(paths().index));
    const struct {
        const char* what;
        bool openHere;
        int64_t least, most;  // the last report before the end lies between
    } cases[] = {
        {"closed", false, total / 4, total / 2},
        {"open in the process", true, 0, total / 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<DataFile> held;
        if (c.openHere) ASSERT_EQ(session.open(paths(), {}, &held), kOk);
        testsupport::BarWatch bar;
        session.setCheckCallback(bar.callback(), 4096);
        std::vector<Damage> found;
        ASSERT_EQ(session.verify(paths(), &found), kOk);
        session.setCheckCallback(nullptr);
        EXPECT_TRUE(found.empty());
        EXPECT_EQ(bar.fault(), "");
        EXPECT_TRUE(bar.endsFull());
        EXPECT_GE(bar.positionsBeforeEnd(), 4u);
        ASSERT_GE(bar.reports.size(), 2u);
        EXPECT_EQ(bar.reports.front().total, total);
        EXPECT_GE(bar.reports[bar.reports.size() - 2].done, c.least);
        EXPECT_LE(bar.reports[bar.reports.size() - 2].done, c.most);
    }
}

}  // namespace
