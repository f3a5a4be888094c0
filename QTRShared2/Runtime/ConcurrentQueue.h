// A concurrent queue with barriers (a reader-writer executor): ordinary jobs run side by
// side; a barrier job starts only after everything submitted before it has finished,
// and nothing submitted after it starts before it ends. So work submitted after
// asyncBarrier() has returned, from any thread, sees the barrier's effect.
//
//   qtr::ConcurrentQueue q("com.qtr.cache");
//   q.asyncBarrier([&] { map[k] = v; });     // exclusive write, returns at once
//   auto v = q.sync([&] { return map[k]; });  // shared read, sees the write above
#pragma once

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"

namespace qtr {

class QTR_SHARED2_EXPORT ConcurrentQueue final : public Executor {
public:
    explicit ConcurrentQueue(std::string label);
    ~ConcurrentQueue() override;
    ConcurrentQueue(const ConcurrentQueue&) = delete;
    ConcurrentQueue& operator=(const ConcurrentQueue&) = delete;

    void post(Job job) override { core_->submit(std::move(job), false); }
    bool isCurrent() const override { return core_->isCurrent(); }
    std::string_view label() const override { return core_->label(); }
    TimerClock& timers() const override { return core_->target().timers(); }

    void async(Job job) { post(std::move(job)); }
    void asyncBarrier(Job job) { core_->submit(std::move(job), true); }
    // A shared read on the caller's thread.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        return detail::syncCall(*core_, std::forward<F>(work), false);
    }
    // An exclusive write on the caller's thread; exceptions reach the caller after the
    // barrier has ended.
    template <class F>
    auto syncBarrier(F&& work) -> std::invoke_result_t<F&> {
        return detail::syncCall(*core_, std::forward<F>(work), true);
    }
    void asyncAfter(Nanoseconds delay, Job job);

private:
    std::shared_ptr<detail::QueueCore> core_;
};

}  // namespace qtr
