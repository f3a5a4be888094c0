// Watches one stream of frames and says when it settles and when it stops.
//
// The stream counts as stable once frames have flowed for `secondsToReachStableState`
// (measured from the creation, a restart or the last silence report, and noticed on a frame
// that completes a one-second rate measurement); a check once a second then reports
// `stoppedSendingFrames` when a stable stream has been silent for more than
// `emitProblemIfNoFramesAfterSeconds`, and the detector settles again from that moment.
// `problems` drops consecutive equal values, so each change of state is seen once.
//
//   auto detector = ProblemDetector::make(layerID);
//   auto sub = detector->problems().sink([](const FrameProblem& p) { log(p.description()); });
//   detector->startChecking();
//   detector->noteFrame();                         // per frame, any thread
//   co_await detector->restart();                  // the stream stopped on purpose
//
// Threads: the frame state (last frame time, stability, rate) is guarded by `frameMutex_`,
// so a frame is noted on its own thread; the rest lives on the detector's own serial queue
// (frameArrived, restart and check hop onto it), and every report leaves from there; the check timer fires on "com.rivuzov.problem.detection" and only
// starts a task that hops over. Both queues run on the scheduler given to make() (the shared
// pool when none), whose clock the timer reads: a test passes a ManualExecutor and moves its
// time. Timer and task hold the detector weakly. An awaiter of
// frameArrived, restart or check goes on on the detector's queue, which goes with the
// detector: hop elsewhere before doing more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Timing/QTRTimer2.h"
#include "QTRVideo2/Capture2/FPSCounter.h"

namespace dovovo {

struct DOVOVO6_EXPORT FrameProblem {
    enum class Problem { unknown, ok, stoppedSendingFrames };

    std::optional<QUuid> ownerLayer;
    Problem problem = Problem::unknown;

    // No layer, unknown.
    static const FrameProblem& none();
    // "Layer: <UUID in upper case>|nil, problem: <case name>"
    std::string description() const;
    friend bool operator==(const FrameProblem&, const FrameProblem&) = default;
};

DOVOVO6_EXPORT std::string caseName(FrameProblem::Problem problem);
DOVOVO6_EXPORT std::size_t qHash(const FrameProblem& problem, std::size_t seed = 0);

class DOVOVO6_EXPORT ProblemDetector : public std::enable_shared_from_this<ProblemDetector> {
public:
    // Nanoseconds of a monotonic clock (by default the scheduler's: the host clock, or a
    // hand-pumped executor's virtual time).
    using Clock = std::function<std::int64_t()>;

    // `scheduler` runs the detector's queues and its check timer and must outlive the
    // detector; null: the shared pool and the host clock.
    static std::shared_ptr<ProblemDetector> make(QUuid layerID, double secondsToReachStableState = 2.0,
                                                 double emitProblemIfNoFramesAfterSeconds = 5.0, Clock clock = {},
                                                 qtr::Executor* scheduler = nullptr);
    ~ProblemDetector();

    // Checks once a second from now on (replacing an earlier timer).
    void startChecking();
    // Stops the checks and settles again from now.
    qtr::Task<void> restart();
    qtr::Task<void> frameArrived();
    // The same on the caller's thread, without a task or a hop (the writer's picture path).
    void noteFrame();
    qtr::Task<void> check();

    qtr::rx::Publisher<FrameProblem> problems() const;
    qtr::Task<bool> isStable();
    QUuid layerID() const { return layerID_; }
    double secondsToReachStableState() const { return secondsToReachStableState_; }
    double emitProblemIfNoFramesAfterSeconds() const { return emitProblemIfNoFramesAfterSeconds_; }

private:
    ProblemDetector(QUuid layerID, double stable, double silence, Clock clock, qtr::Executor* scheduler);
    double secondsSinceLastFrameTime() const;
    // Notes a frame; true when it makes the stream stable.
    bool frameSettles();

    const Clock clock_;
    const double secondsToReachStableState_;
    const double emitProblemIfNoFramesAfterSeconds_;
    const QUuid layerID_;
    qtr::SerialQueue queue_;
    qtr::SerialQueue problemQueue_;

    // On queue_.
    qtr::rx::CancellableSet cancellables_;
    // Guarded by frameMutex_ (with fpsLogic_).
    mutable std::mutex frameMutex_;
    std::int64_t lastFrameTime_ = 0;
    bool isStable_ = false;
    qtr::rx::CurrentValueSubject<FrameProblem> problems_{FrameProblem::none()};
    qtr::FPSCounterLogic fpsLogic_;
    // Last: released first, so no tick outlives the queues.
    std::unique_ptr<qtr::QTRTimer2> checkTimer_;
};

}  // namespace dovovo
