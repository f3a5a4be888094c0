// Subscriptions of the reactive kit. A Cancellable ends its subscription when cancelled
// or destroyed (RAII, move-only); a CancellableSet keeps many alive together.
#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr::rx {

class CancellableSet;

// Threads: a Cancellable belongs to one owner at a time and is not locked; cancel() runs the
// cancel action on the calling thread.
class QTR_SHARED2_EXPORT Cancellable {
public:
    Cancellable() = default;
    explicit Cancellable(std::function<void()> onCancel) : onCancel_(std::move(onCancel)) {}
    ~Cancellable() { cancel(); }
    Cancellable(Cancellable&& other) noexcept : onCancel_(std::exchange(other.onCancel_, nullptr)) {}
    Cancellable& operator=(Cancellable&& other) noexcept {
        if (this != &other) {
            cancel();
            onCancel_ = std::exchange(other.onCancel_, nullptr);
        }
        return *this;
    }
    Cancellable(const Cancellable&) = delete;
    Cancellable& operator=(const Cancellable&) = delete;

    // Idempotent.
    void cancel() {
        if (auto fn = std::exchange(onCancel_, nullptr)) fn();
    }
    bool isActive() const { return static_cast<bool>(onCancel_); }
    // Moves this subscription into `set`, which keeps it alive.
    void store(CancellableSet& set) &&;

private:
    std::function<void()> onCancel_;
};

// Threads: any; `mutex_` guards `items_`. Cancel actions run outside the lock, on the thread
// that clears or destroys the set.
class QTR_SHARED2_EXPORT CancellableSet {
public:
    CancellableSet() = default;
    ~CancellableSet() { cancelAll(); }
    CancellableSet(const CancellableSet&) = delete;
    CancellableSet& operator=(const CancellableSet&) = delete;

    void insert(Cancellable c) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(c));
    }
    void cancelAll() {
        std::vector<Cancellable> items;
        {
            std::lock_guard lock(mutex_);
            items.swap(items_);
        }
        items.clear();  // cancels outside the lock: a cancel may call back into us
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Cancellable> items_;
};

inline void Cancellable::store(CancellableSet& set) && { set.insert(std::move(*this)); }

}  // namespace qtr::rx
