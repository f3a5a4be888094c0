#include "QTRAudio2/Mixing/Statistics/MeasurementOverTime.h"
#include "platform/clock/HostClock.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qtr {
namespace {

std::int64_t nowNs() { return qtr::monotonicNanoseconds(); }

}  // namespace

MeasurementOverTime::MeasurementOverTime(std::int64_t expectedMaxPerPeriod, double timePeriod)
    : expectedMaxPerPeriod_(std::max<std::int64_t>(1, expectedMaxPerPeriod)),
      timePeriod_(std::isfinite(timePeriod) && timePeriod > 0 ? timePeriod : 1.0),
      capacity_(static_cast<std::size_t>(std::min<std::int64_t>(expectedMaxPerPeriod_, 100000)) * 10),
      slots_(std::make_unique<Slot[]>(capacity_)) {}

void MeasurementOverTime::add(double value) { add(value, nowNs()); }

void MeasurementOverTime::add(double value, std::int64_t atNs) {
    const std::uint64_t ticket = next_.fetch_add(1, std::memory_order_relaxed);
    Slot& slot = slots_[ticket % capacity_];
    // Odd while written, then the even sequence of this ticket: a reader skips a slot whose
    // sequence changed under it.
    slot.sequence.store(ticket * 2 + 1, std::memory_order_release);
    slot.atNs.store(atNs, std::memory_order_relaxed);
    slot.value.store(value, std::memory_order_relaxed);
    slot.sequence.store(ticket * 2 + 2, std::memory_order_release);
}

double MeasurementOverTime::sumOverTimePeriod() const {
    std::int64_t newest = std::numeric_limits<std::int64_t>::min();
    for (std::size_t i = 0; i < capacity_; ++i) {
        const auto seq = slots_[i].sequence.load(std::memory_order_acquire);
        if (seq == 0 || (seq & 1)) continue;
        newest = std::max(newest, slots_[i].atNs.load(std::memory_order_relaxed));
    }
    if (newest == std::numeric_limits<std::int64_t>::min()) return 0;
    const auto period = static_cast<std::int64_t>(timePeriod_ * 1e9);
    double sum = 0;
    for (std::size_t i = 0; i < capacity_; ++i) {
        const Slot& slot = slots_[i];
        const auto before = slot.sequence.load(std::memory_order_acquire);
        if (before == 0 || (before & 1)) continue;
        const std::int64_t at = slot.atNs.load(std::memory_order_relaxed);
        const double value = slot.value.load(std::memory_order_relaxed);
        if (slot.sequence.load(std::memory_order_acquire) != before) continue;
        if (std::llabs(newest - at) <= period) sum += value;
    }
    return sum;
}

}  // namespace qtr
