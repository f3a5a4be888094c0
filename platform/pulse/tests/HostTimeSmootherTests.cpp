#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pulse/HostTimeSmoother.h"

using qtr::platform::HostTimeSmoother;

namespace {
constexpr double kRate = 48000;
constexpr std::uint64_t kQuantum = 512;
constexpr double kPeriod = kQuantum / kRate * 1e9;
}  // namespace

// Callback k measures its first frame at truth + offset(k) + jitter. After a latency that
// settles to a new value, the smoothed times reach it within a fraction of a second and
// never step by more than a fraction of a millisecond between callbacks once there; plain
// jitter moves nothing.
TEST(HostTimeSmoother, FollowsASettlingLatencyQuicklyAndJitterNot) {
    struct Case {
        std::string name;
        double offsetMs;   // the measurements' offset from 1 s on (a latency that settled)
        double jitterMs;   // uniform +- jitter of every measurement
        double settledBy;  // seconds after 1 s by which the times lie within 1 ms
    };
    for (const auto& c : std::vector<Case>{{"jitter only", 0, 3, 0},
                                           {"16 ms later", 16, 1, 0.3},
                                           {"16 ms earlier", -16, 1, 0.3},
                                           {"30 ms later", 30, 2, 0.3},
                                           {"a 70 ms drop", -70, 1, 0.1},
                                           {"5 ms: slewed", 5, 0.5, 3}}) {
        SCOPED_TRACE(c.name);
        HostTimeSmoother smoother;
        std::mt19937 random(3);
        std::uniform_real_distribution<double> jitter(-c.jitterMs * 1e6, c.jitterMs * 1e6);
        double worst = 0, worstStep = 0, previous = 0;
        const int callbacks = static_cast<int>(10 * kRate / kQuantum);
        for (int k = 0; k < callbacks; ++k) {
            const double seconds = k * kPeriod / 1e9;
            const double truth = 7e9 + k * kPeriod + (seconds >= 1 ? c.offsetMs * 1e6 : 0);
            const auto measured = static_cast<std::uint64_t>(truth + jitter(random));
            const double smoothed = static_cast<double>(smoother.smooth(measured, k * kQuantum, kRate));
            if (seconds > 1 + c.settledBy) {
                worst = std::max(worst, std::fabs(smoothed - truth));
                if (seconds > 1 + c.settledBy + 0.1) worstStep = std::max(worstStep, std::fabs(smoothed - previous - kPeriod));
            }
            previous = smoothed;
        }
        EXPECT_LT(worst, 1e6) << "ns from the true time once settled";
        EXPECT_LT(worstStep, 0.25e6) << "ns of uneven step";
    }
}

// A single wild measurement moves the time by at most one step; a measurement far away
// anchors at once; reset forgets.
TEST(HostTimeSmoother, OutliersJumpsAndReset) {
    HostTimeSmoother smoother;
    for (std::uint64_t k = 0; k < 100; ++k) smoother.smooth(1'000'000'000 + k * kPeriod, k * kQuantum, kRate);
    const double expected = 1e9 + 100 * kPeriod;
    const double afterOutlier = static_cast<double>(smoother.smooth(
        static_cast<std::uint64_t>(expected + 30e6), 100 * kQuantum, kRate));
    EXPECT_NEAR(afterOutlier, expected, HostTimeSmoother::kMaxStepNanoseconds + 1);
    EXPECT_EQ(smoother.smooth(5'000'000'000, 101 * kQuantum, kRate), 5'000'000'000u);
    smoother.reset();
    EXPECT_EQ(smoother.smooth(42, 0, kRate), 42u);
}
