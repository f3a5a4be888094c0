#include "QTRShared2/Runtime/QueueCore.h"

#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr::detail {

QueueCore::QueueCore(std::string label, Executor* owner, Executor* target)
    : label_(std::move(label)), owner_(owner), target_(target ? target : &ThreadPool::shared()) {}

std::vector<QueueCore::Item> QueueCore::collectStartable() {
    std::vector<Item> ready;
    while (!items_.empty() && !barrierRunning_) {
        Item& front = items_.front();
        if (front.barrier) {
            if (runningReaders_ > 0) break;
            barrierRunning_ = true;
            ready.push_back(std::move(front));
            items_.pop_front();
            break;
        }
        ++runningReaders_;
        ready.push_back(std::move(front));
        items_.pop_front();
    }
    return ready;
}

void QueueCore::start(std::vector<Item> items) {
    for (auto& item : items) {
        if (item.waiter) {
            std::lock_guard lock(item.waiter->mutex);
            item.waiter->go = true;
            item.waiter->cv.notify_one();
        } else {
            target_->post([self = shared_from_this(), it = std::move(item)]() mutable {
                self->runLoop(std::move(it));
            });
        }
    }
}

void QueueCore::submit(Job job, bool barrier) {
    std::vector<Item> ready;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;  // the owning queue is gone
        items_.push_back(Item{std::move(job), barrier, nullptr});
        ready = collectStartable();
    }
    start(std::move(ready));
}

// Runs an item on a pool worker, then keeps draining on the same worker while the next
// item is an ordinary one (a serial queue's common case), up to a limit so one busy
// queue cannot hold a worker for ever.
void QueueCore::runLoop(Item item) {
    for (int round = 0;; ++round) {
        const bool barrier = item.barrier;
        {
            ExecutorScope scope(owner_, this, label_);
            item.job();
        }
        item.job = Job();
        std::vector<Item> ready;
        {
            std::lock_guard lock(mutex_);
            if (barrier) barrierRunning_ = false; else --runningReaders_;
            ready = collectStartable();
            if (items_.empty() && runningReaders_ == 0 && !barrierRunning_) idle_.notify_all();
        }
        if (ready.empty()) return;
        if (round < 64 && !ready.front().waiter) {
            Item next = std::move(ready.front());
            ready.erase(ready.begin());
            start(std::move(ready));
            item = std::move(next);
            continue;
        }
        start(std::move(ready));
        return;
    }
}

void QueueCore::finished(bool barrier) {
    std::vector<Item> ready;
    {
        std::lock_guard lock(mutex_);
        if (barrier) barrierRunning_ = false; else --runningReaders_;
        ready = collectStartable();
        if (items_.empty() && runningReaders_ == 0 && !barrierRunning_) idle_.notify_all();
    }
    start(std::move(ready));
}

void QueueCore::runSync(const std::function<void()>& work, bool barrier) {
    if (isCurrent()) {
        // Re-entrant sync from a job of this very queue: waiting would deadlock, and the
        // caller already holds the queue, so the work runs here and now.
        work();
        return;
    }
    Waiter waiter;
    std::vector<Item> ready;
    {
        std::lock_guard lock(mutex_);
        items_.push_back(Item{Job(), barrier, &waiter});
        ready = collectStartable();
    }
    start(std::move(ready));
    const bool helped = target_->helpUntil([&] {
        std::lock_guard lock(waiter.mutex);
        return waiter.go;
    });
    if (!helped) {
        std::unique_lock lock(waiter.mutex);
        waiter.cv.wait(lock, [&] { return waiter.go; });
    }
    std::exception_ptr error;
    {
        ExecutorScope scope(owner_, this, label_);
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    }
    finished(barrier);
    if (error) std::rethrow_exception(error);
}

void QueueCore::drain() {
    if (isCurrent()) return;
    // On a hand-pumped target the draining thread runs what is left itself.
    target_->helpUntil([&] {
        std::lock_guard lock(mutex_);
        return items_.empty() && runningReaders_ == 0 && !barrierRunning_;
    });
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return items_.empty() && runningReaders_ == 0 && !barrierRunning_; });
    closed_ = true;
}

}  // namespace qtr::detail
