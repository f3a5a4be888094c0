// Named series of measurements, kept in memory for the diagnostic views. Writers add
// samples to a series named by a free text; the views list the series, read their recent
// samples and redraw when the store announces a change (at most once per
// sendObjectDidChangedEvery seconds). Nothing is stored while `enabled` is off.
//
// Adds, clear() and the reset of setEnabled() run on the main queue: writers on other threads
// use the task-style entry points (timeCallInNanoseconds, StatisticsBridge::addStatAsync) or
// hop there themselves. Reading is safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

enum class UnitDuration { nanoseconds, milliseconds, seconds };

// An amount of time in the unit the writer gave. Writers that record counts or rates store
// the bare number as milliseconds. Measurements compare after conversion to one unit.
struct QTR_SHARED2_EXPORT DurationMeasurement {
    double value = 0;
    UnitDuration unit = UnitDuration::milliseconds;

    double inSeconds() const;
    friend bool operator==(const DurationMeasurement& a, const DurationMeasurement& b) {
        return a.inSeconds() == b.inSeconds();
    }
    friend std::partial_ordering operator<=>(const DurationMeasurement& a, const DurationMeasurement& b) {
        return a.inSeconds() <=> b.inSeconds();
    }
};

class QTR_SHARED2_EXPORT Statistics {
public:
    using Date = std::chrono::system_clock::time_point;
    using WallClock = std::function<Date()>;

    struct Stat {
        Date timestamp;
        DurationMeasurement value;
        friend bool operator==(const Stat&, const Stat&) = default;
    };

    struct Series {
        std::string name;
        std::vector<Stat> stats;  // arrival order, at most maximumSamplesToKeep

        // The last `count` samples (all when there are fewer; none for a count below 1).
        std::vector<Stat> latest(std::int64_t count) const;
        // The samples stamped strictly later than now minus `duration`.
        std::vector<Stat> latest(std::chrono::duration<double> duration) const;
        std::optional<DurationMeasurement> min() const;
        std::optional<DurationMeasurement> max() const;
        friend bool operator==(const Series&, const Series&) = default;
    };

    static constexpr std::int64_t maximumSamplesToKeep = 1000;
    // The series the store fills itself: one 1 ms sample per change announcement.
    static const std::string stat_RenderStats;

    static Statistics& shared();

    // An empty, disabled store announcing at most once a second. The wall clock stamps samples
    // and paces announcements; `main` is where the task-style entry points record.
    Statistics();
    explicit Statistics(WallClock wallClock, Executor& main = mainQueue());
    Statistics(const Statistics&) = delete;
    Statistics& operator=(const Statistics&) = delete;

    // Writers read it on their own threads to skip all work while the store is off.
    std::atomic<bool> enabled{false};

    // Sets `enabled`, then empties the store on the main queue (whether switched on or off).
    void setEnabled(bool on);
    // Empties the store; no announcement.
    void clear();
    void setChangeInterval(double seconds);
    double sendObjectDidChangedEvery() const;

    // The core add: appends (dropping the oldest beyond maximumSamplesToKeep) and announces,
    // throttled. An absent date means now.
    void addStat(const std::string& to, DurationMeasurement value, std::optional<Date> at = std::nullopt);
    void addStatNanoseconds(const std::string& to, double nanoseconds, std::optional<Date> at = std::nullopt);
    void addStatMilliseconds(const std::string& to, double milliseconds, std::optional<Date> at = std::nullopt);
    void addStatSeconds(const std::string& to, double seconds, std::optional<Date> at = std::nullopt);

    std::optional<Series> getSeries(const std::string& named) const;
    // Sorted by Unicode scalar values after canonical normalisation (case-sensitive).
    std::vector<std::string> getSeriesNames() const;
    std::map<std::string, Series> series() const;

    // Runs the body; while enabled, records how long it took (nanoseconds, monotonic clock) on
    // the main queue, stamped with the wall-clock time the body started. Returns at once.
    void timeCallInNanoseconds(const std::string& label, const std::function<void()>& body);
    // The same for asynchronous work: awaits the body, then (while enabled) awaits the
    // recording on the main queue and continues on the global queue.
    Task<void> timeCallInNanosecondsAsync(std::string label, std::function<Task<void>()> body);

    // One event per announcement.
    rx::Publisher<std::monostate> objectWillChange() const { return objectWillChange_.publisher(); }

private:
    // Keeps the sample (the newest `maximumSamplesToKeep` a series); gives the change interval.
    double storeStat(const std::string& to, DurationMeasurement value, Date timestamp);

    WallClock wallClock_;
    Executor* main_;
    mutable std::mutex mutex_;
    std::map<std::string, Series> series_;
    double sendObjectDidChangedEvery_ = 1.0;
    std::optional<Date> lastSendDateTime_;
    rx::PassthroughSubject<std::monostate> objectWillChange_;
};

// For code that reaches the store only through plain calls (the audio ring buffer).
class QTR_SHARED2_EXPORT StatisticsBridge {
public:
    // Records the value in milliseconds on the shared store without waiting, stamped with the
    // time of the call; `enabled` is tested when the recording runs.
    static void addStatAsync(const std::string& to, double milliseconds);
};

}  // namespace qtr
