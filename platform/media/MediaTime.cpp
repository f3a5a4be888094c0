#include "platform/media/MediaTime.h"
#include "platform/clock/HostClock.h"

#include <cmath>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace qtr::platform {

std::int64_t hostTimeNanoseconds() { return qtr::monotonicNanoseconds(); }

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    if (!std::isfinite(seconds) || timescale <= 0) return invalid();
    const long double scaled = static_cast<long double>(seconds) * timescale;
    if (std::fabs(scaled) >= static_cast<long double>(std::numeric_limits<std::int64_t>::max())) return invalid();
    return {static_cast<std::int64_t>(std::llround(static_cast<double>(scaled))), timescale};
}

double MediaTime::seconds() const {
    if (!isValid()) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(value) / static_cast<double>(timescale);
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0) return invalid();
    if (newTimescale == timescale) return *this;
    // value * new / old with rounding, in 128 bits so nanosecond values do not overflow.
    const __int128 numerator = static_cast<__int128>(value) * newTimescale;
    __int128 q = numerator / timescale;
    const __int128 r = numerator % timescale;
    if (2 * (r < 0 ? -r : r) >= timescale) q += (numerator < 0 ? -1 : 1);
    return {static_cast<std::int64_t>(q), newTimescale};
}

std::string MediaTime::description() const {
    if (!isValid()) return "invalid";
    return fmt::format("{}/{} ({:.6f} s)", value, timescale, seconds());
}

MediaTime operator+(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.timescale == b.timescale) return {a.value + b.value, a.timescale};
    const auto ts = std::max(a.timescale, b.timescale);
    return {a.convertScale(ts).value + b.convertScale(ts).value, ts};
}

MediaTime operator-(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return MediaTime::invalid();
    if (a.timescale == b.timescale) return {a.value - b.value, a.timescale};
    const auto ts = std::max(a.timescale, b.timescale);
    return {a.convertScale(ts).value - b.convertScale(ts).value, ts};
}

std::strong_ordering operator<=>(const MediaTime& a, const MediaTime& b) {
    if (!a.isValid() || !b.isValid()) return a.isValid() <=> b.isValid();
    const __int128 lhs = static_cast<__int128>(a.value) * b.timescale;
    const __int128 rhs = static_cast<__int128>(b.value) * a.timescale;
    if (lhs < rhs) return std::strong_ordering::less;
    if (lhs > rhs) return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

}  // namespace qtr::platform
