// The file lock on bytes 0 to 3: the process's lock table, taking and giving it back, the owner record.
#include "files/hvfile.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "dialogs/waitdlg.h"
#include "files/hvfile_internal.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/winerror.h"
#include "runtime/errtable.h"
#include "runtime/errtext.h"
#include "runtime/globals.h"
#include "runtime/trace.h"

using hvfile::kHeadLength;

namespace {

// Starts with a space because it is appended either to "Another user" or to a quoted user id.
const char kUpdatingTail[] =
    " is currently updating this record. Depending on the task being performed, it may be some "
    "time before the record is available.  Processing will resume once the record is available.  "
    "Please wait.";

constexpr uint64_t kOwnerOffset = 4;  // the owner record, behind the lock range
constexpr size_t kOwnerRecordSize = 256;
// The record is 8 bytes of user id, 4 of login number and up to 244 of traceback, which makes the
// 256 above. Changing one of these sizes means changing the offsets in writeOwnerRecord and
// getLockInfo together.
constexpr size_t kTracebackMax = 244;

bool onMainThread() { return platform::currentThreadId() == gv->gvMainThreadId; }

// The field is a plain integer in the calling thread's globals; the atomic_ref makes each change
// to it atomic. It counts locked files, not nested holds.
std::atomic_ref<int32_t> threadFileLocks() {
    return std::atomic_ref<int32_t>(getThreadGlobals()->fileLocksHeld);
}

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldAscii(a[i]) != foldAscii(b[i])) return false;
    return true;
}

// The user id of an owner record: the user, or the computer when the program
// runs without one.
std::string ownerUserId() {
    std::string user = gv->gvUserId;
    // With no usable user id, a computer named PC7 is recorded as \\PC7. The record keeps just the
    // first 8 bytes of whatever is returned.
    if (user.empty() || user == "COMPUTER") {
        const std::string name = platform::computerName();
        user = name.empty() ? std::string("COMPUTER") : "\\\\" + name;
    }
    return user;
}

// Repeats every period, as the suite's tick timer does.
class TickTimer {
public:
    explicit TickTimer(uint32_t period) : start_(platform::clock().tickCount()), period_(period) {}
    bool expired() {
        const uint32_t now = platform::clock().tickCount();
        // A tick count below the start means the counter wrapped, so the period is measured from
        // zero; without this the unsigned difference would be huge and expire at once.
        if (now < start_) start_ = 0;
        // With period 1000 and start 5000, tick 6000 is not yet expired but 6001 is, and the next
        // period then runs from 6001.
        if (now - start_ <= period_) return false;
        start_ = now;
        return true;
    }

private:
    uint32_t start_;
    uint32_t period_;
};

}  // namespace

// ---------------------------------------------------------------------------
// The process-wide lock table.

std::mutex& FileLockTable::mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

std::map<FileLockTable::Key, FileLockTable::Entry>& FileLockTable::entries() {
    static std::map<Key, Entry>* table = new std::map<Key, Entry>;
    return *table;
}

// The table is changed under its mutex, but the range is released after the mutex is dropped, so
// other threads aren't held up by file work. A thread with three nested holds frees the file at
// its third call.
bool FileLockTable::release(const Key& key, bool* found) {
    MainFileObj* owner = nullptr;
    HvFileHandle kept;
    {
        std::lock_guard<std::mutex> guard(mutex());
        auto it = entries().find(key);
        *found = it != entries().end() && it->second.count > 0;
        // Holding nothing counts as success; callers that care look at *found.
        if (!*found) return true;
        if (--it->second.count > 0) return true;
        owner = it->second.owner;
        kept = std::move(it->second.kept);
        it->second.owner = nullptr;
        // A call of this thread still waiting in hvLockFile has its count in this entry, so the
        // entry must stay until that call has taken itself off.
        if (it->second.waiting == 0) entries().erase(it);
    }
    bool ok = true;
    // A living owner goes through unlockHead, which also clears its holdsHead_. If the object is
    // gone, the kept handle is unlocked and closed here, as nobody else will do it.
    if (owner != nullptr) {
        ok = owner->unlockHead();
    } else if (kept) {
        ok = kept->unlockRange(0, kHeadLength);
        kept->close();
    }
    // Pairs with the additions at the end of hvLockFile: one per locked file, whatever the
    // nesting, and taken back even when the unlock failed.
    gv->gvGlobalLockCount.fetch_sub(1);
    threadFileLocks().fetch_sub(1);
    return ok;
}

void FileLockTable::forget(MainFileObj* object) {
    std::lock_guard<std::mutex> guard(mutex());
    for (auto it = entries().begin(); it != entries().end(); ++it) {
        if (it->second.owner != object) continue;
        it->second.owner = nullptr;
        // From here the entry owns the open file, so release finds kept in place of owner. This
        // must run while the object still has its file_.
        it->second.kept = std::move(object->file_);
    }
}

bool isLockOwnerFileName(const std::string& fileName) {
    static const char* const names[] = {"hvilock.dat", "wblock.dat", "gllock.dat",
                                        "aplock.dat",  "trlock.dat", "synclock.dat"};
    // The whole name must match apart from ASCII case, so a name with a directory in front doesn't
    // count.
    for (const char* n : names)
        if (equalsNoCase(fileName, n)) return true;
    return false;
}

void releaseThreadFileLocks() {
    HV_TRACE("releaseThreadFileLocks");
    const uint32_t self = platform::currentThreadId();
    std::vector<FileLockTable::Key> mine;
    {
        std::lock_guard<std::mutex> guard(FileLockTable::mutex());
        for (auto& [key, entry] : FileLockTable::entries()) {
            if (key.second != self || entry.count <= 0) continue;
            // Collapses nested holds, so the single release below frees the file even if the
            // thread had locked it three times.
            entry.count = 1;
            mine.push_back(key);
        }
    }
    // Runs on copied keys, because release takes the table mutex itself and may erase entries. It
    // comes before the holders below, whose hvUnlockFile then finds nothing held and stays quiet.
    for (const auto& key : mine) {
        bool found = false;
        FileLockTable::release(key, &found);
    }
    // The system lock files this thread locked are free now: their uses go too,
    // so the next use locks again.
    for (const char* n : {"wblock.dat", "hvilock.dat", "gllock.dat", "trlock.dat", "aplock.dat"})
        SystemLockHolder::forName(n)->releaseForThread(self);
}

LockState fileLockState(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(FileLockTable::mutex());
    auto it = FileLockTable::entries().find(FileLockTable::keyOf(fileName));
    // Answers for the calling thread alone; a file locked by another thread looks unlocked here.
    if (it == FileLockTable::entries().end()) return {};
    return {it->second.count, it->second.waiting > 0};
}

int32_t heldFileLockCount() { return gv->gvGlobalLockCount.load(); }

// ---------------------------------------------------------------------------
// The file lock.

bool MainFileObj::lockHead() {
    std::lock_guard<std::mutex> guard(lockMutex_);
    if (!file_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    if (!file_->lockRange(0, kHeadLength, true)) return false;
    // Set only once the range is really locked, and under the same mutex lockIoRange uses, so
    // reads and writes never skip bytes this file doesn't hold.
    holdsHead_ = true;
    return true;
}

bool MainFileObj::unlockHead() {
    std::lock_guard<std::mutex> guard(lockMutex_);
    holdsHead_ = false;
    if (!file_) {
        platform::setLastError(platform::ERROR_INVALID_HANDLE);
        return false;
    }
    return file_->unlockRange(0, kHeadLength);
}

std::string MainFileObj::lockWaitMessage() {
    std::string user;
    std::string traceback;
    if (!getLockInfo(user, &traceback)) return std::string("Another user") + kUpdatingTail;
    // A traceback containing ", Task ID: 7 (Posting)" makes the message say "using Posting". If
    // the marker or either parenthesis is missing, the plain message with the user id is used.
    const size_t task = traceback.find(", Task ID: ");
    if (task != std::string::npos) {
        const size_t open = traceback.find('(', task);
        const size_t close = open == std::string::npos ? open : traceback.find(')', open + 1);
        if (close != std::string::npos) {
            return "\"" + user + "\" is currently updating this record using " +
                   traceback.substr(open + 1, close - open - 1) +
                   ".  It may be some time before the record is available.  Processing will "
                   "resume once the record is available.  Please wait.";
        }
    }
    return "\"" + user + "\"" + kUpdatingTail;
}

// Holds are counted per file name and thread, so a second object of the same name on this thread
// only nests, and the first stays the owner. Other threads have their own entries and compete for
// the range in the file itself.
void MainFileObj::hvLockFile() {
    HV_TRACE("MainFileObj::hvLockFile");
    const TraceFrame* lockFrame = errThreadState().topFrame;
    const FileLockTable::Key key = FileLockTable::keyOf(fileName_);
    {
        std::lock_guard<std::mutex> guard(FileLockTable::mutex());
        FileLockTable::Entry& entry = FileLockTable::entries()[key];
        if (entry.count > 0) {
            // A nested hold touches neither the file, the global counters nor the owner record.
            ++entry.count;
            return;
        }
        // A call made while this thread already waits (from a handler run by the
        // wait dialog) waits as well rather than going on without the lock.
        ++entry.waiting;
    }
    gv->gvLockWaitCount.fetch_add(1);
    // Undoes the wait's bookkeeping however the wait ends (also when an error
    // report throws).
    struct WaitScope {
        const FileLockTable::Key& key;
        bool active = true;
        ~WaitScope() {
            // The two successful exits do their own bookkeeping and clear active first, so waiting
            // and gvLockWaitCount aren't lowered twice.
            if (!active) return;
            gv->gvLockWaitCount.fetch_sub(1);
            std::lock_guard<std::mutex> guard(FileLockTable::mutex());
            auto it = FileLockTable::entries().find(key);
            if (it == FileLockTable::entries().end()) return;
            --it->second.waiting;
            if (it->second.count == 0 && it->second.waiting == 0) FileLockTable::entries().erase(it);
        }
    } scope{key};

    TickTimer refresh(1000);
    bool ownerShown = false;
    std::unique_ptr<WaitDlg> wait;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(FileLockTable::mutex());
            FileLockTable::Entry& entry = FileLockTable::entries()[key];
            if (entry.count > 0) {
                // A nested call of this thread took the lock while this one waited.
                ++entry.count;
                // This call turns from a waiter into a holder: count 1 and waiting 1 become 2 and
                // 0.
                --entry.waiting;
                gv->gvLockWaitCount.fetch_sub(1);
                scope.active = false;
                return;
            }
        }
        // Tried without the table mutex, which is also free during the sleep below; a nested call
        // or another thread needs it meanwhile.
        if (lockHead()) break;
        if (platform::getLastError() != platform::ERROR_LOCK_VIOLATION) {
            raiseError(hverr::FILE_LOCK_ERR, 4, "");
            continue;
        }
        if (!wait) {
            WaitDlgParms parms(std::string("Another user") + kUpdatingTail, false);
            // The main thread waits with showDelay 10 and terminateAfter 60, other threads with
            // showDelay -1 and timeOut 60.
            if (onMainThread()) {
                parms.showDelay = 10;
                parms.terminateAfter = 60;
            } else {
                parms.showDelay = -1;
                parms.timeOut = 60;
            }
            parms.logAfter = 10;
            parms.text2 = fileName_;
            wait = std::make_unique<WaitDlg>(parms);
        }
        // The owner is read from the file at the first chance, then again when the timer expires,
        // as the lock may have passed to someone else. The timer started before the loop, so the
        // second reading can follow the first in under 1000 ticks.
        if (lockOwnerFile_ && wait->hasWindow() && (!ownerShown || refresh.expired())) {
            wait->setMsg(lockWaitMessage());
            ownerShown = true;
        }
        // If the timeout report returns, the loop goes on trying; the function never returns
        // normally without the lock.
        if (wait->sleep()) {
            platform::setLastError(platform::ERROR_LOCK_VIOLATION);
            raiseError(hverr::FILE_LOCK_TIMEOUT, 1, "File Lock Timeout Dialog was cancelled");
        }
    }
    wait.reset();
    {
        std::lock_guard<std::mutex> guard(FileLockTable::mutex());
        FileLockTable::Entry& entry = FileLockTable::entries()[key];
        entry.count = 1;
        --entry.waiting;
        // Tells release whose unlockHead to call, and forget which entry to take over when this
        // object goes away.
        entry.owner = this;
    }
    scope.active = false;
    gv->gvGlobalLockCount.fetch_add(1);
    threadFileLocks().fetch_add(1);
    gv->gvLockWaitCount.fetch_sub(1);

    // Written only after the lock is held, so the record names the present holder. Its bytes lie
    // behind the lock range, where waiting programs can read them.
    if (lockOwnerFile_) {
        // The traced functions above the caller of hvLockFile name the holder.
        std::string path = lockFrame ? lockFrame->getTracebackPath(2, 4) : std::string();
        writeOwnerRecord(path);
    }
}

void MainFileObj::hvUnlockFile() {
    HV_TRACE("MainFileObj::hvUnlockFile");
    bool found = false;
    // Looked up by name, so an object other than the one that locked can give the hold back, as
    // long as it is on the same thread.
    const bool ok = FileLockTable::release(FileLockTable::keyOf(fileName_), &found);
    // An unlock without a hold is ignored, and a failed one is not raised while this thread is
    // already handling an error.
    if (found && !ok && getThreadGlobals()->inErrorHandler == 0) raiseError(hverr::FILE_UNLOCK_ERR, 0, "");
}

void MainFileObj::writeOwnerRecord(const std::string& tracebackPath) {
    HV_TRACE("MainFileObj::writeOwnerRecord");
    unsigned char area[kOwnerRecordSize + 1] = {};
    const std::string user = ownerUserId();
    // Longer ids are cut to 8 bytes; shorter ones are followed by the zeros the area was filled
    // with.
    std::memcpy(area, user.data(), std::min<size_t>(user.size(), 8));
    const uint32_t login = static_cast<uint32_t>(gv->gvLoginNumber);
    // Stored low byte first whatever the machine's order: 0x01020304 becomes 04 03 02 01, and
    // getLockInfo puts it together the same way.
    for (int i = 0; i < 4; ++i) area[8 + i] = static_cast<unsigned char>((login >> (8 * i)) & 0xFF);
    // The write below covers 12 bytes of header, the text and one zero, so "AB" takes 15 bytes.
    // That zero keeps the tail of a longer earlier record from being read as part of this one.
    const size_t length = std::min(tracebackPath.size(), kTracebackMax);
    std::memcpy(area + 12, tracebackPath.data(), length);
    // Written at its own offset, not through the file pointer, which other
    // threads waiting on this lock file share.
    writeAt(kOwnerOffset, area, length + 13);
}

RVal MainFileObj::getLockInfo(std::string& userId, std::string* traceback, int32_t* loginNumber,
                              int64_t* lockTime) {
    HV_TRACE("MainFileObj::getLockInfo");
    const std::string head = "Unable to retrieve information from \"" + fileName_ + "\".\nReason: ";
    if (fileName_.empty()) return RVal(false, head + "Program error");
    // Other files have no owner record, so the failure carries no reason text. On each failure the
    // caller's outputs are left as they were.
    if (!isLockOwnerFileName(fileName_)) return RVal(false, std::string());
    if (!file_)
        return RVal(false,
                    head + "SetFilePointer failed: " + getErrorString(platform::ERROR_INVALID_HANDLE, false));

    // Zero-filled, so after a short read the missing part counts as empty; a file with no record
    // yet gives an empty user id and still succeeds.
    unsigned char area[kOwnerRecordSize + 1] = {};
    size_t got = 0;
    // Read directly, without a range lock or a wait, because hvLockFile calls this from inside its
    // own wait.
    if (!file_->readAt(kOwnerOffset, area, kOwnerRecordSize, &got))
        return RVal(false, head + "ReadFile failed: " + getErrorString(platform::getLastError(), false));

    size_t userLength = 0;
    while (userLength < 8 && area[userLength] != 0) ++userLength;
    // An id of 8 characters has no zero behind it, so its length is counted instead of relying on
    // a terminator.
    userId.assign(reinterpret_cast<const char*>(area), userLength);
    if (loginNumber) {
        *loginNumber = static_cast<int32_t>(uint32_t(area[8]) | uint32_t(area[9]) << 8 |
                                            uint32_t(area[10]) << 16 | uint32_t(area[11]) << 24);
    }
    if (traceback) {
        size_t length = 0;
        while (length < kTracebackMax && area[12 + length] != 0) ++length;
        traceback->assign(reinterpret_cast<const char*>(area + 12), length);
    }
    if (lockTime) {
        int64_t mtimeNs = 0;
        // Whole seconds, so 1,500,000,000 ns gives 1. If the times can't be read, *lockTime keeps
        // its value and the call still succeeds.
        if (file_->getTimes(&mtimeNs)) *lockTime = mtimeNs / 1000000000LL;
    }
    return RVal(true);
}
