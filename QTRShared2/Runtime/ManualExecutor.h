// A hand-pumped executor with its own virtual clock: nothing it is given runs until the
// thread that made it pumps it, and its timers (Timer, TimerSource, postAfter, asyncAfter,
// sleepFor, the executor scheduler of the time-based operators) fire only when that thread
// moves its time on. Serial queues can run on it (`SerialQueue("x", manual)`, or every actor
// of an ActorFactory made over it), each keeping its label, its order and its one-at-a-time
// rule, so a test drives all of them from one loop:
//
//   auto loop = std::make_shared<qtr::ManualExecutor>();
//   qtr::SerialQueue actor("com.qtr.example", *loop);
//   startSomething(actor);               // posts, arms a 2 s timer
//   loop->runUntilIdle();                // what is ready runs; time stands still
//   loop->advance(2s);                   // the timer fires, and all it causes runs
//   int n = loop->run(countItems(actor)); // a task, pumped to its end
//
// Work that other threads post (a pool job, a device thread) is waited for with
// runUntil(condition, real timeout), which never moves virtual time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/Task.h"

namespace qtr {

// Time that moves only when told to; timers on it fire, in order of deadline (then of
// arming), on the thread that moves it. Their firing must only post work.
class QTR_SHARED2_EXPORT VirtualClock final : public TimerClock {
public:
    explicit VirtualClock(std::int64_t start) : now_(start) {}
    std::int64_t now() const override;
    std::uint64_t schedule(std::int64_t deadlineNs, std::int64_t leewayNs, std::function<void()> fire) override;
    void cancel(std::uint64_t id) override;

    // The earliest armed deadline, if any.
    std::optional<std::int64_t> nextDeadline() const;
    // Moves to `deadline` if the earliest timer is due by then and fires it; false when none
    // is due (time is then left where it was).
    bool fireNextDueBy(std::int64_t deadline);
    // Moves time forward to `when` (never back).
    void moveTo(std::int64_t when);
    std::size_t armedCount() const;

private:
    mutable std::mutex mutex_;
    std::int64_t now_;
    std::uint64_t nextId_ = 1;
    // (deadline, id) -> firing
    std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> armed_;
};

class QTR_SHARED2_EXPORT ManualExecutor final : public Executor {
public:
    // Virtual time starts at the host clock's present reading, so times read from it and
    // from the host clock stay comparable.
    explicit ManualExecutor(std::string label = "com.qtr.manual");
    ManualExecutor(std::string label, std::int64_t start);
    ~ManualExecutor() override;
    ManualExecutor(const ManualExecutor&) = delete;
    ManualExecutor& operator=(const ManualExecutor&) = delete;

    void post(Job job) override;
    bool isCurrent() const override { return detail::ExecutorScope::isActive(this); }
    std::string_view label() const override { return label_; }
    TimerClock& timers() const override { return clock_; }
    bool helpUntil(const std::function<bool()>& done) override;

    // Runs jobs (also the ones they post) and fires timers due by now until nothing is
    // ready; returns how many jobs ran. Virtual time does not move.
    int runUntilIdle();
    // Moves virtual time on by `delta`, firing every timer due on the way at its own time and
    // running what each causes before the next; returns how many jobs ran.
    int advance(Nanoseconds delta);
    // Runs ready jobs, waiting in real time for jobs from other threads, until `done` holds
    // or `timeout` (real time) passes; returns `done()`. Virtual time does not move.
    bool runUntil(const std::function<bool()>& done, Nanoseconds timeout = std::chrono::seconds(10));
    // Starts the task here and pumps (without moving time) until it ends; answers its value
    // or rethrows. Throws std::runtime_error when it is still waiting once nothing is ready
    // and `timeout` (real time) has passed.
    template <class T>
    T run(Task<T> task, Nanoseconds timeout = std::chrono::seconds(10));

    std::int64_t now() const { return clock_.now(); }
    std::size_t pending() const;
    std::size_t armedTimers() const { return clock_.armedCount(); }

private:
    bool runOne();
    // Runs one job, or fires one timer due by now; false when there is neither.
    bool step(int& ran);
    bool onOwnerThread() const { return std::this_thread::get_id() == owner_; }

    const std::string label_;
    const std::thread::id owner_;
    mutable VirtualClock clock_;
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Job> jobs_;
};

namespace detail {
template <class T>
Detached runToSlot(Executor& executor, Task<T> task, std::shared_ptr<std::optional<Outcome<T>>> slot) {
    co_await on(executor);
    auto outcome = co_await attempt(std::move(task));
    slot->emplace(std::move(outcome));
}
}  // namespace detail

template <class T>
T ManualExecutor::run(Task<T> task, Nanoseconds timeout) {
    // Shared with the task: one that never ends must not write into a finished frame.
    auto slot = std::make_shared<std::optional<Outcome<T>>>();
    detail::runToSlot(*this, std::move(task), slot);
    if (!runUntil([&] { return slot->has_value(); }, timeout)) {
        throw std::runtime_error("ManualExecutor::run: the task did not end");
    }
    if constexpr (std::is_void_v<T>) {
        (*slot)->value();
    } else {
        return std::move(**slot).value();
    }
}

}  // namespace qtr
