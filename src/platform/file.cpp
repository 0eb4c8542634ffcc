/*
 * Gives files Windows behaviour on top of POSIX descriptors. Opening resolves the suite path,
 * applies the refusals Windows would make and only then fills in the object; the data calls check
 * the handle, the access asked for and the fault points before they touch the descriptor. Failures
 * return false or -1 and leave a Windows error code as the last error. Byte-range locks are held
 * in the kernel and mirrored in a list, because conflicts within one object and overlapping shared
 * locks need handling the kernel does not give.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/faults.h"
#include "platform/native.h"
#include "platform/paths.h"
#include "platform/winerror.h"

namespace platform {

namespace {

constexpr uint64_t kMaxOffset = static_cast<uint64_t>(INT64_MAX);

// A lock range must be representable as an off_t range.
bool validRange(uint64_t offset, uint64_t length) {
    // The order of the tests keeps the unsigned subtractions from wrapping: length 0 would make
    // length - 1 huge, and so would an offset past the maximum. At offset kMaxOffset a length of 1
    // passes and 2 fails.
    return length != 0 && offset <= kMaxOffset && length - 1 <= kMaxOffset - offset;
}

// Ranges are half-open, so 0..10 and 10..15 do not overlap. With ranges that passed validRange the
// sums reach at most 2^63, which fits in 64 unsigned bits.
bool overlaps(uint64_t aOff, uint64_t aLen, uint64_t bOff, uint64_t bLen) {
    return aOff < bOff + bLen && bOff < aOff + aLen;
}

// Opens read-write whenever the file allows it, so that both shared and exclusive
// byte-range locks can be placed whatever access was asked for (POSIX ties the
// lock type to the open mode, Windows does not). The access asked for is still
// what the object lets through.
//
// A file opened to be written or made is never reached through a link (in its
// place, or on its way below the data folder); no open waits on or touches a
// pipe, device or socket (native::openRegularFile).
int openDescriptor(const std::string& path, unsigned access, int extraFlags, bool noLinks) {
    int fd = native::openRegularFile(path, O_RDWR | extraFlags, 0666, noLinks);
    if (fd >= 0) return fd;
    int mode = O_RDONLY;
    if (access & File::Write) mode = (access & File::Read) ? O_RDWR : O_WRONLY;
    // Read-write was just tried and failed, so a second try would be the same call; errno still
    // tells the caller why.
    if (mode == O_RDWR) return -1;
    // Only a refusal that narrower access might avoid is worth a second try. Others, such as
    // ENOENT and EEXIST, must reach open() unchanged, since its loops decide by them.
    if (errno != EACCES && errno != EPERM && errno != EROFS && errno != ETXTBSY) return -1;
    return native::openRegularFile(path, mode | extraFlags, 0666, noLinks);
}

}  // namespace

File::~File() { close(); }

// The source is left with fd_ -1, so its destructor does not close the descriptor that now belongs
// here.
File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      access_(other.access_),
      share_(other.share_),
      createdNew_(other.createdNew_),
      path_(std::move(other.path_)),
      locks_(std::move(other.locks_)) {
    other.locks_.clear();
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far would leak if it were overwritten. The self-assignment test
        // keeps this close from hitting the very file being moved.
        close();
        fd_ = std::exchange(other.fd_, -1);
        access_ = other.access_;
        share_ = other.share_;
        createdNew_ = other.createdNew_;
        path_ = std::move(other.path_);
        locks_ = std::move(other.locks_);
        other.locks_.clear();
    }
    return *this;
}

// A file already open in this object is closed first, even if the new open then fails. The members
// describing the new file are set only after success, so a failed open leaves the object closed.
bool File::open(const std::string& suitePath, unsigned access, unsigned share, Disposition d) {
    close();
    createdNew_ = false;
    const bool mayCreate =
        d == Disposition::CreateNew || d == Disposition::CreateAlways || d == Disposition::OpenAlways;
    if (d == Disposition::TruncateExisting && (access & Write) == 0) return failWith(ERROR_INVALID_PARAMETER);
    Resolved r = resolve(suitePath, mayCreate);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);

    // Windows refuses folders, and writing to (or truncating) a read-only file, even
    // where root's permissions would let it through.
    // A file written or made here is never reached through a link planted in
    // its place.
    const bool noLinks = (access & Write) != 0 || d != Disposition::OpenExisting;
    struct stat st;
    // lstat looks at a link itself, stat at its target. A failure here, such as a missing file, is
    // not reported: the open below meets it and gives the error. A link seen by lstat passes this
    // block and is left to openDescriptor, which is told noLinks.
    if ((noLinks ? ::lstat(r.path.c_str(), &st) : ::stat(r.path.c_str(), &st)) == 0) {
        // A pipe, device or socket is never opened: refused before its open can wait or act.
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return failWithErrno(ENXIO);
        if (S_ISDIR(st.st_mode))
            return failWith(d == Disposition::CreateNew ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        const bool truncates = d == Disposition::CreateAlways || d == Disposition::TruncateExisting;
        // A missing owner write bit stands for the Windows read-only attribute, so mode 0444
        // refuses writing and truncating. CreateNew is left out because an existing file must give
        // it ERROR_FILE_EXISTS, which O_EXCL brings about below.
        if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0 && ((access & Write) != 0 || truncates) &&
            d != Disposition::CreateNew)
            return failWith(ERROR_ACCESS_DENIED);
    }

    int fd = -1;
    bool existed = false;
    switch (d) {
        case Disposition::CreateNew:
            // O_EXCL makes the test for an existing file and the creation one step, so of two
            // processes creating the same name only one succeeds.
            fd = openDescriptor(r.path, access, O_CREAT | O_EXCL, noLinks);
            if (fd < 0) return failWith(errno == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(errno));
            break;
        case Disposition::OpenExisting:
            fd = openDescriptor(r.path, access, 0, noLinks);
            existed = true;
            break;
        case Disposition::TruncateExisting:
            fd = openDescriptor(r.path, access, O_TRUNC, noLinks);
            existed = true;
            break;
        case Disposition::OpenAlways:
            // Open, else create; another process may create or delete it in between.
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                fd = openDescriptor(r.path, access, 0, noLinks);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                // ENOENT leads to a create; EEXIST from that create means another process made the
                // file in between, so the loop opens it again. The limit of 100 keeps processes
                // that keep creating and deleting the file from holding this one in the loop for
                // good.
                if (errno != ENOENT) break;
                fd = openDescriptor(r.path, access, O_CREAT | O_EXCL, noLinks);
                if (fd < 0 && errno != EEXIST) break;
            }
            break;
        case Disposition::CreateAlways:
            for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
                // Creating comes first, so existed tells truly whether a file was there. If it is
                // deleted between the failed create and the truncating open, ENOENT sends the loop
                // round again.
                fd = openDescriptor(r.path, access, O_CREAT | O_EXCL, noLinks);
                if (fd >= 0) break;
                if (errno != EEXIST) break;
                fd = openDescriptor(r.path, access, O_TRUNC, noLinks);
                if (fd >= 0) {
                    existed = true;
                    break;
                }
                if (errno != ENOENT) break;
            }
            break;
    }
    // errno is still that of the last attempt, so nothing that may change it belongs between the
    // switch and this line. EISDIR covers a folder that appeared after the check above and gets
    // the same answer.
    if (fd < 0) return errno == EISDIR ? failWith(ERROR_ACCESS_DENIED) : failWithErrno(errno);

    fd_ = fd;
    access_ = access;
    share_ = share;
    path_ = std::move(r.path);
    createdNew_ = !existed;
    const bool reportsExisting = d == Disposition::OpenAlways || d == Disposition::CreateAlways;
    // A successful open also sets the last error, as CreateFile does: the caller learns from
    // ERROR_ALREADY_EXISTS that the file was there, and must read it before another call replaces
    // it.
    setLastError(reportsExisting && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return true;
}

bool File::close() {
    if (fd_ < 0) return true;
    // fd_ is cleared before the system call, so the object counts as closed whatever that call
    // returns. The lock list goes with the descriptor, and the next open starts with none. Closing
    // a closed file succeeds.
    int fd = std::exchange(fd_, -1);
    locks_.clear();
    // The descriptor is gone even when close reports an error; never retry it.
    if (::close(fd) != 0 && errno != EINTR) return failWithErrno(errno);
    return true;
}

bool File::checkOpen() const {
    if (fd_ >= 0) return true;
    return failWith(ERROR_INVALID_HANDLE);
}

// Reads at a given place without moving the position that read() and write() use. Reaching the end
// is no error: 20 bytes asked for at offset 4 of a 10-byte file give true and got 6. After an
// error got stays 0, even if some bytes had arrived.
bool File::readAt(uint64_t offset, void* buf, size_t len, size_t* got) {
    if (got != nullptr) *got = 0;
    if (!checkOpen()) return false;
    if ((access_ & Read) == 0) return failWith(ERROR_ACCESS_DENIED);
    if (offset > kMaxOffset) return failWith(ERROR_INVALID_PARAMETER);
    if (int e = faults::check(faults::Op::Read, path_)) return failWithErrno(e);
    size_t done = 0;
    auto* out = static_cast<char*>(buf);
    while (done < len) {
        ssize_t n = ::pread(fd_, out + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWithErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (got != nullptr) *got = done;
    return true;
}

// A short write is carried on from where it stopped. If a later part fails, the bytes before it
// stay in the file and the caller is not told how many.
bool File::writeAt(uint64_t offset, const void* buf, size_t len) {
    if (!checkOpen()) return false;
    if ((access_ & Write) == 0) return failWith(ERROR_ACCESS_DENIED);
    // Written as a subtraction because offset + len could wrap; the offset is tested first so that
    // the subtraction cannot.
    if (offset > kMaxOffset || len > kMaxOffset - offset) return failWith(ERROR_INVALID_PARAMETER);
    if (int e = faults::check(faults::Op::Write, path_)) return failWithErrno(e);
    size_t done = 0;
    const auto* in = static_cast<const char*>(buf);
    while (done < len) {
        ssize_t n = ::pwrite(fd_, in + done, len - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWithErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::read(void* buf, size_t len, size_t* got) {
    if (got != nullptr) *got = 0;
    if (!checkOpen()) return false;
    if ((access_ & Read) == 0) return failWith(ERROR_ACCESS_DENIED);
    if (int e = faults::check(faults::Op::Read, path_)) return failWithErrno(e);
    size_t done = 0;
    auto* out = static_cast<char*>(buf);
    while (done < len) {
        ssize_t n = ::read(fd_, out + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Unlike readAt, this reports the bytes read before the error, since the file position
            // has already moved past them.
            if (got != nullptr) *got = done;
            return failWithErrno(errno);
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (got != nullptr) *got = done;
    return true;
}

// Writes at the current position, which moves with each part written: after a failure it stands
// behind the bytes that did get through.
bool File::write(const void* buf, size_t len) {
    if (!checkOpen()) return false;
    if ((access_ & Write) == 0) return failWith(ERROR_ACCESS_DENIED);
    if (int e = faults::check(faults::Op::Write, path_)) return failWithErrno(e);
    size_t done = 0;
    const auto* in = static_cast<const char*>(buf);
    while (done < len) {
        ssize_t n = ::write(fd_, in + done, len - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWithErrno(errno);
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::seek(int64_t offset, int whence, uint64_t* newPosition) {
    if (!checkOpen()) return false;
    // whence is checked beforehand so that EINVAL from lseek can be taken to mean a position
    // before the start. A position past the end is allowed.
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return failWith(ERROR_INVALID_PARAMETER);
    off_t pos = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (pos < 0) return failWith(errno == EINVAL ? ERROR_NEGATIVE_SEEK : errorFromErrno(errno));
    if (newPosition != nullptr) *newPosition = static_cast<uint64_t>(pos);
    return true;
}

int64_t File::tell() {
    if (!checkOpen()) return -1;
    // Moving by 0 from the current position returns that position and changes nothing.
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) setLastErrorFromErrno(errno);
    return pos;
}

int64_t File::size() {
    if (!checkOpen()) return -1;
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
        setLastErrorFromErrno(errno);
        return -1;
    }
    return st.st_size;
}

// A length beyond the end extends the file with zero bytes. The file position does not move, so
// after shrinking it may lie past the end. For the fault points this counts as a write.
bool File::truncate(uint64_t length) {
    if (!checkOpen()) return false;
    if ((access_ & Write) == 0) return failWith(ERROR_ACCESS_DENIED);
    if (length > kMaxOffset) return failWith(ERROR_INVALID_PARAMETER);
    if (int e = faults::check(faults::Op::Write, path_)) return failWithErrno(e);
    while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) return failWithErrno(errno);
    }
    return true;
}

bool File::flush() {
    if (!checkOpen()) return false;
    if ((access_ & Write) == 0) return failWith(ERROR_ACCESS_DENIED);
    if (int e = faults::check(faults::Op::Sync, path_)) return failWithErrno(e);
    // fdatasync writes the data and what is needed to read it back, such as a new size, but may
    // leave out the time stamps.
    if (::fdatasync(fd_) != 0) return failWithErrno(errno);
    return true;
}

bool File::getTimes(int64_t* mtimeNs, int64_t* atimeNs) {
    if (!checkOpen()) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0) return failWithErrno(errno);
    constexpr int64_t kNs = 1000000000;
    if (mtimeNs != nullptr) *mtimeNs = int64_t(st.st_mtim.tv_sec) * kNs + st.st_mtim.tv_nsec;
    if (atimeNs != nullptr) *atimeNs = int64_t(st.st_atim.tv_sec) * kNs + st.st_atim.tv_nsec;
    return true;
}

bool File::restrictToOwner() {
    if (!checkOpen()) return false;
    // Works on the descriptor, not the path, so a rename since the open cannot send the change to
    // another file.
    if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0) return failWithErrno(errno);
    return true;
}

bool File::setMtime(int64_t mtimeNs) {
    if (!checkOpen()) return false;
    constexpr int64_t kNs = 1000000000;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // The first entry is the access time, which UTIME_OMIT leaves as it is.
    times[0].tv_nsec = UTIME_OMIT;
    int64_t sec = mtimeNs / kNs;
    int64_t ns = mtimeNs % kNs;
    // tv_nsec must lie in 0..999999999, but the remainder of a time before 1970 is negative: -1 ns
    // gives sec 0 and ns -1, which becomes sec -1 and ns 999999999.
    if (ns < 0) {
        ns += kNs;
        --sec;
    }
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(ns);
    if (::futimens(fd_, times) != 0) return failWithErrno(errno);
    return true;
}

// Two shared ranges may overlap; a conflict needs at least one exclusive side. So overlapping
// entries in locks_ are all shared, which unlockRange builds on.
bool File::conflictsWithOwn(uint64_t offset, uint64_t length, bool exclusive) const {
    for (const HeldLock& h : locks_)
        if ((exclusive || h.exclusive) && overlaps(offset, length, h.offset, h.length)) return true;
    return false;
}

bool File::lockRange(uint64_t offset, uint64_t length, bool exclusive) {
    if (!checkOpen()) return false;
    if (!validRange(offset, length)) return failWith(ERROR_INVALID_PARAMETER);
    // The kernel would merge or convert a range this open file already holds;
    // Windows refuses it instead.
    if (conflictsWithOwn(offset, length, exclusive)) return failWith(ERROR_LOCK_VIOLATION);
    const int err = native::rangeLock(fd_, path_, offset, length,
                                      exclusive ? native::RangeLock::Exclusive : native::RangeLock::Shared);
    if (err != 0) {
        // fcntl may report a lock held elsewhere with either of these codes.
        if (err == EAGAIN || err == EACCES) return failWith(ERROR_LOCK_VIOLATION);
        // A descriptor that could only be opened for one direction cannot carry the
        // other lock type.
        if (err == EBADF) return failWith(ERROR_ACCESS_DENIED);
        return failWithErrno(err);
    }
    // Listed only once the kernel has granted it, so the list never names a lock that was refused.
    locks_.push_back({offset, length, exclusive});
    return true;
}

// The range must equal one locked earlier; part of a lock, or two neighbours at once, gives
// ERROR_NOT_LOCKED. If the same shared range was locked twice, the first call only drops a list
// entry, since the other one still covers every byte.
bool File::unlockRange(uint64_t offset, uint64_t length) {
    if (!checkOpen()) return false;
    auto it = std::find_if(locks_.begin(), locks_.end(),
                           [&](const HeldLock& h) { return h.offset == offset && h.length == length; });
    if (it == locks_.end()) return failWith(ERROR_NOT_LOCKED);
    const HeldLock released = *it;

    // Bytes still covered by another of this file's (shared) locks stay locked:
    // release only the gaps between them.
    std::vector<std::pair<uint64_t, uint64_t>> kept;  // [begin, end)
    for (auto other = locks_.begin(); other != locks_.end(); ++other) {
        if (other == it || !overlaps(offset, length, other->offset, other->length)) continue;
        // Clipped to the range being released, so that the sweep below never touches bytes outside
        // it.
        kept.emplace_back(std::max(offset, other->offset),
                          std::min(offset + length, other->offset + other->length));
    }
    // Sorted by start so that one pass finds the gaps. Releasing 0..100 while 20..40 and 30..60
    // are held unlocks 0..20, then nothing, then 60..100.
    std::sort(kept.begin(), kept.end());
    uint64_t cursor = released.offset;
    const uint64_t end = released.offset + released.length;
    auto unlockSpan = [&](uint64_t from, uint64_t to) {
        if (from >= to) return 0;
        return native::rangeLock(fd_, path_, from, to - from, native::RangeLock::Unlock);
    };
    for (const auto& [from, to] : kept) {
        if (int err = unlockSpan(cursor, from)) return failWithErrno(err);
        // A range lying inside an earlier one must not pull the cursor back: after 20..60, a kept
        // 30..40 leaves it at 60, or 40..60 would be unlocked.
        cursor = std::max(cursor, to);
    }
    if (int err = unlockSpan(cursor, end)) return failWithErrno(err);
    // Removed last: if an unlock fails, the entry stays and the caller can try the same range
    // again.
    locks_.erase(it);
    return true;
}

// Adds nothing to locks_. A true answer holds only for that moment, as another process may take
// the range before lockRange is called, so the result of lockRange still has to be checked.
bool File::testRange(uint64_t offset, uint64_t length, bool exclusive) {
    if (!checkOpen()) return false;
    if (!validRange(offset, length)) return failWith(ERROR_INVALID_PARAMETER);
    if (conflictsWithOwn(offset, length, exclusive)) return failWith(ERROR_LOCK_VIOLATION);
    const int err = native::probeRangeLock(fd_, offset, length, exclusive);
    if (err == EAGAIN) return failWith(ERROR_LOCK_VIOLATION);
    if (err != 0) return failWithErrno(err);
    return true;
}

}  // namespace platform
