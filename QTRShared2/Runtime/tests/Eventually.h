// Test helper: waits (polling) until a condition holds, so tests that wait for timed work
// pass on a loaded or instrumented machine without long fixed sleeps.
#pragma once

#include <chrono>
#include <thread>

namespace qtr::testing {

template <class Pred>
bool eventually(Pred done, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Instrumented builds run several times slower; timing bounds widen for them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kInstrumentedBuild = true;
#else
inline constexpr bool kInstrumentedBuild = false;
#endif

}  // namespace qtr::testing
