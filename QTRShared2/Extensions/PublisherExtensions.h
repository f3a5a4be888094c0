// Publisher extensions.
//
// ReplayOnce: runs one piece of work once, at creation, and gives its single result to
// every subscriber, before or after it exists.
//   auto once = qtr::ReplayOnce<Frame>::make([](auto complete) { complete(render()); });
//   once->publisher().sink([](const Frame& f) { ... });
//
// gatedPublisher: runs an asynchronous transform for one upstream value at a time; with
// `latest` the newest value that arrived meanwhile runs next.
//   auto out = qtr::gatedPublisher(rates.publisher(), true, {},
//                                  [](double r) -> qtr::Task<Layout> { co_return co_await lay(r); });
//
// ObservableObject::postChangedOnMain(): announces a change on the main queue, later.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

// A work's result: the value or the failure.
template <class T>
using ReplayResult = std::variant<T, std::exception_ptr>;

template <class T>
class ReplayOnce : public std::enable_shared_from_this<ReplayOnce<T>> {
public:
    using Completion = std::function<void(ReplayResult<T>)>;
    using Work = std::function<void(Completion)>;

    // Runs `work` at once. With `timid`, a completion that finds the lock busy prints a
    // line on standard output and drops the result (the publisher then never delivers).
    static std::shared_ptr<ReplayOnce> make(Work work, bool timid = false, std::optional<std::string> identifier = {}) {
        auto self = std::shared_ptr<ReplayOnce>(new ReplayOnce(std::move(identifier)));
        // The completion keeps the publisher alive until it is released.
        work([self, timid](ReplayResult<T> result) { self->complete(std::move(result), timid); });
        return self;
    }

    rx::Publisher<T> publisher() {
        auto self = this->shared_from_this();
        return rx::Publisher<T>([self](rx::Observer<T> o) { return self->receive(std::move(o)); });
    }

    // Tests: hold the lock as a concurrent subscriber would.
    std::recursive_mutex& dataLock() { return dataLock_; }

private:
    explicit ReplayOnce(std::optional<std::string> identifier)
        : identifier_(std::move(identifier)), currentValue_(std::nullopt) {}

    void complete(ReplayResult<T> result, bool timid) {
        std::unique_lock lock(dataLock_, std::defer_lock);
        if (timid) {
            if (!lock.try_lock()) {
                const std::string id = identifier_.value_or("<unknown>");
                if (std::holds_alternative<T>(result)) {
                    std::cout << "ReplayOnce(Timid) is skipping [" << id
                              << "], because it cannot get the lock. Did not send: " << describe(std::get<T>(result))
                              << std::endl;
                } else {
                    std::cout << "ReplayOnce(Timid) is skipping [" << id
                              << "], because it cannot get the lock. Did not execute: failure(" << describeError(
                                     std::get<std::exception_ptr>(result))
                              << ")" << std::endl;
                }
                return;
            }
        } else {
            lock.lock();
        }
        if (std::holds_alternative<T>(result)) {
            currentValue_.send(std::get<T>(result));
            currentValue_.complete();
        } else {
            currentValue_.complete(std::get<std::exception_ptr>(result));
        }
    }

    rx::Cancellable receive(rx::Observer<T> o) {
        std::lock_guard lock(dataLock_);
        if (auto v = currentValue_.value()) return rx::just(*v).subscribe(std::move(o));
        return currentValue_.publisher()
            .compactMap([](const std::optional<T>& v) { return v; })
            .subscribe(std::move(o));
    }

    static std::string describe(const T& value) {
        if constexpr (fmt::is_formattable<T>::value) {
            return fmt::format("{}", value);
        } else {
            return "<value>";
        }
    }
    static std::string describeError(const std::exception_ptr& e) {
        try {
            if (e) std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            return ex.what();
        } catch (...) {
        }
        return "unknown error";
    }

    std::optional<std::string> identifier_;
    std::recursive_mutex dataLock_;
    rx::CurrentValueSubject<std::optional<T>> currentValue_;
};

namespace detail {
template <class T, class U>
Task<void> runGated(std::function<Task<U>(T)> run, T value, std::function<void(ReplayResult<U>)> complete) {
    U result = co_await run(std::move(value));
    QTR_LOG_DEBUG(Shared2::rendering(), "Finished executing gated code");
    complete(std::move(result));
}

}  // namespace detail

// At most one transform runs at a time for the returned publisher, and its result is delivered
// before the next starts; while it runs, arriving values call `ifClosed` and, with `latest`,
// the newest is kept to run next.
// Transforms run on the global queue; results arrive on the transform's thread.
template <class T, class F>
auto gatedPublisher(rx::Publisher<T> upstream, bool latest, std::function<void()> ifClosed, F transform) {
    using TaskType = std::invoke_result_t<F&, T>;
    using U = decltype(std::declval<TaskType&>().await_resume());
    struct Gate {
        std::atomic<bool> closed{false};
        std::mutex pendingMutex;
        std::optional<T> pending;
        rx::CurrentValueSubject<std::optional<T>> catchUp{std::nullopt};
    };
    auto gate = std::make_shared<Gate>();
    std::function<Task<U>(T)> run = transform;
    auto results = rx::combineLatest(upstream, gate->catchUp.publisher())
        .map([](const std::pair<T, std::optional<T>>& p) { return p.first; })
        .filter([gate, latest, ifClosed](const T& v) {
            bool expected = false;
            if (gate->closed.compare_exchange_strong(expected, true)) return true;
            if (ifClosed) ifClosed();
            if (latest) {
                std::lock_guard lock(gate->pendingMutex);
                gate->pending = v;
            }
            return false;
        })
        .flatMap([gate, run](const T& v) {
            auto replay = ReplayOnce<U>::make([run, v](typename ReplayOnce<U>::Completion complete) {
                spawn(globalQueue(), detail::runGated<T, U>(run, v, std::move(complete)));
            });
            return replay->publisher();
        });
    // A result goes out before the gate opens: the next value's transform, which may start at
    // once on another thread, cannot deliver ahead of it.
    return rx::Publisher<U>([results, gate](rx::Observer<U> o) {
        return results.subscribe(rx::Observer<U>{
            [gate, on = o.onValue](const U& result) {
                if (on) on(result);
                gate->closed.store(false);
                std::optional<T> next;
                {
                    std::lock_guard lock(gate->pendingMutex);
                    next = std::exchange(gate->pending, std::nullopt);
                }
                if (next) gate->catchUp.send(next);
            },
            o.onCompletion});
    });
}

// An object that announces its changes.
class QTR_SHARED2_EXPORT ObservableObject {
public:
    ObservableObject() : objectWillChange_(std::make_shared<rx::PassthroughSubject<std::monostate>>()) {}
    rx::Publisher<std::monostate> objectWillChange() const { return objectWillChange_->publisher(); }
    void sendObjectWillChange() { objectWillChange_->send({}); }
    // Sends the announcement on the main queue after the caller's current work; never
    // waits. Safe when the object is gone by then (the announcement goes nowhere).
    void postChangedOnMain() {
        auto subject = objectWillChange_;
        mainQueue().post([subject] { subject->send({}); });
    }

private:
    std::shared_ptr<rx::PassthroughSubject<std::monostate>> objectWillChange_;
};

}  // namespace qtr
