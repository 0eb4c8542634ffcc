/*
 * Keeps ordered keys, each with a 64-bit position, in the table main.k of an index-only file.
 * Calls that reach the file pass Impl::check first, so a closed opener answers kNotOpen. Adding
 * and deleting bring the key to its stored form with fullKey and run between prepareWrite and
 * finishWrite. Searches and steps go through Impl::query, which fetches one row and remembers its
 * stored key in curKey, where the next step continues.
 */
#include "engine/indexcursor.h"
#include "engine/statements.h"

namespace engine {

using namespace detail;

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

IndexFile::Impl::Impl(std::shared_ptr<Core> c, std::shared_ptr<Physical> f, const OpenOptions& o)
    : core(std::move(c)), file(std::move(f)), options(o) {
    // The set holds a plain pointer, so close must erase it before this object goes away.
    core->liveOpeners.insert(this);
}

IndexFile::Impl::~Impl() { close(); }

int IndexFile::Impl::close() {
    if (!file) return kOk;
    core->liveOpeners.erase(this);
    // Emptying the member first makes a second close, such as the destructor's, return kOk without
    // releasing the file twice.
    std::shared_ptr<Physical> f = std::move(file);
    file.reset();
    return f->db != nullptr ? core->releasePhysical(f) : kOk;
}

// Closing erases this opener from liveOpeners, so a loop over that set must not rely on an
// iterator to it afterwards.
void IndexFile::Impl::detach() { close(); }

int IndexFile::Impl::check() const {
    if (!file || file->db == nullptr) return core->fail(kNotOpen);
    return kOk;
}

// Pads the key with zero bytes to the file's key length, so equal keys of different given lengths
// compare equal. With length 4, "ab" becomes "ab" plus two zero bytes, and 8 more bytes follow
// when duplicates are allowed. A longer key is refused, not cut.
int IndexFile::Impl::fullKey(std::string_view key, int64_t position, std::string* out) const {
    size_t length = size_t(file->desc.recordLength);
    if (key.size() > length) return core->fail(kBadKey, 0, std::to_string(key.size()) + " bytes");
    out->assign(key);
    out->resize(length, '\0');
    if (file->desc.indexes[0].duplicates) appendOffset(out, position);
    return kOk;
}

int IndexFile::Impl::query(const std::string& sql, std::string_view bound, std::string* key,
                           int64_t* position) {
    int answer = kOk;
    sqlite3_stmt* s = file->stmt(sql, &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    // First and last queries have no parameter, and SQLite refuses a bind to an index that does
    // not exist. The bytes are bound without a copy, so bound must last until use resets the
    // statement.
    if (sqlite3_bind_parameter_count(s) > 0) bindBlob(s, 1, bound);
    int rc = sqlite3_step(s);
    // Returning before curKey is assigned leaves the old place as it was; search clears it itself,
    // step does not.
    if (rc == SQLITE_DONE) return core->fail(kNoKey);
    if (rc != SQLITE_ROW) return core->failSqlite(file->db, rc);
    curKey = columnBlob(s, 0);
    positioned = true;
    std::string shown = curKey;
    // The caller sees the key without the duplicate suffix but still with its zero padding.
    if (file->desc.indexes[0].duplicates) shown.resize(shown.size() - kDuplicateSuffix);
    if (key) *key = shown;
    if (position) *position = sqlite3_column_int64(s, 1);
    return kOk;
}

IndexFile::IndexFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
IndexFile::~IndexFile() = default;

int IndexFile::close() { return impl_->close(); }
bool IndexFile::isOpen() const { return impl_->file != nullptr; }
int IndexFile::keyLength() const { return impl_->file ? impl_->file->desc.recordLength : 0; }
bool IndexFile::duplicates() const { return impl_->file && impl_->file->desc.indexes[0].duplicates; }
uint32_t IndexFile::fileMode() const { return impl_->file ? impl_->file->desc.fileMode : 0; }

int IndexFile::addKey(std::string_view key, int64_t position) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    std::string k;
    if (int a = m.fullKey(key, position, &k)) return a;
    if (int a = m.file->prepareWrite()) return a;
    Physical& f = *m.file;
    int answer = kOk;
    // With duplicates allowed the position is part of the stored key, so one key under two
    // positions makes two different rows.
    sqlite3_stmt* s = f.stmt("INSERT INTO main.k(key, rid) VALUES(?1, ?2)", &answer);
    if (s != nullptr) {
        StmtUse use(s);
        bindBlob(s, 1, k);
        sqlite3_bind_int64(s, 2, position);
        int rc = sqlite3_step(s);
        // The low byte is the primary result code, so extended codes match too: 2067 (unique
        // constraint) & 0xFF is 19, SQLITE_CONSTRAINT.
        if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
            // The key is refused before anything changed.
            answer = m.core->fail(kDuplicateKey);
        } else if (rc != SQLITE_DONE) {
            answer = m.core->failSqlite(f.db, rc);
        }
    }
    return f.finishWrite(answer, m.options.writeThrough);
}

int IndexFile::deleteKey(std::string_view key, int64_t position) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    std::string k;
    if (int a = m.fullKey(key, position, &k)) return a;
    if (int a = m.file->prepareWrite()) return a;
    Physical& f = *m.file;
    int answer = kOk;
    // Both key and position must match; a key stored under another position is left alone and
    // answers kNoKey.
    sqlite3_stmt* s = f.stmt("DELETE FROM main.k WHERE key = ?1 AND rid = ?2", &answer);
    if (s != nullptr) {
        StmtUse use(s);
        bindBlob(s, 1, k);
        sqlite3_bind_int64(s, 2, position);
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) {
            // A DELETE that matches no row still ends with SQLITE_DONE, so only the change count
            // tells that the key was absent.
            answer = m.core->failSqlite(f.db, rc);
        } else if (sqlite3_changes(f.db) == 0) {
            answer = m.core->fail(kNoKey);
        }
    }
    return f.finishWrite(answer, m.options.writeThrough);
}

// The key is not padded here, so a short one works as a prefix. Among "aa", "ab1", "ab2" and "b",
// searching "ab" gives "ab1" for Equal and GreaterOrEqual, "b" for Greater, "ab2" for LessOrEqual
// and "aa" for Less.
int IndexFile::search(Search mode, std::string_view key, std::string* found, int64_t* position) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    // A search key may include the duplicate suffix: with key length 10 and duplicates, up to 18
    // bytes are accepted.
    size_t full = size_t(m.file->desc.recordLength) + (duplicates() ? kDuplicateSuffix : 0);
    if (key.size() > full) return m.core->fail(kBadKey);
    std::string k(key);
    const std::string base = "SELECT key, rid FROM main.k";
    int answer;
    switch (mode) {
        case Search::Equal:
        case Search::GreaterOrEqual: {
            std::string got;
            answer = m.query(base + " WHERE key >= ?1 ORDER BY key LIMIT 1", k, &got, position);
            // The query finds the first key at or above k, which may lie past the prefix; the
            // place it set is then withdrawn. An empty key matches the first entry.
            if (answer == kOk && mode == Search::Equal && !startsWith(m.curKey, k)) {
                m.positioned = false;
                answer = m.core->fail(kNoKey);
            }
            if (answer == kOk && found) *found = got;
            break;
        }
        case Search::Greater: {
            // Starting at the prefix's successor skips every key that begins with k; without a
            // successor nothing can follow.
            auto succ = prefixSuccessor(k);
            answer = succ ? m.query(base + " WHERE key >= ?1 ORDER BY key LIMIT 1", *succ, found, position)
                          : m.core->fail(kNoKey);
            break;
        }
        case Search::LessOrEqual: {
            auto succ = prefixSuccessor(k);
            answer = succ
                         ? m.query(base + " WHERE key < ?1 ORDER BY key DESC LIMIT 1", *succ, found, position)
                         : m.query(base + " ORDER BY key DESC LIMIT 1", {}, found, position);
            break;
        }
        case Search::Less:
            // Nothing sorts before the empty key, so no query is needed.
            answer = k.empty()
                         ? m.core->fail(kNoKey)
                         : m.query(base + " WHERE key < ?1 ORDER BY key DESC LIMIT 1", k, found, position);
            break;
        default:
            answer = m.core->fail(kNotAllowed);
    }
    // After a failed search, Next starts from the first key and Previous from the last.
    if (answer == kNoKey) m.positioned = false;
    return answer;
}

// Running off either end keeps the place: Next after the last key answers kNoKey again, and
// Previous then gives the key before the last.
int IndexFile::step(Step direction, std::string* found, int64_t* position) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (!m.positioned && direction == Step::Next) direction = Step::First;
    if (!m.positioned && direction == Step::Previous) direction = Step::Last;
    const std::string base = "SELECT key, rid FROM main.k";
    // The bound bytes need a copy of their own, because query overwrites curKey while the
    // statement still refers to them.
    std::string cur = m.curKey;
    switch (direction) {
        case Step::First:
            return m.query(base + " ORDER BY key LIMIT 1", {}, found, position);
        case Step::Last:
            return m.query(base + " ORDER BY key DESC LIMIT 1", {}, found, position);
        case Step::Next:
            return m.query(base + " WHERE key > ?1 ORDER BY key LIMIT 1", cur, found, position);
        default:
            return m.query(base + " WHERE key < ?1 ORDER BY key DESC LIMIT 1", cur, found, position);
    }
}

int IndexFile::keyCount(int64_t* keys) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    int answer = kOk;
    sqlite3_stmt* s = m.file->stmt("SELECT count(*) FROM main.k", &answer);
    if (s == nullptr) return answer;
    StmtUse use(s);
    int rc = sqlite3_step(s);
    if (rc != SQLITE_ROW) return m.core->failSqlite(m.file->db, rc);
    *keys = sqlite3_column_int64(s, 0);
    return kOk;
}

int IndexFile::getHeaderValue(int number, int64_t* value) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    return m.file->readHeaderValue(number, value);
}

int IndexFile::putHeaderValue(int number, int64_t value) {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    if (int a = m.file->prepareWrite()) return a;
    // The write runs first, as the argument, so finishWrite receives its answer even when it
    // failed.
    return m.file->finishWrite(m.file->writeHeaderValue(number, value), m.options.writeThrough);
}

int IndexFile::flush() {
    Impl& m = *impl_;
    if (int a = m.check()) return a;
    return m.file->flush();
}

}  // namespace engine
