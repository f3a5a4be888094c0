#include "Dovovo6/Rendering/KeypressAnimationTrigger.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

namespace {
qtr::LoggerPtr animations() { return qtr::Logging::loggerWithID("animations"); }

using Tick = std::monostate;

// One pipeline: the repeating tick, the last interval, and the stops on their way.
struct Pipeline : std::enable_shared_from_this<Pipeline> {
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    std::function<double()> renderFPS;
    std::function<void(const Tick&)> emit;

    std::recursive_mutex stepMutex;  // the start and stop steps, one at a time
    std::mutex mutex;
    bool ended = false;
    bool haveTimer = false;
    bool running = false;
    float interval = 0.0f;
    double lastInterval = 0.0;
    std::uint64_t generation = 0;  // ticks of an older timer are ignored
    qtr::rx::Cancellable tickTimer;
    // The stops on their way, each with the flag its run sets: a stop that has run is
    // dropped at the next burst's end (not by itself, from inside its own run).
    struct PendingStop {
        std::shared_ptr<std::atomic<bool>> ran;
        qtr::rx::Cancellable timer;
    };
    std::vector<PendingStop> pendingStops;

    // A timer is never cancelled while `mutex` is held: cancelling waits for a tick that is
    // running on another thread, and that tick takes `mutex`.
    void scheduleTick(std::uint64_t gen, qtr::Nanoseconds after) {
        std::weak_ptr<Pipeline> weak = weak_from_this();
        auto c = scheduler->scheduleAfter(after, [weak, gen] {
            if (auto self = weak.lock()) self->tick(gen);
        });
        qtr::rx::Cancellable replaced;
        std::lock_guard lock(mutex);
        if (gen == generation && running && !ended) {
            replaced = std::move(tickTimer);
            tickTimer = std::move(c);
        }
    }
    void tick(std::uint64_t gen) {
        qtr::Nanoseconds next{};
        {
            std::lock_guard lock(mutex);
            if (ended || !running || gen != generation) return;
            next = std::chrono::duration_cast<qtr::Nanoseconds>(std::chrono::duration<double>(interval));
        }
        emit(Tick{});
        scheduleTick(gen, next);
    }

    void start() {
        std::lock_guard step(stepMutex);
        QTR_LOG_DEBUG(animations(), "Keypress Anim Trigger: START NOW");
        double fps = renderFPS ? renderFPS() : 30.0;
        if (!(fps > 0) || !std::isfinite(fps)) fps = 30.0;
        const double newInterval = 1.0 / fps;
        std::uint64_t gen = 0;
        bool startNow = false;
        qtr::rx::Cancellable old;
        {
            std::lock_guard lock(mutex);
            if (ended) return;
            if (newInterval != lastInterval || !haveTimer) {
                // A new timer at the new interval; the old one stops.
                running = false;
                old = std::move(tickTimer);
                ++generation;
                haveTimer = true;
                interval = static_cast<float>(newInterval);
                lastInterval = newInterval;
            }
            if (!running) {
                running = true;
                startNow = true;
            }
            gen = generation;
        }
        old.cancel();
        // Starting ticks at once, then every interval.
        if (startNow) scheduleTick(gen, qtr::Nanoseconds(0));
    }

    void stop() {
        std::lock_guard step(stepMutex);
        QTR_LOG_DEBUG(animations(), "Keypress Anim Trigger: STOP NOW");
        qtr::rx::Cancellable old;
        {
            std::lock_guard lock(mutex);
            if (ended) return;
            running = false;
            old = std::move(tickTimer);
            ++generation;
        }
        old.cancel();
        emit(Tick{});  // the last request after the animation
    }

    void stopLater() {
        QTR_LOG_DEBUG(animations(), "Keypress Anim Trigger: STOPPING");
        std::weak_ptr<Pipeline> weak = weak_from_this();
        const auto delay = std::chrono::duration_cast<qtr::Nanoseconds>(
            std::chrono::duration<double>(KeypressAnimationTrigger::kStopDelaySeconds));
        auto ran = std::make_shared<std::atomic<bool>>(false);
        auto c = scheduler->scheduleAfter(delay, [weak, ran] {
            ran->store(true);
            if (auto self = weak.lock()) self->stop();
        });
        std::vector<PendingStop> done;  // released outside the lock
        std::lock_guard lock(mutex);
        if (ended) {
            c.cancel();
            return;
        }
        auto firstDone = std::stable_partition(pendingStops.begin(), pendingStops.end(),
                                               [](const PendingStop& s) { return !s.ran->load(); });
        std::move(firstDone, pendingStops.end(), std::back_inserter(done));
        pendingStops.erase(firstDone, pendingStops.end());
        pendingStops.push_back({std::move(ran), std::move(c)});
    }

    void end() {
        std::vector<PendingStop> stops;
        qtr::rx::Cancellable timer;
        {
            std::lock_guard lock(mutex);
            ended = true;
            running = false;
            stops.swap(pendingStops);
            timer = std::move(tickTimer);
        }
        timer.cancel();
        for (auto& s : stops) s.timer.cancel();
    }
};
}  // namespace

qtr::rx::Publisher<std::monostate> KeypressAnimationTrigger::animationTrigger(
    qtr::rx::Publisher<bool> animation, std::function<double()> renderFPS,
    std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    if (!scheduler) scheduler = qtr::rx::executorScheduler(qtr::globalQueue());
    return qtr::rx::Publisher<Tick>([animation, renderFPS, scheduler](qtr::rx::Observer<Tick> observer) {
        auto pipeline = std::make_shared<Pipeline>();
        pipeline->scheduler = scheduler;
        pipeline->renderFPS = renderFPS;
        auto out = std::make_shared<qtr::rx::Observer<Tick>>(std::move(observer));
        std::weak_ptr<Pipeline> weak = pipeline;
        pipeline->emit = [out, weak](const Tick& t) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                if (self->ended) return;
            }
            if (out->onValue) out->onValue(t);
        };
        auto upstream = animation.sink([pipeline](const bool& on) {
            if (on)
                pipeline->start();
            else
                pipeline->stopLater();
        });
        auto held = std::make_shared<qtr::rx::Cancellable>(std::move(upstream));
        return qtr::rx::Cancellable([held, pipeline] {
            held->cancel();
            pipeline->end();
        });
    });
}

}  // namespace dovovo
