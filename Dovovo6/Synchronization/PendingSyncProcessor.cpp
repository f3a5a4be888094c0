#include "Dovovo6/Synchronization/PendingSyncProcessor.h"

#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"

namespace dovovo {

namespace {
qtr::LoggerPtr layerSync() { return qtr::Logging::loggerWithID("layerSync"); }

template <class Set, class F>
std::string listText(const Set& items, F text) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) out += ", ";
        first = false;
        out += text(item);
    }
    return out + "]";
}
}  // namespace

PendingSyncRequest PendingSyncRequest::merged(const PendingSyncRequest& other) const {
    PendingSyncRequest result = *this;
    if (other.preset) result.preset = other.preset;
    result.layers.insert(other.layers.begin(), other.layers.end());
    result.context.insert(other.context.begin(), other.context.end());
    return result;
}

std::string PendingSyncRequest::description() const {
    return "SyncRequest(preset: " + (preset ? "Optional(" + preset->description() + ")" : std::string("nil")) +
           ", layer: " + listText(layers, [](const QUuid& id) { return uuidText(id); }) +
           ", context: " + listText(context, [](const std::string& c) { return "\"" + c + "\""; }) + ")";
}

std::int64_t PendingSyncRequest::hashValue() const {
    qtr::Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(preset ? 1 : 0));
    if (preset) preset->hashInto(hasher);
    qtr::Hasher layerHasher;
    for (const auto& id : layers) layerHasher.combine(std::string_view(uuidText(id)));
    hasher.combine(layerHasher.finalize());
    qtr::Hasher contextHasher;
    for (const auto& c : context) contextHasher.combine(std::string_view(c));
    hasher.combine(contextHasher.finalize());
    return hasher.finalize();
}

// One pipeline: its accumulator, the delivery waiting for its interval, and its stream.
struct PendingSyncProcessor::Run {
    std::mutex mutex;
    PendingSyncRequest accumulator;
    bool cancelled = false;
    bool scheduled = false;
    std::optional<std::int64_t> lastDelivery;
    qtr::rx::Cancellable timer;
    std::optional<qtr::AsyncStream<PendingSyncRequest>::Continuation> feed;
};

PendingSyncProcessor::PendingSyncProcessor(double interval, Handler handler,
                                           std::shared_ptr<qtr::rx::Scheduler> scheduler, qtr::Executor* consumer)
    : interval_(interval),
      handler_(std::move(handler)),
      scheduler_(scheduler ? std::move(scheduler) : qtr::rx::executorScheduler(qtr::globalQueue())),
      consumer_(consumer ? consumer : &qtr::globalQueue()) {}

PendingSyncProcessor::~PendingSyncProcessor() { cancel(); }

void PendingSyncProcessor::startProcessing() {
    // A pipeline left running would keep its consumer waiting on a stream nobody finishes
    // and hand every request to the handler twice.
    cancel();
    auto run = std::make_shared<Run>();
    auto [stream, feed] = qtr::AsyncStream<PendingSyncRequest>::make(qtr::Buffering::unbounded());
    run->feed = feed;
    {
        std::lock_guard lock(mutex_);
        run_ = run;
    }
    auto consume = [](qtr::AsyncStream<PendingSyncRequest> requests, Handler handler,
                      std::shared_ptr<std::atomic<std::size_t>> backlog) -> qtr::Task<void> {
        while (auto request = co_await requests.next()) {
            auto outcome = co_await qtr::attempt([&] { return handler(std::move(*request)); });
            if (!outcome) QTR_LOG_ERROR(layerSync(), "Synchronisation failed: {}", outcome.errorMessage());
            backlog->fetch_sub(1);
        }
        QTR_LOG_DEBUG(layerSync(), "PendingSync stream finished");
    };
    qtr::spawn(*consumer_, consume(std::move(stream), handler_, backlog_));
}

// A delivery hands on everything merged until that moment, so requests that arrive before it
// leaves travel in it; the next delivery waits until an interval after this one.
void PendingSyncProcessor::send(const PendingSyncRequest& request) {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        run = run_;
    }
    if (!run) return;
    std::lock_guard lock(run->mutex);
    if (run->cancelled) return;
    run->accumulator = run->accumulator.merged(request);
    if (run->scheduled) return;
    run->scheduled = true;
    const auto interval =
        qtr::durationFromSeconds(interval_, "synchronisation interval").value_or(std::chrono::milliseconds(33));
    const auto now = scheduler_->now();
    const auto wait = run->lastDelivery ? std::max<std::int64_t>(0, *run->lastDelivery + interval.count() - now) : 0;
    std::weak_ptr<Run> weakRun = run;
    const auto backlog = backlog_;
    const auto scheduler = scheduler_;
    run->timer = scheduler_->scheduleAfter(qtr::Nanoseconds(wait), [weakRun, backlog, scheduler] {
        auto r = weakRun.lock();
        if (!r) return;
        std::lock_guard lock(r->mutex);
        r->scheduled = false;
        if (r->cancelled) return;
        r->lastDelivery = scheduler->now();
        auto delivered = std::exchange(r->accumulator, PendingSyncRequest{});
        if (r->feed->yield(std::move(delivered)) == qtr::YieldResult::terminated) return;
        const auto waiting = backlog->fetch_add(1) + 1;
        if (waiting > kBacklogWarning)
            QTR_LOG_WARNING(layerSync(), "PendingSync backlog: {} synchronisations waiting", waiting);
    });
}

void PendingSyncProcessor::cancel() {
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(mutex_);
        run = std::move(run_);
    }
    if (!run) return;
    {
        std::lock_guard lock(run->mutex);
        run->cancelled = true;
        QTR_LOG_DEBUG(layerSync(), "PendingSync stream cancelled (via receiveCancel:)");
        run->feed->finish();
        run->accumulator = {};
    }
    run->timer.cancel();
}

}  // namespace dovovo
