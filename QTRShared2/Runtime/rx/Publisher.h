// The reactive kit: typed publishers with operators, in the manner of a small Combine.
//
//   qtr::rx::CurrentValueSubject<int> volume(5);
//   qtr::rx::CancellableSet bag;
//   volume.publisher()
//       .removeDuplicates()
//       .map([](int v) { return v * 10; })
//       .receiveOn(qtr::mainQueue())
//       .sink([&](int v) { slider->setValue(v); })
//       .store(bag);
//
// A publisher is a recipe: every subscription runs its own chain. Values travel on the
// thread that sends them unless receiveOn() moves them; time-based operators take a
// Scheduler so tests run on virtual time. A subscription ends when its Cancellable is
// cancelled or destroyed; a value already in flight on another thread may still arrive.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace qtr::rx {

// How a publisher ended: nullptr when it finished normally, else the failure.
using Completion = std::exception_ptr;

template <class T>
struct Observer {
    std::function<void(const T&)> onValue;
    std::function<void(Completion)> onCompletion;
};

template <class T>
class Publisher;

namespace detail {
template <class>
struct IsPublisher : std::false_type {};
template <class U>
struct IsPublisher<Publisher<U>> : std::true_type {};
template <class>
struct IsOptional : std::false_type {};
template <class U>
struct IsOptional<std::optional<U>> : std::true_type {};
// A negative interval from a caller becomes zero, with one warning.
QTR_SHARED2_EXPORT Nanoseconds clampInterval(Nanoseconds interval, std::string_view what);

// End of a timed operator's upstream: the value still waiting goes out first, then the
// completion, both on the scheduler.
template <class T>
void finishTimed(Scheduler& scheduler, std::shared_ptr<Observer<T>> observer,
                 std::shared_ptr<std::atomic<bool>> active, std::optional<T> pending, Completion c) {
    scheduler.schedule([observer, active, pending = std::move(pending), c] {
        if (!active->load()) return;
        if (pending && observer->onValue) observer->onValue(*pending);
        if (observer->onCompletion) observer->onCompletion(c);
    });
}

// The subscription of a timed operator: stops delivery, the upstream and the timer (the
// timer is cancelled outside the state's lock, since cancelling waits for a running one).
template <class State>
Cancellable cancelTimed(Cancellable upstream, std::shared_ptr<std::atomic<bool>> active, std::shared_ptr<State> state) {
    auto holder = std::make_shared<Cancellable>(std::move(upstream));
    return Cancellable([active, holder, state] {
        active->store(false);
        holder->cancel();
        Cancellable timer;
        {
            std::lock_guard lock(state->mutex);
            timer = std::move(state->timer);
        }
    });
}
}  // namespace detail

template <class T>
class Publisher {
public:
    using Output = T;
    using SubscribeFn = std::function<Cancellable(Observer<T>)>;

    explicit Publisher(SubscribeFn fn) : fn_(std::make_shared<const SubscribeFn>(std::move(fn))) {}

    Cancellable subscribe(Observer<T> observer) const { return (*fn_)(std::move(observer)); }
    Cancellable sink(std::function<void(const T&)> onValue, std::function<void(Completion)> onCompletion = {}) const {
        return subscribe(Observer<T>{std::move(onValue), std::move(onCompletion)});
    }

    template <class F>
    auto map(F transform) const {
        using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
        auto up = *this;
        return Publisher<U>([up, transform](Observer<U> o) {
            return up.subscribe(Observer<T>{
                [transform, on = o.onValue](const T& v) mutable {
                    if (on) on(transform(v));
                },
                o.onCompletion});
        });
    }

    template <class F>
    Publisher<T> filter(F predicate) const {
        auto up = *this;
        return Publisher<T>([up, predicate](Observer<T> o) {
            return up.subscribe(Observer<T>{
                [predicate, on = o.onValue](const T& v) mutable {
                    if (on && predicate(v)) on(v);
                },
                o.onCompletion});
        });
    }

    // `transform` returns an optional; empty results are dropped.
    template <class F>
    auto compactMap(F transform) const {
        using Opt = std::decay_t<std::invoke_result_t<F&, const T&>>;
        static_assert(detail::IsOptional<Opt>::value, "compactMap needs a transform returning std::optional");
        using U = typename Opt::value_type;
        auto up = *this;
        return Publisher<U>([up, transform](Observer<U> o) {
            return up.subscribe(Observer<T>{
                [transform, on = o.onValue](const T& v) mutable {
                    if (!on) return;
                    if (auto r = transform(v)) on(*r);
                },
                o.onCompletion});
        });
    }

    // Drops a value equal to the one before it.
    Publisher<T> removeDuplicates() const {
        auto up = *this;
        return Publisher<T>([up](Observer<T> o) {
            struct State {
                std::mutex mutex;
                std::optional<T> last;
            };
            auto state = std::make_shared<State>();
            return up.subscribe(Observer<T>{
                [state, on = o.onValue](const T& v) {
                    {
                        std::lock_guard lock(state->mutex);
                        if (state->last && *state->last == v) return;
                        state->last = v;
                    }
                    if (on) on(v);
                },
                o.onCompletion});
        });
    }

    // Delivers values and the completion on `executor`, in order when it is serial.
    Publisher<T> receiveOn(Executor& executor) const {
        auto up = *this;
        Executor* ex = &executor;
        return Publisher<T>([up, ex](Observer<T> o) {
            auto active = std::make_shared<std::atomic<bool>>(true);
            auto shared = std::make_shared<Observer<T>>(std::move(o));
            Cancellable inner = up.subscribe(Observer<T>{
                [ex, active, shared](const T& v) {
                    ex->post([active, shared, v] {
                        if (active->load() && shared->onValue) shared->onValue(v);
                    });
                },
                [ex, active, shared](Completion c) {
                    ex->post([active, shared, c] {
                        if (active->load() && shared->onCompletion) shared->onCompletion(c);
                    });
                }});
            auto holder = std::make_shared<Cancellable>(std::move(inner));
            return Cancellable([active, holder] {
                active->store(false);
                holder->cancel();
            });
        });
    }

    // The first value after a quiet interval passes at once; while values keep coming,
    // at most one leaves per interval: the newest (latest) or the first of the interval.
    // Emissions run on the scheduler.
    Publisher<T> throttle(Nanoseconds interval, std::shared_ptr<Scheduler> scheduler, bool latest = true) const {
        interval = detail::clampInterval(interval, "throttle");
        auto up = *this;
        return Publisher<T>([up, interval, scheduler, latest](Observer<T> o) {
            struct State {
                std::mutex mutex;
                bool emitted = false;
                std::int64_t lastEmit = 0;
                std::optional<T> pending;
                bool armed = false;
                bool done = false;
                Cancellable timer;
            };
            auto state = std::make_shared<State>();
            auto shared = std::make_shared<Observer<T>>(std::move(o));
            auto active = std::make_shared<std::atomic<bool>>(true);
            auto deliver = [shared, active](const T& v) {
                if (active->load() && shared->onValue) shared->onValue(v);
            };
            Cancellable inner = up.subscribe(Observer<T>{
                [state, scheduler, interval, latest, deliver](const T& v) {
                    std::unique_lock lock(state->mutex);
                    if (state->done) return;
                    const std::int64_t now = scheduler->now();
                    if (!state->armed && (!state->emitted || now - state->lastEmit >= interval.count())) {
                        state->emitted = true;
                        state->lastEmit = now;
                        lock.unlock();
                        scheduler->schedule([deliver, v] { deliver(v); });
                        return;
                    }
                    if (latest || !state->pending) state->pending = v;
                    if (state->armed) return;
                    state->armed = true;
                    const Nanoseconds wait(std::max<std::int64_t>(0, state->lastEmit + interval.count() - now));
                    std::weak_ptr<State> weak = state;
                    Cancellable timer = scheduler->scheduleAfter(wait, [weak, scheduler, deliver] {
                        auto s = weak.lock();
                        if (!s) return;
                        std::optional<T> value;
                        {
                            std::lock_guard l(s->mutex);
                            s->armed = false;
                            value = std::exchange(s->pending, std::nullopt);
                            if (value) s->lastEmit = scheduler->now();
                        }
                        if (value) deliver(*value);
                    });
                    std::swap(state->timer, timer);
                    lock.unlock();
                },
                [state, scheduler, shared, active](Completion c) {
                    std::optional<T> value;
                    {
                        std::lock_guard lock(state->mutex);
                        state->done = true;
                        value = std::exchange(state->pending, std::nullopt);
                    }
                    detail::finishTimed(*scheduler, shared, active, std::move(value), c);
                }});
            return detail::cancelTimed(std::move(inner), active, state);
        });
    }

    // Delivers a value only after `interval` passed without a newer one.
    Publisher<T> debounce(Nanoseconds interval, std::shared_ptr<Scheduler> scheduler) const {
        interval = detail::clampInterval(interval, "debounce");
        auto up = *this;
        return Publisher<T>([up, interval, scheduler](Observer<T> o) {
            struct State {
                std::mutex mutex;
                std::uint64_t generation = 0;
                std::optional<T> pending;
                Cancellable timer;
            };
            auto state = std::make_shared<State>();
            auto shared = std::make_shared<Observer<T>>(std::move(o));
            auto active = std::make_shared<std::atomic<bool>>(true);
            Cancellable inner = up.subscribe(Observer<T>{
                [state, scheduler, interval, shared, active](const T& v) {
                    Cancellable previous;
                    std::unique_lock lock(state->mutex);
                    const std::uint64_t generation = ++state->generation;
                    state->pending = v;
                    std::weak_ptr<State> weak = state;
                    Cancellable timer = scheduler->scheduleAfter(interval, [weak, generation, shared, active] {
                        auto s = weak.lock();
                        if (!s) return;
                        std::optional<T> value;
                        {
                            std::lock_guard l(s->mutex);
                            if (s->generation != generation) return;
                            value = std::exchange(s->pending, std::nullopt);
                        }
                        if (value && active->load() && shared->onValue) shared->onValue(*value);
                    });
                    previous = std::exchange(state->timer, std::move(timer));
                    lock.unlock();
                    // `previous` is cancelled here, outside the lock.
                },
                [state, scheduler, shared, active](Completion c) {
                    std::optional<T> value;
                    {
                        std::lock_guard lock(state->mutex);
                        ++state->generation;
                        value = std::exchange(state->pending, std::nullopt);
                    }
                    detail::finishTimed(*scheduler, shared, active, std::move(value), c);
                }});
            return detail::cancelTimed(std::move(inner), active, state);
        });
    }

    // For a publisher of publishers: follows only the newest inner publisher.
    auto switchToLatest() const {
        static_assert(detail::IsPublisher<T>::value, "switchToLatest needs a publisher of publishers");
        using U = typename T::Output;
        auto up = *this;
        return Publisher<U>([up](Observer<U> o) {
            struct State {
                std::mutex mutex;
                Cancellable inner;
                std::uint64_t generation = 0;
                bool outerDone = false;
                bool innerDone = true;
            };
            auto state = std::make_shared<State>();
            auto shared = std::make_shared<Observer<U>>(std::move(o));
            auto finish = [shared](Completion c) {
                if (shared->onCompletion) shared->onCompletion(c);
            };
            Cancellable outer = up.subscribe(Observer<T>{
                [state, shared, finish](const T& innerPublisher) {
                    std::uint64_t generation;
                    Cancellable old;
                    {
                        std::lock_guard lock(state->mutex);
                        generation = ++state->generation;
                        state->innerDone = false;
                        old = std::move(state->inner);
                    }
                    old.cancel();
                    std::weak_ptr<State> weak = state;
                    Cancellable sub = innerPublisher.subscribe(Observer<U>{
                        [weak, generation, shared](const U& v) {
                            auto s = weak.lock();
                            if (!s) return;
                            {
                                std::lock_guard lock(s->mutex);
                                if (s->generation != generation) return;
                            }
                            if (shared->onValue) shared->onValue(v);
                        },
                        [weak, generation, finish](Completion c) {
                            auto s = weak.lock();
                            if (!s) return;
                            bool end = false;
                            {
                                std::lock_guard lock(s->mutex);
                                if (s->generation != generation) return;
                                s->innerDone = true;
                                end = s->outerDone || c;
                            }
                            if (end) finish(c);
                        }});
                    std::lock_guard lock(state->mutex);
                    if (state->generation == generation) state->inner = std::move(sub);
                },
                [state, finish](Completion c) {
                    bool end = false;
                    {
                        std::lock_guard lock(state->mutex);
                        state->outerDone = true;
                        end = state->innerDone || c;
                    }
                    if (end) finish(c);
                }});
            auto holder = std::make_shared<Cancellable>(std::move(outer));
            return Cancellable([holder, state] {
                holder->cancel();
                Cancellable inner;
                {
                    std::lock_guard lock(state->mutex);
                    ++state->generation;
                    inner = std::move(state->inner);
                }
            });
        });
    }

    // Maps each value to a publisher and merges all of them (no limit on how many run).
    template <class F>
    auto flatMap(F transform) const {
        using P = std::decay_t<std::invoke_result_t<F&, const T&>>;
        static_assert(detail::IsPublisher<P>::value, "flatMap needs a transform returning a Publisher");
        using U = typename P::Output;
        auto up = *this;
        return Publisher<U>([up, transform](Observer<U> o) {
            struct State {
                std::mutex mutex;
                CancellableSet inners;
                int live = 0;
                bool outerDone = false;
                bool ended = false;
            };
            auto state = std::make_shared<State>();
            auto shared = std::make_shared<Observer<U>>(std::move(o));
            auto finish = [state, shared](Completion c) {
                {
                    std::lock_guard lock(state->mutex);
                    if (state->ended) return;
                    state->ended = true;
                }
                if (shared->onCompletion) shared->onCompletion(c);
            };
            Cancellable outer = up.subscribe(Observer<T>{
                [state, shared, transform, finish](const T& v) mutable {
                    P inner = transform(v);
                    {
                        std::lock_guard lock(state->mutex);
                        ++state->live;
                    }
                    std::weak_ptr<State> weak = state;
                    state->inners.insert(inner.subscribe(Observer<U>{
                        [shared](const U& u) {
                            if (shared->onValue) shared->onValue(u);
                        },
                        [weak, finish](Completion c) {
                            auto s = weak.lock();
                            if (!s) return;
                            bool end;
                            {
                                std::lock_guard lock(s->mutex);
                                --s->live;
                                end = c || (s->outerDone && s->live == 0);
                            }
                            if (end) finish(c);
                        }}));
                },
                [state, finish](Completion c) {
                    bool end;
                    {
                        std::lock_guard lock(state->mutex);
                        state->outerDone = true;
                        end = c || state->live == 0;
                    }
                    if (end) finish(c);
                }});
            auto holder = std::make_shared<Cancellable>(std::move(outer));
            return Cancellable([holder, state] {
                holder->cancel();
                state->inners.cancelAll();
            });
        });
    }

private:
    std::shared_ptr<const SubscribeFn> fn_;
};

// Emits the pair of the newest values of both, once each has emitted; finishes when both
// have finished, fails when either fails.
template <class A, class B>
Publisher<std::pair<A, B>> combineLatest(Publisher<A> a, Publisher<B> b) {
    using Out = std::pair<A, B>;
    return Publisher<Out>([a, b](Observer<Out> o) {
        struct State {
            std::mutex mutex;
            std::optional<A> lastA;
            std::optional<B> lastB;
            int finished = 0;
            bool ended = false;
        };
        auto state = std::make_shared<State>();
        auto shared = std::make_shared<Observer<Out>>(std::move(o));
        auto complete = [state, shared](Completion c) {
            {
                std::lock_guard lock(state->mutex);
                if (state->ended) return;
                if (!c && ++state->finished < 2) return;
                state->ended = true;
            }
            if (shared->onCompletion) shared->onCompletion(c);
        };
        auto deliver = [state, shared](auto update) {
            std::optional<Out> out;
            {
                std::lock_guard lock(state->mutex);
                update(*state);
                if (state->lastA && state->lastB && !state->ended) out.emplace(*state->lastA, *state->lastB);
            }
            if (out && shared->onValue) shared->onValue(*out);
        };
        auto subA = std::make_shared<Cancellable>(a.subscribe(Observer<A>{
            [deliver](const A& v) { deliver([&](State& s) { s.lastA = v; }); }, complete}));
        auto subB = std::make_shared<Cancellable>(b.subscribe(Observer<B>{
            [deliver](const B& v) { deliver([&](State& s) { s.lastB = v; }); }, complete}));
        return Cancellable([subA, subB] {
            subA->cancel();
            subB->cancel();
        });
    });
}

// A publisher that emits the given values at subscription, then finishes.
template <class T>
Publisher<T> just(T value) {
    return Publisher<T>([value](Observer<T> o) {
        if (o.onValue) o.onValue(value);
        if (o.onCompletion) o.onCompletion(nullptr);
        return Cancellable();
    });
}

}  // namespace qtr::rx
