// The anchor the whole-run benches measure the conversion against: a plain
// SQLite copy of every data file of a folder (each table and index of both of
// its databases into a new file, one transaction a file, synchronous = FULL).
#pragma once

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace benchsupport {

namespace fs = std::filesystem;

inline bool isEngineFile(const fs::path& path) {
    char head[16] = {};
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const bool whole = std::fread(head, 1, sizeof head, f) == sizeof head;
    std::fclose(f);
    return whole && std::memcmp(head, "SQLite format 3", 16) == 0;
}

inline bool exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "sqlite: %s: %s\n", sql.c_str(), error ? error : "?");
    sqlite3_free(error);
    return false;
}

// Every table of the database copied into a new file with the same schema and
// indexes, in one transaction, as plain SQLite does it with its defaults.
inline bool sqliteCopy(const fs::path& from, const fs::path& to) {
    sqlite3* db = nullptr;
    if (sqlite3_open(to.c_str(), &db) != SQLITE_OK) return false;
    std::string quoted = from.string();
    for (size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 2) quoted.insert(at, "'");
    bool ok = exec(db, "PRAGMA synchronous = FULL; ATTACH '" + quoted + "' AS old; BEGIN");
    std::vector<std::pair<std::string, std::string>> tables;
    std::vector<std::string> indexes;
    sqlite3_stmt* st = nullptr;
    if (ok && sqlite3_prepare_v2(db, "SELECT type, name, sql FROM old.sqlite_master WHERE sql NOT NULL", -1,
                                 &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
            if (name.rfind("sqlite_", 0) == 0) continue;
            if (type == "table") tables.emplace_back(name, sql);
            if (type == "index") indexes.push_back(sql);
        }
        sqlite3_finalize(st);
    }
    for (const auto& [name, sql] : tables)
        ok = ok && exec(db, sql) &&
             exec(db, "INSERT INTO main.\"" + name + "\" SELECT * FROM old.\"" + name + "\"");
    for (const std::string& sql : indexes) ok = ok && exec(db, sql);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

inline bool sqliteCopyAll(const std::string& folder, const std::string& into) {
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file() || !isEngineFile(e.path())) continue;
        const fs::path target = fs::path(into) / fs::relative(e.path(), folder);
        fs::create_directories(target.parent_path());
        if (!sqliteCopy(e.path(), target)) return false;
    }
    ::sync();
    return true;
}

}  // namespace benchsupport
