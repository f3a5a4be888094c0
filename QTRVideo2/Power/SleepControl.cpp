#include "QTRVideo2/Power/SleepControl.h"

namespace qtr {

SleepControl& SleepControl::shared() {
    static SleepControl instance(platform::PowerInhibitors::system());
    return instance;
}

SleepControl::SleepControl(std::shared_ptr<platform::PowerInhibitors> inhibitors)
    : inhibitors_(std::move(inhibitors)) {}

void SleepControl::releaseLocked() {
    if (display_) {
        inhibitors_->releaseDisplay(*display_);
        display_.reset();
    }
    if (systemDescriptor_) {
        inhibitors_->releaseSystem(*systemDescriptor_);
        systemDescriptor_.reset();
    }
    systemOutcome_.reset();
}

bool SleepControl::disableDisplayLocked() {
    if (display_) {  // never leak one we hold
        inhibitors_->releaseDisplay(*display_);
        display_.reset();
    }
    display_ = inhibitors_->inhibitDisplay(kApplication, kReason);
    return display_.has_value();
}

bool SleepControl::disableSystemLocked() {
    if (systemDescriptor_) {
        inhibitors_->releaseSystem(*systemDescriptor_);
        systemDescriptor_.reset();
    }
    const auto inhibition = inhibitors_->inhibitSystem(kApplication, kReason);
    systemOutcome_ = inhibition.outcome;
    if (inhibition.outcome == platform::SystemInhibition::Outcome::held) systemDescriptor_ = inhibition.descriptor;
    // Without a login manager nothing would put the machine to sleep: nothing to prevent.
    return inhibition.outcome != platform::SystemInhibition::Outcome::refused;
}

bool SleepControl::preventDisplayAndSystemSleep() {
    std::lock_guard lock(mutex_);
    releaseLocked();
    const bool display = disableDisplayLocked();
    const bool system = disableSystemLocked();
    return display && system;
}

void SleepControl::allowDisplayAndSystemSleep() {
    std::lock_guard lock(mutex_);
    releaseLocked();
}

bool SleepControl::disableDisplaySleep() {
    std::lock_guard lock(mutex_);
    return disableDisplayLocked();
}

bool SleepControl::disableSystemSleep() {
    std::lock_guard lock(mutex_);
    return disableSystemLocked();
}

std::optional<platform::DisplayInhibition> SleepControl::displayInhibition() const {
    std::lock_guard lock(mutex_);
    return display_;
}

bool SleepControl::holdsSystemInhibition() const {
    std::lock_guard lock(mutex_);
    return systemDescriptor_.has_value();
}

std::optional<platform::SystemInhibition::Outcome> SleepControl::systemOutcome() const {
    std::lock_guard lock(mutex_);
    return systemOutcome_;
}

}  // namespace qtr
