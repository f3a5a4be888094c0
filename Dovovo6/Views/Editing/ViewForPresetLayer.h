// One layer of the selected preset on the editing canvas: a transparent widget over the
// layer's place in the preview picture that takes its clicks, drags and context-menu
// requests, draws its selection outline and its "not connected" note, and owns its resize
// handles (a sibling overlay on the canvas, shown while the layer is selected).
//
// A click selects the layer, or deselects it when it was selected: one step "Select Layer".
// A drag moves it: the first movement selects an unselected layer ("Select Layer"), then the
// live transform goes to the renderer's transform proxy so the preview follows the pointer
// while the store stays untouched; the release commits one step "Position Layer". A corner or
// edge handle resizes it the same way, one step "Resize Layer" (the corners keep the aspect
// ratio of capture and image layers; Alt frees it). A drag whose end is lost (the grab taken
// away, the window deactivated) is committed as it stood. One gesture gives at most one
// selection step and one end step.
//
// The live state stays 200 ms after the end (until the store's new state has reached the
// view); a new gesture in that time starts afresh from the store. A watchdog ticks once a
// second while a gesture is marked: a tick with no mouse button held finishes a drag or
// resize whose end was never seen, at the place and size it last showed. A gesture whose layer
// leaves the selected preset, or that has no store to record it in, ends with no step, the
// proxy emptied and one log line.
//
// View-canvas points: x right, y down; render units: x right, y up; a drag of (dx, dy) moves
// the layer by (dx * s, -dy * s), s = render width / view width (0.00001 for a zero view
// width). The accessible name is the layer's name. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QFont>
#include <QPointF>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/Editing/CanvasEnvironment.h"
#include "Dovovo6/Views/Editing/PresetAndUIStateProjection.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/AreaSelection/ResizeHandleOverlay.h"

class QLabel;
class QMenu;
class QVariantAnimation;

namespace dovovo {

class SingleTransformProxy;

class DOVOVO6_EXPORT ViewForPresetLayer final : public QWidget {
    Q_OBJECT
public:
    // `canvas` is the editing canvas: the view's parent and its handles' parent.
    ViewForPresetLayer(const QUuid& layerID, CanvasEnvironment environment, QWidget* canvas);
    ~ViewForPresetLayer() override;

    const QUuid& layerID() const { return layerID_; }
    // A new snapshot from the canvas; one equal to the current one changes nothing.
    void setProjection(const std::optional<PresetAndUIStateProjection>& projection);
    const std::optional<PresetAndUIStateProjection>& projection() const { return projection_; }

    // The live state while a gesture runs or settles, else the stored one, else defaults.
    PresetLayerUIState currentUIState() const;
    const std::optional<PresetLayerUIState>& uiStateDuringAction() const { return uiStateDuringAction_; }
    const std::optional<qtr::ResponsiveLayerLayout3Transform>& transformBeingUpdated() const {
        return transformBeingUpdated_;
    }
    bool sourcesActive() const { return sourcesActive_; }
    void setSourcesActive(bool active);
    // Asks the current renderer's synchroniser whether its sources run (answer later).
    void refreshSourcesActive();

    qtr::ResizeHandleOverlay* handles() const { return handles_; }
    // The "not connected" note (shown or hidden).
    QLabel* notConnectedLabel() const { return notConnected_; }
    // Whether the layer is drawn with its outline and offers its gestures (enabled and shown
    // on the canvas), or the "NOT SHOWING ANYTHING" placeholder.
    bool interactive() const;
    // Opacity of the selection outline now (it fades in and out).
    double outlineOpacity() const { return outlineOpacity_; }
    QColor outlineColor() const;
    // True while the watchdog's timer runs.
    bool watchdogRunning() const { return watchdog_ != nullptr; }
    // How many times a not-connected note was fitted to a layer in this process: views of one
    // size showing one note share one fitting.
    static std::uint64_t noteFitsComputed();

    // Places the view (and its handles) from the current interface state and canvas size.
    void relayout();

    // The operations behind the gestures (public for the tools that drive them).
    void selectOrToggleLayer();
    void dragChanged(QPointF translation);
    void endDragging(QPointF offset, const char* caller);
    void resizeHandleChanged(bool ended, qtr::UnitPoint anchor, qtr::Alignment alignment, qtr::Size translation,
                             qtr::ResizeHandleOverlay::Mode mode);
    // The layer's context menu: the position, size, fit, reset and order groups, and the
    // discovery group while discovery is not complete; none when the layer offers no gestures.
    QMenu* makeContextMenu() const;
    // What the watchdog does on a tick with no mouse button held.
    void fixLayerDragBug();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Phase { idle, dragging, resizing, settling };

    std::optional<PresetAndUIStateProjection> freshProjection() const;
    // The projection a finished gesture is recorded into; none, the gesture abandoned with
    // the reason, without a store or once the layer has left the selected preset.
    std::optional<PresetAndUIStateProjection> projectionToRecordInto();
    void startRealtimeDrag(QPointF translation);
    void applyRealtimeDrag(QPointF translation);
    void beginRealtimeResize(qtr::UnitPoint anchor, qtr::Alignment alignment);
    void continueRealtimeResize(qtr::Size translation, bool maintainAspectRatio);
    void finishRealtimeResize(qtr::Size translation, bool maintainAspectRatio);
    void setLiveTransform(const PresetLayer& layer, const qtr::ResponsiveLayerLayout3Transform& transform);
    void clearLiveTransform();
    void resetGestureState();
    void requestLayoutAndRender();
    void publishToDebugCache();
    // The layer went away during a gesture: no step, proxy emptied, one log line.
    void abandonGesture(const char* why);
    // A gesture's end was lost (grab taken, window deactivated): commit it as it stands.
    void gestureLost();
    void updateWatchdog();
    void updateOutline();
    void updateNotConnected();
    // Sizes and centres the not-connected note within the layer.
    void placeNotConnected();
    // The note's font (the largest of the sizes tried that lets it fit), its padding and the
    // bounds of its wrapped text, for a layer of `room`.
    struct NoteFit {
        QFont font;
        int padding = 0;
        QRect textRect;
    };
    static NoteFit fitNote(const QString& text, const QFont& font, QSize room);
    static QString noteStyle(int padding);
    static constexpr double kNoteFontSize = 26;
    static constexpr double kNoteSmallestFontSize = 9;
    static constexpr int kNotePadding = 20;
    double conversionFactor(double renderWidth, double viewWidth) const;
    qtr::Size viewCanvasSize() const;
    qtr::Size renderSize() const;

    QUuid layerID_;
    CanvasEnvironment env_;
    std::optional<PresetAndUIStateProjection> projection_;
    std::optional<PresetLayerUIState> uiStateDuringAction_;
    std::optional<qtr::ResponsiveLayerLayout3Transform> transformBeingUpdated_;
    bool sourcesActive_ = false;

    Phase phase_ = Phase::idle;
    int gesture_ = 0;  // raised by every gesture; a settle belongs to the gesture that scheduled it
    bool pressed_ = false;
    bool dragStarted_ = false;
    bool selectionSent_ = false;
    QPointF pressedAt_;
    QPointF lastTranslation_;
    std::weak_ptr<SingleTransformProxy> proxyWritten_;
    // The newest handle translation of the running resize: what a lost release commits.
    struct ResizeStep {
        qtr::Size translation{0, 0};
        bool maintainAspectRatio = true;
    } lastResize_;
    std::shared_ptr<void> settle_;
    std::shared_ptr<void> watchdog_;
    bool appearedReported_ = false;

    // A sibling on the canvas: the canvas may delete it first when it goes.
    QPointer<qtr::ResizeHandleOverlay> handles_;
    QLabel* notConnected_ = nullptr;
    QVariantAnimation* outlineFade_ = nullptr;
    double outlineOpacity_ = 0;
    bool outlineShownFor_ = false;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
