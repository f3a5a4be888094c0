// The synchroniser's record of one layer of the current preset: a copy of the layer as last
// synchronised, its frame source and the rendered layer that shows its pictures. The record
// carries every frame of its source to the rendered layer, to the synchroniser's
// frame-received stream and to its own counters, and releases its parts in a fixed order.
//
//   auto info = SynchronizedLayerInfo::make(0, SyncProperties(preset.id, layer), frames, renderLayer);
//   info->setSource(source);  info->listenToFrames(source);
//   co_await info->stopAndReleaseSource();   co_await info->releaseRenderLayer();
//
// Threads: the synchroniser changes the record on PLSActor; the frame handler runs on the
// source's delivery thread. Both go through one small lock: the handler reads the fields it
// needs as one snapshot, so it never sees half an update. The counters are applied on
// PLSActor from a stream that keeps the newest 3 announcements.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Synchronization/ChangeHashes.h"
#include "Dovovo6/Synchronization/FrameReceived.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Utils/InstanceCounter.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"
#include "QTRVideo2/Extensions/EventTapEvent.h"

namespace dovovo {

class FrameSource;

struct DOVOVO6_EXPORT SyncProperties {
    QUuid presetID;
    PresetLayer layerCopy;
    LayerType layerType;
    bool layerEnabled = false;

    // The layer's type, and enabled when its "enabled" parameter is "true".
    SyncProperties(QUuid presetID, PresetLayer layer);
    static const SyncProperties& empty();
};

class DOVOVO6_EXPORT SynchronizedLayerInfo : public qtr::CountableInstance,
                              public std::enable_shared_from_this<SynchronizedLayerInfo> {
public:
    using FrameSubject = qtr::rx::PassthroughSubject<FrameReceived>;

    // Registers with the live-instance counter. `notifyOnFrame` is held weakly.
    // `accessibilityGranted` says whether input access is granted (click animations need it);
    // none: the system's permission. `actors`: the synchroniser's factory (none: the
    // process's), whose PLSActor the record's own work runs on.
    static std::shared_ptr<SynchronizedLayerInfo> make(int instanceNumber, SyncProperties properties,
                                                       std::weak_ptr<FrameSubject> notifyOnFrame,
                                                       std::shared_ptr<qtr::RenderedStreamLayer> renderLayer,
                                                       std::function<bool()> accessibilityGranted = {},
                                                       std::shared_ptr<qtr::ActorFactory> actors = nullptr);
    // The placeholder: no layer, no rendered layer, not counted.
    static std::shared_ptr<SynchronizedLayerInfo> empty();
    ~SynchronizedLayerInfo() override;
    SynchronizedLayerInfo(const SynchronizedLayerInfo&) = delete;
    SynchronizedLayerInfo& operator=(const SynchronizedLayerInfo&) = delete;

    QUuid id() const override { return id_; }
    int instanceNumber() const { return instanceNumber_; }
    // The factory of the synchroniser that made the record (its PLSActor guards the record).
    qtr::ActorFactory& actors() const { return *actors_; }

    // ---- fields written by the synchroniser (PLSActor), readable anywhere ----
    SyncProperties properties() const;
    // The parts of properties() without copying the layer.
    std::shared_ptr<const PresetLayer> sharedLayer() const;
    LayerType layerType() const;
    bool layerEnabled() const;
    // The stored layer's crop area, decoded when the layer was stored.
    std::optional<qtr::CropAreaState> storedCrop() const;
    // `layer`'s crop area: the stored one when its crop entry is the stored layer's, else
    // decoded and kept, so that storing `layer` afterwards does not decode it again.
    std::optional<qtr::CropAreaState> cropOf(const PresetLayer& layer);
    void setLayerCopy(PresetLayer layer);
    void setLayerEnabled(bool enabled);
    std::shared_ptr<FrameSource> source() const;
    void setSource(std::shared_ptr<FrameSource> source);
    std::shared_ptr<qtr::RenderedStreamLayer> renderLayer() const;
    bool presenterModeIsActive() const;
    void setPresenterModeIsActive(bool active);
    bool layerInLiveOperation() const { return layerInLiveOperation_.load(); }
    void setLayerInLiveOperation(bool live) { layerInLiveOperation_.store(live); }
    std::optional<qtr::RectWithBacking> lastOnScreenRect() const;
    // PLSActor only.
    ChangeHashMap layerHashes;

    std::int64_t frameCount() const { return frameCount_.load(); }
    std::int64_t audioFrameCount() const { return audioFrameCount_.load(); }

    // Whether the rendered layer shows its keypress text sublayer (false for a rendered layer
    // that has none); setting it attaches or detaches the sublayer.
    bool composeTextOntoCanvas() const;
    void setComposeTextOntoCanvas(bool compose);

    // "SynchronizedLayerInfo(source: <class or No Source>, layerType: <type text>"
    std::string description() const;
    std::string sourceDescription() const;
    // The subscriptions' count, for tests and debug views.
    std::size_t subscriptionCount() const;

    // Carries the source's frames (see the top of this file); the subscription is kept until
    // the source is released.
    void listenToFrames(const std::shared_ptr<FrameSource>& source);
    // Stops and cleans up the source; the error of the clean-up reaches the caller and the
    // source stays. Without a source only the subscriptions go.
    qtr::Task<void> stopAndReleaseSource();
    // Drops the subscriptions and the source (not stopped here), then cleans up, detaches
    // and drops the rendered layer.
    qtr::Task<void> releaseRenderLayer();

    // The pointer path (PLSActor): a click inside the captured content of a screen-capture
    // layer adds a click animation (parameter "clickAnimations" "true" and input access
    // granted); a change of the modifier keys on a layer with "zoomEnabled" "true" zooms in
    // or out when the zoom key's state changed (by "zoomAmount", 2 when missing) and shows
    // the mouse marker while Control is held. Everything else is ignored. Returns how long
    // the animation it started runs, in seconds (0 for none).
    double handle(const qtr::EventTapEvent& event);

private:
    SynchronizedLayerInfo(int instanceNumber, SyncProperties properties, std::weak_ptr<FrameSubject> notifyOnFrame,
                          std::shared_ptr<qtr::RenderedStreamLayer> renderLayer);
    // False when the frame was not taken (none, or the layer is off).
    bool onFrame(const std::optional<qtr::CapturedFrame>& frame, bool fromDeviceSource,
                 const std::function<void(bool)>& counted);

    // What the frame handler reads for every frame: made once per change of the layer, so
    // a frame copies no layer and builds no string on its way.
    struct FrameRecord {
        QUuid presetID;
        std::shared_ptr<const PresetLayer> layer;
        bool enabled = false;
        bool presenterMode = false;
        bool inPresenterOverlay = true;  // "includedInPresenterOverlay" missing or "true"
        appearance::DecodedCropArea decodedCrop;
        qtr::RectWithBacking crop = qtr::RectWithBacking::empty();
        std::shared_ptr<qtr::RenderedStreamLayer> renderLayer;
    };
    // Under mutex_. Without `layerChanged` the layer and what is read from it stay the
    // previous record's.
    void rebuildFrameRecord(bool layerChanged);

    QUuid id_ = QUuid::createUuid();
    int instanceNumber_ = 0;
    bool counted_ = false;
    mutable std::mutex mutex_;
    SyncProperties properties_;
    std::shared_ptr<FrameSource> source_;
    std::shared_ptr<qtr::RenderedStreamLayer> renderLayer_;
    bool presenterModeIsActive_ = false;
    std::shared_ptr<const FrameRecord> frameRecord_;  // under mutex_, replaced whole
    appearance::DecodedCropArea lastDecodedCrop_;      // under mutex_, cropOf()'s last
    std::optional<qtr::RectWithBacking> lastOnScreenRect_;
    std::weak_ptr<FrameSubject> notifyOnFrame_;
    std::function<bool()> accessibilityGranted_;  // set once, before the record is shared
    std::shared_ptr<qtr::ActorFactory> actors_ = qtr::ActorFactory::processDefault();  // the same
    qtr::rx::CancellableSet subscriptions_;
    std::atomic<bool> layerInLiveOperation_{false};
    std::atomic<std::int64_t> frameCount_{0};
    std::atomic<std::int64_t> audioFrameCount_{0};
};

}  // namespace dovovo
