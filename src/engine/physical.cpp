// The physical file: one SQLite connection per data and index pair (or per
// index-only file) in the process, its write transactions, its locks.
#include "engine/physical.h"

#include <errno.h>

#include <algorithm>
#include <optional>

#include "engine/connection.h"
#include "engine/core.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/keys.h"
#include "engine/locks.h"
#include "engine/statements.h"
#include "engine/vfs.h"
#include "platform/native.h"

namespace engine::detail {

namespace {

// The least page cache a file keeps under the session's budget: the upper
// pages of its trees.
constexpr int64_t kSmallestPairCacheKiB = 64;

// Answers of the storage failing, possibly after part of an operation was
// written; every other answer is a refusal found before anything changed.
bool storageFailure(int answer) {
    // finishWrite undoes the open transaction for these answers only. In a batch, a duplicate key
    // therefore costs just its own operation, while an I/O error takes back everything since the
    // last commit.
    switch (answer) {
        case kIoError:
        case kCorrupt:
        case kBusy:
        case kAccessDenied:
        case kUnknownFormat:
            return true;
        default:
            return false;
    }
}

}  // namespace

Physical::~Physical() { closeConnection(); }

// Compiles each SQL text once per connection and keeps it in the cache, which owns it: callers
// must not finalize the pointer, and it dies with closeConnection. The answer is written on
// failure only, so callers set it to kOk first.
sqlite3_stmt* Physical::stmt(const std::string& sql, int* answer) {
    auto it = cache.find(sql);
    if (it != cache.end()) return it->second.get();
    Stmt s;
    int rc = s.prepare(db, sql);
    if (rc != SQLITE_OK) {
        *answer = core->failSqlite(db, rc);
        return nullptr;
    }
    // The handle is read before the move, which leaves the local object without it.
    sqlite3_stmt* p = s.get();
    cache.emplace(sql, std::move(s));
    return p;
}

// Returns an SQLite code, not an engine answer, so that callers can chain it with other SQLite
// calls and turn the result into an answer once, with failSqlite.
int Physical::putMeta(const char* schema, const std::string& name, const std::string& value) {
    int answer = kOk;
    sqlite3_stmt* s = stmt(metaWrite(schema), &answer);
    if (s != nullptr) return writeMetaWith(s, name, value);
    // stmt gives back an engine answer, so the SQLite code is taken from the connection again.
    // Should that read as OK, a plain error stands in, or the failed write would pass for a
    // success.
    const int rc = sqlite3_errcode(db);
    return rc == SQLITE_OK ? SQLITE_ERROR : rc;
}

// Prepares the insert, delete and lookup of one index at first use. They are kept apart from the
// cache by text because the delete depends on whether the index allows duplicates, and loadDesc
// must be able to drop them when the description changes.
sqlite3_stmt* Physical::keyStmt(int index, KeyStmt kind, int* answer) {
    if (keyStmts.size() <= size_t(index)) keyStmts.resize(size_t(index) + 1);
    Stmt& s = keyStmts[size_t(index)][kind];
    if (s) return s.get();
    std::string table = "idx." + keyTable(index);
    const bool duplicates = desc.indexes[size_t(index)].duplicates;
    // The kind is the position in this array, so the order here must follow the values of KeyStmt.
    // An index with duplicates needs the record's id to delete the right entry; in a unique index
    // the key alone finds it.
    const char* sql[] = {
        "INSERT INTO %(key, rid) VALUES(?1, ?2)",
        duplicates ? "DELETE FROM % WHERE key = ?1 AND rid = ?2" : "DELETE FROM % WHERE key = ?1",
        "SELECT rid FROM % WHERE key = ?1"};
    std::string text = sql[kind];
    text.replace(text.find('%'), 1, table);
    int rc = s.prepare(db, text);
    if (rc != SQLITE_OK) {
        *answer = core->failSqlite(db, rc);
        return nullptr;
    }
    return s.get();
}

// Gives a statement ready to step: the key is bound in its stored form, which depends on the
// index's description. The caller steps it and ends its use.
sqlite3_stmt* Physical::entryStmt(int index, KeyStmt kind, std::string_view engineKey, int64_t rid,
                                  int* answer) {
    sqlite3_stmt* s = keyStmt(index, kind, answer);
    if (s == nullptr) return nullptr;
    bindBlob(s, 1, storedKey(desc.indexes[size_t(index)], engineKey));
    // The lookup and the unique delete have one parameter only; binding a second would be an
    // SQLite range error.
    if (sqlite3_bind_parameter_count(s) >= 2) sqlite3_bind_int64(s, 2, rid);
    return s;
}

// Writes to a file held alone gather in one batch transaction; in a shared file each operation
// outside a session transaction commits by itself.
bool Physical::batchMode() const { return alone; }

bool Physical::keepsStatements() const { return batchMode() || txn == Txn::Session; }

void Physical::dropAllLive() {
    for (CursorHolder* c : cursors) c->dropLive();
}

void Physical::setBudget(Budget b) {
    budget = b;
    if (db == nullptr) return;
    const int64_t total = pairCacheKiB();
    if (!indexAttached) {
        // One database: the whole cache is its, whatever the work.
        if (total != appliedCacheKiB)
            execSql(db, ("PRAGMA main.cache_size = -" + std::to_string(total)).c_str());
        appliedCacheKiB = total;
        return;
    }
    // With a total of 2048 KiB the small part is 256: Even gives 1024 to each, Data gives 1792 to
    // the data file and 256 to the index, and Index gives the reverse.
    const int64_t small = std::max<int64_t>(total / 8, 1);
    const int64_t dataKiB = b == Budget::Even ? total / 2 : b == Budget::Data ? total - small : small;
    const std::string pragmas = "PRAGMA main.cache_size = -" + std::to_string(dataKiB) +
                                "; PRAGMA idx.cache_size = -" + std::to_string(total - dataKiB);
    execSql(db, pragmas.c_str());
    appliedCacheKiB = 0;
}

// Finds the cache size at which the files together fit the budget. With wants of 100, 500 and 900,
// a budget of 1200 and a full size of 1000, the first two keep 100 and 500, and the level is the
// 600 left for the last. The least size per file wins over the budget, so many files can together
// go beyond it.
int64_t cacheLevel(std::vector<int64_t> wantsKiB, int64_t budgetKiB, int64_t fullKiB) {
    int64_t wanted = 0;
    for (const int64_t w : wantsKiB) wanted += w;
    if (wanted <= budgetKiB) return fullKiB;
    // The even share of the files wanting the most: every file below it keeps
    // what it holds.
    std::sort(wantsKiB.begin(), wantsKiB.end());
    int64_t left = budgetKiB;
    for (size_t i = 0; i < wantsKiB.size(); ++i) {
        const auto sharing = int64_t(wantsKiB.size() - i);
        // The product asks whether all the remaining files could have as much as this one. If not,
        // they share what is left evenly; if so, this file's want is taken off and the rest are
        // looked at.
        if (wantsKiB[i] * sharing > left)
            return std::min(fullKiB, std::max(left / sharing, kSmallestPairCacheKiB));
        left -= wantsKiB[i];
    }
    return fullKiB;
}

// Works in two passes, since the level depends on the wants of all open files: the first collects
// them, the second applies the level to the files whose size changes.
void Core::balanceCaches() {
    workSinceBalance = 0;
    // Every open file counts, one open without its index (a copy's new file
    // among them) as much as a pair: each fills its own cache.
    std::vector<Physical*> open;
    std::vector<int64_t> wants;  // what each holds, or its whole cache when its own is full
    int64_t highest = 0;
    for (const auto& [key, f] : files) {
        if (f->db == nullptr) continue;
        int bytes = 0, most = 0;
        sqlite3_db_status(f->db, SQLITE_DBSTATUS_CACHE_USED, &bytes, &most, 0);
        // The part of a pair its work keeps small may be full while the
        // whole is not: such a pair counts as holding what it holds.
        const int64_t heldKiB = bytes / 1024;
        const int64_t full = f->fullCacheKiB();
        open.push_back(f.get());
        // A file capped at 1024 KiB and holding 896 or more counts as wanting its full size. Its
        // cap hides how much more it would use, so counting only what it holds would keep it from
        // growing again.
        wants.push_back(heldKiB >= f->pairCacheKiB() * 7 / 8 ? full : std::min(heldKiB, full));
        highest = std::max(highest, full);
    }
    const int64_t level = cacheLevel(wants, options.cacheBudgetKiB, highest);
    for (Physical* f : open) {
        if (f->pairCacheKiB() == std::min(level, f->fullCacheKiB())) continue;
        f->pageCacheKiB = level;
        // The split between data and index stays as the last work chose it; only the total
        // changes.
        f->setBudget(f->budget);
    }
}

// Must come before every write, with finishWrite after it. It leaves the file in a transaction
// with its state loaded: the session's when one is running, otherwise a batch for a file held
// alone or a transaction for this one operation.
int Physical::prepareWrite() {
    if (db == nullptr) return core->fail(kNotOpen);
    noteWork(Budget::Index);
    if (core->inTxn) {
        // The first write to this file within the session's transaction brings the file into it.
        // joinTransaction loads the state itself, so nothing is left to do here.
        if (txn != Txn::Session) return core->joinTransaction(*this);
        return kOk;
    }
    if (txn == Txn::None) {
        if (int answer = beginWrite()) return answer;
        txn = batchMode() ? Txn::Batch : Txn::Op;
        batchCount = 0;
        // Between two transactions another process may have committed, so counters and description
        // are read again under the new one.
        stateLoaded = false;
    }
    if (!stateLoaded) {
        int answer = loadState();
        if (answer != kOk) {
            // A batch stays open with its state still marked as not loaded, so the next write
            // tries the load again.
            if (txn == Txn::Op) rollbackTxn();
            return answer;
        }
    }
    return kOk;
}

// Ends what prepareWrite began, by the operation's answer and the kind of transaction: a single
// operation commits or rolls back here, a batch goes on until it is full, and a session
// transaction is left open.
int Physical::finishWrite(int answer, bool writeThrough, bool countsInBatch) {
    if (answer == kOk) ++changes;
    // Autocommit being on while a transaction is noted as open means that SQLite has already
    // rolled it back.
    bool ended = txn != Txn::None && sqlite3_get_autocommit(db);
    if (txn == Txn::Session && (ended || storageFailure(answer))) {
        // The session transaction can no longer commit whole: it will roll back.
        if (core->txnFailure == kOk) {
            // Only the first failure is kept, with its error details, because later ones may
            // merely follow from it. An operation that itself answered kOk while its transaction
            // vanished is noted as an I/O error.
            core->txnFailure = answer != kOk ? answer : kIoError;
            core->txnFailureError = core->error;
        }
    }
    if (ended) {
        // SQLite ended the transaction itself (some storage failures do).
        rollbackTxn();
        return answer;
    }
    if (storageFailure(answer)) {
        // Failed, perhaps partway: undo this file's uncommitted work (a session
        // transaction is left to its owner, who aborts it).
        if (txn == Txn::Op || txn == Txn::Batch) rollbackTxn();
        return answer;
    }
    if (txn == Txn::Op) {
        if (answer != kOk) {
            // A refusal changed nothing, but the transaction opened for it must still end, or its
            // write lock would keep other processes out.
            rollbackTxn();
            return answer;
        }
        int c = commitTxn();
        if (c != kOk) {
            rollbackTxn();
            return c;
        }
    } else if (txn == Txn::Batch && answer == kOk) {
        // Refused operations do not reach this count and leave the batch open. With
        // batchOperations at 100, the hundredth counted success commits; writeThrough commits at
        // once, with all that the batch holds so far.
        if (countsInBatch) ++batchCount;
        if (batchCount >= core->options.batchOperations || writeThrough) return flush();
    }
    return answer;
}

// Reads what the file's transaction works from: generation, description, counter and last offset.
// It must run inside the transaction, so that no other process can change them before the commit.
int Physical::loadState() {
    int answer = kOk;
    if (kind == Kind::Data) {
        std::map<std::string, std::string> meta;
        sqlite3_stmt* m = stmt(metaQuery("main"), &answer);
        if (m == nullptr) return answer;
        int rc = readMetaWith(m, &meta);
        if (rc != SQLITE_OK) return core->failSqlite(db, rc);
        int64_t version = 0;
        try {
            // A missing name gives an empty string here, which stoll rejects with an exception, so
            // missing and malformed values both end as kCorrupt.
            generation = std::stoll(meta["generation"]);
            version = std::stoll(meta["descversion"]);
        } catch (const std::exception&) {
            return core->fail(kCorrupt, 0, "bad meta values in " + paths.data);
        }
        // The description is costly to read and check, so it is loaded again only when the stored
        // version differs from the one in memory.
        if (version != descVersion) {
            answer = loadDesc(&meta);
            if (answer != kOk) return answer;
            descVersion = version;
        }
    }
    sqlite3_stmt* s = stmt("SELECT value FROM main.header WHERE number = 1", &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        counter = sqlite3_column_int64(s, 0);
    } else if (rc == SQLITE_DONE) {
        counter = 0;
    } else {
        return core->failSqlite(db, rc);
    }
    counterDirty = false;
    if (kind == Kind::Data) {
        // The larger of two numbers counts: with 39 as the highest record present and 40 stored as
        // lastoffset, because record 40 was deleted, the result is 40. An empty file with nothing
        // stored gives 0.
        sqlite3_stmt* o = stmt(
            "SELECT max(coalesce((SELECT max(id) FROM main.records), 0),"
            " coalesce((SELECT CAST(value AS INTEGER) FROM main.meta WHERE name = 'lastoffset'), 0))",
            &answer);
        if (o == nullptr) return answer;
        StmtUse useOffset(o);
        rc = sqlite3_step(o);
        if (rc != SQLITE_ROW) return core->failSqlite(db, rc);
        lastOffset = sqlite3_column_int64(o, 0);
        offsetDirty = false;
    }
    // Set only after every part has been read, so a load that failed halfway is done again in
    // full.
    stateLoaded = true;
    return kOk;
}

// Leaves one slot per index in the output, at the index's own position, also for indexes without a
// condition; rebuildIndexEntries relies on that. It works from the description passed in, not from
// the file's current one.
int Physical::compileConditions(const FileDesc& s, std::vector<Condition>* out, std::string* why) const {
    out->clear();
    out->resize(s.indexes.size());
    for (size_t i = 0; i < s.indexes.size(); ++i) {
        const auto& c = s.indexes[i].condition;
        if (!c || c->empty()) continue;
        if (Condition::compile(*c, s.fields, s.recordLength, &(*out)[i], why) != kOk) {
            *why = "index " + std::to_string(i) + ": " + *why;
            return kBadCondition;
        }
    }
    return kOk;
}

// Reads and checks into local objects and moves them over only when all is well, so a failed load
// leaves the old description and its conditions in force.
int Physical::loadDesc(const std::map<std::string, std::string>* meta) {
    FileDesc s;
    int rc = readDesc(db, &s, meta);
    if (rc != SQLITE_OK) return core->fail(answerFromSqlite(rc), rc, "description of " + paths.data);
    std::string why;
    if (validateDesc(s, &why) != kOk) return core->fail(kCorrupt, 0, paths.data + ": " + why);
    std::vector<Condition> conds;
    if (compileConditions(s, &conds, &why) != kOk) {
        return core->fail(kCorrupt, 0, paths.data + ": stored " + why);
    }
    desc = std::move(s);
    conditions = std::move(conds);
    keyStmts.clear();  // their statements follow the indexes' kinds
    // An offset of -1 means that there is no serial field. The first serial segment in index order
    // sets it, and later ones are passed over.
    serialOffset = -1;
    serialLength = 0;
    for (const IndexDesc& ix : desc.indexes) {
        for (const Segment& g : ix.segments) {
            // The descending flag is masked out, so a serial segment sorted downwards is found
            // too.
            if ((g.mode & ~kSegDescending) == kSegSerial && serialOffset < 0) {
                serialOffset = g.offset;
                serialLength = g.length;
            }
        }
    }
    return kOk;
}

// Must run in an open write transaction. The raised version is what makes other processes read the
// description again in loadState.
int Physical::storeDesc(const FileDesc& s) {
    int rc = writeDesc(db, s);
    if (rc == SQLITE_OK) rc = putMeta("main", "descversion", std::to_string(descVersion + 1));
    // The index file is written only when its indexes change: a description
    // that keeps them commits in the data file alone.
    if (rc == SQLITE_OK && indexAttached) {
        std::string signature = indexSignature(s.indexes);
        // The comparison needs the old indexes, which are still in memory because loadDesc runs
        // last.
        if (signature != indexSignature(desc.indexes)) rc = putMeta("idx", "signature", signature);
    }
    if (rc != SQLITE_OK) return core->failSqlite(db, rc);
    ++descVersion;
    // Reading the description back, instead of copying the argument, also renews conditions, key
    // statements and the serial field from what was stored.
    return loadDesc();
}

// Empties one index's table and fills it from the records. It uses the description and conditions
// in memory, so a new description must be stored first. A repeated key stops it with the table
// half filled, and the caller must roll back.
int Physical::rebuildIndexEntries(int index) {
    if (!indexAttached) return kOk;
    int answer = kOk;
    std::string table = "idx." + keyTable(index);
    int rc = execSql(db, ("DELETE FROM " + table).c_str());
    if (rc != SQLITE_OK) return core->failSqlite(db, rc);
    Stmt scan;
    rc = scan.prepare(db, "SELECT id, data FROM main.records ORDER BY id");
    if (rc != SQLITE_OK) return core->failSqlite(db, rc);
    const IndexDesc& ix = desc.indexes[size_t(index)];
    const Condition& cond = conditions[size_t(index)];
    while ((rc = sqlite3_step(scan.get())) == SQLITE_ROW) {
        int64_t rid = sqlite3_column_int64(scan.get(), 0);
        std::string_view data = columnView(scan.get(), 1);
        if (!cond.evaluate(data)) continue;
        std::string key = toEngineForm(ix, programKey(ix, desc.recordLength, data));
        sqlite3_stmt* ins = entryStmt(index, kInsertKey, key, rid, &answer);
        if (ins == nullptr) return answer;
        StmtUse use(ins);
        int irc = sqlite3_step(ins);
        // The low byte holds the primary code: the extended code 1555 for a primary key gives 19,
        // which is SQLITE_CONSTRAINT.
        if ((irc & 0xFF) == SQLITE_CONSTRAINT) {
            return core->fail(kDuplicateKey, 0,
                              "record at offset " + std::to_string(rid) + " repeats a key of index " +
                                  std::to_string(index));
        }
        if (irc != SQLITE_DONE) return core->failSqlite(db, irc);
    }
    // The loop also ends when a step fails; only SQLITE_DONE shows that every record was seen.
    if (rc != SQLITE_DONE) return core->failSqlite(db, rc);
    // Makes the commit raise the generation in both files.
    recordsDirty = true;
    return kOk;
}

// Counter and last offset live in memory during a transaction and reach the tables once, just
// before the commit. Each flag is cleared only after its write succeeded.
int Physical::writeCounter() {
    if (offsetDirty) {
        int rc = putMeta("main", "lastoffset", std::to_string(lastOffset));
        if (rc != SQLITE_OK) return core->failSqlite(db, rc);
        offsetDirty = false;
    }
    if (!counterDirty) return kOk;
    int answer = kOk;
    sqlite3_stmt* s = stmt("INSERT OR REPLACE INTO main.header(number, value) VALUES(1, ?1)", &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    sqlite3_bind_int64(s, 1, counter);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return core->failSqlite(db, rc);
    counterDirty = false;
    return kOk;
}

// A failure leaves the transaction open with its state as it was; flush and finishWrite then roll
// it back.
int Physical::commitTxn() {
    if (txn == Txn::None) return kOk;
    int answer = prepareCommit();
    return answer == kOk ? finishCommit() : answer;
}

// Does the last writes of the transaction, still inside it, so that they commit or vanish with the
// records.
int Physical::prepareCommit() {
    int answer = writeCounter();
    if (answer != kOk) return answer;
    if (recordsDirty && kind == Kind::Data) {
        // Both files get the same new number, 8 after 7 for example. An index file put back from
        // before this commit would still say 7, and attachIndex refuses it.
        std::string next = std::to_string(generation + 1);
        int rc = putMeta("main", "generation", next);
        if (rc == SQLITE_OK && indexAttached) rc = putMeta("idx", "generation", next);
        if (rc != SQLITE_OK) return core->failSqlite(db, rc);
        ++generation;
        recordsDirty = false;
    }
    return kOk;
}

// Nothing in memory changes until COMMIT has succeeded, so that a rollback after a failure still
// finds the transaction and its recording.
int Physical::finishCommit() {
    int rc = execSql(db, "COMMIT");
    if (rc != SQLITE_OK) return core->failSqlite(db, rc);
    stopRecording();
    txn = Txn::None;
    batchCount = 0;
    stateLoaded = false;
    // In a shared file other processes may write from here on, so cursors let go of their live
    // state; in a file held alone it can last over commits.
    if (!batchMode()) dropAllLive();
    return kOk;
}

// Brings the object back to having no transaction, from any state: also when SQLite has already
// rolled back, or when there is no connection.
void Physical::rollbackTxn() {
    stopRecording();
    dropAllLive();
    if (db != nullptr && !sqlite3_get_autocommit(db)) execSql(db, "ROLLBACK");
    txn = Txn::None;
    batchCount = 0;
    stateLoaded = false;
    // The values in memory belong to the undone work. With a flag left set, the next commit could
    // write them after all.
    counterDirty = false;
    offsetDirty = false;
    recordsDirty = false;
    // The contents went back to an earlier state, which counts as a change just like a write.
    ++changes;
}

int Physical::readHeaderValue(int number, int64_t* value) {
    // While the state is loaded, the counter in memory may be newer than the table, which gets it
    // only at commit.
    if (number == 1 && stateLoaded) {
        *value = counter;
        return kOk;
    }
    int answer = kOk;
    sqlite3_stmt* s = stmt("SELECT value FROM main.header WHERE number = ?1", &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    sqlite3_bind_int(s, 1, number);
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        *value = sqlite3_column_int64(s, 0);
    } else if (rc == SQLITE_DONE) {
        *value = 0;
    } else {
        return core->failSqlite(db, rc);
    }
    return kOk;
}

// Number 1 is only noted in memory and written by writeCounter; other numbers go to the table at
// once. prepareWrite must come first, because loadState would overwrite a counter set before it.
int Physical::writeHeaderValue(int number, int64_t value) {
    if (number == 1) {
        counter = value;
        counterDirty = true;
        return kOk;
    }
    int answer = kOk;
    sqlite3_stmt* s = stmt("INSERT OR REPLACE INTO main.header(number, value) VALUES(?1, ?2)", &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    sqlite3_bind_int(s, 1, number);
    sqlite3_bind_int64(s, 2, value);
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? kOk : core->failSqlite(db, rc);
}

int Physical::flush() {
    // A session transaction is not ended here: it may span several files and is ended for all of
    // them together.
    if (txn != Txn::Batch && txn != Txn::Op) return kOk;
    int answer = commitTxn();
    // A batch that cannot be committed leaves the file as it was at the last
    // commit, as a crash would; the answer tells the caller.
    if (answer != kOk) rollbackTxn();
    return answer;
}

// Locks the single byte that stands for the offset: record 100 is byte 2^61 + 100, and resource
// 100 lies 2^60 higher. The two ranges stay apart as long as offsets are below 2^60.
bool Physical::lockRange(bool resource, int64_t offset, int* err) {
    uint64_t at = (resource ? kResourceLockBase : kRecordLockBase) + uint64_t(offset);
    *err = platform::native::rangeLock(fd, paths.data, at, 1, platform::native::RangeLock::Exclusive);
    return *err == 0;
}

void Physical::unlockRange(bool resource, int64_t offset) {
    uint64_t at = (resource ? kResourceLockBase : kRecordLockBase) + uint64_t(offset);
    platform::native::rangeLock(fd, paths.data, at, 1, platform::native::RangeLock::Unlock);
}

// Statements go before the connection, since SQLite does not fully close one that still has them.
// An open transaction is rolled back, so work to be kept must be flushed first. The reset members
// let the destructor call this again without effect.
void Physical::closeConnection() {
    stopRecording();
    dropAllLive();
    cache.clear();
    keyStmts.clear();
    if (db != nullptr) {
        if (!sqlite3_get_autocommit(db)) execSql(db, "ROLLBACK");
        closeDatabase(db, alone, paths.data, indexAttached ? paths.index : std::string());
    }
    db = nullptr;
    fd = -1;
    txn = Txn::None;
    indexAttached = false;
}

// ---------------------------------------------------------------- the session's side

int Core::attachIndex(Physical& f, const platform::native::Status* known) {
    platform::native::Status st;
    if (known != nullptr) {
        st = *known;
    } else if (int err = platform::native::status(f.paths.index, &st)) {
        if (err == ENOENT || err == ENOTDIR) return fail(kIndexMissing, err, f.paths.index);
        return fail(kIoError, err, f.paths.index);
    }
    int rc;
    {
        const std::optional<CheckedRegular> checked =
            st.regular ? std::optional<CheckedRegular>(std::in_place, f.paths.index, st) : std::nullopt;
        rc = attachDatabase(f.db, f.paths.index, "idx");
    }
    if ((rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT) {
        return fail(kIndexMismatch, rc,
                    f.paths.index + " is not a whole index file of this engine; rebuild it");
    }
    // attachDatabase reports success as SQLITE_DONE, not SQLITE_OK.
    if (rc != SQLITE_DONE) return failSqlite(f.db, rc);
    // Another program commits the two files' generations together; read them in
    // one read transaction, the data file first as a commit locks it first, so
    // that no commit lands between the two reads.
    std::map<std::string, std::string> meta;
    std::map<std::string, std::string> dataMeta;
    // When a transaction is already open, both reads fall into it, and it is not this function's
    // to end. BEGIN takes no lock yet; the first read does, which is the data file's below.
    bool ownRead = sqlite3_get_autocommit(f.db) != 0 && execSql(f.db, "BEGIN") == SQLITE_OK;
    int answer = kOk;
    std::string why;
    sqlite3_stmt* m = f.stmt(metaQuery("main"), &answer);
    if (m != nullptr && (rc = readMetaWith(m, &dataMeta)) != SQLITE_OK) answer = answerFromSqlite(rc);
    if (answer == kOk) {
        answer = checkFormat(f.db, "idx", "index", &meta);
        if (answer == kUnknownFormat) {
            answer = kIndexMismatch;
            why = f.paths.index + " is not an index file of this engine";
        } else if (answer == kCorrupt) {
            // The index file can always be made again from the data file: damage
            // in it (a file cut short) asks for a rebuild.
            answer = kIndexMismatch;
            why = f.paths.index + " is damaged; rebuild it";
        }
    }
    // Ended before the DETACH below, which SQLite refuses while a transaction is using the file.
    if (ownRead) execSql(f.db, "COMMIT");
    if (answer == kOk) {
        // The file's identity is checked before its age and its indexes: for an index of another
        // data file, the later comparisons would mean nothing and give a misleading message.
        if (meta["fileid"] != f.fileId) {
            answer = kIndexMismatch;
            why = f.paths.index + " belongs to another data file";
        } else if (meta["generation"] != dataMeta["generation"]) {
            answer = kIndexMismatch;
            why = f.paths.index + " is older than its data file; rebuild it";
        } else if (meta["signature"] != indexSignature(f.desc.indexes)) {
            answer = kIndexMismatch;
            why = f.paths.index + " was built for other indexes; rebuild it";
        }
    }
    if (answer == kOk) {
        std::string missing;
        rc = checkSchema(f.db, "idx", "index", f.desc.indexes.size(), &missing);
        // SQLITE_ERROR is how a missing table shows. Other codes, such as a busy file, say nothing
        // about the index and are passed on without asking for a rebuild.
        if ((rc & 0xFF) == SQLITE_ERROR || (rc & 0xFF) == SQLITE_CORRUPT) {
            answer = kIndexMismatch;
            why = f.paths.index + " has no table " + missing + "; rebuild it";
        } else if (rc != SQLITE_OK) {
            answer = answerFromSqlite(rc);
        }
    }
    if (answer != kOk) {
        // The connection goes back to having the data file only, so the name idx is free for
        // another try.
        execSql(f.db, "DETACH DATABASE idx");
        return fail(answer, 0, why.empty() ? f.paths.index : why);
    }
    f.indexAttached = true;
    f.setBudget(Physical::Budget::Even);
    return kOk;
}

// Takes one of three ways: a file already open in the process gains an opener, an idle one gets
// its old connection back, and any other gets a new connection. Files are told apart by device and
// inode, so different names for one file lead to the same object.
int Core::openPhysical(const Paths& paths, Kind kind, const OpenOptions& opts,
                       std::shared_ptr<Physical>* out) {
    if (!started) return fail(kNotStarted);
    // An open of the data file alone cannot keep the index in step, so nobody else may have the
    // file meanwhile.
    bool exclusive = opts.exclusive || opts.dataOnly;
    bool wantsIndex = kind == Kind::Data && !opts.raw && !opts.dataOnly;
    const auto oneFile = [&] { return fail(kBadDesc, 0, "the data and index file are one file: " + paths.data); };
    if (wantsIndex && paths.data == paths.index) return oneFile();
    platform::native::Status st;
    const int dataErr = Paths::status(paths.data, paths.dataFound, &st);
    // Each file looked at once: what is found here serves every check below.
    platform::native::Status indexSt;
    const int indexErr = wantsIndex ? Paths::status(paths.index, paths.indexFound, &indexSt) : ENOENT;
    // Different names may still lead to one file through links; device and inode show it.
    if (dataErr == 0 && indexErr == 0 && st.device == indexSt.device && st.inode == indexSt.inode)
        return oneFile();
    if (int err = dataErr) {
        return fail(err == ENOENT || err == ENOTDIR ? kFileNotFound : kIoError, err, paths.data);
    }
    // What attachIndex would find itself, passed on when it was found.
    const platform::native::Status* knownIndex = indexErr == 0 ? &indexSt : nullptr;
    auto found = files.find({dev_t(st.device), ino_t(st.inode)});
    if (found != files.end()) {
        Physical& f = *found->second;
        if (f.kind != kind) return fail(kUnknownFormat, 0, paths.data);
        if (f.exclusive || exclusive) return fail(kFileInUse, 0, paths.data + " is already open");
        // Nonzero when a transaction bit is asked for that the file's mode lacks: asking for
        // binary 11 of a file with 01 leaves 10.
        if (opts.transactionBits & kModeTransactionBits & ~f.desc.fileMode) {
            return fail(kModeMismatch, 0, paths.data);
        }
        // Earlier openers may have come without the index; the first one that needs it attaches it
        // for all.
        if (wantsIndex && !f.indexAttached) {
            f.paths.index = paths.index;
            int answer = attachIndex(f, knownIndex);
            if (answer != kOk) return answer;
        }
        if (platform::native::status(f.commitRecordPath, nullptr) == 0) {
            if (int answer = settleCommitWaiting(f.paths.data)) return answer;
        }
        // Counted last, so the refusals above leave the number of openers unchanged.
        ++f.openers;
        *out = found->second;
        return kOk;
    }
    if (std::shared_ptr<Physical> kept = takeIdle(dev_t(st.device), ino_t(st.inode))) {
        // The file as its last opener left it, under the same names and held
        // the same way, takes its connection back.
        const bool same = kept->kind == kind && kept->paths.data == paths.data &&
                          (!wantsIndex || kept->paths.index == paths.index) && kept->dataOnly == opts.dataOnly &&
                          kept->alone == (exclusive || options.mode == Mode::SingleUser) &&
                          !(opts.transactionBits & kModeTransactionBits & ~kept->desc.fileMode);
        if (same) return reopenIdle(kept, paths, wantsIndex, exclusive, knownIndex, out);
        // takeIdle has removed it from the list, so it must be closed here, before another
        // connection to the same file is opened.
        kept->closeConnection();
    }
    // Limits the different files open, not the openers: sharing an open file returned above, and
    // idle files are not counted.
    if (int(files.size()) >= options.maxFiles) return fail(kTooManyFiles);

    auto f = std::make_shared<Physical>();
    f->core = this;
    f->kind = kind;
    f->paths = paths;
    // What was found at the names holds for this open only.
    f->paths.dataFound.reset();
    f->paths.indexFound.reset();
    f->exclusive = exclusive;
    f->alone = exclusive || options.mode == Mode::SingleUser;
    f->dataOnly = opts.dataOnly;
    f->commitRecordPath = paths.data + "-commit";
    // Held alone from before SQLite's first look, the files keep the journals that look found absent absent.
    std::optional<JournalLooks> looks;
    if (f->alone) looks.emplace();
    int answer = openConnection(*this, paths.data, f->alone, &f->busy, &f->db, &f->fd, &f->dev, &f->ino, &st);
    // The object goes out of scope here, and its destructor closes whatever had been opened.
    if (answer != kOk) return answer;
    std::map<std::string, std::string> meta;
    answer = checkFormat(f->db, "main", kind == Kind::Data ? "data" : "keys", &meta);
    if (answer != kOk) {
        f->closeConnection();
        return fail(answer, 0,
                    paths.data + (answer == kCorrupt ? " is damaged" : " is not a file of this engine"));
    }
    std::string missing;
    if (int rc = checkSchema(f->db, "main", kind == Kind::Data ? "data" : "keys", 0, &missing)) {
        f->closeConnection();
        // Anything but SQLITE_ERROR is trouble in reading the file and is reported as such; a
        // missing table is damage.
        if ((rc & 0xFF) != SQLITE_ERROR) return fail(answerFromSqlite(rc), rc, paths.data);
        return fail(kCorrupt, rc, paths.data + " is damaged: it has no table " + missing);
    }
    f->fileId = meta["fileid"];
    try {
        f->descVersion = std::stoll(meta["descversion"]);
        f->generation = std::stoll(meta["generation"]);
    } catch (const std::exception&) {
        f->closeConnection();
        return fail(kCorrupt, 0, paths.data + " has bad meta values");
    }
    if (kind == Kind::Data) {
        answer = f->loadDesc(&meta);
    } else {
        // A file with keys only is described as a single index whose one segment covers the whole
        // key, with the key length as the record length. A missing name makes at throw, which ends
        // as kCorrupt like a malformed number.
        try {
            IndexDesc ix;
            int32_t len = int32_t(std::stol(meta.at("keylen")));
            ix.duplicates = meta.at("duplicates") == "1";
            ix.keyType = int32_t(std::stol(meta.at("keytype")));
            ix.segments.push_back(Segment{0, len, kSegBytes});
            f->desc.recordLength = len;
            f->desc.fileMode = uint32_t(std::stoul(meta.at("mode")));
            f->desc.indexes.push_back(ix);
            // One condition without content, to match the single index.
            f->conditions.resize(1);
            if (len < 1 || len > kMaxKeyLength)
                answer = fail(kCorrupt, 0, paths.data + " has a bad key length");
        } catch (const std::exception&) {
            answer = fail(kCorrupt, 0, paths.data + " has bad meta values");
        }
    }
    if (answer == kOk && (opts.transactionBits & kModeTransactionBits & ~f->desc.fileMode)) {
        answer = fail(kModeMismatch, 0, paths.data);
    }
    if (answer == kOk && wantsIndex) answer = attachIndex(*f, knownIndex);
    if (answer != kOk) {
        f->closeConnection();
        return answer;
    }
    f->openers = 1;
    // Registered only after all checks, so that no other open can find a file that is half set up.
    files[{f->dev, f->ino}] = f;
    // The next open after a commit over several files was cut short finds the
    // transaction whole or not at all.
    if (platform::native::status(f->commitRecordPath, nullptr) == 0) {
        if (int answer = settleCommitWaiting(paths.data)) {
            // Closing may flush and fail in turn, so the error that matters is put aside and
            // restored.
            const ErrorState failure = error;
            closePhysical(*f);
            error = failure;
            return answer;
        }
    }
    *out = f;
    // Work files of processes killed at work on this file go while no other
    // process has it open: the open lock is this opener's alone for a moment.
    bool alone = f->alone;
    // A shared opener tries to turn its lock exclusive without waiting. A failure means that
    // another process has the file open, and the cleaning is left to a later open.
    if (!alone)
        alone = platform::native::rangeLock(f->fd, paths.data, kOpenLockByte, 1,
                                            platform::native::RangeLock::Exclusive) == 0;
    if (alone) {
        removeWorkFiles(paths.data, kind == Kind::Data ? paths.index : std::string(), WorkFiles::Stale, f->db,
                        &workListings, looks ? &*looks : nullptr);
        // Back to the shared lock, or other processes could not open the file while this one is in
        // use.
        if (!f->alone)
            platform::native::rangeLock(f->fd, paths.data, kOpenLockByte, 1,
                                        platform::native::RangeLock::Shared);
    }
    return kOk;
}

// Nothing is read or checked again apart from an index not yet attached: the file was held alone
// while idle, so its description still stands. Every failure closes the file, because it is no
// longer in the idle list.
int Core::reopenIdle(const std::shared_ptr<Physical>& f, const Paths& paths, bool wantsIndex, bool exclusive,
                     const platform::native::Status* knownIndex, std::shared_ptr<Physical>* out) {
    if (int(files.size()) >= options.maxFiles) {
        f->closeConnection();
        return fail(kTooManyFiles);
    }
    if (wantsIndex && !f->indexAttached) {
        f->paths.index = paths.index;
        if (int answer = attachIndex(*f, knownIndex)) {
            f->closeConnection();
            return answer;
        }
    }
    // Set anew, because the caller compared only whether the file is held alone, and a single-user
    // session holds it alone for ordinary opens as well.
    f->exclusive = exclusive;
    f->openers = 1;
    files[{f->dev, f->ino}] = f;
    if (platform::native::status(f->commitRecordPath, nullptr) == 0) {
        if (int answer = settleCommitWaiting(f->paths.data)) {
            const ErrorState failure = error;
            closePhysical(*f);
            error = failure;
            return answer;
        }
    }
    *out = f;
    return kOk;
}

// Forgets the file in the session's tables without touching the file itself. The erased entries
// may hold the last references to it, so callers keep one of their own.
void Core::unregisterPhysical(Physical& f) {
    for (auto it = pendingUnlocks.begin(); it != pendingUnlocks.end();) {
        // An unlock left waiting would otherwise be carried out at the end of the transaction on a
        // file that is closed or serves a new opener.
        it = it->file.get() == &f ? pendingUnlocks.erase(it) : it + 1;
    }
    f.recordLocks.clear();
    f.resourceLocks.clear();
    files.erase({f.dev, f.ino});
}

int Core::closePhysical(Physical& f) {
    std::shared_ptr<Physical> keep = f.shared_from_this();  // the registry may hold the last one
    // Commits a batch before the connection goes. The file is closed even if that fails, and the
    // answer tells that the batch was lost.
    int answer = f.flush();
    unregisterPhysical(f);
    f.closeConnection();  // the descriptor and every lock on it go
    return answer;
}

// Keeps the connection of a closed file for its next open. This suits only data files held alone:
// an idle shared file would keep its lock on the file and could miss other processes' changes.
int Core::retirePhysical(Physical& f) {
    if (keepIdle <= 0 || !f.alone || f.kind != Kind::Data || f.db == nullptr) return closePhysical(f);
    std::shared_ptr<Physical> keep = f.shared_from_this();
    if (int answer = f.flush()) {
        // The failed flush has already rolled the batch back, so this only closes.
        closePhysical(f);
        return answer;
    }
    // Its descriptor stays open: the locks it holds are let go one by one.
    for (const auto& [offset, owner] : f.recordLocks) f.unlockRange(false, offset);
    for (const auto& [offset, owner] : f.resourceLocks) f.unlockRange(true, offset);
    unregisterPhysical(f);
    f.dropAllLive();
    // Its pages go (the next open or check reads the file again); its schema
    // and statements stay.
    sqlite3_db_release_memory(f.db);
    idle.push_back(keep);
    // The newest is at the end, so when the list is too long the file idle the longest is closed.
    keepIdleFiles(keepIdle);
    return kOk;
}

// Sets the limit and applies it at once; zero or less closes every idle file and turns the keeping
// off.
void Core::keepIdleFiles(int most) {
    keepIdle = std::max(most, 0);
    while (int(idle.size()) > keepIdle) {
        std::shared_ptr<Physical> oldest = idle.front();
        idle.erase(idle.begin());
        oldest->closeConnection();
    }
}

// Hands the file over and removes it from the list: the caller must register it again or close it.
// Null means that no such file is idle.
std::shared_ptr<Physical> Core::takeIdle(dev_t dev, ino_t ino) {
    for (auto it = idle.begin(); it != idle.end(); ++it) {
        if ((*it)->dev != dev || (*it)->ino != ino) continue;
        std::shared_ptr<Physical> f = *it;
        idle.erase(it);
        return f;
    }
    return nullptr;
}

void Core::closeIdle() {
    std::vector<std::shared_ptr<Physical>> all = std::move(idle);
    idle.clear();
    for (const auto& f : all) f->closeConnection();
}

// While others have the file open, a close only commits the batch, so the closing user's work is
// on disk.
int Core::releasePhysical(const std::shared_ptr<Physical>& f) {
    if (--f->openers > 0) return f->flush();
    if (f->txn == Txn::Session) return kOk;  // closed when its transaction ends
    return retirePhysical(*f);
}

// Brings a file into the session's running transaction at its first write, so files that are not
// written take no write lock.
int Core::joinTransaction(Physical& f) {
    // Operations batched before the session's transaction are finished work; committed first, they
    // are not undone if the session rolls back.
    if (f.txn == Txn::Batch) {
        int answer = f.commitTxn();
        if (answer != kOk) return answer;
    }
    if (int answer = f.beginWrite()) return answer;
    int rc = execSql(f.db, "SAVEPOINT s0");
    if (rc != SQLITE_OK) {
        execSql(f.db, "ROLLBACK");
        return failSqlite(f.db, rc);
    }
    // The first file's own commit commits the transaction; what every other file
    // changes is recorded so that its part can be undone if that commit fails.
    if (!joined.empty()) {
        if (int answer = f.startRecording()) {
            execSql(f.db, "ROLLBACK");
            return answer;
        }
    }
    f.txn = Txn::Session;
    f.stateLoaded = false;
    // Save points set before the file joined have no counterpart in it, so their number is noted.
    f.joinedAtSavePoints = savePoints;
    joined.push_back(f.shared_from_this());
    // If this fails, the file is already in the list with its transaction open, and the end of the
    // session's transaction deals with it.
    return f.loadState();
}

void Core::releaseLock(const PendingUnlock& l) {
    auto& table = l.resource ? l.file->resourceLocks : l.file->recordLocks;
    auto it = table.find(l.offset);
    // By the time a delayed unlock runs, the lock may have been freed or belong to someone else;
    // only the owner named in the request may release it.
    if (it == table.end() || it->second != l.owner) return;
    table.erase(it);
    // Without a connection the descriptor is closed, and its locks went with it.
    if (l.file->db != nullptr) l.file->unlockRange(l.resource, l.offset);
}

// Inside a transaction a lock stays until the end; let go earlier, it would open a record to
// others while its change could still be rolled back.
void Core::freeLock(const std::shared_ptr<Physical>& file, bool resource, int64_t offset, uint64_t owner) {
    PendingUnlock l{file, resource, offset, owner};
    if (inTxn) {
        pendingUnlocks.push_back(std::move(l));
    } else {
        releaseLock(l);
    }
}

// Call it after each joined file has been committed or rolled back: closing a file here discards a
// transaction still open in it.
void Core::endTransaction() {
    // The list is moved out first, because closePhysical changes the session's tables. The local
    // name hides the registry of open files, which is a different container.
    std::vector<std::shared_ptr<Physical>> files = std::move(joined);
    joined.clear();
    inTxn = false;
    savePoints = 0;
    std::vector<PendingUnlock> unlocks = std::move(pendingUnlocks);
    pendingUnlocks.clear();
    for (const PendingUnlock& l : unlocks) releaseLock(l);
    for (const auto& f : files) {
        // These are the files whose last opener left during the transaction; releasePhysical kept
        // them open until now.
        if (f->openers == 0 && f->db != nullptr) closePhysical(*f);
    }
}

}  // namespace engine::detail
