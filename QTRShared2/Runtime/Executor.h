// Executors: where work runs. Every queue of the runtime (serial, concurrent, main, the
// global pool) is an Executor; coroutines hop between them with `co_await qtr::on(ex)`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Job.h"
#include "platform/clock/HostClock.h"

namespace qtr {

using Nanoseconds = std::chrono::nanoseconds;

// Where timers read the time and wait for their deadlines: the host clock with the timer
// service thread, or the virtual clock of a hand-pumped executor.
class QTR_SHARED2_EXPORT TimerClock {
public:
    virtual ~TimerClock() = default;
    // Nanoseconds.
    virtual std::int64_t now() const = 0;
    // Calls `fire` once `deadlineNs` has come (up to `leewayNs` early); `fire` must only post
    // work. Answers an id for cancel().
    virtual std::uint64_t schedule(std::int64_t deadlineNs, std::int64_t leewayNs, std::function<void()> fire) = 0;
    // After this the firing does not start (one already started may still post).
    virtual void cancel(std::uint64_t id) = 0;
};

// The host clock (CLOCK_MONOTONIC) and the timer service thread.
QTR_SHARED2_EXPORT TimerClock& hostTimers();

class QTR_SHARED2_EXPORT Executor {
public:
    virtual ~Executor() = default;
    // Runs the job later, on this executor. Never runs it inline.
    virtual void post(Job job) = 0;
    // True while the calling thread runs a job of this executor (also inside a nested
    // sync call made from such a job).
    virtual bool isCurrent() const = 0;
    virtual std::string_view label() const { return {}; }
    // The clock of the timers bound for this executor (timers, delayed posts, sleeps).
    virtual TimerClock& timers() const { return hostTimers(); }
    // Runs this executor's jobs on the calling thread until `done` answers true, and answers
    // true; or answers false at once when it cannot, and the caller blocks as usual. Only a
    // hand-pumped executor can, on the thread that pumps it.
    virtual bool helpUntil(const std::function<bool()>& done) {
        (void)done;
        return false;
    }
};

// The innermost executor whose job the calling thread is running, or nullptr.
QTR_SHARED2_EXPORT Executor* currentExecutor();
// The label of that executor, empty when the thread runs no queue's job.
QTR_SHARED2_EXPORT std::string_view currentQueueLabel();
// What a log line shows as the thread: the current queue's label, else the thread's own
// name, else its kernel thread id.
QTR_SHARED2_EXPORT std::string currentThreadName();

// QTR_DCHECK_ON(executor): in debug and sanitizer builds, stops the process with a message
// naming the place, the executor and the calling thread unless the caller runs a job of
// `executor` (for methods that may only run there: "main thread only", "actor only"). A
// no-op in release builds, where the argument is not evaluated.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(QTR_ENABLE_DCHECKS)
#define QTR_DCHECKS_ENABLED 1
#define QTR_DCHECK_ON(executor) ::qtr::detail::checkOn((executor), #executor, __FILE__, __LINE__)
#else
#define QTR_DCHECKS_ENABLED 0
#define QTR_DCHECK_ON(executor) static_cast<void>(0)
#endif

namespace detail {
// What QTR_DCHECK_ON calls: returns when `executor` is current, else reports and aborts.
QTR_SHARED2_EXPORT void checkOn(const Executor& executor, const char* expression, const char* file, int line);

// Held by syncWait while it starts its task on the calling thread, which then blocks: an
// await made meanwhile in the executors that thread holds must not wait for them, so it
// resumes wherever its callee ends (see awaitsFromBlockedScope).
class QTR_SHARED2_EXPORT BlockingStart {
public:
    BlockingStart();
    ~BlockingStart();
    BlockingStart(const BlockingStart&) = delete;
    BlockingStart& operator=(const BlockingStart&) = delete;

private:
    const void* previousScope_;
    bool previousActive_;
};
// True while the calling thread starts a syncWait task and still runs in the executors it
// ran in when syncWait was called.
bool awaitsFromBlockedScope();

// Marks the calling thread as running a job of `executor` until destroyed. Queues use
// it; so do hand-pumped executors in tests.
class QTR_SHARED2_EXPORT ExecutorScope {
public:
    ExecutorScope(Executor* executor, const void* identity, std::string_view label);
    ~ExecutorScope();
    ExecutorScope(const ExecutorScope&) = delete;
    ExecutorScope& operator=(const ExecutorScope&) = delete;

    static bool isActive(const void* identity);

private:
    Executor* executor_;
    const void* identity_;
    std::string_view label_;
    ExecutorScope* previous_;
    friend QTR_SHARED2_EXPORT Executor* qtr::currentExecutor();
    friend QTR_SHARED2_EXPORT std::string_view qtr::currentQueueLabel();
};
}  // namespace detail

}  // namespace qtr
