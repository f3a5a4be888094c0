// What the layer synchroniser tells its renderer. The renderer implements it and hands
// itself to startSynchronizer; the synchroniser holds it weakly and skips every event once
// it is gone. Every event is awaited on PLSActor; the renderer hops to its own actors inside.
#pragma once

#include <cstddef>
#include <memory>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Synchronization/ChangeHashes.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitAudioSyncInfo.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

class FrameSource;
class SynchronizedLayerInfo;
using SyncInfoRef = std::shared_ptr<SynchronizedLayerInfo>;

class DOVOVO6_EXPORT PresetSynchronizationEvents {
public:
    virtual ~PresetSynchronizationEvents() = default;

    // A new record (its source made and started unless deferred): the rendered layer of a
    // layer with pictures goes into the composition.
    virtual qtr::Task<void> layerWasAdded(SyncInfoRef info, PresetLayer layer) = 0;
    // After a pass: `added` layers went through it, `removed` left. Nothing when both are 0;
    // otherwise the composition lays its layers out again.
    virtual qtr::Task<void> synchronizationComplete(std::size_t added, std::size_t removed) = 0;
    // The layer changed in the ways `changes` names (only the keys matter): update the source
    // (affectsSource, affectsSCKitAudio), the visual properties (requiresRepaint) and the
    // audio (audioVolumeOrMix). Failures are logged, never thrown.
    virtual qtr::Task<void> updateLayerProperties(SyncInfoRef info, Preset preset, PresetLayer layer,
                                                  SCKitAudioSyncInfo scKitSyncInfo, ChangeHashMap changes) = 0;
    // The layer's sound should be in the mixer and is not, or the other way round.
    virtual qtr::Task<void> layerAudioNeedsToBeAdded(SyncInfoRef info, PresetLayer layer) = 0;
    virtual qtr::Task<void> layerAudioNeedsToBeRemoved(SyncInfoRef info, PresetLayer layer) = 0;
    // Before the layer's source goes; the renderer only logs it.
    virtual void layerBeingRemoved(SyncInfoRef info, const PresetLayer& layer) = 0;
    // After the source went: the rendered layer leaves the composition, the sound the mixer.
    virtual qtr::Task<void> layerWasRemoved(SyncInfoRef info, PresetLayer layer) = 0;
    // The source's clock drifts against the host clock: play its sound at `newRate`.
    virtual qtr::Task<void> adjustRateOfAudioForFrameSource(std::shared_ptr<FrameSource> source, double newRate) = 0;
};

}  // namespace dovovo
