// Keeping the display and the computer awake, the desktop's way: everything that can is asked.
//   display: the session bus's org.freedesktop.ScreenSaver.Inhibit (a cookie), or where the
//            session has no screen-saver service, the desktop portal's
//            org.freedesktop.portal.Inhibit (idle and suspend, held until its request is
//            closed: a sandbox or a Wayland session offers that one); and, on X11, the
//            screen-saver extension's suspend (held on a connection of our own);
//   system:  logind's Inhibit("idle:sleep", ..., "block") on the system bus (a file
//            descriptor; closing it ends the inhibition). Without a login manager on the
//            system bus nothing puts the machine to sleep when idle, so there is nothing to hold.
// Calls block for at most a few seconds (D-Bus time-outs); any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/power/PlatformPowerExport.h"

namespace qtr::platform {

// What keeps the display awake; at least one of them is held.
struct QTR_PLATFORM_POWER_EXPORT DisplayInhibition {
    std::optional<unsigned> screensaverCookie;  // the screen-saver service's
    bool x11Suspended = false;                   // the X screen-saver extension's suspend
    std::optional<std::string> portalRequest;    // the Inhibit portal's request object
};

struct QTR_PLATFORM_POWER_EXPORT SystemInhibition {
    enum class Outcome {
        held,            // `descriptor` holds it
        noLoginManager,  // nothing on the system bus would put the machine to sleep
        refused,         // the login manager is there and said no (or did not answer)
    };
    Outcome outcome = Outcome::refused;
    int descriptor = -1;
};

class QTR_PLATFORM_POWER_EXPORT PowerInhibitors {
public:
    virtual ~PowerInhibitors() = default;
    // Nothing when neither the screen-saver service nor the X extension can be used.
    virtual std::optional<DisplayInhibition> inhibitDisplay(const std::string& application, const std::string& reason) = 0;
    virtual void releaseDisplay(const DisplayInhibition& inhibition) = 0;
    virtual SystemInhibition inhibitSystem(const std::string& application, const std::string& reason) = 0;
    virtual void releaseSystem(int descriptor) = 0;

    static std::shared_ptr<PowerInhibitors> system();
};

// "screensaver", "portal" and "x11", joined by "+" (for tools and logs).
QTR_PLATFORM_POWER_EXPORT std::string displayInhibitionText(const DisplayInhibition& inhibition);

}  // namespace qtr::platform
