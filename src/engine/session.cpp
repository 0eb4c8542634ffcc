/*
 * Starts and stops the engine for the process, creates, opens and removes its files, and runs
 * transactions and save points over the files that joined them. The session's state lives in one
 * shared Core, which also goes to each DataFile and IndexFile that is opened. New files are built
 * under temporary names while a lock is held on them, and only then moved to their final names. A
 * transaction runs from begin to commit or abort, and restoring a save point rolls back each
 * joined file on its own connection. Failures are mostly recorded in Core through fail or
 * failSqlite, where lastError finds them.
 */
#include "engine/session.h"

#include <errno.h>
#include <fcntl.h>

#include <atomic>

#include "engine/connection.h"
#include "engine/core.h"
#include "engine/cursor.h"
#include "engine/datafile.h"
#include "engine/format.h"
#include "engine/indexcursor.h"
#include "engine/locks.h"
#include "engine/physical.h"
#include "engine/statements.h"
#include "engine/vfs.h"
#include "platform/native.h"
#include "platform/paths.h"

namespace engine {

using namespace detail;

namespace {

// Set while a session in this process is started. Each Session has its own Core, so Core::started
// alone could not tell a second session that a first one is running.
std::atomic<bool> gStarted{false};

namespace native = platform::native;

// Puts a finished file in place unless the name is taken: kOk, kFileExists, or an
// errno-based failure. The source name may remain (after a link) and is removed
// by the caller.
int placeNoReplace(const std::string& from, const std::string& to, int* err) {
    *err = native::placeNoReplace(from, to);
    if (*err == 0) return kOk;
    return *err == EEXIST ? kFileExists : kIoError;
}

// A new data file's header values and resource records: SQLite's result code.
int writeContent(sqlite3* db, const NewFileContent& content) {
    // A header number given twice keeps its last value: (1, 5) then (1, 9) leaves 9. Resources use
    // a plain INSERT instead, so a repeated type and number breaks the table's UNIQUE rule, and
    // buildDatabase turns that constraint code into kResourceExists.
    Stmt header, resource;
    int rc = header.prepare(db, "INSERT OR REPLACE INTO main.header(number, value) VALUES(?1, ?2)");
    for (const auto& [number, value] : content.headerValues) {
        if (rc != SQLITE_OK) return rc;
        StmtUse use(header.get());
        sqlite3_bind_int(header.get(), 1, number);
        sqlite3_bind_int64(header.get(), 2, value);
        rc = sqlite3_step(header.get());
        // A finished INSERT steps to SQLITE_DONE, which is not SQLITE_OK. It is mapped here so
        // that the checks on rc, in this loop and in the caller, see success as one value.
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // Not prepared for an empty list. If the header part failed, rc is still set and the loop
    // below returns it before it touches the unprepared statement.
    if (rc == SQLITE_OK && !content.resources.empty())
        rc = resource.prepare(db, "INSERT INTO main.resources(type, number, name, data) VALUES(?1, ?2, ?3, ?4)");
    for (const NewFileContent::Resource& r : content.resources) {
        if (rc != SQLITE_OK) return rc;
        StmtUse use(resource.get());
        sqlite3_bind_int64(resource.get(), 1, r.type);
        sqlite3_bind_int64(resource.get(), 2, r.number);
        bindBlob(resource.get(), 3, r.name);
        bindBlob(resource.get(), 4, r.data);
        rc = sqlite3_step(resource.get());
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    return rc;
}

// Builds a fresh SQLite database with the given SQL and meta values (and, for a
// data file, its description and content).
int buildDatabase(Core& c, const std::string& path, const std::string& schemaSql,
                  const std::vector<std::pair<std::string, std::string>>& meta, const FileDesc* desc,
                  const NewFileContent* content) {
    sqlite3* db = nullptr;
    int rc = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, &db);
    if (rc == SQLITE_OK) {
        // The constraint test below works with or without extended codes, but the code recorded as
        // the system code is meant to be the extended one.
        sqlite3_extended_result_codes(db, 1);
        // A work file (see buildIndexDatabase): no journal, flushed once.
        rc = execSql(db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL; BEGIN;");
    }
    if (rc == SQLITE_OK) rc = execSql(db, schemaSql.c_str());
    // From here each step runs only while rc is still SQLITE_OK, so the first failure skips the
    // rest, COMMIT included, and is the one reported.
    for (const auto& [name, value] : meta) {
        if (rc == SQLITE_OK) rc = writeMeta(db, "main", name, value);
    }
    if (rc == SQLITE_OK && desc != nullptr) rc = writeDesc(db, *desc);
    if (rc == SQLITE_OK && content != nullptr) rc = writeContent(db, *content);
    if (rc == SQLITE_OK) rc = execSql(db, "COMMIT");
    // Extended codes keep the primary code in their low byte: SQLITE_CONSTRAINT_UNIQUE is 2067,
    // and 2067 & 0xFF is 19, SQLITE_CONSTRAINT. The answer is worked out before the connection
    // closes, since failSqlite is given db.
    int answer = rc == SQLITE_OK                     ? kOk
                 : (rc & 0xFF) == SQLITE_CONSTRAINT ? c.fail(kResourceExists, rc, "a resource given twice")
                                                     : c.failSqlite(db, rc);
    sqlite3_close(db);
    // With the journal off, SQLite cannot roll the file back, so a failed build is thrown away
    // whole. Callers need not remove this path themselves after a failure.
    if (answer != kOk) native::remove(path);
    return answer;
}

// SQLite keeps this number in the database file's own header, so it can be read without knowing
// the tables. The text ends in a semicolon because callers put their CREATE statements right
// behind it.
std::string appIdPragma() { return "PRAGMA application_id = " + std::to_string(kApplicationId) + ";"; }

// The meta rows that data files and index-only files share. All values are text, numbers included.
// For a data file, id is the same value create gives to the index file, which ties the pair
// together.
std::vector<std::pair<std::string, std::string>> commonMeta(const char* kind, const std::string& id) {
    return {{"format", kFormatName}, {"version", std::to_string(kFormatVersion)},
            {"kind", kind},          {"fileid", id},
            {"generation", "0"},     {"descversion", "0"}};
}

// Moves a freshly built data file (and its index file) into place. The open lock
// its creator has held since it was made keeps anyone from opening the pair half
// placed.
int placeNewFiles(Core& c, native::Descriptor& held, const std::string& tmpData, const std::string& data,
                  const std::string& tmpIndex, const std::string& index) {
    // The data file goes first because its name decides who owns the pair: if another creation
    // took that name meanwhile, this one stops before touching the index or journals that now
    // belong to the other.
    int err = 0;
    int answer = placeNoReplace(tmpData, data, &err);
    if (answer != kOk) {
        held.close();
        native::remove(tmpData);
        if (!tmpIndex.empty()) native::remove(tmpIndex);
        return c.fail(answer, err, data);
    }
    // The new data file is ours and unread, so journals under its names are left
    // from files that are gone; replaying them would damage the new files.
    removeJournal(data);
    // An index-only file comes with an empty tmpIndex and is placed as the data file alone. For a
    // pair, the index is renamed over whatever has its name, since an index left without its data
    // file is of no use.
    if (!tmpIndex.empty()) {
        removeJournal(index);
        if ((err = native::rename(tmpIndex, index)) != 0) {
            native::remove(tmpIndex);
            return c.fail(kIoError, err, index);
        }
    }
    // When the file was placed by a link, the temporary name still points to it and has to go.
    // When it was renamed, there is nothing left to remove, so the result is ignored.
    native::remove(tmpData);
    syncDirectoryOf(data);
    return kOk;
}

}  // namespace

Paths Paths::forBase(const std::string& base, bool* dataThere, bool* indexThere) {
    // The suite's folders hold "NAME.DAT" as often as "name.dat": each name is the
    // one on disk whatever its case, and a file not there yet keeps the case given.
    Paths paths;
    paths.data = platform::resolve(base + ".dat", true, dataThere, &paths.dataFound).path;
    paths.index = platform::resolve(base + ".idx", true, indexThere, &paths.indexFound).path;
    return paths;
}

int Paths::status(const std::string& path, const std::optional<platform::native::Status>& found,
                  platform::native::Status* out) {
    if (!found) return platform::native::status(path, out);
    // A null out asks only whether the file is there. A status already found is trusted as it
    // stands and the disk is not looked at again, which holds only while the file has not changed
    // since.
    if (out != nullptr) *out = *found;
    return 0;
}

// Opened files hold this Core too, so it stays alive for a DataFile or IndexFile that outlives the
// session. The destructor's forced close detaches such openers first.
Session::Session() : core_(std::make_shared<Core>()) {}

Session::~Session() { close(true); }

int Session::start(const SessionOptions& options) {
    Core& c = *core_;
    if (options.mode == Mode::Client) {
        return c.fail(kServerNotAvailable, 0, "client-server operation has no database server");
    }
    // Checked before the process-wide flag is claimed, so that bad options do not leave the engine
    // marked as started.
    if (options.maxFiles < 1 || options.batchOperations < 1 || options.cacheKiB < 1 ||
        options.cacheBudgetKiB < 1) {
        return c.fail(kBadDesc, 0, "bad engine options");
    }
    // The exchange tests and claims the flag in one step. A session that is itself started is
    // caught by the first test; for a second session the exchange finds true and leaves it true.
    if (c.started || gStarted.exchange(true)) return c.fail(kAlreadyStarted);
    c.options = options;
    c.started = true;
    c.error = ErrorState{};
    c.goingCare = std::make_unique<FileGoingCare>(&c);
    platform::setFileCare(c.goingCare.get());
    return kOk;
}

// Closing a session that is not started succeeds and does nothing, so the destructor can call this
// after an explicit close.
int Session::close(bool force) {
    Core& c = *core_;
    if (!c.started) return kOk;
    if (!c.liveOpeners.empty() && !force) {
        return c.fail(kFilesOpen, 0, std::to_string(c.liveOpeners.size()) + " files still open");
    }
    // Only reached when no file is open or force was given. The transaction is rolled back while
    // its files still have their connections.
    if (c.inTxn) abort();
    // A copy, so that the loop stays valid even if detaching an opener changes the live set.
    std::set<Opener*> openers = c.liveOpeners;
    for (Opener* o : openers) o->detach();
    c.liveOpeners.clear();
    while (!c.files.empty()) c.closePhysical(*c.files.begin()->second);
    c.keepIdleFiles(0);
    c.workListings.clear();
    // The platform's pointer is cleared before the object it points to is destroyed. It was set in
    // start and would otherwise be left dangling.
    platform::setFileCare(nullptr);
    c.goingCare.reset();
    c.started = false;
    gStarted = false;
    return kOk;
}

bool Session::started() const { return core_->started; }
Mode Session::mode() const { return core_->options.mode; }
const SessionOptions& Session::options() const { return core_->options; }
uint32_t Session::setBusyTimeout(uint32_t ms) {
    Core& c = *core_;
    const uint32_t previous = c.options.busyTimeoutMs;
    c.options.busyTimeoutMs = ms;
    return previous;
}

// Refers to the live state, which a later failure or clearErrors overwrites. Copy it to keep an
// error across further calls.
const ErrorState& Session::lastError() const { return core_->error; }
void Session::clearErrors() { core_->error = ErrorState{}; }

void Session::keepClosedFiles(int most) { core_->keepIdleFiles(most); }

int Session::create(const Paths& paths, const FileDesc& desc, const NewFileContent& content) {
    Core& c = *core_;
    if (!c.started) return c.fail(kNotStarted);
    // Kept connections are closed first, so that none of them still holds a file under the names
    // about to be used.
    c.closeIdle();
    std::string why;
    if (validateDesc(desc, &why) != kOk) return c.fail(kBadDesc, 0, why);
    if (native::sameFile(paths.data, paths.index)) {
        return c.fail(kBadDesc, 0, "the data and index file are one file: " + paths.data);
    }
    // Conditions are compiled only to test them, and the results are dropped. A bad one is thus
    // refused, with its index number, before anything on disk is touched.
    for (size_t i = 0; i < desc.indexes.size(); ++i) {
        const auto& cond = desc.indexes[i].condition;
        Condition compiled;
        if (cond && Condition::compile(*cond, desc.fields, desc.recordLength, &compiled, &why) != kOk) {
            return c.fail(kBadCondition, 0, "index " + std::to_string(i) + ": " + why);
        }
    }
    // An early answer that saves the work of building. The name can still be taken afterwards, so
    // the decision that counts is the no-replace placing in placeNewFiles.
    if (native::status(paths.data, nullptr) == 0) return c.fail(kFileExists, EEXIST, paths.data);
    // What a creation or a file of this name killed at work left behind goes first.
    removeWorkFiles(paths.data, paths.index, WorkFiles::All);
    std::string id = newFileId();
    // The temporary names lie beside the final ones, as a link or rename works only within one
    // file system. The id in them keeps two creations of the same name apart.
    std::string tmpData = paths.data + ".new-" + id;
    std::string tmpIndex = paths.index + ".new-" + id;
    // Must live until placeNewFiles is done: it holds the lock on the new data file while SQLite
    // fills it and while the pair is moved into place.
    native::Descriptor held;
    if (int err = holdNewFile(tmpData, &held)) return c.fail(kIoError, err, tmpData);
    std::string dataSql =
        appIdPragma() +
        "CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
        "CREATE TABLE records(id INTEGER PRIMARY KEY, data BLOB NOT NULL);"
        "CREATE TABLE resources(id INTEGER PRIMARY KEY AUTOINCREMENT, type INTEGER NOT NULL,"
        " number INTEGER NOT NULL, name BLOB NOT NULL, data BLOB NOT NULL, UNIQUE(type, number));"
        "CREATE TABLE header(number INTEGER PRIMARY KEY, value INTEGER NOT NULL);"
        "CREATE TABLE indexes(number INTEGER PRIMARY KEY, duplicates INTEGER NOT NULL,"
        " keytype INTEGER NOT NULL, condition BLOB);"
        "CREATE TABLE segments(idx INTEGER NOT NULL, seg INTEGER NOT NULL, offset INTEGER NOT NULL,"
        " length INTEGER NOT NULL, mode INTEGER NOT NULL, PRIMARY KEY(idx, seg)) WITHOUT ROWID;"
        "CREATE TABLE fields(pos INTEGER PRIMARY KEY, name BLOB NOT NULL, type INTEGER NOT NULL,"
        " length INTEGER NOT NULL);";
    int answer = buildDatabase(c, tmpData, dataSql, commonMeta("data", id), &desc, &content);
    if (answer != kOk) return answer;
    std::string error;
    int rc = buildIndexDatabase(tmpIndex, desc.indexes, id, "0", indexSignature(desc.indexes), true, &error);
    // The finished data file is still under its temporary name here, so removing it leaves nothing
    // under the final name.
    if (rc != SQLITE_OK) {
        native::remove(tmpData);
        return c.fail(answerFromSqlite(rc), systemCodeOf(nullptr, rc), error);
    }
    return placeNewFiles(c, held, tmpData, paths.data, tmpIndex, paths.index);
}

int Session::open(const Paths& paths, const OpenOptions& options, std::unique_ptr<DataFile>* out) {
    Core& c = *core_;
    // Cleared before any check, so a failed open leaves the caller with a null pointer and not
    // with an earlier file.
    out->reset();
    if (options.dataOnly && options.raw) return c.fail(kNotAllowed, 0, "data-only and raw open at once");
    std::shared_ptr<Physical> file;
    int answer = c.openPhysical(paths, Kind::Data, options, &file);
    if (answer != kOk) return answer;
    auto impl = std::make_unique<DataFile::Impl>(core_, file, options);
    *out = std::make_unique<DataFile>(std::move(impl));
    return kOk;
}

int Session::remove(const Paths& paths) {
    Core& c = *core_;
    if (!c.started) return c.fail(kNotStarted);
    c.closeIdle();
    native::Status st;
    if (native::status(paths.data, &st) != 0) {
        // With no data file, a leftover index file can still be removed, and that counts as
        // success. kFileNotFound is the answer only when neither could be dealt with.
        if (!paths.index.empty() && native::remove(paths.index) == 0) {
            removeWorkFiles(paths.data, paths.index, WorkFiles::All);
            return kOk;
        }
        return c.fail(kFileNotFound, ENOENT, paths.data);
    }
    // Matched by device and inode, not by path, so a file opened under another name or through a
    // link is still found to be open.
    if (c.files.count({dev_t(st.device), ino_t(st.inode)}))
        return c.fail(kFileInUse, 0, paths.data + " is open");
    // A commit cut short that this file took part in is settled before it goes,
    // so that its other files end whole or without it.
    if (int answer = c.settleCommitWaiting(paths.data)) return answer;
    sqlite3* db = nullptr;
    int fd = -1;
    BusyState busy;
    dev_t dev;
    ino_t ino;
    int answer = openConnection(c, paths.data, true, &busy, &db, &fd, &dev, &ino);
    // Only these two answers stop the removal. After other failures the file is still deleted, so
    // db may be null from here on.
    if (answer == kFileInUse || answer == kFileNotFound) return answer;
    if (db != nullptr) {
        // Reading settles a journal left by a crash before the files go, so that it
        // cannot outlive them and be replayed into a later file of the same name.
        execSql(db, "PRAGMA schema_version");
    }
    // The names go while the connection is still open, which POSIX allows, and it is closed
    // afterwards. The data file's result alone decides the answer; a missing index file is no
    // error.
    int err = native::remove(paths.data);
    if (err == 0 && !paths.index.empty()) native::remove(paths.index);
    if (db != nullptr) sqlite3_close(db);
    // Every companion goes with the pair: journals, super-journals and the work
    // files of rebuilds and creations no one is at.
    if (err == 0) removeWorkFiles(paths.data, paths.index, WorkFiles::All);
    if (err != 0) return c.fail(err == EACCES || err == EPERM ? kAccessDenied : kIoError, err, paths.data);
    return kOk;
}

// The file is built and placed like a data file, but with no description, no content and no
// companion index. Its settings live in meta rows instead of the indexes table.
int Session::createIndexOnly(const std::string& path, int keyLength, bool duplicates, uint32_t fileMode,
                             int32_t keyType) {
    Core& c = *core_;
    if (!c.started) return c.fail(kNotStarted);
    if (keyLength < 1 || keyLength > kMaxKeyLength) return c.fail(kBadDesc, 0, "bad key length");
    if (native::status(path, nullptr) == 0) return c.fail(kFileExists, EEXIST, path);
    removeWorkFiles(path, std::string(), WorkFiles::All);
    std::string id = newFileId();
    std::string tmp = path + ".new-" + id;
    native::Descriptor held;
    if (int err = holdNewFile(tmp, &held)) return c.fail(kIoError, err, tmp);
    std::string sql = appIdPragma() +
                      "CREATE TABLE meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                      "CREATE TABLE header(number INTEGER PRIMARY KEY, value INTEGER NOT NULL);"
                      "CREATE TABLE k(key BLOB PRIMARY KEY, rid INTEGER NOT NULL) WITHOUT ROWID;";
    auto meta = commonMeta("keys", id);
    meta.emplace_back("keylen", std::to_string(keyLength));
    meta.emplace_back("duplicates", duplicates ? "1" : "0");
    meta.emplace_back("keytype", std::to_string(keyType));
    meta.emplace_back("mode", std::to_string(fileMode));
    int answer = buildDatabase(c, tmp, sql, meta, nullptr, nullptr);
    if (answer != kOk) return answer;
    return placeNewFiles(c, held, tmp, path, std::string(), std::string());
}

int Session::openIndexOnly(const std::string& path, const OpenOptions& options,
                           std::unique_ptr<IndexFile>* out) {
    Core& c = *core_;
    out->reset();
    if (options.dataOnly || options.raw) return c.fail(kNotAllowed, 0, "index-only files have no data");
    std::shared_ptr<Physical> file;
    // The path takes the data slot and the index slot stays empty, the same form that remove
    // expects for an index-only file.
    int answer = c.openPhysical(Paths{path, std::string()}, Kind::IndexOnly, options, &file);
    if (answer != kOk) return answer;
    auto impl = std::make_unique<IndexFile::Impl>(core_, file, options);
    *out = std::make_unique<IndexFile>(std::move(impl));
    return kOk;
}

// Touches no file: files join later, as they are written. Failure and save point count are reset
// so that nothing carries over from the transaction before.
int Session::begin() {
    Core& c = *core_;
    if (!c.started) return c.fail(kNotStarted);
    if (c.inTxn) return c.fail(kTransactionActive);
    c.inTxn = true;
    c.txnFailure = kOk;
    c.txnFailureError = {};
    c.savePoints = 0;
    return kOk;
}

int Session::commit() {
    Core& c = *core_;
    if (!c.inTxn) return c.fail(kNoTransaction);
    // A write that failed earlier has already decided the outcome: the commit rolls back every
    // joined file and answers with that failure.
    int answer = c.txnFailure;
    if (answer != kOk) {
        // The caller hears what the failed write was told, the system's code included.
        const ErrorState failed = c.txnFailureError;
        c.fail(answer, failed.systemCode,
               "a write failed inside the transaction; it was rolled back" +
                   (failed.detail.empty() ? std::string() : ": " + failed.detail));
    }
    // Several files need the commit record to end whole or not at all. The loop below therefore
    // commits one file at most; it meets more than one only when rolling back after a failed
    // write.
    if (answer == kOk && c.joined.size() > 1) {
        answer = c.commitSeveral();
        c.endTransaction();
        return answer;
    }
    for (const auto& f : c.joined) {
        if (answer == kOk) {
            int a = f->commitTxn();
            if (a != kOk) {
                answer = a;
                f->rollbackTxn();
            }
        } else {
            f->rollbackTxn();
        }
    }
    c.endTransaction();
    return answer;
}

int Session::abort() {
    Core& c = *core_;
    if (!c.inTxn) return c.fail(kNoTransaction);
    for (const auto& f : c.joined) f->rollbackTxn();
    c.endTransaction();
    return kOk;
}

bool Session::inTransaction() const { return core_->inTxn; }

// Each joined file gets an SQLite savepoint named after the number, s1, s2 and so on. The count
// moves on only once all have it; after a failure the next try uses the same number, and SQLite
// rolls back to the newest savepoint of that name.
int Session::setSavePoint(int* number) {
    Core& c = *core_;
    if (!c.inTxn) return c.fail(kNoTransaction);
    int n = c.savePoints + 1;
    std::string sql = "SAVEPOINT s" + std::to_string(n);
    for (const auto& f : c.joined) {
        // Written before the savepoint is set, so that the counter's value up to now lies outside
        // it and survives a rollback to it.
        int answer = f->writeCounter();
        if (answer != kOk) return answer;
        int rc = execSql(f->db, sql.c_str());
        if (rc != SQLITE_OK) return c.failSqlite(f->db, rc);
    }
    c.savePoints = n;
    if (number) *number = n;
    return kOk;
}

int Session::restoreSavePoint(int number) {
    Core& c = *core_;
    if (!c.inTxn) return c.fail(kNoTransaction);
    if (number < 1 || number > c.savePoints) return c.fail(kBadSavePoint);
    int answer = kOk;
    for (const auto& f : c.joined) {
        // A file that joined after this save point has no savepoint of that number, so it goes
        // back to s0, which has to mark its state on joining. If it joined at count 2, restoring 1
        // uses s0 (2 >= 1), while restoring 3 uses s3.
        bool joinedLater = f->joinedAtSavePoints >= number;
        std::string sql = "ROLLBACK TO s";
        sql += joinedLater ? std::string("0") : std::to_string(number);
        f->dropAllLive();
        int rc = execSql(f->db, sql.c_str());
        if (rc != SQLITE_OK && answer == kOk) answer = c.failSqlite(f->db, rc);
        // The file now counts as joined at the restored level. Had it joined at 2 and 1 is
        // restored, a new save point 2 is set in it too; with the old value, restoring that one
        // would go to s0 and lose the writes made in between.
        if (joinedLater) f->joinedAtSavePoints = number;
        ++f->changes;
        // The state held in memory may come from the writes just undone, so it is marked stale and
        // read again from the file.
        f->stateLoaded = false;
        int a = f->loadState();
        if (a != kOk && answer == kOk) answer = a;
    }
    // ROLLBACK TO leaves the named savepoint in place, so this number can be restored again, while
    // later ones are refused until set anew. A failure in one file does not stop the others; the
    // first is answered.
    c.savePoints = number;
    return answer;
}

void Session::setRebuildCallback(RebuildCallback callback, int step) {
    core_->rebuildCallback = std::move(callback);
    // A step below 1 becomes 1, so the interval between reports is always positive.
    core_->rebuildStep = step < 1 ? 1 : step;
}

void Session::setCheckCallback(CheckCallback callback, int64_t step) {
    core_->checkCallback = std::move(callback);
    core_->checkStep = step < 1 ? 1 : step;
}

int Session::flushAll() {
    Core& c = *core_;
    int answer = kOk;
    // Goes through all files even after a failure, so one bad file does not keep the others from
    // committing. The first failure is the answer.
    for (auto& [key, f] : c.files) {
        int a = f->flush();
        if (a != kOk && answer == kOk) answer = a;
    }
    return answer;
}

// Counts physical files, so two openers of one file count once.
int Session::openFileCount() const { return int(core_->files.size()); }

}  // namespace engine
