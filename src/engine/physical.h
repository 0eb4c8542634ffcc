// The physical file: one SQLite connection per data and index pair (or per
// index-only file) in the process, shared by every opener, with its write
// transactions, its cached statements, its description and its locks.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/condition.h"
#include "engine/connection.h"
#include "engine/core.h"
#include "engine/description.h"
#include "engine/session.h"
#include "engine/statements.h"

namespace engine::detail {

struct Physical : std::enable_shared_from_this<Physical> {
    Core* core = nullptr;
    Kind kind = Kind::Data;
    Paths paths;
    dev_t dev = 0;
    ino_t ino = 0;
    sqlite3* db = nullptr;
    int fd = -1;             // SQLite's own descriptor of the data (or index-only) file
    bool exclusive = false;  // no other opener, in this process or another
    bool alone = false;      // held against every other process: an exclusive open, or
                             // any open in single-user operation
    bool indexAttached = false;
    bool dataOnly = false;  // opened without the index: records keep caller sequence numbers
    int openers = 0;

    FileDesc desc;
    std::vector<Condition> conditions;  // one per index
    int serialOffset = -1;              // where the engine writes the sequence number
    int serialLength = 0;
    std::string fileId;
    int64_t descVersion = 0;

    Txn txn = Txn::None;
    int batchCount = 0;
    bool stateLoaded = false;  // counter and generation read in this transaction
    int64_t counter = 0;
    bool counterDirty = false;
    int64_t lastOffset = 0;  // the highest record offset ever handed out; never reused
    bool offsetDirty = false;
    bool recordsDirty = false;
    int64_t generation = 0;
    int joinedAtSavePoints = 0;
    uint64_t changes = 0;  // every write or rollback; live statements check it
    BusyState busy;

    std::map<int64_t, uint64_t> recordLocks;    // offset -> owner opener
    std::map<int64_t, uint64_t> resourceLocks;  // resource offset -> owner opener
    std::vector<CursorHolder*> cursors;

    // What this file's part of a transaction over several files changes, recorded
    // from the moment it joins (every file but the first), so that the part can be
    // undone after it committed (commits.cpp).
    sqlite3_session* recordMain = nullptr;
    sqlite3_session* recordIndex = nullptr;
    std::string commitRecordPath;  // where a commit over several files leaves its record

    // The page budget of a data file and its index file, twice the session's
    // cache of one database, follows the work: a run of writes keeps the index
    // file's pages (keys land all over it, records at its end), a pass in key
    // order the data file's (keys come in order, records from all over the
    // file), and a run of searches, which go all over both, splits it evenly.
    // Work that mixes them keeps the split it has; work in physical order, which
    // reads each page of the data file once, leaves it as it is.
    enum class Budget { Even, Index, Data };
    Budget budget = Budget::Even;
    Budget runOf = Budget::Even;  // what the current run of calls wants
    int run = 0;
    void noteWork(Budget wanted) {
        if (++core->workSinceBalance >= Core::kBalanceEvery) core->balanceCaches();
        if (wanted != runOf) {
            runOf = wanted;
            run = 0;
        }
        if (++run >= kBudgetRun && budget != wanted) setBudget(wanted);
    }
    void setBudget(Budget b);
    // The page cache the file may fill: twice the session's cacheKiB for a pair,
    // cacheKiB for a file open without its index (or an index-only file).
    int64_t fullCacheKiB() const { return (indexAttached ? 2 : 1) * int64_t(core->options.cacheKiB); }
    // The file's page cache in KiB, its full cache until the session's budget
    // holds it lower (Core::balanceCaches).
    int64_t pageCacheKiB = 0;
    int64_t appliedCacheKiB = 0;  // the cache size last set on a file without its index
    int64_t pairCacheKiB() const {
        return pageCacheKiB > 0 ? std::min(pageCacheKiB, fullCacheKiB()) : fullCacheKiB();
    }
    static constexpr int kBudgetRun = 4096;

    std::unordered_map<std::string, Stmt> cache;
    enum KeyStmt { kInsertKey, kDeleteKey, kRidOfKey, kKeyStmts };
    std::vector<std::array<Stmt, kKeyStmts>> keyStmts;  // per index

    ~Physical();

    // A cached statement; the caller resets it (StmtUse). nullptr on failure, with
    // *answer set.
    sqlite3_stmt* stmt(const std::string& sql, int* answer);
    // Writes a meta value of "main" or "idx" through a cached statement: SQLite's result code.
    int putMeta(const char* schema, const std::string& name, const std::string& value);
    // The insert, delete and look-up statements of an index's key table.
    sqlite3_stmt* keyStmt(int index, KeyStmt kind, int* answer);
    // That statement bound to an entry: a key in engine form (kept by the caller
    // until the reset, as it is bound without a copy) and its record offset.
    sqlite3_stmt* entryStmt(int index, KeyStmt kind, std::string_view engineKey, int64_t rid, int* answer);

    bool batchMode() const;
    // Whether readers may keep statements stepping between calls.
    bool keepsStatements() const;

    // Write framing: prepareWrite before changing anything, finishWrite with the
    // operation's answer afterwards (refusals found before any change are clean).
    // A write that only changes a value kept in memory until the commit (the
    // serial counter) does not count toward the batch: counting it would halve
    // the batch of a copy that sets the counter after every add.
    int prepareWrite();
    int finishWrite(int answer, bool writeThrough, bool countsInBatch = true);
    // Begins a write transaction (BEGIN IMMEDIATE), first settling what a commit
    // over several files that was cut short left on this file.
    int beginWrite();
    // BEGIN IMMEDIATE on the data file (commits.cpp): SQLite's result code.
    int lockForWrite();
    int commitTxn();
    // commitTxn in two steps: the cached values written, then the SQLite commit.
    int prepareCommit();
    int finishCommit();
    void rollbackTxn();
    int startRecording();
    void stopRecording();
    // The changes to undo this file's part: inverted changesets of the data and
    // the index file.
    int undoChanges(std::string* data, std::string* index);
    // Writes the cached serial counter and last offset into the database inside
    // the transaction.
    int writeCounter();
    // Runs a change that may be refused after it began (layout and condition
    // changes) under an SQLite save point, undoing it on refusal.
    template <class Fn>
    int guarded(Fn&& fn);
    int flush();
    void dropAllLive();

    // Numbered header values; number 1 is the cached serial counter. The write
    // runs inside the caller's write framing.
    int readHeaderValue(int number, int64_t* value);
    int writeHeaderValue(int number, int64_t value);

    // Loads the serial counter, generation and (when another process changed it)
    // the stored description at the start of a write transaction.
    int loadState();
    // The stored description; meta, when given, holds the data file's meta values just read.
    int loadDesc(const std::map<std::string, std::string>* meta = nullptr);
    int compileConditions(const FileDesc& s, std::vector<Condition>* out, std::string* why) const;
    int storeDesc(const FileDesc& s);
    int rebuildIndexEntries(int index);  // inside a write transaction

    bool lockRange(bool resource, int64_t offset, int* err);
    void unlockRange(bool resource, int64_t offset);

    void closeConnection();
};

// The most page cache each open file may keep (each keeping no more than its
// own full cache) when together they would hold more than budgetKiB: the files
// wanting less than an even share of what the others leave keep what they
// hold, the rest share it evenly. wantsKiB: what each holds, or its full cache
// when its own is full; fullKiB: the largest full cache among them.
int64_t cacheLevel(std::vector<int64_t> wantsKiB, int64_t budgetKiB, int64_t fullKiB);

template <class Fn>
int Physical::guarded(Fn&& fn) {
    int rc = execSql(db, "SAVEPOINT guard");
    if (rc != SQLITE_OK) return core->failSqlite(db, rc);
    int answer = fn();
    if (answer != 0) {
        execSql(db, "ROLLBACK TO guard");
        dropAllLive();
        ++changes;
        int64_t version = descVersion;
        descVersion = -1;  // reread the description as it was
        stateLoaded = false;
        if (loadState() != 0) descVersion = version;
    }
    execSql(db, "RELEASE guard");
    return answer;
}

}  // namespace engine::detail
