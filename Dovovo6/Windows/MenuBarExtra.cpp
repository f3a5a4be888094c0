#include "Dovovo6/Windows/MenuBarExtra.h"

#include <QApplication>
#include <QCursor>
#include <QPalette>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace dovovo {

namespace {
bool busy(RecordingStatus s) {
    return s == RecordingStatus::countdown || s == RecordingStatus::starting || s == RecordingStatus::recording ||
           s == RecordingStatus::paused;
}
}  // namespace

Dovovo6MenuBarExtra::Dovovo6MenuBarExtra(AppDelegate* const& delegate, const std::shared_ptr<V6VideoRecordingStore>& recording,
                                         std::function<void()> showSettings, std::function<void()> quit, QObject* parent)
    : QObject(parent), recording_(recording), menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName("trayMenu");
    menu_->setToolTipsVisible(true);
    items_ = new RecordingMenuItems(delegate, menu_.get(), proxy_);
    menu_->addAction(settingsMenuItem(menu_.get(), std::move(showSettings)));
    menu_->addSeparator();
    quit_ = menu_->addAction(QApplication::translate("RecordingMenu", "Quit"));
    quit_->setData(menutag::quit);
    connect(quit_, &QAction::triggered, this, [quit = std::move(quit)] {
        if (quit) quit();
    });
    // The delegate's validation has the last word when the menu opens.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        items_->update();
        for (auto* action : items_->actions())
            if (action->isEnabled() && !validateMenuItem(recording_, action)) action->setEnabled(false);
    });
    connect(&proxy_, &RecordingStateProxy::stateChanged, this, &Dovovo6MenuBarExtra::refresh);

    icon_ = new QSystemTrayIcon(this);
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
            reason == QSystemTrayIcon::MiddleClick)
            menu_->popup(QCursor::pos());
    });
    refresh();
}

Dovovo6MenuBarExtra::~Dovovo6MenuBarExtra() {
    if (icon_) icon_->hide();
}

void Dovovo6MenuBarExtra::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable() && !reportedNoHost_) {
        reportedNoHost_ = true;
        QTR_LOG_INFO(loggers::ui(), "No system tray is running: the recording actions stay in the File menu");
    }
    // Shown also without a host: the tray that starts later picks the icon up.
    icon_->show();
}

bool Dovovo6MenuBarExtra::isShownByHost() const {
    return icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

QString Dovovo6MenuBarExtra::toolTip() const {
    const auto& state = proxy_.state();
    return QStringLiteral("Dovovo %1 %2")
        .arg(QString::fromStdString(qtr::MediaTimeExtensions::hhmmssLabel(statusLabelTime(state))),
             QString::fromStdString(caseName(state.recordingState)));
}

void Dovovo6MenuBarExtra::refresh() {
    const auto status = proxy_.state().recordingState;
    const bool recording = busy(status);
    quit_->setEnabled(!recording);
    quit_->setToolTip(QApplication::translate("RecordingMenu", recording ? "Please stop recording before quitting app"
                                                                           : "Quit app"));
    icon_->setToolTip(toolTip());
    const auto symbol = symbolName();
    if (symbol != shownSymbol_) {
        shownSymbol_ = symbol;
        const QColor colour = QApplication::palette().color(QPalette::WindowText);
        QIcon picture;
        for (int size : {16, 22, 24, 32, 48, 64})
            picture.addPixmap(QPixmap::fromImage(qtr::SymbolRegistry::shared().image(symbol, size, colour)));
        icon_->setIcon(picture);
    }
}

}  // namespace dovovo
