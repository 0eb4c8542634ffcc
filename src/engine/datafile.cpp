#include "engine/datafile.h"

#include <errno.h>

#include <algorithm>

#include "engine/cursor.h"
#include "engine/format.h"
#include "engine/statements.h"
#include "platform/native.h"

namespace engine {

using namespace detail;

namespace {

std::string bigEndian(int64_t v) {
    std::string s;
    appendOffset(&s, v);
    return s;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

int queryKind(DataFile::Impl::Q q) { return int(q); }

// A column's bytes into the caller's string, whose room is used again.
void assignBlob(std::string* out, sqlite3_stmt* s, int i) {
    const std::string_view bytes = columnView(s, i);
    out->assign(bytes.data(), bytes.size());
}

// An entry compared with a bound in stored form bound at ?first (and the
// offset at ?first+1 for duplicate indexes, whose entries are (key, rid)).
std::string entryComparison(bool duplicates, const char* alias, const char* op, int first) {
    const std::string a(alias), n = std::to_string(first);
    if (!duplicates) return a + "key " + op + " ?" + n;
    return "(" + a + "key, " + a + "rid) " + op + " (?" + n + ", ?" + std::to_string(first + 1) + ")";
}

const char* boundOperator(Bound op) {
    switch (op) {
        case Bound::AtLeast:
            return ">=";
        case Bound::Greater:
            return ">";
        case Bound::Less:
            return "<";
        default:
            return "<=";
    }
}

void bindBound(sqlite3_stmt* s, int first, const StoredBound& b, bool duplicates) {
    bindBlob(s, first, b.key);
    if (duplicates) sqlite3_bind_int64(s, first + 1, b.rid);
}

}  // namespace

// ---------------------------------------------------------------- life

DataFile::Impl::Impl(std::shared_ptr<Core> c, std::shared_ptr<Physical> f, const OpenOptions& o)
    : core(std::move(c)), file(std::move(f)), options(o) {
    id = core->nextOpenerId++;
    core->liveOpeners.insert(this);
    file->cursors.push_back(this);
}

DataFile::Impl::~Impl() { close(); }

void DataFile::Impl::dropLive() {
    if (live != nullptr) sqlite3_reset(live);
    live = nullptr;
}

int DataFile::Impl::close() {
    if (!file) return kOk;
    dropLive();
    stmts.clear();
    for (bool resource : {false, true}) {
        auto& table = resource ? file->resourceLocks : file->recordLocks;
        std::vector<int64_t> mine;
        for (const auto& [offset, owner] : table) {
            if (owner == id) mine.push_back(offset);
        }
        for (int64_t offset : mine) core->freeLock(file, resource, offset, id);
    }
    auto& cs = file->cursors;
    cs.erase(std::remove(cs.begin(), cs.end(), static_cast<CursorHolder*>(this)), cs.end());
    core->liveOpeners.erase(this);
    std::shared_ptr<Physical> f = std::move(file);
    file.reset();
    return f->db != nullptr ? core->releasePhysical(f) : kOk;
}

void DataFile::Impl::detach() { close(); }

DataFile::DataFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DataFile::~DataFile() = default;

int DataFile::close() { return impl_->close(); }
bool DataFile::isOpen() const { return impl_->file != nullptr; }

const Paths& DataFile::paths() const {
    static const Paths none;
    return impl_->file ? impl_->file->paths : none;
}

const FileDesc& DataFile::desc() const {
    static const FileDesc none;
    return impl_->file ? impl_->file->desc : none;
}

uint32_t DataFile::fileMode() const { return impl_->file ? impl_->file->desc.fileMode : 0; }
int DataFile::indexCount() const { return impl_->file ? int(impl_->file->desc.indexes.size()) : 0; }

// ---------------------------------------------------------------- checks and keys

int DataFile::Impl::check() const {
    if (!file || file->db == nullptr) return core->fail(kNotOpen);
    return kOk;
}

int DataFile::Impl::checkRecords() const {
    if (int a = check()) return a;
    if (options.raw) return core->fail(kNotAllowed, 0, "records are not reached through a raw open");
    return kOk;
}

int DataFile::Impl::checkIndex(int index, bool physicalAllowed) const {
    if (int a = checkRecords()) return a;
    if (index == kPhysicalOrder && physicalAllowed) return kOk;
    if (index < 0 || size_t(index) >= file->desc.indexes.size()) {
        return core->fail(kBadIndex, 0, "index " + std::to_string(index));
    }
    if (!file->indexAttached) {
        return core->fail(kNotAllowed, 0, "the file was opened without its index file");
    }
    return kOk;
}

int DataFile::Impl::engineKey(int index, std::string_view key, KeyForm form, std::string* out) const {
    const IndexDesc& ix = indexDesc(index);
    size_t full = size_t(keyLength(ix)) + (ix.duplicates ? kDuplicateSuffix : 0);
    if (key.size() > full) return core->fail(kBadKey, 0, "key of " + std::to_string(key.size()) + " bytes");
    *out = form == KeyForm::Program ? toEngineForm(ix, key) : std::string(key);
    return kOk;
}

std::string DataFile::Impl::keyOfRecord(int index, std::string_view record, int64_t rid) const {
    if (index == kPhysicalOrder) return bigEndian(rid);
    const IndexDesc& ix = indexDesc(index);
    std::string key = toEngineForm(ix, programKey(ix, file->desc.recordLength, record));
    if (ix.duplicates) appendOffset(&key, rid);
    return key;
}

// ---------------------------------------------------------------- cursor plumbing

sqlite3_stmt* DataFile::Impl::ownStmt(int index, Q q, int* answer) {
    int slot = (index + 1) * 8 + queryKind(q);
    auto it = stmts.find(slot);
    if (it != stmts.end()) return it->second.get();
    const char* op = nullptr;
    bool asc = true;
    switch (q) {
        case Q::AscGe:
            op = ">=";
            break;
        case Q::AscGt:
            op = ">";
            break;
        case Q::AscAll:
            break;
        case Q::DescLt:
            op = "<";
            asc = false;
            break;
        case Q::DescLe:
            op = "<=";
            asc = false;
            break;
        case Q::DescAll:
            asc = false;
            break;
    }
    const char* dir = asc ? " ASC" : " DESC";
    std::string sql;
    if (index == kPhysicalOrder) {
        sql = "SELECT id, data FROM main.records";
        if (op) sql += std::string(" WHERE id ") + op + " ?1";
        sql += std::string(" ORDER BY id") + dir;
    } else {
        // An outer join, so that an entry whose record is gone is met and reported
        // rather than passed over.
        const bool dup = indexDesc(index).duplicates;
        sql = "SELECT i.key, i.rid, r.data FROM idx." + keyTable(index) +
              " AS i LEFT JOIN main.records AS r ON r.id = i.rid";
        if (op) sql += " WHERE " + entryComparison(dup, "i.", op, 1);
        sql += std::string(" ORDER BY i.key") + dir;
        if (dup) sql += std::string(", i.rid") + dir;
    }
    Stmt s;
    int rc = s.prepare(file->db, sql);
    if (rc != SQLITE_OK) {
        *answer = core->failSqlite(file->db, rc);
        return nullptr;
    }
    sqlite3_stmt* p = s.get();
    stmts.emplace(slot, std::move(s));
    return p;
}

void DataFile::Impl::readRow(sqlite3_stmt* s, int index, Row* row, std::string* record) const {
    if (index == kPhysicalOrder) {
        row->rid = sqlite3_column_int64(s, 0);
        row->key = bigEndian(row->rid);
        if (record) assignBlob(record, s, 1);
    } else {
        row->rid = sqlite3_column_int64(s, 1);
        engineFromStored(indexDesc(index), columnView(s, 0), row->rid, &row->key);
        if (record) assignBlob(record, s, 2);
    }
}

int DataFile::Impl::danglingEntry(sqlite3_stmt* s, int index) {
    if (index == kPhysicalOrder || sqlite3_column_type(s, 2) != SQLITE_NULL) return kOk;
    const int64_t rid = sqlite3_column_int64(s, 1);
    return core->fail(kIndexMismatch, 0,
                      "index " + std::to_string(index) + " of " + file->paths.index +
                          " holds a key of offset " + std::to_string(rid) +
                          ", which has no record; rebuild the index");
}

int DataFile::Impl::wrongLength(const std::string* record, int64_t rid) const {
    if (!record) return kOk;
    const FileDesc& desc = file->desc;
    const bool fits = desc.variableLength ? record->size() >= size_t(desc.recordLength)
                                          : record->size() == size_t(desc.recordLength);
    if (fits) return kOk;
    return core->fail(kBadRecordLength, 0,
                      "the record at offset " + std::to_string(rid) + " of " + file->paths.data + " holds " +
                          std::to_string(record->size()) + " bytes for a record of " +
                          std::to_string(desc.recordLength) + "; rebuild the file");
}

int DataFile::Impl::fetch(int index, Q q, std::string_view bound, Row* row, std::string* record) {
    dropLive();
    int answer = kOk;
    const bool bounded = q != Q::AscAll && q != Q::DescAll;
    StoredBound stored;
    if (bounded && index != kPhysicalOrder) {
        static constexpr Bound kOps[] = {Bound::AtLeast, Bound::Greater, Bound::AtLeast,
                                         Bound::Less,    Bound::AtMost,  Bound::Less};
        stored = storedBound(indexDesc(index), bound, kOps[queryKind(q)]);
        static constexpr Q kQueries[] = {Q::AscGe, Q::AscGt, Q::DescLt, Q::DescLe};
        q = kQueries[int(stored.op)];
    }
    sqlite3_stmt* s = ownStmt(index, q, &answer);
    if (s == nullptr) return answer;
    sqlite3_reset(s);
    if (bounded) {
        if (index == kPhysicalOrder) {
            sqlite3_bind_int64(s, 1, offsetFromSuffix(bound));
        } else {
            bindBlobCopy(s, 1, stored.key);  // the statement may keep stepping after this call
            if (indexDesc(index).duplicates) sqlite3_bind_int64(s, 2, stored.rid);
        }
    }
    int rc = sqlite3_step(s);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(s);
        return core->fail(kNoKey);
    }
    if (rc != SQLITE_ROW) {
        answer = core->failSqlite(file->db, rc);
        sqlite3_reset(s);
        return answer;
    }
    if ((answer = danglingEntry(s, index)) != kOk) {
        sqlite3_reset(s);
        return answer;
    }
    readRow(s, index, row, record);
    if ((answer = wrongLength(record, row->rid)) != kOk) {
        sqlite3_reset(s);
        return answer;
    }
    if (file->keepsStatements()) {
        live = s;
        liveIndex = index;
        liveAsc = q == Q::AscGe || q == Q::AscGt || q == Q::AscAll;
        liveChanges = file->changes;
        liveKey = row->key;
    } else {
        sqlite3_reset(s);
    }
    return kOk;
}

bool DataFile::Impl::liveAt(int index, bool asc, const std::string& key) const {
    return live != nullptr && liveIndex == index && liveAsc == asc && liveChanges == file->changes &&
           liveKey == key;
}

int DataFile::Impl::continueLive(Row* row, std::string* record) {
    int rc = sqlite3_step(live);
    if (rc == SQLITE_ROW) {
        if (int answer = danglingEntry(live, liveIndex)) {
            dropLive();
            return answer;
        }
        readRow(live, liveIndex, row, record);
        if (int answer = wrongLength(record, row->rid)) {
            dropLive();
            return answer;
        }
        liveKey = row->key;
        return kOk;
    }
    dropLive();
    if (rc == SQLITE_DONE) return core->fail(kNoKey);
    return core->failSqlite(file->db, rc);
}

void DataFile::Impl::setCurrent(int index, const Row& row) {
    curRid = row.rid;
    curIndex = index;
    curKey = row.key;
    curKeyValid = true;
    curDeleted = false;
    ghost.clear();
}

int DataFile::Impl::readData(int64_t rid, std::string* record, int* answer) {
    sqlite3_stmt* s = file->stmt("SELECT data FROM main.records WHERE id = ?1", answer);
    if (s == nullptr) return -1;
    StmtUse use(s);
    sqlite3_bind_int64(s, 1, rid);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        if (record) *record = columnBlob(s, 0);
        return 1;
    }
    if (rc == SQLITE_DONE) return 0;
    *answer = core->failSqlite(file->db, rc);
    return -1;
}

int DataFile::Impl::keyOfCurrent(int index, std::string* key) {
    if (curIndex == index && curKeyValid) {
        *key = curKey;
        return kOk;
    }
    if (index == kPhysicalOrder) {
        *key = bigEndian(curRid);
        return kOk;
    }
    std::string data;
    if (curDeleted) {
        data = ghost;
    } else {
        int answer = kOk;
        int got = readData(curRid, &data, &answer);
        if (got < 0) return answer;
        if (got == 0) return core->fail(kNoCurrent, 0, "the current record no longer exists");
    }
    *key = keyOfRecord(index, data, curRid);
    return kOk;
}

// ---------------------------------------------------------------- records

int DataFile::Impl::doAdd(std::string* record, int64_t* rid, bool keepSequence) {
    Physical& f = *file;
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
    const int64_t offset = f.lastOffset + 1;
    int answer = kOk;
    size_t n = f.indexAttached ? f.desc.indexes.size() : 0;
    std::vector<std::string> keys(n);
    std::vector<bool> included(n, false);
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
        return (rc & 0xFF) == SQLITE_CONSTRAINT ? kDuplicateKey : core->failSqlite(f.db, rc);
    };
    for (size_t i = 0; i < n; ++i) {
        if (!included[i] || f.desc.indexes[i].duplicates) continue;
        int a = insertKey(i);
        if (a == kDuplicateKey) {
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
    bool fits = desc.variableLength ? record->size() >= size_t(desc.recordLength)
                                    : record->size() == size_t(desc.recordLength);
    if (!fits) {
        return m.core->fail(
            kBadRecordLength, 0,
            std::to_string(record->size()) + " bytes for a record of " + std::to_string(desc.recordLength));
    }
    if (int a = m.file->prepareWrite()) return a;
    int64_t rid = 0;
    int answer = m.file->finishWrite(m.doAdd(record, &rid, keepSequence), m.options.writeThrough);
    if (answer != kOk) return answer;
    Impl::Row row;
    row.rid = rid;
    m.setCurrent(kPhysicalOrder, row);
    m.curKeyValid = false;
    if (offset) *offset = rid;
    return kOk;
}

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
    if (offset != m.curRid || m.curDeleted) {
        Impl::Row row;
        row.rid = offset;
        m.setCurrent(kPhysicalOrder, row);
    }
    m.curKeyValid = m.curIndex == kPhysicalOrder;
    if (m.curKeyValid) m.curKey = bigEndian(offset);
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
    return m.singleValue("SELECT ifnull(max(id), 0) FROM main.records", offset);
}

// ---------------------------------------------------------------- keys

int DataFile::search(int index, Search mode, std::string_view key, KeyForm form, std::string* record) {
    Impl& m = *impl_;
    if (int a = m.checkIndex(index, false)) return a;
    std::string k;
    if (int a = m.engineKey(index, key, form, &k)) return a;
    using Q = Impl::Q;
    Impl::Row row;
    int answer;
    switch (mode) {
        case Search::Equal:
            answer = m.withinPrefix(m.fetch(index, Q::AscGe, k, &row, record), row, k);
            break;
        case Search::GreaterOrEqual:
            answer = m.fetch(index, Q::AscGe, k, &row, record);
            break;
        case Search::Greater: {
            auto succ = prefixSuccessor(k);
            answer = succ ? m.fetch(index, Q::AscGe, *succ, &row, record) : m.core->fail(kNoKey);
            break;
        }
        case Search::LessOrEqual:
            answer = m.fetchLastUpTo(index, k, &row, record);
            break;
        case Search::Less:
            answer = k.empty() ? m.core->fail(kNoKey) : m.fetch(index, Q::DescLt, k, &row, record);
            break;
        default:
            answer = m.core->fail(kNotAllowed);
    }
    if (answer == kOk) {
        m.setCurrent(index, row);
    } else if (answer == kNoKey) {
        m.curRid = 0;
        m.curKeyValid = false;
    }
    return answer;
}

int DataFile::step(int index, Step direction, std::string* record) {
    Impl& m = *impl_;
    if (int a = m.checkIndex(index, true)) return a;
    using Q = Impl::Q;
    if (m.curRid == 0 && direction == Step::Next) direction = Step::First;
    if (m.curRid == 0 && direction == Step::Previous) direction = Step::Last;
    Impl::Row& row = m.stepRow;
    int answer;
    if (direction == Step::First || direction == Step::Last) {
        answer = m.fetch(index, direction == Step::First ? Q::AscAll : Q::DescAll, {}, &row, record);
        if (answer == kNoKey) clearCurrent();
    } else if (bool asc = direction == Step::Next;
               m.curIndex == index && m.curKeyValid && m.liveAt(index, asc, m.curKey)) {
        // Stepping on where the statement stopped: the key we stand on is at hand.
        answer = m.continueLive(&row, record);
    } else {
        std::string key;
        answer = m.keyOfCurrent(index, &key);
        if (answer != kOk) return answer;
        if (m.liveAt(index, asc, key)) {
            answer = m.continueLive(&row, record);
        } else {
            answer = m.fetch(index, asc ? Q::AscGt : Q::DescLt, key, &row, record);
        }
    }
    if (answer == kOk) m.setCurrent(index, row);
    return answer;
}

int DataFile::useSet(int number) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    m.currentSet = number;
    return kOk;
}

int DataFile::Impl::fetchLastUpTo(int index, std::string_view prefix, Row* row, std::string* record) {
    auto succ = prefixSuccessor(prefix);
    return succ ? fetch(index, Q::DescLt, *succ, row, record) : fetch(index, Q::DescAll, {}, row, record);
}

int DataFile::Impl::withinPrefix(int answer, const Row& row, std::string_view prefix) {
    if (answer != kOk || startsWith(row.key, prefix)) return answer;
    dropLive();
    return core->fail(kNoKey);
}

int DataFile::Impl::startSet(int index, std::string_view prefix, KeyForm form, bool asc,
                             std::string* record) {
    if (int a = checkIndex(index, false)) return a;
    KeySet& s = sets[currentSet];
    s = KeySet{};
    s.index = index;
    s.defined = true;
    if (int a = engineKey(index, prefix, form, &s.prefix)) return a;
    return moveInSet(asc, record);
}

int DataFile::Impl::moveInSet(bool asc, std::string* record) {
    auto it = sets.find(currentSet);
    if (it == sets.end() || !it->second.defined) return core->fail(kNoCurrent, 0, "no key set");
    KeySet& s = it->second;
    if (int a = checkIndex(s.index, false)) return a;
    Row row;
    int answer;
    if (!s.positioned) {
        answer = asc ? fetch(s.index, Q::AscGe, s.prefix, &row, record)
                     : fetchLastUpTo(s.index, s.prefix, &row, record);
    } else if (liveAt(s.index, asc, s.key)) {
        answer = continueLive(&row, record);
    } else {
        answer = fetch(s.index, asc ? Q::AscGt : Q::DescLt, s.key, &row, record);
    }
    answer = withinPrefix(answer, row, s.prefix);
    if (answer == kOk) {
        s.key = row.key;
        s.positioned = true;
        setCurrent(s.index, row);
    }
    return answer;
}

int DataFile::setFirst(int index, std::string_view prefix, KeyForm form, std::string* record) {
    return impl_->startSet(index, prefix, form, true, record);
}

int DataFile::setLast(int index, std::string_view prefix, KeyForm form, std::string* record) {
    return impl_->startSet(index, prefix, form, false, record);
}

int DataFile::setNext(std::string* record) { return impl_->moveInSet(true, record); }
int DataFile::setPrevious(std::string* record) { return impl_->moveInSet(false, record); }

int DataFile::keyCount(int index, int64_t* keys) {
    Impl& m = *impl_;
    if (index == kPhysicalOrder) return count(keys);
    if (int a = m.checkIndex(index, false)) return a;
    return m.singleValue("SELECT count(*) FROM idx." + keyTable(index), keys);
}

int DataFile::keyCountBetween(int index, std::string_view low, std::string_view high, KeyForm form,
                              int64_t* keys) {
    Impl& m = *impl_;
    if (int a = m.checkIndex(index, false)) return a;
    std::string lo, hi;
    if (int a = m.engineKey(index, low, form, &lo)) return a;
    if (int a = m.engineKey(index, high, form, &hi)) return a;
    std::optional<std::string> upper;
    if (!hi.empty()) upper = prefixSuccessor(hi);
    const IndexDesc& ix = m.indexDesc(index);
    StoredBound from, to;
    std::string sql = "SELECT count(*) FROM idx." + keyTable(index) + " WHERE 1";
    if (!lo.empty()) {
        from = storedBound(ix, lo, Bound::AtLeast);
        sql += " AND " + entryComparison(ix.duplicates, "", boundOperator(from.op), 1);
    }
    if (upper) {
        to = storedBound(ix, *upper, Bound::Less);
        sql += " AND " + entryComparison(ix.duplicates, "", boundOperator(to.op), 3);
    }
    int answer = kOk;
    sqlite3_stmt* s = m.file->stmt(sql, &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    if (!lo.empty()) bindBound(s, 1, from, ix.duplicates);
    if (upper) bindBound(s, 3, to, ix.duplicates);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
    *keys = sqlite3_column_int64(s, 0);
    return kOk;
}

int DataFile::offsetOfKey(int index, std::string_view key, KeyForm form, int64_t* offset) {
    Impl& m = *impl_;
    *offset = 0;
    if (int a = m.checkIndex(index, false)) return a;
    std::string k;
    if (int a = m.engineKey(index, key, form, &k)) return a;
    const IndexDesc& ix = m.indexDesc(index);
    const StoredBound from = storedBound(ix, k, Bound::AtLeast);
    std::string sql = "SELECT key, rid FROM idx." + keyTable(index) + " WHERE " +
                      entryComparison(ix.duplicates, "", boundOperator(from.op), 1) + " ORDER BY key" +
                      (ix.duplicates ? ", rid" : "") + " LIMIT 1";
    int answer = kOk;
    sqlite3_stmt* s = m.file->stmt(sql, &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    bindBound(s, 1, from, ix.duplicates);
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        std::string found;
        engineFromStored(ix, columnView(s, 0), sqlite3_column_int64(s, 1), &found);
        if (startsWith(found, k)) {
            *offset = sqlite3_column_int64(s, 1);
            return kOk;
        }
    }
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return m.core->fail(kNoKey);
    return m.core->failSqlite(m.file->db, rc);
}

int DataFile::buildKey(int index, std::string_view record, KeyForm form, std::string* key) const {
    const Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (index < 0 || size_t(index) >= m.file->desc.indexes.size()) return m.core->fail(kBadIndex);
    const IndexDesc& ix = m.indexDesc(index);
    *key = programKey(ix, m.file->desc.recordLength, record);
    if (form == KeyForm::Engine) *key = toEngineForm(ix, *key);
    return kOk;
}

int DataFile::buildCurrentKey(int index, KeyForm form, std::string* key) {
    Impl& m = *impl_;
    if (int a = m.checkRecords()) return a;
    if (index < 0 || size_t(index) >= m.file->desc.indexes.size()) return m.core->fail(kBadIndex);
    if (m.curRid == 0) return m.core->fail(kNoCurrent);
    std::string data;
    if (m.curDeleted) {
        data = m.ghost;
    } else {
        int answer = kOk;
        int got = m.readData(m.curRid, &data, &answer);
        if (got < 0) return answer;
        if (got == 0) return m.core->fail(kRecordGone);
    }
    if (form == KeyForm::Engine) {
        *key = m.keyOfRecord(index, data, m.curRid);
    } else {
        *key = programKey(m.indexDesc(index), m.file->desc.recordLength, data);
    }
    return kOk;
}

int DataFile::toEngineKey(int index, std::string_view key, std::string* out) const {
    const Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (index < 0 || size_t(index) >= m.file->desc.indexes.size()) return m.core->fail(kBadIndex);
    return m.engineKey(index, key, KeyForm::Program, out);
}

// ---------------------------------------------------------------- locks

int DataFile::Impl::lockIn(bool resource, int64_t offset) {
    if (int a = check()) return a;
    if (offset <= 0) return core->fail(resource ? kResourceNotFound : kRecordGone);
    auto& table = resource ? file->resourceLocks : file->recordLocks;
    auto it = table.find(offset);
    if (it != table.end()) {
        if (it->second != id) return core->fail(kLocked, 0, "held by another opener in this process");
        // Taken again before a transaction ended: it stays past the transaction.
        auto& pending = core->pendingUnlocks;
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [&](const PendingUnlock& l) {
                                         return l.file == file && l.resource == resource &&
                                                l.offset == offset && l.owner == id;
                                     }),
                      pending.end());
        return kOk;
    }
    int err = 0;
    if (!file->lockRange(resource, offset, &err)) {
        if (err == EAGAIN || err == EACCES) return core->fail(kLocked, err);
        return core->fail(kIoError, err);
    }
    table[offset] = id;
    return kOk;
}

int DataFile::Impl::unlockIn(bool resource, int64_t offset) {
    if (int a = check()) return a;
    auto& table = resource ? file->resourceLocks : file->recordLocks;
    auto it = table.find(offset);
    if (it == table.end() || it->second != id) return core->fail(kNotLocked);
    core->freeLock(file, resource, offset, id);
    return kOk;
}

int DataFile::lock(int64_t offset) { return impl_->lockIn(false, offset); }
int DataFile::unlock(int64_t offset) { return impl_->unlockIn(false, offset); }

bool DataFile::holdsLock(int64_t offset) const {
    const Impl& m = *impl_;
    if (!m.file) return false;
    auto it = m.file->recordLocks.find(offset);
    return it != m.file->recordLocks.end() && it->second == m.id;
}

// ---------------------------------------------------------------- resources

namespace {

void readResourceRow(sqlite3_stmt* s, Resource* out) {
    out->offset = sqlite3_column_int64(s, 0);
    out->type = uint32_t(sqlite3_column_int64(s, 1));
    out->number = uint32_t(sqlite3_column_int64(s, 2));
    out->name = columnBlob(s, 3);
    out->data = columnBlob(s, 4);
}

}  // namespace

int DataFile::readResource(uint32_t type, uint32_t number, Resource* out, bool lockIt) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    int answer = kOk;
    sqlite3_stmt* s = m.file->stmt(
        "SELECT id, type, number, name, data FROM main.resources WHERE type = ?1 AND number = ?2", &answer);
    if (s == nullptr) return answer;
    Resource r;
    {
        StmtUse use(s);
        sqlite3_bind_int64(s, 1, type);
        sqlite3_bind_int64(s, 2, number);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return m.core->fail(kResourceNotFound);
        if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
        readResourceRow(s, &r);
    }
    if (lockIt) {
        if (int a = m.lockIn(true, r.offset)) return a;
    }
    *out = std::move(r);
    return kOk;
}

int DataFile::readResourceAt(int64_t offset, Resource* out, bool lockIt) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    int answer = kOk;
    sqlite3_stmt* s =
        m.file->stmt("SELECT id, type, number, name, data FROM main.resources WHERE id = ?1", &answer);
    if (s == nullptr) return answer;
    Resource r;
    {
        StmtUse use(s);
        sqlite3_bind_int64(s, 1, offset);
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return m.core->fail(kResourceNotFound);
        if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
        readResourceRow(s, &r);
    }
    if (lockIt) {
        if (int a = m.lockIn(true, r.offset)) return a;
    }
    *out = std::move(r);
    return kOk;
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
    if (s != nullptr) {
        StmtUse use(s);
        sqlite3_bind_int64(s, 1, type);
        sqlite3_bind_int64(s, 2, number);
        bindBlob(s, 3, name);
        bindBlob(s, 4, data);
        int rc = sqlite3_step(s);
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
            answer = m.core->fail(kResourceExists, 0, std::to_string(type) + "/" + std::to_string(number));
        } else if (rc != SQLITE_DONE) {
            answer = m.core->failSqlite(m.file->db, rc);
        } else {
            id = sqlite3_last_insert_rowid(m.file->db);
        }
    }
    answer = m.file->finishWrite(answer, m.options.writeThrough);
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
            answer = m.core->failSqlite(m.file->db, rc);
        } else if (sqlite3_changes(m.file->db) == 0) {
            answer = m.core->fail(kResourceNotFound);
        }
    }
    return m.file->finishWrite(answer, m.options.writeThrough);
}

int DataFile::unlockResource(int64_t offset) { return impl_->unlockIn(true, offset); }

// ---------------------------------------------------------------- header values and description

int DataFile::getHeaderValue(int number, int64_t* value) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    return m.file->readHeaderValue(number, value);
}

int DataFile::putHeaderValue(int number, int64_t value) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (int a = m.file->prepareWrite()) return a;
    return m.file->finishWrite(m.file->writeHeaderValue(number, value), m.options.writeThrough,
                               number != kHeaderSerial);
}

int DataFile::putLayout(const std::vector<FieldDesc>& fields) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    FileDesc next = m.file->desc;
    next.fields = fields;
    std::string why;
    if (validateDesc(next, &why) != kOk) return m.core->fail(kBadDesc, 0, why);
    std::vector<Condition> conds;
    if (m.file->compileConditions(next, &conds, &why) != kOk) {
        return m.core->fail(kBadCondition, 0, why);
    }
    bool conditional = false;
    for (const Condition& c : conds) conditional = conditional || !c.empty();
    if (conditional && !m.file->indexAttached) {
        return m.core->fail(kNotAllowed, 0, "conditional indexes need the index file open");
    }
    if (int a = m.file->prepareWrite()) return a;
    Physical& f = *m.file;
    int answer = f.guarded([&] {
        int a = f.storeDesc(next);
        for (size_t i = 0; a == kOk && i < f.conditions.size(); ++i) {
            if (!f.conditions[i].empty()) a = f.rebuildIndexEntries(int(i));
        }
        return a;
    });
    return f.finishWrite(answer, m.options.writeThrough);
}

int DataFile::setCondition(int index, std::string_view condition) {
    Impl& m = *impl_;
    if (int a = m.checkIndex(index, false)) return a;
    FileDesc next = m.file->desc;
    if (condition.empty()) {
        next.indexes[size_t(index)].condition.reset();
    } else {
        next.indexes[size_t(index)].condition = std::string(condition);
    }
    Condition compiled;
    std::string why;
    if (Condition::compile(condition, next.fields, next.recordLength, &compiled, &why) != kOk) {
        return m.core->fail(kBadCondition, 0, why);
    }
    if (int a = m.file->prepareWrite()) return a;
    Physical& f = *m.file;
    int answer = f.guarded([&] {
        int a = f.storeDesc(next);
        if (a == kOk) a = f.rebuildIndexEntries(index);
        return a;
    });
    return f.finishWrite(answer, m.options.writeThrough);
}

std::string DataFile::condition(int index) const {
    const Impl& m = *impl_;
    if (!m.file || index < 0 || size_t(index) >= m.file->desc.indexes.size()) return {};
    const auto& c = m.file->desc.indexes[size_t(index)].condition;
    return c ? *c : std::string();
}

int DataFile::fileSizes(int64_t* dataBytes, int64_t* indexBytes) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    auto pages = [&](const char* schema, int64_t* bytes) {
        int answer = kOk;
        sqlite3_stmt* s = m.file->stmt(std::string("SELECT page_count * page_size FROM pragma_page_count('") +
                                           schema + "'), pragma_page_size('" + schema + "')",
                                       &answer);
        if (s == nullptr) return answer;
        StmtUse use(s);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
        *bytes = sqlite3_column_int64(s, 0);
        return kOk;
    };
    if (dataBytes) {
        if (int a = pages("main", dataBytes)) return a;
    }
    if (indexBytes) {
        *indexBytes = 0;
        if (m.file->indexAttached) {
            if (int a = pages("idx", indexBytes)) return a;
        } else if (!m.options.dataOnly && !m.options.raw) {
            platform::native::Status st;
            if (platform::native::status(m.file->paths.index, &st) == 0) *indexBytes = st.size;
        }
    }
    return kOk;
}

int DataFile::flush() {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    return m.file->flush();
}

}  // namespace engine
