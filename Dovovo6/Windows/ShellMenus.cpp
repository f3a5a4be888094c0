#include "Dovovo6/Windows/ShellMenus.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"

namespace dovovo {

ShellMainWindow::ShellMainWindow(AppDelegate& delegate, AppDelegate* const& current, const SettingsHost& settings)
    : delegate_(delegate) {
    setWindowTitle("Dovovo v6");
    setObjectName("mainAppWindow");
    auto* label = new QLabel(tr("Dovovo v6"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(960, 600);

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    new RecordingMenuItems(current, fileMenu_, recordingState_, Qt::WindowShortcut);
    fileMenu_->addSeparator();
    // The one Settings item of the menu bar (a second item with its shortcut would leave the
    // key to neither).
    addSettingsAction(fileMenu_, settings);
    fileMenu_->addSeparator();
    auto* quit = fileMenu_->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, this, [this] { delegate_.requestQuit(true); });

    auto* edit = menuBar()->addMenu(tr("&Edit"));
    edit->addSeparator();
    auto* recreate = edit->addAction(tr("Recreate Default Presets"));
    recreate->setToolTip(tr("Recreates the standard preset defaults, does not affect any of the presets you have created yourself"));
    recreate->setStatusTip(recreate->toolTip());
    edit->setToolTipsVisible(true);
    connect(recreate, &QAction::triggered, this, [this] { delegate_.recreateDefaultPresets(); });
}

void ShellMainWindow::restore() {
    if (isMinimized()) {
        std::printf("Found minimized window, deminiaturizing\n");
        showNormal();
    } else if (isVisible()) {
        std::printf("Found visible window, bringing to front\n");
    } else {
        std::printf("Found hidden window, showing\n");
        show();
    }
    raise();
    activateWindow();
}

void ShellMainWindow::closeEvent(QCloseEvent* event) {
    if (hidesOnClose_ && hidesOnClose_()) {
        event->accept();
        return;
    }
    // Closing the main window is a quit request; the quit sequence ends the process.
    event->ignore();
    delegate_.requestQuit(true);
}

}  // namespace dovovo
