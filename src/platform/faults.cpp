#include "platform/faults.h"

#include <signal.h>

#include <atomic>
#include <mutex>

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

bool opMatches(Op armed, Op call) {
    return armed == call || (armed == Op::WriteOrSync && (call == Op::Write || call == Op::Sync));
}

bool matches(const Fault& f, const std::string& path) {
    const size_t n = f.path.size();
    return path.size() >= n && path.compare(path.size() - n, n, f.path) == 0;
}

}  // namespace

void arm(const Fault& fault) {
    std::lock_guard<std::mutex> lock(gMutex);
    armed().push_back({fault, 0});
    gAny = true;
}

void disarm() {
    std::lock_guard<std::mutex> lock(gMutex);
    armed().clear();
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

int check(Op op, const std::string& path, const std::string& otherPath) {
    if (!gAny.load(std::memory_order_relaxed)) return 0;
    std::lock_guard<std::mutex> lock(gMutex);
    int error = 0;
    for (Entry& a : armed()) {
        if (!opMatches(a.fault.op, op)) continue;
        if (!matches(a.fault, path) && (otherPath.empty() || !matches(a.fault, otherPath))) continue;
        ++a.seen;
        const bool fails = a.fault.sticky ? a.seen >= a.fault.nth : a.seen == a.fault.nth;
        // Nothing of the call happens, and nothing of the process after it.
        if (fails && a.fault.stop) ::raise(SIGKILL);
        if (fails && error == 0) error = a.fault.error;
    }
    if (error != 0) ++gFired;
    return error;
}

Armed::Armed(std::initializer_list<Fault> faults) {
    for (const Fault& f : faults) arm(f);
}

Armed::~Armed() { disarm(); }

}  // namespace platform::faults
