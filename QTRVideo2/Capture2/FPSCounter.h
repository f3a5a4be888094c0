// Frame-rate measurement: the lock-free logic any thread may feed, and an observable
// counter that publishes the measured rate on the main queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT FPSCounterLogic {
public:
    using Clock = std::function<std::int64_t()>;  // nanoseconds; the host clock by default
    // Throws std::invalid_argument for an interval that is not a positive number.
    FPSCounterLogic(double interval, std::optional<std::string> name, bool logging, Clock clock = {});

    // Counts one frame; answers the new rate when one was just computed, else NaN.
    double anotherFrame();
    std::int64_t totalFrameCount() const { return total_.load(); }
    // The last rate computed.
    double storedRate() const { return static_cast<double>(rateTimes10000_.load()) / 10000.0; }

private:
    double interval_;
    std::optional<std::string> name_;
    bool logging_;
    Clock clock_;
    std::atomic<std::int64_t> frames_{0}, total_{0}, rateTimes10000_{0}, lastComputation_{0};
};

class QTR_VIDEO2_EXPORT FPSCounter : public std::enable_shared_from_this<FPSCounter> {
public:
    static std::shared_ptr<FPSCounter> make(double interval, std::optional<std::string> name, bool logging,
                                            FPSCounterLogic::Clock clock = {});
    // Safe from any thread; a new rate reaches `fps` through the main queue.
    void anotherFrame();
    double fps() const { return fps_.value(); }
    rx::Publisher<double> fpsPublisher() const { return fps_.publisher(); }
    std::int64_t totalFrameCount() const { return logic_.totalFrameCount(); }

private:
    FPSCounter(double interval, std::optional<std::string> name, bool logging, FPSCounterLogic::Clock clock);
    FPSCounterLogic logic_;
    rx::CurrentValueSubject<double> fps_{0.0};
};

}  // namespace qtr
