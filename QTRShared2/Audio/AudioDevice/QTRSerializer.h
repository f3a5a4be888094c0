// Running work on the main queue, now or after a delay, from any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT QTRSerializer {
public:
    // Now (CLOCK_MONOTONIC nanoseconds) plus the seconds, computed in single precision.
    static int64_t dispatchTimeForSeconds(float seconds);
    // Null does nothing; more than 0 seconds: on the main queue after that delay (measured
    // from the call); otherwise on the main queue as soon as possible.
    static void asyncDelayedOnMainAfter(float seconds, std::function<void()> block);
    static void asyncOnMain(std::function<void()> block) { asyncDelayedOnMainAfter(0, std::move(block)); }
    static bool isMainQueue();
    // Null does nothing; on the main thread at once, otherwise queued on the main queue.
    static void dispatchOnMainIfRequired(std::function<void()> block);
};

}  // namespace qtr
