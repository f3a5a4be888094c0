#include "Dovovo6/Views/Recording/ControlPopover.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace dovovo {

ControlPopover::ControlPopover(QWidget* anchor)
    : QWidget(anchor, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), anchor_(anchor) {
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setObjectName("controlPopover");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    setStyleSheet("dovovo--ControlPopover { border: 1px solid palette(mid); background: palette(window); }");
    setAutoFillBackground(true);
    if (anchor_) {
        anchor_->installEventFilter(this);
        // The interface map names a window without a title after its opener.
        setAccessibleName(anchor_->accessibleName());
    }
}

ControlPopover::~ControlPopover() {
    if (open_) qApp->removeEventFilter(this);
}

void ControlPopover::setContent(QWidget* content) {
    if (content_) content_->deleteLater();
    content_ = content;
    if (content) {
        content->setParent(this);
        layout()->addWidget(content);
    }
}

void ControlPopover::open() {
    if (open_ || !anchor_ || !anchor_->isVisible()) return;
    if (ignoreAnchorClick_) {
        ignoreAnchorClick_ = false;
        return;
    }
    open_ = true;
    if (anchor_) setAccessibleName(anchor_->accessibleName());
    setWindowTitle(QString());
    adjustSize();
    place();
    show();
    raise();
    activateWindow();
    qApp->installEventFilter(this);
    emit opened();
}

void ControlPopover::close() {
    if (!open_) return;
    open_ = false;
    qApp->removeEventFilter(this);
    hide();
    emit closed();
}

void ControlPopover::place() {
    const QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    const QSize s = sizeHint().expandedTo(minimumSizeHint());
    QPoint at(a.center().x() - s.width() / 2, a.bottom() + 4);
    if (at.y() + s.height() > area.bottom()) at.setY(a.top() - 4 - s.height());
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - s.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - s.height())));
    resize(s);
    move(at);
}

bool ControlPopover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == anchor_ && (event->type() == QEvent::Hide || event->type() == QEvent::HideToParent)) {
        close();
        return false;
    }
    if (!open_) return false;
    if (event->type() == QEvent::MouseButtonPress) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        QWidget* window = w->window();
        // Windows opened from the content (menus, dialogs) count as inside.
        for (QWidget* p = window; p; p = p->parentWidget())
            if (p == this) return false;
        if (anchor_ && (w == anchor_ || anchor_->isAncestorOf(w))) {
            // The anchor's own click would open it again.
            ignoreAnchorClick_ = true;
            QTimer::singleShot(500, this, [this] { ignoreAnchorClick_ = false; });
        }
        close();
    }
    return false;
}

void ControlPopover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace dovovo
