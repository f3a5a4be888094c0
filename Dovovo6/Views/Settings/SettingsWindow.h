// The Settings window: a dialog with one tab per settings pane, in this order: Recording,
// Interface, Shortcuts, Software Update, Prompts, Permissions, Logging, Debugging. The
// window keeps no state: each pane binds its own settings and stores every change at once,
// so closing the window saves nothing and discards the panes. Main thread.
//
//   dovovo::SettingsWindow::showShared(context.settingsHost());   // its window, made on demand
#pragma once

#include <functional>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QTabWidget>

#include "Dovovo6/App/SettingsHost.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/SoftwareUpdatePane.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutRegistrar.h"

namespace dovovo {

class DOVOVO6_EXPORT SettingsWindow : public QDialog {
    Q_OBJECT
public:
    struct Tab {
        const char* title;
        const char* symbol;
    };
    static const std::vector<Tab>& tabs();

    struct Dependencies {
        Preferences* preferences = nullptr;  // the shared one when null
        SoftwareUpdatePane::ControllerFactory updateControllerFactory;
        SoftwareUpdatePane::Check updateCheck;  // empty: the button does nothing
        // The global shortcuts the "Shortcuts" tab suspends while it records; none when null.
        ShortcutRegistrar* shortcuts = nullptr;
    };
    // `base` with what it lacks taken from `host`: an update check that asks the host's at
    // each click (nothing while the host has none) and the host's global shortcuts. What the
    // host points at must outlive the window.
    static Dependencies dependenciesFor(const SettingsHost& host, Dependencies base);
    explicit SettingsWindow(QWidget* parent = nullptr);
    explicit SettingsWindow(Dependencies dependencies, QWidget* parent = nullptr);

    QTabWidget* tabWidget() const { return tabs_; }
    // Shows the tab with this title (or 1-based number); false when there is none.
    bool selectTab(const QString& titleOrNumber);

    // The host's window: made when first asked for, raised when shown again; a window open
    // for another owner closes and one for this host's owner takes its place. Each opening
    // builds the panes anew from the stored settings.
    static void showShared(const SettingsHost& host);
    // The window showShared shows now (null when none is open).
    static SettingsWindow* shared();

private:
    QTabWidget* tabs_;
};

}  // namespace dovovo

namespace dovovo {
// The hook every menu bar uses for its Settings item: adds "Settings..." (Ctrl+,) to `menu`,
// opening the host's Settings window.
QAction* addSettingsAction(QMenu* menu, const SettingsHost& host);
}  // namespace dovovo
