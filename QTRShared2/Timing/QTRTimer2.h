// The library's repeating timer: runs `work` every `interval` seconds on a queue (the
// global queue when none), from start() until stop() or destruction.
//
//   qtr::QTRTimer2 poll([&] { checkProgress(); }, 0.5f);
//   poll.start();
//   poll.setInterval(0.1f);   // reschedules: fires at once, then every 0.1 s
//
// Starting (and every interval change while running) fires at once, then every
// interval. Millisecond resolution; intervals below 1 ms run at 1 ms, a non-finite or
// too long interval keeps the previous one; both with one warning. After destruction
// returns no work runs (unless destroyed from the work itself).
#pragma once

#include <functional>
#include <memory>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

class QTR_SHARED2_EXPORT QTRTimer2 {
public:
    enum class TimerState { suspended, resumed };

    QTRTimer2(std::function<void()> work, float interval, bool strict = false, Executor* queue = nullptr);
    ~QTRTimer2();
    QTRTimer2(const QTRTimer2&) = delete;
    QTRTimer2& operator=(const QTRTimer2&) = delete;

    void start();
    void stop();
    bool isRunning() const { return state_ == TimerState::resumed; }
    float interval() const { return interval_; }
    void setInterval(float seconds);
    // The repeat in milliseconds that the current interval gives.
    std::int64_t repeatMilliseconds() const { return repeatMs_; }

private:
    void recreateTimer();

    TimerState state_ = TimerState::suspended;
    float interval_ = 0.05f;
    std::int64_t repeatMs_ = 50;
    std::unique_ptr<TimerSource> timerSource_;
};

}  // namespace qtr
