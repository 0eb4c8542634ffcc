#include "platform/faults.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace platform::faults {

namespace {

struct Entry {
    Fault fault;
    int seen = 0;  // matching calls so far
};

std::atomic<bool> gAny{false};
std::mutex gMutex;
std::vector<Entry>& armed() {
    static auto* list = new std::vector<Entry>;
    return *list;
}
int gFired = 0;
std::atomic<Watch> gWatch{nullptr};

// ---- what a power cut loses: the files written since their last flush

// A file is known by its device and inode, so that a rename or a second name
// does not lose it; the names it was seen under find it again at the cut.
using FileId = std::pair<dev_t, ino_t>;

struct Unflushed {
    std::string flushed;       // the bytes the file held at its last flush
    std::set<std::string> names;
};

bool gTracking = false;  // a power cut is armed
std::map<FileId, Unflushed>& unflushed() {
    static auto* files = new std::map<FileId, Unflushed>;
    return *files;
}
// Files about to be made by a write: each holds nothing flushed.
std::set<std::string>& unmade() {
    static auto* names = new std::set<std::string>;
    return *names;
}

std::optional<FileId> idOf(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

std::optional<std::string> bytesOf(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(buf, size_t(n));
    }
    ::close(fd);
    return bytes;
}

// A file made since the last call is now there: it held nothing at a flush.
void noteMade() {
    for (auto it = unmade().begin(); it != unmade().end();) {
        if (auto id = idOf(*it)) {
            Unflushed& u = unflushed()[*id];
            u.names.insert(*it);
            it = unmade().erase(it);
        } else {
            ++it;
        }
    }
}

void track(Op op, const std::string& path, const std::string& otherPath) {
    noteMade();
    switch (op) {
        case Op::Write: {
            // A file made under a work name is flushed before it takes its name
            // (the helpers that make one do so), so only the named file counts.
            if (!otherPath.empty()) return;
            const auto id = idOf(path);
            if (!id) {
                unmade().insert(path);
                return;
            }
            auto it = unflushed().find(*id);
            if (it == unflushed().end()) {
                const auto bytes = bytesOf(path);
                if (!bytes) return;
                it = unflushed().emplace(*id, Unflushed{*bytes, {}}).first;
            }
            it->second.names.insert(path);
            return;
        }
        case Op::Sync:
            // A flush under a work name is the work file's, not the named one's.
            if (!otherPath.empty()) return;
            if (const auto id = idOf(path)) unflushed().erase(*id);
            return;
        case Op::Rename:
            // Renamed, linked or exchanged: either name may hold either file.
            for (const auto& [from, to] : {std::pair{path, otherPath}, std::pair{otherPath, path}}) {
                if (from.empty() || to.empty()) continue;
                if (const auto id = idOf(from); id && unflushed().count(*id)) unflushed()[*id].names.insert(to);
                if (unmade().count(from)) unmade().insert(to);
            }
            return;
        default:
            return;
    }
}

// Each file written since its last flush goes back to what it held then.
void loseUnflushed() {
    noteMade();
    for (const auto& [id, file] : unflushed()) {
        for (const std::string& name : file.names) {
            if (idOf(name) != std::optional<FileId>(id)) continue;
            const int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) break;
            size_t done = 0;
            while (done < file.flushed.size()) {
                const ssize_t n = ::write(fd, file.flushed.data() + done, file.flushed.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                done += size_t(n);
            }
            ::close(fd);
            break;
        }
    }
}

bool opMatches(Op armed, Op call) {
    return armed == call || (armed == Op::WriteOrSync && (call == Op::Write || call == Op::Sync));
}

// The suite finds its files without regard to case, and so does a fault.
bool matches(const Fault& f, const std::string& path) {
    const size_t n = f.path.size();
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return path.size() >= n && std::equal(f.path.begin(), f.path.end(), path.end() - std::ptrdiff_t(n),
                                          [&](char a, char b) { return lower(a) == lower(b); });
}

}  // namespace

void arm(const Fault& fault) {
    std::lock_guard<std::mutex> lock(gMutex);
    armed().push_back({fault, 0});
    if (fault.stop && fault.powerCut) gTracking = true;
    gAny = true;
}

void disarm() {
    std::lock_guard<std::mutex> lock(gMutex);
    armed().clear();
    gTracking = false;
    unflushed().clear();
    unmade().clear();
    gFired = 0;
    gAny = false;
}

int fired() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFired;
}

std::vector<int> seen() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<int> counts;
    for (const Entry& a : armed()) counts.push_back(a.seen);
    return counts;
}

void watch(Watch w) { gWatch = w; }

int check(Op op, const std::string& path, const std::string& otherPath) {
    if (!gAny.load(std::memory_order_relaxed)) return 0;
    std::unique_lock<std::mutex> lock(gMutex);
    int error = 0;
    bool counted = false;
    for (Entry& a : armed()) {
        if (!opMatches(a.fault.op, op)) continue;
        if (!matches(a.fault, path) && (otherPath.empty() || !matches(a.fault, otherPath))) continue;
        ++a.seen;
        counted = true;
        const bool fails = a.fault.sticky ? a.seen >= a.fault.nth : a.seen == a.fault.nth;
        // Nothing of the call happens, and nothing of the process after it.
        if (fails && a.fault.stop) {
            if (a.fault.powerCut) loseUnflushed();
            ::raise(SIGKILL);
        }
        if (fails && error == 0) error = a.fault.error;
    }
    if (gTracking && error == 0) track(op, path, otherPath);
    if (error != 0) ++gFired;
    const Watch w = gWatch.load();
    if (w != nullptr && counted && error == 0) {
        const int first = armed().front().seen;
        lock.unlock();
        w(op, path, first);
    }
    return error;
}

Armed::Armed(std::initializer_list<Fault> faults) : Armed(std::vector<Fault>(faults)) {}

Armed::Armed(const std::vector<Fault>& faults) {
    for (const Fault& f : faults) arm(f);
}

Armed::~Armed() { disarm(); }

}  // namespace platform::faults
