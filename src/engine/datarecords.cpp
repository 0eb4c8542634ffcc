// A DataFile's records: adding, rewriting, removing, reading by offset and counting them.
#include "engine/datafile.h"

#include "engine/cursor.h"
#include "engine/statements.h"

namespace engine {

using namespace detail;

// Called by add between prepareWrite and finishWrite. Unique keys go in first, then the record
// row, then the keys of indexes that allow duplicates. lastOffset and the counter move only at the
// end, so an early return leaves them as they were. An assigned serial is written into the
// caller's own string.
int DataFile::Impl::doAdd(std::string* record, int64_t* rid, bool keepSequence) {
    Physical& f = *file;
    // A serial that is not assigned is read from the record instead, and a higher one still pushes
    // the counter at the end. With the counter at 7, an assigned record gets 8, a kept 20 moves
    // the counter to 20, and a kept 5 leaves it at 7.
    bool assign = f.serialOffset >= 0 && !options.keepCallerSequence && !keepSequence && !f.dataOnly;
    int64_t serial = 0;
    if (f.serialOffset >= 0) {
        if (assign) {
            serial = f.counter + 1;
            writeLittle(record, size_t(f.serialOffset), f.serialLength, uint64_t(serial));
        } else {
            serial = int64_t(readLittle(*record, size_t(f.serialOffset), f.serialLength));
        }
    }
    // Offsets go on from lastOffset, not from the highest row left: with records 1 to 3 and 3
    // removed, the next add takes 4, since doRemove leaves lastOffset alone.
    const int64_t offset = f.lastOffset + 1;
    int answer = kOk;
    size_t n = f.indexAttached ? f.desc.indexes.size() : 0;
    std::vector<std::string> keys(n);
    std::vector<bool> included(n, false);
    // Keys are built after the serial was written, because an index may cover that field. A record
    // that fails an index's condition gets no entry there, and included[i] keeps that answer for
    // both insert passes.
    for (size_t i = 0; i < n; ++i) {
        if (!f.conditions[i].evaluate(*record)) continue;
        included[i] = true;
        keys[i] = keyOfRecord(int(i), *record, offset);
    }
    // Unique keys go in first: the index refuses a key it holds, and what this
    // add already put in is taken out again, so a refusal changes nothing.
    std::vector<size_t> inserted;
    auto insertKey = [&](size_t i) {
        sqlite3_stmt* s = f.entryStmt(int(i), Physical::kInsertKey, keys[i], offset, &answer);
        if (s == nullptr) return answer;
        StmtUse use(s);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return kOk;
        // The low byte of an extended SQLite code is the primary code, so the mask catches each
        // kind of constraint. kDuplicateKey goes back without core->fail, because the two loops
        // below give it different meanings.
        return (rc & 0xFF) == SQLITE_CONSTRAINT ? kDuplicateKey : core->failSqlite(f.db, rc);
    };
    for (size_t i = 0; i < n; ++i) {
        if (!included[i] || f.desc.indexes[i].duplicates) continue;
        int a = insertKey(i);
        if (a == kDuplicateKey) {
            // With unique indexes 0 and 2, a refusal by index 2 finds only 0 in the list, so that
            // one key is deleted. The record row is not written yet and needs no undoing.
            for (size_t j : inserted) {
                sqlite3_stmt* d = f.entryStmt(int(j), Physical::kDeleteKey, keys[j], offset, &answer);
                if (d == nullptr) return answer;
                StmtUse use(d);
                int rc = sqlite3_step(d);
                if (rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
            }
            return core->fail(kDuplicateKey, 0, "index " + std::to_string(i));
        }
        if (a != kOk) return a;
        inserted.push_back(i);
    }
    sqlite3_stmt* ins = f.stmt("INSERT INTO main.records(id, data) VALUES(?1, ?2)", &answer);
    if (ins == nullptr) return answer;
    {
        StmtUse use(ins);
        sqlite3_bind_int64(ins, 1, offset);
        bindBlob(ins, 2, *record);
        int rc = sqlite3_step(ins);
        if (rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
    }
    for (size_t i = 0; i < n; ++i) {
        if (!included[i] || !f.desc.indexes[i].duplicates) continue;
        int a = insertKey(i);
        // Entries of these indexes are told apart by key and offset together, and the offset is
        // new, so a refusal means the index holds an entry for a record that did not exist.
        if (a == kDuplicateKey) return core->fail(kCorrupt, 0, "index " + std::to_string(i) + " out of step");
        if (a != kOk) return a;
    }
    *rid = offset;
    f.lastOffset = offset;
    f.offsetDirty = true;
    if (f.serialOffset >= 0 && serial > f.counter) {
        f.counter = serial;
        f.counterDirty = true;
    }
    f.recordsDirty = true;
    return kOk;
}

int DataFile::add(std::string* record, int64_t* offset, bool keepSequence) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    const FileDesc& desc = m.file->desc;
    // With variable-length records recordLength is a minimum: at 100, a record of 130 bytes passes
    // there but is refused in a fixed-length file.
    bool fits = desc.variableLength ? record->size() >= size_t(desc.recordLength)
                                    : record->size() == size_t(desc.recordLength);
    if (!fits) {
        return m.core->fail(
            kBadRecordLength, 0,
            std::to_string(record->size()) + " bytes for a record of " + std::to_string(desc.recordLength));
    }
    if (int a = m.file->prepareWrite()) return a;
    int64_t rid = 0;
    // finishWrite is handed the answer of doAdd whether good or bad, so a prepareWrite that
    // succeeded is always followed by it.
    int answer = m.file->finishWrite(m.doAdd(record, &rid, keepSequence), m.options.writeThrough);
    if (answer != kOk) return answer;
    Impl::Row row;
    row.rid = rid;
    m.setCurrent(kPhysicalOrder, row);
    m.curKeyValid = false;
    if (offset) *offset = rid;
    return kOk;
}

// Works in two phases: old and new keys are compared and each new unique key is looked up, then
// the row and the changed entries are written. A duplicate is thus found before the first write,
// and nothing has to be taken back.
int DataFile::Impl::doRewrite(std::string_view record) {
    Physical& f = *file;
    std::string old;
    int answer = kOk;
    int got = readData(curRid, &old, &answer);
    if (got < 0) return answer;
    if (got == 0) return core->fail(kRecordGone, 0, "offset " + std::to_string(curRid));
    struct Change {
        size_t index;
        bool hadOld, hasNew;
        std::string oldKey, newKey;
    };
    std::vector<Change> changes;
    if (f.indexAttached) {
        for (size_t i = 0; i < f.desc.indexes.size(); ++i) {
            Change c{i, f.conditions[i].evaluate(old), f.conditions[i].evaluate(record), {}, {}};
            if (c.hadOld) c.oldKey = keyOfRecord(int(i), old, curRid);
            if (c.hasNew) c.newKey = keyOfRecord(int(i), record, curRid);
            // An entry that stays the same is left alone. This also covers a record that met the
            // condition neither before nor after, as both keys are then empty.
            if (c.hadOld == c.hasNew && c.oldKey == c.newKey) continue;
            if (c.hasNew && !f.desc.indexes[i].duplicates) {
                sqlite3_stmt* s = f.entryStmt(int(i), Physical::kRidOfKey, c.newKey, curRid, &answer);
                if (s == nullptr) return answer;
                StmtUse use(s);
                int rc = sqlite3_step(s);
                if (rc == SQLITE_ROW && sqlite3_column_int64(s, 0) != curRid) {
                    return core->fail(kDuplicateKey, 0, "index " + std::to_string(i));
                }
                if (rc != SQLITE_ROW && rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
            }
            changes.push_back(std::move(c));
        }
    }
    sqlite3_stmt* up = f.stmt("UPDATE main.records SET data = ?1 WHERE id = ?2", &answer);
    if (up == nullptr) return answer;
    {
        StmtUse use(up);
        bindBlob(up, 1, record);
        sqlite3_bind_int64(up, 2, curRid);
        int rc = sqlite3_step(up);
        if (rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
    }
    for (const Change& c : changes) {
        // The flags differ when the rewrite carries the record into or out of an index's
        // condition; then only the insert or only the delete runs.
        if (c.hadOld) {
            sqlite3_stmt* s = f.entryStmt(int(c.index), Physical::kDeleteKey, c.oldKey, curRid, &answer);
            if (s == nullptr) return answer;
            StmtUse use(s);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
        }
        if (c.hasNew) {
            sqlite3_stmt* s = f.entryStmt(int(c.index), Physical::kInsertKey, c.newKey, curRid, &answer);
            if (s == nullptr) return answer;
            StmtUse use(s);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) {
                int a = core->failSqlite(f.db, rc);
                // The lookups above found the unique keys free, so a duplicate at this point is
                // reported as kCorrupt and not as the caller's mistake.
                return a == kDuplicateKey ? core->fail(kCorrupt, rc, "index out of step") : a;
            }
        }
    }
    f.recordsDirty = true;
    return kOk;
}

int DataFile::rewrite(std::string_view record) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    if (m.curRid == 0 || m.curDeleted) return m.core->fail(kNoCurrent);
    const FileDesc& desc = m.file->desc;
    bool fits = desc.variableLength ? record.size() >= size_t(desc.recordLength)
                                    : record.size() == size_t(desc.recordLength);
    if (!fits) return m.core->fail(kBadRecordLength, 0, std::to_string(record.size()) + " bytes");
    if (int a = m.file->prepareWrite()) return a;
    int answer = m.file->finishWrite(m.doRewrite(record), m.options.writeThrough);
    if (answer == kOk) m.curKeyValid = false;  // the record's keys may have moved
    return answer;
}

// Index entries are found through the keys of the stored record, so it is read before anything is
// deleted. Its bytes then move to ghost, from which buildCurrentKey can still build keys once
// remove has set curDeleted.
int DataFile::Impl::doRemove() {
    Physical& f = *file;
    std::string old;
    int answer = kOk;
    int got = readData(curRid, &old, &answer);
    if (got < 0) return answer;
    if (got == 0) return core->fail(kRecordGone, 0, "offset " + std::to_string(curRid));
    if (f.indexAttached) {
        for (size_t i = 0; i < f.desc.indexes.size(); ++i) {
            if (!f.conditions[i].evaluate(old)) continue;
            const std::string key = keyOfRecord(int(i), old, curRid);
            sqlite3_stmt* s = f.entryStmt(int(i), Physical::kDeleteKey, key, curRid, &answer);
            if (s == nullptr) return answer;
            StmtUse use(s);
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
        }
    }
    sqlite3_stmt* del = f.stmt("DELETE FROM main.records WHERE id = ?1", &answer);
    if (del == nullptr) return answer;
    StmtUse use(del);
    sqlite3_bind_int64(del, 1, curRid);
    int rc = sqlite3_step(del);
    if (rc != SQLITE_DONE) return core->failSqlite(f.db, rc);
    ghost = std::move(old);
    f.recordsDirty = true;
    return kOk;
}

int DataFile::remove() {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    if (m.curRid == 0 || m.curDeleted) return m.core->fail(kNoCurrent);
    if (int a = m.file->prepareWrite()) return a;
    int answer = m.file->finishWrite(m.doRemove(), m.options.writeThrough);
    // curRid keeps the removed record's offset, while rewrite, reread and a second remove now
    // answer kNoCurrent.
    if (answer == kOk) m.curDeleted = true;
    return answer;
}

int DataFile::readAt(int64_t offset, std::string* record) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    int answer = kOk;
    int got = offset > 0 ? m.readData(offset, record, &answer) : 0;
    if (got < 0) return answer;
    if (got == 0) return m.core->fail(kRecordGone, 0, "offset " + std::to_string(offset));
    if (int a = m.wrongLength(record, offset)) return a;
    // Reading the record that is already current keeps its index, so steps in that key order can
    // go on from it; another offset switches to physical order.
    if (offset != m.curRid || m.curDeleted) {
        Impl::Row row;
        row.rid = offset;
        m.setCurrent(kPhysicalOrder, row);
    }
    // In physical order the key is the offset itself, big-endian so that byte order equals numeric
    // order: 255 sorts before 256, which little-endian bytes would reverse. For an index the key
    // is marked invalid, and the next step works it out.
    m.curKeyValid = m.curIndex == kPhysicalOrder;
    if (m.curKeyValid) m.curKey = Impl::bigEndian(offset);
    return kOk;
}

int DataFile::reread(std::string* record) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    if (m.curRid == 0 || m.curDeleted) return m.core->fail(kNoCurrent);
    int answer = kOk;
    int got = m.readData(m.curRid, record, &answer);
    if (got < 0) return answer;
    if (got == 0) return m.core->fail(kRecordGone, 0, "offset " + std::to_string(m.curRid));
    return m.wrongLength(record, m.curRid);
}

int64_t DataFile::currentOffset() const {
    const Impl& m = *impl_;
    return m.curDeleted ? 0 : m.curRid;
}

void DataFile::clearCurrent() {
    Impl& m = *impl_;
    m.curRid = 0;
    m.curKeyValid = false;
    m.curDeleted = false;
    m.ghost.clear();
    m.dropLive();
}

void DataFile::releaseMemory() {
    Impl& m = *impl_;
    if (m.check() == kOk) sqlite3_db_release_memory(m.file->db);
}

// Meant for queries that yield one row. An aggregate without GROUP BY does so even over an empty
// table, hence a missing row counts as an SQLite failure.
int DataFile::Impl::singleValue(const std::string& sql, int64_t* value) {
    int answer = kOk;
    sqlite3_stmt* s = file->stmt(sql, &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return core->failSqlite(file->db, rc);
    *value = sqlite3_column_int64(s, 0);
    return kOk;
}

int DataFile::count(int64_t* records) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    return m.singleValue("SELECT count(*) FROM main.records", records);
}

int DataFile::highestOffset(int64_t* offset) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    // max over no rows is NULL, which ifnull turns into 0. The result is the highest offset still
    // present, which can be lower than the last one given out.
    return m.singleValue("SELECT ifnull(max(id), 0) FROM main.records", offset);
}

}  // namespace engine
