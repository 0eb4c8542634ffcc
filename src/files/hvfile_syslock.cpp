// The process's uses of the system lock files, locked once and shared by every data file of the process.
#include "files/hvfile.h"

#include <algorithm>
#include <memory>

#include "platform/process.h"
#include "runtime/trace.h"

SystemLockHolder* SystemLockHolder::forName(const std::string& lockFileName) {
    // Never destroyed: data-file objects that live until the process ends still
    // give their uses back while static objects are torn down.
    static SystemLockHolder* const holders[] = {
        new SystemLockHolder("wblock.dat"), new SystemLockHolder("hvilock.dat"),
        new SystemLockHolder("gllock.dat"), new SystemLockHolder("trlock.dat"),
        new SystemLockHolder("aplock.dat")};
    for (SystemLockHolder* h : holders)
        if (h->name_ == lockFileName) return h;
    return nullptr;
}

// Not traced: the owner record names the callers of lockSystemFile.
uint64_t SystemLockHolder::take() {
    std::unique_lock<std::mutex> guard(mutex_);
    if (count_.load() == 0) {
        // The wait for another program's hold happens outside the holder's
        // mutex; a thread of this process that comes meanwhile opens and waits
        // as well, and gives its open file back should it find uses taken when
        // its wait ends.
        guard.unlock();
        auto file = std::make_unique<MainFileObj>(name_, 0x1000);
        file->hvLockFile();
        guard.lock();
        if (count_.load() == 0) {
            file_ = std::move(file);
            lockingThread_ = platform::currentThreadId();
        } else {
            guard.unlock();
            file->hvUnlockFile();
            file.reset();
            guard.lock();
        }
    }
    count_.fetch_add(1);
    return round_;
}

void SystemLockHolder::giveBack(uint64_t round, int32_t uses) {
    HV_TRACE("SystemLockHolder::giveBack");
    std::unique_lock<std::mutex> guard(mutex_);
    if (round != round_ || uses <= 0 || count_.load() <= 0) return;
    const int32_t n = std::min(uses, count_.load());
    if (count_.fetch_sub(n) - n > 0) return;
    endRound(guard);
}

bool SystemLockHolder::current(uint64_t round) const {
    std::lock_guard<std::mutex> guard(mutex_);
    return round == round_ && count_.load() > 0;
}

MainFileObj* SystemLockHolder::lockFile() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_.load() > 0 ? file_.get() : nullptr;
}

void SystemLockHolder::releaseForThread(uint32_t threadId) {
    std::unique_lock<std::mutex> guard(mutex_);
    if (count_.load() <= 0 || !file_ || lockingThread_ != threadId) return;
    endRound(guard);
}

void SystemLockHolder::endRound(std::unique_lock<std::mutex>& guard) {
    count_.store(0);
    ++round_;
    lockingThread_ = 0;
    std::unique_ptr<MainFileObj> file = std::move(file_);
    guard.unlock();
    // Unlocked and closed outside the mutex: the unlock may report an error.
    if (file) file->hvUnlockFile();
}

int32_t systemLockUses(const std::string& lockFileName) {
    SystemLockHolder* holder = SystemLockHolder::forName(lockFileName);
    return holder ? holder->useCount() : 0;
}

bool anySystemLockHeld() {
    for (const char* n : {"wblock.dat", "hvilock.dat", "gllock.dat", "trlock.dat", "aplock.dat"})
        if (systemLockUses(n) > 0) return true;
    return false;
}
