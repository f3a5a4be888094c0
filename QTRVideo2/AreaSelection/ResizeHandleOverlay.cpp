#include "QTRVideo2/AreaSelection/ResizeHandleOverlay.h"

#include <cmath>

#include <QPointer>
#include <QRegion>

namespace qtr {

namespace {
constexpr int kInset = DragHandle::kSize / 2;
}

QString ResizeHandleOverlay::cellName(int index) {
    static const char* names[9] = {"top-leading corner",       "middle of the leading edge",  "bottom-leading corner",
                                   "middle of the top edge",   "",                            "middle of the bottom edge",
                                   "top-trailing corner",      "middle of the trailing edge", "bottom-trailing corner"};
    return index >= 0 && index < 9 ? QString::fromLatin1(names[index]) : QString();
}

Alignment ResizeHandleOverlay::alignmentOf(int index) {
    const auto& c = ResizeHandleGrid::cell(index);
    Alignment a;
    a.horizontal = c.alignmentH < 0 ? HorizontalAlignment::leading
                                    : (c.alignmentH > 0 ? HorizontalAlignment::trailing : HorizontalAlignment::center);
    a.vertical = c.alignmentV < 0 ? VerticalAlignment::top
                                  : (c.alignmentV > 0 ? VerticalAlignment::bottom : VerticalAlignment::center);
    return a;
}

ResizeHandleOverlay::ResizeHandleOverlay(Mode mode, QColor color, Handler handler, DragHandle::StateHandler stateHandler,
                                         QWidget* parent, KeyStream* keys)
    : QWidget(parent), mode_(mode), color_(std::move(color)), handler_(std::move(handler)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    KeyStream& stream = keys ? *keys : KeyStream::shared();
    optionHeld_ = stream.optIsHeldDown();
    for (int i = 0; i < 9; ++i) {
        if (i == 4) continue;
        const auto& cell = ResizeHandleGrid::cell(i);
        auto* h = new DragHandle(
            UnitPoint{cell.anchorX, cell.anchorY}, alignmentOf(i), i, color_,
            [this](bool finished, UnitPoint anchor, Alignment alignment, Size translation) {
                // The mode in force when the handle reports, Alt included.
                if (handler_) handler_(finished, anchor, alignment, translation, effectiveMode());
            },
            stateHandler, this);
        h->setAccessibleName(cellName(i));
        handles_[i] = h;
    }
    QPointer<ResizeHandleOverlay> self(this);
    optionSub_ = stream.optIsHeldDownPublisher().sink([self](const bool& held) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self,
            [self, held] {
                if (!self || self->optionHeld_ == held) return;
                self->optionHeld_ = held;
                self->place();
            },
            Qt::QueuedConnection);
    });
    place();
}

ResizeHandleOverlay::~ResizeHandleOverlay() { optionSub_.cancel(); }

void ResizeHandleOverlay::setOverlaidFrame(const QRectF& frame) {
    // Also for the same frame: a handle whose drag has just ended goes back to its place.
    frame_ = frame;
    place();
}

void ResizeHandleOverlay::setMode(Mode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    place();
}

void ResizeHandleOverlay::setColor(const QColor& color) {
    // The handles keep the colour they were made with; a new one needs new handles, which a
    // drag in progress must not lose, so it waits for the next overlay.
    color_ = color;
}

bool ResizeHandleOverlay::isDragging() const {
    for (auto* h : handles_)
        if (h && h->isSelected()) return true;
    return false;
}

void ResizeHandleOverlay::place() {
    // The overlay reaches half a handle beyond the rectangle on every side.
    const QRect outer = frame_.toAlignedRect().adjusted(-kInset, -kInset, kInset, kInset);
    setGeometry(outer);
    QRegion discs;
    for (int i = 0; i < 9; ++i) {
        DragHandle* h = handles_[i];
        if (!h) continue;
        const int col = i / 3, row = i % 3;
        // The handle being dragged stays where it is, shown, until its drag ends.
        const bool visible = h->isSelected() || dragHandleVisibleInMode(col, row);
        if (!h->isSelected()) {
            const double cx = frame_.x() + frame_.width() * col / 2.0 - outer.x();
            const double cy = frame_.y() + frame_.height() * row / 2.0 - outer.y();
            h->move(static_cast<int>(std::lround(cx - kInset)), static_cast<int>(std::lround(cy - kInset)));
        }
        h->setVisible(visible);
        if (visible) discs += QRegion(h->geometry(), QRegion::Ellipse);
    }
    // Only the discs take the pointer.
    setMask(discs.isEmpty() ? QRegion(0, 0, 1, 1) : discs);
}

}  // namespace qtr
