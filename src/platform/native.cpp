#include "platform/native.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "platform/faults.h"
#include "platform/paths.h"

namespace platform::native {

namespace {

EntryKind kindOf(mode_t mode) {
    return S_ISREG(mode)   ? EntryKind::File
           : S_ISDIR(mode) ? EntryKind::Folder
           : S_ISLNK(mode) ? EntryKind::Link
                           : EntryKind::Other;
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The fault points know the file by its path, or by either name while it is
// being made under a work name.
int writeAll(int fd, const std::string& path, std::string_view data, const std::string& otherPath = {}) {
    if (int e = faults::check(faults::Op::Write, path, otherPath)) return e;
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += size_t(n);
    }
    return 0;
}

// The lock request for a byte range; the kernel takes l_pid 0 for OFD locks.
struct flock rangeOf(uint64_t offset, uint64_t length, short type) {
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = off_t(offset);
    fl.l_len = off_t(length);
    fl.l_pid = 0;
    return fl;
}

}  // namespace

Status statusFrom(const struct stat& st) {
    Status out;
    out.device = uint64_t(st.st_dev);
    out.inode = uint64_t(st.st_ino);
    out.size = int64_t(st.st_size);
    out.regular = S_ISREG(st.st_mode);
    out.directory = S_ISDIR(st.st_mode);
    out.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return out;
}

int status(const std::string& path, Status* out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (out != nullptr) *out = statusFrom(st);
    return 0;
}

int entryKind(const std::string& path, EntryKind* out) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno;
    *out = kindOf(st.st_mode);
    return 0;
}

int statusOf(int fd, Status* out) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    if (out != nullptr) *out = statusFrom(st);
    return 0;
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a == b) return true;
    Status x, y;
    return status(a, &x) == 0 && status(b, &y) == 0 && x.device == y.device && x.inode == y.inode;
}

int remove(const std::string& path) {
    if (int e = faults::check(faults::Op::Remove, path)) return e;
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int rename(const std::string& from, const std::string& to) {
    if (int e = faults::check(faults::Op::Rename, from, to)) return e;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int exchange(const std::string& a, const std::string& b) {
    if (int e = faults::check(faults::Op::Rename, a, b)) return e;
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int placeNoReplace(const std::string& from, const std::string& to) {
    if (int e = faults::check(faults::Op::Rename, from, to)) return e;
    if (::link(from.c_str(), to.c_str()) == 0) return 0;
    int err = errno;
    if (err == EEXIST) return EEXIST;
    // File systems without hard links: an atomic rename that refuses to replace.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    err = errno;
    if (err == EEXIST) return EEXIST;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return err;
    struct stat st;
    if (::stat(to.c_str(), &st) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int syncFolderOf(const std::string& path) {
    const std::string folder = folderOf(path);
    if (int e = faults::check(faults::Op::Sync, folder)) return e;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    const int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

int writeAndFlush(int fd, const std::string& path, const std::string& content) {
    if (int e = faults::check(faults::Op::Write, path)) return e;
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return EIO;
        done += size_t(n);
    }
    if (int e = faults::check(faults::Op::Sync, path)) return e;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int link(const std::string& from, const std::string& to) {
    if (int e = faults::check(faults::Op::Rename, from, to)) return e;
    return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int listFolder(const std::string& folder, std::vector<std::string>* names) {
    names->clear();
    if (int e = faults::check(faults::Op::Read, folder)) return e;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    return listOpenFolder(fd, names);
}

namespace {

// Reads a folder open as fd (which it closes), handing each entry but "." and
// ".." to take with the folder's descriptor: 0 or the errno.
template <typename Take>
int readFolder(int fd, Take take) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    int err = 0;
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        if (e == nullptr) {
            err = errno;
            break;
        }
        const std::string_view name(e->d_name);
        if (name != "." && name != "..") take(::dirfd(d), *e);
    }
    ::closedir(d);
    return err;
}

}  // namespace

int listOpenFolder(int fd, std::vector<std::string>* names) {
    names->clear();
    return readFolder(fd, [names](int, const dirent& e) { names->emplace_back(e.d_name); });
}

int listOpenFolder(int fd, std::vector<FolderEntry>* entries) {
    entries->clear();
    return readFolder(fd, [entries](int folder, const dirent& e) {
        EntryKind kind = kindOf(DTTOIF(e.d_type));
        if (e.d_type == DT_UNKNOWN) {
            // Only some file systems leave the kind out of a listing: look at the entry itself.
            struct stat st;
            if (::fstatat(folder, e.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return;
            kind = kindOf(st.st_mode);
        }
        entries->push_back({e.d_name, kind});
    });
}

int makeFolders(const std::string& path, unsigned mode) {
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t slash = path.find('/', pos + 1);
        const std::string partial = path.substr(0, slash);
        if (!partial.empty() && ::mkdir(partial.c_str(), mode_t(mode)) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
        pos = slash;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool usableFolder(const std::string& path) {
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return ::access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

namespace {

// Reads from the start until the end of the file or max bytes.
int readUpTo(int fd, const std::string& path, size_t max, std::string* content) {
    content->clear();
    char buf[4096];
    while (content->size() < max) {
        size_t got = 0;
        const size_t want = std::min(sizeof buf, max - content->size());
        if (int e = readAt(fd, path, uint64_t(content->size()), buf, want, &got)) return e;
        if (got == 0) break;
        content->append(buf, got);
    }
    return 0;
}

}  // namespace

namespace {

int readWholeOpened(int rawFd, const std::string& path, std::string* content, size_t limit);

}  // namespace

int readWhole(const std::string& path, std::string* content, size_t limit) {
    content->clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, false);
    if (fd < 0) return errno;
    return readWholeOpened(fd, path, content, limit);
}

int readWholeNoLinks(const std::string& path, std::string* content, size_t limit) {
    content->clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, true);
    if (fd < 0) return errno;
    return readWholeOpened(fd, path, content, limit);
}

namespace {

// Reads the file from its open descriptor, which it closes.
int readWholeOpened(int rawFd, const std::string& path, std::string* content, size_t limit) {
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
        int get() const { return fd; }
    } fd{rawFd};
    Status st;
    if (int e = statusOf(fd.get(), &st)) return e;
    if (limit != kNoLimit && st.size > 0 && uint64_t(st.size) > limit) return EFBIG;
    // One byte past the limit tells a file that grew since.
    const int e = readUpTo(fd.get(), path, limit == kNoLimit ? limit : limit + 1, content);
    if (e == 0 && content->size() > limit) {
        content->clear();
        return EFBIG;
    }
    if (e != 0) content->clear();
    return e;
}

}  // namespace

int readPrefix(const std::string& path, size_t max, std::string* content) {
    content->clear();
    const int fd = openRegularFile(path, O_RDONLY, 0, false);
    if (fd < 0) return errno;
    const int e = readUpTo(fd, path, max, content);
    ::close(fd);
    if (e != 0) content->clear();
    return e;
}

int read(int fd, const std::string& path, void* buf, size_t len, size_t* got) {
    *got = 0;
    if (int e = faults::check(faults::Op::Read, path)) return e;
    auto* out = static_cast<char*>(buf);
    while (*got < len) {
        const ssize_t n = ::read(fd, out + *got, len - *got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        *got += size_t(n);
    }
    return 0;
}

int readAt(int fd, const std::string& path, uint64_t offset, void* buf, size_t len, size_t* got) {
    *got = 0;
    if (int e = faults::check(faults::Op::Read, path)) return e;
    auto* out = static_cast<char*>(buf);
    while (*got < len) {
        const ssize_t n = ::pread(fd, out + *got, len - *got, off_t(offset + *got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;
        *got += size_t(n);
    }
    return 0;
}

int write(int fd, const std::string& path, const void* buf, size_t len) {
    return writeAll(fd, path, std::string_view(static_cast<const char*>(buf), len));
}

int flush(int fd, const std::string& path) {
    if (int e = faults::check(faults::Op::Sync, path)) return e;
    return ::fsync(fd) == 0 ? 0 : errno;
}

int appendExclusive(const std::string& path, const std::string& bytes) {
    const int fd = openRegularFile(path, O_WRONLY | O_APPEND, 0, true);
    if (fd < 0) return errno;
    int e = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        e = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
    } else {
        e = writeAll(fd, path, bytes);
        ::flock(fd, LOCK_UN);
    }
    ::close(fd);
    return e;
}

bool writableFile(const std::string& path) {
    struct stat sb;
    if (::stat(path.c_str(), &sb) != 0 || !(sb.st_mode & S_IWUSR)) return false;
    return ::access(path.c_str(), W_OK) == 0;
}

namespace {

// The stream's file: its descriptor and the name the fault points know it by.
struct StreamFile {
    int fd;
    std::string path;
};

ssize_t streamRead(void* cookie, char* buf, size_t size) {
    auto* f = static_cast<StreamFile*>(cookie);
    if (int e = faults::check(faults::Op::Read, f->path)) {
        errno = e;
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(f->fd, buf, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

ssize_t streamWrite(void* cookie, const char* buf, size_t size) {
    auto* f = static_cast<StreamFile*>(cookie);
    if (int e = writeAll(f->fd, f->path, std::string_view(buf, size))) {
        errno = e;
        return -1;  // the stream keeps its error and fflush/fclose report it
    }
    return ssize_t(size);
}

int streamSeek(void* cookie, off64_t* offset, int whence) {
    auto* f = static_cast<StreamFile*>(cookie);
    const off_t at = ::lseek(f->fd, off_t(*offset), whence);
    if (at < 0) return -1;
    *offset = at;
    return 0;
}

int streamClose(void* cookie) {
    auto* f = static_cast<StreamFile*>(cookie);
    const int rc = ::close(f->fd);
    delete f;
    return rc;
}

}  // namespace

std::FILE* openStream(const std::string& path, const char* mode) {
    const std::string m(mode ? mode : "");
    const bool plus = m.find('+') != std::string::npos;
    int flags = 0;
    switch (m.empty() ? '\0' : m[0]) {
        case 'r':
            flags = plus ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            if (int e = faults::check(faults::Op::Write, path)) {
                errno = e;
                return nullptr;
            }
            break;
        case 'a':
            flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
        default:
            errno = EINVAL;
            return nullptr;
    }
    const int fd = openRegularFile(path, flags, 0666, m[0] != 'r' || plus);
    if (fd < 0) return nullptr;
    auto* cookie = new StreamFile{fd, path};
    const cookie_io_functions_t io = {streamRead, streamWrite, streamSeek, streamClose};
    std::FILE* stream = ::fopencookie(cookie, mode, io);
    if (stream == nullptr) {
        const int e = errno;
        ::close(fd);
        delete cookie;
        errno = e;
    }
    return stream;
}

int createWhole(const std::string& path, const std::string& content, unsigned mode, bool folderGroup) {
    // An unnamed file in the target's folder, linked in only once complete: a
    // process killed on the way leaves nothing behind (the file may hold a key).
    // Where the file system has no unnamed files, a private temporary name.
    std::string temp;
    int fd = ::open(folderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        temp = path + ".XXXXXX";
        fd = ::mkstemp(temp.data());  // private until it is complete
        if (fd < 0) return errno;
    }
    const std::string shownTemp = temp.empty() ? path + " (unnamed)" : temp;
    int err = 0;
    if (folderGroup) {
        struct stat folderStat {};
        struct stat fileStat {};
        if (::stat(folderOf(path).c_str(), &folderStat) != 0 || ::fstat(fd, &fileStat) != 0)
            err = errno;
        else if (fileStat.st_gid != folderStat.st_gid &&
                 ::fchown(fd, static_cast<uid_t>(-1), folderStat.st_gid) != 0)
            err = errno;
    }
    if (err == 0 && ::fchmod(fd, mode_t(mode)) != 0) err = errno;
    if (err == 0) err = writeAll(fd, path, content, shownTemp);
    if (err == 0) err = faults::check(faults::Op::Sync, path, shownTemp);
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (temp.empty()) {
        if (err == 0) err = faults::check(faults::Op::Rename, shownTemp, path);
        // Linking refuses to replace a file that is there.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        if (err == 0 && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0)
            err = errno;
        ::close(fd);
        return err;
    }
    ::close(fd);
    if (err == 0) err = placeNoReplace(temp, path);
    ::unlink(temp.c_str());
    return err;
}

// ------------------------------------------------------- link-safe opening

namespace {

// The name of path below the data folder ("" when it is not below it).
std::string belowDataFolder(const std::string& path) {
    std::string base = toNative(".");
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || base == "/" || path.size() <= base.size() + 1) return {};
    if (path.compare(0, base.size(), base) != 0 || path[base.size()] != '/') return {};
    return path.substr(base.size() + 1);
}

// The data folder held open for the opens below it, kept from call to call so
// that an open needs no second descriptor (a process short of descriptors
// still opens its files); opened again when the data folder is set elsewhere
// or replaced; AT_FDCWD while it is the current folder. Used under
// gHeldDataFolderMutex only. -1 with errno set.
std::mutex gHeldDataFolderMutex;
int heldDataFolder(const std::string& base) {
    static int held = -1;
    static std::string heldPath;
    struct stat now, was;
    if (::stat(base.c_str(), &now) != 0) return -1;
    // The program works from the data folder: then that is the folder held.
    if (::stat(".", &was) == 0 && was.st_dev == now.st_dev && was.st_ino == now.st_ino) return AT_FDCWD;
    if (held >= 0 && heldPath == base && ::fstat(held, &was) == 0 && was.st_dev == now.st_dev &&
        was.st_ino == now.st_ino)
        return held;
    const int fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (held >= 0) ::close(held);
    held = fd;
    heldPath = base;
    return held;
}

// Opens without following a link: below the data folder none on the way
// either (the data folder itself is reached as it is named).
int openUnfollowed(const std::string& path, int flags, unsigned mode) {
    const std::string rel = belowDataFolder(path);
    if (rel.empty()) return ::open(path.c_str(), flags | O_NOFOLLOW, mode_t(mode));
    std::lock_guard<std::mutex> lock(gHeldDataFolderMutex);
    const int base = heldDataFolder(toNative("."));
    if (base < 0 && base != AT_FDCWD) return -1;
    struct open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = uint64_t(flags | O_NOFOLLOW);
    how.mode = (flags & O_CREAT) == O_CREAT || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH;
    int fd = int(::syscall(SYS_openat2, base, rel.c_str(), &how, sizeof how));
    int err = errno;
    if (fd < 0 && (err == ENOSYS || err == EPERM)) {
        // Kernels before openat2: each folder on the way held as it is checked.
        const size_t slash = path.rfind('/');
        HeldFolder folder;
        err = folder.open(toNative("."), path.substr(0, slash), false);
        if (err == 0) {
            fd = ::openat(folder.get(), path.c_str() + slash + 1, flags | O_NOFOLLOW, mode_t(mode));
            err = errno;
        }
    }
    errno = err;
    return fd;
}

// Keeps a descriptor opened without waiting only when it is a regular file,
// blocking again: the descriptor, or -1 with errno set (EISDIR, ENXIO).
int keepRegular(int fd) {
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (S_ISDIR(st.st_mode))
        err = EISDIR;
    else if (!S_ISREG(st.st_mode))
        err = ENXIO;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err == 0) return fd;
    ::close(fd);
    errno = err;
    return -1;
}

}  // namespace

int openFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (belowDataFolder(folder).empty()) return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int fd = openUnfollowed(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    // A link in the folder's own place reads as no folder: it is named as the link it is.
    struct stat st;
    if (fd < 0 && errno == ENOTDIR && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) errno = ELOOP;
    return fd;
}

int openRegularFile(const std::string& path, int flags, unsigned mode, bool noLinks) {
    flags |= O_CLOEXEC | O_NONBLOCK;
    return keepRegular(noLinks ? openUnfollowed(path, flags, mode) : ::open(path.c_str(), flags, mode_t(mode)));
}

int openRegularAt(const HeldFolder& folder, const std::string& name, int flags, unsigned mode) {
    if (folder.get() < 0 || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    return keepRegular(
        ::openat(folder.get(), name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode_t(mode)));
}

int dropExecute(const std::string& path) {
    const int fd = openRegularFile(path, O_RDONLY, 0, true);
    if (fd < 0) return errno;
    struct stat st;
    int err = ::fstat(fd, &st) == 0 ? 0 : errno;
    if (err == 0 && (st.st_mode & 0111) != 0 && ::fchmod(fd, st.st_mode & 07666) != 0) err = errno;
    ::close(fd);
    return err;
}

// ---------------------------------------------------------- private work folders

namespace {

struct WorkFolder {
    std::string path;
    int fd = -1;  // holds the folder's lock
    pid_t owner = 0;  // a forked child that ends leaves its parent's folder alone
};

std::mutex gWorkFoldersMutex;
std::map<std::pair<std::string, std::string>, WorkFolder>& workFolders() {
    static auto* folders = new std::map<std::pair<std::string, std::string>, WorkFolder>();
    return *folders;
}

// Removes the entries of a work folder (its files, and folders already
// empty) and the folder itself from its parent.
void removeWorkFolder(int parentFd, const std::string& name, int fd) {
    const int listFd = ::dup(fd);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (d == nullptr) {
        if (listFd >= 0) ::close(listFd);
    } else {
        while (const dirent* e = ::readdir(d)) {
            const std::string entry(e->d_name);
            if (entry == "." || entry == "..") continue;
            if (::unlinkat(fd, entry.c_str(), 0) != 0 && errno == EISDIR)
                ::unlinkat(fd, entry.c_str(), AT_REMOVEDIR);
        }
        ::closedir(d);
    }
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

// Removes the work folders of the prefix that belong to this user and that no
// live process holds.
void sweepWorkFolders(const std::string& parent, const std::string& prefix) {
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return;
    std::vector<std::string> names;
    if (listFolder(parent, &names) == 0) {
        for (const std::string& name : names) {
            if (name.size() != prefix.size() + 7 || name.compare(0, prefix.size() + 1, prefix + "-") != 0) continue;
            const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) continue;
            struct stat st;
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
                removeWorkFolder(parentFd, name, fd);
            ::close(fd);
        }
    }
    ::close(parentFd);
}

void removeWorkFoldersAtExit() {
    std::lock_guard<std::mutex> lock(gWorkFoldersMutex);
    for (auto& [key, folder] : workFolders()) {
        if (folder.owner != ::getpid()) continue;
        const int parentFd = ::open(key.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parentFd >= 0) {
            removeWorkFolder(parentFd, folder.path.substr(folder.path.rfind('/') + 1), folder.fd);
            ::close(parentFd);
        }
        ::close(folder.fd);
    }
    workFolders().clear();
}

}  // namespace

std::string privateWorkFolder(const std::string& parent, const std::string& prefix) {
    std::string base = parent;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::lock_guard<std::mutex> lock(gWorkFoldersMutex);
    auto& folders = workFolders();
    const auto key = std::make_pair(base, prefix);
    auto found = folders.find(key);
    if (found != folders.end()) {
        struct stat st;
        if (::fstat(found->second.fd, &st) == 0 && st.st_nlink > 0) return found->second.path;
        ::close(found->second.fd);  // removed by someone: made afresh
        folders.erase(found);
    }
    sweepWorkFolders(base, prefix);
    static const bool registered = std::atexit(removeWorkFoldersAtExit) == 0;
    (void)registered;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string path = base + "/" + prefix + "-XXXXXX";
        if (::mkdtemp(path.data()) == nullptr) return {};
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return {};
        // Another process's sweep may have taken it before it was held.
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            folders[key] = WorkFolder{path, fd, ::getpid()};
            return path;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return {};
}

int Descriptor::open(const std::string& path, int flags) {
    close();
    const int fd = openRegularFile(path, flags, 0666, true);
    if (fd < 0) return errno;
    fd_ = fd;
    path_ = path;
    return 0;
}

int Descriptor::openAt(const HeldFolder& folder, const std::string& name, int flags) {
    close();
    const int fd = openRegularAt(folder, name, flags, 0666);
    if (fd < 0) return errno;
    fd_ = fd;
    path_ = (folder.path() == "/" ? "/" : folder.path() + "/") + name;
    return 0;
}

void Descriptor::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

int rangeLock(int fd, const std::string& path, uint64_t offset, uint64_t length, RangeLock kind) {
    if (kind != RangeLock::Unlock) {
        if (int e = faults::check(faults::Op::Lock, path)) return e;
    }
    const short type = kind == RangeLock::Exclusive ? F_WRLCK : kind == RangeLock::Shared ? F_RDLCK : F_UNLCK;
    struct flock fl = rangeOf(offset, length, type);
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

int probeRangeLock(int fd, uint64_t offset, uint64_t length, bool exclusive) {
    struct flock fl = rangeOf(offset, length, exclusive ? F_WRLCK : F_RDLCK);
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return errno;
    return fl.l_type == F_UNLCK ? 0 : EAGAIN;
}

int realPathOf(int fd, std::string* out) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink(link, buf, PATH_MAX);
    if (n < 0) return errno;
    out->assign(buf, size_t(n));
    return 0;
}

int realPath(const std::string& path, std::string* out) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return errno;
    *out = real;
    ::free(real);
    return 0;
}

// ---------------------------------------------------------------- held folders

int HeldFolder::open(const std::string& root, const std::string& folder, bool create, std::string* stoppedAt) {
    close();
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (folder.compare(0, base.size(), base) != 0 ||
        (folder.size() > base.size() && base != "/" && folder[base.size()] != '/'))
        return EXDEV;
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    std::string at = base;
    size_t pos = base.size();
    while (pos < folder.size()) {
        while (pos < folder.size() && folder[pos] == '/') ++pos;
        if (pos >= folder.size()) break;
        size_t end = folder.find('/', pos);
        if (end == std::string::npos) end = folder.size();
        const std::string name = folder.substr(pos, end - pos);
        pos = end;
        at += (at == "/" ? "" : "/") + name;
        if (name == "." || name == "..") {
            ::close(fd);
            return EXDEV;
        }
        int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                const int e = errno;
                ::close(fd);
                return e;
            }
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            int e = errno;
            struct stat st;
            // O_NOFOLLOW on a link answers ELOOP, with O_DIRECTORY on some systems ENOTDIR.
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) e = ELOOP;
            if (e == ELOOP && stoppedAt) *stoppedAt = at;
            ::close(fd);
            return e;
        }
        ::close(fd);
        fd = next;
    }
    fd_ = fd;
    path_ = at;
    return 0;
}

void HeldFolder::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
}

bool HeldFolder::isLink(const std::string& name) const {
    struct stat st;
    return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

bool HeldFolder::holds(const std::string& name, int fd) const {
    struct stat entry, file;
    return fd_ >= 0 && ::fstatat(fd_, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstat(fd, &file) == 0 && entry.st_dev == file.st_dev && entry.st_ino == file.st_ino;
}

int HeldFolder::sync() const {
    if (fd_ < 0) return EBADF;
    if (int e = faults::check(faults::Op::Sync, path_)) return e;
    return ::fsync(fd_) == 0 ? 0 : errno;
}

int HeldFolder::rename(const std::string& from, const std::string& to) const {
    if (fd_ < 0) return EBADF;
    const std::string prefix = path_ == "/" ? "/" : path_ + "/";
    if (int e = faults::check(faults::Op::Rename, prefix + from, prefix + to)) return e;
    return ::renameat(fd_, from.c_str(), fd_, to.c_str()) == 0 ? 0 : errno;
}

}  // namespace platform::native
