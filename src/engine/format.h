// The stored form of the engine's files: the format marks, the meta values, the
// stored description of a data file and the schema of its index file.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/description.h"

namespace engine::detail {

constexpr const char* kFormatName = "migrata-isam";
constexpr int kFormatVersion = 2;               // 2: keys stored without trailing zero bytes
constexpr int32_t kApplicationId = 0x4D475254;  // "MGRT"

// Checks that a schema holds a file of ours of the given kind ("data", "index",
// "keys"): kOk, kUnknownFormat or kCorrupt.
int checkFormat(sqlite3* db, const char* schema, const char* kind, std::map<std::string, std::string>* meta);
// Checks that a schema holds every table (with its columns) a file of the kind
// ("data", "index" with that many key tables, "keys") is read and written
// through: SQLite's result code (SQLITE_ERROR for a missing table or column),
// and the missing table in *what.
int checkSchema(sqlite3* db, const char* schema, const char* kind, size_t indexes, std::string* what);
// Reads meta values of a schema ("main" or "idx").
int readMeta(sqlite3* db, const char* schema, std::map<std::string, std::string>* meta);
// The same through a statement of metaQuery(schema) kept by the caller (reset afterwards).
std::string metaQuery(const char* schema);
int readMetaWith(sqlite3_stmt* s, std::map<std::string, std::string>* meta);
int writeMeta(sqlite3* db, const char* schema, const std::string& name, const std::string& value);
// The same through a statement of metaWrite(schema) kept by the caller (reset afterwards).
std::string metaWrite(const char* schema);
int writeMetaWith(sqlite3_stmt* s, const std::string& name, const std::string& value);
// The stored description of a data file; known, when given, holds the data
// file's meta values the caller has just read.
int readDesc(sqlite3* db, FileDesc* desc, const std::map<std::string, std::string>* known = nullptr);
int writeDesc(sqlite3* db, const FileDesc& desc);
// Creates the schema of a fresh index database attached as `schema`: one key
// table per index, and its meta values.
int createIndexSchema(sqlite3* db, const char* schema, const std::vector<IndexDesc>& indexes,
                      const std::string& fileId, const std::string& generation, const std::string& signature);
// Writes a new, empty index file for a data file under a work name, without a
// journal (a failure removes it): SQLite's result code. With flush, the file is
// on the disk when it answers; without, the caller's later commit flushes it.
int buildIndexDatabase(const std::string& path, const std::vector<IndexDesc>& indexes,
                       const std::string& fileId, const std::string& generation, const std::string& signature,
                       bool flush, std::string* error);
std::string newFileId();
// The table name of index i in a data file's index database.
std::string keyTable(int index);

}  // namespace engine::detail
