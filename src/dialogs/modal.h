// Making a window truly modal: every other top-level window of the calling
// thread is disabled while it is up, and exactly those windows are enabled
// again afterwards. The toolkit installs the window system that lists and
// enables its windows; without one there are no windows to disable.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/modalwindows.h"

// The process's recursive lock around the bookkeeping: the owning thread may
// take it again without blocking itself.
class HvRecursiveLock {
public:
    void lock();
    void unlock();

private:
    std::mutex mutex_;
    std::atomic<uint32_t> threadOwner_{0};
    int32_t depth_ = 0;
};

struct ModalRecord {
    virtual ~ModalRecord() = default;
    std::vector<ModalWindowSystem::Window> windows;  // the windows this record disabled
    bool allWindows = false;
};

class Modalizer {
public:
    Modalizer();
    // Forgets every record without enabling any window.
    ~Modalizer();
    Modalizer(const Modalizer&) = delete;
    Modalizer& operator=(const Modalizer&) = delete;

    // Disables the thread's other top-level windows (those without a parent
    // only when allWindows, or the main window); the given window stays usable.
    // Returns the cookie for endTrueModal, 0 when the object is going away.
    uint32_t beginTrueModal(ModalWindowSystem::Window keep, bool allWindows);
    // Enables the windows recorded under the cookie; 0 and unknown cookies are ignored.
    void endTrueModal(uint32_t cookie);

    bool alive() const { return alive_; }
    size_t openCookies();

private:
    bool alive_ = false;
    std::map<uint32_t, std::unique_ptr<ModalRecord>> records_;
    int32_t lastCookie_ = 0;
};

Modalizer& getModalizer();
