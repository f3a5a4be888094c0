// The process-wide width multiple: the rendered-stream layer floors crop widths to it and
// the movie writers floor the written width to it when asked. Changeable at run time; the
// next frame or writer sees the new value. The preset renderer keeps it equal to the
// "makeWidthMultipleOfValue" preference, which also rounds its canvas, so the canvas and the
// movie come out the same width.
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
    // The width of a whole picture (a canvas, a movie) floored to `multiple`. A multiple
    // below 2 or wider than the width leaves the width as it is: a picture never floors to
    // nothing, and the canvas and the movie, both rounded by this rule, agree.
    static double floorWidthToMultiple(double width, std::int64_t multiple);
    static double floorWidthToMultiple(double width) { return floorWidthToMultiple(width, roundingMultiple()); }

private:
    static inline std::atomic<std::int64_t> multiple_{32};
};

}  // namespace qtr
