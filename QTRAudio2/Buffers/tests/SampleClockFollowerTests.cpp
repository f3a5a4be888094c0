#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "QTRAudio2/Buffers/SampleClockFollower.h"

using qtr::SampleClockFollower;

namespace {

constexpr double kRate = 48000;
constexpr std::uint32_t kFrames = 512;

// A device whose frame clock runs `ppm` slow (positive) or fast against the host clock;
// buffer k's first frame enters at start + k * frames / rate * (1 + ppm), measured with
// uniform jitter of +-jitterMs.
struct Device {
    double ppm = 0;
    double jitterMs = 0;
    double jumpAtSeconds = -1;  // the stream skips forward once (frames lost)
    double jumpMs = 0;
    std::mt19937 random{7};
    double truth(int k) const {
        const double t = 5e9 + k * (kFrames / kRate) * 1e9 * (1 + ppm * 1e-6);
        return jumpAtSeconds >= 0 && k * kFrames / kRate >= jumpAtSeconds ? t + jumpMs * 1e6 : t;
    }
    std::uint64_t measured(int k) {
        std::uniform_real_distribution<double> jitter(-jitterMs * 1e6, jitterMs * 1e6);
        return static_cast<std::uint64_t>(truth(k) + jitter(random));
    }
};

}  // namespace

// After the first seconds the stamps lie within a millisecond of the true times and step by
// one buffer at a time, whatever the jitter of the measurements and the drift of the device.
TEST(SampleClockFollower, StampsFollowTheDeviceClockThroughJitter) {
    struct Case {
        std::string name;
        double ppm, jitterMs;
        double allowedMs = 1;  // how far a stamp may lie from the true time
    };
    for (const auto& c : std::vector<Case>{{"steady", 0, 0}, {"jitter", 0, 5}, {"slow", 800, 5}, {"fast", -800, 5},
                                           {"late callbacks", 300, 15, 1.5}}) {
        SCOPED_TRACE(c.name);
        Device device{c.ppm, c.jitterMs};
        SampleClockFollower follower(kRate);
        double worst = 0, worstStep = 0, previous = 0;
        const int buffers = static_cast<int>(60 * kRate / kFrames);  // a minute
        for (int k = 0; k < buffers; ++k) {
            const double stamp = static_cast<double>(follower.follow(device.measured(k), kFrames));
            if (k * kFrames / kRate > 10) {
                worst = std::max(worst, std::fabs(stamp - device.truth(k)));
                const double step = (stamp - previous) - (device.truth(k) - device.truth(k - 1));
                worstStep = std::max(worstStep, std::fabs(step));
            }
            previous = stamp;
        }
        EXPECT_LT(worst, c.allowedMs * 1e6) << "ns off the true time";
        EXPECT_LT(worstStep, 0.2e6) << "ns of uneven step";  // at most ten frames in a buffer's step
        EXPECT_NEAR(follower.estimatedRate(), kRate / (1 + c.ppm * 1e-6), kRate * 50e-6);
        EXPECT_EQ(follower.restarts(), 1u);
    }
}

// A stream that jumps (frames lost) is followed from the jump on within a few buffers; a
// single wild measurement moves nothing.
TEST(SampleClockFollower, JumpsAreTakenAndOutliersIgnored) {
    Device device{0, 1, 20.0, 80};
    SampleClockFollower follower(kRate);
    const int buffers = static_cast<int>(30 * kRate / kFrames);
    const int outlier = static_cast<int>(10 * kRate / kFrames);
    double worstBeforeJump = 0, worstAfter = 0;
    for (int k = 0; k < buffers; ++k) {
        std::uint64_t measured = device.measured(k);
        if (k == outlier) measured += 60'000'000;
        const double stamp = static_cast<double>(follower.follow(measured, kFrames));
        const double seconds = k * kFrames / kRate;
        const double off = std::fabs(stamp - device.truth(k));
        if (seconds > 5 && seconds < 20) worstBeforeJump = std::max(worstBeforeJump, off);
        if (seconds > 20.2) worstAfter = std::max(worstAfter, off);
    }
    EXPECT_LT(worstBeforeJump, 1e6);  // the outlier at 10 s did not move the stamps
    EXPECT_LT(worstAfter, 1.5e6);
    EXPECT_EQ(follower.restarts(), 2u);
    // Without measurements it goes on evenly; reset forgets.
    const std::uint64_t a = follower.coast(kFrames), b = follower.coast(kFrames);
    EXPECT_NEAR(static_cast<double>(b - a), kFrames / kRate * 1e9, 1e4);
    follower.reset();
    EXPECT_FALSE(follower.locked());
    EXPECT_EQ(follower.follow(123'456'789, kFrames), 123'456'789u);
}

// Measurements that slide to a new offset over a second or two (a sound server that settles
// its latency after a start, an upstream smoother catching up 0.2 ms a buffer) are followed
// without the loop winding up its rate, and a step stays no step of the loop's for seconds:
// half a second after they have settled, the stamps lie close to them and stay there
// instead of swinging past by many milliseconds for tens of seconds.
TEST(SampleClockFollower, ASlidingOffsetDoesNotSwingTheStamps) {
    struct Case {
        std::string name;
        double offsetMs;   // where the measurements end up, against where they began
        double slideMsPerBuffer;
    };
    for (const auto& c : std::vector<Case>{{"earlier, slid at 0.2 ms a buffer", -16, 0.2},
                                           {"later, slid at 0.2 ms a buffer", 16, 0.2},
                                           {"later, slid at 1 ms a buffer", 18, 1.0},
                                           {"a step of 8 ms", 8, 8.0},
                                           {"a step of 6 ms earlier", -6, 6.0}}) {
        SCOPED_TRACE(c.name);
        SampleClockFollower follower(kRate);
        const double period = kFrames / kRate * 1e9;
        const int buffers = static_cast<int>(40 * kRate / kFrames);
        double offset = 0, worstAfter = 0;
        // Half a second after the measurements have settled.
        const double settled = 5 + std::fabs(c.offsetMs) / c.slideMsPerBuffer * kFrames / kRate + 0.5;
        for (int k = 0; k < buffers; ++k) {
            const double seconds = k * kFrames / kRate;
            if (seconds >= 5 && offset != c.offsetMs) {  // once the loop has narrowed
                const double step = std::copysign(c.slideMsPerBuffer, c.offsetMs);
                offset = std::fabs(offset + step) >= std::fabs(c.offsetMs) ? c.offsetMs : offset + step;
            }
            const double measured = 5e9 + k * period + offset * 1e6;
            const double stamp = static_cast<double>(follower.follow(static_cast<std::uint64_t>(measured), kFrames));
            if (seconds > settled) worstAfter = std::max(worstAfter, std::fabs(stamp - measured));
        }
        EXPECT_LT(worstAfter, 2e6) << "ns between stamps and settled measurements";
        EXPECT_NEAR(follower.estimatedRate(), kRate, kRate * 50e-6);
    }
}
