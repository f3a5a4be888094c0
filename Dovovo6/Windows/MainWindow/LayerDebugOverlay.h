// The developer card drawn over each layer of the main window's preview while the
// "showDebugLayer" setting is on: a red card with the layer's name, the size of its area and
// lines refreshed each second (selection, offset, frame rate of its source, resize scale,
// anchor and alignment, its rendered layer's frame), plus a size read-out of the whole
// area. A layer whose "enabled" parameter is not exactly "true" gets an invisible card.
// Without a renderer the lines are not refreshed; without the layer in the store the card
// draws nothing.
#pragma once

#include <memory>
#include <optional>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"

namespace dovovo {

class GlobalApplicationState;
class RenderingStore;

// What a refresh found out beside the layer itself.
struct DOVOVO6_EXPORT LayerDebugFacts {
    // None: the synchroniser keeps no record of the layer (or there is no renderer).
    // A record without a frame source: a present optional holding none.
    std::optional<std::optional<double>> sourceFps;
    // The frame of the composition's sublayer named by the layer, when there is one.
    std::optional<qtr::Rect> renderedFrame;
};

// The card's lines, in order (five to seven of them).
DOVOVO6_EXPORT QStringList layerDebugLines(const PresetLayer& layer, const LayerDebugFacts& facts);

class DOVOVO6_EXPORT PresetLayerDebugOverlay : public QWidget {
    Q_OBJECT
public:
    // The layer as `store` holds it, the renderer `rendering` publishes (none of either: no
    // layer, no renderer); the interface flags are read from the holder `appState` at each
    // refresh (it outlives the overlay).
    PresetLayerDebugOverlay(std::shared_ptr<Dovovo6Store> store, std::shared_ptr<RenderingStore> rendering,
                            const std::shared_ptr<GlobalApplicationState>& appState, const QUuid& layerID,
                            QWidget* parent = nullptr);

    const QUuid& layerID() const { return layerID_; }
    // Whether the card is drawn now (setting on, layer found).
    bool drawn() const;
    // Fully opaque ("enabled" is "true") or fully transparent.
    bool opaque() const { return opaque_; }
    QStringList lines() const { return lines_; }
    QString title() const;
    QString sizeText() const;
    // One refresh now (the timer does it every second).
    void refreshNow();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    std::optional<PresetLayer> layer() const;
    void showLines();

    const std::shared_ptr<GlobalApplicationState>& appState_;
    QUuid layerID_;
    std::shared_ptr<LayerDebugObservable> projection_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> renderer_;
    QWidget* card_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* size_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* proxy_ = nullptr;
    QStringList lines_;
    bool opaque_ = true;
    QTimer timer_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
