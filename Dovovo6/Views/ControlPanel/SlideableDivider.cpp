#include "Dovovo6/Views/ControlPanel/SlideableDivider.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

namespace dovovo {

SlideableDivider::SlideableDivider(Dimension dimension, int width, QWidget* parent)
    : QWidget(parent), dimension_(std::move(dimension)), width_(std::max(1, width)) {
    setFixedWidth(width_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The cursor shows while the pointer is over the handle only.
    setCursor(Qt::SplitHCursor);
    setAttribute(Qt::WA_Hover);
}

QSize SlideableDivider::sizeHint() const { return QSize(width_, 40); }

void SlideableDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const int x = width() / 2;
    p.fillRect(QRect(x, 0, 1, height()), palette().color(QPalette::Mid));
}

void SlideableDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedAt_ = event->globalPosition();
    event->accept();
}

void SlideableDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_) return QWidget::mouseMoveEvent(event);
    const QPointF now = event->globalPosition();
    const QPointF moved = now - *pressedAt_;
    // A drag begins once the pointer has gone 10 points from the press.
    if (!start_ && std::hypot(moved.x(), moved.y()) < 10) return;
    if (!start_) start_ = dimension_.get ? dimension_.get() : 0.0;
    if (dimension_.set) dimension_.set(*start_ + moved.x());
    event->accept();
}

void SlideableDivider::mouseReleaseEvent(QMouseEvent* event) {
    pressedAt_.reset();
    start_.reset();
    event->accept();
}

}  // namespace dovovo
