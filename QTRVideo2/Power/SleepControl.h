// Keeps the display and the computer awake while a recording runs. At most one inhibition
// of each kind is held; a new request first releases what is held, so requests are not
// counted. Only what was actually obtained is ever released. The operations are
// serialised (any thread; each may block for a D-Bus round trip).
//
//   if (!qtr::SleepControl::shared().preventDisplayAndSystemSleep()) { /* partly awake */ }
//   ...
//   qtr::SleepControl::shared().allowDisplayAndSystemSleep();
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/power/PowerInhibitors.h"

namespace qtr {

class QTR_VIDEO2_EXPORT SleepControl {
public:
    static SleepControl& shared();
    explicit SleepControl(std::shared_ptr<platform::PowerInhibitors> inhibitors);

    // Releases what is held, then takes both; true when both were obtained (the system part
    // also counts as obtained where no login manager would put the machine to sleep).
    bool preventDisplayAndSystemSleep();
    // Releases what is held.
    void allowDisplayAndSystemSleep();
    bool disableDisplaySleep();
    bool disableSystemSleep();

    // What is held now (for tools and tests).
    std::optional<platform::DisplayInhibition> displayInhibition() const;
    bool holdsSystemInhibition() const;
    // How the last system request ended; nothing while none is held.
    std::optional<platform::SystemInhibition::Outcome> systemOutcome() const;

    static constexpr const char* kReason = "Dovovo is recording";
    static constexpr const char* kApplication = "Dovovo6";

private:
    void releaseLocked();
    bool disableDisplayLocked();
    bool disableSystemLocked();

    std::shared_ptr<platform::PowerInhibitors> inhibitors_;
    mutable std::mutex mutex_;
    std::optional<platform::DisplayInhibition> display_;
    std::optional<int> systemDescriptor_;
    std::optional<platform::SystemInhibition::Outcome> systemOutcome_;
};

}  // namespace qtr
