// Executors: where work runs. Every queue of the runtime (serial, concurrent, main, the
// global pool) is an Executor; coroutines hop between them with `co_await qtr::on(ex)`.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Job.h"
#include "platform/clock/HostClock.h"

namespace qtr {

using Nanoseconds = std::chrono::nanoseconds;

class QTR_SHARED2_EXPORT Executor {
public:
    virtual ~Executor() = default;
    // Runs the job later, on this executor. Never runs it inline.
    virtual void post(Job job) = 0;
    // True while the calling thread runs a job of this executor (also inside a nested
    // sync call made from such a job).
    virtual bool isCurrent() const = 0;
    virtual std::string_view label() const { return {}; }
};

// The innermost executor whose job the calling thread is running, or nullptr.
QTR_SHARED2_EXPORT Executor* currentExecutor();
// The label of that executor, empty when the thread runs no queue's job.
QTR_SHARED2_EXPORT std::string_view currentQueueLabel();
// What a log line shows as the thread: the current queue's label, else the thread's own
// name, else its kernel thread id.
QTR_SHARED2_EXPORT std::string currentThreadName();

namespace detail {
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
