// The Settings window: a dialog with one tab per settings pane, in this order: Recording,
// Interface, Shortcuts, Software Update, Prompts, Permissions, Logging, Debugging. The
// window keeps no state: each pane binds its own settings and stores every change at once,
// so closing the window saves nothing and discards the panes. Main thread.
//
//   dovovo::SettingsWindow::showShared();   // the one window, made on demand
#pragma once

#include <functional>

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QTabWidget>

#include "Dovovo6/Dovovo6Export.h"
#include "Dovovo6/Views/Settings/SoftwareUpdatePane.h"
#include "Dovovo6/Views/Settings/Preferences.h"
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
        SoftwareUpdatePane::Check updateCheck;  // the one given setSharedUpdateCheck when empty
        // The global shortcuts the "Shortcuts" tab suspends while it records; the one its
        // owner gave setSharedShortcutRegistrar when null.
        ShortcutRegistrar* shortcuts = nullptr;
    };
    // The owner of the global shortcuts names them here (null when they go away).
    static void setSharedShortcutRegistrar(ShortcutRegistrar* registrar);
    // The owner of the application delegate names its update check here (empty when it goes
    // away; the "Software Update" tab's button then does nothing). Asked at each click.
    static void setSharedUpdateCheck(SoftwareUpdatePane::Check check);
    explicit SettingsWindow(QWidget* parent = nullptr);
    explicit SettingsWindow(Dependencies dependencies, QWidget* parent = nullptr);

    QTabWidget* tabWidget() const { return tabs_; }
    // Shows the tab with this title (or 1-based number); false when there is none.
    bool selectTab(const QString& titleOrNumber);

    // The application's window: made when first asked for, raised when shown again. Each
    // opening builds the panes anew from the stored settings.
    static void showShared();

private:
    QTabWidget* tabs_;
};

}  // namespace dovovo

namespace dovovo {
// The hook every menu bar uses for its Settings item: adds "Settings..." (Ctrl+,) to `menu`,
// opening the shared Settings window.
QAction* addSettingsAction(QMenu* menu);
}  // namespace dovovo
