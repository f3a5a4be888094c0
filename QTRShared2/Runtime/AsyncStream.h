// A single-consumer asynchronous stream with a buffer policy.
//
//   auto [stream, feed] = qtr::AsyncStream<Frame>::make(qtr::Buffering::newest(2));
//   feed.yield(frame);          // any thread; never blocks; may drop by the policy
//   feed.finish();
//   // consumer (a coroutine):
//   while (auto frame = co_await stream.next()) use(*frame);
//
// Policies: unbounded; newest(N) keeps the newest N, dropping the oldest; oldest(N) keeps
// the first N, refusing newer values. A waiting consumer resumes on the executor it was
// running on when it awaited (the global queue when none). Destroying the stream ends
// it: later yields report `terminated` and onTermination handlers run. When the last copy
// of the feed goes away the stream finishes as if `finish()` had been called, so a consumer
// never waits for values nobody can send any more.
#pragma once

#include <coroutine>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace qtr {

struct QTR_SHARED2_EXPORT Buffering {
    enum class Policy { unbounded, newest, oldest };
    Policy policy = Policy::unbounded;
    std::size_t limit = 0;
    static Buffering unbounded() { return {Policy::unbounded, 0}; }
    static Buffering newest(std::size_t n) { return {Policy::newest, n}; }
    static Buffering oldest(std::size_t n) { return {Policy::oldest, n}; }
};

enum class YieldResult { enqueued, dropped, terminated };

template <class T>
class AsyncStream {
    struct State {
        std::mutex mutex;
        Buffering buffering;
        std::deque<T> buffer;
        bool finished = false;
        bool terminated = false;
        std::coroutine_handle<> waiter;
        Executor* waiterExecutor = nullptr;
        std::vector<std::function<void()>> onTermination;

        void resumeWaiter(std::unique_lock<std::mutex>& lock) {
            auto h = std::exchange(waiter, nullptr);
            Executor* ex = waiterExecutor;
            lock.unlock();
            if (h) ex->post([h] { h.resume(); });
        }
        void terminate() {
            std::vector<std::function<void()>> handlers;
            {
                std::unique_lock lock(mutex);
                if (terminated) return;
                terminated = true;
                finished = true;
                handlers.swap(onTermination);
                resumeWaiter(lock);
            }
            for (auto& h : handlers) h();
        }
    };

public:
    // The producing side; copies feed the same stream.
    class Continuation {
    public:
        YieldResult yield(T value) const {
            std::unique_lock lock(state_->mutex);
            if (state_->finished) return YieldResult::terminated;
            YieldResult result = YieldResult::enqueued;
            const auto& b = state_->buffering;
            if (b.policy == Buffering::Policy::oldest && state_->buffer.size() >= b.limit) {
                return YieldResult::dropped;
            }
            state_->buffer.push_back(std::move(value));
            if (b.policy == Buffering::Policy::newest && state_->buffer.size() > b.limit) {
                state_->buffer.pop_front();
                result = YieldResult::dropped;
            }
            state_->resumeWaiter(lock);
            return result;
        }
        // Ends the stream after the buffered values.
        void finish() const { finishState(*state_); }
        // Runs once when the stream is finished or its consumer goes away.
        void onTermination(std::function<void()> handler) const {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->finished) {
                    state_->onTermination.push_back(std::move(handler));
                    return;
                }
            }
            handler();
        }
        bool isTerminated() const {
            std::lock_guard lock(state_->mutex);
            return state_->finished;
        }

    private:
        friend class AsyncStream;
        // Shared by every copy of one feed; the last copy to go finishes the stream.
        struct Producers {
            std::shared_ptr<State> state;
            explicit Producers(std::shared_ptr<State> s) : state(std::move(s)) {}
            Producers(const Producers&) = delete;
            Producers& operator=(const Producers&) = delete;
            ~Producers() { Continuation::finishState(*state); }
        };
        explicit Continuation(std::shared_ptr<State> s)
            : state_(s), producers_(std::make_shared<Producers>(std::move(s))) {}
        static void finishState(State& state) {
            std::vector<std::function<void()>> handlers;
            {
                std::unique_lock lock(state.mutex);
                if (state.finished) return;
                state.finished = true;
                handlers.swap(state.onTermination);
                state.resumeWaiter(lock);
            }
            for (auto& h : handlers) h();
        }
        std::shared_ptr<State> state_;
        std::shared_ptr<Producers> producers_;
    };

    static std::pair<AsyncStream, Continuation> make(Buffering buffering = Buffering::unbounded()) {
        auto state = std::make_shared<State>();
        state->buffering = buffering;
        if (buffering.policy != Buffering::Policy::unbounded && buffering.limit == 0) state->buffering.limit = 1;
        return {AsyncStream(state), Continuation(state)};
    }

    AsyncStream(AsyncStream&&) noexcept = default;
    AsyncStream& operator=(AsyncStream&& other) noexcept {
        if (this != &other) {
            if (state_) state_->terminate();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~AsyncStream() {
        if (state_) state_->terminate();
    }

    // `co_await stream.next()`: the next value, or nothing once finished and drained.
    auto next() {
        struct Awaiter {
            State* s;
            bool await_ready() {
                std::lock_guard lock(s->mutex);
                return !s->buffer.empty() || s->finished;
            }
            bool await_suspend(std::coroutine_handle<> h) {
                std::lock_guard lock(s->mutex);
                if (!s->buffer.empty() || s->finished) return false;
                s->waiter = h;
                Executor* ex = currentExecutor();
                s->waiterExecutor = ex ? ex : &globalQueue();
                return true;
            }
            std::optional<T> await_resume() { return popFront(*s); }
        };
        return Awaiter{state_.get()};
    }

    // Without waiting: the next buffered value, if any.
    std::optional<T> tryNext() { return popFront(*state_); }
    std::size_t buffered() const {
        std::lock_guard lock(state_->mutex);
        return state_->buffer.size();
    }

private:
    static std::optional<T> popFront(State& s) {
        std::lock_guard lock(s.mutex);
        if (s.buffer.empty()) return std::nullopt;
        T v = std::move(s.buffer.front());
        s.buffer.pop_front();
        return v;
    }
    explicit AsyncStream(std::shared_ptr<State> s) : state_(std::move(s)) {}
    std::shared_ptr<State> state_;
};

}  // namespace qtr
