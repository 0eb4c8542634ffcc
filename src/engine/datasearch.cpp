// A DataFile's keys: searches, steps in key order, key sets, key counts and keys of records.
#include "engine/datafile.h"

#include "engine/cursor.h"
#include "engine/format.h"
#include "engine/statements.h"

namespace engine {

using namespace detail;

namespace {

// An empty prefix matches any string, which lets an empty search key stand for the whole index.
bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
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

// Where duplicates are allowed, a bound takes two parameters, the key at first and the record
// offset at first + 1; a unique index uses only the first.
void bindBound(sqlite3_stmt* s, int first, const StoredBound& b, bool duplicates) {
    bindBlob(s, first, b.key);
    if (duplicates) sqlite3_bind_int64(s, first + 1, b.rid);
}

}  // namespace

// Each mode becomes one fetch that treats the key as a prefix. With entries AA, AB1, AB2 and AC in
// byte order and the key AB, Equal and GreaterOrEqual give AB1, Greater gives AC, LessOrEqual
// gives AB2 and Less gives AA. A hit becomes current, kNoKey clears the current record, and
// another error leaves it.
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
            // Starting at the successor also skips the entries that extend k; a prefix without a
            // successor has nothing after it.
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

// Without a current record, Next starts at the first entry and Previous at the last. A step past
// either end answers kNoKey, and this method then leaves the current record in place; only First
// or Last on an empty order clears it.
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
        // The key in hand may be missing or belong to another index, so the current record's key
        // in this one is worked out. liveAt is asked again with that key, and only if it declines
        // does a new query start strictly after or before the key.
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

// The last entry with a prefix lies just below the prefix's successor: for AB, the last one below
// AC. Without a successor the last entry of the whole index is taken. The result may sort before
// the prefix itself, which LessOrEqual wants and moveInSet filters out through withinPrefix.
int DataFile::Impl::fetchLastUpTo(int index, std::string_view prefix, Row* row, std::string* record) {
    auto succ = prefixSuccessor(prefix);
    return succ ? fetch(index, Q::DescLt, *succ, row, record) : fetch(index, Q::DescAll, {}, row, record);
}

int DataFile::Impl::withinPrefix(int answer, const Row& row, std::string_view prefix) {
    if (answer != kOk || startsWith(row.key, prefix)) return answer;
    // The entry found lies outside the prefix, so the live statement is dropped and a later step
    // cannot go on from there.
    dropLive();
    return core->fail(kNoKey);
}

// Replaces whatever the current set number held. The new set has no position yet, so moveInSet
// takes its first or its last entry, as asc says.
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

// A set keeps its own key apart from the current record, so several sets can be walked in turn and
// searches in between do not move them. The key changes only on success: after kNoKey at the end
// of a set, setPrevious goes on from the last entry found.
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

// Counts from low through each entry that begins with high. In byte order, AB to AD becomes at
// least AB and below AE, so AD7 is counted. An empty bound, or a high one without a successor,
// leaves its side open.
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
    // WHERE 1 lets either condition be appended with AND. The low bound owns parameters 1 and 2
    // and the high one 3 and 4, so the numbers hold when one is left out; the bindings below must
    // repeat the same tests.
    std::string sql = "SELECT count(*) FROM idx." + keyTable(index) + " WHERE 1";
    if (!lo.empty()) {
        from = storedBound(ix, lo, Bound::AtLeast);
        sql += " AND " + Impl::entryComparison(ix.duplicates, "", boundOperator(from.op), 1);
    }
    if (upper) {
        to = storedBound(ix, *upper, Bound::Less);
        sql += " AND " + Impl::entryComparison(ix.duplicates, "", boundOperator(to.op), 3);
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

// Finds the lowest entry that begins with the key and does not touch the current record. Entries
// with a common prefix lie together, so if the first entry at or after the key does not match,
// none does. On failure the offset is 0.
int DataFile::offsetOfKey(int index, std::string_view key, KeyForm form, int64_t* offset) {
    Impl& m = *impl_;
    *offset = 0;
    if (int a = m.checkIndex(index, false)) return a;
    std::string k;
    if (int a = m.engineKey(index, key, form, &k)) return a;
    const IndexDesc& ix = m.indexDesc(index);
    const StoredBound from = storedBound(ix, k, Bound::AtLeast);
    std::string sql = "SELECT key, rid FROM idx." + keyTable(index) + " WHERE " +
                      Impl::entryComparison(ix.duplicates, "", boundOperator(from.op), 1) + " ORDER BY key" +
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

// Needs only the index's description, so the range of the number is checked here and not through
// checkIndex. The Engine form is made without a record offset, whereas buildCurrentKey passes
// curRid.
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

}  // namespace engine
