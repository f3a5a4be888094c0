// Timers. One service thread keeps a min-heap of deadlines on CLOCK_MONOTONIC and sleeps
// to the earliest with an absolute wait; when a timer is due it posts the handler to the
// timer's executor. Handlers never run on the service thread.
//
//   auto t = qtr::Timer::repeating(queue, 10ms, [&] { poll(); });   // ticks until t dies
//   auto once = qtr::Timer::oneShot(qtr::mainQueue(), 250ms, [&] { show(); });
//   t.cancel();   // after this returns no handler runs (unless called from the handler)
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

// The shortest repeat interval a timer accepts; shorter ones are raised to it (a 0 ms
// repeat would fire without pause).
inline constexpr Nanoseconds kMinimumRepeatInterval{1'000'000};

struct QTR_SHARED2_EXPORT TimerFlags {
    // Fire no earlier than the deadline. Without it a timer may be fired a little early
    // (up to a twentieth of its interval, at most 1 ms) together with another one.
    bool strict = false;
};

// A timer source in the manner of a dispatch timer: created suspended, scheduled with a
// first deadline and an optional repeat interval, resumed and suspended at will, and
// cancelled for good. Firings do not pile up: while one is waiting to run on the
// executor, further deadlines are merged into it.
class QTR_SHARED2_EXPORT TimerSource {
public:
    TimerSource(Executor& executor, std::function<void()> handler, TimerFlags flags = {});
    ~TimerSource();  // cancels
    TimerSource(const TimerSource&) = delete;
    TimerSource& operator=(const TimerSource&) = delete;

    // First deadline `delay` from now (negative counts as now); `repeat` below the
    // minimum is raised to it. Takes effect at once when running.
    void schedule(Nanoseconds delay, std::optional<Nanoseconds> repeat = std::nullopt);
    void setHandler(std::function<void()> handler);
    void resume();
    void suspend();
    // After cancel() returns no handler runs or is running, except when cancel() is
    // called from the handler itself.
    void cancel();
    bool isSuspended() const;
    bool isCancelled() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Owning handle of a running timer; destroying it cancels the timer.
class QTR_SHARED2_EXPORT Timer {
public:
    Timer() = default;
    static Timer oneShot(Executor& executor, Nanoseconds delay, std::function<void()> handler);
    static Timer repeating(Executor& executor, Nanoseconds interval, std::function<void()> handler,
                           TimerFlags flags = {});
    void cancel();
    bool isValid() const { return source_ != nullptr; }

private:
    std::unique_ptr<TimerSource> source_;
};

// Posts `job` to `executor` after `delay` (fire and forget; cancel with a WorkItem).
QTR_SHARED2_EXPORT void postAfter(Executor& executor, Nanoseconds delay, Job job);

// Seconds from an outside caller (a preference, a caller's float) turned into a duration:
// NaN is refused; a negative value (or -inf) becomes 0 and one above a day (or +inf) a
// day; each with one warning on the timing logger naming `what`.
QTR_SHARED2_EXPORT std::optional<Nanoseconds> durationFromSeconds(double seconds, std::string_view what);

namespace detail {
// The service: `fire` runs on the service thread and must only post work.
class QTR_SHARED2_EXPORT TimerService final : public TimerClock {
public:
    static TimerService& shared();
    std::int64_t now() const override { return monotonicNanoseconds(); }
    std::uint64_t schedule(std::int64_t deadlineNs, std::int64_t leewayNs, std::function<void()> fire) override;
    void cancel(std::uint64_t id) override;

private:
    TimerService();
    struct Impl;
    Impl* impl_;
};
}  // namespace detail

}  // namespace qtr
