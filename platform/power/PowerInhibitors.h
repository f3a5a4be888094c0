// Keeping the display and the computer awake, the desktop's way:
//   display: the session bus's org.freedesktop.ScreenSaver.Inhibit (a cookie), else the
//            X screen-saver extension's suspend (held on a connection of our own);
//   system:  logind's Inhibit("idle:sleep", ..., "block") on the system bus (a file
//            descriptor; closing it ends the inhibition).
// Calls block for at most a few seconds (D-Bus time-outs); any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/power/PlatformPowerExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_POWER_EXPORT DisplayInhibition {
    enum class Kind { screensaver, x11 };
    Kind kind = Kind::screensaver;
    unsigned cookie = 0;  // the screen saver's cookie
};

class QTR_PLATFORM_POWER_EXPORT PowerInhibitors {
public:
    virtual ~PowerInhibitors() = default;
    // Nothing when neither the screen-saver service nor the X extension can be used.
    virtual std::optional<DisplayInhibition> inhibitDisplay(const std::string& application, const std::string& reason) = 0;
    virtual void releaseDisplay(const DisplayInhibition& inhibition) = 0;
    // The descriptor that holds the inhibition; nothing when logind refused or is absent.
    virtual std::optional<int> inhibitSystem(const std::string& application, const std::string& reason) = 0;
    virtual void releaseSystem(int descriptor) = 0;

    static std::shared_ptr<PowerInhibitors> system();
};

QTR_PLATFORM_POWER_EXPORT const char* displayInhibitionKindName(DisplayInhibition::Kind kind);

}  // namespace qtr::platform
