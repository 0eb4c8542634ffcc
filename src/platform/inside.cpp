#include "platform/inside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/faults.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace platform::inside {

namespace {

std::string parentOf(const std::string& native) {
    const size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return native.substr(0, slash);
}

std::string lastOf(const std::string& native) { return native.substr(native.rfind('/') + 1); }

std::string fullPath(const native::HeldFolder& folder, const std::string& name) {
    return folder.path() == "/" ? "/" + name : folder.path() + "/" + name;
}

// The native path a suite path below root comes to, each existing name in its
// stored case, and the native root: 0, EXDEV or the errno of the look-up.
int locate(const std::string& root, const std::string& suitePath, std::string* rootNative, std::string* native) {
    if (!lexicallyInside(suitePath)) return EXDEV;
    std::string full = suitePath;
    if (root.empty()) {
        *rootNative = toNative(".");
    } else {
        const Resolved r = resolve(root);
        if (r.error != ERROR_SUCCESS) return ENOENT;
        *rootNative = r.path;
        full = root + "\\" + suitePath;
    }
    const Resolved r = resolve(full, true);
    if (r.error == ERROR_FILENAME_EXCED_RANGE) return ENAMETOOLONG;
    if (r.error != ERROR_SUCCESS && r.error != ERROR_PATH_NOT_FOUND) return EINVAL;
    *native = r.path;
    return 0;
}

Kind kindOf(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return Kind::Link;
    if (S_ISDIR(st.st_mode)) return Kind::Folder;
    if (S_ISREG(st.st_mode)) return Kind::File;
    return Kind::Other;
}

Kind kindFrom(native::EntryKind kind) {
    switch (kind) {
        case native::EntryKind::File:
            return Kind::File;
        case native::EntryKind::Folder:
            return Kind::Folder;
        case native::EntryKind::Link:
            return Kind::Link;
        case native::EntryKind::Other:
            break;
    }
    return Kind::Other;
}

}  // namespace

bool lexicallyInside(const std::string& suitePath) {
    if (suitePath.empty() || suitePath.find('\0') != std::string::npos) return false;
    if (suitePath.find(':') != std::string::npos) return false;
    size_t at = 0;
    while (at <= suitePath.size()) {
        size_t next = suitePath.find_first_of("\\/", at);
        if (next == std::string::npos) next = suitePath.size();
        const std::string name = suitePath.substr(at, next - at);
        // Windows drops trailing dots and spaces: such a name is "" or a step.
        if (name.find_first_not_of(". ") == std::string::npos) return false;
        at = next + 1;
    }
    return true;
}

int openParent(const std::string& root, const std::string& suitePath, bool create, native::HeldFolder* folder,
               std::string* name, std::string* stoppedAt) {
    folder->close();
    std::string rootNative, native;
    if (int e = locate(root, suitePath, &rootNative, &native)) return e;
    if (int e = folder->open(rootNative, parentOf(native), create, stoppedAt)) return e;
    *name = lastOf(native);
    return 0;
}

int checkWay(const std::string& root, const std::string& suitePath, std::string* stoppedAt) {
    native::HeldFolder folder;
    std::string name;
    const int e = openParent(root, suitePath, false, &folder, &name, stoppedAt);
    return e == ENOENT || e == ENOTDIR ? 0 : e;
}

Kind kindAt(const native::HeldFolder& folder, const std::string& name) {
    struct stat st;
    if (folder.get() < 0 || ::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Kind::Missing;
    return kindOf(st);
}

int openFolder(const std::string& root, const std::string& suiteFolder, bool create, native::HeldFolder* folder,
               std::string* stoppedAt) {
    folder->close();
    std::string rootNative, native;
    if (suiteFolder.empty()) {
        if (root.empty()) {
            rootNative = toNative(".");
        } else {
            const Resolved r = resolve(root);
            if (r.error != ERROR_SUCCESS) return ENOENT;
            rootNative = r.path;
        }
        native = rootNative;
    } else if (int e = locate(root, suiteFolder, &rootNative, &native)) {
        return e;
    }
    return folder->open(rootNative, native, create, stoppedAt);
}

int listFolder(const native::HeldFolder& folder, std::vector<Entry>* entries) {
    entries->clear();
    if (folder.get() < 0) return EBADF;
    if (int e = faults::check(faults::Op::Read, folder.path())) return e;
    const int listing = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return errno;
    // Each entry's kind as the listing gives it: no look at any entry the file system has told of.
    std::vector<native::FolderEntry> listed;
    if (int e = native::listOpenFolder(listing, &listed)) return e;
    entries->reserve(listed.size());
    for (native::FolderEntry& n : listed) entries->push_back({std::move(n.name), kindFrom(n.kind)});
    return 0;
}

int removeFileAt(const native::HeldFolder& folder, const std::string& name) {
    if (folder.get() < 0) return EBADF;
    if (kindAt(folder, name) == Kind::Folder) return EISDIR;
    if (int e = faults::check(faults::Op::Remove, fullPath(folder, name))) return e;
    return ::unlinkat(folder.get(), name.c_str(), 0) == 0 ? 0 : errno;
}

int removeFolderAt(const native::HeldFolder& folder, const std::string& name) {
    if (folder.get() < 0) return EBADF;
    if (kindAt(folder, name) != Kind::Folder) return kindAt(folder, name) == Kind::Missing ? ENOENT : ENOTDIR;
    if (int e = faults::check(faults::Op::Remove, fullPath(folder, name))) return e;
    return ::unlinkat(folder.get(), name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

int moveAt(const native::HeldFolder& from, const std::string& fromName, const native::HeldFolder& to,
           const std::string& toName) {
    if (from.get() < 0 || to.get() < 0) return EBADF;
    if (int e = faults::check(faults::Op::Rename, fullPath(from, fromName), fullPath(to, toName))) return e;
    if (::renameat2(from.get(), fromName.c_str(), to.get(), toName.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: the name is looked at first.
    if (kindAt(to, toName) != Kind::Missing) return EEXIST;
    return ::renameat(from.get(), fromName.c_str(), to.get(), toName.c_str()) == 0 ? 0 : errno;
}

int readWhole(const std::string& root, const std::string& suitePath, size_t limit, std::string* content) {
    content->clear();
    native::HeldFolder folder;
    std::string name;
    if (int e = openParent(root, suitePath, false, &folder, &name)) return e;
    switch (kindAt(folder, name)) {
        case Kind::Missing:
            return ENOENT;
        case Kind::Link:
            return ELOOP;
        case Kind::Folder:
            return EISDIR;
        case Kind::Other:
            return EINVAL;
        case Kind::File:
            break;
    }
    // Not blocking: should a pipe take the file's place meanwhile, the open
    // does not wait for a writer, and it is refused below.
    const int fd = ::openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    int e = ::fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (e == 0 && st.st_size > 0 && uint64_t(st.st_size) > limit) e = EFBIG;
    const std::string path = fullPath(folder, name);
    char buf[16384];
    while (e == 0) {
        size_t got = 0;
        // One byte past the limit tells a file that grew since.
        const size_t left = limit - content->size();
        const size_t want = left >= sizeof buf ? sizeof buf : left + 1;
        if ((e = native::read(fd, path, buf, want, &got)) != 0 || got == 0) break;
        content->append(buf, got);
        if (content->size() > limit) e = EFBIG;
    }
    ::close(fd);
    if (e != 0) content->clear();
    return e;
}

}  // namespace platform::inside
