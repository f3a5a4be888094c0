// One circular resize handle, 14 x 14 points: a black disc with a ring of its colour while
// the application is active (a grey ring otherwise), filled with its colour while the
// pointer is over it and the application is active. While the pointer is over it the
// pointer is an open hand and `stateHandler` hears (anchor, true), then (anchor, false) when
// it leaves. A drag calls `handler` with finished false on the press and on every move and
// with finished true on the release; the translation is in points (y down) from where the
// press was. Hover changes reported during a drag are ignored. Main thread.
//
//   auto* handle = new qtr::DragHandle(qtr::UnitPoint{1, 1}, bottomTrailing, 0, Qt::white,
//       [](bool finished, qtr::UnitPoint anchor, qtr::Alignment a, qtr::Size t) { ... }, {}, overlay);
//   handle->move(center - QPoint(7, 7));
#pragma once

#include <functional>
#include <memory>

#include <QColor>
#include <QPointF>
#include <QWidget>

#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/AreaSelection/SelectionAreaState.h"
#include "QTRVideo2/Extensions/ApplicationState.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT DragHandle final : public QWidget {
public:
    using Handler = std::function<void(bool finished, UnitPoint anchor, Alignment alignment, Size translation)>;
    using StateHandler = std::function<void(UnitPoint anchor, bool hovering)>;

    static constexpr int kSize = 14;

    DragHandle(UnitPoint anchorPoint, Alignment alignment, int index, QColor color, Handler handler,
               StateHandler stateHandler = {}, QWidget* parent = nullptr);
    ~DragHandle() override;

    // The disc's colour now: `color` while the application is active and the pointer is
    // over the handle, black otherwise.
    QColor resizerFillColor() const;
    // The ring's colour now: `color` while the application is active, grey otherwise.
    QColor ringColor() const;

    UnitPoint anchorPoint() const { return anchorPoint_; }
    Alignment alignment() const { return alignment_; }
    int index() const { return index_; }
    bool isHovering() const { return hoverOver_; }
    // True while a drag of this handle is in progress.
    bool isSelected() const { return selected_; }
    // Whether the application is active, as the handle sees it (its own instance).
    ApplicationState& appState() { return *appState_; }

    // The pointer entered (true) or left (false) the handle.
    void mouseIsInside(bool inside);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    Size translationTo(QPointF global) const;

    std::unique_ptr<ApplicationState> appState_;
    bool selected_ = false;
    bool hoverOver_ = false;
    bool cursorPushed_ = false;
    UnitPoint anchorPoint_;
    Alignment alignment_;
    Handler handler_;
    StateHandler stateHandler_;
    int index_;
    QColor color_;
    QPointF pressedAt_;
    rx::Cancellable activeSub_;
};

}  // namespace qtr
