// The interactive selection of a rectangle on one screen: an overlay over the screen shows
// the rectangle over a dimmed desktop with a crawling dashed outline, its size and resize
// handles; the user drags and resizes it, picks fractions of the screen (Ctrl+1..0, F),
// the window under the pointer (W), clears it (C), confirms (Return/Enter) or cancels
// (Escape). The overlay follows the pointer to other screens. Main thread.
//
//   auto controller = std::make_shared<qtr::SelectionWindowController>();
//   controller->beginAreaSelection(qtr::Binding<qtr::Selection>::constant(qtr::Selection::mainScreen()),
//                                  [](const qtr::Selection& s) { ... }, [] { ... });
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "QTRShared2/Views/Binding.h"
#include "QTRVideo2/AreaSelection/DragHandle.h"
#include "QTRVideo2/AreaSelection/KeyStream.h"
#include "QTRVideo2/AreaSelection/ResizeHandleOverlay.h"
#include "QTRVideo2/AreaSelection/SelectionAreaState.h"
#include "QTRVideo2/AreaSelection/SizePanel.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {

class SelectionWindowController;

// The overlay of one screen: backdrop, dimming with a hole, outline, size label, handles
// and the warning bubble; mouse drags move and resize through the state.
class QTR_VIDEO2_EXPORT SelectionWindow final : public QWidget {
public:
    SelectionWindow(SelectionAreaState& state, SelectionWindowController& controller, const Screen& screen);
    // The rectangle in widget coordinates (y down) for a screen-space rectangle.
    QRectF toWidget(const Rect& screenSpace) const;
    int phase() const { return phase_; }
    SelectionAreaOverlay* panel() const { return panel_; }
    // The size label's text for a rectangle in points; empty below 5000 square points.
    static QString sizeLabel(const Size& points, double pixelsPerPoint);
    // The resize handle of a grid cell (none for the centre cell, index 4).
    DragHandle* handle(int index) const { return handles_->handle(index); }
    ResizeHandleOverlay* handleOverlay() const { return handles_; }
    // Leaves the selection: it may live on until its deferred deletion, past the controller
    // and the state it shows, so from now on it touches neither (no ticks, no updates, no
    // input).
    void retire();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QRectF liveRect() const;
    // Shows the handles the mode asks for on the resting rectangle, faded out while the
    // rectangle moves or changes size.
    void placeHandles();
    void handleDragged(bool finished, UnitPoint anchor, Alignment alignment, Size translation, bool keepAspect);

    SelectionAreaState& state_;
    SelectionWindowController& controller_;
    double screenHeight_;
    QPixmap backdrop_;
    QTimer phaseTimer_;
    int phase_ = 0;
    enum class Gesture { none, move } gesture_ = Gesture::none;
    QPointF pressAt_;
    ResizeHandleOverlay* handles_ = nullptr;
    rx::Cancellable stateSub_;
    std::shared_ptr<SelectAreaResolutions> resolutions_;
    SelectionAreaOverlay* panel_ = nullptr;
    bool retired_ = false;
    void placePanel();
};

class QTR_VIDEO2_EXPORT SelectionWindowController : public SelectionAreaChangeDelegate,
                                  public std::enable_shared_from_this<SelectionWindowController> {
public:
    explicit SelectionWindowController(std::shared_ptr<Highlighter> highlighter = nullptr);
    ~SelectionWindowController() override;

    void beginAreaSelection(Binding<Selection> selection, std::function<void(const Selection&)> onSuccess,
                            std::function<void()> onCancel);
    void userConfirmSelection();
    void userCancelsSelection();
    RectWithBacking makeRectangle(double fraction) const;
    void moveToNewScreen(const Screen& screen);
    void setNewArea(const Size& pixels) override;
    void textHasFocus(bool hasFocus) override { isTextFocused_ = hasFocus; }

    // The key table; true when the key was consumed. `control` is the Ctrl key.
    bool handleKey(int qtKey, bool control);
    // A pointer position in the global space: the overlay follows it to another screen.
    void pointerMoved(const Point& quad1);
    // Chooses the top-most window under the pointer (W).
    void pickWindowUnderMouse();

    SelectionAreaState& state() { return state_; }
    const Selection& workingSelection() const { return workingSelection_; }
    SelectionWindow* overlayWindow() const { return overlay_.get(); }
    std::shared_ptr<HighlighterArea> selectedAreaHighlight() const { return highlight_; }
    // The screens the controller works with (the system's by default); tests replace it.
    std::function<std::vector<Screen>()> screens;
    // Where the overlay and the pointer are placed in the X server's pixels from: one source
    // for all selections of the process (one connection, its list of displays refreshed when
    // the server announces a change of screens); tests replace it.
    std::shared_ptr<platform::ScreenSource> screenSource;
    // The main display's bounds in root-window pixels (zero without displays).
    platform::X11Rect mainBounds() const;

private:
    void cleanUp();
    // Hides the overlay and lets it go (deleted later: it may be handling the key that ended it).
    void retireOverlay();
    void moveWindowToScreen();
    void followViewFrame(const Rect& frame);
    double workingScale() const;

    std::shared_ptr<Highlighter> highlighter_;
    SelectionAreaState state_;
    Selection workingSelection_;
    Binding<Selection> selection_ = Binding<Selection>::constant(Selection{});
    std::unique_ptr<SelectionWindow> overlay_;
    std::function<void(const Selection&)> onSuccess_;
    std::function<void()> onCancel_;
    bool selecting_ = false;
    rx::CancellableSet subscriptions_;
    std::shared_ptr<HighlighterArea> highlight_;
    std::optional<QPoint> cursorAtStart_;
    QTimer pointerPoll_;
    bool isTextFocused_ = false;
};

}  // namespace qtr
