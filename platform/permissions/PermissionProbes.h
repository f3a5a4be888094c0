// What the system lets the recorder reach, probed on X11: there is no consent database on
// X11, so each privacy permission becomes a reachable-or-not probe. (On a Wayland session
// the screen is the portal's instead: ScreenCastConsent.h.)
//   screen recording: the X server is reachable and a 1x1 read of a root window succeeds;
//   accessibility: the X server offers XInput2 (global key and pointer events);
//   camera: a V4L2 capture node opens (authorized), nodes exist but none opens (denied),
//     no node at all (authorized: there is nothing to grant);
//   automation: there is no consent for driving another application on Linux; the probe
//     starts the named application through its desktop entry (`gio launch`, arguments
//     only, never a shell), which is what the automation request does.
// One X connection is kept and reused by every probe (reopened when it breaks).
// Threads: the probes may be called from any thread; mutex_ guards the connection and is
// held for the whole of each probe.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/permissions/PlatformPermissionsExport.h"

namespace qtr::platform {

class QTR_PLATFORM_PERMISSIONS_EXPORT X11PermissionProbe {
public:
    X11PermissionProbe();
    ~X11PermissionProbe();
    bool screenCaptureAvailable();
    bool xinput2Available();

private:
    bool connected();  // under mutex_
    std::mutex mutex_;
    struct Connection;
    std::unique_ptr<Connection> connection_;
};

// 3 authorized, 2 denied, per the rule above. `devFolder` is a parameter for tests.
QTR_PLATFORM_PERMISSIONS_EXPORT int cameraAuthorizationStatus(const std::filesystem::path& devFolder = "/dev");

// Starts a program with an argument vector (no shell); false with a reason when it
// cannot be started. Replaceable in tests.
class QTR_PLATFORM_PERMISSIONS_EXPORT ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    virtual bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                               std::string& error) = 0;
    static std::shared_ptr<ProgramLauncher> system();  // QProcess::startDetached
};

// The full path of an executable on PATH; empty when none.
QTR_PLATFORM_PERMISSIONS_EXPORT std::string findExecutable(const std::string& name);

}  // namespace qtr::platform
