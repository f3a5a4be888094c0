// Subjects: publishers you send into. A PassthroughSubject drops values while nobody
// subscribes; a CurrentValueSubject holds a value and gives it to each new subscriber.
// Both are thread-safe; send() delivers on the sending thread, outside the subject's
// lock, so an observer may send again or subscribe from inside a delivery.
#pragma once

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "QTRShared2/Runtime/rx/Publisher.h"

namespace qtr::rx {

namespace detail {
template <class T>
class SubjectState : public std::enable_shared_from_this<SubjectState<T>> {
public:
    struct Subscription {
        Observer<T> observer;
        std::atomic<bool> active{true};
    };

    Cancellable add(Observer<T> observer, bool hasInitial) {
        auto sub = std::make_shared<Subscription>();
        sub->observer = std::move(observer);
        std::optional<T> first;
        Completion ended;
        bool isEnded = false;
        {
            std::lock_guard lock(mutex_);
            if (completed_) {
                isEnded = true;
                ended = completion_;
                if (hasInitial) first = current_;
            } else {
                subs_.push_back(sub);
                if (hasInitial) first = current_;
            }
        }
        if (first && sub->observer.onValue) sub->observer.onValue(*first);
        if (isEnded) {
            if (sub->observer.onCompletion) sub->observer.onCompletion(ended);
            return Cancellable();
        }
        std::weak_ptr<SubjectState> weak = this->shared_from_this();
        std::weak_ptr<Subscription> weakSub = sub;
        return Cancellable([weak, weakSub] {
            auto s = weakSub.lock();
            if (!s) return;
            s->active.store(false);
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                auto& v = self->subs_;
                v.erase(std::remove(v.begin(), v.end(), s), v.end());
            }
        });
    }

    void send(const T& value, bool keep) {
        std::vector<std::shared_ptr<Subscription>> targets;
        {
            std::lock_guard lock(mutex_);
            if (completed_) return;
            if (keep) current_ = value;
            targets = subs_;
        }
        for (auto& s : targets) {
            if (s->active.load() && s->observer.onValue) s->observer.onValue(value);
        }
    }

    void complete(Completion c) {
        std::vector<std::shared_ptr<Subscription>> targets;
        {
            std::lock_guard lock(mutex_);
            if (completed_) return;
            completed_ = true;
            completion_ = c;
            targets.swap(subs_);
        }
        for (auto& s : targets) {
            if (s->active.exchange(false) && s->observer.onCompletion) s->observer.onCompletion(c);
        }
    }

    std::optional<T> current() const {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void setCurrent(T value) {
        std::lock_guard lock(mutex_);
        current_ = std::move(value);
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return subs_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Subscription>> subs_;
    std::optional<T> current_;
    bool completed_ = false;
    Completion completion_;
};
}  // namespace detail

namespace detail {
// What both subjects share; `kReplay` gives new subscribers the current value.
template <class T, bool kReplay>
class SubjectBase {
public:
    SubjectBase(const SubjectBase&) = delete;
    SubjectBase& operator=(const SubjectBase&) = delete;

    void send(const T& value) { state_->send(value, kReplay); }
    void complete(Completion c = nullptr) { state_->complete(c); }

    Publisher<T> publisher() const {
        auto state = state_;
        return Publisher<T>([state](Observer<T> o) { return state->add(std::move(o), kReplay); });
    }
    operator Publisher<T>() const { return publisher(); }  // NOLINT
    Cancellable subscribe(Observer<T> o) const { return state_->add(std::move(o), kReplay); }
    Cancellable sink(std::function<void(const T&)> onValue, std::function<void(Completion)> onCompletion = {}) const {
        return subscribe(Observer<T>{std::move(onValue), std::move(onCompletion)});
    }
    std::size_t subscriberCount() const { return state_->count(); }

protected:
    SubjectBase() : state_(std::make_shared<SubjectState<T>>()) {}
    std::shared_ptr<SubjectState<T>> state_;
};
}  // namespace detail

template <class T>
class PassthroughSubject : public detail::SubjectBase<T, false> {
public:
    PassthroughSubject() = default;
};

template <class T>
class CurrentValueSubject : public detail::SubjectBase<T, true> {
public:
    explicit CurrentValueSubject(T initial) { this->state_->setCurrent(std::move(initial)); }
    T value() const { return *this->state_->current(); }
};

}  // namespace qtr::rx
