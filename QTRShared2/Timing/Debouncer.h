// Runs an action only after a quiet period: each request replaces the one still
// waiting and moves the deadline.
//
//   auto d = qtr::Debouncer::debouncerWithName("com.qtr.propertychange", 0.1);   // main queue
//   d->debounce([this] { rebuildDevices(); });
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/WorkItem.h"

namespace qtr {

class QTR_SHARED2_EXPORT Debounce {
public:
    // A NaN delay is refused and taken as 0; negative becomes 0 (one warning each).
    explicit Debounce(double delay);
    void run(std::function<void()> action, Executor& queue);
    double delay() const { return delay_; }

private:
    double delay_;
    Nanoseconds delayDuration_;
    std::mutex mutex_;
    WorkItem workItem_;
};

class QTR_SHARED2_EXPORT Debouncer {
public:
    // `queue` nullptr: the main queue. The name identifies nothing.
    Debouncer(std::string name, double delayPeriod, Executor* queue = nullptr);
    static std::shared_ptr<Debouncer> debouncerWithName(std::string name, double delayPeriod);
    static std::shared_ptr<Debouncer> debouncerWithName(std::string name, double delayPeriod, Executor& queue);

    void debounce(std::function<void()> action);
    const std::string& name() const { return name_; }
    double delayPeriod() const { return delayPeriod_; }

private:
    Executor& queue_;
    std::string name_;
    double delayPeriod_;
    Debounce debouncer_;
};

}  // namespace qtr
