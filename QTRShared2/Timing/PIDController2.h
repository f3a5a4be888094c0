// A discrete PID controller with a fixed sample interval, an integral clamped to optional
// output limits and a dead band for integration. The mixer keeps one per ring-fed input
// and turns its output into a varispeed rate.
#pragma once

#include <memory>
#include <mutex>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class PIDController2;

// Implemented by the owner of a controller (the ring-buffered mixer source).
class QTR_SHARED2_EXPORT PIDController2Delegate {
public:
    virtual ~PIDController2Delegate() = default;
    virtual PIDController2& pidControl() = 0;
};

// Every operation is serialised on the controller's own lock, so callers on any thread see
// each call as one step.
class QTR_SHARED2_EXPORT PIDController2 {
public:
    // An interval below 0.01 s (or not a number) becomes 0.01 s.
    PIDController2(double interval, double Kp, double Ki, double Kd,
                   std::weak_ptr<PIDController2Delegate> delegate = {});

    PIDController2(const PIDController2&) = delete;
    PIDController2& operator=(const PIDController2&) = delete;

    // Replaces the gains; with resetIntegral also zeroes the integral. The previous error and
    // the output stay as they are.
    void setPID(double p, double i, double d, bool resetIntegral);

    // Stores the target and the latest measurement; computes nothing.
    void setSetPoint(double setPoint, double processValue);

    // One update from the most recent set point and measurement; returns the new output.
    // While either of them is not finite the update is skipped: the state stays as it is
    // and the last output is returned.
    double runPID();

    // Store a limit (a non-finite limit means none on that side) and clamp the output.
    void setOutputLimitMax(double limit);
    void setOutputLimitMin(double limit);

    double output() const;
    void setOutput(double value);

    std::weak_ptr<PIDController2Delegate> delegate() const;

private:
    double clampedLocked(double value) const;

    mutable std::mutex mutex_;
    double Kp_;
    double Ki_;
    double Kd_;
    double epsilon_ = 0;
    double output_ = 0;
    double setPoint_ = 0;
    double processValue_ = 0;
    double previousError_ = 0;
    double integral_ = 0;
    double interval_;
    double outputLimitMinimum_;
    double outputLimitMaximum_;
    std::weak_ptr<PIDController2Delegate> delegate_;
    bool warnedNonFinite_ = false;
};

}  // namespace qtr
