#include "QTRShared2/Timing/Debouncer.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

Debounce::Debounce(double delay)
    : delay_(delay), delayDuration_(durationFromSeconds(delay, "Debounce").value_or(Nanoseconds(0))) {}

void Debounce::run(std::function<void()> action, Executor& queue) {
    WorkItem item(std::move(action));
    {
        std::lock_guard lock(mutex_);
        workItem_.cancel();
        workItem_ = item;
    }
    postAfter(queue, delayDuration_, [item] { item.perform(); });
}

Debouncer::Debouncer(std::string name, double delayPeriod, Executor* queue)
    : queue_(queue ? *queue : mainQueue()), name_(std::move(name)), delayPeriod_(delayPeriod), debouncer_(delayPeriod) {}

std::shared_ptr<Debouncer> Debouncer::debouncerWithName(std::string name, double delayPeriod) {
    return std::make_shared<Debouncer>(std::move(name), delayPeriod, nullptr);
}

std::shared_ptr<Debouncer> Debouncer::debouncerWithName(std::string name, double delayPeriod, Executor& queue) {
    return std::make_shared<Debouncer>(std::move(name), delayPeriod, &queue);
}

void Debouncer::debounce(std::function<void()> action) { debouncer_.run(std::move(action), queue_); }

}  // namespace qtr
