#include "QTRShared2/Runtime/ManualExecutor.h"

#include <algorithm>

namespace qtr {

// ---- VirtualClock ----

std::int64_t VirtualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

std::uint64_t VirtualClock::schedule(std::int64_t deadlineNs, std::int64_t, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = nextId_++;
    armed_.emplace(std::make_pair(deadlineNs, id), std::move(fire));
    return id;
}

void VirtualClock::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (it->first.second == id) {
            armed_.erase(it);
            return;
        }
    }
}

std::optional<std::int64_t> VirtualClock::nextDeadline() const {
    std::lock_guard lock(mutex_);
    if (armed_.empty()) return std::nullopt;
    return armed_.begin()->first.first;
}

bool VirtualClock::fireNextDueBy(std::int64_t deadline) {
    std::function<void()> fire;
    {
        std::lock_guard lock(mutex_);
        if (armed_.empty() || armed_.begin()->first.first > deadline) return false;
        auto it = armed_.begin();
        now_ = std::max(now_, it->first.first);
        fire = std::move(it->second);
        armed_.erase(it);
    }
    // Outside the lock: a firing re-arms (a repeating timer) through schedule().
    fire();
    return true;
}

void VirtualClock::moveTo(std::int64_t when) {
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, when);
}

std::size_t VirtualClock::armedCount() const {
    std::lock_guard lock(mutex_);
    return armed_.size();
}

// ---- ManualExecutor ----

ManualExecutor::ManualExecutor(std::string label) : ManualExecutor(std::move(label), monotonicNanoseconds()) {}

ManualExecutor::ManualExecutor(std::string label, std::int64_t start)
    : label_(std::move(label)), owner_(std::this_thread::get_id()), clock_(start) {}

ManualExecutor::~ManualExecutor() = default;

void ManualExecutor::post(Job job) {
    // Notified under the lock: once the pumping thread has seen the job it may destroy the
    // executor, which must not happen while a poster still touches it.
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    posted_.notify_all();
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    {
        detail::ExecutorScope scope(this, this, label_);
        job();
    }
    return true;
}

bool ManualExecutor::step(int& ran) {
    if (runOne()) {
        ++ran;
        return true;
    }
    // A timer due now is as ready as a job.
    return clock_.fireNextDueBy(clock_.now());
}

int ManualExecutor::runUntilIdle() {
    int count = 0;
    while (step(count)) {
    }
    return count;
}

int ManualExecutor::advance(Nanoseconds delta) {
    const std::int64_t end = clock_.now() + std::max<std::int64_t>(0, delta.count());
    int count = runUntilIdle();
    while (clock_.fireNextDueBy(end)) count += runUntilIdle();
    clock_.moveTo(end);
    return count + runUntilIdle();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, Nanoseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int ran = 0;
    for (;;) {
        while (!done() && step(ran)) {
        }
        if (done()) return true;
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= end) return false;
        // A condition may also turn true without a post (another thread's own state), so the
        // wait is short and the condition is asked again.
        posted_.wait_for(lock, std::chrono::milliseconds(1), [&] { return !jobs_.empty(); });
    }
}

bool ManualExecutor::helpUntil(const std::function<bool()>& done) {
    // Only the thread that pumps may run the loop's jobs; any other waits the ordinary way
    // until that thread gets to them.
    if (!onOwnerThread()) return false;
    while (!runUntil(done, std::chrono::seconds(3600))) {
    }
    return true;
}

}  // namespace qtr
