/*
 * Reads the steady clock, which keeps running evenly when the wall clock is set, in whole
 * milliseconds; results serve to measure spans, not to tell a date.
 */
#pragma once

// Monotonic milliseconds for the engine's time limits.

#include <chrono>
#include <cstdint>

namespace CommTime {

using SteadyClock = std::chrono::steady_clock;

inline uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count());
}

inline long long elapsedMs(SteadyClock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - since).count();
}

} // namespace CommTime
