#include "platform/screencapture/FrameRequests.h"

#include <chrono>

namespace qtr::platform {

FrameRequests& FrameRequests::shared() {
    // Never destroyed: capture and grid threads may still ask or answer while the process exits.
    static FrameRequests* requests = new FrameRequests;
    return *requests;
}

int FrameRequests::followers() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(followers_.size());
}

// Under the lock, so that no wake runs once its follower has gone.
void FrameRequests::wakeAll(std::unique_lock<std::mutex>&) {
    for (auto& [id, entry] : followers_)
        if (entry.wake) entry.wake();
}

FrameRequests::Lead::Lead(FrameRequests& requests) : requests_(requests) {
    std::lock_guard lock(requests_.mutex_);
    ++requests_.leaders_;
}

FrameRequests::Lead::~Lead() {
    std::unique_lock lock(requests_.mutex_);
    if (--requests_.leaders_ == 0) requests_.wakeAll(lock);
}

bool FrameRequests::Lead::ask(std::int64_t deadlineNanoseconds) {
    std::unique_lock lock(requests_.mutex_);
    const std::uint64_t request = ++requests_.sequence_;
    requests_.wakeAll(lock);
    // The host clock is CLOCK_MONOTONIC, as steady_clock is here.
    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNanoseconds));
    return requests_.answered_.wait_until(lock, deadline, [&] {
        for (const auto& [id, entry] : requests_.followers_)
            if (entry.answered < request) return false;
        return true;
    });
}

FrameRequests::Follower::Follower(FrameRequests& requests, std::function<void()> wake) : requests_(requests) {
    std::lock_guard lock(requests_.mutex_);
    id_ = requests_.nextID_++;
    // Owes nothing asked before it came.
    requests_.followers_[id_] = Entry{std::move(wake), requests_.sequence_};
}

FrameRequests::Follower::~Follower() {
    {
        std::lock_guard lock(requests_.mutex_);
        requests_.followers_.erase(id_);
    }
    requests_.answered_.notify_all();
}

bool FrameRequests::Follower::led() const {
    std::lock_guard lock(requests_.mutex_);
    return requests_.leaders_ > 0;
}

std::optional<std::uint64_t> FrameRequests::Follower::wanted() const {
    std::lock_guard lock(requests_.mutex_);
    if (requests_.leaders_ == 0) return std::nullopt;
    const auto& entry = requests_.followers_.at(id_);
    if (entry.answered >= requests_.sequence_) return std::nullopt;
    return requests_.sequence_;
}

void FrameRequests::Follower::answer(std::uint64_t request) {
    {
        std::lock_guard lock(requests_.mutex_);
        auto& entry = requests_.followers_.at(id_);
        if (request > entry.answered) entry.answered = request;
    }
    requests_.answered_.notify_all();
}

}  // namespace qtr::platform
