// Test helper: tries again, a pause apart, what a server states to no one (an X server just
// started refusing connections for a moment, a buffer a stream found taken, a sound
// server's streams), so that the pausing is in this one place.
#pragma once

#include <chrono>
#include <thread>

namespace qtr::testing {

// Calls `attempt` until it answers true, at most `tries` times, `pause` apart; false when
// no try succeeded.
template <typename Attempt>
bool retryEvery(std::chrono::milliseconds pause, int tries, Attempt attempt) {
    for (int i = 0; i < tries; ++i) {
        if (attempt()) return true;
        if (i + 1 < tries) std::this_thread::sleep_for(pause);
    }
    return false;
}

}  // namespace qtr::testing
