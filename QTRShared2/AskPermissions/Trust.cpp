#include "QTRShared2/AskPermissions/Trust.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/AskPermissions/AskPermission.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "platform/permissions/PermissionProbes.h"
#include "platform/permissions/ScreenCastConsent.h"

namespace qtr {

namespace {

const char* const kPanePrefix = "x-apple.systempreferences:com.apple.preference.security?";

// The slot and its lock are never destroyed: a probe still running on a pool thread while
// the process exits would otherwise read a destroyed pointer (and crash in its X connection).
std::mutex& workspaceMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<Workspace>& workspaceSlot() {
    static auto* slot = new std::shared_ptr<Workspace>;
    return *slot;
}

struct SettingsPage {
    const char* gnomePanel;  // gnome-control-center <panel>
    const char* kdeModule;   // systemsettings <module>
    const char* what;
};

// The desktop page for each pane address.
const std::map<std::string, SettingsPage>& pages() {
    static const std::map<std::string, SettingsPage> table = {
        {std::string(kPanePrefix) + "Privacy_Microphone", {"microphone", "kcm_pulseaudio", "microphone"}},
        {std::string(kPanePrefix) + "Privacy_Camera", {"camera", "kcm_cameras", "camera"}},
        {std::string(kPanePrefix) + "Privacy_ScreenCapture", {"privacy", "kcm_screenlocker", "screen recording"}},
        {std::string(kPanePrefix) + "Privacy_Accessibility", {"universal-access", "kcm_access", "accessibility"}},
        {std::string(kPanePrefix) + "Privacy_Automation", {"applications", "kcm_componentchooser", "automation"}},
        {"x-apple.systempreferences:com.apple.preference.sound", {"sound", "kcm_pulseaudio", "sound"}},
    };
    return table;
}

std::string openPane(const std::string& url) {
    if (url.empty()) return {};
    // On a Wayland session the screen is given in the desktop's screen-cast chooser, which
    // no settings page holds (off the main thread: the chooser waits for the person); the
    // answer reaches the permission's readers at their next read.
    if (url == Trust::paneURL(AskPermissionTarget::screen) && platform::waylandSession()) {
        globalQueue().post([] { AskPermission::shared().askUserForPermission(AskPermissionTarget::screen); });
        return {};
    }
    if (auto ws = Trust::workspace()) return ws->open(url);
    return {};
}

}  // namespace

std::string DesktopWorkspace::open(const std::string& url) {
    auto page = pages().find(url);
    if (page == pages().end()) {
        QTR_LOG_ERROR(Shared2::permissions(), "No settings page is known for {}", url);
        return "This desktop has no settings page for this.";
    }
    std::string desktop = std::getenv("XDG_CURRENT_DESKTOP") ? std::getenv("XDG_CURRENT_DESKTOP") : "";
    struct Candidate {
        std::string program;
        std::vector<std::string> arguments;
    };
    std::vector<Candidate> candidates = {{"gnome-control-center", {page->second.gnomePanel}},
                                         {"systemsettings", {page->second.kdeModule}},
                                         {"systemsettings5", {page->second.kdeModule}}};
    if (desktop.find("KDE") != std::string::npos) std::swap(candidates[0], candidates[1]);
    for (const auto& c : candidates) {
        auto path = platform::findExecutable(c.program);
        if (path.empty()) continue;
        std::string error;
        if (platform::ProgramLauncher::system()->startDetached(path, c.arguments, error)) return {};
        QTR_LOG_ERROR(Shared2::permissions(), "Could not open the {} settings: {}", page->second.what, error);
        return "Could not open the " + std::string(page->second.what) + " settings: " + error;
    }
    const std::string problem = "Cannot open the " + std::string(page->second.what) +
                                " settings: no desktop settings program (GNOME Settings or KDE System Settings) is "
                                "installed. Open your desktop's settings yourself.";
    QTR_LOG_ERROR(Shared2::permissions(), "{}", problem);
    return problem;
}

std::shared_ptr<Workspace> Trust::workspace() {
    std::lock_guard lock(workspaceMutex());
    if (!workspaceSlot()) workspaceSlot() = std::make_shared<DesktopWorkspace>();
    return workspaceSlot();
}

void Trust::setWorkspace(std::shared_ptr<Workspace> workspace) {
    std::lock_guard lock(workspaceMutex());
    workspaceSlot() = std::move(workspace);
}

std::string Trust::paneURL(AskPermissionTarget target) {
    switch (target) {
        case AskPermissionTarget::microphone: return std::string(kPanePrefix) + "Privacy_Microphone";
        case AskPermissionTarget::camera: return std::string(kPanePrefix) + "Privacy_Camera";
        case AskPermissionTarget::screen: return std::string(kPanePrefix) + "Privacy_ScreenCapture";
        case AskPermissionTarget::accessibility: return std::string(kPanePrefix) + "Privacy_Accessibility";
        case AskPermissionTarget::applescript: return std::string(kPanePrefix) + "Privacy_Automation";
    }
    return "";
}

const std::string& Trust::soundSettingsURL() {
    static const std::string url = "x-apple.systempreferences:com.apple.preference.sound";
    return url;
}

void Trust::openMicrophonePrivacySettings() { openPane(paneURL(AskPermissionTarget::microphone)); }
void Trust::openCameraPrivacySettings() { openPane(paneURL(AskPermissionTarget::camera)); }
void Trust::openScreenPrivacySettings() { openPane(paneURL(AskPermissionTarget::screen)); }
void Trust::openApplescriptSettings() { openPane(paneURL(AskPermissionTarget::applescript)); }
void Trust::openSoundSettings() { openPane(soundSettingsURL()); }

// Exported where it is defined (its tests call it).
QTR_SHARED2_EXPORT std::string openPreferences(AskPermissionTarget target) { return openPane(Trust::paneURL(target)); }

}  // namespace qtr
