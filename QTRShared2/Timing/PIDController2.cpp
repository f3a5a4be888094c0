#include "QTRShared2/Timing/PIDController2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
constexpr double kMinimumInterval = 0.01;
}

PIDController2::PIDController2(double interval, double Kp, double Ki, double Kd,
                               std::weak_ptr<PIDController2Delegate> delegate)
    : Kp_(Kp),
      Ki_(Ki),
      Kd_(Kd),
      interval_(std::isnan(interval) ? kMinimumInterval : std::max(interval, kMinimumInterval)),
      outputLimitMinimum_(std::numeric_limits<double>::quiet_NaN()),
      outputLimitMaximum_(std::numeric_limits<double>::quiet_NaN()),
      delegate_(std::move(delegate)) {}

void PIDController2::setPID(double p, double i, double d, bool resetIntegral) {
    std::lock_guard lock(mutex_);
    Kp_ = p;
    Ki_ = i;
    Kd_ = d;
    if (resetIntegral) integral_ = 0;
}

void PIDController2::setSetPoint(double setPoint, double processValue) {
    std::lock_guard lock(mutex_);
    setPoint_ = setPoint;
    processValue_ = processValue;
}

double PIDController2::clampedLocked(double value) const {
    if (std::isfinite(outputLimitMaximum_) && (std::isnan(value) || value > outputLimitMaximum_))
        value = outputLimitMaximum_;
    if (std::isfinite(outputLimitMinimum_) && (std::isnan(value) || value < outputLimitMinimum_))
        value = outputLimitMinimum_;
    return value;
}

double PIDController2::runPID() {
    std::lock_guard lock(mutex_);
    if (!std::isfinite(setPoint_) || !std::isfinite(processValue_)) {
        // A bad measurement would poison the previous error and, through the derivative, the
        // next update too; the mixer would then set a meaningless rate. Hold instead.
        if (!warnedNonFinite_) {
            warnedNonFinite_ = true;
            QTR_LOG_WARNING(Shared2::timing(), "PID update skipped: set point {} or measurement {} is not finite",
                            setPoint_, processValue_);
        }
        return output_;
    }
    warnedNonFinite_ = false;
    const double error = setPoint_ - processValue_;
    if (std::fabs(error) > epsilon_) {
        integral_ = clampedLocked(integral_ + interval_ * error);
    }
    const double derivative = (error - previousError_) / interval_;
    const double out = (Kp_ * error + Ki_ * integral_) + Kd_ * derivative;
    previousError_ = error;
    output_ = out;
    return out;
}

void PIDController2::setOutputLimitMax(double limit) {
    std::lock_guard lock(mutex_);
    outputLimitMaximum_ = limit;
    output_ = clampedLocked(output_);
}

void PIDController2::setOutputLimitMin(double limit) {
    std::lock_guard lock(mutex_);
    outputLimitMinimum_ = limit;
    output_ = clampedLocked(output_);
}

double PIDController2::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

void PIDController2::setOutput(double value) {
    std::lock_guard lock(mutex_);
    output_ = value;
}

std::weak_ptr<PIDController2Delegate> PIDController2::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

}  // namespace qtr
