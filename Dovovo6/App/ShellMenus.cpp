#include "Dovovo6/App/ShellMenus.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Settings/SettingsWindow.h"

namespace dovovo {

namespace {
bool idle(RecordingStatus s) { return s == RecordingStatus::notRecording || s == RecordingStatus::finishing; }
bool stoppable(RecordingStatus s) {
    return s == RecordingStatus::waitingToStart || s == RecordingStatus::countdown || s == RecordingStatus::starting ||
           s == RecordingStatus::recording || s == RecordingStatus::paused;
}
bool pausable(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording;
}
bool paused(RecordingStatus s) { return s == RecordingStatus::paused; }
}  // namespace

const std::vector<RecordingMenuItem>& recordingMenuItems() {
    static const std::vector<RecordingMenuItem> items{
        {"Start Recording", "Ctrl+Shift+1", idle, &AppDelegate::startRecording},
        {"Stop Recording", "Ctrl+Shift+2", stoppable, &AppDelegate::stopRecording},
        {nullptr, nullptr, nullptr, nullptr},
        {"Pause Recording", "Ctrl+Shift+P", pausable, &AppDelegate::pauseRecording},
        {"Resume Recording", "Ctrl+Shift+R", paused, &AppDelegate::resumeRecording},
        {nullptr, nullptr, nullptr, nullptr},
        {"Abort Recording", "Ctrl+Shift+A", stoppable, &AppDelegate::abortRecording},
    };
    return items;
}

ShellMainWindow::ShellMainWindow(AppDelegate& delegate) : delegate_(delegate) {
    setWindowTitle("Dovovo v6");
    setObjectName("mainAppWindow");
    auto* label = new QLabel(tr("Dovovo v6"), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    resize(960, 600);

    fileMenu_ = menuBar()->addMenu(tr("&File"));
    for (const auto& item : recordingMenuItems()) {
        if (!item.title) {
            fileMenu_->addSeparator();
            continue;
        }
        auto* action = fileMenu_->addAction(tr(item.title));
        action->setShortcut(QKeySequence(item.shortcut));
        auto method = item.action;
        connect(action, &QAction::triggered, this, [this, method] { (delegate_.*method)(); });
        items_.emplace_back(action, item.enabledWhen);
    }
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
    edit->addSeparator();
    addSettingsAction(edit);
    setRecordingStatus(RecordingStatus::notRecording);
}

void ShellMainWindow::setRecordingStatus(RecordingStatus status) {
    for (auto& [action, enabled] : items_) action->setEnabled(enabled(status));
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
    // Closing the main window is a quit request; the quit sequence ends the process.
    event->ignore();
    delegate_.requestQuit(true);
}

}  // namespace dovovo
