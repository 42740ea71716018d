#pragma once

// Monotonic milliseconds: the engine's default clock, and the real time of the waits that pace
// real things (the line, the worker thread) whatever clock the engine is given.

#include <chrono>
#include <cstdint>

namespace CommTime {

inline uint64_t steadyMs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

} // namespace CommTime
