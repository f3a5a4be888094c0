// Permission providers (one per target) and the facade that picks them. The provider and
// facade operations block while they probe: call them off the main thread (the permission
// model runs them on its own queue). See platform/permissions/PermissionProbes.h for what
// each probe means on X11.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace qtr {

// The system side of the providers; replaceable in tests.
class QTR_SHARED2_EXPORT PermissionSystem {
public:
    virtual ~PermissionSystem() = default;
    virtual AskAuthorizationStatus captureDeviceStatus(bool video) = 0;  // camera (video) or microphone
    virtual void requestCaptureDeviceAccess(bool /*video*/) {}           // nothing to ask on X11
    virtual bool screenProbe() = 0;
    // Asks for the screen permission where the system has a way to (the portal's chooser on
    // a Wayland session); by default the probe runs again.
    virtual void requestScreenAccess() { screenProbe(); }
    virtual bool accessibilityTrusted(bool prompt) = 0;
    // Addresses the named application; nullopt on success, else what went wrong.
    virtual std::optional<std::string> automationProbe(const std::string& appName) = 0;

    static std::shared_ptr<PermissionSystem> current();  // the X11/V4L2/PulseAudio one by default
    static void setCurrent(std::shared_ptr<PermissionSystem> system);
};

class QTR_SHARED2_EXPORT AsyncPermissionProvider {
public:
    virtual ~AsyncPermissionProvider() = default;
    virtual AskPermissionResult currentAuthorizationStatus() = 0;
    virtual void showRequestPermissionDialog() = 0;
};

class QTR_SHARED2_EXPORT AVFoundationPermission final : public AsyncPermissionProvider {
public:
    explicit AVFoundationPermission(bool video);
    AskPermissionResult currentAuthorizationStatus() override;
    void showRequestPermissionDialog() override;
    const AskPermissionResult& authorizationStatus() const { return authorizationStatus_; }
    bool isVideo() const { return video_; }

private:
    AskPermissionResult authorizationStatus_;
    bool video_;
};

class QTR_SHARED2_EXPORT ScreenPermissions final : public AsyncPermissionProvider {
public:
    ScreenPermissions();  // runs one screen probe
    AskPermissionResult currentAuthorizationStatus() override;
    void showRequestPermissionDialog() override;
    const AskPermissionResult& authorizationStatus() const { return authorizationStatus_; }
    // The screen probe: the display can be read.
    static bool captureUsingSCKit();

private:
    AskPermissionResult authorizationStatus_;
};

class QTR_SHARED2_EXPORT AccessibilityPermissions final : public AsyncPermissionProvider {
public:
    AccessibilityPermissions();  // runs one trust test
    AskPermissionResult currentAuthorizationStatus() override;
    void showRequestPermissionDialog() override;
    const AskPermissionResult& authorizationStatus() const { return authorizationStatus_; }
    static bool isGranted();
    // The trust test every 2.0 s on the main queue from the first read on; a new
    // subscriber gets the current value, then only changes.
    static rx::Publisher<bool> isGrantedPublisher();

private:
    AskPermissionResult authorizationStatus_;
};

class QTR_SHARED2_EXPORT ApplescriptPermissions final : public AsyncPermissionProvider {
public:
    explicit ApplescriptPermissions(std::string appToTarget);  // runs one automation probe
    AskPermissionResult currentAuthorizationStatus() override { return authorizationStatus_; }
    void showRequestPermissionDialog() override;
    const AskPermissionResult& authorizationStatus() const { return authorizationStatus_; }
    const std::string& appToTarget() const { return appToTarget_; }
    static AskPermissionResult tryToForceAuth(const std::string& appTarget);

private:
    AskPermissionResult authorizationStatus_;
    std::string appToTarget_;
};

class QTR_SHARED2_EXPORT AskPermission {
public:
    static AskPermission& shared();
    void askUserForPermission(AskPermissionTarget type);
    AskPermissionResult getCurrentPermission(AskPermissionTarget type);
    static bool areAllGranted(const std::vector<AskPermissionTarget>& types);
    void requestPermissionForApplescript(const std::string& targetAppName);

private:
    // Throws AskPermissionError::noTargetNameSpecified for automation without a name.
    static std::unique_ptr<AsyncPermissionProvider> providerFor(AskPermissionTarget type,
                                                                const std::optional<std::string>& targetAppName);
};

}  // namespace qtr
