// Rate shaping: at most one folded value per interval reaches an asynchronous handler,
// and handler calls never overlap.
//
//   qtr::QTRThrottler<qtr::VoidThrottleable> layout(0.1, nullptr, "layout",
//       [this](qtr::VoidThrottleable) -> qtr::Task<void> { co_await relayout(); });
//   layout.start();
//   layout.acceptMoreWork({});      // as often as you like
//
// Values sent are merged into an accumulator in the sender's context; the throttle
// (latest value per interval) runs on the throttler's queue; emitted values wait in an
// unbounded stream for one consuming task that awaits the handler for each in order.
// Values sent before start() or after stop() are lost.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {

// A signal without data.
struct QTR_SHARED2_EXPORT VoidThrottleable {
    VoidThrottleable merge(const VoidThrottleable&) const { return {}; }
};

// How a throttled type starts empty and folds in a newer value. Types with a `merge`
// member use it; doubles add up (the amount accumulated over the interval).
template <class T>
struct Throttleable {
    static T empty() { return T{}; }
    static T merge(const T& accumulated, const T& newer) { return accumulated.merge(newer); }
};
template <>
struct Throttleable<double> {
    static double empty() { return 0.0; }
    static double merge(double accumulated, double newer) { return accumulated + newer; }
};

// The serial queue on which the application creates and drives its throttlers:
// "com.qtr.ThrottlerActor" of `actors`.
struct QTR_SHARED2_EXPORT ThrottlerActor {
    static SerialQueue& of(ActorFactory& actors);
};

namespace detail {
QTR_SHARED2_EXPORT std::int64_t nextThrottlerNumber();
QTR_SHARED2_EXPORT Nanoseconds throttleInterval(double seconds, std::string_view what);
}  // namespace detail

template <class T>
class QTRThrottler {
public:
    using Handler = std::function<Task<void>(T)>;

    QTRThrottler(double interval, Executor* queue, std::string name, Handler handler = {})
        : interval_(interval),
          uniqueNum_(detail::nextThrottlerNumber()),
          name_(std::move(name)),
          shared_(std::make_shared<Shared>()) {
        shared_->handler = std::move(handler);
        if (queue) {
            queue_ = queue;
        } else {
            ownQueue_ = std::make_unique<SerialQueue>("com.qtr.throttler");
            queue_ = ownQueue_.get();
        }
    }
    ~QTRThrottler() {
        stop();
        QTR_LOG_VERBOSE(Shared2::timing(), "QTRThrottler deinit");
    }
    QTRThrottler(const QTRThrottler&) = delete;
    QTRThrottler& operator=(const QTRThrottler&) = delete;

    void setAsyncClosure(Handler handler) {
        std::lock_guard lock(shared_->mutex);
        shared_->handler = std::move(handler);
    }

    // Builds one more pipeline (callers start once).
    void start() {
        auto made = AsyncStream<T>::make(Buffering::unbounded());
        auto feed = made.second;
        auto accumulator = std::make_shared<Accumulator>();
        // The throttle only times the emissions; each emission takes everything folded so
        // far in one step, so no value is lost or counted twice when a sender folds while
        // the queue emits.
        auto folded = publisher_.publisher().map([accumulator](const T& v) {
            std::lock_guard lock(accumulator->mutex);
            accumulator->value = Throttleable<T>::merge(accumulator->value, v);
            ++accumulator->folded;
            return accumulator->folded;
        });
        rx::Cancellable sub =
            folded.throttle(detail::throttleInterval(interval_, name_), rx::executorScheduler(*queue_), true)
                .sink(
                    [feed, accumulator](std::uint64_t) {
                        std::optional<T> taken;
                        {
                            std::lock_guard lock(accumulator->mutex);
                            if (accumulator->folded == accumulator->taken) return;  // already emitted
                            accumulator->taken = accumulator->folded;
                            taken = std::exchange(accumulator->value, Throttleable<T>::empty());
                        }
                        feed.yield(std::move(*taken));
                    },
                    [feed](rx::Completion) {
                        QTR_LOG_DEBUG(Shared2::timing(), "Throttling stream cancelled (via receiveCompletion:)");
                        feed.finish();
                    });
        {
            std::lock_guard lock(pipelinesMutex_);
            pipelines_.push_back(Pipeline{std::move(sub), feed});
        }
        spawn(globalQueue(), consume(std::move(made.first), shared_));
    }

    // Cancels every pipeline; values already in a stream are still handled.
    void stop() {
        std::vector<Pipeline> pipelines;
        {
            std::lock_guard lock(pipelinesMutex_);
            pipelines.swap(pipelines_);
        }
        for (auto& p : pipelines) {
            p.subscription.cancel();
            QTR_LOG_DEBUG(Shared2::timing(), "Throttling stream cancelled (via receiveCancel:)");
            p.feed.finish();
        }
    }

    void acceptMoreWork(const T& value) { publisher_.send(value); }

    double interval() const { return interval_; }
    std::int64_t uniqueNum() const { return uniqueNum_; }
    const std::string& name() const { return name_; }
    Executor& queue() const { return *queue_; }

private:
    struct Shared {
        std::mutex mutex;
        Handler handler;
    };
    struct Accumulator {
        std::mutex mutex;
        T value = Throttleable<T>::empty();
        std::uint64_t folded = 0;  // values merged so far
        std::uint64_t taken = 0;   // of them, already emitted
    };
    struct Pipeline {
        rx::Cancellable subscription;
        typename AsyncStream<T>::Continuation feed;
    };

    static Task<void> consume(AsyncStream<T> stream, std::shared_ptr<Shared> shared) {
        while (auto value = co_await stream.next()) {
            Handler handler;
            {
                std::lock_guard lock(shared->mutex);
                handler = shared->handler;
            }
            if (handler) co_await handler(std::move(*value));
        }
    }

    const double interval_;
    const std::int64_t uniqueNum_;
    const std::string name_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<SerialQueue> ownQueue_;
    Executor* queue_ = nullptr;
    rx::PassthroughSubject<T> publisher_;
    std::mutex pipelinesMutex_;
    std::vector<Pipeline> pipelines_;
};

}  // namespace qtr
