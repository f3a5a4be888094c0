// A reader-writer lock over a concurrent queue: reads run side by side, writes run alone
// as barriers, and a write can be handed off without waiting. A read or write issued
// after asyncWrite() has returned, from any thread, sees that write.
//
//   qtr::DispatchLock lock("cache");            // queue label "com.qtr.locking.cache"
//   lock.asyncWrite([&] { cache[k] = v; });
//   auto v = lock.read([&] { return cache[k]; });
//   auto w = co_await lock.readAsync([&] { return cache[k]; });   // in a coroutine
//
// Not re-entrant by contract: work must not call read/syncWrite of the same lock.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/ConcurrentQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr {

class QTR_SHARED2_EXPORT DispatchLock {
public:
    DispatchLock();  // label "com.qtr.locking." + a random number 0...100000
    explicit DispatchLock(const std::string& name);

    const std::string& label() const { return label_; }
    // The queue all work runs on; replaceable (work already submitted finishes on the
    // old one).
    std::shared_ptr<ConcurrentQueue> queue() const;
    void setQueue(std::shared_ptr<ConcurrentQueue> queue);

    template <class F>
    auto read(F&& work) -> std::invoke_result_t<F&> {
        return queue()->sync(std::forward<F>(work));
    }
    template <class F>
    auto readAndReturn(F&& work) -> std::invoke_result_t<F&> {
        return read(std::forward<F>(work));
    }
    template <class F>
    auto syncWrite(F&& work) -> std::invoke_result_t<F&> {
        return queue()->syncBarrier(std::forward<F>(work));
    }
    void asyncWrite(Job work) { queue()->asyncBarrier(std::move(work)); }

    // Suspends the calling coroutine while `work` runs as a read on the queue; resumes
    // it (on the executor it was on, else the global queue) with the result.
    template <class F>
    auto readAsync(F work) -> Task<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto q = queue();
        struct Awaiter {
            ConcurrentQueue* queue;
            F* work;
            std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
            std::exception_ptr error;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) {
                Executor* back = currentExecutor();
                if (!back) back = &globalQueue();
                queue->async([this, h, back] {
                    try {
                        if constexpr (std::is_void_v<R>) {
                            (*work)();
                        } else {
                            result.emplace((*work)());
                        }
                    } catch (...) {
                        error = std::current_exception();
                    }
                    back->post([h] { h.resume(); });
                });
            }
            R await_resume() {
                if (error) std::rethrow_exception(error);
                if constexpr (!std::is_void_v<R>) return std::move(*result);
            }
        };
        co_return co_await Awaiter{q.get(), &work};
    }
    // For callers without a coroutine: runs readAsync on a task and calls `completion`
    // from that task; returns at once.
    void readAsyncWithCompletion(std::function<void()> work, std::function<void()> completion);

private:
    std::string label_;
    mutable std::mutex queueMutex_;
    std::shared_ptr<ConcurrentQueue> queue_;
};

}  // namespace qtr
