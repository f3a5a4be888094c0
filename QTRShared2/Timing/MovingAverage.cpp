#include "QTRShared2/Timing/MovingAverage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "QTRShared2/Timing/HostTime.h"

namespace qtr {

namespace {
std::int64_t usablePeriod(std::int64_t period) { return std::max<std::int64_t>(period, 1); }
}  // namespace

QTRMovingAverage2::QTRMovingAverage2(std::int64_t period) : period_(usablePeriod(period)) {
    samples_.reserve(static_cast<std::size_t>(period_));
}

std::int64_t QTRMovingAverage2::period() const {
    std::lock_guard lock(mutex_);
    return period_;
}

void QTRMovingAverage2::setPeriod(std::int64_t period) {
    std::lock_guard lock(mutex_);
    period_ = usablePeriod(period);
}

std::uint64_t QTRMovingAverage2::nextPosition() const {
    std::lock_guard lock(mutex_);
    return nextPosition_;
}

void QTRMovingAverage2::setNextPosition(std::uint64_t position) {
    std::lock_guard lock(mutex_);
    nextPosition_ = position;
}

std::vector<double> QTRMovingAverage2::samples() const {
    std::lock_guard lock(mutex_);
    return samples_;
}

void QTRMovingAverage2::setSamples(std::vector<double> samples) {
    std::lock_guard lock(mutex_);
    samples_ = std::move(samples);
}

void QTRMovingAverage2::clear() {
    std::lock_guard lock(mutex_);
    samples_.clear();
    nextPosition_ = 0;
}

void QTRMovingAverage2::setToValue(double value) {
    std::lock_guard lock(mutex_);
    samples_.assign(static_cast<std::size_t>(period_), value);
    nextPosition_ = 0;
}

void QTRMovingAverage2::addSample(double value) {
    std::lock_guard lock(mutex_);
    const auto slot = nextPosition_ % static_cast<std::uint64_t>(period_);
    if (!samples_.empty() && slot < samples_.size())
        samples_[slot] = value;
    else
        samples_.push_back(value);
    ++nextPosition_;
}

bool QTRMovingAverage2::isFull() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::int64_t>(samples_.size()) == period_;
}

double QTRMovingAverage2::sumLocked() const { return std::accumulate(samples_.begin(), samples_.end(), 0.0); }

double QTRMovingAverage2::sum() const {
    std::lock_guard lock(mutex_);
    return sumLocked();
}

double QTRMovingAverage2::average() const {
    std::lock_guard lock(mutex_);
    if (samples_.empty()) return 0;
    const auto count = std::min<std::int64_t>(static_cast<std::int64_t>(samples_.size()), period_);
    return sumLocked() / static_cast<double>(count);
}

double QTRMovingAverage3::average() const {
    // Empty: 0 divided by 0, as the window has nothing to average.
    if (window_.samples().empty()) return std::numeric_limits<double>::quiet_NaN();
    return window_.average();
}

QTREventsPerSecond::QTREventsPerSecond(double timeWindow) : timeWindow_(timeWindow) {}

void QTREventsPerSecond::dropOlderThanLocked(double now) {
    const double window = std::isfinite(timeWindow_) ? std::max(timeWindow_, 0.0) : 0.0;
    while (!events_.empty() && events_.front() <= now - window) events_.pop_front();
}

void QTREventsPerSecond::addEvent() {
    const double now = qtr_seconds();
    std::lock_guard lock(mutex_);
    events_.push_back(now);
    dropOlderThanLocked(now);
}

double QTREventsPerSecond::averageEventsPerSecond() {
    const double now = qtr_seconds();
    std::lock_guard lock(mutex_);
    dropOlderThanLocked(now);
    if (!(timeWindow_ > 0) || !std::isfinite(timeWindow_)) return 0;
    return static_cast<double>(events_.size()) / timeWindow_;
}

void QTREventsPerSecond::setTimeWindow(double seconds) {
    std::lock_guard lock(mutex_);
    timeWindow_ = seconds;
}

double QTREventsPerSecond::timeWindow() const {
    std::lock_guard lock(mutex_);
    return timeWindow_;
}

}  // namespace qtr
