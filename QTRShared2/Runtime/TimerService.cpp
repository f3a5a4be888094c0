#include "QTRShared2/Runtime/TimerService.h"

#include <sys/prctl.h>
#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_map>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {
namespace detail {

struct TimerService::Impl {
    struct Entry {
        std::int64_t deadline;
        std::int64_t leeway;
        std::uint64_t id;
        bool operator>(const Entry& other) const {
            return deadline != other.deadline ? deadline > other.deadline : id > other.id;
        }
    };
    std::mutex mutex;
    std::condition_variable wake;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap;
    std::unordered_map<std::uint64_t, std::function<void()>> handlers;
    std::uint64_t nextId = 1;

    void run() {
        pthread_setname_np(pthread_self(), "qtr-timers");
        // Wake within a microsecond of a deadline rather than the default 50 us.
        prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
        std::unique_lock lock(mutex);
        std::vector<std::function<void()>> due;
        for (;;) {
            if (heap.empty()) {
                wake.wait(lock);
                continue;
            }
            const Entry top = heap.top();
            if (!handlers.count(top.id)) {
                heap.pop();
                continue;
            }
            const std::int64_t now = monotonicNanoseconds();
            if (top.deadline > now) {
                // steady_clock is CLOCK_MONOTONIC: this is an absolute monotonic sleep.
                wake.wait_until(lock, std::chrono::steady_clock::time_point(Nanoseconds(top.deadline)));
                continue;
            }
            while (!heap.empty()) {
                const Entry e = heap.top();
                auto it = handlers.find(e.id);
                if (it == handlers.end()) {
                    heap.pop();
                    continue;
                }
                if (e.deadline - e.leeway > now) break;
                due.push_back(std::move(it->second));
                handlers.erase(it);
                heap.pop();
            }
            lock.unlock();
            for (auto& fire : due) fire();
            due.clear();
            lock.lock();
        }
    }
};

TimerService::TimerService() : impl_(new Impl) {
    std::thread([impl = impl_] { impl->run(); }).detach();
}

TimerService& TimerService::shared() {
    static TimerService* service = new TimerService;
    return *service;
}

}  // namespace detail

TimerClock& hostTimers() { return detail::TimerService::shared(); }

namespace detail {

std::uint64_t TimerService::schedule(std::int64_t deadlineNs, std::int64_t leewayNs, std::function<void()> fire) {
    std::lock_guard lock(impl_->mutex);
    const std::uint64_t id = impl_->nextId++;
    const bool earliest = impl_->heap.empty() || deadlineNs < impl_->heap.top().deadline;
    impl_->heap.push(Impl::Entry{deadlineNs, leewayNs, id});
    impl_->handlers.emplace(id, std::move(fire));
    if (earliest) impl_->wake.notify_one();
    return id;
}

void TimerService::cancel(std::uint64_t id) {
    std::lock_guard lock(impl_->mutex);
    impl_->handlers.erase(id);
}

}  // namespace detail

struct TimerSource::State : std::enable_shared_from_this<TimerSource::State> {
    std::mutex mutex;
    std::condition_variable idle;
    Executor* executor = nullptr;
    std::shared_ptr<std::function<void()>> handler;
    TimerFlags flags;
    bool hasSchedule = false;
    std::int64_t deadline = 0;
    std::optional<std::int64_t> repeat;
    bool suspended = true;
    bool cancelled = false;
    std::uint64_t armedId = 0;
    TimerClock* armedClock = nullptr;  // where armedId lives
    std::uint64_t armGeneration = 0;
    bool firePending = false;
    int running = 0;
    std::thread::id runningThread;

    std::int64_t leeway() const {
        if (flags.strict) return 0;
        const std::int64_t span = repeat ? *repeat : std::max<std::int64_t>(0, deadline - executor->timers().now());
        return std::min<std::int64_t>(span / 20, 1'000'000);
    }

    void disarm() {
        if (armedId) armedClock->cancel(armedId);
        armedId = 0;
        armedClock = nullptr;
    }

    void arm() {
        disarm();
        if (suspended || cancelled || !hasSchedule) return;
        const std::uint64_t generation = ++armGeneration;
        armedClock = &executor->timers();
        armedId = armedClock->schedule(deadline, leeway(), [weak = weak_from_this(), generation] {
            if (auto self = weak.lock()) self->due(generation);
        });
    }

    void due(std::uint64_t generation) {
        std::lock_guard lock(mutex);
        // A firing taken by the service just before a re-arm is stale.
        if (generation != armGeneration || cancelled || suspended || !hasSchedule) return;
        armedId = 0;
        armedClock = nullptr;
        if (!firePending) {
            firePending = true;
            executor->post([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->fire();
            });
        }
        if (repeat) {
            const std::int64_t now = executor->timers().now();
            deadline += *repeat;
            // Missed ticks (a stalled machine) are merged, never replayed in a burst.
            if (deadline <= now) deadline += ((now - deadline) / *repeat + 1) * *repeat;
            arm();
        } else {
            hasSchedule = false;
        }
    }

    void fire() {
        std::shared_ptr<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            firePending = false;
            if (cancelled || suspended || !handler) return;
            ++running;
            runningThread = std::this_thread::get_id();
            work = handler;
        }
        (*work)();
        {
            std::lock_guard lock(mutex);
            --running;
            if (running == 0) idle.notify_all();
        }
    }
};

TimerSource::TimerSource(Executor& executor, std::function<void()> handler, TimerFlags flags)
    : state_(std::make_shared<State>()) {
    state_->executor = &executor;
    state_->handler = std::make_shared<std::function<void()>>(std::move(handler));
    state_->flags = flags;
}

TimerSource::~TimerSource() { cancel(); }

void TimerSource::schedule(Nanoseconds delay, std::optional<Nanoseconds> repeat) {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->deadline = state_->executor->timers().now() + std::max<std::int64_t>(0, delay.count());
    state_->repeat.reset();
    if (repeat) state_->repeat = std::max(repeat->count(), kMinimumRepeatInterval.count());
    state_->hasSchedule = true;
    state_->arm();
}

void TimerSource::setHandler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->handler = std::make_shared<std::function<void()>>(std::move(handler));
}

void TimerSource::resume() {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled || !state_->suspended) return;
    state_->suspended = false;
    state_->arm();
}

void TimerSource::suspend() {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled || state_->suspended) return;
    state_->suspended = true;
    state_->disarm();
}

void TimerSource::cancel() {
    std::shared_ptr<std::function<void()>> released;
    {
        std::unique_lock lock(state_->mutex);
        state_->cancelled = true;
        state_->disarm();
        if (state_->running > 0 && state_->runningThread != std::this_thread::get_id()) {
            state_->idle.wait(lock, [&] { return state_->running == 0; });
        }
        released = std::move(state_->handler);
    }
}

bool TimerSource::isSuspended() const {
    std::lock_guard lock(state_->mutex);
    return state_->suspended;
}

bool TimerSource::isCancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

Timer Timer::oneShot(Executor& executor, Nanoseconds delay, std::function<void()> handler) {
    Timer timer;
    timer.source_ = std::make_unique<TimerSource>(executor, std::move(handler), TimerFlags{});
    timer.source_->schedule(delay);
    timer.source_->resume();
    return timer;
}

Timer Timer::repeating(Executor& executor, Nanoseconds interval, std::function<void()> handler, TimerFlags flags) {
    if (interval < kMinimumRepeatInterval) {
        QTR_LOG_WARNING(Shared2::timing(), "Repeat interval of {} ns raised to {} ns", interval.count(),
                        kMinimumRepeatInterval.count());
        interval = kMinimumRepeatInterval;
    }
    Timer timer;
    timer.source_ = std::make_unique<TimerSource>(executor, std::move(handler), flags);
    timer.source_->schedule(interval, interval);
    timer.source_->resume();
    return timer;
}

void Timer::cancel() {
    if (source_) source_->cancel();
}

void postAfter(Executor& executor, Nanoseconds delay, Job job) {
    auto pending = std::make_shared<Job>(std::move(job));
    Executor* target = &executor;
    TimerClock& clock = executor.timers();
    clock.schedule(clock.now() + std::max<std::int64_t>(0, delay.count()), 0,
                   [target, pending] { target->post(std::move(*pending)); });
}

std::optional<Nanoseconds> durationFromSeconds(double seconds, std::string_view what) {
    if (std::isnan(seconds)) {
        QTR_LOG_WARNING(Shared2::timing(), "{}: the interval is not a number; refused", what);
        return std::nullopt;
    }
    constexpr double kMaximumSeconds = 86400.0;
    if (seconds < 0) {
        QTR_LOG_WARNING(Shared2::timing(), "{}: negative interval {} s; using 0", what, seconds);
        return Nanoseconds(0);
    }
    if (seconds > kMaximumSeconds) {
        QTR_LOG_WARNING(Shared2::timing(), "{}: interval {} s too long; using {} s", what, seconds, kMaximumSeconds);
        seconds = kMaximumSeconds;
    }
    return Nanoseconds(static_cast<std::int64_t>(std::llround(seconds * 1e9)));
}

}  // namespace qtr
