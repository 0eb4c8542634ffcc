// Checking a data file and its index file whole: every page of both read as
// SQLite's quick check reads them, and each index's keys counted against the
// records it must hold. A damaged file answers with what is wrong, never by
// ending the process.
#include <errno.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/connection.h"
#include "engine/core.h"
#include "engine/format.h"
#include "engine/physical.h"
#include "engine/session.h"
#include "engine/statements.h"
#include "engine/vfs.h"
#include "platform/native.h"

namespace engine {

using namespace detail;

namespace {

// SQLite's words for the first thing found, on one short line.
std::string shortText(std::string text) {
    const std::string prefix = "*** in database ";
    if (text.rfind(prefix, 0) == 0) {
        const size_t end = text.find('\n');
        text = end == std::string::npos ? std::string() : text.substr(end + 1);
    }
    text = text.substr(0, text.find('\n'));
    constexpr size_t kMost = 80;
    if (text.size() > kMost) text = text.substr(0, kMost) + "...";
    return text;
}

// The quick check of one schema: "" when every page is whole, else what it
// found first.
std::string quickCheck(sqlite3* db, const char* schema) {
    Stmt s;
    int rc = s.prepare(db, std::string("PRAGMA ") + schema + ".quick_check(1)");
    if (rc != SQLITE_OK) return shortText(sqlite3_errmsg(db));
    rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) return shortText(sqlite3_errmsg(db));
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    const std::string found = text ? text : "";
    return found == "ok" ? std::string() : shortText(found);
}

// The single number a query answers; -1 when it cannot be read.
int64_t countOf(sqlite3* db, const std::string& sql) {
    Stmt s;
    if (s.prepare(db, sql) != SQLITE_OK) return -1;
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
}

std::string damaged(const std::string& why) { return "damaged (" + why + ")"; }

// What SQLite found wrong with a page, in the words a user can act on; its
// own account goes with it for the log.
Damage unreadable(const Paths& paths, const std::string& path, const std::string& detail) {
    return {path,
            damaged(path == paths.index ? "a page of its index cannot be read"
                                        : "a page of its records cannot be read"),
            detail};
}

// One read transaction over all the checks of a pair: each statement would
// otherwise start its own, and each start looks for a journal left by a crash
// and at the file's size again. A connection already in a transaction keeps it.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db), own_(sqlite3_get_autocommit(db) != 0) {
        if (own_) own_ = execSql(db_, "BEGIN") == SQLITE_OK;
    }
    ~ReadTransaction() {
        if (own_) execSql(db_, "ROLLBACK");
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
    bool own_;
};

// The checks on a connection with the data file as "main" and, when
// withIndex, its index file as "idx".
void checkPair(sqlite3* db, const Paths& paths, bool withIndex, std::vector<Damage>* found) {
    ReadTransaction reading(db);
    const std::string dataFault = quickCheck(db, "main");
    if (!dataFault.empty()) found->push_back(unreadable(paths, paths.data, dataFault));
    std::string indexFault = withIndex ? quickCheck(db, "idx") : std::string();
    if (!indexFault.empty()) found->push_back(unreadable(paths, paths.index, indexFault));
    if (!dataFault.empty()) return;

    std::map<std::string, std::string> dataMeta;
    FileDesc desc;
    if (checkFormat(db, "main", "data", &dataMeta) != kOk || readDesc(db, &desc, &dataMeta) != SQLITE_OK) {
        found->push_back({paths.data, damaged("its stored description cannot be read")});
        return;
    }
    if (!withIndex || !indexFault.empty()) return;
    // An index file of another data file, or one left behind by changes made
    // without it, is rebuilt by whoever opens it next: its keys are not the
    // data file's and are not counted against it.
    std::map<std::string, std::string> indexMeta;
    if (checkFormat(db, "idx", "index", &indexMeta) != kOk) {
        // Nothing but a whole index file ever takes the name: not even its
        // marks can be read from what is there.
        found->push_back({paths.index, damaged("it is not a whole index file")});
        return;
    }
    if (indexMeta["fileid"] != dataMeta["fileid"] || indexMeta["generation"] != dataMeta["generation"] ||
        checkSchema(db, "idx", "index", desc.indexes.size(), nullptr) != SQLITE_OK)
        return;

    const int64_t records = countOf(db, "SELECT count(*) FROM main.records");
    if (records < 0) {
        found->push_back(unreadable(paths, paths.data, shortText(sqlite3_errmsg(db))));
        return;
    }
    // Records of the wrong length are in no index (a rebuild leaves them out
    // and says so); they are counted only when the plain count disagrees.
    int64_t fitting = -1;
    const auto fittingRecords = [&] {
        if (fitting < 0)
            fitting = countOf(db, std::string("SELECT count(*) FROM main.records WHERE length(data) ") +
                                      (desc.variableLength ? ">= " : "= ") + std::to_string(desc.recordLength));
        return fitting;
    };
    for (size_t i = 0; i < desc.indexes.size(); ++i) {
        const int64_t keys = countOf(db, "SELECT count(*) FROM idx." + keyTable(int(i)));
        if (keys < 0) {
            found->push_back(unreadable(paths, paths.index, shortText(sqlite3_errmsg(db))));
            return;
        }
        // A condition leaves records out of its index, and a unique index the
        // records whose key another holds (a rebuild says which); neither
        // ever holds more keys than records.
        const bool conditional = desc.indexes[i].condition && !desc.indexes[i].condition->empty();
        const bool partial = conditional || !desc.indexes[i].duplicates;
        const bool fits = partial ? keys <= records : keys == records || keys == fittingRecords();
        if (!fits) {
            found->push_back({paths.index, damaged("its index " + std::to_string(i) + " holds " +
                                                   std::to_string(keys) + " keys for " + std::to_string(records) +
                                                   " records")});
            return;
        }
    }
}

// Reports the check's reads to the session's check callback while it lives.
// The checks of a pair larger than the page cache read every page about three
// times (the quick check of each file, then the counts over the records and
// each index), so a third of the bytes read is shown, kept below the pair's
// size until the check ends: the bar moves for the whole check and is full
// only when it is over (a small pair, read about once, jumps at the end).
class CheckWatch {
public:
    CheckWatch(Core& c, int64_t total) : c_(c), total_(total) {
        if (!c_.checkCallback) return;
        setReadWatch(&CheckWatch::read, this);
        c_.checkCallback(0, total_);
    }
    ~CheckWatch() {
        if (!c_.checkCallback) return;
        setReadWatch(nullptr, nullptr);
        c_.checkCallback(total_, total_);
    }
    CheckWatch(const CheckWatch&) = delete;
    CheckWatch& operator=(const CheckWatch&) = delete;

private:
    static constexpr int64_t kReadsOfEachPage = 3;
    static void read(void* context, int64_t bytes) {
        auto& w = *static_cast<CheckWatch*>(context);
        w.read_ += bytes;
        if (w.read_ < w.next_) return;
        w.next_ = w.read_ + w.c_.checkStep;
        w.c_.checkCallback(std::min(w.read_ / kReadsOfEachPage, std::max<int64_t>(w.total_ - 1, 0)),
                           w.total_);
    }
    Core& c_;
    int64_t total_;
    int64_t read_ = 0;
    int64_t next_ = 0;
};

}  // namespace

int Session::verify(const Paths& paths, std::vector<Damage>* found) {
    Core& c = *core_;
    found->clear();
    if (!c.started) return c.fail(kNotStarted);
    platform::native::Status st;
    if (int err = Paths::status(paths.data, paths.dataFound, &st)) {
        return c.fail(err == ENOENT || err == ENOTDIR ? kFileNotFound : kIoError, err, paths.data);
    }
    platform::native::Status indexSt;
    const bool hasIndex = !paths.index.empty() && Paths::status(paths.index, paths.indexFound, &indexSt) == 0;
    CheckWatch watch(c, int64_t(st.size) + (hasIndex ? int64_t(indexSt.size) : 0));

    // A file open in this process is read through its own connection, which
    // holds it; what its batch holds is committed first.
    const auto open = c.files.find({dev_t(st.device), ino_t(st.inode)});
    if (open != c.files.end()) {
        Physical& f = *open->second;
        if (f.kind != Kind::Data) return c.fail(kUnknownFormat, 0, paths.data);
        if (int answer = f.flush()) return answer;
        checkPair(f.db, f.paths, f.indexAttached, found);
        return kOk;
    }

    // A kept file is read through its connection, its pages read again.
    if (std::shared_ptr<Physical> kept = c.takeIdle(dev_t(st.device), ino_t(st.inode))) {
        if (kept->paths.data == paths.data && (hasIndex ? kept->indexAttached && kept->paths.index == paths.index
                                                         : !kept->indexAttached)) {
            // With the whole page cache of the pair, split evenly, whatever
            // its last work left it.
            kept->pageCacheKiB = 0;
            kept->setBudget(Physical::Budget::Even);
            checkPair(kept->db, kept->paths, kept->indexAttached, found);
            sqlite3_db_release_memory(kept->db);
            c.idle.push_back(kept);
            return kOk;
        }
        kept->closeConnection();
    }

    BusyState busy;
    sqlite3* db = nullptr;
    int fd = -1;
    dev_t dev;
    ino_t ino;
    if (int answer = openConnection(c, paths.data, false, &busy, &db, &fd, &dev, &ino, &st)) {
        // A file too damaged for even its connection to be set up.
        if (answer != kCorrupt && answer != kUnknownFormat) return answer;
        found->push_back(unreadable(paths, paths.data, shortText(c.error.detail)));
        return kOk;
    }
    bool attached = false;
    if (hasIndex) {
        const std::optional<CheckedRegular> checked =
            indexSt.regular ? std::optional<CheckedRegular>(std::in_place, paths.index, indexSt) : std::nullopt;
        attached = attachDatabase(db, paths.index, "idx") == SQLITE_DONE;
        if (!attached) found->push_back(unreadable(paths, paths.index, shortText(sqlite3_errmsg(db))));
    }
    checkPair(db, paths, attached, found);
    closeDatabase(db, false, paths.data, attached ? paths.index : std::string());
    return kOk;
}

}  // namespace engine
