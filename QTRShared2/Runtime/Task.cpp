#include "QTRShared2/Runtime/Task.h"

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

void detail::reportDetachedException(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(Logging::defaultLogger(), "A spawned task ended with an exception: {}", e.what());
    } catch (...) {
        QTR_LOG_ERROR(Logging::defaultLogger(), "A spawned task ended with an unknown exception");
    }
}

std::string describeException(const std::exception_ptr& error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

Executor* detail::awaitingExecutor() {
    // The executor that waits in syncWait cannot take the awaiter back until it returns.
    if (detail::awaitsFromBlockedScope()) return nullptr;
    if (Executor* executor = currentExecutor()) return executor;
    if (globalQueue().isCurrent()) return &globalQueue();
    return nullptr;
}

bool detail::mayResumeHere(Executor* home) {
    if (!home) return true;
    Executor* here = currentExecutor();
    // A pool job outside every queue has no current executor: the pool tells.
    return here ? here == home : home->isCurrent();
}

SleepAwaiter sleepFor(Nanoseconds delay) {
    Executor* executor = currentExecutor();
    return SleepAwaiter{delay, executor ? executor : &globalQueue()};
}

void SleepAwaiter::await_suspend(std::coroutine_handle<> h) const {
    Executor* target = executor;
    TimerClock& clock = target->timers();
    clock.schedule(clock.now() + std::max<std::int64_t>(0, delay.count()), 0,
                   [target, h] { target->post([h] { h.resume(); }); });
}

}  // namespace qtr
