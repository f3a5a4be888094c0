// Internal: the scheduler shared by SerialQueue and ConcurrentQueue. A serial queue is
// a concurrent queue whose every item is a barrier.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr::detail {

class QTR_SHARED2_EXPORT QueueCore : public std::enable_shared_from_this<QueueCore> {
public:
    // Jobs run on `target`'s threads (the shared pool when null).
    QueueCore(std::string label, Executor* owner, Executor* target = nullptr);

    const std::string& label() const { return label_; }
    Executor& target() const { return *target_; }
    bool isCurrent() const { return ExecutorScope::isActive(this); }

    void submit(Job job, bool barrier);
    // Runs `work` on the calling thread once the queue lets it start (after everything
    // submitted before it, alone when `barrier`). Rethrows what `work` threw.
    void runSync(const std::function<void()>& work, bool barrier);
    // Waits until nothing is queued or running, then refuses further jobs (used by the
    // owner's destructor).
    void drain();

private:
    struct Waiter {
        std::mutex mutex;
        std::condition_variable cv;
        bool go = false;
    };
    struct Item {
        Job job;
        bool barrier = false;
        Waiter* waiter = nullptr;
    };

    std::vector<Item> collectStartable();  // under mutex_
    void start(std::vector<Item> items);
    void runLoop(Item item);
    void finished(bool barrier);

    const std::string label_;
    Executor* const owner_;
    Executor* const target_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::deque<Item> items_;
    int runningReaders_ = 0;
    bool barrierRunning_ = false;
    bool closed_ = false;
};

}  // namespace qtr::detail
