#include "QTRVideo2/Update/UpdateCheckSchedule.h"

#include <algorithm>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

UpdateCheckSchedule::UpdateCheckSchedule(Hooks hooks, Environment environment)
    : hooks_(std::move(hooks)), environment_(std::move(environment)) {
    if (!environment_.now) environment_.now = [] { return std::chrono::system_clock::now(); };
    if (!environment_.arm) {
        environment_.arm = [](Nanoseconds delay, std::function<void()> fire) -> std::shared_ptr<void> {
            return std::make_shared<Timer>(Timer::oneShot(mainQueue(), delay, std::move(fire)));
        };
    }
}

void UpdateCheckSchedule::start() {
    started_ = true;
    plan(environment_.now() + kFirstDelay);
}

void UpdateCheckSchedule::stop() {
    started_ = false;
    due_.reset();
    timer_.reset();
}

void UpdateCheckSchedule::switchChanged() {
    if (!started_) return;
    plan(environment_.now() + kFirstDelay);
}

void UpdateCheckSchedule::checkFinished(bool answered) {
    checking_ = false;
    if (!started_) return;
    // A failure is tried again later; an answer moved the last check, the next is due one
    // interval after it.
    plan(answered ? std::nullopt : std::optional<TimePoint>(environment_.now() + kRetryDelay));
}

void UpdateCheckSchedule::plan(std::optional<TimePoint> earliest) {
    timer_.reset();
    due_.reset();
    if (!started_ || !hooks_.enabled || !hooks_.enabled()) return;
    const TimePoint now = environment_.now();
    TimePoint due = now;
    if (auto last = hooks_.lastCheck ? hooks_.lastCheck() : std::nullopt) due = std::min(*last, now) + kInterval;
    if (earliest) due = std::max(due, *earliest);
    due_ = due;
    // While a check of ours runs, its end plans the next one.
    if (!checking_) arm();
}

void UpdateCheckSchedule::arm() {
    if (!due_) return;
    const auto wait = std::clamp<Nanoseconds>(*due_ - environment_.now(), Nanoseconds(0), kLongestWait);
    timer_ = environment_.arm(wait, [this] { fire(); });
}

void UpdateCheckSchedule::fire() {
    if (!started_ || !due_ || checking_) return;
    if (!hooks_.enabled || !hooks_.enabled()) {
        due_.reset();
        return;
    }
    if (environment_.now() < *due_) return arm();  // woken early (a long wait, a clock set back)
    if (hooks_.check && hooks_.check()) {
        checking_ = true;  // checkFinished() plans the next
        return;
    }
    due_ = environment_.now() + kRetryDelay;
    arm();
}

}  // namespace qtr
