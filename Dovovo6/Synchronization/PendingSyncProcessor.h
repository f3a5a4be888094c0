// Turns the synchroniser's stream of synchronisation requests into a paced sequence of
// passes: requests that arrive close together are merged, at most one merged request leaves
// per interval, and each is handed to the handler only after the previous one returned.
//
//   PendingSyncProcessor processor(1.0 / 30, [](PendingSyncRequest r) -> qtr::Task<void> { ... });
//   processor.startProcessing();
//   processor.send({preset, {}, {"layer array changed"}});
//   processor.cancel();        // requests not yet delivered are dropped
//
// Threads: send() from any thread (it returns once the request is merged); deliveries run
// on the scheduler's executor, the handler on the consumer executor (the global queue by
// default). While passes take longer than the interval, merged requests wait in order; the
// processor counts them and warns once the backlog passes 30.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

struct DOVOVO6_EXPORT PendingSyncRequest {
    std::optional<Preset> preset;
    std::set<QUuid> layers;
    std::set<std::string> context;

    // The newer request's preset when it has one; the unions of the layers and contexts.
    PendingSyncRequest merged(const PendingSyncRequest& other) const;
    bool isEmpty() const { return !preset && layers.empty() && context.empty(); }
    // "SyncRequest(preset: nil, layer: [], context: [])"
    std::string description() const;
    // A byte for the preset's presence, the preset's own hash when set, then the layers and
    // the contexts: equal requests hash equal.
    std::int64_t hashValue() const;
    friend bool operator==(const PendingSyncRequest&, const PendingSyncRequest&) = default;
};

class DOVOVO6_EXPORT PendingSyncProcessor {
public:
    using Handler = std::function<qtr::Task<void>(PendingSyncRequest)>;
    static constexpr std::size_t kBacklogWarning = 30;

    // `scheduler` paces deliveries (tests: a virtual-time scheduler); `consumer` runs the
    // handler. Nothing runs before startProcessing().
    PendingSyncProcessor(double interval, Handler handler, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr,
                         qtr::Executor* consumer = nullptr);
    ~PendingSyncProcessor();
    PendingSyncProcessor(const PendingSyncProcessor&) = delete;
    PendingSyncProcessor& operator=(const PendingSyncProcessor&) = delete;

    // A start while a pipeline runs ends that one first (as cancel() does), so every
    // request is processed once.
    void startProcessing();
    // Dropped unless processing runs.
    void send(const PendingSyncRequest& request);
    // Ends the running pipeline: nothing sent afterwards, or still waiting for its interval,
    // reaches the handler; requests already delivered are still processed.
    void cancel();

    double interval() const { return interval_; }
    // Delivered requests whose pass has not ended yet.
    std::size_t backlog() const { return backlog_->load(); }

private:
    struct Run;
    double interval_;
    Handler handler_;
    std::shared_ptr<qtr::rx::Scheduler> scheduler_;
    qtr::Executor* consumer_;
    std::shared_ptr<std::atomic<std::size_t>> backlog_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::mutex mutex_;
    std::shared_ptr<Run> run_;
};

}  // namespace dovovo
