// Media time: a rational time (value / timescale seconds), as the writer and the
// capture paths exchange it. Host time is CLOCK_MONOTONIC in nanoseconds everywhere.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "platform/media/PlatformMediaExport.h"

namespace qtr::platform {

// Now on the host clock, in nanoseconds.
QTR_PLATFORM_MEDIA_EXPORT std::int64_t hostTimeNanoseconds();

struct QTR_PLATFORM_MEDIA_EXPORT MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;  // 0 means invalid

    static constexpr std::int32_t kNanosecondTimescale = 1'000'000'000;

    static MediaTime invalid() { return {}; }
    static MediaTime zero(std::int32_t timescale = kNanosecondTimescale) { return {0, timescale}; }
    // Non-finite seconds or a non-positive timescale give an invalid time.
    static MediaTime fromSeconds(double seconds, std::int32_t timescale = kNanosecondTimescale);
    static MediaTime fromHostNanoseconds(std::int64_t nanoseconds) { return {nanoseconds, kNanosecondTimescale}; }
    static MediaTime hostNow() { return fromHostNanoseconds(hostTimeNanoseconds()); }

    bool isValid() const { return timescale > 0; }
    double seconds() const;
    // Rounded to the nearest unit of the new timescale.
    MediaTime convertScale(std::int32_t newTimescale) const;
    std::int64_t nanoseconds() const { return convertScale(kNanosecondTimescale).value; }

    std::string description() const;

    friend QTR_PLATFORM_MEDIA_EXPORT MediaTime operator+(const MediaTime& a, const MediaTime& b);
    friend QTR_PLATFORM_MEDIA_EXPORT MediaTime operator-(const MediaTime& a, const MediaTime& b);
    // Invalid times order before every valid time and equal each other.
    friend QTR_PLATFORM_MEDIA_EXPORT std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b);
    friend bool operator==(const MediaTime& a, const MediaTime& b) { return (a <=> b) == 0; }
};

}  // namespace qtr::platform
