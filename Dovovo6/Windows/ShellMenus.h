// The shell's main window: the File menu (the recording items, "Settings..." Ctrl+, and
// Quit Ctrl+Q) and the Edit menu's "Recreate Default Presets".
#pragma once

#include <QAction>
#include <QMainWindow>
#include <QMenu>

#include <functional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/RecordingMenu.h"

namespace dovovo {

class AppDelegate;
struct SettingsHost;

// The application's main window until the editing window exists: its menus and close (a quit
// request). The recording items go to the delegate `current` holds when chosen (nothing while
// it is null); "Settings..." opens the Settings window for `settings`; Quit and "Recreate
// Default Presets" go to `delegate`.
class DOVOVO6_EXPORT ShellMainWindow : public QMainWindow {
    Q_OBJECT
public:
    ShellMainWindow(AppDelegate& delegate, AppDelegate* const& current, const SettingsHost& settings);
    // What the File menu's recording items follow.
    RecordingStateProxy& recordingState() { return recordingState_; }
    QMenu* fileMenu() const { return fileMenu_; }
    // Brings the window back (shown, restored, raised and focused), through the platform's
    // activation with a launcher's token where the platform asks one (Wayland).
    void restore(const QString& activationToken = {});
    // Asked when the window is closed: true hides it (a tray item keeps the application
    // reachable); otherwise, and without the question, closing is a quit request.
    void setHidesOnClose(std::function<bool()> hides) { hidesOnClose_ = std::move(hides); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    AppDelegate& delegate_;
    QMenu* fileMenu_ = nullptr;
    RecordingStateProxy recordingState_;
    std::function<bool()> hidesOnClose_;
};

}  // namespace dovovo
