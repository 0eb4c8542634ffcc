// Work files beside a data file, and clearing away those of work that a killed
// process never finished.
//
//   name.dat-mj...       SQLite's super-journal of a commit over the data and index
//                        file; stale once neither file has a hot journal
//   name.idx.rebuild-... the new index file of a rebuild; a rebuild holds the open
//                        lock exclusively while it works
//   name.dat.new-...     a file being created (and name.idx.new-... its index file);
//                        its creator holds the open lock of the new data file from
//                        the moment it exists until it is in place
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "engine/connection.h"
#include "engine/core.h"
#include "engine/locks.h"
#include "engine/statements.h"
#include "engine/vfs.h"
#include "platform/native.h"

namespace engine::detail {

namespace native = platform::native;

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

constexpr const char* kJournal = "-journal";

// A journal SQLite would roll back: there, with a header that is not zeroed.
bool journalIsHot(const std::string& database) {
    native::Descriptor fd;
    if (fd.open(database + kJournal, O_RDONLY) != 0) return false;
    char first = 0;
    return ::pread(fd.get(), &first, 1, 0) == 1 && first != 0;
}

// Removes a file: true once it is not there (gone now, or never there).
bool removeGone(const std::string& path) {
    const int err = native::remove(path);
    return err == 0 || err == ENOENT;
}

// The names in a folder that may be work files of ours.
int listWorkNames(const std::string& folder, std::vector<std::string>* out) {
    std::vector<std::string> names;
    if (int err = native::listFolder(folder, &names)) return err;
    for (std::string& name : names) {
        for (const char* mark : {"-mj", ".rebuild-", ".new-"}) {
            if (name.find(mark) != std::string::npos) {
                out->push_back(std::move(name));
                break;
            }
        }
    }
    return 0;
}

bool journalIsStale(const std::string& database) {
    native::Descriptor fd;
    if (fd.open(database + kJournal, O_RDONLY) != 0) return false;
    char first = 0;
    const ssize_t n = ::pread(fd.get(), &first, 1, 0);
    return n == 0 || (n == 1 && first == 0);
}

}  // namespace

bool journalHeldBy(sqlite3* db, const char* schema) {
    sqlite3_file* journal = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK) return false;
    return journal != nullptr && journal->pMethods != nullptr;
}

void removeStaleJournal(const std::string& database) {
    if (journalIsStale(database)) native::remove(database + kJournal);
}

int holdNewFile(const std::string& path, native::Descriptor* fd) {
    if (int err = fd->open(path, O_RDWR | O_CREAT | O_EXCL)) return err;
    const int err = native::rangeLock(fd->get(), path, kOpenLockByte, 1, native::RangeLock::Exclusive);
    if (err != 0) {
        fd->close();
        native::remove(path);
    }
    return err;
}

void removeWorkFiles(const std::string& data, const std::string& index, WorkFiles which, sqlite3* opener,
                     WorkFileListings* listings, const JournalLooks* looks) {
    const bool gone = which == WorkFiles::All;
    if (gone) {
        native::remove(data + kJournal);
        if (!index.empty()) native::remove(index + kJournal);
    } else if (opener != nullptr) {
        // A journal with a zeroed header (or none) is one SQLite never rolls back:
        // a connection in exclusive locking mode keeps it so between its commits
        // (and after rolling a hot one back), and a killed process leaves it
        // behind. No other process has the files open now; the opener's own
        // connection keeps its journal, which it writes its next transaction into.
        const std::pair<const std::string*, const char*> files[] = {{&data, "main"}, {&index, "idx"}};
        for (const auto& [file, schema] : files) {
            if (!file->empty() && !journalHeldBy(opener, schema) && !(looks && looks->foundAbsent(*file)))
                removeStaleJournal(*file);
        }
    }
    // A super-journal still named by a hot journal decides whether SQLite rolls that
    // journal back: it stays until SQLite has done so.
    // Looked at only when a super-journal is there to decide on.
    int superJournalsGo = gone ? 1 : -1;
    auto superJournals = [&] {
        if (superJournalsGo < 0) superJournalsGo = !journalIsHot(data) && (index.empty() || !journalIsHot(index));
        return superJournalsGo == 1;
    };
    struct Pattern {
        std::string folder;
        std::string prefix;
        enum { SuperJournal, Rebuild, NewData, NewIndex } kind;
    };
    std::vector<Pattern> patterns = {{folderOf(data), nameOf(data) + "-mj", Pattern::SuperJournal},
                                     {folderOf(data), nameOf(data) + ".new-", Pattern::NewData}};
    if (!index.empty()) {
        patterns.push_back({folderOf(index), nameOf(index) + ".rebuild-", Pattern::Rebuild});
        patterns.push_back({folderOf(index), nameOf(index) + ".new-", Pattern::NewIndex});
    }
    std::set<std::string> folders;
    for (const Pattern& p : patterns) folders.insert(p.folder);
    std::set<std::string> creations;  // the ids of creation work files
    std::set<std::string> removed;    // paths
    for (const std::string& folder : folders) {
        std::vector<std::string> fresh;
        const std::vector<std::string>* names = &fresh;
        if (listings != nullptr) {
            auto kept = listings->find(folder);
            if (kept == listings->end()) {
                if (listWorkNames(folder, &fresh) != 0) continue;
                kept = listings->emplace(folder, std::move(fresh)).first;
            }
            names = &kept->second;
        } else if (native::listFolder(folder, &fresh) != 0) {
            continue;
        }
        for (const std::string& name : *names) {
            for (const Pattern& p : patterns) {
                if (p.folder != folder || !startsWith(name, p.prefix)) continue;
                const std::string path = folder + "/" + name;
                if (p.kind == Pattern::SuperJournal) {
                    if (superJournals() && removeGone(path)) removed.insert(path);
                } else if (p.kind == Pattern::Rebuild) {
                    if (removeGone(path)) removed.insert(path);
                } else {
                    std::string id = name.substr(p.prefix.size());
                    if (id.size() > 8 && id.compare(id.size() - 8, 8, kJournal) == 0)
                        id.resize(id.size() - 8);
                    creations.insert(id);
                }
                break;
            }
        }
    }
    for (const std::string& id : creations) {
        const std::string newData = data + ".new-" + id;
        // Once placed, the new data file may still carry its work name beside its
        // real one: never open it then, as closing a second descriptor of a file
        // SQLite has open here would drop SQLite's locks.
        if (!native::sameFile(newData, data)) {
            native::Descriptor fd;
            if (fd.open(newData, O_RDWR) == 0 &&
                native::rangeLock(fd.get(), newData, kOpenLockByte, 1, native::RangeLock::Exclusive) != 0) {
                continue;  // its creator is still at work
            }
        }
        for (const std::string& work : {newData, index.empty() ? std::string() : index + ".new-" + id}) {
            if (work.empty()) continue;
            if (removeGone(work)) removed.insert(work);
            if (removeGone(work + kJournal)) removed.insert(work + kJournal);
        }
    }
    // What has gone leaves the kept listings; what could not go stays for the next open.
    if (listings != nullptr && !removed.empty()) {
        for (auto& [folder, names] : *listings) {
            std::erase_if(names, [&, &f = folder](const std::string& name) {
                return removed.count(f + "/" + name) != 0;
            });
        }
    }
}

namespace {

// The other file of a pair: the ".idx" beside a ".dat" and the other way round,
// in the same letters; "" for a file of neither name.
std::string pairFileOf(const std::string& path) {
    if (path.size() < 4 || path[path.size() - 4] != '.') return {};
    const std::string ending = path.substr(path.size() - 3);
    static const std::pair<const char*, const char*> kOthers[] = {
        {"dat", "idx"}, {"idx", "dat"}, {"DAT", "IDX"}, {"IDX", "DAT"}};
    for (const auto& [from, to] : kOthers) {
        if (ending == from) return path.substr(0, path.size() - 3) + to;
    }
    return {};
}

}  // namespace

void FileGoingCare::beforeGoing(const std::string& path) {
    Core& c = *core_;
    if (!c.started) return;
    c.closeIdle();
    native::Status st;
    if (native::status(path, &st) != 0 || !st.regular) return;
    // A file this process has open is its openers' to settle.
    if (c.files.count({dev_t(st.device), ino_t(st.inode)})) return;
    // A commit over several files this one took part in ends whole or without
    // it before it goes, so that the other files do not wait on it for ever.
    if (native::status(path + "-commit", nullptr) == 0) c.settleCommitWaiting(path);
    // A hot journal is played back while the file is still there: a file moved
    // away takes its last committed state, and the journal, now settled, goes
    // with it after.
    if (!journalIsHot(path)) return;
    sqlite3* db = nullptr;
    if (openDatabase(path, SQLITE_OPEN_READWRITE, &db) == SQLITE_OK) execSql(db, "PRAGMA schema_version");
    if (db != nullptr) sqlite3_close(db);
}

void FileGoingCare::afterGone(const std::string& path) {
    Core& c = *core_;
    if (!c.started) return;
    // A file still there keeps a journal it has open, or one it may still
    // need played back.
    native::Status st;
    if (native::status(path, &st) == 0 && (c.files.count({dev_t(st.device), ino_t(st.inode)}) || journalIsHot(path)))
        return;
    // Without its journal there is nothing of a commit beside it: a super-journal
    // lives only while the journals it names do.
    if (native::remove(path + kJournal) != 0) return;
    // One the other file of the pair still needs to roll back its part stays
    // until that file is settled or goes too.
    const std::string pair = pairFileOf(path);
    if (!pair.empty() && journalIsHot(pair)) return;
    std::vector<std::string> names;
    if (native::listFolder(folderOf(path), &names) != 0) return;
    const std::string prefix = nameOf(path) + "-mj";
    for (const std::string& name : names) {
        if (startsWith(name, prefix)) native::remove(folderOf(path) + "/" + name);
    }
}

}  // namespace engine::detail
