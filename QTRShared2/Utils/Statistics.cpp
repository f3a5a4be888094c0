#include "QTRShared2/Utils/Statistics.h"

#include <algorithm>
#include <cmath>

#include "QTRShared2/Runtime/ThreadPool.h"

#include <QString>

namespace qtr {

double DurationMeasurement::inSeconds() const {
    switch (unit) {
        case UnitDuration::nanoseconds: return value / 1e9;
        case UnitDuration::milliseconds: return value / 1e3;
        case UnitDuration::seconds: return value;
    }
    return value;
}

// ---- Series ----

std::vector<Statistics::Stat> Statistics::Series::latest(std::int64_t count) const {
    if (count <= 0) return {};
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(count), stats.size());
    return {stats.end() - static_cast<std::ptrdiff_t>(n), stats.end()};
}

std::vector<Statistics::Stat> Statistics::Series::latest(std::chrono::duration<double> duration) const {
    const double seconds = std::isfinite(duration.count()) ? duration.count() : 0.0;
    const auto cutoff = std::chrono::system_clock::now() -
                        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<Stat> recent;
    for (const auto& stat : stats)
        if (stat.timestamp > cutoff) recent.push_back(stat);
    return recent;
}

std::optional<DurationMeasurement> Statistics::Series::min() const {
    if (stats.empty()) return std::nullopt;
    return std::min_element(stats.begin(), stats.end(), [](const Stat& a, const Stat& b) { return a.value < b.value; })
        ->value;
}

std::optional<DurationMeasurement> Statistics::Series::max() const {
    if (stats.empty()) return std::nullopt;
    return std::max_element(stats.begin(), stats.end(), [](const Stat& a, const Stat& b) { return a.value < b.value; })
        ->value;
}

// ---- Statistics ----

const std::string Statistics::stat_RenderStats = "Render Stats";

Statistics& Statistics::shared() {
    static auto* store = new Statistics();  // lives to the end of the process
    return *store;
}

Statistics::Statistics() : Statistics([] { return std::chrono::system_clock::now(); }) {}

Statistics::Statistics(WallClock wallClock, Executor& main) : wallClock_(std::move(wallClock)), main_(&main) {}

void Statistics::setEnabled(bool on) {
    enabled.store(on);
    main_->post([this] { clear(); });
}

void Statistics::clear() {
    std::lock_guard lock(mutex_);
    series_.clear();
}

void Statistics::setChangeInterval(double seconds) {
    std::lock_guard lock(mutex_);
    sendObjectDidChangedEvery_ = seconds;
}

double Statistics::sendObjectDidChangedEvery() const {
    std::lock_guard lock(mutex_);
    return sendObjectDidChangedEvery_;
}

double Statistics::storeStat(const std::string& to, DurationMeasurement value, Date timestamp) {
    std::lock_guard lock(mutex_);
    auto it = series_.find(to);
    if (it == series_.end()) {
        series_.emplace(to, Series{to, {Stat{timestamp, value}}});
    } else {
        auto& stats = it->second.stats;
        if (static_cast<std::int64_t>(stats.size()) >= maximumSamplesToKeep) stats.erase(stats.begin());
        stats.push_back({timestamp, value});
    }
    return sendObjectDidChangedEvery_;
}

void Statistics::addStat(const std::string& to, DurationMeasurement value, std::optional<Date> at) {
    if (!enabled.load()) return;
    const double interval = storeStat(to, value, at.value_or(wallClock_()));

    // Announce after storing, so an observer reading on the announcement sees the sample.
    if (!(interval > 0)) {
        objectWillChange_.send({});
        return;
    }
    const Date now = wallClock_();
    {
        std::lock_guard lock(mutex_);
        if (lastSendDateTime_) {
            const double since = std::fabs(std::chrono::duration<double>(now - *lastSendDateTime_).count());
            if (!(since > interval)) return;
        }
        lastSendDateTime_ = now;
    }
    objectWillChange_.send({});
    // The announcement's own sample is stored only: announcing it too would, at an interval
    // shorter than one pass here, announce again and again without end.
    storeStat(stat_RenderStats, {1.0, UnitDuration::milliseconds}, now);
}

void Statistics::addStatNanoseconds(const std::string& to, double nanoseconds, std::optional<Date> at) {
    addStat(to, {nanoseconds, UnitDuration::nanoseconds}, at);
}

void Statistics::addStatMilliseconds(const std::string& to, double milliseconds, std::optional<Date> at) {
    addStat(to, {milliseconds, UnitDuration::milliseconds}, at);
}

void Statistics::addStatSeconds(const std::string& to, double seconds, std::optional<Date> at) {
    addStat(to, {seconds, UnitDuration::seconds}, at);
}

std::optional<Statistics::Series> Statistics::getSeries(const std::string& named) const {
    std::lock_guard lock(mutex_);
    auto it = series_.find(named);
    if (it == series_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> Statistics::getSeriesNames() const {
    std::vector<std::pair<std::string, std::string>> keyed;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [name, series] : series_)
            keyed.emplace_back(QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString(), name);
    }
    // UTF-8 byte order is Unicode scalar order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (auto& [key, name] : keyed) names.push_back(std::move(name));
    return names;
}

std::map<std::string, Statistics::Series> Statistics::series() const {
    std::lock_guard lock(mutex_);
    return series_;
}

void Statistics::timeCallInNanoseconds(const std::string& label, const std::function<void()>& body) {
    if (!enabled.load()) {
        body();
        return;
    }
    const Date started = wallClock_();
    const std::int64_t start = monotonicNanoseconds();
    body();
    const auto elapsed = static_cast<std::uint64_t>(monotonicNanoseconds() - start);
    main_->post([this, label, elapsed, started] { addStatNanoseconds(label, static_cast<double>(elapsed), started); });
}

Task<void> Statistics::timeCallInNanosecondsAsync(std::string label, std::function<Task<void>()> body) {
    if (!enabled.load()) {
        co_await body();
        co_return;
    }
    const Date started = wallClock_();
    const std::int64_t start = monotonicNanoseconds();
    co_await body();
    const auto elapsed = static_cast<std::uint64_t>(monotonicNanoseconds() - start);
    co_await on(*main_);
    addStatNanoseconds(label, static_cast<double>(elapsed), started);
    co_await on(globalQueue());
}

void StatisticsBridge::addStatAsync(const std::string& to, double milliseconds) {
    const auto at = std::chrono::system_clock::now();
    mainQueue().post([to, milliseconds, at] { Statistics::shared().addStatMilliseconds(to, milliseconds, at); });
}

}  // namespace qtr
