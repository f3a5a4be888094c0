#include "QTRAudio2/Buffers/SampleClockFollower.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace qtr {

SampleClockFollower::SampleClockFollower(double nominalRate) { setNominalRate(nominalRate); }

void SampleClockFollower::setNominalRate(double rate) {
    nominalRate_ = std::isfinite(rate) && rate > 0 ? rate : 48000;
    reset();
}

void SampleClockFollower::reset() {
    started_ = false;
    awayInARow_ = 0;
    offsetRun_ = 0;
    nanosecondsPerFrame_ = 1e9 / nominalRate_;
}

std::uint64_t SampleClockFollower::coast(std::uint32_t frames) {
    const double stamped = next_;
    next_ += nanosecondsPerFrame_ * std::max<std::uint32_t>(frames, 1);
    return static_cast<std::uint64_t>(std::max(0.0, stamped));
}

std::uint64_t SampleClockFollower::follow(std::uint64_t measuredHostNs, std::uint32_t frames) {
    const double measured = static_cast<double>(measuredHostNs);
    const double n = std::max<std::uint32_t>(frames, 1);
    if (!started_) {
        started_ = true;
        ++restarts_;
        awayInARow_ = 0;
        offsetRun_ = 0;
        elapsed_ = 0;
        next_ = measured + nanosecondsPerFrame_ * n;
        return measuredHostNs;
    }
    const double error = measured - next_;
    if (std::fabs(error) > kJumpNanoseconds) {
        if (++awayInARow_ >= kJumpBuffers) {
            // The stream itself jumped: start again from here, keeping the rate learnt.
            started_ = false;
            const double rate = nanosecondsPerFrame_;
            const std::uint64_t restarted = follow(measuredHostNs, frames);
            nanosecondsPerFrame_ = rate;
            next_ = measured + rate * n;
            return restarted;
        }
        // One outlier: the buffer keeps its place on the loop's time line.
        const double stamped = next_;
        next_ += nanosecondsPerFrame_ * n;
        elapsed_ += nanosecondsPerFrame_ * n / 1e9;
        return static_cast<std::uint64_t>(std::max(0.0, stamped));
    }
    awayInARow_ = 0;
    // Measurements that all lie well to one side for a while moved for good (a latency that
    // settled, an upstream time anchored again): the time line steps there instead of
    // closing the distance at the loop's narrow bandwidth for many seconds.
    if (std::fabs(error) > kOffsetNanoseconds) {
        if (offsetRun_ > 0 && (error > 0) != (recentErrors_[0] > 0)) offsetRun_ = 0;  // the other side
        recentErrors_[offsetRun_] = error;
        if (++offsetRun_ >= kOffsetBuffers) {
            // The latest half of the run: a measurement that slid there is nearer its end.
            double mean = 0;
            for (int i = kOffsetBuffers / 2; i < kOffsetBuffers; ++i) mean += recentErrors_[i];
            mean /= kOffsetBuffers - kOffsetBuffers / 2;
            offsetRun_ = 0;
            next_ += mean;
            const double stamped = next_;
            next_ += nanosecondsPerFrame_ * n;
            elapsed_ += nanosecondsPerFrame_ * n / 1e9;
            return static_cast<std::uint64_t>(std::max(0.0, stamped));
        }
    } else {
        offsetRun_ = 0;
    }
    // A second-order loop: b draws the time toward the measurement, c the period.
    const double settled = std::clamp(elapsed_ / kSettleSeconds, 0.0, 1.0);
    const double bandwidth = kStartBandwidthHz + (kBandwidthHz - kStartBandwidthHz) * settled;
    const double bufferPeriod = nanosecondsPerFrame_ * n;
    const double omega = 2 * std::numbers::pi * bandwidth * bufferPeriod / 1e9;
    const double b = std::numbers::sqrt2 * omega;
    const double c = omega * omega;
    const double stamped = next_ + b * error;
    const double nominal = 1e9 / nominalRate_;
    nanosecondsPerFrame_ = std::clamp((bufferPeriod + c * error) / n, nominal * (1 - kMaxRateDeviation),
                                      nominal * (1 + kMaxRateDeviation));
    next_ = stamped + nanosecondsPerFrame_ * n;
    elapsed_ += bufferPeriod / 1e9;
    return static_cast<std::uint64_t>(std::max(0.0, stamped));
}

}  // namespace qtr
