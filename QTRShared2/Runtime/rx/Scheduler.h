// Where the time-based operators (throttle, debounce) read the time and run later work.
// Production code uses an executor with real timers; tests use VirtualTimeScheduler and
// move time by hand.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr::rx {

class QTR_SHARED2_EXPORT Scheduler {
public:
    virtual ~Scheduler() = default;
    virtual std::int64_t now() const = 0;  // nanoseconds
    virtual void schedule(Job job) = 0;
    virtual Cancellable scheduleAfter(Nanoseconds delay, Job job) = 0;
};

// Runs on `executor` with the host clock and the timer service. The executor must
// outlive the scheduler's work.
QTR_SHARED2_EXPORT std::shared_ptr<Scheduler> executorScheduler(Executor& executor);

// Time moves only through advance(); due work runs on the advancing thread in order of
// due time, then of submission.
class QTR_SHARED2_EXPORT VirtualTimeScheduler final : public Scheduler, public std::enable_shared_from_this<VirtualTimeScheduler> {
public:
    explicit VirtualTimeScheduler(std::int64_t start = 0) : now_(start) {}
    std::int64_t now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void schedule(Job job) override { scheduleAt(now(), std::move(job)); }
    Cancellable scheduleAfter(Nanoseconds delay, Job job) override {
        const auto key = scheduleAt(now() + std::max<std::int64_t>(0, delay.count()), std::move(job));
        std::weak_ptr<VirtualTimeScheduler> weak = weak_from_this();
        return Cancellable([weak, key] {
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->queue_.erase(key);
            }
        });
    }
    // Runs everything due up to now + delta (including work that work schedules).
    void advance(Nanoseconds delta) {
        std::unique_lock lock(mutex_);
        const std::int64_t end = now_ + delta.count();
        while (!queue_.empty() && queue_.begin()->first.first <= end) {
            auto it = queue_.begin();
            now_ = std::max(now_, it->first.first);
            Job job = std::move(it->second);
            queue_.erase(it);
            lock.unlock();
            job();
            lock.lock();
        }
        now_ = std::max(now_, end);
    }
    void runPending() { advance(Nanoseconds(0)); }
    std::size_t pendingCount() const {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;
    Key scheduleAt(std::int64_t when, Job job) {
        std::lock_guard lock(mutex_);
        Key key{when, nextSeq_++};
        queue_.emplace(key, std::move(job));
        return key;
    }
    mutable std::mutex mutex_;
    std::int64_t now_;
    std::uint64_t nextSeq_ = 0;
    std::map<Key, Job> queue_;
};

}  // namespace qtr::rx
