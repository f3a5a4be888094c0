// The process-wide width multiple: the rendered-stream layer floors crop widths to it and
// the movie writers floor the written width to it when asked. Changeable at run time; the
// next frame or writer sees the new value.
#pragma once

#include <atomic>
#include <cstdint>

#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// Threads: any; the multiple is a relaxed atomic, read by render and writer threads, set from
// the main thread.
class QTR_VIDEO2_EXPORT RenderRounding {
public:
    static std::int64_t roundingMultiple() { return multiple_.load(std::memory_order_relaxed); }
    // Values below 1 are taken as 1 (no rounding) so a floor never divides by zero.
    static void setRoundingMultiple(std::int64_t value) {
        multiple_.store(value < 1 ? 1 : value, std::memory_order_relaxed);
    }
    // `value` floored to a multiple of roundingMultiple() (as a double, like the widths).
    static double floorToMultiple(double value);

private:
    static inline std::atomic<std::int64_t> multiple_{32};
};

}  // namespace qtr
