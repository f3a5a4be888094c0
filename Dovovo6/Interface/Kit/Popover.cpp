#include "Dovovo6/Interface/Kit/Popover.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace dovovo::kit {

namespace {
constexpr int kGap = 4;     // between the anchor and the popover
constexpr int kMargin = 10; // around the content
}  // namespace

Popover::Popover(QWidget* anchor, Edge edge)
    : QWidget(anchor, Qt::Tool | Qt::FramelessWindowHint), anchor_(anchor), edge_(edge) {
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (anchor_) anchor_->installEventFilter(this);
}

Popover::~Popover() {
    if (open_) qApp->removeEventFilter(this);
}

void Popover::setContent(QWidget* content) {
    if (content_ == content) return;
    // The old content goes on a later turn: it may be the one asking, from its own handler (a
    // pick that closes the popover), and must still be there when that handler returns.
    if (QWidget* old = content_.data()) {
        old->hide();
        layout()->removeWidget(old);
        old->deleteLater();
    }
    content_ = content;
    if (content_) layout()->addWidget(content_);
    if (open_) place();
}

QRect Popover::placement(const QRect& anchor, QSize size, const QRect& area, Edge edge) {
    const int cx = anchor.left() + (anchor.width() - size.width()) / 2;
    const int cy = anchor.top() + (anchor.height() - size.height()) / 2;
    auto at = [&](Edge e) {
        QPoint p;
        switch (e) {
            case Edge::bottom: p = {cx, anchor.bottom() + 1 + kGap}; break;
            case Edge::top: p = {cx, anchor.top() - kGap - size.height()}; break;
            case Edge::trailing: p = {anchor.right() + 1 + kGap, cy}; break;
            case Edge::leading: p = {anchor.left() - kGap - size.width(), cy}; break;
        }
        return QRect(p, size);
    };
    auto fits = [&](const QRect& r, Edge e) {
        switch (e) {
            case Edge::bottom: return r.bottom() <= area.bottom();
            case Edge::top: return r.top() >= area.top();
            case Edge::trailing: return r.right() <= area.right();
            case Edge::leading: return r.left() >= area.left();
        }
        return true;
    };
    auto opposite = [](Edge e) {
        switch (e) {
            case Edge::bottom: return Edge::top;
            case Edge::top: return Edge::bottom;
            case Edge::trailing: return Edge::leading;
            case Edge::leading: return Edge::trailing;
        }
        return e;
    };
    QRect r = at(edge);
    if (!area.isEmpty() && !fits(r, edge) && fits(at(opposite(edge)), opposite(edge))) r = at(opposite(edge));
    if (area.isEmpty()) return r;
    // Onto the area, its top-left corner winning when the popover is larger.
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() + 1 - r.width())));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() + 1 - r.height())));
    return r;
}

void Popover::place() {
    if (!anchor_) return;
    adjustSize();
    const QRect anchorRect(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    move(placement(anchorRect, size(), area, edge_).topLeft());
}

void Popover::open() {
    if (open_ || !anchor_ || !anchor_->isVisible()) return;
    open_ = true;
    qApp->installEventFilter(this);
    stateConnection_ = connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s != Qt::ApplicationActive) closeFor(Reason::deactivation);
    });
    place();
    show();
    raise();
    activateWindow();
    // The first control of the content that takes focus, so typing goes into the form at once.
    QWidget* first = nullptr;
    if (content_) {
        QWidget* w = content_;
        do {
            if ((w == content_ || content_->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() &&
                w->isVisibleTo(this)) {
                first = w;
                break;
            }
            w = w->nextInFocusChain();
        } while (w && w != content_);
    }
    (first ? first : static_cast<QWidget*>(this))->setFocus(Qt::PopupFocusReason);
    emit opened();
}

void Popover::close() { closeFor(Reason::programmatic); }

void Popover::closeFor(Reason reason) {
    if (!open_) return;
    open_ = false;
    lastReason_ = reason;
    qApp->removeEventFilter(this);
    disconnect(stateConnection_);
    hide();
    emit closed();
}

bool Popover::ownsWindow(const QWidget* window) const {
    // A window opened from the content (a dialog, a menu, a nested popover) has a parent
    // chain that passes through this popover.
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w == this) return true;
    return false;
}

bool Popover::eventFilter(QObject* watched, QEvent* event) {
    if (watched == anchor_ && event->type() == QEvent::Hide && open_) {
        closeFor(Reason::anchorHidden);
        return false;
    }
    if (!open_ || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            if (ownsWindow(widget->window())) return false;
            // A press on the anchor only closes: its click would open the popover again.
            const bool onAnchor = anchor_ && (widget == anchor_ || anchor_->isAncestorOf(widget));
            closeFor(Reason::outsideClick);
            return onAnchor;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
            // Escape in this popover, or in the window it hangs from when the window manager
            // left the focus there; a nested popover's own Escape is its own.
            if (widget->window() == this || (anchor_ && widget->window() == anchor_->window())) {
                closeFor(Reason::escape);
                return true;
            }
            return false;
        }
        default: return false;
    }
}

void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        closeFor(Reason::escape);
        return;
    }
    QWidget::keyPressEvent(event);
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(r, 6, 6);
}

}  // namespace dovovo::kit
