// When a preset's recording starts and ends: not set, at a time, or after a duration.
// Persisted inside the render settings under "timerSettings":
//   {"start": {"type": {"atTime": {}}, "date": 787123456.5}, "end": {"type": {"notSet": {}}}}
// Dates are seconds since 2001-01-01T00:00:00Z; duration components are an object with one
// integer member per set component.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace qtr {
class Hasher;
}

namespace dovovo {

// The set components of a calendar duration, written in this order.
struct DOVOVO6_EXPORT DateComponents {
    std::optional<std::int64_t> era, year, month, day, hour, minute, second, nanosecond, weekday, weekdayOrdinal, quarter,
        weekOfMonth, weekOfYear, yearForWeekOfYear;

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
    void hashInto(qtr::Hasher& hasher) const;
    Json toJSON() const;
    static DateComponents fromJSON(const Json& value);
    // Seconds of the hour, minute and second components (the editor sets only these).
    double approximateSeconds() const;
};

// "1h 30m", "45s"; empty without hours, minutes or seconds.
DOVOVO6_EXPORT std::string durationText(const DateComponents& components);

struct DOVOVO6_EXPORT TimerInstruction {
    enum class TimeType { notSet, atTime, afterDuration };

    TimeType type = TimeType::notSet;
    std::optional<double> date;  // seconds since 2001-01-01T00:00:00Z
    std::optional<DateComponents> durationComponents;

    friend bool operator==(const TimerInstruction&, const TimerInstruction&) = default;
    void hashInto(qtr::Hasher& hasher) const;
    Json toJSON() const;
    static TimerInstruction fromJSON(const Json& value);

    // The moment the instruction names, given the current time (seconds since 2001).
    std::optional<double> targetDate(double now) const;
    // "Not Set"; "at <time>" for a time today, else the long date and time; "in 5m" (start)
    // or "after 5m" (end); "Unknown" for a duration without components. Local time zone.
    std::string summary(bool isStart, double now) const;
};

DOVOVO6_EXPORT std::string displayName(TimerInstruction::TimeType type);  // "Not Set", "At Time", "After Duration"

struct DOVOVO6_EXPORT TimerSettings {
    TimerInstruction start;
    TimerInstruction end;

    friend bool operator==(const TimerSettings&, const TimerSettings&) = default;
    void hashInto(qtr::Hasher& hasher) const;
    Json toJSON() const;
    static TimerSettings fromJSON(const Json& value);

    // "Starts <summary>" and "Ends <summary>" for the instructions that are set.
    std::vector<std::string> summaryLines(double now) const;
    std::vector<std::string> warnings(double now) const;
    std::vector<std::string> errors() const;
};

// Seconds since 2001-01-01T00:00:00Z of the system clock.
DOVOVO6_EXPORT double secondsSinceReferenceDate();

// The moment `seconds` after `from`, held inside what the system clock can count (about
// three centuries either side of 1970): a moment beyond is a year short of the clock's end,
// which a wait never reaches and from which a difference to now cannot overflow. Not a
// number counts as beyond.
DOVOVO6_EXPORT std::chrono::system_clock::time_point wallClockAfter(std::chrono::system_clock::time_point from,
                                                                    double seconds);
// The moment of a date in seconds since 2001, held likewise.
DOVOVO6_EXPORT std::chrono::system_clock::time_point wallClockTime(double referenceSeconds);

}  // namespace dovovo
