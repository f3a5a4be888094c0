// The resize handles around a rectangle: up to eight DragHandles on a 3 x 3 grid (corners and
// edge midpoints, never the centre), centred on the rectangle's edges. Every drag of a handle
// is reported with the point that must stay fixed (the anchor), its alignment, the translation
// (points, y down) and the mode in force. Holding Alt swaps the mode while it is held:
// `cornersOnly` then shows all eight handles, `all` only the four corners.
//
// The overlay is a widget laid over the rectangle's parent; only the discs take the pointer
// (the rest of the overlay lets clicks through to what lies below). Each handle's accessible
// name is its cell: "top-leading corner", "middle of the leading edge", ...
//
//   auto* overlay = new qtr::ResizeHandleOverlay(qtr::ResizeHandleGrid::Mode::cornersOnly, QColor("#ffcc00"),
//       [](bool finished, qtr::UnitPoint anchor, qtr::Alignment a, qtr::Size t, Mode mode) { ... }, {}, canvas);
//   overlay->setOverlaidFrame(layerRect);
//
// Main thread.
#pragma once

#include <array>
#include <functional>

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/AreaSelection/DragHandle.h"
#include "QTRVideo2/AreaSelection/KeyStream.h"

namespace qtr {

class QTR_VIDEO2_EXPORT ResizeHandleOverlay final : public QWidget {
public:
    using Mode = ResizeHandleGrid::Mode;
    using Handler = std::function<void(bool finished, UnitPoint anchor, Alignment alignment, Size translation, Mode mode)>;

    ResizeHandleOverlay(Mode mode, QColor color, Handler handler, DragHandle::StateHandler stateHandler = {},
                        QWidget* parent = nullptr, KeyStream* keys = nullptr);
    ~ResizeHandleOverlay() override;

    // The rectangle (in the parent's coordinates) whose edges the handles sit on.
    void setOverlaidFrame(const QRectF& frame);
    QRectF overlaidFrame() const { return frame_; }
    void setMode(Mode mode);
    void setColor(const QColor& color);
    Mode mode() const { return mode_; }
    // The mode with Alt taken into account.
    Mode effectiveMode() const { return ResizeHandleGrid::effectiveMode(mode_, optionHeld_); }
    bool dragHandleVisibleInMode(int col, int row) const {
        return ResizeHandleGrid::handleVisible(effectiveMode(), col, row);
    }
    // The handle of a cell (none for the centre, index 4).
    DragHandle* handle(int index) const { return index >= 0 && index < 9 ? handles_[index] : nullptr; }
    // True while one of the handles is being dragged.
    bool isDragging() const;

    // "top-leading corner", "middle of the top edge", ... ("" for the centre).
    static QString cellName(int index);
    static Alignment alignmentOf(int index);

private:
    void place();

    Mode mode_;
    QColor color_;
    Handler handler_;
    QRectF frame_;
    bool optionHeld_ = false;
    std::array<DragHandle*, 9> handles_{};
    rx::Cancellable optionSub_;
};

}  // namespace qtr
