#include "QTRVideo2/Capture2/FPSCounter.h"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "platform/media/MediaTime.h"

namespace qtr {

namespace {
double checkedInterval(double interval) {
    // A rate over an interval that is not a positive number is no number.
    if (!(interval > 0) || !std::isfinite(interval)) {
        throw std::invalid_argument("frame-rate interval must be a positive number of seconds, not " +
                                    fmt::format("{}", interval));
    }
    return interval;
}

// A double as its default decimal text: 32.0, 29.9667.
std::string decimalText(double v) {
    std::string text = fmt::format("{}", v);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}
}  // namespace

FPSCounterLogic::FPSCounterLogic(double interval, std::optional<std::string> name, bool logging, Clock clock)
    : interval_(checkedInterval(interval)), name_(std::move(name)), logging_(logging),
      clock_(clock ? std::move(clock) : Clock([] { return platform::hostTimeNanoseconds(); })) {
    lastComputation_ = clock_();
}

double FPSCounterLogic::anotherFrame() {
    frames_.fetch_add(1);
    total_.fetch_add(1);
    const std::int64_t now = clock_();
    std::int64_t last = lastComputation_.load();
    if (std::abs(static_cast<double>(now - last)) / 1e9 <= interval_) return std::nan("");
    // One thread wins the computation for this interval; the others carry on counting.
    if (!lastComputation_.compare_exchange_strong(last, now)) return std::nan("");
    const std::int64_t frames = frames_.load();
    const double rate = static_cast<double>(frames) / interval_;
    rateTimes10000_.store(static_cast<std::int64_t>(rate * 10000));
    if (logging_) {
        QTR_LOG_INFO(V2Logging::capture(), "{} counter: {}, frames this interval: {}, total: {}",
                     name_ ? "[" + *name_ + "]" : std::string(), decimalText(storedRate()), frames, total_.load());
    }
    frames_.fetch_sub(frames);  // frames counted meanwhile stay for the next interval
    return rate;
}

std::shared_ptr<FPSCounter> FPSCounter::make(double interval, std::optional<std::string> name, bool logging,
                                             FPSCounterLogic::Clock clock) {
    return std::shared_ptr<FPSCounter>(new FPSCounter(interval, std::move(name), logging, std::move(clock)));
}

FPSCounter::FPSCounter(double interval, std::optional<std::string> name, bool logging, FPSCounterLogic::Clock clock)
    : logic_(interval, std::move(name), logging, std::move(clock)) {}

void FPSCounter::anotherFrame() {
    const double rate = logic_.anotherFrame();
    if (std::isnan(rate)) return;
    std::weak_ptr<FPSCounter> weak = weak_from_this();
    mainQueue().post([weak, rate] {
        if (auto self = weak.lock()) self->fps_.send(rate);
    });
}

}  // namespace qtr
