#include "QTRVideo2/AreaSelection/DragHandle.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Extensions/HoverAndLinks.h"

namespace qtr {

DragHandle::DragHandle(UnitPoint anchorPoint, Alignment alignment, int index, QColor color, Handler handler,
                       StateHandler stateHandler, QWidget* parent)
    : QWidget(parent), appState_(std::make_unique<ApplicationState>()), anchorPoint_(anchorPoint),
      alignment_(alignment), handler_(std::move(handler)), stateHandler_(std::move(stateHandler)), index_(index),
      color_(std::move(color)) {
    setFixedSize(kSize, kSize);
    setAttribute(Qt::WA_TranslucentBackground);
    new MouseInsideModifier(this, [this](bool inside) { mouseIsInside(inside); });
    QPointer<DragHandle> self(this);
    activeSub_ = appState_->isActiveApplicationPublisher().sink([self](const bool&) {
        if (self) self->update();
    });
}

DragHandle::~DragHandle() {
    activeSub_.cancel();
    // A handle that goes while the pointer is over it gives the pointer back.
    if (cursorPushed_) QGuiApplication::restoreOverrideCursor();
}

QColor DragHandle::resizerFillColor() const {
    return appState_->isActiveApplication() && hoverOver_ ? color_ : QColor(Qt::black);
}

QColor DragHandle::ringColor() const { return appState_->isActiveApplication() ? color_ : QColor(Qt::gray); }

void DragHandle::mouseIsInside(bool inside) {
    // The hover state and the pointer stay as they were while a drag runs.
    if (selected_) return;
    // Entries and exits come in pairs; a repeated one changes nothing.
    if (inside == hoverOver_) return;
    if (inside) {
        hoverOver_ = true;
        QTR_LOG_VERBOSE(V2Logging::ui(), "Hovering over drag index {}", index_);
        QGuiApplication::setOverrideCursor(QCursor(Qt::OpenHandCursor));
        cursorPushed_ = true;
        if (stateHandler_) stateHandler_(anchorPoint_, true);
    } else {
        QTR_LOG_VERBOSE(V2Logging::ui(), "Exit drag index {}", index_);
        if (cursorPushed_) QGuiApplication::restoreOverrideCursor();
        cursorPushed_ = false;
        if (stateHandler_) stateHandler_(anchorPoint_, false);
        hoverOver_ = false;
    }
    update();
}

void DragHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, kSize, kSize);
    p.setPen(Qt::NoPen);
    p.setBrush(resizerFillColor());
    p.drawEllipse(circle);
    // The ring lies inside the disc's edge: the circle inset by half the line width.
    QPen ring(ringColor(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    ring.setMiterLimit(10);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle.adjusted(1, 1, -1, -1));
}

Size DragHandle::translationTo(QPointF global) const {
    const QPointF d = global - pressedAt_;
    return Size(d.x(), d.y());
}

void DragHandle::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || selected_) return;
    pressedAt_ = e->globalPosition();
    selected_ = true;
    if (handler_) handler_(false, anchorPoint_, alignment_, Size(0, 0));
}

void DragHandle::mouseMoveEvent(QMouseEvent* e) {
    if (!selected_) return;
    if (handler_) handler_(false, anchorPoint_, alignment_, translationTo(e->globalPosition()));
}

void DragHandle::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !selected_) return;
    selected_ = false;
    const Size t = translationTo(e->globalPosition());
    QPointer<DragHandle> self(this);
    if (handler_) handler_(true, anchorPoint_, alignment_, t);
    // The pointer may have left during the drag: the exit is acted on now.
    if (self && hoverOver_ && !rect().contains(e->position().toPoint())) mouseIsInside(false);
}

}  // namespace qtr
