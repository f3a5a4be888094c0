#include "Dovovo6/Views/Extensions/ToolbarOverflow.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>

namespace dovovo {

ToolbarOverflow::ToolbarOverflow(QToolBar* toolbar) : QObject(toolbar), toolbar_(toolbar) {
    button_ = toolbar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly);
    if (!button_) return;
    buttonObject_ = button_.data();
    button_->setAccessibleName(tr("More Toolbar Items"));
    // Qt's own menu for the button stays empty for widget items: the button opens ours.
    button_->setMenu(nullptr);
    button_->setPopupMode(QToolButton::DelayedPopup);
    button_->installEventFilter(this);
    toolbar->installEventFilter(this);
}

std::vector<QAction*> ToolbarOverflow::leftOut() const {
    std::vector<QAction*> out;
    for (QAction* action : toolbar_->actions()) {
        if (!action->isVisible() || !qobject_cast<QWidgetAction*>(action)) continue;
        QWidget* item = toolbar_->widgetForAction(action);
        // (a spacer the row drops holds nothing to reach)
        if (item && item->isHidden() && item->sizeHint().width() > 0) out.push_back(action);
    }
    return out;
}

void ToolbarOverflow::sync() {
    syncQueued_ = false;
    if (!button_ || popup_) return;
    if (button_->menu()) button_->setMenu(nullptr);
    const bool any = button_->isVisibleTo(toolbar_) && !leftOut().empty();
    if (button_->isEnabled() != any) button_->setEnabled(any);
}

bool ToolbarOverflow::eventFilter(QObject* watched, QEvent* event) {
    const bool onButton = watched && watched == buttonObject_.data();
    if (onButton) {
        // Qt's menu comes back with each new layout; the row's click opens the popup.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && button_->isEnabled()) {
                QTimer::singleShot(0, this, [this] { open(); });
                return true;
            }
        }
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
                open();
                return true;
            }
        }
    }
    if (watched && watched == popupObject_.data() && event->type() == QEvent::Hide) QTimer::singleShot(0, this, [this] { putBack(); });
    // The toolbar sets the button's state at each layout, before it hides what has no room.
    if ((onButton && (event->type() == QEvent::EnabledChange || event->type() == QEvent::Show ||
                                event->type() == QEvent::Hide)) ||
        (watched == toolbar_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))) {
        if (!syncQueued_) {
            syncQueued_ = true;
            QTimer::singleShot(0, this, [this] { sync(); });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ToolbarOverflow::open() {
    if (!button_ || popup_) return;
    const std::vector<QAction*> out = leftOut();
    if (out.empty()) return;
    auto* popup = new QFrame(toolbar_, Qt::Popup);
    popup->setObjectName("toolbarOverflow");
    popup->setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(popup);
    row->setContentsMargins(6, 4, 6, 4);
    popup_ = popup;
    popupObject_ = popup;
    const QList<QAction*> all = toolbar_->actions();
    for (QAction* action : out) {
        const int at = all.indexOf(action);
        QAction* before = at + 1 < all.size() ? all.at(at + 1) : nullptr;
        // Taken out of the toolbar, the action gives its widget back; it is shown in the popup.
        QWidget* item = static_cast<QWidgetAction*>(action)->defaultWidget();
        toolbar_->removeAction(action);
        moved_.emplace_back(action, before);
        if (!item) continue;
        row->addWidget(item);
        item->show();
    }
    popup->adjustSize();
    QPoint at = button_->mapToGlobal(QPoint(button_->width(), button_->height())) - QPoint(popup->width(), 0);
    if (const QScreen* screen = button_->screen()) {
        const QRect room = screen->availableGeometry();
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popup->width())));
    }
    popup->move(at);
    popup->installEventFilter(this);
    popup->show();
}

void ToolbarOverflow::putBack() {
    // Back in their places, in the order they were taken.
    for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
        QAction* action = it->first;
        if (!action) continue;
        QAction* before = it->second && toolbar_->actions().contains(it->second) ? it->second.data() : nullptr;
        if (auto* widgetAction = qobject_cast<QWidgetAction*>(action))
            if (QWidget* item = widgetAction->defaultWidget()) item->setParent(nullptr);
        toolbar_->insertAction(before, action);
    }
    moved_.clear();
    if (popup_) popup_->deleteLater();
    popup_.clear();
    popupObject_.clear();
    sync();
}

}  // namespace dovovo
