#include "Dovovo6/Models/Timer/TimerSettings.h"

#include <chrono>
#include <cmath>

#include <QDateTime>
#include <QLocale>

#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

namespace {
using Field = std::optional<std::int64_t> DateComponents::*;
struct NamedField {
    const char* name;
    Field field;
};
const std::vector<NamedField>& componentFields() {
    static const std::vector<NamedField> fields = {
        {"era", &DateComponents::era},
        {"year", &DateComponents::year},
        {"month", &DateComponents::month},
        {"day", &DateComponents::day},
        {"hour", &DateComponents::hour},
        {"minute", &DateComponents::minute},
        {"second", &DateComponents::second},
        {"nanosecond", &DateComponents::nanosecond},
        {"weekday", &DateComponents::weekday},
        {"weekdayOrdinal", &DateComponents::weekdayOrdinal},
        {"quarter", &DateComponents::quarter},
        {"weekOfMonth", &DateComponents::weekOfMonth},
        {"weekOfYear", &DateComponents::weekOfYear},
        {"yearForWeekOfYear", &DateComponents::yearForWeekOfYear},
    };
    return fields;
}

const std::vector<std::string_view>& timeTypeNames() {
    static const std::vector<std::string_view> names = {"notSet", "atTime", "afterDuration"};
    return names;
}

void hashOptional(qtr::Hasher& h, const std::optional<std::int64_t>& v) {
    h.combine(v.has_value());
    if (v) h.combine(*v);
}
}  // namespace

void DateComponents::hashInto(qtr::Hasher& hasher) const {
    for (const auto& f : componentFields()) hashOptional(hasher, this->*(f.field));
}

Json DateComponents::toJSON() const {
    Json object = Json::object();
    for (const auto& f : componentFields())
        if (const auto& v = this->*(f.field)) object[f.name] = *v;
    return object;
}

DateComponents DateComponents::fromJSON(const Json& value) {
    coding::requireObject(value, "DateComponents");
    DateComponents c;
    for (const auto& f : componentFields())
        if (coding::member(value, f.name)) c.*(f.field) = coding::readInt64(value, f.name);
    return c;
}

double DateComponents::approximateSeconds() const {
    return static_cast<double>(hour.value_or(0)) * 3600.0 + static_cast<double>(minute.value_or(0)) * 60.0 +
           static_cast<double>(second.value_or(0));
}

std::string durationText(const DateComponents& c) {
    std::vector<std::string> parts;
    if (c.hour && *c.hour != 0) parts.push_back(std::to_string(*c.hour) + "h");
    if (c.minute && *c.minute >= 1) parts.push_back(std::to_string(*c.minute) + "m");
    if (c.second && *c.second >= 1) parts.push_back(std::to_string(*c.second) + "s");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? " " : "") + parts[i];
    return text;
}

std::string displayName(TimerInstruction::TimeType type) {
    switch (type) {
        case TimerInstruction::TimeType::notSet: return "Not Set";
        case TimerInstruction::TimeType::atTime: return "At Time";
        case TimerInstruction::TimeType::afterDuration: return "After Duration";
    }
    return "Not Set";
}

void TimerInstruction::hashInto(qtr::Hasher& hasher) const {
    hasher.combine(static_cast<std::uint64_t>(type));
    hasher.combine(date.has_value());
    if (date) hasher.combine(*date);
    hasher.combine(durationComponents.has_value());
    if (durationComponents) durationComponents->hashInto(hasher);
}

Json TimerInstruction::toJSON() const {
    Json object = Json::object();
    object["type"] = coding::oneKeyObject(std::string(timeTypeNames()[static_cast<std::size_t>(type)]));
    if (date) object["date"] = coding::finite(*date, "date");
    if (durationComponents) object["durationComponents"] = durationComponents->toJSON();
    return object;
}

TimerInstruction TimerInstruction::fromJSON(const Json& value) {
    coding::requireObject(value, "TimerInstruction");
    TimerInstruction i;
    i.type = coding::decodeRequired(value, "type", [](const Json& j) {
        return static_cast<TimeType>(coding::oneKeyCase(j, timeTypeNames(), "TimeType"));
    });
    if (coding::member(value, "date")) i.date = coding::readFiniteNumber(value, "date");
    if (const Json* c = coding::member(value, "durationComponents"))
        i.durationComponents = coding::at("durationComponents", [&] { return DateComponents::fromJSON(*c); });
    return i;
}

std::optional<double> TimerInstruction::targetDate(double now) const {
    switch (type) {
        case TimeType::notSet: return std::nullopt;
        case TimeType::atTime:
            if (date && *date > now) return date;
            return std::nullopt;
        case TimeType::afterDuration:
            if (!durationComponents) return std::nullopt;
            return now + durationComponents->approximateSeconds();
    }
    return std::nullopt;
}

namespace {
// Held inside the clock as the recording holds it: the stored date may be any number.
QDateTime localDateTime(double secondsSince2001) {
    using namespace std::chrono;
    return QDateTime::fromMSecsSinceEpoch(
        duration_cast<milliseconds>(wallClockTime(secondsSince2001).time_since_epoch()).count());
}
}  // namespace

std::string TimerInstruction::summary(bool isStart, double now) const {
    switch (type) {
        case TimeType::notSet: return "Not Set";
        case TimeType::atTime: {
            if (!date || !std::isfinite(*date)) return "Not Set";
            const QDateTime moment = localDateTime(*date);
            const QLocale locale;
            if (moment.date() == localDateTime(now).date())
                return "at " + locale.toString(moment.time(), QLocale::LongFormat).toStdString();
            return locale.toString(moment, QLocale::LongFormat).toStdString();
        }
        case TimeType::afterDuration:
            if (!durationComponents) return "Unknown";
            return std::string(isStart ? "in" : "after") + " " + durationText(*durationComponents);
    }
    return "Not Set";
}

std::vector<std::string> TimerSettings::summaryLines(double now) const {
    std::vector<std::string> lines;
    if (start.type != TimerInstruction::TimeType::notSet) lines.push_back("Starts " + start.summary(true, now));
    if (end.type != TimerInstruction::TimeType::notSet) lines.push_back("Ends " + end.summary(false, now));
    return lines;
}

void TimerSettings::hashInto(qtr::Hasher& hasher) const {
    start.hashInto(hasher);
    end.hashInto(hasher);
}

Json TimerSettings::toJSON() const {
    Json object = Json::object();
    object["start"] = start.toJSON();
    object["end"] = end.toJSON();
    return object;
}

TimerSettings TimerSettings::fromJSON(const Json& value) {
    coding::requireObject(value, "TimerSettings");
    TimerSettings s;
    s.start = coding::decodeRequired(value, "start", [](const Json& j) { return TimerInstruction::fromJSON(j); });
    s.end = coding::decodeRequired(value, "end", [](const Json& j) { return TimerInstruction::fromJSON(j); });
    return s;
}

std::vector<std::string> TimerSettings::warnings(double now) const {
    std::vector<std::string> result;
    if (start.type == TimerInstruction::TimeType::atTime && start.date && *start.date < now)
        result.push_back("Start time is in the past. Recording will begin immediately.");
    if (end.type == TimerInstruction::TimeType::atTime && end.date && *end.date < now)
        result.push_back("End time is in the past. Recording will not end automatically.");
    return result;
}

std::vector<std::string> TimerSettings::errors() const {
    if (start.type == TimerInstruction::TimeType::atTime && end.type == TimerInstruction::TimeType::atTime && start.date &&
        end.date && *start.date > *end.date)
        return {"Start time is after end time"};
    return {};
}

double secondsSinceReferenceDate() {
    using namespace std::chrono;
    const double unix = duration<double>(system_clock::now().time_since_epoch()).count();
    return unix - coding::kSecondsFrom1970To2001;
}

std::chrono::system_clock::time_point wallClockAfter(std::chrono::system_clock::time_point from, double seconds) {
    using namespace std::chrono;
    using Clock = system_clock;
    const double limit = duration<double>(Clock::duration::max()).count() - 366.0 * 86400.0;
    const auto at = [](double sinceEpoch) { return Clock::time_point(duration_cast<Clock::duration>(duration<double>(sinceEpoch))); };
    const double target = duration<double>(from.time_since_epoch()).count() + seconds;
    if (std::isnan(target) || target >= limit) return at(limit);
    if (target <= -limit) return at(-limit);
    // Within reach: added to `from` itself, so a nearby moment keeps the clock's own precision.
    if (std::abs(seconds) < limit) return from + duration_cast<Clock::duration>(duration<double>(seconds));
    return at(target);
}

std::chrono::system_clock::time_point wallClockTime(double referenceSeconds) {
    return wallClockAfter(std::chrono::system_clock::time_point{}, referenceSeconds + coding::kSecondsFrom1970To2001);
}

}  // namespace dovovo
