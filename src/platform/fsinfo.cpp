#include "platform/fsinfo.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/faults.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace platform {

namespace {

bool fail(uint32_t code) {
    setLastError(code);
    return false;
}

}  // namespace

bool checkAccess(const std::string& path, bool read, bool write, bool execute) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS) return fail(r.error);
    int mode = F_OK;
    if (read) mode |= R_OK;
    if (write) mode |= W_OK;
    if (execute) mode |= X_OK;
    if (::faccessat(AT_FDCWD, r.path.c_str(), mode, AT_EACCESS) != 0) {
        const int err = errno;
        return fail(err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED
                                                                  : errorFromErrno(err));
    }
    setLastError(ERROR_SUCCESS);
    return true;
}

bool grantOwnerFullAccess(const std::string& path) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS) return fail(r.error);
    struct stat st;
    if (::stat(r.path.c_str(), &st) != 0) return fail(errorFromErrno(errno));
    mode_t mode = (st.st_mode & 07777) | S_IRUSR | S_IWUSR;
    if (S_ISDIR(st.st_mode)) mode |= S_IXUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(r.path.c_str(), mode) != 0) {
        const int err = errno;
        return fail(err == EPERM ? ERROR_ACCESS_DENIED : errorFromErrno(err));
    }
    setLastError(ERROR_SUCCESS);
    return true;
}

bool diskSpace(const std::string& path, DiskSpace* out) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS) return fail(r.error);
    struct statvfs vfs;
    if (::statvfs(r.path.c_str(), &vfs) != 0) return fail(errorFromErrno(errno));
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    if (out != nullptr) {
        out->freeToCaller = uint64_t(vfs.f_bavail) * unit;
        out->total = uint64_t(vfs.f_blocks) * unit;
        out->totalFree = uint64_t(vfs.f_bfree) * unit;
    }
    setLastError(ERROR_SUCCESS);
    return true;
}

bool setCurrentFolder(const std::string& path) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS)
        return fail(r.error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : r.error);
    if (::chdir(r.path.c_str()) != 0) return fail(errorFromErrno(errno));
    setLastError(ERROR_SUCCESS);
    return true;
}

std::string currentFolderPath() {
    char buf[PATH_MAX + 1];
    if (::getcwd(buf, sizeof buf) == nullptr) return "/";
    return buf;
}

std::string executablePath() {
    char buf[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

unsigned newFileMode() {
    // umask() cannot be read without being set; the kernel reports it here.
    std::string status;
    unsigned mask = 022;
    if (native::readWhole("/proc/self/status", &status, 1 << 16) == 0) {
        const size_t at = status.find("\nUmask:");
        if (at != std::string::npos) mask = unsigned(std::strtoul(status.c_str() + at + 7, nullptr, 8));
    }
    return 0666u & ~mask;
}

namespace {

// The work file of a whole-file replacement, held locked while it is written.
// It has a fixed name beside the file, so that one left by a process killed
// half-way (no process holds it) is taken over and renamed by the next
// replacement of the same file instead of staying in the folder. One that
// another process holds is left to it, and a name of this one's own is made.
int openWorkFile(const std::string& nativePath, std::string* temp) {
    const size_t slash = nativePath.rfind('/');
    const size_t cut = slash == std::string::npos ? 0 : slash + 1;
    const std::string fixed = nativePath.substr(0, cut) + "." + nativePath.substr(cut) + ".new-whole";
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::open(fixed.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) break;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            break;
        }
        // Still the file of that name: a writer that held it may have renamed
        // it onto its file in the meantime.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::lstat(fixed.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            if (::ftruncate(fd, 0) == 0) {
                *temp = fixed;
                return fd;
            }
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        ::close(fd);
    }
    *temp = nativePath.substr(0, cut) + ".tmp-XXXXXX";
    return ::mkstemp(temp->data());
}

}  // namespace

bool replaceFileWhole(const std::string& nativePath, const std::string& content, unsigned mode) {
    if (mode == kModeOfOld) {
        struct stat old {};
        mode = ::stat(nativePath.c_str(), &old) == 0 ? unsigned(old.st_mode & 07777) : newFileMode();
    }
    std::string temp;
    const int fd = openWorkFile(nativePath, &temp);
    if (fd < 0) return failWithErrno(errno);
    bool ok = true;
    int err = 0;
    size_t done = 0;
    // Faults are matched on the file the work file becomes.
    if (int e = faults::check(faults::Op::Write, nativePath, temp)) {
        ok = false;
        err = e;
    }
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            err = errno;
        } else {
            done += size_t(n);
        }
    }
    if (ok && ::fchmod(fd, mode_t(mode)) != 0) {
        ok = false;
        err = errno;
    }
    if (ok && (err = faults::check(faults::Op::Sync, nativePath, temp)) != 0) ok = false;
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        err = errno;
    }
    if (ok && (err = faults::check(faults::Op::Rename, temp, nativePath)) != 0) ok = false;
    // Renamed while still held, so that no other replacement takes the work
    // file over between its last write and its rename.
    if (ok && ::rename(temp.c_str(), nativePath.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) ::unlink(temp.c_str());
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    // The new name must survive a power cut as the content does.
    if (ok && (err = native::syncFolderOf(nativePath)) != 0) return failWithErrno(err);
    if (!ok) return failWithErrno(err);
    setLastError(ERROR_SUCCESS);
    return true;
}

}  // namespace platform
