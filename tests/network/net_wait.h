// Bounded real-time waits of the network tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace nettest {

// Real milliseconds any awaited event may take before a test fails.
constexpr uint32_t kBound = 5000;

inline bool eventually(const std::function<bool()>& condition, uint32_t ms = kBound) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace nettest
