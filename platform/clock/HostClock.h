// The host clock: CLOCK_MONOTONIC in nanoseconds. Every capture, audio and writer time of
// the system is on it (the sound server's timing is mapped onto it, V4L2 stamps with it),
// so times from any two parts compare directly. Header only: every floor may read it.
#pragma once

#include <time.h>

#include <cstdint>

namespace qtr {

inline std::int64_t monotonicNanoseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The same in seconds.
inline double monotonicSeconds() noexcept { return static_cast<double>(monotonicNanoseconds()) * 1e-9; }

}  // namespace qtr
