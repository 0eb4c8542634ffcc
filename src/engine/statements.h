// SQLite statements and results as the engine uses them: prepared statements
// finalized with their object, resets at the end of a scope, blob binding and
// reading, and the engine answer of an SQLite result.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>

namespace engine::detail {

// A prepared statement, finalized with the object.
class Stmt {
public:
    Stmt() = default;
    ~Stmt();
    Stmt(Stmt&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Stmt& operator=(Stmt&& o) noexcept;
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    int prepare(sqlite3* db, std::string_view sql);
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }
    void finalize();

private:
    sqlite3_stmt* s_ = nullptr;
};

// Resets a statement when the scope ends. Values bound to it must outlive the
// scope (blobs are bound without a copy).
class StmtUse {
public:
    explicit StmtUse(sqlite3_stmt* s) : s_(s) {}
    ~StmtUse() {
        if (s_) sqlite3_reset(s_);
    }
    StmtUse(const StmtUse&) = delete;
    StmtUse& operator=(const StmtUse&) = delete;
    sqlite3_stmt* get() const { return s_; }

private:
    sqlite3_stmt* s_;
};

// Binds bytes without copying them: they must stay until the statement is reset.
void bindBlob(sqlite3_stmt* s, int i, std::string_view bytes);
// Binds a copy of the bytes, for statements that live on after the call.
void bindBlobCopy(sqlite3_stmt* s, int i, std::string_view bytes);
std::string columnBlob(sqlite3_stmt* s, int i);
std::string_view columnView(sqlite3_stmt* s, int i);

// Maps an SQLite result to an engine answer.
int answerFromSqlite(int rc);
// The system's code to report with a failed SQLite call: the errno of the disk
// call that failed where there was one (ENOSPC for a full disk), else rc itself.
int systemCodeOf(sqlite3* db, int rc);
int execSql(sqlite3* db, const char* sql);
// Attaches the database file at path under the schema name as (one of the
// engine's own names): SQLITE_DONE when attached, else SQLite's result.
int attachDatabase(sqlite3* db, const std::string& path, const char* as);

}  // namespace engine::detail
