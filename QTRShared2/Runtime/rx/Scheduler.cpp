#include "QTRShared2/Runtime/rx/Scheduler.h"

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace qtr::rx {
namespace {

class ExecutorScheduler final : public Scheduler {
public:
    explicit ExecutorScheduler(Executor& executor) : executor_(executor) {}
    std::int64_t now() const override { return executor_.timers().now(); }
    void schedule(Job job) override { executor_.post(std::move(job)); }
    Cancellable scheduleAfter(Nanoseconds delay, Job job) override {
        auto shared = std::make_shared<Job>(std::move(job));
        auto timer = std::make_shared<TimerSource>(executor_, [shared] { (*shared)(); });
        timer->schedule(delay);
        timer->resume();
        return Cancellable([timer] { timer->cancel(); });
    }

private:
    Executor& executor_;
};

}  // namespace

std::shared_ptr<Scheduler> executorScheduler(Executor& executor) {
    return std::make_shared<ExecutorScheduler>(executor);
}

Nanoseconds detail::clampInterval(Nanoseconds interval, std::string_view what) {
    if (interval.count() >= 0) return interval;
    QTR_LOG_WARNING(Shared2::timing(), "{}: negative interval of {} ns; using 0", what, interval.count());
    return Nanoseconds(0);
}

}  // namespace qtr::rx
