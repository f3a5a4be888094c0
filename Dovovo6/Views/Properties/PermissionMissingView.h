// A yellow notice that one permission is missing, with "Grant" to open the desktop's
// settings for it. It says what to check, and when no settings program is installed the
// notice says so itself instead of the click doing nothing.
//
//   new PermissionMissingView(qtr::AskPermissionTarget::camera, true,
//                             "Please grant this permission in order to record the camera", false, settings);
//
// The notice holds no state: its owner shows it while the permission is missing. Main thread.
#pragma once

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"

namespace dovovo {

// The desktop's settings program as the panels use it.
struct DOVOVO6_EXPORT DesktopSettings {
    // Whether a settings program (GNOME Settings, KDE System Settings) is installed.
    std::function<bool()> available;
    std::function<void(qtr::AskPermissionTarget)> openPermission;
    std::function<void()> openSound;
    static DesktopSettings system();
};

class DOVOVO6_EXPORT PermissionMissingView : public QWidget {
    Q_OBJECT
public:
    PermissionMissingView(qtr::AskPermissionTarget target, bool showSubtext, const QString& subtext, bool horizontal,
                          DesktopSettings settings = DesktopSettings::system(), QWidget* parent = nullptr);

    // "Microphone", "Camera", "Screen Recording", "Accessibility", "AppleScript".
    static QString permissionName(qtr::AskPermissionTarget target);
    // What to look at on this system when the permission is missing.
    static QString whatToCheck(qtr::AskPermissionTarget target);

    QLabel* title() const { return title_; }
    QPushButton* grantButton() const { return grant_; }
    // Shown after "Grant" when the settings cannot be opened.
    QLabel* problem() const { return problem_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qtr::AskPermissionTarget target_;
    DesktopSettings settings_;
    QLabel* title_ = nullptr;
    QPushButton* grant_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace dovovo
