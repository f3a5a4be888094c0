#include "QTRShared2/Timing/MediaClock.h"

#include <fmt/format.h>

#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

double ClockTime::seconds() const {
    if (timescale <= 0) return 0;
    return static_cast<double>(value) / static_cast<double>(timescale);
}

std::string ClockTime::description() const {
    return fmt::format("{{value = {}, timescale = {}, flags = {}, epoch = {}}}", value, timescale, flags, epoch);
}

std::string MediaClock::clockDescription() const { return "CMClock: " + currentTime().description(); }

namespace {
class HostTimeClock final : public MediaClock {
public:
    ClockTime currentTime() const override { return {monotonicNanoseconds(), 1'000'000'000, ClockTime::kValid, 0}; }
};
}  // namespace

std::shared_ptr<MediaClock> MediaClock::hostTimeClock() {
    static const std::shared_ptr<MediaClock> clock = std::make_shared<HostTimeClock>();
    return clock;
}

}  // namespace qtr
