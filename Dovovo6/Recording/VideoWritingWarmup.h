// The start of a recording: nothing is written until every expected input ("audio",
// "video") has delivered a buffer and then the primary input delivers one. That buffer's
// time is every input's origin, so buffers of one host time get one recording time. After
// the warm-up, buffer times become recording times (time since the origin).
//
// A watchdog ticks every `timeout` seconds (the writer uses 3) and calls the failure
// handler at the first tick that finds an expected input without any buffer. An input
// allowed to join late (the writer's "audio" beside its "video": sound that comes late or
// never must not cost the picture) is not waited for: the first primary buffer that finds
// every other input ready completes the warm-up, and the late input's buffers count from
// that same origin whenever they come (a sound that joins 4 s in is written at 4 s).
//
// Threads: every operation is serialised on the warm-up's own lock, so the check and the
// update of a buffer's write time happen in one step; the handlers run outside it. The
// watchdog runs on the given scheduler and holds the warm-up weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "platform/media/MediaTime.h"

namespace dovovo {

using qtr::platform::MediaTime;

// The frame statistics of one input. An invalid lastFrameWriteTime stands for minus
// infinity (invalid times order before every valid one).
struct DOVOVO6_EXPORT V6VideoWriterFrameInfo {
    std::string name;
    std::int64_t numberFramesObserved = 0;
    std::int64_t numberFramesWritten = 0;
    MediaTime firstFrameTime = MediaTime::invalid();
    MediaTime lastFrameWriteTime = MediaTime::invalid();
    MediaTime knownLatency = MediaTime::zero(1000);

    bool haveSufficientTimingToStart() const { return firstFrameTime.isValid() && knownLatency.isValid(); }
    std::string description() const;
    std::string debugDescription() const;
};

// The answer of the write-time check.
struct DOVOVO6_EXPORT RetimedTimeVerdict {
    enum class Kind { validTime = 0, invalidTime = 1, noTime = 2 };
    Kind kind = Kind::noTime;
    std::optional<MediaTime> time;
    static RetimedTimeVerdict valid(MediaTime t) { return {Kind::validTime, t}; }
    static RetimedTimeVerdict invalid(MediaTime t) { return {Kind::invalidTime, t}; }
    static RetimedTimeVerdict none() { return {Kind::noTime, std::nullopt}; }
    friend bool operator==(const RetimedTimeVerdict&, const RetimedTimeVerdict&) = default;
};

class DOVOVO6_EXPORT VideoWritingWarmup : public std::enable_shared_from_this<VideoWritingWarmup> {
public:
    class NoInputsSpecified : public std::runtime_error {
    public:
        NoInputsSpecified() : std::runtime_error("noInputsSpecified") {}
    };
    using CompletionHandler = std::function<qtr::Task<void>()>;
    using FailureHandler = std::function<qtr::Task<void>(std::string message, std::exception_ptr error)>;

    // Throws NoInputsSpecified for an empty list. `now` is the host clock (tests: a manual
    // clock); `scheduler` runs the watchdog (default: real time on the global queue).
    static std::shared_ptr<VideoWritingWarmup> make(std::vector<std::string> expectedInputs,
                                                    std::function<MediaTime()> now = nullptr,
                                                    std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);
    ~VideoWritingWarmup();

    // Counters written, origins and handlers forgotten; the warming-up flag and the
    // watchdog stay as they are.
    void reset();
    void setHandlers(CompletionHandler complete, FailureHandler timedOut);
    // `name` (an expected input) may join after the warm-up; see above.
    void allowLateInput(const std::string& name);
    // True once the warm-up completed before a late input had delivered anything.
    bool lateInputsWaived() const;
    // Starts (or replaces) the watchdog: a tick every `timeout` seconds, the first one
    // after one period.
    void beginAbortTimer(double timeout);

    // True while still warming up. `checkCompletion`: this is the primary input.
    qtr::Task<bool> frameReceived(std::string name, MediaTime time, bool checkCompletion);
    // Recording time of a buffer (none before every input is ready or for unknown names).
    std::optional<MediaTime> retimedTime(const std::string& name, MediaTime time) const;
    // The write-time check: valid times later than the input's last written time are
    // counted as written.
    RetimedTimeVerdict checkFrameForWriting(const std::string& name, std::optional<MediaTime> retimedTime);

    bool isWarmingUp() const;
    bool allInputsReady() const;
    std::optional<V6VideoWriterFrameInfo> stats(const std::string& name) const;
    MediaTime hostTimeAtWhichStartOccurred() const;
    std::string statusDescription() const;
    bool watchdogRunning() const;

private:
    VideoWritingWarmup(std::vector<std::string> inputs, std::function<MediaTime()> now,
                       std::shared_ptr<qtr::rx::Scheduler> scheduler);
    // Every input ready, those allowed to join late aside.
    bool allReadyLocked() const;
    bool isLateLocked(const std::string& name) const;
    std::string statusDescriptionLocked() const;
    void tick(double timeout);
    void cancelWatchdogLocked();
    void armWatchdogLocked(double timeout);

    const std::vector<std::string> expectedInputs_;
    std::function<MediaTime()> now_;
    std::shared_ptr<qtr::rx::Scheduler> scheduler_;
    mutable std::mutex mutex_;
    bool isWarmingUp_ = true;
    bool haveTriggeredStart_ = false;
    MediaTime hostTimeAtWhichStartOccurred_ = MediaTime::zero(1000);
    std::map<std::string, V6VideoWriterFrameInfo> stats_;
    std::vector<std::string> lateInputs_;
    bool lateWaived_ = false;
    CompletionHandler complete_;
    FailureHandler timedOut_;
    std::optional<qtr::rx::Cancellable> watchdog_;
    std::uint64_t watchdogGeneration_ = 0;
};

}  // namespace dovovo
