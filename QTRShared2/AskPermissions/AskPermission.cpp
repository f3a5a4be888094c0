#include "QTRShared2/AskPermissions/AskPermission.h"

#include <cstdlib>
#include <mutex>

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"
#include "platform/desktop/DesktopEntry.h"
#include "platform/permissions/PermissionProbes.h"
#include "platform/permissions/ScreenCastConsent.h"

namespace qtr {

namespace {

class LinuxPermissionSystem final : public PermissionSystem {
public:
    AskAuthorizationStatus captureDeviceStatus(bool video) override {
        if (video) return {platform::cameraAuthorizationStatus()};
        // The microphone is reachable when the sound server answers the device model.
        AudioDevice::proxiedDefaultSystemOutput();
        try {
            CAHALAudioSystemObject().GetAudioDevices();
            return {3};
        } catch (const CAException&) {
            return {2};
        }
    }
    // On a Wayland session the X server (XWayland, rootless) shows nothing of the screen:
    // the permission is the screen-cast portal's, asked for in its chooser.
    bool screenProbe() override {
        return platform::waylandSession() ? platform::screenCastPermitted() : x11_.screenCaptureAvailable();
    }
    void requestScreenAccess() override {
        if (platform::waylandSession())
            platform::requestScreenCast();
        else
            screenProbe();
    }
    // A Wayland session gives no global key listening that anyone could grant: without an X
    // server beside it there is nothing to ask for (the keypress panels say what is withheld).
    bool accessibilityTrusted(bool) override {
        if (platform::waylandSession() && !std::getenv("DISPLAY")) return true;
        return x11_.xinput2Available();
    }
    std::optional<std::string> automationProbe(const std::string& appName) override {
        // No automation consent exists on Linux; addressing the application means starting
        // (activating) it from its desktop entry. The name is an argument, never shell text.
        auto entry = platform::ApplicationDirectory::findApplication(appName);
        if (!entry) return "no installed application is named " + nlohmann::json(appName).dump();
        auto gio = platform::findExecutable("gio");
        if (gio.empty()) return std::string("gio is not installed");
        std::string error;
        if (!platform::ProgramLauncher::system()->startDetached(gio, {"launch", entry->string()}, error)) return error;
        return std::nullopt;
    }

private:
    platform::X11PermissionProbe x11_;
};

// The slot and its lock are never destroyed: a probe still running on a pool thread while
// the process exits would otherwise read a destroyed pointer (and crash in its X connection).
std::mutex& systemMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<PermissionSystem>& systemSlot() {
    static auto* slot = new std::shared_ptr<PermissionSystem>;
    return *slot;
}

AskAuthorizationStatus probeStatus(bool ok) { return {ok ? 3 : 2}; }

}  // namespace

std::shared_ptr<PermissionSystem> PermissionSystem::current() {
    std::lock_guard lock(systemMutex());
    if (!systemSlot()) systemSlot() = std::make_shared<LinuxPermissionSystem>();
    return systemSlot();
}

void PermissionSystem::setCurrent(std::shared_ptr<PermissionSystem> system) {
    std::lock_guard lock(systemMutex());
    systemSlot() = std::move(system);
}

// ---- providers ----

AVFoundationPermission::AVFoundationPermission(bool video) : video_(video) {
    authorizationStatus_ = {PermissionSystem::current()->captureDeviceStatus(video), {0}, std::nullopt};
}

AskPermissionResult AVFoundationPermission::currentAuthorizationStatus() {
    return {authorizationStatus_.previous, PermissionSystem::current()->captureDeviceStatus(video_), std::nullopt};
}

void AVFoundationPermission::showRequestPermissionDialog() { PermissionSystem::current()->requestCaptureDeviceAccess(video_); }

bool ScreenPermissions::captureUsingSCKit() { return PermissionSystem::current()->screenProbe(); }

ScreenPermissions::ScreenPermissions() { authorizationStatus_ = {probeStatus(captureUsingSCKit()), {0}, std::nullopt}; }

AskPermissionResult ScreenPermissions::currentAuthorizationStatus() {
    return {authorizationStatus_.previous, probeStatus(captureUsingSCKit()), std::nullopt};
}

void ScreenPermissions::showRequestPermissionDialog() { PermissionSystem::current()->requestScreenAccess(); }

bool AccessibilityPermissions::isGranted() { return PermissionSystem::current()->accessibilityTrusted(false); }

AccessibilityPermissions::AccessibilityPermissions()
    : authorizationStatus_(isGranted() ? AskPermissionResult::authorized : AskPermissionResult::denied) {}

AskPermissionResult AccessibilityPermissions::currentAuthorizationStatus() {
    return isGranted() ? AskPermissionResult::authorized : AskPermissionResult::denied;
}

void AccessibilityPermissions::showRequestPermissionDialog() { PermissionSystem::current()->accessibilityTrusted(true); }

rx::Publisher<bool> AccessibilityPermissions::isGrantedPublisher() {
    struct Shared {
        Timer grantedTimer;
        std::unique_ptr<rx::CurrentValueSubject<bool>> subject;
    };
    static std::mutex mutex;
    static Shared* shared = nullptr;  // for the life of the process
    std::lock_guard lock(mutex);
    if (!shared) {
        auto* fresh = new Shared;
        fresh->subject = std::make_unique<rx::CurrentValueSubject<bool>>(isGranted());
        auto* subject = fresh->subject.get();
        fresh->grantedTimer = Timer::repeating(mainQueue(), std::chrono::seconds(2), [subject] { subject->send(isGranted()); });
        shared = fresh;
    }
    return shared->subject->publisher().removeDuplicates();
}

ApplescriptPermissions::ApplescriptPermissions(std::string appToTarget)
    : authorizationStatus_(tryToForceAuth(appToTarget)), appToTarget_(std::move(appToTarget)) {}

void ApplescriptPermissions::showRequestPermissionDialog() { tryToForceAuth(appToTarget_); }

AskPermissionResult ApplescriptPermissions::tryToForceAuth(const std::string& appTarget) {
    auto error = PermissionSystem::current()->automationProbe(appTarget);
    if (!error) return AskPermissionResult::authorized;
    QTR_LOG_ERROR(Shared2::general(), "Got an auth error: {}", *error);
    return AskPermissionResult::denied;
}

// ---- facade ----

AskPermission& AskPermission::shared() {
    static AskPermission instance;
    return instance;
}

std::unique_ptr<AsyncPermissionProvider> AskPermission::providerFor(AskPermissionTarget type,
                                                                    const std::optional<std::string>& targetAppName) {
    switch (type) {
        case AskPermissionTarget::microphone: return std::make_unique<AVFoundationPermission>(false);
        case AskPermissionTarget::camera: return std::make_unique<AVFoundationPermission>(true);
        case AskPermissionTarget::screen: return std::make_unique<ScreenPermissions>();
        case AskPermissionTarget::accessibility: return std::make_unique<AccessibilityPermissions>();
        case AskPermissionTarget::applescript:
            if (!targetAppName) throw AskPermissionError::noTargetNameSpecified;
            return std::make_unique<ApplescriptPermissions>(*targetAppName);
    }
    throw AskPermissionError::noTargetNameSpecified;
}

void AskPermission::askUserForPermission(AskPermissionTarget type) {
    try {
        providerFor(type, std::nullopt)->showRequestPermissionDialog();
    } catch (AskPermissionError error) {
        QTR_LOG_ERROR(Shared2::permissions(), "Error requesting permission: {}", caseName(error));
    }
}

AskPermissionResult AskPermission::getCurrentPermission(AskPermissionTarget type) {
    try {
        return providerFor(type, std::nullopt)->currentAuthorizationStatus();
    } catch (AskPermissionError error) {
        return {{0}, {0}, error};
    }
}

bool AskPermission::areAllGranted(const std::vector<AskPermissionTarget>& types) {
    for (auto type : types) {
        std::unique_ptr<AsyncPermissionProvider> provider;
        try {
            provider = providerFor(type, std::nullopt);
        } catch (AskPermissionError) {
            return false;
        }
        if (provider->currentAuthorizationStatus().granted.rawValue != 3) return false;
    }
    return true;
}

void AskPermission::requestPermissionForApplescript(const std::string& targetAppName) {
    ApplescriptPermissions permission(targetAppName);
    permission.showRequestPermissionDialog();
}

}  // namespace qtr
