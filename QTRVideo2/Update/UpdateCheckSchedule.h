// When the automatic update checks run.
//
// While the switch is on, a check is due one interval (a day) after the last check that
// answered; when there was none, or it is overdue, the check comes a minute after the
// schedule starts or the switch is turned on. A check that fails does not count as a
// check: the next try comes an hour later. A last check that lies in the future (a clock
// that was set back) is taken as now. Turning the switch off drops what was planned.
//
// The timer is armed for at most an hour at a time and the wall clock is read again each
// time it fires, so a machine that slept, or a clock that was set, still finds the check
// where it belongs. Every call, and every firing, is on one thread (the main queue).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "QTRShared2/Runtime/Executor.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT UpdateCheckSchedule {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Clock = std::function<TimePoint()>;
    // Runs `fire` once, `delay` from now; dropping the returned handle cancels it.
    using Arm = std::function<std::shared_ptr<void>(Nanoseconds delay, std::function<void()> fire)>;

    struct Environment {
        Clock now;  // the system clock when empty
        Arm arm;    // a one-shot timer on the main queue when empty
    };
    struct Hooks {
        std::function<bool()> enabled;                     // the "Update Automatically" switch
        std::function<std::optional<TimePoint>()> lastCheck;  // the last check that answered
        // Starts a check, whose end comes back through checkFinished(); false when none
        // could start (one is running, nothing to ask): it is tried again later.
        std::function<bool()> check;
    };

    static constexpr std::chrono::seconds kInterval{24 * 60 * 60};
    static constexpr std::chrono::seconds kFirstDelay{60};
    static constexpr std::chrono::seconds kRetryDelay{60 * 60};
    static constexpr std::chrono::seconds kLongestWait{60 * 60};

    explicit UpdateCheckSchedule(Hooks hooks, Environment environment = {});
    UpdateCheckSchedule(const UpdateCheckSchedule&) = delete;
    UpdateCheckSchedule& operator=(const UpdateCheckSchedule&) = delete;

    // Plans the next check (none while the switch is off).
    void start();
    void stop();
    // The switch may have changed: plans again from its value.
    void switchChanged();
    // A check of the controller ended (a scheduled one or not); `answered` false when it
    // failed.
    void checkFinished(bool answered);

    // When the next check is due; none while stopped or switched off.
    std::optional<TimePoint> nextCheck() const { return due_; }
    // Whether a check that this schedule started is still running.
    bool checking() const { return checking_; }

private:
    void plan(std::optional<TimePoint> earliest);
    void arm();
    void fire();

    Hooks hooks_;
    Environment environment_;
    bool started_ = false;
    bool checking_ = false;
    std::optional<TimePoint> due_;
    std::shared_ptr<void> timer_;
};

}  // namespace qtr
