// The "Layer Composition" section of a layer's debug card: the layer's rendered layer as the
// composition holds it (the root's direct sublayer named with the layer's id). One tag per
// sublayer of the rendered layer (green while it has contents; its name, the preset layer's
// name for a sublayer named with the layer's id, and " (Mask:<name>)" when it has a mask);
// while the pointer moves over a tag a 256-point picture of that sublayer, on black, lies
// centred over it. Then the rendered layer's z position and the anchor, position, bounds and
// frame of the layer, its full mask, its content and its background.
//
// "Cannot Find Layers in Composition" (red) when the projection, the layer in the store, the
// renderer or the rendered layer is missing. Redrawn when the projection, the renderer or a
// picture changes, and once a second (the geometry is read from the layers). Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Views/DebugViews/LayerContentCache.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class OptionIndicator;

class DOVOVO6_EXPORT PresetLayerCAComposition : public QWidget {
    Q_OBJECT
public:
    PresetLayerCAComposition(std::shared_ptr<LayerDebugObservable> layerProjection,
                             std::shared_ptr<RenderingStore> rendering, QWidget* parent = nullptr);
    ~PresetLayerCAComposition() override;

    // A sublayer's tag text.
    static QString sublayerLabel(const qtr::platform::Layer& layer, const PresetLayer& presetLayer);
    // The composition root's sublayer for the layer; null when there is none.
    static qtr::platform::LayerRef renderedLayer(const std::shared_ptr<RendererForPreset>& renderer, const QUuid& layerID);
    QStringList lines() const;
    // The sublayer tags, in order.
    std::vector<OptionIndicator*> tags() const;
    LayerContentCache& cache() { return cache_; }
    // The picture shown now (null without one).
    const QLabel* picture() const { return picture_; }
    void redraw();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showPicture();
    std::shared_ptr<LayerDebugObservable> layerProjection_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> renderer_;
    LayerContentCache cache_;
    QWidget* body_ = nullptr;
    QLabel* picture_ = nullptr;
    // The sublayer of each tag, by the tag.
    std::vector<std::pair<OptionIndicator*, qtr::platform::LayerRef>> rows_;
    QPointer<OptionIndicator> hovered_;
    QTimer refresh_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
