// A labelled serial queue (the runtime's actor): jobs run one at a time, in the order
// submitted, on pool threads. The label is what log lines show as the thread name.
//
//   qtr::SerialQueue queue("com.qtr.mixer");
//   queue.async([&] { state.push(x); });
//   int n = queue.sync([&] { return state.size(); });   // runs on the caller's thread
//   queue.asyncAfter(100ms, [&] { retry(); });
//
// Destroying a queue waits until its queued jobs have run. A sync call from a job of
// the same queue runs the work at once (the queue is already held).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/QueueCore.h"
#include "QTRShared2/Runtime/WorkItem.h"

namespace qtr {

namespace detail {
template <class F>
auto syncCall(QueueCore& core, F&& work, bool barrier) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        core.runSync([&] { work(); }, barrier);
    } else {
        std::optional<R> result;
        core.runSync([&] { result.emplace(work()); }, barrier);
        return std::move(*result);
    }
}
// Submits `job` to the queue owning `core` after `delay`, unless the queue is gone.
void submitAfter(const std::shared_ptr<QueueCore>& core, Nanoseconds delay, Job job, bool barrier);
}  // namespace detail

class QTR_SHARED2_EXPORT SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    // A queue whose jobs run on `target` (a hand-pumped executor in tests; the shared pool
    // when null). `target` must outlive the queue.
    SerialQueue(std::string label, Executor* target);
    SerialQueue(std::string label, Executor& target) : SerialQueue(std::move(label), &target) {}
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Job job) override { core_->submit(std::move(job), true); }
    bool isCurrent() const override { return core_->isCurrent(); }
    std::string_view label() const override { return core_->label(); }
    TimerClock& timers() const override { return core_->target().timers(); }

    void async(Job job) { post(std::move(job)); }
    void async(WorkItem item) { post([item] { item.perform(); }); }
    // Runs `work` once everything submitted before it has run; returns its result.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        return detail::syncCall(*core_, std::forward<F>(work), true);
    }
    // Submits the job after `delay` (it then waits its turn like any other).
    void asyncAfter(Nanoseconds delay, Job job);
    void asyncAfter(Nanoseconds delay, WorkItem item) {
        asyncAfter(delay, Job([item] { item.perform(); }));
    }

private:
    std::shared_ptr<detail::QueueCore> core_;
};


}  // namespace qtr
