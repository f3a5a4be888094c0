// What views hold of a store: an observable of one projected value, fed by a chain built
// from the store's published states.
//
//   auto status = StoreSubscriptionBuilder<RecState, RecState>(store)
//                     .map([](const RecState& s) { return s.phase; })
//                     .removeDuplicates()
//                     .throttle(10ms)
//                     .observable();
//   status->current();   // updated on a later turn of the main queue than the dispatch
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "QTRShared2/Store/Store.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr::store {

template <class T>
class ObservableValue {
public:
    struct ChangeSubject {
        T old;
        T now;
    };
    explicit ObservableValue(T initial) : current_(std::move(initial)) {}
    virtual ~ObservableValue() = default;

    const T& current() const { return current_; }
    // Fires before `current` changes (views re-render), then objectDidChange after it.
    rx::PassthroughSubject<bool> objectWillChange;
    rx::PassthroughSubject<ChangeSubject> objectDidChange;

protected:
    void update(T value) {
        objectWillChange.send(true);
        T old = std::exchange(current_, std::move(value));
        objectDidChange.send(ChangeSubject{std::move(old), current_});
    }

private:
    T current_;
};

// Every value of the feeding publisher is posted to the main queue (also when it arrives
// there) and applied on that later turn, unless the object is gone by then.
template <class T>
class ObservablePublisher final : public ObservableValue<T>, public std::enable_shared_from_this<ObservablePublisher<T>> {
public:
    static std::shared_ptr<ObservablePublisher> make(rx::Publisher<T> publisher, T initial) {
        auto self = std::shared_ptr<ObservablePublisher>(new ObservablePublisher(std::move(initial)));
        std::weak_ptr<ObservablePublisher> weak = self;
        self->cancellable_ = publisher.sink([weak](const T& value) {
            mainQueue().post([weak, value] {
                if (auto me = weak.lock()) me->update(value);
            });
        });
        return self;
    }

private:
    explicit ObservablePublisher(T initial) : ObservableValue<T>(std::move(initial)) {}
    rx::Cancellable cancellable_;
};

template <class State, class T = State>
class StoreSubscriptionBuilder {
public:
    explicit StoreSubscriptionBuilder(Store<State>& store)
        requires std::is_same_v<State, T>
        : store_(&store), mapper_([](const State& s) { return s; }), publisher_(store.stateChanged.publisher()) {}
    StoreSubscriptionBuilder(Store<State>& store, std::function<T(const State&)> mapper, rx::Publisher<T> publisher)
        : store_(&store), mapper_(std::move(mapper)), publisher_(std::move(publisher)) {}

    template <class F, class U = std::invoke_result_t<F, const T&>>
    StoreSubscriptionBuilder<State, U> map(F f) const {
        auto mapper = mapper_;
        return StoreSubscriptionBuilder<State, U>(
            *store_, [mapper, f](const State& s) { return f(mapper(s)); }, publisher_.map(f));
    }
    // Drops a value equal to the one before it. The first one compared against is the value
    // of the store's state when the chain is subscribed, the value the observable shows
    // first: a publication that changes nothing since then wakes no view.
    template <class Equal = std::equal_to<T>>
    StoreSubscriptionBuilder removeDuplicates(Equal equal = {}) const {
        auto up = publisher_;
        auto mapper = mapper_;
        Store<State>* store = store_;
        rx::Publisher<T> deduplicated([up, mapper, store, equal](rx::Observer<T> o) {
            struct Last {
                explicit Last(T v) : value(std::move(v)) {}
                std::mutex mutex;
                T value;
            };
            auto last = std::make_shared<Last>(mapper(store->getState()));
            return up.subscribe(rx::Observer<T>{
                [last, equal, on = o.onValue](const T& v) {
                    {
                        std::lock_guard lock(last->mutex);
                        if (equal(last->value, v)) return;
                        last->value = v;
                    }
                    if (on) on(v);
                },
                o.onCompletion});
        });
        return StoreSubscriptionBuilder(*store_, mapper_, std::move(deduplicated));
    }
    StoreSubscriptionBuilder throttle(std::chrono::milliseconds interval) const {
        return StoreSubscriptionBuilder(*store_, mapper_,
                                        publisher_.throttle(interval, rx::executorScheduler(mainQueue()), true));
    }
    std::shared_ptr<ObservableValue<T>> observable() const {
        return ObservablePublisher<T>::make(publisher_, mapper_(store_->getState()));
    }
    const rx::Publisher<T>& publisher() const { return publisher_; }

private:
    Store<State>* store_;
    std::function<T(const State&)> mapper_;
    rx::Publisher<T> publisher_;
};

}  // namespace qtr::store
