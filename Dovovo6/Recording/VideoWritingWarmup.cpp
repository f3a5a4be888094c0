#include "Dovovo6/Recording/VideoWritingWarmup.h"

#include <algorithm>
#include <chrono>

#include "Dovovo6/Recording/RecordingLogging.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

using recording::videoLog;

std::string V6VideoWriterFrameInfo::description() const {
    return "V6VideoWriterFrameInfo(name: " + name + ", numberFramesObserved: " + std::to_string(numberFramesObserved) +
           ", numberFramesWritten: " + std::to_string(numberFramesWritten) +
           ", firstFrameTime: " + firstFrameTime.description() +
           ", lastFrameWriteTime: " + lastFrameWriteTime.description() + ", knownLatency: " + knownLatency.description() +
           ")";
}

std::string V6VideoWriterFrameInfo::debugDescription() const {
    return "V6VideoWriterFrameInfo(name: " + name +
           ", haveSufficientTimingToStart: " + (haveSufficientTimingToStart() ? "true" : "false") +
           ", #observed: " + std::to_string(numberFramesObserved) + ", #written: " + std::to_string(numberFramesWritten) +
           ", firstFrameTime: " + firstFrameTime.description() +
           ", lastFrameWriteTime: " + lastFrameWriteTime.description() + ", knownLatency: " + knownLatency.description() +
           ")";
}

std::shared_ptr<VideoWritingWarmup> VideoWritingWarmup::make(std::vector<std::string> expectedInputs,
                                                             std::function<MediaTime()> now,
                                                             std::shared_ptr<qtr::rx::Scheduler> scheduler) {
    if (expectedInputs.empty()) throw NoInputsSpecified();
    if (!now) now = [] { return MediaTime::hostNow(); };
    if (!scheduler) scheduler = qtr::rx::executorScheduler(qtr::globalQueue());
    return std::shared_ptr<VideoWritingWarmup>(
        new VideoWritingWarmup(std::move(expectedInputs), std::move(now), std::move(scheduler)));
}

VideoWritingWarmup::VideoWritingWarmup(std::vector<std::string> inputs, std::function<MediaTime()> now,
                                       std::shared_ptr<qtr::rx::Scheduler> scheduler)
    : expectedInputs_(std::move(inputs)), now_(std::move(now)), scheduler_(std::move(scheduler)) {
    for (const auto& name : expectedInputs_) {
        if (stats_.contains(name)) continue;
        V6VideoWriterFrameInfo info;
        info.name = name;
        stats_.emplace(name, info);
    }
}

VideoWritingWarmup::~VideoWritingWarmup() {
    std::lock_guard lock(mutex_);
    cancelWatchdogLocked();
}

void VideoWritingWarmup::reset() {
    std::lock_guard lock(mutex_);
    haveTriggeredStart_ = false;
    for (const auto& name : expectedInputs_) {
        auto it = stats_.find(name);
        if (it == stats_.end()) continue;
        it->second.numberFramesWritten = 0;
        it->second.firstFrameTime = MediaTime::invalid();
        it->second.lastFrameWriteTime = MediaTime::zero(1000) - MediaTime{1000, 1000};
        it->second.knownLatency = MediaTime::zero(1000);
    }
    complete_ = nullptr;
    timedOut_ = nullptr;
}

void VideoWritingWarmup::setHandlers(CompletionHandler complete, FailureHandler timedOut) {
    std::lock_guard lock(mutex_);
    complete_ = std::move(complete);
    timedOut_ = std::move(timedOut);
}

void VideoWritingWarmup::allowLateInput(const std::string& name) {
    std::lock_guard lock(mutex_);
    if (std::find(expectedInputs_.begin(), expectedInputs_.end(), name) == expectedInputs_.end()) return;
    if (std::find(lateInputs_.begin(), lateInputs_.end(), name) == lateInputs_.end()) lateInputs_.push_back(name);
}

bool VideoWritingWarmup::lateInputsWaived() const {
    std::lock_guard lock(mutex_);
    return lateWaived_;
}

bool VideoWritingWarmup::isLateLocked(const std::string& name) const {
    return std::find(lateInputs_.begin(), lateInputs_.end(), name) != lateInputs_.end();
}

bool VideoWritingWarmup::allReadyLocked() const {
    // An input allowed to join late never holds the start: the picture is recorded from its
    // first buffer, and the late input's buffers land at their own times when they come.
    for (const auto& name : expectedInputs_) {
        if (isLateLocked(name)) continue;
        auto it = stats_.find(name);
        if (it == stats_.end() || !it->second.haveSufficientTimingToStart()) return false;
    }
    return true;
}

bool VideoWritingWarmup::allInputsReady() const {
    std::lock_guard lock(mutex_);
    return allReadyLocked();
}

bool VideoWritingWarmup::isWarmingUp() const {
    std::lock_guard lock(mutex_);
    return isWarmingUp_;
}

MediaTime VideoWritingWarmup::hostTimeAtWhichStartOccurred() const {
    std::lock_guard lock(mutex_);
    return hostTimeAtWhichStartOccurred_;
}

std::optional<V6VideoWriterFrameInfo> VideoWritingWarmup::stats(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = stats_.find(name);
    if (it == stats_.end()) return std::nullopt;
    return it->second;
}

bool VideoWritingWarmup::watchdogRunning() const {
    std::lock_guard lock(mutex_);
    return watchdog_.has_value();
}

qtr::Task<bool> VideoWritingWarmup::frameReceived(std::string name, MediaTime time, bool checkCompletion) {
    CompletionHandler complete;
    FailureHandler failure;
    {
        std::lock_guard lock(mutex_);
        if (auto it = stats_.find(name); it != stats_.end()) {
            ++it->second.numberFramesObserved;
            if (!it->second.firstFrameTime.isValid()) it->second.firstFrameTime = time;
        }
        if (!checkCompletion) co_return isWarmingUp_;
        // The completion check.
        if (!allReadyLocked()) co_return true;
        if (haveTriggeredStart_) co_return false;
        isWarmingUp_ = false;
        haveTriggeredStart_ = true;
        hostTimeAtWhichStartOccurred_ = now_().convertScale(1000);
        cancelWatchdogLocked();
        std::string missing;
        for (const auto& input : lateInputs_) {
            auto it = stats_.find(input);
            if (it != stats_.end() && it->second.numberFramesObserved == 0) missing += (missing.empty() ? "" : ", ") + input;
        }
        if (!missing.empty()) {
            lateWaived_ = true;
            QTR_LOG_WARNING(videoLog(), "Nothing from {} yet: recording without it until it comes", missing);
        }
        // Every input counts from this buffer: a sound and a picture of the same host time
        // land at the same recording time.
        for (auto& [input, info] : stats_) info.firstFrameTime = time;
        complete = complete_;
        failure = timedOut_;
    }
    std::exception_ptr error;
    if (complete) error = (co_await qtr::attempt([&] { return complete(); })).error();
    if (error && failure) {
        auto handled = co_await qtr::attempt([&] { return failure("Could not start after warmup complete", error); });
        if (!handled) QTR_LOG_ERROR(videoLog(), "Could not call warmup failure handler: {}", handled.errorMessage());
    }
    co_return false;
}

std::optional<MediaTime> VideoWritingWarmup::retimedTime(const std::string& name, MediaTime time) const {
    std::lock_guard lock(mutex_);
    if (!allReadyLocked()) return std::nullopt;
    auto it = stats_.find(name);
    if (it == stats_.end()) return std::nullopt;
    return (time - it->second.firstFrameTime) - it->second.knownLatency;
}

RetimedTimeVerdict VideoWritingWarmup::checkFrameForWriting(const std::string& name,
                                                            std::optional<MediaTime> retimedTime) {
    if (!retimedTime) return RetimedTimeVerdict::none();
    std::lock_guard lock(mutex_);
    auto it = stats_.find(name);
    if (it == stats_.end()) return RetimedTimeVerdict::valid(*retimedTime);
    const auto t = *retimedTime;
    if (!(t >= MediaTime::zero(1000)) || !(t > it->second.lastFrameWriteTime)) return RetimedTimeVerdict::invalid(t);
    ++it->second.numberFramesWritten;
    it->second.lastFrameWriteTime = t;
    return RetimedTimeVerdict::valid(t);
}

std::string VideoWritingWarmup::statusDescriptionLocked() const {
    std::vector<std::string> items;
    std::string names;
    for (std::size_t i = 0; i < expectedInputs_.size(); ++i) names += (i ? ", " : "") + expectedInputs_[i];
    items.push_back("Named buffers: " + names + "\n");
    for (const auto& name : expectedInputs_) {
        auto it = stats_.find(name);
        items.push_back(" - [" + name + "] - " + (it == stats_.end() ? "[stats is nil]" : it->second.debugDescription()) +
                        "\n");
    }
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "\n" : "") + items[i];
    return text;
}

std::string VideoWritingWarmup::statusDescription() const {
    std::lock_guard lock(mutex_);
    return statusDescriptionLocked();
}

void VideoWritingWarmup::cancelWatchdogLocked() {
    if (!watchdog_) return;
    ++watchdogGeneration_;
    auto c = std::move(*watchdog_);
    watchdog_.reset();
    c.cancel();
    QTR_LOG_DEBUG(videoLog(), "Warmup stream cancelled (via receiveCancel:)");
}

void VideoWritingWarmup::beginAbortTimer(double timeout) {
    std::lock_guard lock(mutex_);
    cancelWatchdogLocked();
    armWatchdogLocked(timeout);
}

void VideoWritingWarmup::armWatchdogLocked(double timeout) {
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(timeout * 1e9));
    const auto generation = ++watchdogGeneration_;
    std::weak_ptr<VideoWritingWarmup> weak = weak_from_this();
    watchdog_ = scheduler_->scheduleAfter(period, [weak, timeout, generation] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (generation != self->watchdogGeneration_) return;
        }
        self->tick(timeout);
    });
}

void VideoWritingWarmup::tick(double timeout) {
    FailureHandler failure;
    std::string description;
    {
        std::lock_guard lock(mutex_);
        if (!watchdog_) return;
        if (allReadyLocked()) {
            // Every input delivered: keep ticking until the completion ends the watchdog.
            watchdog_.reset();
            armWatchdogLocked(timeout);
            return;
        }
        watchdog_.reset();
        ++watchdogGeneration_;
        description = statusDescriptionLocked();
        failure = timedOut_;
    }
    QTR_LOG_ERROR(videoLog(), "No frames received in 3 seconds - aborting recording. Debug: {}", description);
    QTR_LOG_INFO(videoLog(), "Warmup task/stream finished");
    if (!failure) return;
    qtr::spawn(qtr::globalQueue(), [](FailureHandler handler, std::string message) -> qtr::Task<void> {
        co_await handler(std::move(message), nullptr);
    }(std::move(failure), "Timed out while waiting for expected frames\n" + description));
}

}  // namespace dovovo
