// A DataFile's internals: its cursor over a physical file (current index, key
// and record, the statement still stepping, its key sets) and its record writes
// and locks.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core.h"
#include "engine/datafile.h"
#include "engine/physical.h"
#include "engine/statements.h"

namespace engine {

struct DataFile::Impl : detail::Opener, detail::CursorHolder {
    Impl(std::shared_ptr<detail::Core> core, std::shared_ptr<detail::Physical> file,
         const OpenOptions& options);
    ~Impl() override;

    void detach() override;
    void dropLive() override;
    int close();

    // One row of an index (or of physical order, whose key is the offset, big-endian).
    struct Row {
        int64_t rid = 0;
        std::string key;
    };
    enum class Q { AscGe, AscGt, AscAll, DescLt, DescLe, DescAll };

    int check() const;
    int checkRecords() const;
    int checkIndex(int index, bool physicalAllowed) const;
    const IndexDesc& indexDesc(int index) const { return file->desc.indexes[size_t(index)]; }
    int engineKey(int index, std::string_view key, KeyForm form, std::string* out) const;
    std::string keyOfRecord(int index, std::string_view record, int64_t rid) const;

    // The offset as a key of physical order: big-endian.
    static std::string bigEndian(int64_t offset);
    // An entry compared with a bound in stored form bound at ?first (and the
    // offset at ?first+1 for duplicate indexes, whose entries are (key, rid)).
    static std::string entryComparison(bool duplicates, const char* alias, const char* op, int first);

    sqlite3_stmt* ownStmt(int index, Q q, int* answer);
    int fetch(int index, Q q, std::string_view bound, Row* row, std::string* record);
    bool liveAt(int index, bool asc, const std::string& key) const;
    int continueLive(Row* row, std::string* record);
    void readRow(sqlite3_stmt* s, int index, Row* row, std::string* record) const;
    // kIndexMismatch (reported) when the row of an index holds a key whose record
    // is gone, else kOk.
    int danglingEntry(sqlite3_stmt* s, int index);
    // kBadRecordLength when a record read holds a length the file does not
    // allow (damaged data a rebuild sets aside), else kOk.
    int wrongLength(const std::string* record, int64_t rid) const;
    int keyOfCurrent(int index, std::string* key);
    void setCurrent(int index, const Row& row);
    int readData(int64_t rid, std::string* record, int* answer);
    // The one number a query answers.
    int singleValue(const std::string& sql, int64_t* value);
    // The last row whose key starts with the prefix or sorts before it.
    int fetchLastUpTo(int index, std::string_view prefix, Row* row, std::string* record);
    // The answer of a fetch, made kNoKey (dropping the live statement) when the row
    // found lies outside the prefix.
    int withinPrefix(int answer, const Row& row, std::string_view prefix);
    // Key sets: startSet defines the current set on the index and prefix and goes to
    // its first (asc) or last record; moveInSet goes on to the next or previous one,
    // from a set not yet positioned to its first or last.
    int startSet(int index, std::string_view prefix, KeyForm form, bool asc, std::string* record);
    int moveInSet(bool asc, std::string* record);

    int doAdd(std::string* record, int64_t* rid, bool keepSequence = false);
    int doRewrite(std::string_view record);
    int doRemove();
    int lockIn(bool resource, int64_t offset);
    int unlockIn(bool resource, int64_t offset);

    std::shared_ptr<detail::Core> core;
    std::shared_ptr<detail::Physical> file;
    OpenOptions options;
    uint64_t id = 0;

    // Current record: its offset, the key it was reached by (for stepping on), and
    // after a delete the record as it was, so that next and previous step on.
    int64_t curRid = 0;
    int curIndex = kPhysicalOrder;
    std::string curKey;
    bool curKeyValid = false;
    bool curDeleted = false;
    std::string ghost;
    // The row a step reads into, kept so that its key's room serves the next step.
    Row stepRow;

    // The statement still stepping, when the file allows it to stay open.
    sqlite3_stmt* live = nullptr;
    int liveIndex = 0;
    bool liveAsc = true;
    uint64_t liveChanges = 0;
    std::string liveKey;

    std::unordered_map<int, detail::Stmt> stmts;  // by index * 8 + query kind

    struct KeySet {
        int index = 0;
        std::string prefix;
        std::string key;
        bool defined = false;
        bool positioned = false;
    };
    std::map<int, KeySet> sets;
    int currentSet = 0;
};

}  // namespace engine
