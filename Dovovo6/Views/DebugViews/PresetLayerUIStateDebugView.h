// The "UI State" section of a layer's debug card: "In Drag" and "In Resize" from the store,
// the geometry of the layer's interface state in two columns (the editing canvas's live
// state of a drag or resize in progress when it publishes one, else the stored state), and
// under a "Responsive Transform" divider naming the transform's identifier its responsive
// transform ("Initial: WxH with ar: R", "Scale: ", "Offset: ..., Realtime Offset: ...").
// Empty without the layer. The live state is read twice a second. Main thread.
#pragma once

#include <memory>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "Dovovo6/Views/Editing/PresetDebuggingStateCache.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class OptionIndicator;

class DOVOVO6_EXPORT PresetLayerUIStateDebugView : public QWidget {
    Q_OBJECT
public:
    PresetLayerUIStateDebugView(std::shared_ptr<LayerDebugObservable> layerProjection,
                                PresetDebuggingStateCache& liveStates, QWidget* parent = nullptr);
    ~PresetLayerUIStateDebugView() override;

    // The geometry lines for an interface state, then the transform lines for a layer.
    static QStringList stateLines(const PresetLayerUIState& state);
    static QStringList transformLines(const PresetLayer& layer);
    QStringList lines() const;
    void refreshRealtimeUIState();

    // The transform's identifier, as the divider shows it.
    QString transformIDText() const;

private:
    static constexpr int kLeftColumnLines = 5;
    void redraw();
    static void fillLines(QWidget* host, const QStringList& wanted);
    std::shared_ptr<LayerDebugObservable> layerProjection_;
    PresetDebuggingStateCache& liveStates_;
    std::optional<PresetLayerUIState> realtime_;
    QWidget* content_ = nullptr;
    OptionIndicator* drag_ = nullptr;
    OptionIndicator* resize_ = nullptr;
    QWidget* left_ = nullptr;
    QWidget* right_ = nullptr;
    QLabel* transformID_ = nullptr;
    QWidget* transform_ = nullptr;
    QTimer timer_;
    qtr::rx::Cancellable changes_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
