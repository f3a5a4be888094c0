// One value behind a reader-writer lock: reads copy it out and overlap, a write waits for
// running reads and excludes everyone.
#pragma once

#include <mutex>
#include <shared_mutex>

namespace qtr::store {

// Threads: any; `mutex_` guards the value.
template <class T>
class Synchronized {
public:
    explicit Synchronized(T value) : value_(std::move(value)) {}

    T value() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    void setValue(T value) {
        std::unique_lock lock(mutex_);
        value_ = std::move(value);
    }

private:
    mutable std::shared_mutex mutex_;
    T value_;
};

}  // namespace qtr::store
