#include "Dovovo6/Windows/ShellMenus.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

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

namespace {

// Asks the platform to raise and focus `window`. On a Wayland session the compositor raises
// a window only for an activation token (xdg-activation) of a launcher's; Qt's wayland shell
// hands it the token it finds in the environment, once. A window just shown again is
// activated once it is on screen; one already there at once (a window covered by others gets
// no frames, and Qt counts it as not exposed).
class Activation final : public QObject {
public:
    Activation(QWindow* window, QString token) : QObject(window), window_(window), token_(std::move(token)) {}

    void activate(bool justShown) {
        if (!justShown || window_->isExposed()) return finish();
        window_->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Expose && window_->isExposed()) {
            window_->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { finish(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finish() {
        qputenv("XDG_ACTIVATION_TOKEN", token_.toUtf8());
        window_->requestActivate();
        qunsetenv("XDG_ACTIVATION_TOKEN");
        deleteLater();
    }

    QWindow* window_;
    QString token_;
};

}  // namespace

void ShellMainWindow::restore(const QString& activationToken) {
    const bool wasShown = isVisible();
    // Hidden through its platform window (a recording hides it so on Wayland, and withdraws
    // it so on X11 where the window manager does not minimise), the window still counts as
    // shown to its widget, whose show() would do nothing, minimised or not.
    const bool platformHidden = windowHandle() && !windowHandle()->isVisible() && !testAttribute(Qt::WA_WState_Hidden);
    if (platformHidden) {
        std::printf("Found hidden window, showing\n");
        windowHandle()->showNormal();
    } else if (isMinimized()) {
        std::printf("Found minimized window, deminiaturizing\n");
        showNormal();
    } else if (isVisible()) {
        std::printf("Found visible window, bringing to front\n");
    } else {
        std::printf("Found hidden window, showing\n");
        show();
    }
    raise();
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (wayland && !activationToken.isEmpty() && windowHandle())
        (new Activation(windowHandle(), activationToken))->activate(!wasShown);
    else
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
