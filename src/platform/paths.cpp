#include "platform/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/faults.h"
#include "platform/filecare.h"
#include "platform/native.h"
#include "platform/winerror.h"

namespace platform {

namespace {

constexpr size_t kMaxName = 255;
constexpr size_t kMaxPath = 4095;

std::mutex gDataFolderMutex;
std::string gDataFolder;  // native, absolute, normalised; empty = current folder

std::vector<std::string> splitSegments(std::string_view path) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string_view::npos) next = path.size();
        if (next > pos) out.emplace_back(path.substr(pos, next - pos));
        pos = next + 1;
    }
    return out;
}

// Applies "." and ".." to a stack of already accepted segments.
void pushSegment(std::vector<std::string>& stack, const std::string& seg) {
    if (seg == ".") return;
    if (seg == "..") {
        if (!stack.empty()) stack.pop_back();
        return;
    }
    stack.push_back(seg);
}

std::string joinSegments(const std::vector<std::string>& segs, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += '/';
        out += segs[i];
    }
    return out.empty() ? std::string("/") : out;
}

std::string currentFolder() {
    std::string buf(PATH_MAX, '\0');
    if (::getcwd(buf.data(), buf.size()) == nullptr) return "/";
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

// Windows drops trailing dots and spaces from the last name of a path that does not
// end in a separator; a name made only of dots is a relative step or kept as it is.
void trimLastName(std::string& seg) {
    if (seg.find_first_not_of('.') == std::string::npos) return;
    size_t end = seg.find_last_not_of(". ");
    if (end == std::string::npos) return;  // only spaces and dots: keep it
    seg.resize(end + 1);
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The entry of dir equal to name without regard to ASCII case, first in byte order.
bool findFolded(const std::string& dir, const std::string& name, std::string* match) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = ::readdir(d)) {
        std::string_view entry(e->d_name);
        if (entry == "." || entry == "..") continue;
        if (!equalsIgnoreAsciiCase(entry, name)) continue;
        if (!found || entry < std::string_view(*match)) {
            *match = std::string(entry);
            found = true;
        }
    }
    ::closedir(d);
    return found;
}

// Paths found on the disk by what was asked for, each given again only while
// it is still there (one lstat instead of a listing or a walk). A folder holds
// one entry of a name whatever its case (the files come from a system where
// case makes no difference, and this layer creates and renames onto the entry
// that is there), so one still there is the one a listing would give, unless
// another program makes a second entry of the name in other letters in the
// meantime.
class SeenPaths {
public:
    bool recall(const std::string& asked, std::string* found) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = paths_.find(asked);
        if (it == paths_.end()) return false;
        *found = it->second;
        return true;
    }
    void remember(const std::string& asked, const std::string& found) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Bounded: a run asks for a few thousand names at the most.
        if (paths_.size() >= 16384) paths_.clear();
        paths_[asked] = found;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> paths_;
};

// The entries found by listing a folder, by folder and name as asked.
SeenPaths& foldedNames() {
    static SeenPaths names;
    return names;
}

// Whole paths found in other letters than asked for, by the path asked for.
SeenPaths& foundPaths() {
    static SeenPaths paths;
    return paths;
}

// What a resolve's own lstat found at the path it gives, when it made one that
// found it: a caller that needs the entry's status takes it from here instead
// of asking the disk again.
struct Look {
    bool known = false;
    struct stat st {};
};

bool lookAt(const std::string& path, Look* look) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (look != nullptr) *look = {true, st};
    return true;
}

// findFolded, the folder listed only the first time a name is asked for.
bool findFoldedOnce(const std::string& dir, const std::string& name, std::string* match, Look* look = nullptr) {
    const std::string key = dir + '\0' + name;
    if (std::string path; foldedNames().recall(key, &path) && lookAt(path, look)) {
        *match = path.substr(path.rfind('/') + 1);
        return true;
    }
    if (!findFolded(dir, name, match)) return false;
    foldedNames().remember(key, (dir == "/" ? std::string() : dir) + "/" + *match);
    return true;
}

std::string inCapitals(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// The suite's files are mostly stored in capitals and named in small letters:
// the name in capitals, when it is there, is the entry findFolded would give
// (of all the names equal to one without regard to ASCII case, the one in
// capitals comes first in byte order), found without listing the folder.
bool upperCaseThere(const std::string& dir, const std::string& name, std::string* match, Look* look = nullptr) {
    std::string upper = inCapitals(name);
    if (upper == name) return false;
    if (!lookAt(dir + "/" + upper, look)) return false;
    *match = std::move(upper);
    return true;
}

std::string withRest(std::string head, const std::vector<std::string>& segs, size_t from) {
    for (size_t i = from; i < segs.size(); ++i) {
        head += '/';
        head += segs[i];
    }
    return head;
}

// A path found before in other letters, when the walk would give it again: at
// each component found in other letters, neither the name as written nor the
// name in capitals (which the walk takes first) is there now, and the whole
// path found is still there. Costs one lstat a component found in other
// letters (two where the capitals were not what was found), and one more.
bool foundAgain(const std::string& native, std::string* found, Look* look) {
    std::string before;
    if (!foundPaths().recall(native, &before)) return false;
    const std::vector<std::string> asked = splitSegments(native);
    const std::vector<std::string> stored = splitSegments(before);
    if (asked.size() != stored.size()) return false;
    std::string prefix;
    struct stat st;
    const auto absent = [&st](const std::string& path) { return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT; };
    for (size_t i = 0; i < asked.size(); ++i) {
        if (stored[i] != asked[i]) {
            if (!absent(prefix + "/" + asked[i])) return false;
            const std::string upper = inCapitals(asked[i]);
            if (upper != asked[i] && upper != stored[i] && !absent(prefix + "/" + upper)) return false;
        }
        prefix += "/";
        prefix += stored[i];
    }
    if (!lookAt(prefix, look)) return false;
    *found = std::move(before);
    return true;
}

// True when the first count components exist as written (links on the way
// followed, the last one itself).
bool existsAsWritten(const std::vector<std::string>& segs, size_t count, Look* look = nullptr) {
    if (count == 0) return true;
    return lookAt(joinSegments(segs, count), look);
}

// How many leading components exist as written. A prefix exists only when every
// shorter one does, so the parent of the last name is tried first (the usual
// miss: a new or absent file in a folder that is there), then the rest is
// searched by halves.
// parentLook gets what was found at the parent of the last name when it is there.
size_t existingPrefix(const std::vector<std::string>& segs, Look* parentLook) {
    if (segs.empty() || existsAsWritten(segs, segs.size() - 1, parentLook)) return segs.empty() ? 0 : segs.size() - 1;
    size_t lo = 0, hi = segs.size() - 1;  // lo exists, hi does not
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        (existsAsWritten(segs, mid) ? lo : hi) = mid;
    }
    return lo;
}

// Matches the components of a native absolute path against the disk; look, when
// given, gets what the walk's own lstat found at a path that is there.
Resolved resolveNative(const std::string& native, bool forCreate, Look* look = nullptr) {
    if (native.size() > kMaxPath) return {native, ERROR_FILENAME_EXCED_RANGE};
    // The system would stop reading the name at a zero byte and act on a shorter
    // path than the one checked here: such a name is no name.
    if (native.find('\0') != std::string::npos) return {native, ERROR_INVALID_NAME};
    if (look != nullptr) *look = Look{};
    if (std::string found; foundAgain(native, &found, look)) return {found, ERROR_SUCCESS};
    std::vector<std::string> segs = splitSegments(native);
    // Every component that is there as written is its own match, since the walk
    // below takes the exact name of each component first: one lstat answers a
    // path that is all there, and a path that is not is walked from the deepest
    // folder that is, instead of from the root. With an overlong name the walk
    // starts at the root so that a missing folder before it is reported first.
    size_t start = 0;
    // The whole path as written, when one lstat found nothing there: the walk
    // does not ask again for the same name.
    std::string missing;
    int missingErr = 0;
    Look parentLook;
    if (std::none_of(segs.begin(), segs.end(),
                     [](const std::string& seg) { return seg.size() > kMaxName; })) {
        if (existsAsWritten(segs, segs.size(), look)) return {joinSegments(segs, segs.size()), ERROR_SUCCESS};
        missingErr = errno;
        missing = joinSegments(segs, segs.size());
        start = existingPrefix(segs, &parentLook);
    }
    std::string cur;  // "" stands for the root
    if (start > 0) {
        cur = joinSegments(segs, start);
        // The parent's own look answers unless it found a link, which is followed here.
        struct stat st;
        const bool looked = start + 1 == segs.size() && parentLook.known && !S_ISLNK(parentLook.st.st_mode);
        if (looked) st = parentLook.st;
        if ((!looked && ::stat(cur.c_str(), &st) != 0) || !S_ISDIR(st.st_mode))
            return {withRest(cur, segs, start), ERROR_PATH_NOT_FOUND};
    }
    for (size_t i = start; i < segs.size(); ++i) {
        const std::string& seg = segs[i];
        if (seg.size() > kMaxName) return {withRest(cur, segs, i), ERROR_FILENAME_EXCED_RANGE};
        const bool last = i + 1 == segs.size();
        std::string candidate = cur + "/" + seg;
        struct stat st;
        bool exists = false;
        if (last && candidate == missing)
            errno = missingErr;
        else
            exists = lookAt(candidate, last ? look : nullptr);
        if (!exists && errno != ENOENT) {
            int err = errno;
            return {withRest(cur, segs, i), errorFromErrno(err)};
        }
        if (!exists) {
            std::string match;
            Look* const here = last ? look : nullptr;
            if (upperCaseThere(cur, seg, &match, here) || findFoldedOnce(cur.empty() ? "/" : cur, seg, &match, here)) {
                candidate = cur + "/" + match;
                exists = true;
            }
        }
        if (!exists) {
            if (last) return {candidate, forCreate ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND};
            return {withRest(candidate, segs, i + 1), ERROR_PATH_NOT_FOUND};
        }
        if (!last && (::stat(candidate.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
            return {withRest(candidate, segs, i + 1), ERROR_PATH_NOT_FOUND};
        cur = std::move(candidate);
    }
    if (cur.empty()) return {std::string("/"), ERROR_SUCCESS};
    if (cur != native) foundPaths().remember(native, cur);
    return {cur, ERROR_SUCCESS};
}

uint32_t attributesOf(const struct stat& st) {
    uint32_t attrs = 0;
    if (S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs == 0 ? FILE_ATTRIBUTE_NORMAL : attrs;
}

bool isReadOnlyFile(const struct stat& st) { return S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0; }

std::string baseName(const std::string& native) {
    size_t slash = native.rfind('/');
    return slash == std::string::npos ? native : native.substr(slash + 1);
}

std::string parentOf(const std::string& native) {
    size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return native.substr(0, slash);
}

bool writeAll(int fd, const std::string& path, const char* data, size_t len) {
    if (int e = faults::check(faults::Op::Write, path)) {
        errno = e;
        return false;
    }
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Tells a copy's progress after each run of kCopyRunBytes and once more at
// its end, when it has not just been told.
class CopyRuns {
public:
    CopyRuns(const CopyProgress* progress, uint64_t total) : progress_(progress), total_(total) {}
    // How much one call of copy_file_range moves.
    size_t runBytes() const { return progress_ ? size_t(kCopyRunBytes) : size_t(1) << 30; }
    void copied(uint64_t n) {
        done_ += n;
        if (progress_ && done_ - told_ >= kCopyRunBytes) tell();
    }
    void end() {
        if (progress_ && (told_ != done_ || done_ == 0)) tell();
    }

private:
    void tell() {
        told_ = done_;
        (*progress_)(done_, std::max(done_, total_));
    }
    const CopyProgress* progress_;
    uint64_t total_;
    uint64_t done_ = 0;
    uint64_t told_ = 0;
};

// Copies bytes, permissions and times of src to dst; errno tells why it failed.
// A new file (exclusive) is removed again when the copy fails. A durable copy is
// on the disk (flushed) and as long as the source is after copying when it
// succeeds. With noLinks neither end is reached through a symbolic link in its
// place or on its way below the data folder (ELOOP), and a source that is no
// regular file is never read (ENXIO).
bool copyNative(const std::string& src, const std::string& dst, bool exclusive, bool durable = false,
                bool noLinks = false, const CopyProgress* progress = nullptr) {
    int in = noLinks ? native::openRegularFile(src, O_RDONLY, 0, true) : ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    if (::fstat(in, &st) != 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(in);
        errno = EISDIR;
        return false;
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    int out = noLinks ? native::openRegularFile(dst, flags, st.st_mode & 07777, true)
                      : ::open(dst.c_str(), flags, st.st_mode & 07777);
    if (out < 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    bool ok = true;
    bool useRead = false;
    CopyRuns runs(progress && *progress ? progress : nullptr, uint64_t(st.st_size));
    while (ok) {
        if (!useRead) {
            if (int e = faults::check(faults::Op::Write, dst)) {
                errno = e;
                ok = false;
                break;
            }
            ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, runs.runBytes(), 0);
            if (n > 0) {
                runs.copied(uint64_t(n));
                continue;
            }
            if (n == 0) break;
            if (errno == EINTR) continue;
            if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                errno == EPERM) {
                useRead = true;
                continue;
            }
            ok = false;
            break;
        }
        char buf[1 << 16];
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = writeAll(out, dst, buf, static_cast<size_t>(n));
        if (ok) runs.copied(uint64_t(n));
    }
    if (ok) runs.end();
    if (ok && ::fchmod(out, st.st_mode & 07777) != 0) ok = false;
    if (ok) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (::futimens(out, times) != 0) ok = false;
    }
    if (ok && durable) {
        struct stat now, copied;
        if (::fstat(in, &now) != 0 || ::fstat(out, &copied) != 0) {
            ok = false;
        } else if (copied.st_size != now.st_size) {
            ok = false;
            errno = EIO;
        } else if (int e = faults::check(faults::Op::Sync, dst)) {
            ok = false;
            errno = e;
        } else if (::fsync(out) != 0) {
            ok = false;
        }
    }
    int err = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::close(in);
    if (!ok) {
        if (exclusive) ::unlink(dst.c_str());
        errno = err;
    }
    return ok;
}

// The status of what a resolve gave: a link followed when follow, else the
// entry itself; from the resolve's own look where that answers it.
bool statusAt(const std::string& native, const Look& look, bool follow, struct stat* st) {
    if (look.known && (!follow || !S_ISLNK(look.st.st_mode))) {
        *st = look.st;
        return true;
    }
    return (follow ? ::stat(native.c_str(), st) : ::lstat(native.c_str(), st)) == 0;
}

bool fillEntry(const std::string& native, const std::string& name, DirEntry* out, const Look& look = {}) {
    struct stat st;
    if (!statusAt(native, look, true, &st) && !statusAt(native, look, false, &st)) return false;
    out->name = name;
    out->isDirectory = S_ISDIR(st.st_mode);
    out->size = out->isDirectory ? 0 : static_cast<uint64_t>(st.st_size);
    out->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    out->attributes = attributesOf(st);
    return true;
}

}  // namespace

void setDataFolder(const std::string& absPath) {
    std::string folder;
    if (!absPath.empty()) {
        std::string p = absPath;
        std::replace(p.begin(), p.end(), '\\', '/');
        std::vector<std::string> stack;
        if (p.front() != '/')
            for (const std::string& seg : splitSegments(currentFolder())) pushSegment(stack, seg);
        for (const std::string& seg : splitSegments(p)) pushSegment(stack, seg);
        folder = joinSegments(stack, stack.size());
    }
    std::lock_guard<std::mutex> lock(gDataFolderMutex);
    gDataFolder = std::move(folder);
}

std::string dataFolder() {
    std::lock_guard<std::mutex> lock(gDataFolderMutex);
    return gDataFolder;
}

std::string toNative(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    bool absolute = false;
    if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        p.erase(0, 2);
        absolute = true;
    } else {
        absolute = !p.empty() && p.front() == '/';
    }
    const bool endsInSeparator = !p.empty() && p.back() == '/';

    std::vector<std::string> stack;
    if (!absolute) {
        std::string base = dataFolder();
        if (base.empty()) base = currentFolder();
        for (const std::string& seg : splitSegments(base)) pushSegment(stack, seg);
    }
    std::vector<std::string> segs = splitSegments(p);
    if (!endsInSeparator && !segs.empty()) trimLastName(segs.back());
    for (const std::string& seg : segs) pushSegment(stack, seg);
    return joinSegments(stack, stack.size());
}

namespace {

Resolved resolveLooking(const std::string& path, bool forCreate, Look* look) {
    if (path.empty()) return {toNative(path), ERROR_PATH_NOT_FOUND};
    return resolveNative(toNative(path), forCreate, look);
}

}  // namespace

Resolved resolve(const std::string& path, bool forCreate) { return resolveLooking(path, forCreate, nullptr); }

Resolved resolve(const std::string& path, bool forCreate, bool* there) {
    return resolve(path, forCreate, there, nullptr);
}

Resolved resolve(const std::string& path, bool forCreate, bool* there, std::optional<native::Status>* file) {
    if (file != nullptr) file->reset();
    if (there == nullptr && file == nullptr) return resolve(path, forCreate);
    Look look;
    Resolved r = resolveLooking(path, forCreate, &look);
    struct stat st;
    if (there != nullptr)
        *there = r.error == ERROR_SUCCESS && (look.known || ::lstat(r.path.c_str(), &st) == 0);
    // Only a regular file stands for itself: what a link leads to is looked at afresh.
    if (file != nullptr && r.error == ERROR_SUCCESS && look.known && S_ISREG(look.st.st_mode))
        *file = native::statusFrom(look.st);
    return r;
}

bool createDirectory(const std::string& path) {
    Resolved r = resolve(path, true);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    if (::mkdir(r.path.c_str(), 0777) != 0) return failWithErrno(errno);
    return true;
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return failWith(ERROR_PATH_NOT_FOUND);
    std::vector<std::string> segs = splitSegments(toNative(path));
    for (size_t k = 1; k <= segs.size(); ++k) {
        Resolved r = resolveNative(joinSegments(segs, k), true);
        if (r.error != ERROR_SUCCESS) return failWith(r.error);
        struct stat st;
        if (::stat(r.path.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return failWith(k == segs.size() ? ERROR_ALREADY_EXISTS : ERROR_PATH_NOT_FOUND);
            continue;
        }
        if (::mkdir(r.path.c_str(), 0777) != 0) {
            // Another process may have made it meanwhile.
            if (errno == EEXIST && ::stat(r.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
            return failWithErrno(errno);
        }
    }
    return true;
}

bool removeDirectory(const std::string& path) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    struct stat st;
    if (::lstat(r.path.c_str(), &st) != 0) return failWithErrno(errno);
    if (!S_ISDIR(st.st_mode)) return failWith(ERROR_DIRECTORY);
    if (::rmdir(r.path.c_str()) != 0) {
        if (errno == ENOTEMPTY || errno == EEXIST) return failWith(ERROR_DIR_NOT_EMPTY);
        return failWithErrno(errno);
    }
    return true;
}

namespace {

std::atomic<FileCare*> gFileCare{nullptr};

// The files an operation removes, moves away or writes over (or whose name it
// gives another file), handed to the care before it and, once it succeeded,
// after it. What is settled goes before the operation too, so that a crash in
// between leaves nothing of the old file to meet the new one. The last error
// is the operation's own.
class Going {
public:
    Going(std::initializer_list<const std::string*> paths) {
        care_ = gFileCare.load();
        if (care_ == nullptr) return;
        LastErrorGuard keep;
        for (const std::string* p : paths) {
            if (p != nullptr) paths_.push_back(*p);
        }
        for (const std::string& p : paths_) {
            care_->beforeGoing(p);
            care_->afterGone(p);
        }
    }
    bool done(bool succeeded) {
        if (care_ != nullptr && succeeded) {
            LastErrorGuard keep;
            for (const std::string& p : paths_) care_->afterGone(p);
        }
        return succeeded;
    }

private:
    FileCare* care_ = nullptr;
    std::vector<std::string> paths_;
};

}  // namespace

void setFileCare(FileCare* care) { gFileCare = care; }

bool deleteFile(const std::string& path) {
    Look look;
    Resolved r = resolveLooking(path, false, &look);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    struct stat st;
    if (!statusAt(r.path, look, false, &st)) return failWithErrno(errno);
    if (S_ISDIR(st.st_mode) || isReadOnlyFile(st)) return failWith(ERROR_ACCESS_DENIED);
    if (int e = faults::check(faults::Op::Remove, r.path)) return failWithErrno(e);
    Going going{&r.path};
    // From its folder, reached without a link below the data folder.
    const int folder = native::openFolderOf(r.path);
    if (folder < 0) return failWithErrno(errno);
    const int rc = ::unlinkat(folder, baseName(r.path).c_str(), 0) == 0 ? 0 : errno;
    ::close(folder);
    return going.done(rc == 0 ? true : failWithErrno(rc));
}

bool moveFile(const std::string& from, const std::string& to, bool replaceExisting) {
    Look look;
    Resolved src = resolveLooking(from, false, &look);
    if (src.error != ERROR_SUCCESS) return failWith(src.error);
    // The target's look answers whether something is there already.
    Look dstLook;
    Resolved dst = resolveLooking(to, false, &dstLook);
    const bool dstMissing = dst.error == ERROR_FILE_NOT_FOUND;
    if (dstMissing) dst.error = ERROR_SUCCESS;
    if (dst.error != ERROR_SUCCESS) return failWith(dst.error);

    struct stat srcSt;
    if (!statusAt(src.path, look, false, &srcSt)) return failWithErrno(errno);
    std::string target = dst.path;
    struct stat dstSt;
    if (!dstMissing && statusAt(dst.path, dstLook, false, &dstSt)) {
        if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino) {
            // The target names the source itself: at most the case of the name changes.
            target = parentOf(dst.path) + "/" + baseName(toNative(to));
            if (target == src.path) return true;
        } else {
            if (!replaceExisting) return failWith(ERROR_ALREADY_EXISTS);
            if (S_ISDIR(dstSt.st_mode) || S_ISDIR(srcSt.st_mode) || isReadOnlyFile(dstSt))
                return failWith(ERROR_ACCESS_DENIED);
        }
    }
    if (int e = faults::check(faults::Op::Rename, src.path, target)) return failWithErrno(e);
    const bool files = !S_ISDIR(srcSt.st_mode);
    Going going{files ? &src.path : nullptr, files && target != src.path ? &target : nullptr};
    // From folder to folder, each reached without a link below the data folder.
    {
        const int fromFolder = native::openFolderOf(src.path);
        if (fromFolder < 0) return failWithErrno(errno);
        const int toFolder = native::openFolderOf(target);
        if (toFolder < 0) {
            const int e = errno;
            ::close(fromFolder);
            return failWithErrno(e);
        }
        const int rc =
            ::renameat(fromFolder, baseName(src.path).c_str(), toFolder, baseName(target).c_str()) == 0 ? 0 : errno;
        ::close(fromFolder);
        ::close(toFolder);
        if (rc == 0) return going.done(true);
        if (rc != EXDEV) return failWithErrno(rc);
    }
    if (S_ISDIR(srcSt.st_mode)) return failWith(ERROR_NOT_SAME_DEVICE);

    // Another file system: the original goes only once a complete copy is on the
    // disk under the target's name. The copy is made under a temporary name beside
    // the target, so a failed copy never leaves half a file in the target's place.
    const bool targetExisted = ::access(target.c_str(), F_OK) == 0;
    std::string temp = parentOf(target) + "/." + baseName(target) + ".XXXXXX";
    const int tempFd = ::mkstemp(temp.data());
    if (tempFd < 0) return failWith(ERROR_NOT_SAME_DEVICE);
    ::close(tempFd);
    if (!copyNative(src.path, temp, false, true)) {
        ::unlink(temp.c_str());
        return failWith(ERROR_NOT_SAME_DEVICE);
    }
    int renamed = targetExisted
                      ? ::rename(temp.c_str(), target.c_str())
                      : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !targetExisted && errno == EINVAL)  // a file system without the flag
        renamed = ::rename(temp.c_str(), target.c_str());
    if (renamed != 0) {
        const uint32_t error = errno == EEXIST ? ERROR_ALREADY_EXISTS : ERROR_NOT_SAME_DEVICE;
        ::unlink(temp.c_str());
        return failWith(error);
    }
    if (native::syncFolderOf(target) != 0 || ::unlink(src.path.c_str()) != 0) {
        ::unlink(target.c_str());
        return failWith(ERROR_NOT_SAME_DEVICE);
    }
    return going.done(true);
}

namespace {

// Both ends of a copy resolved and the source's status read: false, with the
// last error set, when either cannot be or the source is a folder.
bool copyEnds(const std::string& from, const std::string& to, Resolved* src, Resolved* dst, struct stat* srcSt) {
    *src = resolve(from);
    if (src->error != ERROR_SUCCESS) return failWith(src->error);
    *dst = resolve(to, true);
    if (dst->error != ERROR_SUCCESS) return failWith(dst->error);
    if (::stat(src->path.c_str(), srcSt) != 0) return failWithErrno(errno);
    if (S_ISDIR(srcSt->st_mode)) return failWith(ERROR_ACCESS_DENIED);
    return true;
}

}  // namespace

bool copyFile(const std::string& from, const std::string& to, bool failIfExists) {
    Resolved src, dst;
    struct stat srcSt;
    if (!copyEnds(from, to, &src, &dst, &srcSt)) return false;
    struct stat dstSt;
    bool exists = ::stat(dst.path.c_str(), &dstSt) == 0;
    if (exists) {
        if (failIfExists) return failWith(ERROR_FILE_EXISTS);
        if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino)
            return failWith(ERROR_SHARING_VIOLATION);
        if (S_ISDIR(dstSt.st_mode) || isReadOnlyFile(dstSt)) return failWith(ERROR_ACCESS_DENIED);
    }
    Going going{&dst.path};
    if (!copyNative(src.path, dst.path, !exists)) {
        if (errno == EEXIST) return failWith(ERROR_FILE_EXISTS);
        return failWithErrno(errno);
    }
    return going.done(true);
}

bool replaceWithCopy(const std::string& from, const std::string& to, const CopyProgress& progress) {
    Resolved src, dst;
    struct stat srcSt;
    if (!copyEnds(from, to, &src, &dst, &srcSt)) return false;
    struct stat dstSt;
    if (::lstat(dst.path.c_str(), &dstSt) == 0) {
        if (dstSt.st_dev == srcSt.st_dev && dstSt.st_ino == srcSt.st_ino) return failWith(ERROR_SHARING_VIOLATION);
        if (!S_ISREG(dstSt.st_mode) || isReadOnlyFile(dstSt)) return failWith(ERROR_ACCESS_DENIED);
    }
    // A fixed name: what a crash left of an earlier attempt is written over, never left beside it.
    const std::string temp = dst.path + ".copying";
    if (::lstat(temp.c_str(), &dstSt) == 0 && !S_ISREG(dstSt.st_mode)) return failWith(ERROR_ACCESS_DENIED);
    if (!copyNative(src.path, temp, false, true, true, &progress)) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failWithErrno(err);
    }
    if (int e = faults::check(faults::Op::Rename, temp, dst.path)) {
        ::unlink(temp.c_str());
        return failWithErrno(e);
    }
    Going going{&dst.path};
    if (::rename(temp.c_str(), dst.path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return failWithErrno(err);
    }
    if (int e = native::syncFolderOf(dst.path)) return failWithErrno(e);
    return going.done(true);
}

bool fileExists(const std::string& path) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    return true;
}

bool directoryExists(const std::string& path) {
    Look look;
    Resolved r = resolveLooking(path, false, &look);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    struct stat st;
    if (!statusAt(r.path, look, true, &st)) return failWithErrno(errno);
    if (!S_ISDIR(st.st_mode)) return failWith(ERROR_DIRECTORY);
    return true;
}

namespace {

// A folder opened to be listed, with the last error set as a listing sets it
// when it cannot be; null then.
DIR* openListing(const std::string& path, std::string* folder) {
    Look look;
    Resolved r = resolveLooking(path, false, &look);
    if (r.error != ERROR_SUCCESS) {
        // Listing "missing\*" reports the folder as a missing path.
        failWith(r.error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : r.error);
        return nullptr;
    }
    struct stat st;
    if (!statusAt(r.path, look, true, &st)) {
        failWithErrno(errno);
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        failWith(ERROR_DIRECTORY);
        return nullptr;
    }
    DIR* d = ::opendir(r.path.c_str());
    if (d == nullptr) {
        failWithErrno(errno);
        return nullptr;
    }
    *folder = std::move(r.path);
    return d;
}

}  // namespace

std::vector<DirEntry> listDirectory(const std::string& path, bool* ok,
                                    const std::function<bool(const std::string&)>& wanted) {
    std::vector<DirEntry> entries;
    if (ok != nullptr) *ok = false;
    std::string folder;
    DIR* d = openListing(path, &folder);
    if (d == nullptr) return entries;
    const std::string prefix = folder == "/" ? std::string() : folder;
    while (dirent* e = ::readdir(d)) {
        std::string name(e->d_name);
        if (name == "." || name == ".." || (wanted && !wanted(name))) continue;
        DirEntry entry;
        if (fillEntry(prefix + "/" + name, name, &entry)) entries.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    if (ok != nullptr) *ok = true;
    return entries;
}

std::vector<std::string> listNames(const std::string& path, bool* ok) {
    std::vector<std::string> names;
    listDirectory(path, ok, [&names](const std::string& name) {
        names.push_back(name);
        return false;
    });
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listSubfolders(const std::string& path, bool* ok) {
    std::vector<std::string> names;
    if (ok != nullptr) *ok = false;
    std::string folder;
    DIR* d = openListing(path, &folder);
    if (d == nullptr) return names;
    while (dirent* e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        bool isFolder = e->d_type == DT_DIR;
        // A link counts by what it leads to, as listDirectory counts it.
        struct stat st;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
            isFolder = ::fstatat(::dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        if (isFolder) names.emplace_back(name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    if (ok != nullptr) *ok = true;
    return names;
}

bool getEntry(const std::string& path, DirEntry* out) {
    Look look;
    Resolved r = resolveLooking(path, false, &look);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    DirEntry entry;
    if (!fillEntry(r.path, baseName(r.path), &entry, look)) return failWithErrno(errno);
    if (out != nullptr) *out = std::move(entry);
    return true;
}

uint32_t getFileAttributes(const std::string& path) {
    Look look;
    Resolved r = resolveLooking(path, false, &look);
    if (r.error != ERROR_SUCCESS) {
        setLastError(r.error);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (!statusAt(r.path, look, true, &st)) {
        setLastErrorFromErrno(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    return attributesOf(st);
}

bool setFileAttributes(const std::string& path, uint32_t attributes) {
    Resolved r = resolve(path);
    if (r.error != ERROR_SUCCESS) return failWith(r.error);
    struct stat st;
    if (::stat(r.path.c_str(), &st) != 0) return failWithErrno(errno);
    mode_t mode = st.st_mode & 07777;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(r.path.c_str(), mode) != 0) return failWithErrno(errno);
    return true;
}

}  // namespace platform
