// The "Masks" section of a layer's debug card. A row of tags: the mask fill ("Full Mask
// (inactive)" while it draws nothing, else "Full: (<the fill's description>)"), "AI Person
// Mask" (the layer's "doSubjectLifting" exactly "true") and "Full Mask" (off only for a mask
// fill of no content; while the pointer moves over it a 256-point picture of the rendered
// layer's mask, on black, lies centred over it), then "Show/Hide Person Rect", which attaches
// or detaches the rendered layer's diagnostic shape of the people found (not stored, no undo
// step). With the layer in the store: "Background Offset: (x, y)", and while the synchroniser
// keeps a record of the layer the rendered layer's size, the two shapes' frames and the
// people found ("Humans Rect Uniform: ", "Humans Pos in Layer: ", "<none>" in red while
// nobody has been found).
//
// Reads the store and the rendered layer only. The synchroniser's record and the people are
// read every 0.15 s while the layer is in the store. Main thread; the people are read on the
// person-masking queue.
#pragma once

#include <memory>
#include <optional>

#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Synchronization/PresetSynchronizationEvents.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {

class OptionIndicator;
class v6RenderedStreamLayer;

class DOVOVO6_EXPORT PresetLayerMaskView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRefreshMilliseconds = 150;

    // `rendering` none: no renderer, ever (the row shows, the details hold the offset only).
    // The ticks wait on `ticks` (the main queue's timers unless a test gives its own clock).
    PresetLayerMaskView(std::shared_ptr<LayerDebugObservable> layerProjection,
                        std::shared_ptr<RenderingStore> rendering, QWidget* parent = nullptr,
                        std::shared_ptr<qtr::rx::Scheduler> ticks = nullptr);
    ~PresetLayerMaskView() override;

    // The tags' texts and states for a layer, or for none.
    static QString fullMaskTitle(const std::optional<PresetLayer>& layer);
    static bool isFullMaskActive(const std::optional<PresetLayer>& layer);
    static bool subjectLiftingOn(const std::optional<PresetLayer>& layer);
    static bool hasFullMaskContent(const std::optional<PresetLayer>& layer);
    // The rendered layer's picture of its mask; nothing without a mask or for a size that
    // cannot be drawn.
    static std::optional<QImage> maskImage(const v6RenderedStreamLayer& layer);

    // The work of the timer's tick: fetches the synchroniser's record and the people.
    void refreshHumans();
    // Fetches the record only.
    void loadSyncInfo();
    // The button's action.
    void togglePersonRect();
    // A hover movement over the "Full Mask" tag, and its end.
    void hoverFullMask();
    void endHoverFullMask();

    QStringList lines() const;
    OptionIndicator* fullMaskTitleTag() const { return titleTag_; }
    OptionIndicator* personMaskTag() const { return personTag_; }
    OptionIndicator* fullMaskTag() const { return maskTag_; }
    QPushButton* personRectButton() const { return button_; }
    // The mask picture while shown, else null.
    const QLabel* picture() const;
    // What the last fetch found (tests).
    bool hasSyncInfo() const { return syncInfo_ != nullptr; }
    QLabel* uniformLine() const { return uniform_; }
    QLabel* midpointLine() const { return midpoint_; }

private:
    std::optional<PresetLayer> currentLayer() const;
    std::shared_ptr<RendererForPreset> currentRenderer() const;
    std::shared_ptr<v6RenderedStreamLayer> renderedLayer() const;
    void redraw();
    void showPicture();
    enum class Fetch { record, humans, picture, toggle };
    void fetch(Fetch what);
    // The next tick, kRefreshMilliseconds from now.
    void armTick();

    std::shared_ptr<LayerDebugObservable> layerProjection_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> rendererForPreset_;
    SyncInfoRef syncInfo_;
    std::optional<qtr::Rect> humanUniformRect_;
    std::optional<qtr::Point> humanMidpoint_;
    std::optional<QImage> fullMaskImage_;
    bool hovering_ = false;
    OptionIndicator* titleTag_ = nullptr;
    OptionIndicator* personTag_ = nullptr;
    OptionIndicator* maskTag_ = nullptr;
    QPushButton* button_ = nullptr;
    QWidget* details_ = nullptr;
    QLabel* offset_ = nullptr;
    QWidget* record_ = nullptr;
    QLabel* layerSize_ = nullptr;
    QLabel* shapeRect_ = nullptr;
    QLabel* positionRect_ = nullptr;
    QLabel* uniform_ = nullptr;
    QLabel* midpoint_ = nullptr;
    // On the window, above everything: goes with the window or with this view.
    QPointer<QLabel> picture_;
    std::shared_ptr<qtr::rx::Scheduler> ticks_;
    qtr::rx::Cancellable tick_;
    bool ticking_ = false;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace dovovo
