// A repeating interval timer over the tick count: used where a long loop should
// do something (pump messages, refresh a text) at most once a period.
#pragma once

#include <cstdint>

#include "platform/clock.h"

class TickTimer {
public:
    TickTimer(uint32_t periodMs, bool autoRestart)
        : start_(platform::clock().tickCount()), period_(periodMs), autoRestart_(autoRestart) {}

    void restart() { start_ = platform::clock().tickCount(); }

    // True once more than the period has passed since the start; a tick count
    // that wrapped below the start counts from 0. With auto restart the period
    // begins again from now.
    bool expired() {
        const uint32_t now = platform::clock().tickCount();
        if (now < start_) start_ = 0;
        if (now - start_ <= period_) return false;
        if (autoRestart_) start_ = now;
        return true;
    }

    uint32_t period() const { return period_; }

private:
    uint32_t start_;
    uint32_t period_;
    bool autoRestart_;
};
