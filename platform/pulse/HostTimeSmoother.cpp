#include "platform/pulse/HostTimeSmoother.h"

#include <algorithm>
#include <cmath>

namespace qtr::platform {

std::uint64_t HostTimeSmoother::smooth(std::uint64_t measuredNs, std::uint64_t frame, double rate) {
    const double measured = static_cast<double>(measuredNs);
    const auto anchor = [&](double host) {
        anchored_ = true;
        anchorHost_ = host;
        anchorFrame_ = frame;
        offsetRun_ = 0;
        offsetSum_ = 0;
        return static_cast<std::uint64_t>(std::max(0.0, host));
    };
    if (!anchored_ || !(rate > 0)) return anchor(measured);
    const double predicted = anchorHost_ + (static_cast<double>(frame) - static_cast<double>(anchorFrame_)) * 1e9 / rate;
    const double error = measured - predicted;
    if (std::fabs(error) > kJumpNanoseconds) return anchor(measured);
    if (std::fabs(error) > kOffsetNanoseconds) {
        if (offsetRun_ > 0 && (error > 0) != (offsetSum_ > 0)) {
            offsetRun_ = 0;
            offsetSum_ = 0;
        }
        offsetSum_ += error;
        if (++offsetRun_ >= kOffsetCallbacks) return anchor(predicted + offsetSum_ / offsetRun_);
    } else {
        offsetRun_ = 0;
        offsetSum_ = 0;
    }
    const double step = std::clamp(error * kGain, -kMaxStepNanoseconds, kMaxStepNanoseconds);
    anchorHost_ += step;
    return static_cast<std::uint64_t>(std::max(0.0, predicted + step));
}

}  // namespace qtr::platform
