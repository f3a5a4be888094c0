#include "QTRShared2/Views/WindowHelpers.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace qtr {

namespace {
const QScreen* screenOf(const QWidget& window) { return window.screen(); }

void hideAndDeleteLater(QLayoutItem* item) {
    if (auto* w = item->widget()) {
        w->hide();
        w->deleteLater();
    }
}
}  // namespace

void clearLayout(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        hideAndDeleteLater(item);
        if (auto* l = item->layout()) {
            while (auto* inner = l->takeAt(0)) {
                hideAndDeleteLater(inner);
                delete inner;
            }
        }
        delete item;
    }
}

double xCenter(const QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (screen == nullptr) return 0;
    return (screen->availableGeometry().width() - window.frameGeometry().width()) * 0.5;
}

double yCenter(const QWidget& window) {
    const QScreen* screen = screenOf(window);
    if (screen == nullptr) return 0;
    return (screen->availableGeometry().height() - window.frameGeometry().height()) * 0.5;
}

void positionCenter(QWidget& window) {
    if (screenOf(window) == nullptr) return;
    window.move(static_cast<int>(xCenter(window)), static_cast<int>(yCenter(window)));
}

void setCenterFrame(QWidget& window, int width, int height) {
    if (screenOf(window) == nullptr) return;
    const double x = xCenter(window), y = yCenter(window);
    window.setGeometry(static_cast<int>(x), static_cast<int>(y), width, height);
    window.update();
}

int menuTag(const QAction* item) {
    bool ok = false;
    const int tag = item->data().toInt(&ok);
    return ok ? tag : 0;
}

QAction* findMenuWithTag(const QMenu* menu, int tag) {
    if (menu == nullptr) return nullptr;
    const auto items = menu->actions();
    for (QAction* item : items) {
        if (menuTag(item) == tag) return item;
    }
    for (QAction* item : items) {
        if (QAction* found = findMenuWithTag(item, tag)) return found;
    }
    return nullptr;
}

QAction* findMenuWithTag(QAction* item, int tag) {
    if (item == nullptr) return nullptr;
    if (menuTag(item) == tag) return item;
    return item->menu() != nullptr ? findMenuWithTag(item->menu(), tag) : nullptr;
}

QAction* findFirstMenuMatching(const QMenu* menu, const std::function<bool(const QAction*)>& condition) {
    if (menu == nullptr) return nullptr;
    for (QAction* item : menu->actions()) {
        if (condition(item)) return item;
        if (QAction* found = findFirstMenuMatching(item->menu(), condition)) return found;
    }
    return nullptr;
}

bool showPreferencesBySendingAction() {
    QList<QWidget*> windows;
    if (QWidget* active = QApplication::activeWindow()) windows.push_back(active);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!windows.contains(window)) windows.push_back(window);
    }
    QAction* target = nullptr;
    QWidget* owner = nullptr;
    for (QWidget* window : windows) {
        target = window->findChild<QAction*>("showSettingsWindow");
        if (target != nullptr) {
            owner = window;
            break;
        }
    }
    if (target != nullptr) target->trigger();
    QTimer::singleShot(0, qApp, [owner] {
        QWidget* window = owner != nullptr ? owner : QApplication::activeWindow();
        if (window != nullptr) {
            window->raise();
            window->activateWindow();
        }
    });
    return target != nullptr;
}

}  // namespace qtr
