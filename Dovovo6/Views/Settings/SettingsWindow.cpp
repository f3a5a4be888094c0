#include "Dovovo6/Views/Settings/SettingsWindow.h"

#include <QLayout>

#include <QPointer>
#include <QTabBar>
#include <QVBoxLayout>

#include "Dovovo6/Views/Settings/Debugging/DebuggingSettingsPane.h"
#include "Dovovo6/Views/Settings/GeneralSettingsPane.h"
#include "Dovovo6/Views/Settings/InterfaceOptionsPane.h"
#include "Dovovo6/Views/Settings/Logging/LoggingSettingsPane.h"
#include "Dovovo6/Views/Settings/PermissionSettingsPane.h"
#include "Dovovo6/Views/Settings/Prompts/PromptSettingsPane.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutsSettingsPane.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"

namespace dovovo {

const std::vector<SettingsWindow::Tab>& SettingsWindow::tabs() {
    static const std::vector<Tab> all = {
        {"Recording", "record.circle"},
        {"Interface", "gear"},
        {"Shortcuts", "command.square.fill"},
        {"Software Update", "arrow.clockwise.circle"},
        {"Prompts", "checkmark.square"},
        {"Permissions", "lock.open"},
        {"Logging", "doc.text.magnifyingglass"},
        // one symbol here: there is no system version to choose by
        {"Debugging", "engine.combustion.badge.exclamationmark.fill"},
    };
    return all;
}

namespace {
struct SharedWindow {
    QPointer<SettingsWindow> window;
    const void* owner = nullptr;
};
SharedWindow& sharedWindow() {
    static SharedWindow shared;
    return shared;
}
}  // namespace

SettingsWindow::Dependencies SettingsWindow::dependenciesFor(const SettingsHost& host, Dependencies base) {
    if (!base.updateCheck) base.updateCheck = [host](bool beta) { host.checkForUpdates(beta); };
    if (!base.shortcuts) base.shortcuts = host.currentShortcuts();
    return base;
}

SettingsWindow::SettingsWindow(QWidget* parent) : SettingsWindow(Dependencies{}, parent) {}

SettingsWindow::SettingsWindow(Dependencies deps, QWidget* parent) : QDialog(parent) {
    setObjectName("SettingsWindow");
    setWindowTitle(tr("Settings"));
    Preferences& prefs = deps.preferences ? *deps.preferences : Preferences::shared();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    tabs_ = new QTabWidget(this);
    layout->addWidget(tabs_);
    QWidget* panes[] = {
        new GeneralSettingsPane(prefs),
        new InterfaceOptionsPane(prefs),
        new ShortcutsSettingsPane(deps.shortcuts),
        new SoftwareUpdatePane(prefs, deps.updateControllerFactory, deps.updateCheck),
        new PromptSettingsPane(prefs),
        new PermissionSettingsPane,
        new LoggingSettingsPane(prefs),
        new DebuggingSettingsPane(prefs),
    };
    for (std::size_t i = 0; i < tabs().size(); ++i) {
        // A pane's rows keep clear of the tab's frame (a long label would touch it).
        if (QLayout* paneLayout = panes[i]->layout()) paneLayout->setContentsMargins(12, 12, 12, 12);
        const int index = tabs_->addTab(panes[i], qtr::SymbolRegistry::shared().icon(tabs()[i].symbol), tr(tabs()[i].title));
        // The tab is found by its title (assistive technology and the interface map).
        tabs_->tabBar()->setAccessibleTabName(index, tabs_->tabText(index));
    }
}

bool SettingsWindow::selectTab(const QString& titleOrNumber) {
    bool isNumber = false;
    const int n = titleOrNumber.toInt(&isNumber);
    if (isNumber) {
        if (n < 1 || n > tabs_->count()) return false;
        tabs_->setCurrentIndex(n - 1);
        return true;
    }
    for (int i = 0; i < tabs_->count(); ++i)
        if (tabs_->tabText(i).compare(titleOrNumber, Qt::CaseInsensitive) == 0) {
            tabs_->setCurrentIndex(i);
            return true;
        }
    return false;
}

void SettingsWindow::showShared(const SettingsHost& host) {
    auto& shared = sharedWindow();
    if (shared.window && shared.owner != host.owner) {
        shared.window->close();  // deleted on close
        shared.window = nullptr;
    }
    if (!shared.window) {
        shared.window = new SettingsWindow(dependenciesFor(host, Dependencies{}));
        shared.window->setAttribute(Qt::WA_DeleteOnClose);
        shared.owner = host.owner;
    }
    auto* window = shared.window.data();
    window->show();
    window->raise();
    window->activateWindow();
}

SettingsWindow* SettingsWindow::shared() { return sharedWindow().window.data(); }

}  // namespace dovovo

namespace dovovo {

QAction* addSettingsAction(QMenu* menu, const SettingsHost& host) {
    auto* action = menu->addAction(QObject::tr("Settings..."));
    action->setObjectName("settingsAction");
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    action->setMenuRole(QAction::PreferencesRole);
    QObject::connect(action, &QAction::triggered, menu, [host] { SettingsWindow::showShared(host); });
    return action;
}

}  // namespace dovovo
