// A cancellable piece of work: post it to any executor (or after a delay); once
// cancelled it does nothing when its turn comes. Copies share one cancel flag. Threads:
// cancel() and isCancelled() from any thread (the flag is an atomic); the work runs on
// the executor it was posted to, and a cancel that races a running perform() does not
// stop it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT WorkItem {
public:
    WorkItem() = default;
    explicit WorkItem(std::function<void()> work)
        : state_(std::make_shared<State>(std::move(work))) {}

    void cancel() {
        if (state_) state_->cancelled.store(true, std::memory_order_release);
    }
    bool isCancelled() const { return !state_ || state_->cancelled.load(std::memory_order_acquire); }
    // Runs the work unless cancelled.
    void perform() const {
        if (!isCancelled() && state_->work) state_->work();
    }
    void operator()() const { perform(); }
    explicit operator bool() const { return state_ != nullptr; }

private:
    struct State {
        explicit State(std::function<void()> w) : work(std::move(w)) {}
        std::function<void()> work;
        std::atomic<bool> cancelled{false};
    };
    std::shared_ptr<State> state_;
};

}  // namespace qtr
