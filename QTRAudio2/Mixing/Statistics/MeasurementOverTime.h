// Time-stamped values of one quantity (events per second) and their sum within one time
// period of the newest value. add() is real-time safe: it writes one slot of a fixed ring
// with atomics (no lock, no allocation), so the audio threads may call it on every store
// and fetch. The ring holds ten periods' worth of the expected values; older ones are
// overwritten, which is the pruning.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "QTRAudio2/QTRAudio2Export.h"

namespace qtr {

class QTR_AUDIO2_EXPORT MeasurementOverTime {
public:
    MeasurementOverTime() : MeasurementOverTime(60, 1.0) {}
    // A period that is not a positive number becomes 1 s; fewer than 1 expected value, 1.
    MeasurementOverTime(std::int64_t expectedMaxPerPeriod, double timePeriod);

    void add(double value);
    // The same at a given time (CLOCK_MONOTONIC nanoseconds), for tests.
    void add(double value, std::int64_t atNs);
    // The sum of the values recorded within one period of the newest one (0 when empty).
    double sumOverTimePeriod() const;

    double timePeriod() const { return timePeriod_; }
    std::int64_t expectedMaxPerPeriod() const { return expectedMaxPerPeriod_; }

private:
    struct Slot {
        std::atomic<std::uint64_t> sequence{0};  // 0: empty; odd: being written
        std::atomic<std::int64_t> atNs{0};
        std::atomic<double> value{0};
    };
    const std::int64_t expectedMaxPerPeriod_;
    const double timePeriod_;
    const std::size_t capacity_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<std::uint64_t> next_{0};
};

}  // namespace qtr
