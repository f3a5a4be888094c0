// What the layer synchroniser knows about one layer of the selected preset, for developers:
// whether it keeps a record, whether that record's rendered layer is in the renderer's
// composition, the capture permissions the layer's parameters report, the video and audio
// frames counted, whether a screen-capture source's sound output is as it should be, and
// which change identifiers the last synchronisation pass fired with its number.
//
// The layer rows show only while there is a renderer, a layer projection and that layer in
// the store; they refresh once a second. The change row follows the rendering store live.
// Without a rendering store the view shows its divider and an empty change row.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Synchronization/SynchronizationChanges.h"
#include "Dovovo6/Views/DebugViews/LayerDebugProjection.h"
#include "Dovovo6/Views/DebugViews/OptionIndicator.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

class RenderingStore;

// The facts one refresh gathers.
struct DOVOVO6_EXPORT SyncStateFacts {
    bool haveSyncInfo = false;
    bool haveCALayer = false;
    bool isLayerInComposition = false;
    bool hasSCKitPermission = false;
    bool hasMicPermission = false;
    bool hasCameraPermission = false;
    bool shouldHaveStream = false;
    bool audioStreamSet = false;
    bool hasAudioSource = false;
    std::int64_t videoFrames = 0;
    std::int64_t audioFrames = 0;
};

// Each permission flag is on only for a parameter that is exactly "true".
DOVOVO6_EXPORT void readPermissions(const PresetLayer& layer, SyncStateFacts& facts);
// on when both agree on yes, off when both agree on no, undetermined when they differ.
DOVOVO6_EXPORT OptionIndicator::State audioOutputStreamState(bool shouldHaveStream, bool audioStreamSet);
// Whether the renderer's composition holds a sublayer named by the layer's id.
bool layerIsInComposition(const std::shared_ptr<RendererForPreset>& renderer, const QUuid& layerID);
// The record facts of `layer` from `renderer`'s synchroniser (asked twice, as the sound
// facts are read after the counters); `current` gives the renderer at the time the
// composition is looked at. Resumes on the main queue.
DOVOVO6_EXPORT qtr::Task<SyncStateFacts> gatherSyncFacts(std::shared_ptr<RendererForPreset> renderer, PresetLayer layer,
                                          std::function<std::shared_ptr<RendererForPreset>()> current);

class DOVOVO6_EXPORT SyncStateDebugView : public QWidget {
    Q_OBJECT
public:
    // `rendering` none: no renderer to ask.
    SyncStateDebugView(std::shared_ptr<LayerDebugObservable> layerProjection, QWidget* parent = nullptr,
                       std::shared_ptr<RenderingStore> rendering = nullptr);

    bool layerRowsShown() const { return layerRows_->isVisibleTo(this); }
    const SyncStateFacts& facts() const { return facts_; }
    OptionIndicator* tag(const QString& name) const;
    QString syncNumberText() const { return syncNumber_->text(); }
    QString hasSyncInfoText() const { return hasSyncInfo_->text(); }
    // Runs one refresh now (the timer does it each second).
    void refreshNow();

private:
    void rebuild();
    void showFacts();
    void showChanges();
    std::optional<PresetLayer> shownLayer() const;

    std::shared_ptr<LayerDebugObservable> layerProjection_;
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> rendererForPreset_;
    std::shared_ptr<ObservableValue<std::optional<SynchronizationChanges>>> syncState_;
    SyncStateFacts facts_;
    QWidget* layerRows_ = nullptr;
    QLabel* hasSyncInfo_ = nullptr;
    QLabel* videoFrames_ = nullptr;
    QLabel* audioFrames_ = nullptr;
    QLabel* syncNumber_ = nullptr;
    std::vector<OptionIndicator*> tags_;
    std::array<OptionIndicator*, 6> changeTags_{};
    QTimer timer_;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
