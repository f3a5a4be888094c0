// Host time: one clock for the whole system, CLOCK_MONOTONIC in nanoseconds, so capture,
// audio and writer time stamps share one base. Its frequency is therefore 1e9 ticks/s.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <QDateTime>

#include "QTRShared2/QTRShared2Export.h"

extern "C" {
// The current host time in host-clock ticks (nanoseconds here, despite the name).
std::uint64_t qtr_useconds();
// The current host time in seconds.
double qtr_seconds();
// Whole milliseconds from `earlier` to `later` (host times from qtr_useconds()).
std::uint64_t qtr_time_difference_in_ms(std::uint64_t later, std::uint64_t earlier);
// A smoothed frame rate: `lastTime` is the caller's stored host time (0 = none yet); it
// becomes now. Returns previous·weighting + (1 − weighting)/elapsed, or 0 on the first call.
double calculateFramesPerSecondWithWeighting(std::uint64_t* lastTime, double previousRate, double weighting);
// The same with the weighting 0.9 as a 32-bit float, widened.
double calculateFramesPerSecond(std::uint64_t* lastTime, double previousRate);
}

namespace qtr {

// The host clock frequency in ticks per second, learnt on the first qtr_useconds().
// Threads: every function here may be called from any thread; the time scale is an atomic
// written once on first use.
QTR_SHARED2_EXPORT extern std::atomic<double> QTR_USECONDS_TIMESCALE;

// The host clock's frequency (its ticks are the runtime's monotonicNanoseconds()).
constexpr double kHostClockFrequency = 1e9;

struct QTR_SHARED2_EXPORT QTRHostTimeUtils {
    static double qtr_host_time_in_seconds() { return qtr_seconds(); }
    static std::uint64_t qtr_host_time_in_useconds() { return qtr_useconds(); }
};
// The name some callers use for the same helpers.
using QTRTimeUtils = QTRHostTimeUtils;

// A number of units expressed in seconds.
namespace timeunits {
constexpr double days(double count) { return count * 86400; }
constexpr double hours(double count) { return count * 3600; }
constexpr double minutes(double count) { return count * 60; }
constexpr double seconds(double count) { return count; }
constexpr double milliseconds(double count) { return count / 1000; }
constexpr double microseconds(double count) { return count / 1000000; }
constexpr double nanoseconds(double count) { return count / 1000000000; }
}  // namespace timeunits

// Date helpers. The text forms use the default locale and the local time zone.
namespace dates {
// True when |date − now| is strictly greater than `seconds`, for past and future dates.
QTR_SHARED2_EXPORT bool hasTimedOut(const QDateTime& date, double seconds);
// Long date style without time, e.g. "December 17, 2026" in an English locale.
QTR_SHARED2_EXPORT std::string longDateOnly(const QDateTime& date);
// Long date style and medium time style.
QTR_SHARED2_EXPORT std::string longDateAndTime(const QDateTime& date);
// Medium time style without date, e.g. "7:02:37 PM".
QTR_SHARED2_EXPORT std::string longTimeOnly(const QDateTime& date);

struct QTR_SHARED2_EXPORT DateComponents {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::string timeZone;
};
// The calendar components of the date read in UTC (Gregorian).
QTR_SHARED2_EXPORT DateComponents componentsAssumingDateIsInUTC(const QDateTime& date);
}  // namespace dates

}  // namespace qtr
