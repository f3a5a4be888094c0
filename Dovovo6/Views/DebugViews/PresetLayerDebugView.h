// A layer's card in the "Preset Debugging" window.
//
//   title   "Layer: <name> - selected|not selected", and "ID: <id>" at its end (red when the
//           synchroniser keeps no record of the layer)
//   row     "Order: N"; "Discovery Not Required", or the discovery state with "Needs
//           Discovery"; "Native Size: WxH" (or "<none>"); "Video"; "Audio"; "Discover" (marks
//           the layer as needing discovery, a plain action: no undo step); "Stop Discover"
//           (ends its running discovery)
//   state   PresetLayerStateDebugView: the device facts, the synchronisation and interface
//           state, the masks, the composition inspector and the layer's change hashes
//           ("Hash <id>: N")
//
// Empty while there is no renderer, or the layer or its preset is not in the store. The
// discovery state is read once a second. Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class PresetLayerCAComposition;
class PresetLayerMaskView;
class SyncStateDebugView;

// The device facts, the synchronisation state, the interface state, the masks, the composition
// inspector and the "Hashes" lines of a layer.
class DOVOVO6_EXPORT PresetLayerStateDebugView : public QWidget {
    Q_OBJECT
public:
    PresetLayerStateDebugView(std::shared_ptr<LayerDebugObservable> layerProjection,
                              std::shared_ptr<RenderingStore> rendering, QWidget* parent = nullptr);
    ~PresetLayerStateDebugView() override;
    // "Hash <identifier>: <value>", one per hash, in the layer's order.
    static QStringList hashLines(const PresetLayer& layer);
    QStringList hashTexts() const;
    PresetLayerCAComposition* composition() const { return composition_; }
    PresetLayerMaskView* masks() const { return masks_; }

private:
    void redraw();
    std::shared_ptr<LayerDebugObservable> layerProjection_;
    PresetLayerCAComposition* composition_ = nullptr;
    PresetLayerMaskView* masks_ = nullptr;
    QWidget* hashes_ = nullptr;
    qtr::rx::Cancellable changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class DOVOVO6_EXPORT PresetLayerDebugView : public QWidget {
    Q_OBJECT
public:
    // "Stop Discover" ends the layer's process in `discovery` (none: there is nothing to end).
    PresetLayerDebugView(std::shared_ptr<LayerDebugObservable> layerProjection,
                         std::shared_ptr<RenderingStore> rendering, QWidget* parent = nullptr,
                         std::shared_ptr<LayerDiscovery> discovery = nullptr);
    ~PresetLayerDebugView() override;

    struct Indicator {
        QString name;
        OptionIndicator::State state;
        friend bool operator==(const Indicator&, const Indicator&) = default;
    };
    // The row's tags for a layer, given the discovery facts last read.
    // A device layer's devices are found in `devices` (the layer's store's directory).
    static std::vector<Indicator> indicators(const PresetLayer& layer, DiscoveryState state, bool needsDiscovery,
                                             const CaptureDeviceDirectory& devices);
    // The exact text "true" only.
    static bool needsDiscoveryValue(const PresetLayer& layer);

    // Reads the discovery facts of the layer (the timer does it each second).
    void refreshDiscoveryState();
    // The buttons' actions; false (and one info line) when the layer is no longer in the store.
    bool requestDiscovery();
    bool stopDiscovery();

    bool isEmpty() const { return !content_->isVisibleTo(this); }
    QStringList lines() const;
    std::vector<Indicator> shownIndicators() const { return shown_; }
    // The name of the layer the card was made for.
    const QString& layerName() const { return layerName_; }
    bool syncInfoWarning() const { return syncInfoWarning_; }
    PresetLayerStateDebugView* stateView() const { return state_; }

private:
    void redraw();
    void checkSyncInfo();
    std::shared_ptr<LayerDebugObservable> layerProjection_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> renderer_;
    std::shared_ptr<LayerDiscovery> discovery_;
    DiscoveryState discoveryState_ = DiscoveryState::incomplete;
    bool needsDiscovery_ = false;
    bool syncInfoWarning_ = false;
    QString layerName_;
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* id_ = nullptr;
    QLabel* order_ = nullptr;
    QWidget* tags_ = nullptr;
    std::vector<Indicator> shown_;
    QPushButton* discover_ = nullptr;
    QPushButton* stop_ = nullptr;
    PresetLayerStateDebugView* state_ = nullptr;
    QTimer timer_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
