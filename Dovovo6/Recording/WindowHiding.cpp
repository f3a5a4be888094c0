#include "Dovovo6/Recording/WindowHiding.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
// Marks a window this walk hid, so that the stop shows it again and only it.
constexpr const char* kHiddenForRecording = "dovovoHiddenForRecording";
}  // namespace

QString platformWindowTitle(const QWindow& window) {
    const QString own = window.title();
    if (!own.isEmpty()) return own;
    // Qt's xcb and wayland platforms title a window without a title of its own after the
    // application; menus, tool tips and other popups carry no title a person sees.
    const Qt::WindowType type = window.type();
    if (type != Qt::Window && type != Qt::Dialog) return own;
    return QGuiApplication::applicationDisplayName();
}

WindowHidingWay platformWindowHidingWay() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ? WindowHidingWay::hide
                                                                                 : WindowHidingWay::minimise;
}

void applyApplicationWindowsHidden(bool hidden, WindowHidingWay way) {
    if (!qApp) return;
    const bool hideInstead = way == WindowHidingWay::hide;
    for (auto* window : QGuiApplication::topLevelWindows()) {
        const auto title = platformWindowTitle(*window);
        if (!title.startsWith("Dovovo") || title.startsWith("Dovovo v6 Control Panel")) continue;
        if (hideInstead) {
            if (hidden) {
                if (!window->isVisible()) continue;
                window->setProperty(kHiddenForRecording, true);
                window->hide();
            } else if (window->property(kHiddenForRecording).toBool()) {
                window->setProperty(kHiddenForRecording, QVariant());
                window->show();
            }
        } else if (hidden) {
            if (window->isVisible() && !(window->windowStates() & Qt::WindowMinimized)) window->showMinimized();
        } else if (window->windowStates() & Qt::WindowMinimized) {
            window->showNormal();
        }
    }
}

void setApplicationWindowsHidden(bool hidden) {
    if (!qApp) return;
    qtr::mainQueue().post([hidden] { applyApplicationWindowsHidden(hidden); });
}

}  // namespace dovovo
