// The shared worker pool behind the global queue and every serial and concurrent queue.
// It grows when every worker is busy (a job may block on another queue's sync), up to a
// cap, and idle extra workers leave after a while.
#pragma once

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

class QTR_SHARED2_EXPORT ThreadPool final : public Executor {
public:
    static ThreadPool& shared();
    void post(Job job) override;
    bool isCurrent() const override;
    std::string_view label() const override { return "com.qtr.global"; }
    int threadCount() const;

private:
    ThreadPool();
    struct State;
    static bool startWorker(State* s, int index);
    State* state_;  // never freed: workers may outlive static destruction
};

// The global concurrent queue (the pool itself).
QTR_SHARED2_EXPORT Executor& globalQueue();

}  // namespace qtr
