// Links to the system's settings for each permission and for sound. Every opening goes
// through Trust::workspace(), which tests replace with one that records the addresses.
//
// The addresses name a settings pane; the desktop workspace opens the matching page of the
// desktop's own settings program (GNOME Settings or KDE System Settings, started with an
// argument vector), and logs a clear error when none is installed. An opening answers what
// went wrong in words a person can act on (empty: the page was started), so a button that
// has nothing to open on this desktop can say so.
#pragma once

#include <memory>
#include <string>

#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

class QTR_SHARED2_EXPORT Workspace {
public:
    virtual ~Workspace() = default;
    // Empty when the page was started; else why nothing opened.
    virtual std::string open(const std::string& url) = 0;
};

class QTR_SHARED2_EXPORT DesktopWorkspace final : public Workspace {
public:
    std::string open(const std::string& url) override;
};

struct QTR_SHARED2_EXPORT Trust {
    static std::shared_ptr<Workspace> workspace();  // a DesktopWorkspace until replaced
    static void setWorkspace(std::shared_ptr<Workspace> workspace);

    static std::string paneURL(AskPermissionTarget target);
    static const std::string& soundSettingsURL();

    static void openMicrophonePrivacySettings();
    static void openCameraPrivacySettings();
    static void openScreenPrivacySettings();
    static void openApplescriptSettings();
    static void openSoundSettings();
};

}  // namespace qtr
