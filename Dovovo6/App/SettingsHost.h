// The application's side of its Settings window, as its owner holds it: the update check the
// "Software Update" tab's button asks (read at each click) and the global shortcuts the
// "Shortcuts" tab suspends while it records (read when the window is made). The owner names
// itself, so a window opened for one owner is not taken for another's. The owner's context
// unpacks itself into one (ApplicationContext::settingsHost()); what it points at outlives the
// windows and menu items handed it. Main thread.
//
//   SettingsWindow::showShared(context.settingsHost());
#pragma once

#include <functional>

namespace dovovo {

class ShortcutRegistrar;

struct SettingsHost {
    const void* owner = nullptr;
    // Null, or an empty check: the button does nothing.
    const std::function<void(bool beta)>* updateCheck = nullptr;
    // Null, or a null registrar: no shortcuts to suspend.
    ShortcutRegistrar* const* shortcuts = nullptr;

    void checkForUpdates(bool beta) const {
        if (updateCheck && *updateCheck) (*updateCheck)(beta);
    }
    ShortcutRegistrar* currentShortcuts() const { return shortcuts ? *shortcuts : nullptr; }
};

}  // namespace dovovo
