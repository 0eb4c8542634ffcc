// SQLite plumbing: statements, answers, connections with their descriptor and
// open lock, and the stored meta values and description.
#include <errno.h>

#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "engine/connection.h"
#include "engine/core.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/locks.h"
#include "engine/statements.h"
#include "engine/vfs.h"
#include "platform/clock.h"
#include "platform/native.h"

namespace engine::detail {

// ---------------------------------------------------------------- statements

Stmt::~Stmt() { finalize(); }

// Without the self check, a self-move would finalize the statement and leave the object empty.
// Otherwise the statement held so far is finalized before the other's pointer is taken, and the
// other object is left null, so one statement has one owner.
Stmt& Stmt::operator=(Stmt&& o) noexcept {
    if (this != &o) {
        finalize();
        s_ = std::exchange(o.s_, nullptr);
    }
    return *this;
}

// Drops the statement held before, so one Stmt can run several queries in turn, as readDesc does.
// The length is passed along, so sql needs no terminating NUL. When compiling fails, SQLite sets
// s_ to null and the object is simply empty.
int Stmt::prepare(sqlite3* db, std::string_view sql) {
    finalize();
    return sqlite3_prepare_v3(db, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
}

// Clearing the pointer makes a second call harmless: prepare, the move assignment and the
// destructor all come through here, whether or not a statement is held.
void Stmt::finalize() {
    if (s_) sqlite3_finalize(s_);
    s_ = nullptr;
}

void bindBlob(sqlite3_stmt* s, int i, std::string_view bytes) {
    // A zero-length blob, not NULL, for an empty value.
    sqlite3_bind_blob(s, i, bytes.empty() ? "" : bytes.data(), int(bytes.size()), SQLITE_STATIC);
}

// SQLite makes its own copy during the call, so bytes may go as soon as it returns. The "" stands
// in for a view whose data pointer may be null, since a null pointer would bind NULL instead of an
// empty blob.
void bindBlobCopy(sqlite3_stmt* s, int i, std::string_view bytes) {
    sqlite3_bind_blob(s, i, bytes.empty() ? "" : bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
}

// The view points into SQLite's memory and ends with the next step, reset or finalize of the
// statement. The pointer is fetched before the length, the order SQLite advises. NULL and a
// zero-length blob both give an empty view; a caller that must tell them apart asks for the column
// type, as readDesc does.
std::string_view columnView(sqlite3_stmt* s, int i) {
    const void* p = sqlite3_column_blob(s, i);
    int n = sqlite3_column_bytes(s, i);
    return p ? std::string_view(static_cast<const char*>(p), size_t(n)) : std::string_view();
}

// The copy outlives the row, so it can be kept while the statement steps on.
std::string columnBlob(sqlite3_stmt* s, int i) { return std::string(columnView(s, i)); }

int answerFromSqlite(int rc) {
    // Extended codes keep the primary code in their low byte, so the mask folds them together:
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return kOk;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kBusy;
        case SQLITE_CORRUPT:
        // SQLite's general error is what a missing table or column gives, so with the engine's own
        // fixed SQL it counts as damage to the file.
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
        case SQLITE_FORMAT:
        case SQLITE_RANGE:
            return kCorrupt;
        case SQLITE_NOTADB:
            return kUnknownFormat;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return kAccessDenied;
        case SQLITE_CONSTRAINT:
            return kDuplicateKey;
        default:
            return kIoError;
    }
}

// Runs all statements of a semicolon-separated script, stops at the first that fails and discards
// rows. Success is SQLITE_OK here, unlike a single sqlite3_step, which ends with SQLITE_DONE.
int execSql(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

int attachDatabase(sqlite3* db, const std::string& path, const char* as) {
    Stmt attach;
    // The path is bound as a value, so quotes in it need no escaping. The schema name becomes part
    // of the SQL text itself.
    int rc = attach.prepare(db, (std::string("ATTACH DATABASE ?1 AS ") + as).c_str());
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(attach.get(), 1, path.c_str(), -1, SQLITE_TRANSIENT);
        rc = sqlite3_step(attach.get());
    }
    // Holds the prepare error if compiling failed, else the step's result. That is why callers
    // compare with SQLITE_DONE and not SQLITE_OK.
    return rc;
}

int systemCodeOf(sqlite3* db, int rc) {
    int sys = rc;
    if ((rc & 0xFF) == SQLITE_IOERR) {
        // Without a connection there is nothing to ask, and 0 leads on to the fallback below.
        sys = db ? sqlite3_system_errno(db) : 0;
        // A commit's failure, and one on a connection already closed, come back without it.
        if (sys == 0) sys = lastSystemErrno();
    }
    // SQLite answers a full disk without keeping the system's code.
    if ((rc & 0xFF) == SQLITE_FULL) sys = ENOSPC;
    return sys;
}

// The message belongs to the connection and describes its latest call, so this must run before the
// connection is closed or used again. With no connection, the text comes from the code alone.
int Core::failSqlite(sqlite3* db, int rc) {
    std::string detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return fail(answerFromSqlite(rc), systemCodeOf(db, rc), detail);
}

// ---------------------------------------------------------------- connections

namespace {

// SQLite calls this while a lock is held elsewhere, with the number of earlier calls for the same
// wait. Returning 1 makes it try again; returning 0 makes it give up, and the statement ends with
// SQLITE_BUSY.
int busyHandler(void* p, int count) {
    auto* b = static_cast<BusyState*>(p);
    platform::Clock& c = platform::clock();
    uint64_t now = c.tickCount64();
    // Count 0 marks a new wait, so the time limit runs afresh for each one and not over the
    // connection's life.
    if (count == 0) b->start = now;
    // The limit is read through the pointer on every call, so a changed option applies even to a
    // wait under way. With a limit of 0 the first call already gives up, since now - start is 0.
    if (!b->timeoutMs || now - b->start >= *b->timeoutMs) return 0;
    // Counts 0 to 19 sleep briefly to catch locks that are soon released; later ones sleep ten
    // times as long to spare the processor.
    c.sleep(count < 20 ? 1 : 10);
    return 1;
}

int answerFromErrno(int err) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return kFileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return kAccessDenied;
        default:
            return kIoError;
    }
}

}  // namespace

int configureConnection(Core& core, sqlite3* db, bool exclusive, BusyState* busy) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    // Views, triggers and other expressions stored in the file's schema may then call only
    // functions SQLite marks as harmless.
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    // Closing checkpoints no write-ahead log (the engine keeps none), so SQLite
    // need not look whether the file was moved to decide on one.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // This stores an address, not the value: both core and busy must live as long as the
    // connection.
    busy->timeoutMs = &core.options.busyTimeoutMs;
    sqlite3_busy_handler(db, busyHandler, busy);
    // The locking mode first: the cache size reads the schema, and a connection
    // already exclusive keeps the lock that read takes, so the next statement
    // does not look for a journal left by a crash again.
    std::string pragmas = exclusive ? "PRAGMA locking_mode = EXCLUSIVE; " : "";
    // A negative cache size counts KiB and not pages: cacheKiB 2000 gives -2000, about 2 MB
    // whatever the page size.
    pragmas += "PRAGMA cache_size = -" + std::to_string(core.options.cacheKiB) + "; PRAGMA synchronous = FULL;";
    return execSql(db, pragmas.c_str());
}

// Checks the file, opens it, takes the open lock and then configures the connection. Every failure
// after the open closes the connection again and leaves *dbOut null and *fdOut -1; dev and ino are
// written on success alone. A caller that already has the file's status passes it as known and
// saves the lookup.
int openConnection(Core& core, const std::string& path, bool exclusive, BusyState* busy, sqlite3** dbOut,
                   int* fdOut, dev_t* dev, ino_t* ino, const platform::native::Status* known) {
    *dbOut = nullptr;
    *fdOut = -1;
    platform::native::Status st;
    if (known != nullptr)
        st = *known;
    else if (int err = platform::native::status(path, &st))
        return core.fail(answerFromErrno(err), err, path);
    if (!st.regular) return core.fail(kUnknownFormat, 0, path + " is not a file");
    sqlite3* db = nullptr;
    int rc;
    {
        const CheckedRegular checked(path, st);
        rc = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_EXRESCODE, &db);
    }
    if (rc != SQLITE_OK) {
        // The answer is built first because the message is gone once the connection closes. A
        // failed open can still hand back a connection that needs closing, and closing null does
        // nothing.
        int answer = core.failSqlite(db, rc);
        sqlite3_close(db);
        return answer;
    }
    // Asked for read and write, SQLite may open a write-protected file read-only and still report
    // success, so the mode has to be checked separately.
    if (sqlite3_db_readonly(db, "main") == 1) {
        sqlite3_close(db);
        return core.fail(kAccessDenied, EACCES, path);
    }
    // The descriptor is the SQLite connection's own, found by device and inode. It ends with the
    // connection, so whoever receives it must not close it.
    int fd = sqliteDescriptor(db, "main", st.device, st.inode);
    if (fd < 0) {
        sqlite3_close(db);
        return core.fail(kIoError, 0, "cannot reach the descriptor of " + path);
    }
    platform::Clock& clock = platform::clock();
    uint64_t startTick = clock.tickCount64();
    // The lock is tried before the clock is looked at, so there is at least one attempt however
    // short the wait.
    while (true) {
        int err = platform::native::rangeLock(
            fd, path, kOpenLockByte, 1,
            exclusive ? platform::native::RangeLock::Exclusive : platform::native::RangeLock::Shared);
        if (err == 0) break;
        // A range lock held by another program may be reported as either of these two codes.
        // Anything else is a real failure, and waiting would not help.
        if (err != EAGAIN && err != EACCES) {
            sqlite3_close(db);
            return core.fail(kIoError, err, path);
        }
        if (clock.tickCount64() - startTick >= kOpenLockWaitMs) {
            sqlite3_close(db);
            return core.fail(kFileInUse, err, path);
        }
        clock.sleep(10);
    }
    rc = configureConnection(core, db, exclusive, busy);
    if (rc != SQLITE_OK) {
        int answer = core.failSqlite(db, rc);
        sqlite3_close(db);
        return answer;
    }
    *dbOut = db;
    *fdOut = fd;
    *dev = dev_t(st.device);
    *ino = ino_t(st.inode);
    return kOk;
}

// ---------------------------------------------------------------- meta and description

int readMeta(sqlite3* db, const char* schema, std::map<std::string, std::string>* meta) {
    Stmt s;
    int rc = s.prepare(db, metaQuery(schema));
    if (rc != SQLITE_OK) return rc;
    return readMetaWith(s.get(), meta);
}

// A schema name cannot be a bound parameter, so it is joined into the text and must be one of the
// engine's own.
std::string metaQuery(const char* schema) { return std::string("SELECT name, value FROM ") + schema + ".meta"; }

// Works on a statement the caller prepared, which can be kept and run again: StmtUse resets it on
// every way out, which also ends its read. Rows are added to the map, replacing entries of the
// same name and leaving others, and rows read before a failure stay in it.
int readMetaWith(sqlite3_stmt* s, std::map<std::string, std::string>* meta) {
    StmtUse use(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(s, 0);
        const unsigned char* value = sqlite3_column_text(s, 1);
        (*meta)[name ? reinterpret_cast<const char*>(name) : ""] =
            value ? reinterpret_cast<const char*>(value) : "";
    }
    // Reaching the end is SQLITE_DONE; it is turned into SQLITE_OK so callers have one success
    // value to test.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

int writeMeta(sqlite3* db, const char* schema, const std::string& name, const std::string& value) {
    Stmt s;
    int rc = s.prepare(db, metaWrite(schema));
    if (rc != SQLITE_OK) return rc;
    return writeMetaWith(s.get(), name, value);
}

// The replacing relies on name being the table's primary key: writing "mode" twice leaves one row
// with the later value.
std::string metaWrite(const char* schema) {
    return std::string("INSERT OR REPLACE INTO ") + schema + ".meta VALUES(?1, ?2)";
}

int writeMetaWith(sqlite3_stmt* s, const std::string& name, const std::string& value) {
    StmtUse use(s);
    sqlite3_bind_text(s, 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 2, value.c_str(), int(value.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Goes from the cheapest mark to the most detailed: the application id in the file header, then
// the meta table, then format, version and kind. The result is an engine answer, not an SQLite
// code, and meta stays filled for the caller.
int checkFormat(sqlite3* db, const char* schema, const char* kind, std::map<std::string, std::string>* meta) {
    Stmt s;
    int rc = s.prepare(db, std::string("PRAGMA ") + schema + ".application_id");
    if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
    if (rc != SQLITE_ROW) {
        int base = rc & 0xFF;
        return base == SQLITE_NOTADB || base == SQLITE_OK || base == SQLITE_DONE ? kUnknownFormat
                                                                                 : answerFromSqlite(rc);
    }
    if (sqlite3_column_int(s.get(), 0) != kApplicationId) return kUnknownFormat;
    s.finalize();
    rc = readMeta(db, schema, meta);
    if (rc != SQLITE_OK) return kCorrupt;
    // Looking up a missing name adds it to the caller's map with an empty value. The version must
    // match exactly, so both older and newer ones are refused.
    if ((*meta)["format"] != kFormatName) return kUnknownFormat;
    if ((*meta)["version"] != std::to_string(kFormatVersion)) return kUnknownFormat;
    if ((*meta)["kind"] != kind) return kUnknownFormat;
    return kOk;
}

// Looks for the tables and columns the kind needs and stops at the first one missing, naming its
// table in what. Additional tables or columns and the declared types are not looked at. The
// indexes count matters just for index files.
int checkSchema(sqlite3* db, const char* schema, const char* kind, size_t indexes, std::string* what) {
    using Tables = std::vector<std::pair<std::string, std::vector<const char*>>>;
    static const std::vector<const char*> kKeyColumns = {"key", "rid"};
    static const Tables kData = {{"meta", {"name", "value"}},
                                 {"records", {"id", "data"}},
                                 {"resources", {"id", "type", "number", "name", "data"}},
                                 {"header", {"number", "value"}},
                                 {"indexes", {"number", "duplicates", "keytype", "condition"}},
                                 {"segments", {"idx", "seg", "offset", "length", "mode"}},
                                 {"fields", {"pos", "name", "type", "length"}}};
    static const Tables kKeys = {{"meta", {"name", "value"}}, {"header", {"number", "value"}}, {"k", kKeyColumns}};
    const std::string k(kind);
    Tables indexTables;
    // Any kind other than these two is taken as an index file. With indexes = 2 the list is meta,
    // k0 and k1.
    if (k != "data" && k != "keys") {
        indexTables.emplace_back("meta", std::vector<const char*>{"name", "value"});
        for (size_t i = 0; i < indexes; ++i) indexTables.emplace_back(keyTable(int(i)), kKeyColumns);
    }
    const Tables& tables = k == "data" ? kData : k == "keys" ? kKeys : indexTables;
    // The loaded schema answers for each table and column by name, without a
    // statement to compile: a damaged schema fails to load (its SQLite code), a
    // missing table or column answers SQLITE_ERROR.
    for (const auto& [table, columns] : tables) {
        for (const char* column : columns) {
            int rc = sqlite3_table_column_metadata(db, schema, table.c_str(), column, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
            if (rc != SQLITE_OK) {
                if (what) *what = table;
                return rc;
            }
        }
    }
    return SQLITE_OK;
}

int readDesc(sqlite3* db, FileDesc* desc, const std::map<std::string, std::string>* known) {
    std::map<std::string, std::string> read;
    int rc = SQLITE_OK;
    if (known == nullptr && (rc = readMeta(db, "main", &read)) != SQLITE_OK) return rc;
    const std::map<std::string, std::string>& meta = known ? *known : read;
    // at() throws for a missing name and stol or stoul for text that is no number or too large;
    // each becomes SQLITE_CORRUPT. A flag that is present but not "1" reads as false.
    try {
        desc->recordLength = int32_t(std::stol(meta.at("reclen")));
        desc->variableLength = meta.at("variable") == "1";
        desc->huge = meta.at("huge") == "1";
        desc->fileMode = uint32_t(std::stoul(meta.at("mode")));
    } catch (const std::exception&) {
        return SQLITE_CORRUPT;
    }
    // The caller's desc may hold an earlier description. A failure further down leaves it partly
    // filled, so it is usable only after SQLITE_OK.
    desc->indexes.clear();
    desc->fields.clear();
    Stmt s;
    rc = s.prepare(db, "SELECT number, duplicates, keytype, condition FROM main.indexes ORDER BY number");
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        // The position in the vector is the index number and names its key table, so numbers must
        // run 0, 1, 2 without a gap. With rows 0 and 2, the second finds size 1 and fails.
        if (sqlite3_column_int(s.get(), 0) != int(desc->indexes.size())) return SQLITE_CORRUPT;
        IndexDesc ix;
        ix.duplicates = sqlite3_column_int(s.get(), 1) != 0;
        ix.keyType = sqlite3_column_int(s.get(), 2);
        // columnBlob turns NULL into an empty string, so the type is checked first to leave the
        // condition unset.
        if (sqlite3_column_type(s.get(), 3) != SQLITE_NULL) ix.condition = columnBlob(s.get(), 3);
        desc->indexes.push_back(std::move(ix));
    }
    if (rc != SQLITE_DONE) return rc;
    rc = s.prepare(db, "SELECT idx, offset, length, mode FROM main.segments ORDER BY idx, seg");
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        int idx = sqlite3_column_int(s.get(), 0);
        // A segment must belong to an index read above; the check also keeps the vector access
        // below within bounds.
        if (idx < 0 || size_t(idx) >= desc->indexes.size()) return SQLITE_CORRUPT;
        desc->indexes[size_t(idx)].segments.push_back(Segment{
            sqlite3_column_int(s.get(), 1), sqlite3_column_int(s.get(), 2), sqlite3_column_int(s.get(), 3)});
    }
    if (rc != SQLITE_DONE) return rc;
    rc = s.prepare(db, "SELECT name, type, length FROM main.fields ORDER BY pos");
    if (rc != SQLITE_OK) return rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        desc->fields.push_back(FieldDesc{columnBlob(s.get(), 0), sqlite3_column_int(s.get(), 1),
                                         sqlite3_column_int(s.get(), 2)});
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Replaces the whole description, in the form readDesc expects. It begins no transaction: unless
// the caller holds one, each statement commits alone and a failure midway leaves the description
// incomplete.
int writeDesc(sqlite3* db, const FileDesc& desc) {
    int rc = execSql(db, "DELETE FROM main.indexes; DELETE FROM main.segments; DELETE FROM main.fields;");
    if (rc != SQLITE_OK) return rc;
    const std::pair<const char*, std::string> metas[] = {
        {"reclen", std::to_string(desc.recordLength)},
        {"variable", desc.variableLength ? "1" : "0"},
        {"huge", desc.huge ? "1" : "0"},
        {"mode", std::to_string(desc.fileMode)},
    };
    for (const auto& [name, value] : metas) {
        rc = writeMeta(db, "main", name, value);
        if (rc != SQLITE_OK) return rc;
    }
    Stmt ix, seg, fld;
    if ((rc = ix.prepare(db, "INSERT INTO main.indexes VALUES(?1, ?2, ?3, ?4)")) != SQLITE_OK) return rc;
    if ((rc = seg.prepare(db, "INSERT INTO main.segments VALUES(?1, ?2, ?3, ?4, ?5)")) != SQLITE_OK)
        return rc;
    if ((rc = fld.prepare(db, "INSERT INTO main.fields VALUES(?1, ?2, ?3, ?4)")) != SQLITE_OK) return rc;
    for (size_t i = 0; i < desc.indexes.size(); ++i) {
        const IndexDesc& x = desc.indexes[i];
        // A statement that has been stepped refuses new bindings until it is reset. On the first
        // round the reset does nothing.
        sqlite3_reset(ix.get());
        sqlite3_bind_int(ix.get(), 1, int(i));
        sqlite3_bind_int(ix.get(), 2, x.duplicates ? 1 : 0);
        sqlite3_bind_int(ix.get(), 3, x.keyType);
        // An empty condition is stored as NULL, so it reads back as no condition at all.
        if (x.condition && !x.condition->empty()) {
            // Bound without a copy, which holds because desc outlives the statement.
            bindBlob(ix.get(), 4, *x.condition);
        } else {
            sqlite3_bind_null(ix.get(), 4);
        }
        if ((rc = sqlite3_step(ix.get())) != SQLITE_DONE) return rc;
        for (size_t j = 0; j < x.segments.size(); ++j) {
            const Segment& g = x.segments[j];
            sqlite3_reset(seg.get());
            sqlite3_bind_int(seg.get(), 1, int(i));
            sqlite3_bind_int(seg.get(), 2, int(j));
            sqlite3_bind_int(seg.get(), 3, g.offset);
            sqlite3_bind_int(seg.get(), 4, g.length);
            sqlite3_bind_int(seg.get(), 5, g.mode);
            if ((rc = sqlite3_step(seg.get())) != SQLITE_DONE) return rc;
        }
    }
    for (size_t i = 0; i < desc.fields.size(); ++i) {
        const FieldDesc& f = desc.fields[i];
        sqlite3_reset(fld.get());
        sqlite3_bind_int(fld.get(), 1, int(i));
        // The name goes in as raw bytes and readDesc takes it back with columnBlob, so no text
        // encoding is applied on the way.
        bindBlob(fld.get(), 2, f.name);
        sqlite3_bind_int(fld.get(), 3, f.type);
        sqlite3_bind_int(fld.get(), 4, f.length);
        if ((rc = sqlite3_step(fld.get())) != SQLITE_DONE) return rc;
    }
    return SQLITE_OK;
}

// keyTable(12) gives "k12". Creating, checking and counting the key tables all take the name from
// here, so they agree.
std::string keyTable(int index) {
    std::string name(1, 'k');
    name += std::to_string(index);
    return name;
}

// Creates empty tables and the file's marks in the given schema; no keys are written. It starts no
// transaction of its own, so buildIndexDatabase wraps it in one.
int createIndexSchema(sqlite3* db, const char* schema, const std::vector<IndexDesc>& indexes,
                      const std::string& fileId, const std::string& generation,
                      const std::string& signature) {
    std::string sql = std::string("PRAGMA ") + schema +
                      ".application_id = " + std::to_string(kApplicationId) + "; CREATE TABLE " + schema +
                      ".meta(name TEXT PRIMARY KEY, value) WITHOUT ROWID;";
    for (size_t i = 0; i < indexes.size(); ++i) {
        // Keys in stored form (keys.h): a duplicate index's entries are told apart
        // by their record offset, held once, in rid.
        sql += std::string(" CREATE TABLE ") + schema + "." + keyTable(int(i)) +
               (indexes[i].duplicates
                    ? "(key BLOB NOT NULL, rid INTEGER NOT NULL, PRIMARY KEY(key, rid)) WITHOUT ROWID;"
                    : "(key BLOB PRIMARY KEY, rid INTEGER NOT NULL) WITHOUT ROWID;");
    }
    int rc = execSql(db, sql.c_str());
    // checkFormat compares the first three with what it expects. Session::verify compares fileid
    // and generation with the data file's to tell whether the two files belong together.
    const std::pair<const char*, std::string> metas[] = {
        {"format", kFormatName},    {"version", std::to_string(kFormatVersion)},
        {"kind", "index"},          {"fileid", fileId},
        {"generation", generation}, {"signature", signature},
    };
    for (const auto& [name, value] : metas) {
        // After a failure the remaining rounds do nothing, so the first error is the one returned.
        if (rc == SQLITE_OK) rc = writeMeta(db, schema, name, value);
    }
    return rc;
}

// Opens or creates the file at path and removes it on any failure, so path must name a file that
// may be lost. error is set just when the call fails.
int buildIndexDatabase(const std::string& path, const std::vector<IndexDesc>& indexes,
                       const std::string& fileId, const std::string& generation, const std::string& signature,
                       bool flush, std::string* error) {
    sqlite3* db = nullptr;
    int rc = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, &db);
    // A work file no one reads before it is in place: a failure removes it, so
    // it needs no journal, and only its last write needs the disk.
    if (rc == SQLITE_OK) {
        // With the journal off SQLite cannot undo a transaction, so a failure here ends in
        // deleting the file, not in a rollback. The single BEGIN gathers the writes into one
        // commit.
        rc = execSql(db, flush ? "PRAGMA journal_mode = OFF; PRAGMA synchronous = FULL; BEGIN;"
                               : "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN;");
    }
    if (rc == SQLITE_OK) rc = createIndexSchema(db, "main", indexes, fileId, generation, signature);
    if (rc == SQLITE_OK) rc = execSql(db, "COMMIT");
    if (rc != SQLITE_OK && error) *error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // Closing comes after the message is copied and before the file is removed. It also ends a
    // transaction left open by a failure.
    sqlite3_close(db);
    if (rc != SQLITE_OK) platform::native::remove(path);
    return rc;
}

std::string newFileId() {
    std::random_device rd;
    std::string id;
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        uint32_t v = rd();
        // Takes the low 16 bits of each value, lowest digit first: 0x1a2b gives "b2a1". Eight
        // values make 32 hex digits, 128 bits in all.
        for (int j = 0; j < 4; ++j) id += hex[(v >> (4 * j)) & 0xF];
    }
    return id;
}

void closeDatabase(sqlite3* db, bool exclusiveMode, const std::string& data, const std::string& index) {
    // In exclusive locking mode SQLite keeps the journal open, zeroed, and
    // flushes it once more when the connection closes. Back in normal mode a
    // read lets the journal go without that flush; the zeroed journal, which
    // SQLite never rolls back, is removed while the open lock (on the
    // connection's own descriptor) still keeps every other program out: once it
    // goes, a journal there may be another program's, begun with a header that
    // stays zero until its first flush.
    // A connection that never wrote holds no journal, and stale ones went when it
    // opened: it closes without that round. Nor is a file looked at again whose
    // journal the connection never held: the open lock kept every other program
    // from making one since the open's look.
    const bool mainHeld = journalHeldBy(db, "main");
    // An empty index path means no file is attached as idx, so that schema is not asked about.
    const bool indexHeld = !index.empty() && journalHeldBy(db, "idx");
    if (exclusiveMode && (mainHeld || indexHeld) && execSql(db, "PRAGMA locking_mode = NORMAL") == SQLITE_OK &&
        execSql(db, index.empty()
                        ? "SELECT 1 FROM main.meta"
                        : "SELECT (SELECT 1 FROM main.meta), (SELECT 1 FROM idx.meta)") == SQLITE_OK) {
        // The journal file is removed only if the connection held it before and has now let it go;
        // one still held is left alone.
        if (mainHeld && !journalHeldBy(db, "main")) removeStaleJournal(data);
        if (indexHeld && !journalHeldBy(db, "idx")) removeStaleJournal(index);
    }
    // Unlike sqlite3_close, this does not fail when statements are still unfinalized: the
    // connection then goes away with the last of them.
    sqlite3_close_v2(db);
}

// The suffix is the one SQLite gives a rollback journal. The result is dropped, so a missing
// journal is no error to the caller.
void removeJournal(const std::string& path) { platform::native::remove(path + "-journal"); }

int syncDirectoryOf(const std::string& path) { return platform::native::syncFolderOf(path); }

}  // namespace engine::detail
