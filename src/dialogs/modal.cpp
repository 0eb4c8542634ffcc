/*
 * Each begin call files the windows it really switched off under a new cookie, and the end call
 * with that cookie enables those that still exist and drops the record. Calls can nest because a
 * window that is already disabled is passed over, so an inner end cannot enable what an outer call
 * disabled. The records are used under one process-wide recursive lock, held through a scope
 * guard.
 */
#include "dialogs/modal.h"

#include "platform/process.h"
#include "runtime/errhandler.h"
#include "runtime/trace.h"

namespace {

constexpr uint32_t INVALID_THREAD_VALUE = 0;

HvRecursiveLock& modalLock() {
    static HvRecursiveLock lock;
    return lock;
}

class ModalGuard {
public:
    ModalGuard() { modalLock().lock(); }
    ~ModalGuard() { modalLock().unlock(); }
    ModalGuard(const ModalGuard&) = delete;
    ModalGuard& operator=(const ModalGuard&) = delete;
};

void check(bool ok, const char* expression, int line) {
    if (!ok) assertFailed(HV_CONSISTENCY_CHK, expression, "hverr", line);
}

}  // namespace

// Comparing the owner before taking the mutex is enough, because a thread's id is stored only by
// that thread while it holds the lock. A nested call just raises the depth from 1 to 2, and the
// mutex is given back when the depth returns to 0.
void HvRecursiveLock::lock() {
    const uint32_t threadId = platform::currentThreadId();
    if (threadOwner_.load() != threadId) {
        mutex_.lock();
        check(threadOwner_.load() == INVALID_THREAD_VALUE, "m_threadOwner == INVALID_THREAD_VALUE", __LINE__);
        check(depth_ == 0, "m_depth == 0", __LINE__);
        threadOwner_.store(threadId);
        depth_ = 0;
    }
    ++depth_;
}

void HvRecursiveLock::unlock() {
    const uint32_t threadId = platform::currentThreadId();
    check(threadOwner_.load() == threadId, "m_threadOwner == threadId", __LINE__);
    if (threadOwner_.load() != threadId) return;  // not ours to give back
    if (--depth_ == 0) {
        // The owner must be cleared while the mutex is still held; otherwise the next thread could
        // find the old owner, or have its own id wiped out.
        threadOwner_.store(INVALID_THREAD_VALUE);
        mutex_.unlock();
    }
}

Modalizer::Modalizer() {
    // The lock is made first so that it outlives the process's Modalizer.
    modalLock();
    alive_ = true;
}

Modalizer::~Modalizer() {
    ModalGuard guard;
    alive_ = false;
    records_.clear();
}

uint32_t Modalizer::beginTrueModal(ModalWindowSystem::Window keep, bool allWindows) {
    HV_TRACE("Modalizer::beginTrueModal");
    if (!alive_) return 0;
    ModalGuard guard;
    auto record = std::make_unique<ModalRecord>();
    record->allWindows = allWindows;
    ModalWindowSystem* ws = modalWindowSystem();
    if (ws) {
        // Read before the loop, which may disable this window too. A window that was disabled
        // beforehand is not enabled here.
        const bool keepWasEnabled = keep && ws->exists(keep) && ws->isEnabled(keep);
        for (ModalWindowSystem::Window w : ws->threadWindows()) {
            if (!ws->exists(w) || !ws->isEnabled(w) || ws->isChild(w)) continue;
            if (!ws->hasParent(w) && !allWindows && !ws->isMainWindow(w)) continue;
            ws->enable(w, false);
            record->windows.push_back(w);
        }
        if (keepWasEnabled && !ws->isEnabled(keep)) ws->enable(keep, true);
    }
    // Counting starts at 1, which leaves 0 free to mean that nothing was recorded.
    const uint32_t cookie = uint32_t(++lastCookie_);
    records_[cookie] = std::move(record);
    return cookie;
}

void Modalizer::endTrueModal(uint32_t cookie) {
    HV_TRACE("Modalizer::endTrueModal");
    if (!alive_) return;
    ModalGuard guard;
    if (cookie == 0) return;
    auto it = records_.find(cookie);
    if (it == records_.end()) return;
    ModalWindowSystem* ws = modalWindowSystem();
    if (ws) {
        for (ModalWindowSystem::Window w : it->second->windows)
            if (ws->exists(w)) ws->enable(w, true);
    }
    records_.erase(it);
}

size_t Modalizer::openCookies() {
    ModalGuard guard;
    return records_.size();
}

Modalizer& getModalizer() {
    static Modalizer modalizer;
    return modalizer;
}
