#include "network/hvevent.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace {

// One condition for every event: a set wakes every waiter, which looks at its
// own events. Waits are short-sliced so that a moved clock is seen.
std::mutex& eventMutex() {
    static std::mutex m;
    return m;
}

std::condition_variable& eventCondition() {
    static std::condition_variable c;
    return c;
}

constexpr auto kSlice = std::chrono::milliseconds(20);

}  // namespace

void HvEvent::set() {
    {
        std::lock_guard<std::mutex> guard(eventMutex());
        state_.store(true);
    }
    eventCondition().notify_all();
}

void HvEvent::reset() { state_.store(false); }

int waitForAny(std::initializer_list<const HvEvent*> events, uint32_t ms) {
    const uint64_t start = platform::clock().tickCount64();
    std::unique_lock<std::mutex> lock(eventMutex());
    for (;;) {
        int i = 0;
        for (const HvEvent* e : events) {
            if (e && e->isSet()) return i;
            ++i;
        }
        if (ms != kWaitForever && platform::clock().tickCount64() - start >= ms) return kWaitTimeout;
        eventCondition().wait_for(lock, kSlice);
    }
}
