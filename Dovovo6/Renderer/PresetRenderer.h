// The renderer of one preset: it owns the composition (one rendered layer per preset layer
// with pictures, placed by the layer's transform), the on-demand layer renderer that draws
// it into BGRA textures, and the layer synchroniser that keeps sources and rendered layers
// in step with the preset. It is the synchroniser's delegate.
//
//   auto renderer = PresetRenderer::make(store, preset, environment);   // main queue
//   co_await renderer->startRendering();     // canvas, synchroniser, render signals
//   renderer->metalTexturePublisher().sink(...);   // every rendered texture
//   co_await renderer->teardown();
//
// Render signals: a frame in any layer or a forced render from the synchroniser, throttled
// to 1.05 times the output rate (the preset's frame rate capped at 60; 1 for a preset
// without pictures), with only the newest two waiting, each one a request to the layer
// renderer, which renders under its own cap (the preset's frame rate).
//
// Threads: composition changes on the main queue; the renderer's own steps on its serial
// queue ("com.qtr.PLRActor"); synchroniser events arrive on PLSActor.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Renderer/RendererForPreset.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"

namespace dovovo {

// The renderers' own actor.
qtr::SerialQueue& plrActor();

struct PresetRendererEnvironment {
    // Throttles render signals (tests: virtual time). Default: real time on the renderer's queue.
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    // The layer renderer's options (tests: virtual time, a hand-pumped frame loop).
    qtr::PeriodicLayerRenderer::Options layerRenderer;
    // The current audio conductor, and a publisher that sends each new one.
    std::function<std::shared_ptr<Audio2Conductor>()> conductor;
    std::optional<qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>> conductors;
    // Errors the user must see ("Failed to add audio to layer", ...).
    std::function<void(const std::string& message)> userVisibleError;
    // Stands between the synchroniser and the renderer when set: it hears every event first
    // and passes it on (tools print the events this way).
    std::function<std::shared_ptr<PresetSynchronizationEvents>(std::shared_ptr<PresetSynchronizationEvents> renderer)>
        wrapDelegate;
    // Everything the synchroniser needs besides the store (its scheduler and conductor
    // default to the ones above).
    SynchronizerEnvironment synchronizer;
};

class PresetRenderer final : public RendererForPreset,
                             public PresetSynchronizationEvents,
                             public std::enable_shared_from_this<PresetRenderer> {
public:
    static constexpr int kMaxTextures = 8;
    static constexpr double kRateFactor = 1.05;
    static constexpr double kRateLimit = 60.0;

    class NoPresetToSetupFor : public std::runtime_error {
    public:
        NoPresetToSetupFor() : std::runtime_error("noPresetToSetupFor") {}
    };

    // Main queue.
    static std::shared_ptr<PresetRenderer> make(std::shared_ptr<Dovovo6Store> store, Preset preset,
                                                PresetRendererEnvironment environment);
    ~PresetRenderer() override;

    // Tears down whatever runs, then sets up the canvas for the store's selected preset and
    // starts the synchroniser and the render signals. Throws NoPresetToSetupFor without a
    // selected preset, and the canvas's error for a size the composition refuses.
    qtr::Task<void> startRendering();
    qtr::Task<void> teardown() override;
    qtr::MetalTexturePublisherObservable::TexturePublisher metalTexturePublisher() const override;

    const std::shared_ptr<qtr::LayerBasedComposition3>& composition() const { return composition_; }
    const std::shared_ptr<qtr::PeriodicLayerRenderer>& periodicRenderer() const { return periodicRenderer_; }
    std::shared_ptr<PresetLayerSynchronizationReal> synchronizer() const;
    double throttledRenderTarget() const { return throttledRenderTarget_.load(); }
    bool isStarted() const { return started_.load(); }
    qtr::layout::Size canvasSize() const { return composition_->canvasSize(); }
    // The preset's canvas: its target frame size, the width rounded down to a multiple of
    // "makeWidthMultipleOfValue" when "makeWidthMultipleOf" is on (a multiple of 0 or less
    // skips the rounding with one warning).
    static qtr::layout::Size canvasSizeFor(const Preset& preset);
    // The output frame rate: the preset's rate capped at `limit`, 1 for a preset without
    // pictures, the limit without a preset.
    static double limitedRate(const std::optional<Preset>& preset, double limit = kRateLimit);

    // ---- PresetSynchronizationEvents ----
    qtr::Task<void> layerWasAdded(SyncInfoRef info, PresetLayer layer) override;
    qtr::Task<void> synchronizationComplete(std::size_t added, std::size_t removed) override;
    qtr::Task<void> updateLayerProperties(SyncInfoRef info, Preset preset, PresetLayer layer,
                                          SCKitAudioSyncInfo scKitSyncInfo, ChangeHashMap changes) override;
    qtr::Task<void> layerAudioNeedsToBeAdded(SyncInfoRef info, PresetLayer layer) override;
    qtr::Task<void> layerAudioNeedsToBeRemoved(SyncInfoRef info, PresetLayer layer) override;
    void layerBeingRemoved(SyncInfoRef info, const PresetLayer& layer) override;
    qtr::Task<void> layerWasRemoved(SyncInfoRef info, PresetLayer layer) override;
    qtr::Task<void> adjustRateOfAudioForFrameSource(std::shared_ptr<FrameSource> source, double newRate) override;

private:
    PresetRenderer(std::shared_ptr<Dovovo6Store> store, Preset preset, PresetRendererEnvironment environment);
    qtr::Task<void> setupRendering();
    void listenForFrameProducerEvents();
    void listenToPeriodicRenderer();
    void keep(qtr::rx::Cancellable c);
    // Main queue: the layer's transform and stacking place in the composition.
    void placeLayer(const std::shared_ptr<qtr::RenderedStreamLayer>& layer, const PresetLayer& presetLayer);
    void applyVisualProperties(const SyncInfoRef& info, const PresetLayer& layer);
    void reportUserVisibleError(const std::string& message);

    std::shared_ptr<Dovovo6Store> store_;
    PresetRendererEnvironment env_;
    std::shared_ptr<qtr::LayerBasedComposition3> composition_;
    std::shared_ptr<qtr::PeriodicLayerRenderer> periodicRenderer_;
    mutable std::mutex mutex_;
    std::shared_ptr<PresetLayerSynchronizationReal> synchronizer_;
    qtr::rx::CancellableSet subscriptions_;
    qtr::rx::PassthroughSubject<bool> produceFramePublisher_;
    qtr::rx::CurrentValueSubject<double> limitedRates_{kRateLimit};
    std::atomic<double> throttledRenderTarget_{kRateLimit};
    std::atomic<bool> started_{false};
    std::shared_ptr<PresetSynchronizationEvents> delegateWrapper_;
};

// What the rendering owner calls to make and start the renderer of a selected preset.
std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)> presetRendererBuilder(
    std::shared_ptr<Dovovo6Store> store, PresetRendererEnvironment environment);

}  // namespace dovovo
