#include "Dovovo6/Recording/RepeatingTimer.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace dovovo {

namespace {
struct Repeater : std::enable_shared_from_this<Repeater> {
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    qtr::Nanoseconds period{};
    std::function<void()> tick;
    bool fixedRate = false;
    std::int64_t origin = 0;
    std::int64_t count = 0;
    std::mutex mutex;
    bool cancelled = false;
    qtr::rx::Cancellable pending;

    // Under the mutex.
    qtr::Nanoseconds nextDelay() {
        if (!fixedRate) return period;
        ++count;
        const std::int64_t due = origin + (count + 1) * period.count();
        return qtr::Nanoseconds(std::max<std::int64_t>(0, due - scheduler->now()));
    }

    void arm(qtr::Nanoseconds delay) {
        std::weak_ptr<Repeater> weak = weak_from_this();
        auto next = scheduler->scheduleAfter(delay, [weak] {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex);
                if (self->cancelled) return;
            }
            self->tick();
            std::lock_guard lock(self->mutex);
            if (!self->cancelled) self->arm(self->nextDelay());
        });
        pending = std::move(next);
    }
};
}  // namespace

namespace {
qtr::rx::Cancellable startRepeater(const std::shared_ptr<qtr::rx::Scheduler>& scheduler, qtr::Nanoseconds period,
                                   std::function<void()> tick, bool fixedRate, qtr::Nanoseconds firstDelay) {
    auto repeater = std::make_shared<Repeater>();
    repeater->scheduler = scheduler;
    repeater->period = period;
    repeater->tick = std::move(tick);
    repeater->fixedRate = fixedRate;
    repeater->origin = scheduler->now();
    {
        std::lock_guard lock(repeater->mutex);
        repeater->arm(firstDelay);
    }
    return qtr::rx::Cancellable([repeater] {
        qtr::rx::Cancellable pending;
        {
            std::lock_guard lock(repeater->mutex);
            repeater->cancelled = true;
            pending = std::move(repeater->pending);
        }
        pending.cancel();
    });
}
}  // namespace

qtr::rx::Cancellable repeatEvery(const std::shared_ptr<qtr::rx::Scheduler>& scheduler, qtr::Nanoseconds period,
                                 std::function<void()> tick, std::optional<qtr::Nanoseconds> firstDelay) {
    return startRepeater(scheduler, period, std::move(tick), false, firstDelay.value_or(period));
}

qtr::rx::Cancellable repeatAtFixedRate(const std::shared_ptr<qtr::rx::Scheduler>& scheduler, qtr::Nanoseconds period,
                                       std::function<void()> tick) {
    return startRepeater(scheduler, period, std::move(tick), true, period);
}

}  // namespace dovovo
