// The synchroniser's passes: the full pass over the selected preset, the property
// synchronisation of changed layers, the update of one layer, and the removal of records
// and sources with the signals they send.
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models2/Layers/TransientRenderState.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/AppActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "Dovovo6/Synchronization/PresetChangeDetection.h"
#include "Dovovo6/Synchronization/SynchronizationText.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Timing/MediaClock.h"

namespace dovovo {

namespace {
using ID = ChangeDetectionIdentifiers;
using namespace synchronizationtext;
}  // namespace

// ---------------------------------------------------------------- the pass

qtr::Task<SCKitAudioSyncInfo> PresetLayerSynchronizationReal::audioSyncInfo(Preset preset) {
    auto contributors = co_await preset.screenCaptureLayers();
    auto resolution = co_await SCKitAudioStreamResolver::shared().audioReconfigurationResponse(contributors, *env_.actors);
    co_return SCKitAudioSyncInfo{std::move(contributors), std::move(resolution)};
}

qtr::Task<void> PresetLayerSynchronizationReal::synchronize(Preset preset, std::string context) {
    co_await qtr::on(pls());
    if (haltSync_.load()) co_return;
    std::vector<PresetLayer> removals;
    for (const auto& [id, info] : layerToPartsMap_) removals.push_back(info->properties().layerCopy);
    std::size_t processed = 0;
    QTR_LOG_DEBUG(layerSync(), "Start synchronization #{}, for preset: {}, having {} layers (# sync info = {})",
                  syncNumber_.load(), preset.name, preset.layers.size(), layerToPartsMap_.size());
    const auto audio = co_await audioSyncInfo(preset);
    for (const auto& layer : preset.layers) {
        if (haltSync_.load()) co_return;
        auto info = record(layer.id);
        if (!info) {
            co_await addSyncInfoForLayer(preset, layer, context + ", create new sync info: " + layer.name);
            co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Perform Sync", std::nullopt,
                                                   [&]() -> qtr::Task<void> {
                                                       co_await synchronizeExistingLayer(
                                                           preset, layer, true, audio,
                                                           context + ", adding new info while sync preset: " + preset.name);
                                                   });
        } else {
            std::erase_if(removals, [&](const PresetLayer& l) { return l.id == layer.id; });
            const std::string existing = context + ", update existing info while sync preset: " + preset.name;
            if (sourcesEnabled_ && !info->source()) {
                co_await createAndAddSourceForLayer(preset, layer, existing + ", no source");
            } else if (!sourcesEnabled_ && info->source()) {
                co_await removeFrameSourceFor(layer);
            }
            co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Perform Update Sync", std::nullopt,
                                                   [&]() -> qtr::Task<void> {
                                                       co_await synchronizeExistingLayer(
                                                           preset, layer, false, audio,
                                                           context + ", updating info while sync preset: " + preset.name);
                                                   });
            QTR_LOG_VERBOSE(layerSync(), "Already have layer for: {}", layer.name);
        }
        ++processed;
    }
    if (haltSync_.load()) co_return;
    for (const auto& layer : removals) {
        co_await removeSyncInfoFor(layer);
    }
    QTR_LOG_DEBUG(layerSync(), "End synchronization #{} complete: {} added, {} removed", syncNumber_.load(), processed,
                  removals.size());
    const auto number = syncNumber_.fetch_add(1) + 1;
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Send Sync Complete", std::nullopt,
                                           [&]() -> qtr::Task<void> {
                                               if (auto d = delegate()) co_await d->synchronizationComplete(processed, removals.size());
                                           });
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Send Sync Number", std::nullopt,
                             [&] { syncNumberSubject_.send(number); });
}

// ---------------------------------------------------------------- property synchronisation

qtr::Task<void> PresetLayerSynchronizationReal::performSyncOnSelectedPresetAndLayers(std::vector<QUuid> layerIDs) {
    co_await qtr::on(pls());
    if (haltSync_.load()) co_return;
    auto preset = selectedPreset();
    if (!preset) co_return;
    std::vector<PresetLayer> layers;
    for (const auto& layer : preset->layers)
        if (std::find(layerIDs.begin(), layerIDs.end(), layer.id) != layerIDs.end()) layers.push_back(layer);
    std::string ids;
    for (const auto& id : layerIDs) ids += (ids.empty() ? "" : ",") + uuidText(id);
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Perform Sync", std::nullopt,
                                           [&]() -> qtr::Task<void> {
                                               co_await performSyncForLayers(
                                                   *preset, layers,
                                                   "sync " + std::to_string(layers.size()) + " layers [" + ids + "]");
                                           });
}

qtr::Task<bool> PresetLayerSynchronizationReal::conductorHasAudio(PresetLayer layer) {
    if (!delegate()) co_return false;
    auto c = conductor();
    if (!c) co_return false;
    co_return co_await c->hasAudioInput(layer);
}

bool PresetLayerSynchronizationReal::layerShouldHaveAudio(const PresetLayer& layer, const SCKitAudioSyncInfo& audio) {
    return Preset::hasActiveAudio(layer, audio.audioContributors, audio.resolution);
}

qtr::Task<std::vector<PresetLayer>> PresetLayerSynchronizationReal::expandLayersForAudioChanges(
    Preset preset, std::vector<PresetLayer> layers, SCKitAudioSyncInfo audio) {
    std::vector<PresetLayer> result = layers;
    for (const auto& layer : layers) {
        if (!isDisplayCapture(layer)) continue;
        const bool present = co_await conductorHasAudio(layer);
        const bool wanted = layerShouldHaveAudio(layer, audio);
        if (present == wanted) continue;
        for (const auto& other : preset.layers) {
            if (!isApplicationCapture(other)) continue;
            if (std::none_of(result.begin(), result.end(), [&](const PresetLayer& l) { return l.id == other.id; }))
                result.push_back(other);
        }
        break;
    }
    co_await qtr::on(pls());
    co_return result;
}

qtr::Task<void> PresetLayerSynchronizationReal::performSyncForLayers(Preset preset, std::vector<PresetLayer> layers,
                                                                     std::string context) {
    co_await qtr::on(pls());
    if (haltSync_.load()) co_return;
    inLayerSynchronize_.send(true);
    std::string names;
    for (const auto& l : layers) names += (names.empty() ? "" : ",") + l.name;
    QTR_LOG_DEBUG(layerSync(), "Sync {} layers: '{}' because a property changed", layers.size(), names);
    SynchronizationChanges summary{preset, syncNumber_.load() + 1, {}};
    const auto audio = co_await audioSyncInfo(preset);
    const auto update = co_await expandLayersForAudioChanges(preset, layers, audio);
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Sync Layers", std::nullopt,
                                           [&]() -> qtr::Task<void> {
                                               for (const auto& layer : update) {
                                                   auto changes = co_await synchronizeExistingLayer(
                                                       preset, layer, false, audio,
                                                       context + ", sync " + std::to_string(layers.size()) + " layers");
                                                   if (changes) summary.changeSummary.markChanged(changes->changedIdentifiers());
                                               }
                                           });
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Prop Sync Complete", std::nullopt, [] {});
    if (summary.changeSummary.hasChanged(ID::requiresRelayout)) {
        sendARelayoutSignal(layers);
    } else if (summary.changeSummary.hasChanged(ID::requiresRepaint)) {
        // The frame is asked for off the synchroniser's actor; the run does not wait for it.
        auto span = ManualTracingSpan::start(TracingSwitch::always, "Send Render Signal (before Task.detached)");
        background().post([weak = weak_from_this(), span] {
            if (auto self = weak.lock())
                withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Send Render Signal (from PLS)", span->context(),
                                         [&](const TracingContext& inner) { self->sendAFrameRenderSignal(inner); });
            span->end();
        });
    }
    const auto number = syncNumber_.fetch_add(1) + 1;
    syncNumberSubject_.send(number);
    syncChanges_.send(summary);
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Set State (Task.Detached)", std::nullopt,
                             [&](const TracingContext& handOver) {
                                 auto rendering = env_.renderingStore;
                                 if (!rendering) return;
                                 // The hand-overs leave the queue in the order of the runs.
                                 syncStateQueue_.async([rendering, summary, handOver] {
                                     withTracingSpanIfEnabled(
                                         TracingSwitch::emitTracing, "Set State",
                                         handOver.isEmpty() ? std::nullopt : std::optional<TracingContext>(handOver), [&] {
                                             rendering->dispatch(
                                                 RenderingStoreAction(RenderingStoreAction::SetLastSyncState{summary}));
                                         });
                                 });
                             });
    inLayerSynchronize_.send(false);
}

// ---------------------------------------------------------------- updating one layer

qtr::Task<std::optional<ChangeHashes>> PresetLayerSynchronizationReal::synchronizeExistingLayer(
    Preset preset, PresetLayer layer, bool forceSourceChange, SCKitAudioSyncInfo scKitSyncInfo, std::string context) {
    co_await qtr::on(pls());
    auto info = record(layer.id);
    if (!info) co_return std::nullopt;
    auto summary = withTracingSpanIfEnabled(TracingSwitch::always, "Change Hashes", std::nullopt, [&] {
        ChangeHashes hashes(info->layerHashes, layer.hashes);
        hashes.addImpliedChanges();
        return hashes;
    });
    if (forceSourceChange) summary.markChanged({ID::affectsSource});

    const auto oldType = info->layerType();
    if (!(oldType == layer.layerType())) {
        const auto devices = store_->captureDeviceDirectory();
        QTR_LOG_VERBOSE(layerSync(), "Type has changed from {} to {} for layer: {}", oldType.description(*devices),
                        layer.layerType().description(*devices), layer.name);
        co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Change Layer Type", std::nullopt,
                                               [&]() -> qtr::Task<void> {
                                                   co_await removeSyncInfoFor(layer);
                                                   co_await addSyncInfoForLayer(preset, layer, context + ", type change");
                                               });
        summary.markChanged({ID::affectsSource});
        // The rest of the update acts on the record that now stands for the layer.
        if (auto replacement = record(layer.id)) info = replacement;
    }

    // Both crops come decoded from the record: the stored one since it was stored, the new
    // one read here at most once per change of its entry.
    const auto newCrop = info->cropOf(layer);
    const auto storedCrop = info->storedCrop();
    if (newCrop && (!storedCrop || !(*storedCrop == *newCrop))) {
        summary.markChanged({ID::affectsSource});
    } else if (!newCrop && storedCrop) {
        auto storedCopy = info->properties().layerCopy;
        appearance::setCropArea(storedCopy.specification.mutableState(), std::nullopt);
        info->setLayerCopy(storedCopy);
    }

    const bool enabled = isTrue(layer, "enabled");
    if (enabled != info->layerEnabled()) {
        if (auto source = info->source()) {
            if (!enabled) {
                co_await source->stopFrameSource();
            } else {
                const std::exception_ptr failure = (co_await qtr::attempt([&] { return source->startFrameSource(false); })).error();
                if (failure) QTR_LOG_ERROR(layerSync(), "Failed to start source for layer: {}, error: {}", layer.name,
                                           errorText(failure));
            }
        }
        info->setLayerEnabled(enabled);
    }

    const bool compose = isTrue(layer, "keypressComposeOntoCanvas");
    if (compose != info->composeTextOntoCanvas()) {
        info->setComposeTextOntoCanvas(compose);
        summary.markChanged({ID::requiresRepaint});
    }

    if (env_.recordingStore) {
        const bool presenter = env_.recordingStore->getState().isPresenterModeActive;
        if (presenter != info->presenterModeIsActive()) {
            info->setPresenterModeIsActive(presenter);
            summary.markChanged({ID::requiresRepaint});
        }
    } else {
        info->setPresenterModeIsActive(false);
    }

    const bool shouldHave = layerShouldHaveAudio(layer, scKitSyncInfo);
    const bool has = co_await conductorHasAudio(layer);
    if (has != shouldHave) {
        co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Audio Enable Change", std::nullopt,
                                               [&]() -> qtr::Task<void> {
                                                   const auto name = info->sharedLayer()->name;
                                                   QTR_LOG_INFO(layerSync(), "Layer {} audio is about to be {}", name,
                                                                has ? "disabled" : "enabled");
                                                   auto d = delegate();
                                                   if (!d) co_return;
                                                   if (has) {
                                                       co_await d->layerAudioNeedsToBeRemoved(info, layer);
                                                   } else {
                                                       co_await d->layerAudioNeedsToBeAdded(info, layer);
                                                   }
                                               });
        summary.markChanged({ID::audioVolumeOrMix});
        summary.markChanged({ID::affectsSCKitAudio});
    }

    const bool live = layer.uiState.isInDrag || layer.uiState.isInResize;
    QTR_LOG_VERBOSE(layerSync(), "Layer {} is in live drag/resize operation: {}", layer.name, boolText(live));
    info->setLayerInLiveOperation(live);

    if (summary.changed.empty()) {
        QTR_LOG_VERBOSE(layerSync(), "Layer properties HAVE NOT CHANGED for layer: {}", layer.name);
        co_return std::nullopt;
    }
    info->setLayerCopy(layer);
    QTR_LOG_VERBOSE(layerSync(), "Layer properties changed for: {}, order: {}, id: {}", layer.name, layer.order,
                    uuidText(layer.id));
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "(await) Update Layer Properties", std::nullopt,
                                           [&]() -> qtr::Task<void> {
                                               if (auto d = delegate())
                                                   co_await d->updateLayerProperties(info, preset, layer, scKitSyncInfo,
                                                                                     summary.changed);
                                           });
    info->layerHashes = layer.hashes;
    co_return summary;
}

// ---------------------------------------------------------------- records and sources

qtr::Task<void> PresetLayerSynchronizationReal::addSyncInfoForLayer(Preset preset, PresetLayer layer,
                                                                    std::string context) {
    co_await qtr::on(pls());
    const std::string label = "#" + std::to_string(thisInstNum_) + ":" + preset.name + "/" + layer.name;
    auto renderLayer = env_.makeRenderLayer
                           ? env_.makeRenderLayer(layer, label)
                           : v6RenderedStreamLayer::make(uuidText(layer.id), label);
    auto info = SynchronizedLayerInfo::make(thisInstNum_, SyncProperties(preset.id, layer), frameReceived_, renderLayer,
                                            env_.accessibilityGranted, env_.actors);
    if (layerToPartsMap_.contains(layer.id))
        QTR_LOG_ERROR(layerSync(), "There's already some info here, for this layer! How can this be?!");
    layerToPartsMap_[layer.id] = info;
    QTR_LOG_INFO(layerSync(), "Added sync info for layer: {}", layerText(layer, *store_->captureDeviceDirectory()));
    bool deferred =
        isTrue(layer, "needsDiscovery") && discovery::discoveryState(layer.state()) != DiscoveryState::complete;
    if (deferred) {
        // The pass may work on a copy of the preset older than the store: a discovery that
        // finished meanwhile found no record to give its source to, and would not come again.
        const auto current = store_->readState([&](const Dovovo6State& s) -> std::optional<PresetLayer> {
            return s.presets.layer(preset.id, layer.id);
        });
        if (current && discovery::discoveryState(current->state()) == DiscoveryState::complete) {
            QTR_LOG_INFO(layerSync(), "Layer: {} finished its discovery before its sync info existed", layer.name);
            deferred = false;
            layer = *current;
        }
    }
    if (deferred) {
        QTR_LOG_INFO(layerSync(), "Layer: {} is not ready for construction of its source. Deferred", layer.name);
    } else {
        QTR_LOG_INFO(layerSync(), "Discovery not started for '{}'  because discoveryComplete. Native size is: {}",
                     layer.name, sizeText(discovery::nativeFrameSize(layer.state())));
        co_await matchSourceToEnabledState(info, preset, layer, context + ", discovery not started");
    }
    if (auto d = delegate()) {
        co_await d->layerWasAdded(info, layer);
    }
}

qtr::Task<void> PresetLayerSynchronizationReal::matchSourceToEnabledState(SyncInfoRef info, Preset preset,
                                                                          PresetLayer layer, std::string context) {
    co_await qtr::on(pls());
    const bool hasSource = info && info->source();
    if (sourcesEnabled_ && !hasSource) {
        co_await createAndAddSourceForLayer(preset, layer, context + ", no source");
    } else if (!sourcesEnabled_ && hasSource) {
        co_await removeFrameSourceFor(layer);
    }
}

qtr::Task<void> PresetLayerSynchronizationReal::createAndAddSourceForLayer(Preset preset, PresetLayer layer,
                                                                           std::string context) {
    co_await qtr::on(pls());
    if (!sourcesEnabled_) co_return;
    const std::string c = "[" + context + "] ";
    auto info = record(layer.id);
    if (!info) {
        QTR_LOG_ERROR(layerSync(), "{}There is no sync info for layer: {}", c, layer.name);
        co_return;
    }
    const auto settings = preset.renderSettings.videoSettings;
    if (info->source()) {
        QTR_LOG_ERROR(layerSync(), "{}Layer for {} already has a source. Updating existing layer", c, layer.name);
        const auto audio = co_await audioSyncInfo(preset);
        if (auto existing = info->source()) {
            const std::exception_ptr failure = (co_await qtr::attempt([&] { return existing->updateUsing(layer, audio, settings); })).error();
            if (failure)
                QTR_LOG_ERROR(layerSync(), "{}Error updating existing source: {}, error: {}", c, layer.name,
                              errorText(failure));
        }
        co_return;
    }
    auto source = co_await env_.makeSource(preset, layer);
    if (!source) {
        QTR_LOG_ERROR(layerSync(), "{}Failed to create source for layer: {}", c, layer.name);
        co_return;
    }
    info->setSource(source);
    info->listenToFrames(source);
    QTR_LOG_INFO(layerSync(), "{}Adding a frame source for layer: {}", c, layerText(layer, *store_->captureDeviceDirectory()));
    const std::exception_ptr failure = (co_await qtr::attempt([&]() -> qtr::Task<void> {
                                            co_await source->setCaptureResting(capturesResting_);
                                            co_await source->prepare(settings);
                                            if (isTrue(layer, "enabled")) co_await source->startFrameSource(false);
                                        }()))
                                           .error();
    if (failure) {
        QTR_LOG_ERROR(layerSync(), "{}Failed to initialize source for layer: {}, error: {}", c, layer.name,
                      errorText(failure));
        const std::exception_ptr tidy = (co_await qtr::attempt([&] { return info->stopAndReleaseSource(); })).error();
        if (tidy)
            QTR_LOG_ERROR(layerSync(), "{}Failed to tidy up after failing to setup start the frame source: {}", c,
                          errorText(tidy));
        co_return;
    }
    if (auto* management = dynamic_cast<FrameSourceConnectionManagement*>(source.get())) {
        co_await management->setConnectionEventsHandler(
            std::weak_ptr<FrameSourceConnectionEvents>(std::static_pointer_cast<FrameSourceConnectionEvents>(shared_from_this())));
    }
    source->setFrameProblemHandler(std::static_pointer_cast<FrameProblemEvents>(shared_from_this()));
}

qtr::Task<void> PresetLayerSynchronizationReal::setCapturesResting(bool resting) {
    auto self = shared_from_this();
    co_await qtr::on(pls());
    capturesResting_ = resting;
    std::vector<std::shared_ptr<FrameSource>> sources;
    for (const auto& [id, info] : layerToPartsMap_)
        if (auto source = info->source()) sources.push_back(std::move(source));
    for (const auto& source : sources) co_await source->setCaptureResting(resting);
}

qtr::Task<void> PresetLayerSynchronizationReal::removeFrameSourceFor(PresetLayer layer) {
    co_await qtr::on(pls());
    auto info = record(layer.id);
    if (!info) co_return;
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Remove Frame Source", std::nullopt,
                                           [&]() -> qtr::Task<void> {
                                               const auto text = layerText(layer, *store_->captureDeviceDirectory());
                                               QTR_LOG_INFO(layerSync(), "Removing source for layer: {}", text);
                                               const std::exception_ptr failure =
                                                   (co_await qtr::attempt([&] { return info->stopAndReleaseSource(); })).error();
                                               if (failure)
                                                   QTR_LOG_ERROR(layerSync(), "Failed to cleanup source for layer: {} ({})",
                                                                 text, errorText(failure));
                                           });
}

qtr::Task<void> PresetLayerSynchronizationReal::removeSyncInfoFor(PresetLayer layer) {
    co_await qtr::on(pls());
    auto info = record(layer.id);
    if (!info) {
        QTR_LOG_ERROR(layerSync(), "There is no sync info for layer: {}", layer.name);
        co_return;
    }
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Remove Layer", std::nullopt,
                                           [&](const TracingContext& removal) -> qtr::Task<void> {
                                               if (auto d = delegate()) d->layerBeingRemoved(info, layer);
                                               co_await removeFrameSourceFor(layer);
                                               sendAFrameRenderSignal(removal);
                                               if (auto d = delegate()) co_await d->layerWasRemoved(info, layer);
                                               co_await info->releaseRenderLayer();
                                           });
    auto it = layerToPartsMap_.find(layer.id);
    if (it != layerToPartsMap_.end() && it->second == info) layerToPartsMap_.erase(it);
}

void PresetLayerSynchronizationReal::sendARelayoutSignal(const std::vector<PresetLayer>& changed) {
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Send Relayout Signal", std::nullopt,
                             [&] { performRelayout_.send(changed); });
}

void PresetLayerSynchronizationReal::sendAFrameRenderSignal(const TracingContext& context) {
    withTracingSpanIfEnabled(TracingSwitch::emitTracingRenderFrames, "Send Frame Render Signal",
                             context.isEmpty() ? std::nullopt : std::optional<TracingContext>(context), [&] {
                                 forceFrameRender_->send({});
                                 forceFrameRenderFPS_->anotherFrame();
                             });
}

}  // namespace dovovo
