#include "QTRShared2/Timing/QTRTimer2.h"

#include <cmath>
#include <limits>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr {

QTRTimer2::QTRTimer2(std::function<void()> work, float interval, bool strict, Executor* queue) {
    timerSource_ = std::make_unique<TimerSource>(queue ? *queue : globalQueue(), std::move(work), TimerFlags{strict});
    setInterval(interval);
}

QTRTimer2::~QTRTimer2() { timerSource_->cancel(); }

void QTRTimer2::setInterval(float seconds) {
    const float product = seconds * 1000.0f;
    // Past 2^62 ms (and for NaN or infinity) the millisecond count is meaningless.
    if (!std::isfinite(product) || std::fabs(product) >= 4.6e18f) {
        QTR_LOG_WARNING(Shared2::timing(), "QTRTimer2: interval {} s is not usable; keeping {} s", seconds, interval_);
        recreateTimer();
        return;
    }
    interval_ = seconds;
    std::int64_t ms = static_cast<std::int64_t>(product);
    if (ms < 1) {
        QTR_LOG_WARNING(Shared2::timing(), "QTRTimer2: interval {} s is below 1 ms; repeating every 1 ms", seconds);
        ms = 1;
    }
    repeatMs_ = ms;
    recreateTimer();
}

void QTRTimer2::recreateTimer() {
    timerSource_->schedule(Nanoseconds(0), std::chrono::milliseconds(repeatMs_));
}

void QTRTimer2::start() {
    if (state_ == TimerState::resumed) return;
    state_ = TimerState::resumed;
    timerSource_->resume();
}

void QTRTimer2::stop() {
    if (state_ != TimerState::resumed) return;
    timerSource_->suspend();
    state_ = TimerState::suspended;
}

}  // namespace qtr
