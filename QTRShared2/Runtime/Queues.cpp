#include "QTRShared2/Runtime/ConcurrentQueue.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace qtr {

namespace detail {
void submitAfter(const std::shared_ptr<QueueCore>& core, Nanoseconds delay, Job job, bool barrier) {
    auto pending = std::make_shared<Job>(std::move(job));
    std::weak_ptr<QueueCore> weak = core;
    // Fire-and-forget: the service drops its entry after firing.
    TimerClock& clock = core->target().timers();
    clock.schedule(clock.now() + std::max<std::int64_t>(0, delay.count()), 0, [weak, pending, barrier] {
        if (auto target = weak.lock()) target->submit(std::move(*pending), barrier);
    });
}
}  // namespace detail

SerialQueue::SerialQueue(std::string label) : core_(std::make_shared<detail::QueueCore>(std::move(label), this)) {}
SerialQueue::SerialQueue(std::string label, Executor* target)
    : core_(std::make_shared<detail::QueueCore>(std::move(label), this, target)) {}
SerialQueue::~SerialQueue() { core_->drain(); }
void SerialQueue::asyncAfter(Nanoseconds delay, Job job) { detail::submitAfter(core_, delay, std::move(job), true); }

ConcurrentQueue::ConcurrentQueue(std::string label)
    : core_(std::make_shared<detail::QueueCore>(std::move(label), this)) {}
ConcurrentQueue::~ConcurrentQueue() { core_->drain(); }
void ConcurrentQueue::asyncAfter(Nanoseconds delay, Job job) { detail::submitAfter(core_, delay, std::move(job), false); }

}  // namespace qtr
