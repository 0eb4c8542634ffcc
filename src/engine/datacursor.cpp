// A DataFile's cursor: its statements joining an index with the records, and the current record.
#include "engine/datafile.h"

#include "engine/cursor.h"
#include "engine/format.h"
#include "engine/statements.h"

namespace engine {

using namespace detail;

namespace {

// Runs prepared queries over one index joined with the records, or over the records alone in id
// order, and keeps the current position. fetch finds the first row for a bound and a direction
// and, where the file keeps statements open, leaves that statement stepping as the live one.
// liveAt tells whether it still stands at a given key, and continueLive takes its next row. Both
// pass a row through danglingEntry, readRow and wrongLength, in that order. setCurrent stores a
// row as the position, from which keyOfCurrent derives the key in any index.
int queryKind(DataFile::Impl::Q q) { return int(q); }

// A column's bytes into the caller's string, whose room is used again.
void assignBlob(std::string* out, sqlite3_stmt* s, int i) {
    const std::string_view bytes = columnView(s, i);
    out->assign(bytes.data(), bytes.size());
}

}  // namespace

std::string DataFile::Impl::bigEndian(int64_t offset) {
    std::string s;
    appendOffset(&s, offset);
    return s;
}

// With duplicates the comparison is on row values, key first and rid among equal keys: alias "i.",
// op ">=" and first 1 give (i.key, i.rid) >= (?1, ?2).
std::string DataFile::Impl::entryComparison(bool duplicates, const char* alias, const char* op, int first) {
    const std::string a(alias), n = std::to_string(first);
    if (!duplicates) return a + "key " + op + " ?" + n;
    return "(" + a + "key, " + a + "rid) " + op + " (?" + n + ", ?" + std::to_string(first + 1) + ")";
}

sqlite3_stmt* DataFile::Impl::ownStmt(int index, Q q, int* answer) {
    // Adding 1 puts kPhysicalOrder (-1) in slots 0 to 5 and index 0 from 8 on. The six kinds fit
    // in eight places, so no two pairs share a slot: index 2 with DescLe (4) is 3 * 8 + 4 = 28.
    int slot = (index + 1) * 8 + queryKind(q);
    auto it = stmts.find(slot);
    if (it != stmts.end()) return it->second.get();
    // Stays null for the two All kinds, whose SQL then gets no WHERE clause and no parameter.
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
        // The rid must run in the same direction as the key. Otherwise rows with equal keys would
        // come in an order that disagrees with the (key, rid) comparison, and stepping on from one
        // of them would skip or repeat others.
        if (dup) sql += std::string(", i.rid") + dir;
    }
    Stmt s;
    int rc = s.prepare(file->db, sql);
    if (rc != SQLITE_OK) {
        *answer = core->failSqlite(file->db, rc);
        return nullptr;
    }
    // Moving the Stmt into the map passes on ownership only. The map keeps the handle until close
    // clears it, so callers must not finalize it.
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
    // The outer join gives NULL data when no record matches the rid. Physical order reads the
    // records themselves and has no such case.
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
    // The record length is a minimum for variable-length files and exact for others: with a length
    // of 100, a record of 120 bytes passes only in a variable-length file. A null record means
    // that the caller asked for no data, so nothing is measured.
    const bool fits = desc.variableLength ? record->size() >= size_t(desc.recordLength)
                                          : record->size() == size_t(desc.recordLength);
    if (fits) return kOk;
    return core->fail(kBadRecordLength, 0,
                      "the record at offset " + std::to_string(rid) + " of " + file->paths.data + " holds " +
                          std::to_string(record->size()) + " bytes for a record of " +
                          std::to_string(desc.recordLength) + "; rebuild the file");
}

int DataFile::Impl::fetch(int index, Q q, std::string_view bound, Row* row, std::string* record) {
    // The live statement may be the very one about to be reused, and its bookkeeping would no
    // longer fit once it is bound anew.
    dropLive();
    if (index != kPhysicalOrder) file->noteWork(Physical::Budget::Even);
    int answer = kOk;
    const bool bounded = q != Q::AscAll && q != Q::DescAll;
    StoredBound stored;
    if (bounded && index != kPhysicalOrder) {
        // Indexed by Q in its declared order. The entries for AscAll and DescAll only fill their
        // places, since unbounded queries do not come here.
        static constexpr Bound kOps[] = {Bound::AtLeast, Bound::Greater, Bound::AtLeast,
                                         Bound::Less,    Bound::AtMost,  Bound::Less};
        stored = storedBound(indexDesc(index), bound, kOps[queryKind(q)]);
        // The query follows the operator storedBound answers with, which need not be the one
        // passed in. This table has to stay in the order of Bound's values.
        static constexpr Q kQueries[] = {Q::AscGe, Q::AscGt, Q::DescLt, Q::DescLe};
        q = kQueries[int(stored.op)];
    }
    sqlite3_stmt* s = ownStmt(index, q, &answer);
    if (s == nullptr) return answer;
    // A statement kept from an earlier call can still be in the middle of its rows, and SQLite
    // refuses new bindings until it is reset.
    sqlite3_reset(s);
    if (bounded) {
        if (index == kPhysicalOrder) {
            // Bounds of physical order arrive as the big-endian bytes bigEndian makes, while the
            // id column is compared as a number.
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
    // Left on its row, the statement gives the next one without a new search. The change count and
    // key noted here are what liveAt checks later. A statement not kept is reset at once, so that
    // it does not hold its read open.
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

// Index, direction, change count and key must all agree. A statement left ascending at a key
// cannot serve a step back from it, and one left before the file's change count moved is not
// continued.
bool DataFile::Impl::liveAt(int index, bool asc, const std::string& key) const {
    return live != nullptr && liveIndex == index && liveAsc == asc && liveChanges == file->changes &&
           liveKey == key;
}

// Needs a live statement, which liveAt confirms; there is no null check here. The current record
// is not moved: that is left to setCurrent.
int DataFile::Impl::continueLive(Row* row, std::string* record) {
    if (liveIndex != kPhysicalOrder) file->noteWork(Physical::Budget::Data);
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

// Answers 1 when the record exists, 0 when it does not and -1 on failure. Only -1 comes with an
// error in *answer, so a caller must handle 0 itself. A null record just tests for existence.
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
    // The key the record was reached by is used as it is, without reading the record. It holds for
    // curIndex alone; another index needs its key built from the record's bytes.
    if (curIndex == index && curKeyValid) {
        *key = curKey;
        return kOk;
    }
    if (index == kPhysicalOrder) {
        *key = bigEndian(curRid);
        return kOk;
    }
    std::string data;
    // A deleted record can no longer be read from the table, so its key comes from the copy kept
    // in ghost.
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

}  // namespace engine
