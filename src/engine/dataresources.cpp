// A DataFile's resource records: reading (locked or not), adding, updating and deleting them.
#include "engine/datafile.h"

#include "engine/cursor.h"
#include "engine/statements.h"

namespace engine {

using namespace detail;

namespace {

// The column numbers follow the SELECT list that both readers use: id, type, number, name, data.
void readResourceRow(sqlite3_stmt* s, Resource* out) {
    out->offset = sqlite3_column_int64(s, 0);
    out->type = uint32_t(sqlite3_column_int64(s, 1));
    out->number = uint32_t(sqlite3_column_int64(s, 2));
    out->name = columnBlob(s, 3);
    out->data = columnBlob(s, 4);
}

// The one resource a bound statement finds, locked when asked; the statement
// is reset before the lock is taken.
template <class Opener>
int readOneResource(Opener& m, sqlite3_stmt* s, Resource* out, bool lockIt) {
    Resource r;
    {
        StmtUse use(s);
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return m.core->fail(kResourceNotFound);
        if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
        readResourceRow(s, &r);
    }
    // The output is filled only once the lock is held, so a refused lock leaves the caller's
    // Resource as it was. Without lockIt no lock is looked at, and a resource held by another
    // opener can still be read.
    if (lockIt) {
        if (int a = m.lockIn(true, r.offset)) return a;
    }
    *out = std::move(r);
    return kOk;
}

}  // namespace

int DataFile::readResource(uint32_t type, uint32_t number, Resource* out, bool lockIt) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    int answer = kOk;
    sqlite3_stmt* s = m.file->stmt(
        "SELECT id, type, number, name, data FROM main.resources WHERE type = ?1 AND number = ?2", &answer);
    if (s == nullptr) return answer;
    sqlite3_bind_int64(s, 1, type);
    sqlite3_bind_int64(s, 2, number);
    return readOneResource(m, s, out, lockIt);
}

int DataFile::readResourceAt(int64_t offset, Resource* out, bool lockIt) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    int answer = kOk;
    sqlite3_stmt* s =
        m.file->stmt("SELECT id, type, number, name, data FROM main.resources WHERE id = ?1", &answer);
    if (s == nullptr) return answer;
    sqlite3_bind_int64(s, 1, offset);
    return readOneResource(m, s, out, lockIt);
}

int DataFile::addResource(uint32_t type, uint32_t number, std::string_view name, std::string_view data,
                          int64_t* offset) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (int a = m.file->prepareWrite()) return a;
    int answer = kOk;
    sqlite3_stmt* s =
        m.file->stmt("INSERT INTO main.resources(type, number, name, data) VALUES(?1, ?2, ?3, ?4)", &answer);
    int64_t id = 0;
    // A statement that could not be prepared has left its error in answer; control still reaches
    // finishWrite below, so that prepareWrite is matched on failure too.
    if (s != nullptr) {
        StmtUse use(s);
        sqlite3_bind_int64(s, 1, type);
        sqlite3_bind_int64(s, 2, number);
        bindBlob(s, 3, name);
        bindBlob(s, 4, data);
        int rc = sqlite3_step(s);
        // The low byte is the primary result code. A constraint failure is reported as a type and
        // number already in use, and the message names the pair, such as 5/12.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
            answer = m.core->fail(kResourceExists, 0, std::to_string(type) + "/" + std::to_string(number));
        } else if (rc != SQLITE_DONE) {
            answer = m.core->failSqlite(m.file->db, rc);
        } else {
            // The rowid is fetched at once, because SQLite keeps it per connection and a later
            // insert there would replace it.
            id = sqlite3_last_insert_rowid(m.file->db);
        }
    }
    answer = m.file->finishWrite(answer, m.options.writeThrough);
    // The offset is handed out only after finishWrite has agreed, so a failed add leaves the
    // caller's variable unchanged.
    if (answer == kOk && offset) *offset = id;
    return answer;
}

int DataFile::updateResource(uint32_t type, uint32_t number, std::string_view name, std::string_view data) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (int a = m.file->prepareWrite()) return a;
    int answer = kOk;
    int64_t id = 0;
    sqlite3_stmt* s = m.file->stmt(
        "UPDATE main.resources SET name = ?3, data = ?4 WHERE type = ?1 AND number = ?2 RETURNING id",
        &answer);
    if (s != nullptr) {
        StmtUse use(s);
        sqlite3_bind_int64(s, 1, type);
        sqlite3_bind_int64(s, 2, number);
        bindBlob(s, 3, name);
        bindBlob(s, 4, data);
        int rc = sqlite3_step(s);
        // RETURNING yields a row for the updated resource, and the second step runs the statement
        // on to SQLITE_DONE; without it the check below would take the row for an error. When
        // nothing matched, the first step answers SQLITE_DONE at once and id stays 0.
        if (rc == SQLITE_ROW) {
            id = sqlite3_column_int64(s, 0);
            rc = sqlite3_step(s);
        }
        if (rc != SQLITE_DONE) {
            answer = m.core->failSqlite(m.file->db, rc);
        } else if (id == 0) {
            answer = m.core->fail(kResourceMissing, 0, std::to_string(type) + "/" + std::to_string(number));
        }
    }
    answer = m.file->finishWrite(answer, m.options.writeThrough);
    // Writing the resource back ends the hold a locked read took.
    if (answer == kOk) {
        // No hold is required for an update: a resource that was not locked, or that another
        // opener holds, skips the release. Otherwise the lock goes through freeLock, as in
        // unlockIn.
        auto it = m.file->resourceLocks.find(id);
        if (it != m.file->resourceLocks.end() && it->second == m.id) m.core->freeLock(m.file, true, id, m.id);
    }
    return answer;
}

int DataFile::deleteResource(uint32_t type, uint32_t number) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (int a = m.file->prepareWrite()) return a;
    int answer = kOk;
    sqlite3_stmt* s = m.file->stmt("DELETE FROM main.resources WHERE type = ?1 AND number = ?2", &answer);
    if (s != nullptr) {
        StmtUse use(s);
        sqlite3_bind_int64(s, 1, type);
        sqlite3_bind_int64(s, 2, number);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            // A DELETE ends with SQLITE_DONE even when it matched nothing, so the count of changed
            // rows tells a missing resource apart. It has to be read before another write on this
            // connection sets it anew.
            answer = m.core->failSqlite(m.file->db, rc);
        } else if (sqlite3_changes(m.file->db) == 0) {
            answer = m.core->fail(kResourceNotFound);
        }
    }
    return m.file->finishWrite(answer, m.options.writeThrough);
}

int DataFile::unlockResource(int64_t offset) { return impl_->unlockIn(true, offset); }

}  // namespace engine
