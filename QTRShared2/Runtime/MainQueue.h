// The main executor: the Qt GUI thread. `mainQueue()` is a stable handle; what it posts
// to can be swapped, so unit tests run "main" work on a hand-pumped TestMainQueue.
//
//   qtr::mainQueue().post([&] { label->setText(text); });
//
//   // in a test
//   auto main = std::make_shared<qtr::TestMainQueue>();
//   qtr::setMainQueue(main);            // qtr::setMainQueue(nullptr) restores Qt's
//   startSomething();                   // posts to qtr::mainQueue()
//   main->runUntilIdle();
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

// The handle every caller uses; stable for the life of the process.
QTR_SHARED2_EXPORT Executor& mainQueue();
// Replaces the executor behind mainQueue(); nullptr restores the Qt event loop.
QTR_SHARED2_EXPORT void setMainQueue(std::shared_ptr<Executor> executor);

// Posts to the thread of the QCoreApplication through its event loop. Jobs posted before
// the application object exists are kept and handed over when it is created.
class QTR_SHARED2_EXPORT QtMainQueue final : public Executor {
public:
    void post(Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override { return "com.qtr.main"; }
};

// A main queue that runs only when a test pumps it, on the pumping thread.
class QTR_SHARED2_EXPORT TestMainQueue final : public Executor {
public:
    void post(Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override { return "com.qtr.main"; }

    // Runs jobs (also ones they post) until none is left; returns how many ran.
    int runUntilIdle();
    // Runs jobs as they come, also from other threads and timers, for `duration`.
    int runFor(Nanoseconds duration);
    // Runs jobs until `done` answers true or `timeout` passes; returns `done()`.
    template <class Pred>
    bool runUntil(Pred done, Nanoseconds timeout) {
        const auto end = monotonicNanoseconds() + timeout.count();
        while (!done()) {
            const auto left = end - monotonicNanoseconds();
            if (left <= 0) return done();
            runFor(Nanoseconds(std::min<std::int64_t>(left, 1'000'000)));
        }
        return true;
    }
    std::size_t pending() const;

private:
    bool runOne(std::unique_lock<std::mutex>& lock);
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Job> jobs_;
};

}  // namespace qtr
