#include "engine/vfs.h"

#include <malloc.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/journalend.h"
#include "platform/faults.h"
#include "platform/native.h"

namespace engine::detail {

namespace {

namespace faults = platform::faults;

constexpr const char* kVfsName = "migrata";

// Our file object: SQLite's own file object of the unix VFS follows it.
struct WrappedFile {
    sqlite3_file base;
    const char* path;  // SQLite keeps the name it opened with until the close
    sqlite3_file* real;
    bool journal;  // a database's rollback journal (journalend.h)
    char* found;   // the path opened in place of the name, when found elsewhere (sqlite3_malloc)
    // A database file that was there as it was opened: what the look before
    // the open found at its path, and what SQLite's first look at its
    // descriptor found (descriptor -1 until then).
    bool looked;
    platform::native::Status atPath;
    int descriptor;
    struct stat opened;
};

constexpr int kHeadSize = int((sizeof(WrappedFile) + 7) & ~size_t(7));

sqlite3_vfs* realVfs(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }
sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<WrappedFile*>(f)->real; }
bool isJournal(sqlite3_file* f) { return reinterpret_cast<WrappedFile*>(f)->journal; }
const char* pathOf(sqlite3_file* f) {
    const char* p = reinterpret_cast<WrappedFile*>(f)->path;
    return p ? p : "";
}

// SQLite's unix VFS looks at a database's path twice while it opens it (for a
// descriptor of that file it could take over, and to warn of a file renamed
// under it) and once as it closes it (to warn), each time for the file's
// identity only: the look taken here before the open answers them while the
// open or the close runs. It looks at the descriptor it opened for the file's
// identity, then again (to warn of a file unlinked or linked twice) at once and
// as it closes: the first look answers the others.
using StatCall = int (*)(const char*, struct stat*);
using FstatCall = int (*)(int, struct stat*);
StatCall gUnixStat = nullptr;
FstatCall gUnixFstat = nullptr;

// The database file SQLite is opening or closing on this thread.
thread_local WrappedFile* tOpening = nullptr;

thread_local JournalLooks* tJournalLooks = nullptr;

bool namesJournal(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    return n > 8 && std::strcmp(name + n - 8, "-journal") == 0;
}

}  // namespace

struct JournalLooksAccess {
    // SQLite's look at a journal's path, noted when a scope is open.
    static void looked(const char* path, bool absent) {
        if (tJournalLooks == nullptr || !namesJournal(path)) return;
        if (absent)
            tJournalLooks->absent_.insert(path);
        else
            tJournalLooks->absent_.erase(path);
    }
};

namespace {

int statWhileOpening(const char* path, struct stat* out) {
    const WrappedFile* o = tOpening;
    if (o == nullptr || path == nullptr || std::strcmp(path, o->path) != 0) {
        const int rc = gUnixStat(path, out);
        JournalLooksAccess::looked(path, rc != 0 && errno == ENOENT);
        return rc;
    }
    std::memset(out, 0, sizeof *out);
    out->st_dev = dev_t(o->atPath.device);
    out->st_ino = ino_t(o->atPath.inode);
    out->st_size = off_t(o->atPath.size);
    out->st_mode = o->atPath.directory ? S_IFDIR : S_IFREG;
    out->st_nlink = 1;
    out->st_mtim.tv_sec = time_t(o->atPath.mtimeNs / 1000000000);
    out->st_mtim.tv_nsec = long(o->atPath.mtimeNs % 1000000000);
    return 0;
}

int fstatWhileOpening(int fd, struct stat* out) {
    WrappedFile* o = tOpening;
    if (o == nullptr) return gUnixFstat(fd, out);
    if (o->descriptor >= 0 && o->descriptor == fd) {
        *out = o->opened;
        return 0;
    }
    const int rc = gUnixFstat(fd, out);
    if (rc == 0 && o->descriptor < 0) {
        o->descriptor = fd;
        o->opened = *out;
    }
    return rc;
}

// ---- a pair found under another path after a crash
//
// A journal names its super-journal by the absolute path the files had when it
// was written, and the super-journal names the journals so. A data folder
// copied or moved (or reached under another path) after a process died in a
// commit over both files keeps the super-journal beside its journals, but not at
// the path they name: SQLite would take the commit as finished and keep a
// half-written file. So a super-journal that is not where a journal names it is
// looked for beside the journal SQLite last read (the one it is deciding on), and
// the journals that super-journal names beside it, while it is open.

thread_local std::string tJournalFolder;  // of the rollback journal SQLite last read

struct Moved {
    sqlite3_file* super = nullptr;  // the super-journal found beside its journal, while open
    std::string from, to;           // the folder its names give, the folder it is in
};
thread_local Moved tMoved;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool missing(const std::string& path) {
    const int err = platform::native::status(path, nullptr);
    return err == ENOENT || err == ENOTDIR;
}

bool namesSuperJournal(const std::string& path) {
    return path.find("-mj", path.rfind('/') + 1) != std::string::npos;
}

// The same name in another folder, when it is not at its own path but there;
// "" otherwise.
std::string sameNameIn(const std::string& path, const std::string& folder) {
    const std::string own = folderOf(path);
    if (folder.empty() || folder == own || !missing(path)) return {};
    std::string there = folder + path.substr(own.size());
    return missing(there) ? std::string() : there;
}

// Where a file SQLite names from a journal or a super-journal is, when it is not
// at the path the name gives; "" when the name holds.
std::string foundElsewhere(const char* name) {
    if (name == nullptr) return {};
    const std::string path(name);
    if (namesSuperJournal(path)) return sameNameIn(path, tJournalFolder);
    if (tMoved.super != nullptr && folderOf(path) == tMoved.from) return sameNameIn(path, tMoved.to);
    return {};
}

}  // namespace

std::string superJournalBeside(const std::string& name, const std::string& journal) {
    return missing(name) ? sameNameIn(name, folderOf(journal)) : name;
}

namespace {

// The path the caller has just found a regular file at, and what it found
// there (CheckedRegular).
struct Checked {
    const std::string* path = nullptr;
    platform::native::Status found;
};
thread_local Checked tCheckedRegular;

bool checkedJustNow(const char* name, int flags, platform::native::Status* found) {
    if (tCheckedRegular.path == nullptr || name == nullptr || (flags & SQLITE_OPEN_MAIN_DB) == 0) return false;
    const bool same = *tCheckedRegular.path == name;
    if (same) {
        *found = tCheckedRegular.found;
        tCheckedRegular.path = nullptr;  // once
    }
    return same;
}

// The errno of the last call on the disk that failed, taken the moment it
// failed: SQLite asks for it only later, when other calls may have changed
// errno, and reports it as the system's code (sqlite3_system_errno).
thread_local int tLastErrno = 0;

int refuse(int error, int code) {
    tLastErrno = error;
    errno = error;
    return code;
}

// Notes errno when the real call failed.
int noted(int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_IOERR_SHORT_READ && errno != 0) tLastErrno = errno;
    return rc;
}

int xClose(sqlite3_file* f) {
    sqlite3_file* r = realOf(f);
    auto* closing = reinterpret_cast<WrappedFile*>(f);
    if (closing->looked && closing->path != nullptr) tOpening = closing;
    int rc = r->pMethods ? r->pMethods->xClose(r) : SQLITE_OK;
    tOpening = nullptr;
    f->pMethods = nullptr;
    auto* w = reinterpret_cast<WrappedFile*>(f);
    sqlite3_free(w->found);
    w->found = nullptr;
    if (tMoved.super == f) tMoved.super = nullptr;
    return rc;
}
thread_local ReadWatch tReadWatch = nullptr;
thread_local void* tReadWatchContext = nullptr;

int xRead(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
    if (tReadWatch) tReadWatch(tReadWatchContext, amount);
    if (isJournal(f)) {
        const std::string folder = folderOf(pathOf(f));
        if (folder != tJournalFolder) tJournalFolder = folder;
    }
    errno = 0;
    return noted(realOf(f)->pMethods->xRead(realOf(f), buf, amount, offset));
}
int xWrite(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
    if (int e = faults::check(faults::Op::Write, pathOf(f)))
        return refuse(e, e == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE);
    errno = 0;
    if (offset == 0 && isJournal(f)) {
        if (int rc = noted(wipeGoneSuperJournalName(realOf(f), pathOf(f)))) return rc;
    }
    return noted(realOf(f)->pMethods->xWrite(realOf(f), buf, amount, offset));
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
    errno = 0;
    if (size == 0 && isJournal(f) && namesGoneSuperJournal(realOf(f), pathOf(f))) {
        if (int e = faults::check(faults::Op::Write, pathOf(f))) return refuse(e, SQLITE_IOERR_TRUNCATE);
        return noted(zeroJournalHeader(realOf(f)));
    }
    return noted(realOf(f)->pMethods->xTruncate(realOf(f), size));
}
int xSync(sqlite3_file* f, int flags) {
    if (int e = faults::check(faults::Op::Sync, pathOf(f))) return refuse(e, SQLITE_IOERR_FSYNC);
    errno = 0;
    return noted(realOf(f)->pMethods->xSync(realOf(f), flags));
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
    errno = 0;
    return noted(realOf(f)->pMethods->xFileSize(realOf(f), size));
}
int xLock(sqlite3_file* f, int level) {
    if (int e = faults::check(faults::Op::Lock, pathOf(f)))
        return refuse(e, e == EAGAIN || e == EACCES ? SQLITE_BUSY : SQLITE_IOERR_LOCK);
    errno = 0;
    return noted(realOf(f)->pMethods->xLock(realOf(f), level));
}
int xUnlock(sqlite3_file* f, int level) {
    errno = 0;
    return noted(realOf(f)->pMethods->xUnlock(realOf(f), level));
}
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return realOf(f)->pMethods->xFileControl(realOf(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int xShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
    const sqlite3_io_methods* m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmMap(realOf(f), page, size, extend, out) : SQLITE_IOERR_SHMMAP;
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
    const sqlite3_io_methods* m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmLock(realOf(f), offset, n, flags) : SQLITE_IOERR_SHMLOCK;
}
void xShmBarrier(sqlite3_file* f) {
    const sqlite3_io_methods* m = realOf(f)->pMethods;
    if (m->iVersion >= 2) m->xShmBarrier(realOf(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
    const sqlite3_io_methods* m = realOf(f)->pMethods;
    return m->iVersion >= 2 ? m->xShmUnmap(realOf(f), deleteFlag) : SQLITE_OK;
}
int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    const sqlite3_io_methods* m = realOf(f)->pMethods;
    if (m->iVersion >= 3) return m->xFetch(realOf(f), offset, amount, out);
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    const sqlite3_io_methods* m = realOf(f)->pMethods;
    return m->iVersion >= 3 ? m->xUnfetch(realOf(f), offset, p) : SQLITE_OK;
}

const sqlite3_io_methods kMethods = {
    3,
    xClose,
    xRead,
    xWrite,
    xTruncate,
    xSync,
    xFileSize,
    xLock,
    xUnlock,
    xCheckReservedLock,
    xFileControl,
    xSectorSize,
    xDeviceCharacteristics,
    xShmMap,
    xShmLock,
    xShmBarrier,
    xShmUnmap,
    xFetch,
    xUnfetch,
};

int xOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* w = reinterpret_cast<WrappedFile*>(f);
    w->path = name;
    w->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + kHeadSize);
    w->real->pMethods = nullptr;
    w->journal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
    w->found = nullptr;
    w->looked = false;
    w->descriptor = -1;
    // SQLite reads a super-journal, and the journals it names, to settle a commit
    // a dead process left; it creates them only under the names it makes itself.
    if ((flags & SQLITE_OPEN_SUPER_JOURNAL) && !(flags & SQLITE_OPEN_CREATE)) {
        const std::string there = foundElsewhere(name);
        if (!there.empty()) {
            w->found = sqlite3_mprintf("%s", there.c_str());
            if (w->found == nullptr) return SQLITE_NOMEM;
            if (namesSuperJournal(there)) tMoved = {f, folderOf(name), folderOf(there)};
            name = w->found;
            w->path = name;
        }
    }
    // A pipe, device or socket planted where a file belongs is never opened:
    // reading one would wait for ever or never end.
    platform::native::Status& planted = w->atPath;
    bool there = name != nullptr && checkedJustNow(name, flags, &planted);
    if (!there && name != nullptr) there = platform::native::status(name, &planted) == 0;
    if (there && !planted.regular && !planted.directory) {
        f->pMethods = nullptr;
        sqlite3_free(w->found);
        w->found = nullptr;
        if (tMoved.super == f) tMoved.super = nullptr;
        return refuse(ENXIO, SQLITE_CANTOPEN);
    }
    // A journal opened (made, or found after all) is no longer absent.
    if (flags & SQLITE_OPEN_MAIN_JOURNAL) JournalLooksAccess::looked(name, false);
    errno = 0;
    w->looked = there && (flags & SQLITE_OPEN_MAIN_DB) != 0;
    if (w->looked) tOpening = w;
    int rc = noted(realVfs(vfs)->xOpen(realVfs(vfs), name, w->real, flags, outFlags));
    tOpening = nullptr;
    // SQLite closes a file whose methods are set, even after a failed open.
    f->pMethods = w->real->pMethods ? &kMethods : nullptr;
    if (f->pMethods == nullptr) {
        sqlite3_free(w->found);
        w->found = nullptr;
        if (tMoved.super == f) tMoved.super = nullptr;
    }
    return rc;
}
int xDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
    const std::string there = foundElsewhere(name);
    if (!there.empty()) name = there.c_str();
    if (int e = faults::check(faults::Op::Remove, name ? name : ""))
        return refuse(e, e == ENOENT ? SQLITE_IOERR_DELETE_NOENT : SQLITE_IOERR_DELETE);
    errno = 0;
    return noted(realVfs(vfs)->xDelete(realVfs(vfs), name, syncDir));
}
// The engine keeps rollback journals only and never makes a write-ahead log,
// so SQLite's look for one at every read transaction is answered without the
// disk: a "-wal" file beside an engine file is none of the engine's and is
// neither read nor removed.
bool namesWriteAheadLog(const char* name) {
    const size_t n = name ? std::strlen(name) : 0;
    return n > 4 && std::strcmp(name + n - 4, "-wal") == 0;
}

int xAccess(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
    if (flags == SQLITE_ACCESS_EXISTS && namesWriteAheadLog(name)) {
        *out = 0;
        return SQLITE_OK;
    }
    const std::string there = flags == SQLITE_ACCESS_EXISTS ? foundElsewhere(name) : std::string();
    return realVfs(vfs)->xAccess(realVfs(vfs), there.empty() ? name : there.c_str(), flags, out);
}
// The engine names its files by native absolute paths already matched against
// the disk. SQLite's own answer would look at every folder on the way (a stat
// each, at every open and attach) to follow links to the file; the engine
// follows none to its files (SQLite opens them without following a link in the
// last place), so an absolute name of plain steps is taken as it is.
bool plainAbsolute(const char* name) {
    if (name == nullptr || name[0] != '/') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p != '/') continue;
        // "//", "/./", "/../" and a trailing "/", "/." or "/.." are not plain.
        const char* next = p + 1;
        if (*next == '/' || *next == '\0') return false;
        if (next[0] == '.' && (next[1] == '/' || next[1] == '\0')) return false;
        if (next[0] == '.' && next[1] == '.' && (next[2] == '/' || next[2] == '\0')) return false;
    }
    return true;
}

int xFullPathname(sqlite3_vfs* vfs, const char* name, int n, char* out) {
    if (plainAbsolute(name)) {
        const size_t length = std::strlen(name);
        if (length + 1 > size_t(n)) return SQLITE_CANTOPEN;
        std::memcpy(out, name, length + 1);
        return SQLITE_OK;
    }
    return realVfs(vfs)->xFullPathname(realVfs(vfs), name, n, out);
}
void* xDlOpen(sqlite3_vfs* vfs, const char* name) { return realVfs(vfs)->xDlOpen(realVfs(vfs), name); }
void xDlError(sqlite3_vfs* vfs, int n, char* out) { realVfs(vfs)->xDlError(realVfs(vfs), n, out); }
void (*xDlSym(sqlite3_vfs* vfs, void* h, const char* sym))(void) {
    return realVfs(vfs)->xDlSym(realVfs(vfs), h, sym);
}
void xDlClose(sqlite3_vfs* vfs, void* h) { realVfs(vfs)->xDlClose(realVfs(vfs), h); }
int xRandomness(sqlite3_vfs* vfs, int n, char* out) {
    return realVfs(vfs)->xRandomness(realVfs(vfs), n, out);
}
int xSleep(sqlite3_vfs* vfs, int us) { return realVfs(vfs)->xSleep(realVfs(vfs), us); }
int xCurrentTime(sqlite3_vfs* vfs, double* out) { return realVfs(vfs)->xCurrentTime(realVfs(vfs), out); }
int xGetLastError(sqlite3_vfs* vfs, int n, char* out) {
    if (tLastErrno != 0) return tLastErrno;
    return realVfs(vfs)->xGetLastError(realVfs(vfs), n, out);
}
int xCurrentTimeInt64(sqlite3_vfs* vfs, sqlite3_int64* out) {
    return realVfs(vfs)->xCurrentTimeInt64(realVfs(vfs), out);
}

// Page caches of tens of MiB come and go with every file opened. Left to
// itself the heap raises its thresholds after the first large blocks and then
// keeps every freed page: fixed thresholds give large blocks back as they are
// freed and let the heap's top shrink, without walking the heap for free pages
// (each handed back on its own, at a cost of a page-table flush).
void settleHeapThresholds() {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

sqlite3_vfs* engineVfs() {
    static sqlite3_vfs vfs;
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        // SQLite's count of its memory takes a process-wide mutex on every
        // allocation, and the engine never reads it. Only possible before SQLite
        // starts; a process that started it earlier keeps the count.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        settleHeapThresholds();
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        if (real == nullptr || real->iVersion < 2) return;
        vfs.iVersion = 2;
        vfs.szOsFile = kHeadSize + real->szOsFile;
        vfs.mxPathname = real->mxPathname;
        vfs.zName = kVfsName;
        vfs.pAppData = real;
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        vfs.xDlOpen = xDlOpen;
        vfs.xDlError = xDlError;
        vfs.xDlSym = xDlSym;
        vfs.xDlClose = xDlClose;
        vfs.xRandomness = xRandomness;
        vfs.xSleep = xSleep;
        vfs.xCurrentTime = xCurrentTime;
        vfs.xGetLastError = xGetLastError;
        vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        // Only before any connection: SQLite reads its system calls unlocked.
        if (real->iVersion >= 3 && real->xGetSystemCall != nullptr && real->xSetSystemCall != nullptr) {
            gUnixStat = reinterpret_cast<StatCall>(real->xGetSystemCall(real, "stat"));
            gUnixFstat = reinterpret_cast<FstatCall>(real->xGetSystemCall(real, "fstat"));
            if (gUnixStat != nullptr)
                real->xSetSystemCall(real, "stat", reinterpret_cast<sqlite3_syscall_ptr>(statWhileOpening));
            if (gUnixFstat != nullptr)
                real->xSetSystemCall(real, "fstat", reinterpret_cast<sqlite3_syscall_ptr>(fstatWhileOpening));
        }
        ready = sqlite3_vfs_register(&vfs, 0) == SQLITE_OK;
    });
    return ready ? &vfs : nullptr;
}

}  // namespace

int lastSystemErrno() { return tLastErrno; }

CheckedRegular::CheckedRegular(const std::string& path, const platform::native::Status& found) {
    tCheckedRegular = {&path, found};
}
CheckedRegular::~CheckedRegular() { tCheckedRegular.path = nullptr; }

JournalLooks::JournalLooks() : outer_(tJournalLooks) { tJournalLooks = this; }
JournalLooks::~JournalLooks() { tJournalLooks = outer_; }
bool JournalLooks::foundAbsent(const std::string& database) const {
    return absent_.count(database + "-journal") != 0;
}

void setReadWatch(ReadWatch watch, void* context) {
    tReadWatch = watch;
    tReadWatchContext = context;
}

int openDatabase(const std::string& path, int flags, sqlite3** db) {
    sqlite3_vfs* vfs = engineVfs();
    // A connection is only ever used by the thread of the session's ISAM work,
    // so it goes without the mutex SQLite would otherwise take on every call.
    return sqlite3_open_v2(path.c_str(), db, flags | SQLITE_OPEN_NOMUTEX, vfs ? vfs->zName : nullptr);
}

int sqliteDescriptor(sqlite3* db, const char* schema, uint64_t device, uint64_t inode) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || f == nullptr ||
        f->pMethods != &kMethods) {
        return -1;
    }
    const sqlite3_file* real = realOf(f);
    if (real->pMethods == nullptr) return -1;
    // The unix VFS's file object begins with its methods, its VFS, its inode
    // record and the descriptor; the descriptor is only trusted when it is the
    // file we opened.
    struct UnixFileHead {
        const sqlite3_io_methods* methods;
        sqlite3_vfs* vfs;
        void* inode;
        int h;
    };
    const auto* head = reinterpret_cast<const UnixFileHead*>(real);
    sqlite3_vfs* unixVfs = realVfs(engineVfs());
    if (head->vfs != unixVfs || std::strncmp(unixVfs->zName, "unix", 4) != 0) return -1;
    if (head->h < 0) return -1;
    // What SQLite's own look at the descriptor found as it opened the file
    // tells, else a look of our own.
    const auto* w = reinterpret_cast<const WrappedFile*>(f);
    if (w->looked && w->descriptor == head->h)
        return uint64_t(w->opened.st_dev) == device && uint64_t(w->opened.st_ino) == inode ? head->h : -1;
    platform::native::Status got;
    if (platform::native::statusOf(head->h, &got) != 0 || got.device != device || got.inode != inode) return -1;
    return head->h;
}

}  // namespace engine::detail
