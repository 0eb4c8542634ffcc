// Transactions over several files, committed whole or not at all.
//
// Each data file is its own pair of SQLite databases, so a transaction over
// several files ends in one SQLite commit per file. The first file the
// transaction wrote (the head) commits last, and its commit commits the
// transaction: it carries the transaction's id into the head's meta values
// ("commit") in the same SQLite transaction. Before any file commits, what
// every other file's part changed has been recorded as it was made (SQLite's
// session extension) and inverted into that part's undo, and the commit record
// (the id, every file, each part's undo) is written beside the head as
// "name.dat-commit", flushed, linked (or copied) beside every other file and
// locked by its writer for as long as the commit runs.
// Then every other file commits, each with the id in its meta values, and the
// head last. A file that other programs share keeps them out after its own
// commit until the head's (exclusive locking mode meanwhile), so that none of
// them reads or builds on a part that may still be undone. When a file's commit
// fails (busy while another program reads it, or the disk failing), the parts
// that committed before it are undone. The record goes once the head has
// committed, or once those parts are undone.
//
// A record whose writer is gone (its lock free) is settled by the next open or
// write of any of its files, under that lock: if the head holds the id, the
// transaction is whole and only the record goes; if not, each file that holds
// the id gets its part undone, in one SQLite transaction per file that also
// gives the file its earlier id back, so that settling again changes nothing.
// The record names the files by full path; found beside a file reached by
// another path (a share mounted elsewhere, a folder moved or copied), it is
// settled on the files below the root that file has now.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "engine/connection.h"
#include "engine/core.h"
#include "engine/errors.h"
#include "engine/format.h"
#include "engine/physical.h"
#include "engine/statements.h"
#include "platform/clock.h"
#include "platform/native.h"

namespace engine::detail {

namespace native = platform::native;

namespace {

constexpr std::string_view kMagic = "MGRTCMT1";
constexpr const char* kMarker = "commit";  // meta value: the id of the file's last commit over several files

struct Entry {
    Kind kind = Kind::Data;
    std::string data;   // absolute paths, for whichever program settles the record
    std::string index;  // "" for an index-only file or one opened without its index
    std::string fileId;
    std::string undoData;  // inverted changesets of the file's part; empty for the head
    std::string undoIndex;
};

struct Record {
    std::string id;
    std::vector<Entry> entries;  // the head first
};

std::string recordPathOf(const std::string& data) { return data + "-commit"; }

// ---------------------------------------------------------------- the record's bytes

void putU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}

void putString(std::string* out, const std::string& s) {
    putU32(out, uint32_t(s.size()));
    out->append(s);
}

uint64_t checksum(std::string_view bytes) {
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string encode(const Record& r) {
    std::string out(kMagic);
    putString(&out, r.id);
    putU32(&out, uint32_t(r.entries.size()));
    for (const Entry& e : r.entries) {
        out.push_back(e.kind == Kind::Data ? 'D' : 'K');
        for (const std::string* s : {&e.data, &e.index, &e.fileId, &e.undoData, &e.undoIndex})
            putString(&out, *s);
    }
    const uint64_t sum = checksum(out);
    for (int i = 0; i < 8; ++i) out.push_back(char((sum >> (8 * i)) & 0xFF));
    return out;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : b_(bytes) {}
    bool u32(uint32_t* v) {
        if (b_.size() - at_ < 4) return false;
        *v = 0;
        for (int i = 0; i < 4; ++i) *v |= uint32_t(uint8_t(b_[at_ + size_t(i)])) << (8 * i);
        at_ += 4;
        return true;
    }
    bool string(std::string* s) {
        uint32_t n = 0;
        if (!u32(&n) || b_.size() - at_ < n) return false;
        s->assign(b_.substr(at_, n));
        at_ += n;
        return true;
    }
    bool byte(char* c) {
        if (at_ >= b_.size()) return false;
        *c = b_[at_++];
        return true;
    }
    bool atEnd() const { return at_ == b_.size(); }

private:
    std::string_view b_;
    size_t at_ = 0;
};

// False for a record that is not whole: its writer was killed while writing it.
bool decode(const std::string& bytes, Record* r) {
    if (bytes.size() < kMagic.size() + 8 || bytes.compare(0, kMagic.size(), kMagic) != 0) return false;
    const std::string_view body(bytes.data(), bytes.size() - 8);
    uint64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum |= uint64_t(uint8_t(bytes[body.size() + size_t(i)])) << (8 * i);
    if (sum != checksum(body)) return false;
    Reader in(body.substr(kMagic.size()));
    uint32_t count = 0;
    if (!in.string(&r->id) || !in.u32(&count) || count < 2) return false;
    r->entries.clear();
    for (uint32_t i = 0; i < count; ++i) {
        Entry e;
        char kind = 0;
        if (!in.byte(&kind) || (kind != 'D' && kind != 'K')) return false;
        e.kind = kind == 'D' ? Kind::Data : Kind::IndexOnly;
        for (std::string* s : {&e.data, &e.index, &e.fileId, &e.undoData, &e.undoIndex}) {
            if (!in.string(s)) return false;
        }
        r->entries.push_back(std::move(e));
    }
    return in.atEnd();
}

int readAll(int fd, std::string* out) {
    out->clear();
    char buf[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return 0;
        out->append(buf, size_t(n));
        at += n;
    }
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Flushes the folders of the names, each once.
int syncFolders(const std::vector<std::string>& names) {
    std::set<std::string> done;
    int first = 0;
    for (const std::string& name : names) {
        if (!done.insert(folderOf(name)).second) continue;
        int err = native::syncFolderOf(name);
        if (first == 0) first = err;
    }
    return first;
}

// ---------------------------------------------------------------- changes

int readMarker(sqlite3* db, std::string* value) {
    Stmt s;
    int rc = s.prepare(db, std::string("SELECT value FROM main.meta WHERE name = '") + kMarker + "'");
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s.get());
    value->clear();
    if (rc == SQLITE_ROW) {
        const unsigned char* v = sqlite3_column_text(s.get(), 0);
        if (v) value->assign(reinterpret_cast<const char*>(v));
        return SQLITE_OK;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string quoted(const std::string& name) {
    std::string q = "\"";
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

int tableColumns(sqlite3* db, const char* schema, const char* table, std::vector<std::string>* out) {
    Stmt s;
    int rc = s.prepare(db, "SELECT name FROM pragma_table_info(?1, ?2) ORDER BY cid");
    if (rc != SQLITE_OK) return rc;
    sqlite3_bind_text(s.get(), 1, table, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s.get(), 2, schema, -1, SQLITE_TRANSIENT);
    out->clear();
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        out->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    }
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Makes the changes of a changeset in one schema of a connection, each on the
// very row it names as it expects to find it: kOk, kCorrupt when a row is not
// as the changeset expects (the file was changed since), or the failure. The
// caller's transaction is rolled back on failure.
int applyChanges(Core& c, sqlite3* db, const char* schema, const std::string& changes) {
    if (changes.empty()) return kOk;
    sqlite3_changeset_iter* it = nullptr;
    int rc = sqlite3changeset_start(&it, int(changes.size()), const_cast<char*>(changes.data()));
    if (rc != SQLITE_OK) return c.fail(kCorrupt, rc, "a commit record's changes cannot be read");
    std::map<std::string, std::vector<std::string>> columnsOf;
    int answer = kOk;
    while (answer == kOk && (rc = sqlite3changeset_next(it)) == SQLITE_ROW) {
        const char* table = nullptr;
        int columnCount = 0, op = 0, indirect = 0;
        unsigned char* primaryKey = nullptr;
        sqlite3changeset_op(it, &table, &columnCount, &op, &indirect);
        sqlite3changeset_pk(it, &primaryKey, nullptr);
        std::vector<std::string>& columns = columnsOf[table];
        if (columns.empty() && (rc = tableColumns(db, schema, table, &columns)) != SQLITE_OK) {
            answer = c.failSqlite(db, rc);
            break;
        }
        if (int(columns.size()) != columnCount) {
            answer =
                c.fail(kCorrupt, 0, std::string("table ") + table + " is not the one the commit changed");
            break;
        }
        const std::string target = std::string(schema) + "." + quoted(table);
        std::string sql, set, where;
        std::vector<sqlite3_value*> values;
        if (op == SQLITE_INSERT) {
            sql = "INSERT INTO " + target + " VALUES(";
            for (int i = 0; i < columnCount; ++i) {
                sqlite3_value* v = nullptr;
                sqlite3changeset_new(it, i, &v);
                sql += i ? ", ?" : "?";
                values.push_back(v);
            }
            sql += ")";
        } else {
            std::vector<sqlite3_value*> setValues;
            for (int i = 0; i < columnCount; ++i) {
                sqlite3_value* v = nullptr;
                if (op == SQLITE_UPDATE && sqlite3changeset_new(it, i, &v) == SQLITE_OK && v != nullptr) {
                    set += (set.empty() ? "" : ", ") + quoted(columns[size_t(i)]) + " = ?";
                    setValues.push_back(v);
                }
            }
            values = setValues;
            for (int i = 0; i < columnCount; ++i) {
                sqlite3_value* v = nullptr;
                if (sqlite3changeset_old(it, i, &v) == SQLITE_OK && v != nullptr) {
                    where += (where.empty() ? "" : " AND ") + quoted(columns[size_t(i)]) + " IS ?";
                    values.push_back(v);
                }
            }
            sql = op == SQLITE_DELETE ? "DELETE FROM " + target + " WHERE " + where
                                      : "UPDATE " + target + " SET " + set + " WHERE " + where;
        }
        Stmt s;
        rc = s.prepare(db, sql);
        for (size_t i = 0; rc == SQLITE_OK && i < values.size(); ++i) {
            rc = values[i] ? sqlite3_bind_value(s.get(), int(i + 1), values[i])
                           : sqlite3_bind_null(s.get(), int(i + 1));
        }
        if (rc == SQLITE_OK) rc = sqlite3_step(s.get());
        if (rc != SQLITE_DONE) {
            answer = (rc & 0xFF) == SQLITE_CONSTRAINT
                         ? c.fail(kCorrupt, rc, std::string("a row of ") + table + " is there already")
                         : c.failSqlite(db, rc);
        } else if (sqlite3_changes(db) != 1) {
            answer = c.fail(kCorrupt, 0, std::string("a row of ") + table + " changed since the commit");
        }
    }
    rc = sqlite3changeset_finalize(it);
    if (answer == kOk && rc != SQLITE_OK)
        answer = c.fail(kCorrupt, rc, "a commit record's changes cannot be read");
    return answer;
}

// Undoes one file's part over a connection that holds its data (and index)
// file, in a transaction of its own and only while the file holds the id. A
// file without it is only read: even a write transaction that changes nothing
// waits for other programs' reads to end before it can commit.
int undoPart(Core& c, sqlite3* db, bool index, const Entry& e, const std::string& id) {
    std::string marker;
    int rc = readMarker(db, &marker);
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    if (marker != id) return kOk;
    rc = execSql(db, "BEGIN IMMEDIATE");
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    rc = readMarker(db, &marker);
    int answer = rc == SQLITE_OK ? kOk : c.failSqlite(db, rc);
    if (answer == kOk && marker == id) {
        answer = applyChanges(c, db, "main", e.undoData);
        // Without its index file the part of the index stays: the index then no
        // longer matches its data file and is rebuilt.
        if (answer == kOk && index) answer = applyChanges(c, db, "idx", e.undoIndex);
    }
    if (answer == kOk && (rc = execSql(db, "COMMIT")) != SQLITE_OK) answer = c.failSqlite(db, rc);
    if (answer != kOk) {
        const ErrorState failure = c.error;
        execSql(db, "ROLLBACK");
        c.error = failure;
        c.error.detail = e.data + ": " + failure.detail;
    }
    return answer;
}

// What a file of this program looks like after its content changed under it.
void reloadAfterUndo(Physical& f) {
    f.dropAllLive();
    f.stateLoaded = false;
    ++f.changes;
    f.loadState();  // a description the undo gave back is read again
    f.stateLoaded = false;
}

// A connection on one file of a record: the one this program has the file open
// with, or one of its own, closed with the object.
class Reach {
public:
    ~Reach() {
        if (own_ != nullptr) sqlite3_close_v2(own_);
    }
    // kOk with missing() when the file is gone or another file has its name now.
    int open(Core& c, const Entry& e, bool toWrite) {
        c.closeIdle();
        native::Status st;
        if (native::status(e.data, &st) != 0) {
            missing_ = true;
            return kOk;
        }
        auto found = c.files.find({dev_t(st.device), ino_t(st.inode)});
        if (found != c.files.end()) {
            Physical& f = *found->second;
            if (f.fileId != e.fileId) {
                missing_ = true;
                return kOk;
            }
            if (toWrite && f.txn == Txn::Session) {
                return c.fail(kBusy, 0, e.data + " is part of this program's transaction");
            }
            if (toWrite && f.txn != Txn::None) {
                if (int a = f.flush()) return a;
            }
            physical_ = &f;
            db_ = f.db;
            index_ = f.indexAttached;
            return kOk;
        }
        int fd = -1;
        dev_t dev;
        ino_t ino;
        int answer =
            openConnection(c, e.data, c.options.mode == Mode::SingleUser, &busy_, &own_, &fd, &dev, &ino);
        if (answer == kFileNotFound) {
            missing_ = true;
            return kOk;
        }
        if (answer != kOk) return answer;
        std::map<std::string, std::string> meta;
        answer = checkFormat(own_, "main", e.kind == Kind::Data ? "data" : "keys", &meta);
        if (answer == kUnknownFormat || (answer == kOk && meta["fileid"] != e.fileId)) {
            missing_ = true;
            return kOk;
        }
        if (answer != kOk) return c.fail(answer, 0, e.data);
        db_ = own_;
        if (!e.index.empty() && native::status(e.index, nullptr) == 0) {
            index_ = attachDatabase(own_, e.index, "idx") == SQLITE_DONE;
        }
        return kOk;
    }
    bool missing() const { return missing_; }
    sqlite3* db() const { return db_; }
    bool index() const { return index_; }
    Physical* physical() const { return physical_; }

private:
    BusyState busy_;
    sqlite3* own_ = nullptr;
    sqlite3* db_ = nullptr;
    Physical* physical_ = nullptr;
    bool index_ = false;
    bool missing_ = false;
};

// A file of a record reached by another path that is not where that path puts
// it: whether its part committed cannot be told.
int notFound(Core& c, const Entry& e) {
    return c.fail(kIoError, ENOENT, e.data + " of the same commit over several files is not there");
}

// Whether the transaction of a record committed: the head holds its id.
int headCommitted(Core& c, const Record& r, bool elsewhere, bool* committed) {
    Reach head;
    if (int a = head.open(c, r.entries[0], false)) return a;
    *committed = false;
    if (head.missing() && elsewhere) return notFound(c, r.entries[0]);
    if (head.missing()) return kOk;  // nothing tells that it did: its parts go
    std::string marker;
    int rc = readMarker(head.db(), &marker);
    if (rc != SQLITE_OK) return c.failSqlite(head.db(), rc);
    *committed = marker == r.id;
    return kOk;
}

int undoEntry(Core& c, const Entry& e, const std::string& id, bool elsewhere) {
    Reach file;
    if (int a = file.open(c, e, true)) return a;
    if (file.missing() && elsewhere) return notFound(c, e);
    if (file.missing()) return kOk;
    if (file.physical()) file.physical()->dropAllLive();
    int answer = undoPart(c, file.db(), file.index(), e, id);
    if (file.physical()) reloadAfterUndo(*file.physical());
    return answer;
}

// A record reached by another path than its writer's (the share mounted
// elsewhere, the folder moved or copied after the kill) names files that are
// not there, or are other copies. The entry of the file being settled, found by
// its file id, tells the old root and the new one: every file below the old
// root is looked for below the new one only (what is left at the old paths may
// be another copy, settled by its own record), the others keep their paths.
// Nothing else is tried: a file of the commit not found there then keeps the
// record and fails the settle (`elsewhere` tells so).
int placeEntries(Core& c, const std::string& data, Record* r, bool* elsewhere) {
    *elsewhere = false;
    native::Status opened;
    if (native::status(data, &opened) != 0) return kOk;
    for (const Entry& e : r->entries) {
        native::Status st;
        if (native::status(e.data, &st) == 0 && st.device == opened.device && st.inode == opened.inode)
            return kOk;
    }
    const std::string here = absolute(data);
    const std::string_view name = std::string_view(here).substr(folderOf(here).size());
    const Entry* mine = nullptr;
    for (const Entry& e : r->entries) {
        if (std::string_view(e.data).substr(folderOf(e.data).size()) != name) continue;
        Entry probe;
        probe.kind = e.kind;
        probe.data = here;
        probe.fileId = e.fileId;
        Reach file;
        if (int a = file.open(c, probe, false)) return a;
        if (!file.missing()) {
            mine = &e;
            break;
        }
    }
    if (mine == nullptr) return kOk;  // not a file of the commit: settled as the record says
    *elsewhere = true;
    // The longest tail of whole folder names the two paths share.
    size_t same = 0;
    while (same < here.size() && same < mine->data.size() &&
           here[here.size() - 1 - same] == mine->data[mine->data.size() - 1 - same]) {
        ++same;
    }
    const size_t slash = here.find('/', here.size() - same);
    if (slash == std::string::npos) return kOk;
    const size_t tail = here.size() - slash - 1;
    const std::string oldRoot = mine->data.substr(0, mine->data.size() - tail);
    const std::string newRoot = here.substr(0, here.size() - tail);
    auto below = [&](const std::string& path) {
        return path.compare(0, oldRoot.size(), oldRoot) == 0 ? newRoot + path.substr(oldRoot.size())
                                                             : std::string();
    };
    for (Entry& e : r->entries) {
        std::string there = below(e.data);
        if (there.empty()) continue;
        e.data = std::move(there);
        if (!e.index.empty()) e.index = below(e.index);
    }
    return kOk;
}

// The record of a commit at work: written beside every file of the transaction,
// flushed with their folders, and locked until the object goes.
class CommitLog {
public:
    explicit CommitLog(Core& c) : c_(c) {}

    // kOk; kBusy while another commit's record is beside one of the files.
    int write(const Record& r) {
        const std::string head = recordPathOf(r.entries[0].data);
        int err = primary_.open(head, O_RDWR | O_CREAT | O_EXCL);
        if (err == EEXIST) return c_.fail(kBusy, err, head + " of another commit is still there");
        if (err != 0) return c_.fail(kIoError, err, head);
        names_.push_back(head);
        err = native::rangeLock(primary_.get(), head, 0, 1, native::RangeLock::Exclusive);
        native::Status mine, there;
        if (err == 0 && (native::statusOf(primary_.get(), &mine) != 0 || native::status(head, &there) != 0 ||
                         mine.device != there.device || mine.inode != there.inode)) {
            err = EAGAIN;
        }
        if (err == EAGAIN || err == EACCES) {
            // Another program took the record, still empty, for one whose writer
            // was killed: it removes it, or has removed it already.
            names_.clear();
            primary_.close();
            return c_.fail(kBusy, err, head);
        }
        const std::string bytes = encode(r);
        if (err == 0) err = native::writeAndFlush(primary_.get(), head, bytes);
        int answer = err == 0 ? kOk : c_.fail(kIoError, err, head);
        for (size_t i = 1; answer == kOk && i < r.entries.size(); ++i) {
            const std::string name = recordPathOf(r.entries[i].data);
            err = native::link(head, name);
            if (err != 0 && err != EEXIST) {
                // A file system without such links gets a copy; the head's lock
                // stands for it.
                native::Descriptor copy;
                err = copy.open(name, O_RDWR | O_CREAT | O_EXCL);
                if (err == 0) {
                    names_.push_back(name);
                    err = native::writeAndFlush(copy.get(), name, bytes);
                }
            } else if (err == 0) {
                names_.push_back(name);
            }
            if (err == EEXIST) {
                answer = c_.fail(kBusy, err, name + " of another commit is still there");
            } else if (err != 0) {
                answer = c_.fail(kIoError, err, name);
            }
        }
        if (answer == kOk && (err = syncFolders(names_)) != 0) answer = c_.fail(kIoError, err, head);
        if (answer != kOk) remove();
        return answer;
    }

    // Removes the record from beside every file, the head's last, for good.
    void remove() {
        for (auto it = names_.rbegin(); it != names_.rend(); ++it) native::remove(*it);
        syncFolders(names_);
        names_.clear();
        primary_.close();
    }

private:
    Core& c_;
    native::Descriptor primary_;
    std::vector<std::string> names_;  // the head's first
};

// Whether the path holds the record of this id: the file locked (a link), or a
// copy of it.
bool holdsRecord(const std::string& path, const native::Status& locked, const std::string& id) {
    native::Status st;
    if (native::status(path, &st) != 0) return false;
    if (st.device == locked.device && st.inode == locked.inode) return true;
    std::string bytes;
    Record r;
    return native::readWhole(path, &bytes) == 0 && decode(bytes, &r) && r.id == id;
}

// Reads the changes to undo a file's part out of its recording.
int changesetOf(Core& c, sqlite3* db, sqlite3_session* s, std::string* out) {
    out->clear();
    if (s == nullptr) return kOk;
    int n = 0;
    void* p = nullptr;
    int rc = sqlite3session_changeset(s, &n, &p);
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    int inverted = 0;
    void* q = nullptr;
    rc = sqlite3changeset_invert(n, p, &inverted, &q);
    sqlite3_free(p);
    if (rc != SQLITE_OK) return c.failSqlite(db, rc);
    out->assign(static_cast<const char*>(q), size_t(inverted));
    sqlite3_free(q);
    return kOk;
}

// Lets go of the locks a shared file kept since its commit: back to normal
// locking, which takes effect when the files are next read.
void releaseKeptLocks(Physical& f) {
    execSql(f.db, "PRAGMA locking_mode = NORMAL");
    execSql(f.db, f.indexAttached
                      ? "SELECT (SELECT 1 FROM main.meta LIMIT 1), (SELECT 1 FROM idx.meta LIMIT 1)"
                      : "SELECT 1 FROM main.meta LIMIT 1");
}

}  // namespace

// ---------------------------------------------------------------- a file's recording

int Physical::startRecording() {
    for (auto [schema, slot] : {std::pair{"main", &recordMain}, std::pair{"idx", &recordIndex}}) {
        if (std::string(schema) == "idx" && !indexAttached) continue;
        int rc = sqlite3session_create(db, schema, slot);
        if (rc == SQLITE_OK) rc = sqlite3session_attach(*slot, nullptr);
        if (rc != SQLITE_OK) {
            int answer = core->failSqlite(db, rc);
            stopRecording();
            return answer;
        }
    }
    return kOk;
}

void Physical::stopRecording() {
    for (sqlite3_session** s : {&recordMain, &recordIndex}) {
        if (*s != nullptr) sqlite3session_delete(*s);
        *s = nullptr;
    }
}

int Physical::undoChanges(std::string* data, std::string* index) {
    if (int a = changesetOf(*core, db, recordMain, data)) return a;
    return changesetOf(*core, db, recordIndex, index);
}

int Physical::beginWrite() {
    for (;;) {
        int rc = lockForWrite();
        if (rc != SQLITE_OK) return core->failSqlite(db, rc);
        // Holding the write lock, this program is the only writer: a record still
        // beside the file is one whose commit ended or was cut short.
        if (platform::native::status(commitRecordPath, nullptr) != 0) return kOk;
        execSql(db, "ROLLBACK");
        if (int answer = core->settleCommitWaiting(paths.data)) return answer;
    }
}

// The data file's write lock alone: the index file's is taken when the
// transaction first writes it, so that a commit that changes only the data
// file is a commit of one file, without SQLite's super-journal. Every writer
// of an index file holds its data file's write lock first (the rebuild
// replaces an index file under the data file's exclusive open lock), so the
// index file's lock is free whenever its data file's is held; it can only be
// busy while a reader rolls back a journal a killed writer left, and then the
// write answers busy and the transaction rolls back like any failed write.
int Physical::lockForWrite() {
    if (!indexAttached) return execSql(db, "BEGIN IMMEDIATE");
    int rc = execSql(db, "BEGIN");
    if (rc != SQLITE_OK) return rc;
    int answer = kOk;
    // Compiled as a write of the data file, it takes that file's write lock and
    // changes nothing.
    sqlite3_stmt* s = stmt("UPDATE main.header SET value = value WHERE 0", &answer);
    rc = s == nullptr ? SQLITE_ERROR : sqlite3_step(s);
    if (s != nullptr) sqlite3_reset(s);
    if (rc == SQLITE_DONE) return SQLITE_OK;
    execSql(db, "ROLLBACK");
    return rc;
}

// ---------------------------------------------------------------- committing

int Core::commitSeveral() {
    const std::vector<std::shared_ptr<Physical>> parts = joined;
    Physical& head = *parts[0];
    Record record;
    record.id = newFileId();
    int answer = kOk;
    for (const auto& f : parts) {
        f->dropAllLive();
        answer = f->prepareCommit();
        if (answer == kOk) {
            int rc = writeMeta(f->db, "main", kMarker, record.id);
            if (rc != SQLITE_OK) answer = failSqlite(f->db, rc);
        }
        Entry e;
        e.kind = f->kind;
        e.data = absolute(f->paths.data);
        if (f->indexAttached) e.index = absolute(f->paths.index);
        e.fileId = f->fileId;
        if (answer == kOk && f.get() != &head) answer = f->undoChanges(&e.undoData, &e.undoIndex);
        if (answer != kOk) break;
        record.entries.push_back(std::move(e));
    }
    CommitLog log(*this);
    if (answer == kOk) answer = log.write(record);
    if (answer != kOk) {
        for (const auto& f : parts) f->rollbackTxn();
        return answer;
    }

    std::vector<Physical*> kept;
    for (size_t i = 1; i < parts.size(); ++i) {
        if (!parts[i]->alone && execSql(parts[i]->db, "PRAGMA locking_mode = EXCLUSIVE") == SQLITE_OK) {
            kept.push_back(parts[i].get());
        }
    }
    size_t next = 1;  // the first part not committed; the head's own commit comes last
    while (answer == kOk && next < parts.size()) {
        answer = parts[next]->finishCommit();
        if (answer == kOk) ++next;
    }
    enum class Outcome { Whole, None, Unknown } outcome = Outcome::None;
    if (answer == kOk) {
        answer = head.finishCommit();
        if (answer == kOk) outcome = Outcome::Whole;
    }
    const ErrorState failure = error;
    bool settled = outcome == Outcome::Whole;
    if (!settled) {
        for (size_t i = next; i < parts.size(); ++i) parts[i]->rollbackTxn();
        head.rollbackTxn();
        if (next == parts.size()) {
            // The head's commit failed, but may have reached the disk: its id tells.
            std::string marker;
            int rc = readMarker(head.db, &marker);
            outcome = rc != SQLITE_OK       ? Outcome::Unknown
                      : marker == record.id ? Outcome::Whole
                                            : Outcome::None;
            settled = outcome == Outcome::Whole;
        }
    }
    if (outcome == Outcome::None) {
        // Every part that holds the id is undone; a part whose commit failed may
        // hold it too, if its commit reached the disk before the failure.
        settled = true;
        for (size_t i = 1; i < parts.size(); ++i) {
            Physical& f = *parts[i];
            f.dropAllLive();
            if (undoPart(*this, f.db, f.indexAttached, record.entries[i], record.id) != kOk) settled = false;
            reloadAfterUndo(f);
        }
    }
    for (Physical* f : kept) releaseKeptLocks(*f);
    // A record not settled stays, unlocked, for the next open or write of one of
    // its files to settle.
    if (settled) log.remove();
    if (outcome == Outcome::Whole) return kOk;
    error = failure;
    if (!settled)
        error.detail += "; the files that committed are undone when they are next opened or written";
    return failure.answer != kOk ? failure.answer : kIoError;
}

// ---------------------------------------------------------------- settling

int Core::settleCommit(const std::string& data) {
    const std::string name = recordPathOf(data);
    native::Descriptor fd;
    int err = fd.open(name, O_RDWR);
    if (err == ENOENT) return kOk;
    if (err != 0) return fail(kIoError, err, name);
    err = native::rangeLock(fd.get(), name, 0, 1, native::RangeLock::Exclusive);
    if (err == EAGAIN || err == EACCES)
        return fail(kBusy, err, "a commit over several files is at work on " + data);
    if (err != 0) return fail(kIoError, err, name);
    native::Status locked;
    if ((err = native::statusOf(fd.get(), &locked)) != 0) return fail(kIoError, err, name);
    // Its writer may have removed it between the open and the lock.
    native::Status now;
    if (native::status(name, &now) != 0 || now.device != locked.device || now.inode != locked.inode)
        return kOk;
    std::string bytes;
    if ((err = readAll(fd.get(), &bytes)) != 0) return fail(kIoError, err, name);
    Record record;
    if (!decode(bytes, &record)) {
        // Its writer was killed while writing it, before any file committed.
        if ((err = native::remove(name)) != 0 && err != ENOENT) return fail(kIoError, err, name);
        return kOk;
    }
    bool elsewhere = false;
    if (int a = placeEntries(*this, data, &record, &elsewhere)) return a;
    // Beside a file system without links a copy stands here; its writer holds
    // the head's record.
    const std::string head = recordPathOf(record.entries[0].data);
    native::Status headStatus;
    const bool isHead = native::status(head, &headStatus) == 0 && headStatus.device == locked.device &&
                        headStatus.inode == locked.inode;
    native::Descriptor headFd;
    if (!isHead && headFd.open(head, O_RDWR) == 0) {
        err = native::rangeLock(headFd.get(), head, 0, 1, native::RangeLock::Exclusive);
        if (err == EAGAIN || err == EACCES)
            return fail(kBusy, err, "a commit over several files is at work on " + data);
    }
    bool committed = false;
    int answer = headCommitted(*this, record, elsewhere, &committed);
    for (size_t i = 1; answer == kOk && !committed && i < record.entries.size(); ++i) {
        answer = undoEntry(*this, record.entries[i], record.id, elsewhere);
    }
    if (answer != kOk) {
        error.detail = name + " stays: " + error.detail;
        return answer;
    }
    std::vector<std::string> names;
    for (size_t i = 1; i < record.entries.size(); ++i) names.push_back(recordPathOf(record.entries[i].data));
    names.push_back(head);
    for (const std::string& n : names) {
        if (holdsRecord(n, locked, record.id) && (err = native::remove(n)) != 0 && err != ENOENT) {
            return fail(kIoError, err, n);
        }
    }
    syncFolders(names);
    return kOk;
}

int Core::settleCommitWaiting(const std::string& data) {
    platform::Clock& clock = platform::clock();
    const uint64_t start = clock.tickCount64();
    for (;;) {
        int answer = settleCommit(data);
        if (answer != kOk && answer != kBusy) return answer;
        if (native::status(recordPathOf(data), nullptr) != 0) return kOk;
        if (clock.tickCount64() - start >= options.busyTimeoutMs) {
            return answer == kBusy ? answer : fail(kBusy, 0, recordPathOf(data) + " stays");
        }
        clock.sleep(1);
    }
}

}  // namespace engine::detail
