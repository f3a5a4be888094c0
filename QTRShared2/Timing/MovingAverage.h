// Moving averages over the last N samples and a counter of events per second.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

// A thread-safe moving average. The audio ring buffer adds samples from its real-time
// store and fetch paths, so adding takes a short lock and never allocates once the window
// has filled (the sample list is reserved at construction).
class QTR_SHARED2_EXPORT QTRMovingAverage2 {
public:
    // A period below 1 behaves as 1.
    explicit QTRMovingAverage2(std::int64_t period);

    std::int64_t period() const;
    // Does not touch the samples.
    void setPeriod(std::int64_t period);
    std::uint64_t nextPosition() const;
    void setNextPosition(std::uint64_t position);
    std::vector<double> samples() const;
    void setSamples(std::vector<double> samples);

    void clear();
    // The window becomes `period` copies of the value: full at once.
    void setToValue(double value);
    void addSample(double value);

    bool isFull() const;
    // 0 with no samples; otherwise the sum over min(held samples, period).
    double average() const;
    double sum() const;

private:
    double sumLocked() const;

    mutable std::mutex mutex_;
    std::int64_t period_;
    std::uint64_t nextPosition_ = 0;
    std::vector<double> samples_;
};

// The same window (fills to `period`, then keeps the newest), answering not-a-number for an
// empty window.
class QTR_SHARED2_EXPORT QTRMovingAverage3 {
public:
    explicit QTRMovingAverage3(std::int64_t period) : window_(period) {}

    std::int64_t period() const { return window_.period(); }
    void setPeriod(std::int64_t period) { window_.setPeriod(period); }
    std::vector<double> samples() const { return window_.samples(); }

    void addSample(double value) { window_.addSample(value); }
    double average() const;
    double sum() const { return window_.sum(); }

private:
    QTRMovingAverage2 window_;
};

// Events per second over a sliding window of host time.
class QTR_SHARED2_EXPORT QTREventsPerSecond {
public:
    explicit QTREventsPerSecond(double timeWindow);

    void addEvent();
    // Events within the window ending now, divided by the window; 0 for an empty or
    // non-positive window.
    double averageEventsPerSecond();
    void setTimeWindow(double seconds);
    double timeWindow() const;

private:
    void dropOlderThanLocked(double now);

    mutable std::mutex mutex_;
    std::deque<double> events_;
    double timeWindow_;
};

}  // namespace qtr
