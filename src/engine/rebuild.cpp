// Rebuilding a closed data file's indexes from its records: the records are
// read once, checked, the serial counter raised to the highest sequence number
// found, and every index's keys gathered into one sort (bounded memory, spilling
// sorted runs to a work file); each index is then written in key order into a
// new index file, which replaces the old one.
#include <errno.h>
#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "engine/condition.h"
#include "engine/connection.h"
#include "engine/core.h"
#include "engine/format.h"
#include "engine/keys.h"
#include "engine/keysort.h"
#include "engine/session.h"
#include "engine/statements.h"
#include "platform/native.h"

namespace engine {

using namespace detail;

namespace {

// The page caches while indexes are rebuilt: the data file is read once in
// order and the index file written in key order, at the end of each table,
// so neither gains from more; the keys are held by the sort (its own budget).
constexpr int kReadCacheKiB = 2048;
constexpr int kWriteCacheKiB = 4096;

// The rebuild's connection on the data file, held alone (exclusive locking mode).
class Connection {
public:
    explicit Connection(const std::string& data) : data_(data) {}
    ~Connection() {
        if (db) closeDatabase(db, true, data_, std::string());
    }
    sqlite3* db = nullptr;

private:
    std::string data_;
};

// The highest record offset: the number of records when none was ever deleted,
// and more otherwise. Counting them would read the whole file once more before
// the one pass that reads it anyway.
int64_t highestOffset(sqlite3* db) {
    Stmt s;
    if (s.prepare(db, "SELECT ifnull(max(id), 0) FROM main.records") != SQLITE_OK) return -1;
    return sqlite3_step(s.get()) == SQLITE_ROW ? sqlite3_column_int64(s.get(), 0) : -1;
}

// What the indexes are built by: the data file's stored values, the description
// (the new one, completed from the stored one), its compiled conditions and where
// the sequence number lies.
struct RebuildPlan {
    std::map<std::string, std::string> meta;
    FileDesc desc;
    std::vector<Condition> conditions;
    int serialOffset = -1;
    int serialLength = 0;
    bool descStored = false;  // the description is the one the data file holds
};

// The record's key in index i in stored form (keys.h; a duplicate index's
// entries are ordered by it and their offset); false when the index's condition
// leaves the record out. Every key a rebuild writes is made here.
bool recordKey(const RebuildPlan& plan, size_t i, std::string_view data, std::string* key) {
    if (!plan.conditions[i].evaluate(data)) return false;
    storedKeyOfRecord(plan.desc.indexes[i], plan.desc.recordLength, data, key);
    return true;
}

// What reading the data file found.
struct RecordScan {
    int64_t total = 0;
    std::set<int64_t> bad;  // records of the wrong length, left out of every index
    int64_t maxSerial = 0;
};

// The new index file, built beside the old one; removed unless it was put in place.
struct NewIndexFile {
    explicit NewIndexFile(const std::string& index) : path(index + ".rebuild-" + newFileId()) {
        platform::native::remove(path);
    }
    ~NewIndexFile() {
        if (!placed) {
            platform::native::remove(path);
            removeJournal(path);
        }
    }
    NewIndexFile(const NewIndexFile&) = delete;
    NewIndexFile& operator=(const NewIndexFile&) = delete;
    std::string path;
    bool placed = false;
};

bool journalLeft(const std::string& database) {
    platform::native::Status st;
    return platform::native::status(database + "-journal", &st) != ENOENT;
}

// The file must exist, be closed in this process, and have an index file of its own.
int checkRebuildable(Core& c, const Paths& paths, platform::native::Status* found) {
    if (!c.started) return c.fail(kNotStarted);
    c.closeIdle();
    platform::native::Status& st = *found;
    if (int err = Paths::status(paths.data, paths.dataFound, &st)) {
        return c.fail(err == ENOENT ? kFileNotFound : kIoError, err, paths.data);
    }
    if (c.files.count({dev_t(st.device), ino_t(st.inode)}))
        return c.fail(kFileInUse, 0, paths.data + " is open");
    if (platform::native::sameFile(paths.data, paths.index)) {
        return c.fail(kBadDesc, 0, "the data and index file are one file: " + paths.data);
    }
    return kOk;
}

// Opens the data file exclusively and settles the description the indexes are built by.
// found: what checkRebuildable found at the data file's path.
int openAndPlan(Core& c, const Paths& paths, const platform::native::Status& found, const FileDesc* newDesc,
                Connection* conn, RebuildPlan* plan) {
    int fd = -1;
    BusyState busy;
    dev_t dev;
    ino_t ino;
    int answer = openConnection(c, paths.data, true, &busy, &conn->db, &fd, &dev, &ino, &found);
    if (answer != kOk) return answer;
    sqlite3* db = conn->db;
    // A small cache keeps the rebuild's memory flat as files grow.
    const std::string cache =
        "PRAGMA main.cache_size = -" + std::to_string(std::min(c.options.cacheKiB, kReadCacheKiB));
    if (int rc = execSql(db, cache.c_str()); rc != SQLITE_OK) return c.failSqlite(db, rc);
    answer = checkFormat(db, "main", "data", &plan->meta);
    if (answer != kOk) return c.fail(answer, 0, paths.data);
    FileDesc stored;
    int rc = readDesc(db, &stored);
    if (rc != SQLITE_OK) return c.fail(kCorrupt, rc, "description of " + paths.data);

    FileDesc& desc = plan->desc;
    desc = newDesc ? *newDesc : stored;
    if (newDesc) {
        for (size_t i = 0; i < desc.indexes.size() && i < stored.indexes.size(); ++i) {
            if (!desc.indexes[i].condition) desc.indexes[i].condition = stored.indexes[i].condition;
        }
        if (desc.fields.empty()) desc.fields = stored.fields;
    }
    std::string why;
    if (validateDesc(desc, &why) != kOk) return c.fail(kBadDesc, 0, why);
    plan->descStored = desc == stored;
    plan->conditions.resize(desc.indexes.size());
    for (size_t i = 0; i < desc.indexes.size(); ++i) {
        const auto& text = desc.indexes[i].condition;
        if (text &&
            Condition::compile(*text, desc.fields, desc.recordLength, &plan->conditions[i], &why) != kOk) {
            return c.fail(kBadCondition, 0, "index " + std::to_string(i) + ": " + why);
        }
    }
    for (const IndexDesc& ix : desc.indexes) {
        for (const Segment& g : ix.segments) {
            if ((g.mode & ~kSegDescending) == kSegSerial && plan->serialOffset < 0) {
                plan->serialOffset = g.offset;
                plan->serialLength = g.length;
            }
        }
    }
    return kOk;
}

// The data file, read once: record lengths, the highest sequence number, and
// every index's keys, which go to the sort.
int readDataFile(Core& c, sqlite3* db, const RebuildPlan& plan, RecordScan* scan, KeySort* keys) {
    const FileDesc& desc = plan.desc;
    const int step = c.rebuildStep;
    c.rebuildReport(0, 'm', "Rebuilding data file...");
    // The phase's total is first the highest offset, and once the pass is done
    // the number of records it met.
    scan->total = highestOffset(db);
    if (scan->total < 0) return c.failSqlite(db, sqlite3_errcode(db));
    c.rebuildReport(scan->total, 'c', std::string());
    for (size_t i = 0; i < desc.indexes.size(); ++i) {
        size_t keyLength = 8;
        for (const Segment& g : desc.indexes[i].segments) keyLength += size_t(std::max(g.length, 0));
        keys->reserve(i, size_t(scan->total), size_t(scan->total) * keyLength);
    }
    Stmt records;
    int rc = records.prepare(db, "SELECT id, data FROM main.records ORDER BY id");
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    int64_t done = 0;
    std::string key;  // kept to spare an allocation per key
    while ((rc = sqlite3_step(records.get())) == SQLITE_ROW) {
        int64_t rid = sqlite3_column_int64(records.get(), 0);
        std::string_view data = columnView(records.get(), 1);
        bool fits = desc.variableLength ? data.size() >= size_t(desc.recordLength)
                                        : data.size() == size_t(desc.recordLength);
        if (!fits) {
            scan->bad.insert(rid);
            c.rebuildReport(1, 'l',
                            "Record at offset " + std::to_string(rid) + " is " + std::to_string(data.size()) +
                                " bytes long where the file's records are " +
                                std::to_string(desc.recordLength) + "; it is left out of the indexes.\n");
        } else {
            if (plan.serialOffset >= 0) {
                int64_t seq = int64_t(readLittle(data, size_t(plan.serialOffset), plan.serialLength));
                if (seq > scan->maxSerial) scan->maxSerial = seq;
            }
            for (size_t i = 0; i < desc.indexes.size(); ++i) {
                if (!recordKey(plan, i, data, &key)) continue;
                if (int err = keys->add(i, key, rid)) return c.fail(kIoError, err, "sorting the keys");
            }
        }
        if (++done % step == 0) c.rebuildReport(done, 'd', std::string());
    }
    if (rc != SQLITE_DONE) return c.failSqlite(db, rc);
    if (done != scan->total) {
        scan->total = done;
        c.rebuildReport(done, 'c', std::string());
    }
    c.rebuildReport(done, 'd', std::string());
    return kOk;
}

// Large files also give back the space of deleted records.
int reclaimDeletedSpace(Core& c, sqlite3* db) {
    c.rebuildReport(0, 'm', "Checking space from deleted records.");
    Stmt s;
    int64_t pages = 0, freePages = 0;
    if (s.prepare(db,
                  "SELECT (SELECT page_count FROM pragma_page_count), "
                  "(SELECT freelist_count FROM pragma_freelist_count)") == SQLITE_OK &&
        sqlite3_step(s.get()) == SQLITE_ROW) {
        pages = sqlite3_column_int64(s.get(), 0);
        freePages = sqlite3_column_int64(s.get(), 1);
    }
    s.finalize();
    c.rebuildReport(pages, 'c', std::string());
    if (freePages * 4 > pages) {
        int rc = execSql(db, "VACUUM main");
        if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    }
    c.rebuildReport(pages, 'd', std::string());
    return kOk;
}

// Creates the new index file, empty, and attaches it to the data file's
// connection as "nidx"; the transaction that writes the keys writes its schema.
int createIndexFile(Core& c, sqlite3* db, const std::string& path) {
    {
        platform::native::Descriptor made;
        if (int err = made.open(path, O_RDWR | O_CREAT | O_EXCL)) return c.fail(kIoError, err, path);
    }
    if (const int rc = attachDatabase(db, path, "nidx"); rc != SQLITE_DONE) return c.failSqlite(db, rc);
    // Nothing of the new file needs undoing on the disk: a rebuild that fails
    // removes it. The journal stays in memory (the connection's defences refuse
    // none at all), so a failed write is still rolled back; as the file starts
    // empty, no page of it is ever journaled.
    std::string pragma = "PRAGMA nidx.cache_size = -" +
                         std::to_string(std::min(c.options.cacheKiB, kWriteCacheKiB)) +
                         "; PRAGMA nidx.synchronous = FULL; PRAGMA nidx.journal_mode = MEMORY;";
    if (int rc = execSql(db, pragma.c_str()); rc != SQLITE_OK) return c.failSqlite(db, rc);
    return kOk;
}

// One index's keys as the statement that writes them reads them, in key order:
// a key repeated in a unique index keeps its first record (the lowest offset);
// each record left out is logged and counted in *duplicates.
class KeyFeed {
public:
    KeyFeed(Core& c, KeySort& keys, size_t index, bool unique, int64_t* duplicates)
        : c_(c),
          reader_(keys, index),
          unique_(unique),
          number_(std::to_string(index + 1)),
          duplicates_(duplicates) {}

    // The next key to write into key() and rid(): false at the end, and when
    // reading the sort back failed (error()).
    bool next() {
        while (reader_.next(&key_, &rid_)) {
            const bool repeated = unique_ && havePrevious_ && key_ == previous_;
            if (repeated) {
                ++*duplicates_;
                c_.rebuildReport(1, 'l',
                                 "Record at offset " + std::to_string(rid_) + " repeats a key of index #" +
                                     number_ + "; it is left out of that index.\n");
            } else if (unique_) {
                previous_.assign(key_);
                havePrevious_ = true;
            }
            if (++done_ % c_.rebuildStep == 0) c_.rebuildReport(done_, 'd', std::string());
            if (!repeated) return true;
        }
        return false;
    }
    std::string_view key() const { return key_; }
    int64_t rid() const { return rid_; }
    int error() const { return reader_.error(); }

private:
    Core& c_;
    KeySort::Reader reader_;
    const bool unique_;
    const std::string number_;
    int64_t* duplicates_;
    std::string previous_;
    bool havePrevious_ = false;
    int64_t done_ = 0;
    std::string_view key_;
    int64_t rid_ = 0;
};

// The feed as a table SQLite reads, "rebuild_keys(feed)", so that one INSERT ..
// SELECT writes an index in key order: far fewer calls into SQLite per key than
// a statement run for each. Only this connection knows it, and only statements
// prepared here use it (never a view or trigger of a file).
constexpr const char* kFeedModule = "rebuild_keys";
constexpr const char* kFeedPointer = "migrata-rebuild-keys";

struct FeedCursor {
    sqlite3_vtab_cursor base;  // first, as SQLite expects
    KeyFeed* feed;
    bool atEnd;
    int64_t row;
};

int feedConnect(sqlite3* db, void*, int, const char* const*, sqlite3_vtab** out, char**) {
    int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(key BLOB, rid INTEGER, feed HIDDEN)");
    if (rc != SQLITE_OK) return rc;
    sqlite3_vtab_config(db, SQLITE_VTAB_DIRECTONLY);
    auto* table = static_cast<sqlite3_vtab*>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (table == nullptr) return SQLITE_NOMEM;
    std::memset(table, 0, sizeof *table);
    *out = table;
    return SQLITE_OK;
}

int feedDisconnect(sqlite3_vtab* table) {
    sqlite3_free(table);
    return SQLITE_OK;
}

// The feed must be given: the table is nothing without it.
int feedBestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (constraint.iColumn == 2 && constraint.op == SQLITE_INDEX_CONSTRAINT_EQ && constraint.usable) {
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            info->estimatedCost = 1;
            return SQLITE_OK;
        }
    }
    return SQLITE_CONSTRAINT;
}

int feedOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    auto* cursor = static_cast<FeedCursor*>(sqlite3_malloc(sizeof(FeedCursor)));
    if (cursor == nullptr) return SQLITE_NOMEM;
    std::memset(cursor, 0, sizeof *cursor);
    cursor->atEnd = true;
    *out = &cursor->base;
    return SQLITE_OK;
}

int feedClose(sqlite3_vtab_cursor* cursor) {
    sqlite3_free(cursor);
    return SQLITE_OK;
}

int feedNext(sqlite3_vtab_cursor* base) {
    auto* cursor = reinterpret_cast<FeedCursor*>(base);
    cursor->atEnd = cursor->feed == nullptr || !cursor->feed->next();
    ++cursor->row;
    if (cursor->feed != nullptr && cursor->feed->error() != 0) {
        sqlite3_free(base->pVtab->zErrMsg);
        base->pVtab->zErrMsg = sqlite3_mprintf("reading the sorted keys back failed");
        return SQLITE_IOERR;
    }
    return SQLITE_OK;
}

int feedFilter(sqlite3_vtab_cursor* base, int, const char*, int argc, sqlite3_value** argv) {
    auto* cursor = reinterpret_cast<FeedCursor*>(base);
    cursor->feed = argc > 0 ? static_cast<KeyFeed*>(sqlite3_value_pointer(argv[0], kFeedPointer)) : nullptr;
    cursor->row = 0;
    return feedNext(base);
}

int feedEof(sqlite3_vtab_cursor* base) { return reinterpret_cast<FeedCursor*>(base)->atEnd; }

int feedColumn(sqlite3_vtab_cursor* base, sqlite3_context* context, int column) {
    const KeyFeed& feed = *reinterpret_cast<FeedCursor*>(base)->feed;
    if (column == 0) {
        const std::string_view key = feed.key();
        // A zero-length blob, not NULL, for an empty key.
        sqlite3_result_blob(context, key.empty() ? "" : key.data(), int(key.size()), SQLITE_TRANSIENT);
    } else if (column == 1) {
        sqlite3_result_int64(context, feed.rid());
    }
    return SQLITE_OK;
}

int feedRowid(sqlite3_vtab_cursor* base, sqlite3_int64* row) {
    *row = reinterpret_cast<FeedCursor*>(base)->row;
    return SQLITE_OK;
}

// A table of its own name only (no xCreate), never created or written.
const sqlite3_module& feedModule() {
    static const sqlite3_module module = [] {
        sqlite3_module m{};
        m.xConnect = feedConnect;
        m.xBestIndex = feedBestIndex;
        m.xDisconnect = feedDisconnect;
        m.xDestroy = feedDisconnect;
        m.xOpen = feedOpen;
        m.xClose = feedClose;
        m.xFilter = feedFilter;
        m.xNext = feedNext;
        m.xEof = feedEof;
        m.xColumn = feedColumn;
        m.xRowid = feedRowid;
        return m;
    }();
    return module;
}

// One index: its keys, gathered by the scan, written in key order into the new
// index file by one statement.
int buildIndex(Core& c, sqlite3* db, const RebuildPlan& plan, size_t i, int64_t total, KeySort* keys,
               int64_t* duplicates) {
    const std::string number = std::to_string(i + 1);
    c.rebuildReport(0, 'm', "Building index #" + number);
    c.rebuildReport(total, 'c', std::string());
    keys->sortHeld(i);
    c.rebuildReport(total, 'd', std::string());
    c.rebuildReport(0, 'm', "Writing index #" + number);
    c.rebuildReport(total, 'c', std::string());
    KeyFeed feed(c, *keys, i, !plan.desc.indexes[i].duplicates, duplicates);
    Stmt insert;  // after the feed: it reads the feed until it goes
    int rc = insert.prepare(db, "INSERT INTO nidx." + keyTable(int(i)) + "(key, rid) SELECT key, rid FROM " +
                                    kFeedModule + "(?1)");
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    sqlite3_bind_pointer(insert.get(), 1, &feed, kFeedPointer, nullptr);
    rc = sqlite3_step(insert.get());
    if (feed.error() != 0) return c.fail(kIoError, feed.error(), "reading the sorted keys back");
    if (rc != SQLITE_DONE) return c.failSqlite(db, rc);
    c.rebuildReport(total, 'd', std::string());
    return kOk;
}

// The new index file's schema and every index in one transaction, and the file detached.
int buildIndexes(Core& c, sqlite3* db, const RebuildPlan& plan, const RecordScan& scan, KeySort* keys,
                 int64_t* duplicates) {
    int rc = sqlite3_create_module_v2(db, kFeedModule, &feedModule(), nullptr, nullptr);
    if (rc == SQLITE_OK) rc = execSql(db, "BEGIN");
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    // Everything the new file holds is written by this transaction, so its
    // commit puts the whole file on the disk.
    auto meta = [&plan](const char* name) {
        auto found = plan.meta.find(name);
        return found == plan.meta.end() ? std::string() : found->second;
    };
    rc = createIndexSchema(db, "nidx", plan.desc.indexes, meta("fileid"), meta("generation"),
                           indexSignature(plan.desc.indexes));
    if (rc != SQLITE_OK) {
        const int answer = c.failSqlite(db, rc);
        execSql(db, "ROLLBACK");
        return answer;
    }
    for (size_t i = 0; i < plan.desc.indexes.size(); ++i) {
        if (int answer = buildIndex(c, db, plan, i, scan.total, keys, duplicates)) {
            execSql(db, "ROLLBACK");
            return answer;
        }
    }
    rc = execSql(db, "COMMIT");
    if (rc != SQLITE_OK) {
        int answer = c.failSqlite(db, rc);
        execSql(db, "ROLLBACK");
        return answer;
    }
    rc = execSql(db, "DETACH DATABASE nidx");
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    return kOk;
}

// The new index file, whole on the disk, in place of the old one.
int placeIndexFile(Core& c, const Paths& paths, NewIndexFile* index) {
    removeJournal(paths.index);
    if (int err = platform::native::rename(index->path, paths.index))
        return c.fail(kIoError, err, paths.index);
    index->placed = true;
    syncDirectoryOf(paths.index);
    return kOk;
}

// The stored description and counter, then the new index file in place. A
// crash between the two leaves an index file that does not match, which the
// next open refuses until the rebuild is run again.
int swapIn(Core& c, sqlite3* db, const Paths& paths, const RebuildPlan& plan, int64_t maxSerial,
           NewIndexFile* index) {
    int rc = execSql(db, "BEGIN IMMEDIATE");
    // A data file that keeps its description and counter is not written: no
    // other opener can hold a description to reload while the rebuild has the
    // file to itself.
    if (rc == SQLITE_OK && plan.descStored) {
        bool counterKept = plan.serialOffset < 0;
        Stmt counter;
        if (!counterKept &&
            counter.prepare(db, "SELECT value FROM main.header WHERE number = 1") == SQLITE_OK) {
            const int step = sqlite3_step(counter.get());
            if (step == SQLITE_ROW) counterKept = sqlite3_column_int64(counter.get(), 0) >= maxSerial;
            if (step == SQLITE_DONE) counterKept = maxSerial <= 0;  // unset, it reads as 0
        }
        counter.finalize();
        if (counterKept) {
            execSql(db, "ROLLBACK");
            return placeIndexFile(c, paths, index);
        }
    }
    if (rc == SQLITE_OK) rc = writeDesc(db, plan.desc);
    if (rc == SQLITE_OK) {
        int64_t version = 0;
        try {
            auto found = plan.meta.find("descversion");
            version = std::stoll(found == plan.meta.end() ? std::string() : found->second);
        } catch (const std::exception&) {}
        rc = writeMeta(db, "main", "descversion", std::to_string(version + 1));
    }
    if (rc == SQLITE_OK && plan.serialOffset >= 0) {
        rc = execSql(db, ("INSERT INTO main.header(number, value) VALUES(1, " + std::to_string(maxSerial) +
                          ") ON CONFLICT(number) DO UPDATE SET value = max(value, excluded.value)")
                             .c_str());
    }
    if (rc == SQLITE_OK) rc = execSql(db, "COMMIT");
    if (rc != SQLITE_OK) {
        execSql(db, "ROLLBACK");
        return c.failSqlite(db, rc);
    }
    return placeIndexFile(c, paths, index);
}

}  // namespace

int Session::rebuild(const Paths& paths, const FileDesc* newDesc) {
    Core& c = *core_;
    platform::native::Status found;
    if (int a = checkRebuildable(c, paths, &found)) return a;
    // Indexes built from a commit cut short would keep what it leaves or undoes.
    if (int a = c.settleCommitWaiting(paths.data)) return a;
    Connection conn(paths.data);
    RebuildPlan plan;
    if (int a = openAndPlan(c, paths, found, newDesc, &conn, &plan)) return a;
    // The open lock is the rebuild's alone: new index files of rebuilds that were
    // killed (each as large as the index) go before another is built.
    removeWorkFiles(paths.data, paths.index, WorkFiles::Stale, conn.db);
    // A journal left now is hot and keeps the super-journal it names, which
    // can go once the new index file is in place; without one, nothing stayed.
    const bool journalsLeft = journalLeft(paths.data) || journalLeft(paths.index);
    NewIndexFile index(paths.index);
    KeySort keys(plan.desc.indexes.size(), size_t(c.options.rebuildSortKiB) * 1024, index.path + "-keys");
    RecordScan scan;
    if (int a = readDataFile(c, conn.db, plan, &scan, &keys)) return a;
    if (plan.desc.huge) {
        if (int a = reclaimDeletedSpace(c, conn.db)) return a;
    }
    if (int a = createIndexFile(c, conn.db, index.path)) return a;
    int64_t duplicates = 0;
    if (int a = buildIndexes(c, conn.db, plan, scan, &keys, &duplicates)) return a;
    if (int a = swapIn(c, conn.db, paths, plan, scan.maxSerial, &index)) return a;
    if (journalsLeft) removeWorkFiles(paths.data, paths.index, WorkFiles::Stale, conn.db);
    if (!scan.bad.empty()) {
        return c.fail(kRebuildBadRecords, 0, std::to_string(scan.bad.size()) + " records left out");
    }
    if (duplicates > 0) {
        return c.fail(kRebuildDuplicates, 0,
                      std::to_string(duplicates) + " records left out of unique indexes");
    }
    return kOk;
}

}  // namespace engine
