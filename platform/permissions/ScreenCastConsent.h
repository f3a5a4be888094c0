// The screen permission of a Wayland session: no consent database, but the desktop's
// screen-cast portal, which asks the person in its own chooser. The permission is granted
// while the portal offers screen casts (its version and source types, read from the bus),
// asked for by opening the chooser, and refused only by the person's cancel or the portal's
// refusal, which the portal client records here.
//
// One person's action makes at most one request of the chooser: a capture the person
// refused does not ask again by itself; it waits for their next Record, which personAsks()
// announces (a layer's "Choose..." asks for that layer only).
//
// Threads: any. The listeners of personAsks() run on its caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/permissions/PlatformPermissionsExport.h"

namespace qtr::platform {

enum class ScreenCastAnswer { none, granted, refused };

// Whether this process runs in a Wayland session (a Wayland display, or a session type of
// "wayland"), as the choice of the capture backend reads it.
QTR_PLATFORM_PERMISSIONS_EXPORT bool waylandSession();

// The portal client's record of each answer of the chooser (or of a restore without one).
QTR_PLATFORM_PERMISSIONS_EXPORT void recordScreenCastAnswer(ScreenCastAnswer answer);
QTR_PLATFORM_PERMISSIONS_EXPORT ScreenCastAnswer lastScreenCastAnswer();

struct ScreenCastOffer {
    bool offered = false;
    std::uint32_t version = 0;
    std::uint32_t sourceTypes = 0;  // 1 monitors, 2 windows
    std::string detail;             // why not, when not offered
};
// Asks the session bus's portal (`service`) for its screen-cast interface's properties.
QTR_PLATFORM_PERMISSIONS_EXPORT ScreenCastOffer screenCastOffer(const std::string& service = "org.freedesktop.portal.Desktop");

// Whether the screen permission holds on this session: offered, and not refused since the
// last grant.
QTR_PLATFORM_PERMISSIONS_EXPORT bool screenCastPermitted(const std::string& service = "org.freedesktop.portal.Desktop");

// How the permission is asked for: the capture library installs a request that opens the
// chooser (and records its answer). Without one, asking does nothing.
QTR_PLATFORM_PERMISSIONS_EXPORT void setScreenCastRequest(std::function<void()> request);
QTR_PLATFORM_PERMISSIONS_EXPORT void requestScreenCast();

// The person asks that one capture be chosen anew in the chooser (an application layer's
// "Add Applications..." on a Wayland session: the portal shares one window, chosen there).
// `subject` names the capture (its layer's id); the others it leaves as they are. The
// listeners run on the caller's thread until they are stopped.
QTR_PLATFORM_PERMISSIONS_EXPORT void chooseAgain(const std::string& subject);
QTR_PLATFORM_PERMISSIONS_EXPORT std::uint64_t onChooseAgain(std::function<void(const std::string& subject)> listener);
QTR_PLATFORM_PERMISSIONS_EXPORT void stopChooseAgain(std::uint64_t listener);

// The captures the person refused (cancelled the chooser for), by a name of the caller's
// (a layer and its source): such a capture does not ask again before the person's next
// action (personAsks), even when it is made anew meanwhile.
QTR_PLATFORM_PERMISSIONS_EXPORT void rememberRefusal(const std::string& capture);
QTR_PLATFORM_PERMISSIONS_EXPORT bool refusedSinceLastAsk(const std::string& capture);
QTR_PLATFORM_PERMISSIONS_EXPORT void forgetRefusal(const std::string& capture);

// The requests of the chooser under way (one may be open on the screen, waiting for the
// person): each one is held from the moment it is decided on until it is answered. A take
// does not begin while one is: the desktop's chooser belongs to our main window, which a
// window manager brings back on the screen for it.
class QTR_PLATFORM_PERMISSIONS_EXPORT ScreenCastAskUnderWay {
public:
    ScreenCastAskUnderWay();
    ~ScreenCastAskUnderWay();
    ScreenCastAskUnderWay(const ScreenCastAskUnderWay&) = delete;
    ScreenCastAskUnderWay& operator=(const ScreenCastAskUnderWay&) = delete;
};
QTR_PLATFORM_PERMISSIONS_EXPORT int screenCastAsksUnderWay();

// A person's action that may show the chooser; the listeners waiting for it run once.
QTR_PLATFORM_PERMISSIONS_EXPORT void personAsks();
QTR_PLATFORM_PERMISSIONS_EXPORT std::uint64_t personAskCount();
QTR_PLATFORM_PERMISSIONS_EXPORT void onNextPersonAsk(std::function<void()> listener);

}  // namespace qtr::platform
