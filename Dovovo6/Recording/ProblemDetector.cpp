#include "Dovovo6/Recording/ProblemDetector.h"

#include <cmath>

#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

const FrameProblem& FrameProblem::none() {
    static const FrameProblem value{std::nullopt, Problem::unknown};
    return value;
}

std::string caseName(FrameProblem::Problem problem) {
    switch (problem) {
        case FrameProblem::Problem::ok: return "ok";
        case FrameProblem::Problem::stoppedSendingFrames: return "stoppedSendingFrames";
        case FrameProblem::Problem::unknown: break;
    }
    return "unknown";
}

std::string FrameProblem::description() const {
    const std::string layer =
        ownerLayer ? ownerLayer->toString(QUuid::WithoutBraces).toUpper().toStdString() : std::string("nil");
    return "Layer: " + layer + ", problem: " + caseName(problem);
}

std::size_t qHash(const FrameProblem& problem, std::size_t seed) {
    const std::size_t layer = problem.ownerLayer ? qHash(*problem.ownerLayer, seed) : seed ^ 0x9e3779b9u;
    return layer ^ (static_cast<std::size_t>(problem.problem) + 0x9e3779b9u + (layer << 6) + (layer >> 2));
}

std::shared_ptr<ProblemDetector> ProblemDetector::make(QUuid layerID, double secondsToReachStableState,
                                                       double emitProblemIfNoFramesAfterSeconds, Clock clock,
                                                       qtr::Executor* scheduler) {
    return std::shared_ptr<ProblemDetector>(new ProblemDetector(layerID, secondsToReachStableState,
                                                                emitProblemIfNoFramesAfterSeconds, std::move(clock),
                                                                scheduler));
}

ProblemDetector::ProblemDetector(QUuid layerID, double stable, double silence, Clock clock, qtr::Executor* scheduler)
    : clock_(clock ? std::move(clock)
                   : Clock([timers = scheduler ? &scheduler->timers() : &qtr::hostTimers()] { return timers->now(); })),
      secondsToReachStableState_(stable),
      emitProblemIfNoFramesAfterSeconds_(silence),
      layerID_(layerID),
      queue_("com.qtr.ProblemDetector", scheduler),
      problemQueue_("com.rivuzov.problem.detection", scheduler),
      lastFrameTime_(clock_()),
      fpsLogic_(1.0, std::nullopt, false, clock_) {}

ProblemDetector::~ProblemDetector() { checkTimer_.reset(); }

qtr::rx::Publisher<FrameProblem> ProblemDetector::problems() const { return problems_.publisher().removeDuplicates(); }

double ProblemDetector::secondsSinceLastFrameTime() const {
    return static_cast<double>(clock_() - lastFrameTime_) / 1e9;
}

void ProblemDetector::startChecking() {
    std::weak_ptr<ProblemDetector> weak = weak_from_this();
    auto timer = std::make_unique<qtr::QTRTimer2>(
        // The tick holds the detector while it hands the check to the detector's queue: its
        // owner may let go meanwhile, and the tick's reference can then be the last one (the
        // destructor, run here, does not wait for the tick it runs in).
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            qtr::spawn(self->problemQueue_, [](std::weak_ptr<ProblemDetector> weak) -> qtr::Task<void> {
                if (auto self = weak.lock()) co_await self->check();
            }(weak));
        },
        1.0f, false, &problemQueue_);
    // The old timer goes on the detector's queue, where restart() touches it too.
    queue_.sync([&] {
        checkTimer_ = std::move(timer);
        checkTimer_->start();
    });
}

qtr::Task<void> ProblemDetector::restart() {
    co_await qtr::on(queue_);
    if (checkTimer_) checkTimer_->stop();
    cancellables_.cancelAll();
    std::lock_guard lock(frameMutex_);
    isStable_ = false;
    lastFrameTime_ = clock_();
}

bool ProblemDetector::frameSettles() {
    std::lock_guard lock(frameMutex_);
    const double rate = fpsLogic_.anotherFrame();
    if (isStable_) {
        lastFrameTime_ = clock_();
        return false;
    }
    // NaN (no rate on this frame) fails the comparison.
    if (!(rate > 0 && std::abs(secondsSinceLastFrameTime()) > secondsToReachStableState_)) return false;
    isStable_ = true;
    lastFrameTime_ = clock_();
    return true;
}

void ProblemDetector::noteFrame() {
    if (!frameSettles()) return;
    // Reports leave from the detector's queue, in order with the checks' reports.
    std::weak_ptr<ProblemDetector> weak = weak_from_this();
    queue_.post([weak] {
        if (auto self = weak.lock()) self->problems_.send(FrameProblem{self->layerID_, FrameProblem::Problem::ok});
    });
}

qtr::Task<void> ProblemDetector::frameArrived() {
    co_await qtr::on(queue_);
    if (frameSettles()) problems_.send(FrameProblem{layerID_, FrameProblem::Problem::ok});
}

qtr::Task<void> ProblemDetector::check() {
    co_await qtr::on(queue_);
    {
        std::lock_guard lock(frameMutex_);
        if (!isStable_) co_return;
        if (!(secondsSinceLastFrameTime() > emitProblemIfNoFramesAfterSeconds_)) co_return;
        isStable_ = false;
        lastFrameTime_ = clock_();
    }
    if (problems_.value().problem != FrameProblem::Problem::stoppedSendingFrames)
        problems_.send(FrameProblem{layerID_, FrameProblem::Problem::stoppedSendingFrames});
}

qtr::Task<bool> ProblemDetector::isStable() {
    co_await qtr::on(queue_);
    std::lock_guard lock(frameMutex_);
    co_return isStable_;
}

}  // namespace dovovo
