// Manual-reset events on a condition variable, and a wait for the first of
// several of them. Time limits read the injectable clock, so a test's fake
// clock ends a wait when the test moves it on.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

class HvEvent {
public:
    HvEvent() = default;
    HvEvent(const HvEvent&) = delete;
    HvEvent& operator=(const HvEvent&) = delete;

    void set();
    void reset();
    bool isSet() const { return state_.load(); }

private:
    std::atomic<bool> state_{false};
};

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

// Waits until one of the events is set, or the time limit (milliseconds of the
// installed clock) passes. Returns the position of the first set event in the
// list, or kWaitTimeout. Null entries are skipped.
int waitForAny(std::initializer_list<const HvEvent*> events, uint32_t ms);
