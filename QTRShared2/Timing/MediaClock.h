// Media clocks: the clock a capture source or renderer stamps its frames with. The host-time
// clock is CLOCK_MONOTONIC in nanoseconds; capture streams and audio devices provide their own
// clocks by implementing MediaClock. A clock is shared by pointer, and two clocks are the same
// clock exactly when they are the same object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// A clock reading: value / timescale seconds.
struct QTR_SHARED2_EXPORT ClockTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    std::uint32_t flags = 0;  // kValid when the reading is valid
    std::int64_t epoch = 0;

    static constexpr std::uint32_t kValid = 1;

    double seconds() const;
    // The time's value, time scale, flags and epoch.
    std::string description() const;
};

class QTR_SHARED2_EXPORT MediaClock {
public:
    virtual ~MediaClock() = default;
    virtual ClockTime currentTime() const = 0;

    // Whether this clock may run at another rate than `other`. Clocks that stamp with the
    // host clock (the default) never drift from it.
    virtual bool mightDrift(const MediaClock& other) const {
        (void)other;
        return false;
    }
    // This clock's rate relative to `other` (1.001: it runs 0.1 % fast); 1 by default.
    virtual double rate(const MediaClock& other) const {
        (void)other;
        return 1.0;
    }
    // "CMClock: " followed by the textual form of the current time.
    std::string clockDescription() const;

    // The process-wide host-time clock.
    static std::shared_ptr<MediaClock> hostTimeClock();
};

}  // namespace qtr
