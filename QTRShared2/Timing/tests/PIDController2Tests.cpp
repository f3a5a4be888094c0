#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QTRShared2/Timing/PIDController2.h"

namespace {

using qtr::PIDController2;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PIDController2, MixerGainsAccumulateTheLastErrorOnRepeatedRuns) {
    PIDController2 pid(0.05, 0.05, 0.00005, 0);
    pid.setSetPoint(100, 90);
    EXPECT_DOUBLE_EQ(pid.runPID(), 0.500025);
    EXPECT_DOUBLE_EQ(pid.runPID(), 0.50005);
    EXPECT_DOUBLE_EQ(pid.output(), 0.50005);
}

TEST(PIDController2, OutputIsPositiveBelowTheSetPointAndNegativeAbove) {
    PIDController2 below(0.05, 0.05, 0.00005, 0);
    below.setSetPoint(2048, 1000);
    EXPECT_GT(below.runPID(), 0);
    PIDController2 above(0.05, 0.05, 0.00005, 0);
    above.setSetPoint(2048, 3048);
    EXPECT_NEAR(above.runPID(), -50.0025, 1e-9);  // Kp·(−1000) plus a first integral step
}

TEST(PIDController2, IntervalHasAFloorOfTenMilliseconds) {
    // With only Kd = 1, the first update's output is the error divided by the interval.
    for (double interval : {0.001, 0.0, -3.0, kNaN}) {
        PIDController2 pid(interval, 0, 0, 1);
        pid.setSetPoint(1, 0);
        EXPECT_DOUBLE_EQ(pid.runPID(), 100.0) << "interval " << interval;
    }
}

TEST(PIDController2, DerivativeActsOnTheChangeOfError) {
    PIDController2 pid(0.5, 0, 0, 1);
    pid.setSetPoint(1, 0);
    EXPECT_DOUBLE_EQ(pid.runPID(), 2.0);
    EXPECT_DOUBLE_EQ(pid.runPID(), 0.0);
}

TEST(PIDController2, IntegralIsClampedToTheOutputLimitButTheOutputIsNot) {
    PIDController2 integralOnly(1.0, 0, 1, 0);
    integralOnly.setOutputLimitMax(1);
    integralOnly.setSetPoint(100, 0);
    EXPECT_DOUBLE_EQ(integralOnly.runPID(), 1.0);
    EXPECT_DOUBLE_EQ(integralOnly.runPID(), 1.0);

    PIDController2 withProportional(1.0, 1, 1, 0);
    withProportional.setOutputLimitMax(1);
    withProportional.setSetPoint(100, 0);
    EXPECT_DOUBLE_EQ(withProportional.runPID(), 101.0);
}

TEST(PIDController2, ZeroErrorLeavesAnOutOfLimitIntegralAlone) {
    PIDController2 pid(1.0, 0, 1, 0);
    pid.setSetPoint(5, 0);
    EXPECT_DOUBLE_EQ(pid.runPID(), 5.0);
    pid.setOutputLimitMax(1);
    pid.setSetPoint(3, 3);
    EXPECT_DOUBLE_EQ(pid.runPID(), 5.0);  // integral 5 is kept, above the new limit
    pid.setSetPoint(4, 3);
    EXPECT_DOUBLE_EQ(pid.runPID(), 1.0);  // clamped at the next non-zero error
}

TEST(PIDController2, LimitSettersClampTheCurrentOutput) {
    PIDController2 pid(1.0, 1, 0, 0);
    pid.setOutput(2);
    pid.setOutputLimitMax(0.5);
    EXPECT_DOUBLE_EQ(pid.output(), 0.5);

    PIDController2 unlimited(1.0, 1, 0, 0);
    unlimited.setOutput(2);
    unlimited.setOutputLimitMax(kInf);
    EXPECT_DOUBLE_EQ(unlimited.output(), 2.0);
    unlimited.setOutputLimitMax(kNaN);
    EXPECT_DOUBLE_EQ(unlimited.output(), 2.0);

    PIDController2 crossed(1.0, 0, 1, 0);
    crossed.setOutputLimitMax(1);
    crossed.setOutputLimitMin(3);
    EXPECT_DOUBLE_EQ(crossed.output(), 3.0);
    crossed.setSetPoint(-100, 0);
    EXPECT_DOUBLE_EQ(crossed.runPID(), 3.0);  // minimum wins over maximum
}

TEST(PIDController2, ResetIntegralKeepsThePreviousError) {
    PIDController2 pid(1.0, 0, 1, 1);
    pid.setSetPoint(2, 0);
    EXPECT_DOUBLE_EQ(pid.runPID(), 2.0 + 2.0);  // integral 2, derivative 2
    pid.setPID(0, 1, 1, true);
    EXPECT_DOUBLE_EQ(pid.runPID(), 2.0 + 0.0);  // integral restarts at 2, derivative 0
}

TEST(PIDController2, NonFiniteInputsLeaveTheStateUntouched) {
    for (auto [setPoint, measured] : {std::pair{kNaN, 1.0}, {1.0, kNaN}, {kInf, 1.0}, {1.0, -kInf}}) {
        PIDController2 pid(0.05, 0.05, 0.00005, 1);
        pid.setSetPoint(100, 90);
        const double first = pid.runPID();
        pid.setSetPoint(setPoint, measured);
        EXPECT_DOUBLE_EQ(pid.runPID(), first);
        EXPECT_DOUBLE_EQ(pid.runPID(), first);
        // Back to a good measurement: integral and previous error are as after the first run.
        pid.setSetPoint(100, 90);
        EXPECT_DOUBLE_EQ(pid.runPID(), 0.05 * 10 + 0.00005 * 1.0 + 0.0);
    }
}

}  // namespace
