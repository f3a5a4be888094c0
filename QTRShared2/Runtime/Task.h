// THE async form of the code base: C++20 coroutines over the executors.
//
//   qtr::Task<int> loadCount(Store& store) {
//       co_await qtr::on(store.queue());        // hop onto the store's serial queue (actor)
//       int n = store.count();
//       co_await qtr::on(qtr::mainQueue());     // and back to the main thread
//       co_return n;
//   }
//   qtr::spawn(qtr::globalQueue(), doWork());   // fire and forget (Task<void>)
//   int n = qtr::syncWait(loadCount(store));    // block until done: tests and main() only
//   co_await qtr::sleepFor(50ms);               // resumes on the executor it left
//
// A Task is lazy (nothing runs until awaited, spawned or sync-waited) and has one
// consumer. An actor is a class owning a SerialQueue whose async methods begin with
// `co_await qtr::on(queue_)`; a suspension frees the queue for other work, as an actor's
// await does. An awaiter goes on on the executor it awaited on, wherever the task ended
// (a task that ends on another executor posts the awaiter back; one awaited from a thread
// that runs no executor, or by syncWait, goes on where it ended), so `on()` is needed only
// to change executor. Exceptions travel to the awaiting coroutine; a spawned task's
// escaping exception is logged.
//
// To handle a callee's failure, await `qtr::attempt(task)`, which answers an Outcome
// instead of throwing, rather than wrapping the co_await in `try`:
//
//   auto outcome = co_await qtr::attempt([&] { return device.restart(settings); });
//   if (!outcome) log("restart failed: " + outcome.errorMessage());
//
// A compiler fault (GCC 12): an aggregate temporary, brace-initialised and with a member
// that has a destructor, passed by value to a coroutine inside a co_await expression
// (`co_await restart(Settings{})`, Settings a plain struct holding a std::string) is
// destroyed twice, thrown or not. Bind it to a local first, or give the type a
// constructor of its own; a temporary of a type with a user-provided constructor
// (std::string, std::shared_ptr) is not affected.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <semaphore>
#include <string>
#include <type_traits>
#include <utility>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

template <class T = void>
class Task;

namespace detail {

// The executor an awaiter of a task goes on on: the one whose job awaited it (the global
// queue for a pool job outside any queue), or none on a thread that runs no executor.
QTR_SHARED2_EXPORT Executor* awaitingExecutor();
// True when a continuation bound for `home` may resume on the calling thread right away.
QTR_SHARED2_EXPORT bool mayResumeHere(Executor* home);

struct QTR_SHARED2_EXPORT TaskPromiseBase {
    std::coroutine_handle<> continuation;
    // Where the continuation resumes when the task ends somewhere else; null: anywhere.
    Executor* resumeOn = nullptr;
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            auto next = h.promise().continuation;
            if (!next) return std::noop_coroutine();
            Executor* home = h.promise().resumeOn;
            if (mayResumeHere(home)) return next;
            // Ended on another executor: the awaiter goes on where it awaited.
            home->post([next] { next.resume(); });
            return std::noop_coroutine();
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object();
    void return_void() {}
    void take() {
        if (error) std::rethrow_exception(error);
    }
};

// A coroutine that starts at once and frees itself at the end: the carrier of spawn()
// and syncWait().
struct QTR_SHARED2_EXPORT Detached {
    struct promise_type {
        Detached get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }
    };
};

QTR_SHARED2_EXPORT void reportDetachedException(std::exception_ptr error);

}  // namespace detail

// A caught exception as text: its what(), "unknown error" for one that is not a
// std::exception, nothing for no exception.
QTR_SHARED2_EXPORT std::string describeException(const std::exception_ptr& error);

template <class T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (handle_) handle_.destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (handle_) handle_.destroy();
    }

    bool await_ready() const noexcept { return !handle_ || handle_.done(); }
    // The awaiter resumes on the executor it awaited on, wherever the task ends.
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        return suspendAwaiting(awaiting, detail::awaitingExecutor());
    }
    T await_resume() { return handle_.promise().take(); }
    // Starts the task for `awaiting`, which resumes on `home` (null: wherever the task ends).
    std::coroutine_handle<> suspendAwaiting(std::coroutine_handle<> awaiting, Executor* home) noexcept {
        handle_.promise().continuation = awaiting;
        handle_.promise().resumeOn = home;
        return handle_;
    }

private:
    Handle handle_;
};

namespace detail {
template <class T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}
inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}
}  // namespace detail

// What a task ended with: its value, or the exception it threw.
template <class T = void>
class Outcome {
public:
    explicit Outcome(T value) : value_(std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}

    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return ok(); }
    // The value; rethrows the error when there is one.
    T& value() & {
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }
    T value() && {
        if (error_) std::rethrow_exception(error_);
        return std::move(*value_);
    }
    T& operator*() & { return value(); }
    T* operator->() { return &value(); }
    const std::exception_ptr& error() const noexcept { return error_; }
    // The error's what() ("unknown error" for one that is no std::exception); empty when ok.
    std::string errorMessage() const { return describeException(error_); }

private:
    std::optional<T> value_;
    std::exception_ptr error_;
};

template <>
class Outcome<void> {
public:
    Outcome() = default;
    explicit Outcome(std::exception_ptr error) : error_(std::move(error)) {}
    bool ok() const noexcept { return !error_; }
    explicit operator bool() const noexcept { return ok(); }
    void value() const {
        if (error_) std::rethrow_exception(error_);
    }
    const std::exception_ptr& error() const noexcept { return error_; }
    std::string errorMessage() const { return describeException(error_); }

private:
    std::exception_ptr error_;
};

// `co_await attempt(task)`: runs the task as `co_await task` would, and answers its
// Outcome instead of rethrowing what it threw. `attempt([&] { return call(); })` also
// catches what the call throws before it hands over a task (a function that answers a
// Task without being a coroutine may throw at once): use that form for such callees.
template <class T>
class [[nodiscard]] AttemptAwaiter {
public:
    explicit AttemptAwaiter(Task<T> task) : task_(std::move(task)) {}
    explicit AttemptAwaiter(std::exception_ptr failedCall) : failedCall_(std::move(failedCall)) {}
    bool await_ready() const noexcept { return failedCall_ || task_.await_ready(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        return task_.await_suspend(awaiting);
    }
    Outcome<T> await_resume() noexcept {
        if (failedCall_) return Outcome<T>(failedCall_);
        try {
            if constexpr (std::is_void_v<T>) {
                task_.await_resume();
                return Outcome<void>();
            } else {
                return Outcome<T>(task_.await_resume());
            }
        } catch (...) {
            return Outcome<T>(std::current_exception());
        }
    }

private:
    Task<T> task_;
    std::exception_ptr failedCall_;
};

namespace detail {
template <class>
struct TaskValue;
template <class T>
struct TaskValue<Task<T>> {
    using type = T;
};
}  // namespace detail

template <class T>
AttemptAwaiter<T> attempt(Task<T> task) {
    return AttemptAwaiter<T>(std::move(task));
}

template <class F>
    requires std::is_invocable_v<F&>
auto attempt(F&& makeTask) -> AttemptAwaiter<typename detail::TaskValue<std::invoke_result_t<F&>>::type> {
    using Awaiter = AttemptAwaiter<typename detail::TaskValue<std::invoke_result_t<F&>>::type>;
    try {
        return Awaiter(makeTask());
    } catch (...) {
        return Awaiter(std::current_exception());
    }
}

// `co_await on(ex)`: continue on `ex` (always through a post, so it also yields).
inline auto on(Executor& executor) {
    struct Hop {
        Executor* executor;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const {
            executor->post([h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    return Hop{&executor};
}

// `co_await sleepFor(d)`: continue after `d` on the executor current at the call (the
// global queue when there is none).
struct QTR_SHARED2_EXPORT SleepAwaiter {
    Nanoseconds delay;
    Executor* executor;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
QTR_SHARED2_EXPORT SleepAwaiter sleepFor(Nanoseconds delay);

namespace detail {
inline Detached runDetached(Executor& executor, Task<void> task) {
    co_await on(executor);
    try {
        co_await task;
    } catch (...) {
        reportDetachedException(std::current_exception());
    }
}
// Awaits a task and resumes wherever it ends: a blocked syncWait caller cannot take a post.
template <class T>
struct ResumeAnywhere {
    Task<T>& task;
    bool await_ready() const noexcept { return task.await_ready(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        return task.suspendAwaiting(awaiting, nullptr);
    }
    T await_resume() { return task.await_resume(); }
};
template <class T>
Detached runAndSignal(Task<T> task, std::optional<T>& value, std::exception_ptr& error,
                      std::binary_semaphore& done) {
    try {
        value.emplace(co_await ResumeAnywhere<T>{task});
    } catch (...) {
        error = std::current_exception();
    }
    done.release();
}
inline Detached runAndSignal(Task<void> task, std::exception_ptr& error, std::binary_semaphore& done) {
    try {
        co_await ResumeAnywhere<void>{task};
    } catch (...) {
        error = std::current_exception();
    }
    done.release();
}
}  // namespace detail

// Starts the task on `executor` and forgets it.
inline void spawn(Executor& executor, Task<void> task) { detail::runDetached(executor, std::move(task)); }

// Runs the task, starting on the calling thread, and blocks until it ends; returns its
// value or rethrows. Never from a queue the task needs (nor the main thread when the
// task hops to a Qt main queue nobody pumps).
template <class T>
T syncWait(Task<T> task) {
    std::binary_semaphore done(0);
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        {
            detail::BlockingStart mark;
            detail::runAndSignal(std::move(task), error, done);
        }
        done.acquire();
        if (error) std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        {
            detail::BlockingStart mark;
            detail::runAndSignal(std::move(task), value, error, done);
        }
        done.acquire();
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
}

}  // namespace qtr
