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
#include <set>
#include <string>

#include "Dovovo6/Rendering/RecordingRenderer.h"
#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/SettingsProjections.h"
#include "Dovovo6/Recording/RecordingAnalytics.h"
#include "Dovovo6/Recording/RecordingAuditLog.h"
#include "Dovovo6/Recording/RecordingSession.h"
#include "Dovovo6/Recording/V6VideoWriter.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Synchronization/FrameReceived.h"
#include "Dovovo6/Rendering/FrameRateLimitingPublisher.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Timing/MovingAverage.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "Dovovo6/Models2/store/UndoableStore.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"
#include "QTRVideo2/Composition/LayerBasedComposition3.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"

namespace dovovo {

class GlobalApplicationState;
class GlobalAudioState;
class PresetToHighlighterBridge;
class V6VideoRecordingStore;

// The renderers' own actor: a serial queue that also adds up the CPU time its jobs take.
class DOVOVO6_EXPORT RendererActor final : public qtr::Executor {
public:
    // Jobs run on `target` (the shared pool when null).
    explicit RendererActor(std::string label, qtr::Executor* target = nullptr) : queue_(std::move(label), target) {}
    void post(qtr::Job job) override;
    bool isCurrent() const override { return queue_.isCurrent(); }
    std::string_view label() const override { return queue_.label(); }
    qtr::TimerClock& timers() const override { return queue_.timers(); }
    template <class F>
    auto sync(F&& work) {
        return queue_.sync(std::forward<F>(work));
    }
    // CPU time (thread time) spent in this actor's jobs so far.
    std::int64_t cpuNanoseconds() const { return cpuNanoseconds_.load(); }

private:
    qtr::SerialQueue queue_;
    std::atomic<std::int64_t> cpuNanoseconds_{0};
};
// "com.qtr.PLRActor" of `actors`.
DOVOVO6_EXPORT RendererActor& plrActor(qtr::ActorFactory& actors);

struct DOVOVO6_EXPORT PresetRendererEnvironment {
    // Where the renderer's actor, its synchroniser's, its layer renderer's and their sources'
    // come from (each part's own member, when set, wins); default: the process's factory.
    std::shared_ptr<qtr::ActorFactory> actors;
    // Throttles render signals (tests: virtual time). Default: real time on the renderer's queue.
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    // The layer renderer's options (tests: virtual time, a hand-pumped frame loop).
    qtr::PeriodicLayerRenderer::Options layerRenderer;
    // The current audio conductor, and a publisher that sends each new one.
    std::function<std::shared_ptr<Audio2Conductor>()> conductor;
    std::optional<qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>>> conductors;
    // Sets the two above and the recording's sound (recordingAudio, below) from the
    // application's audio state: its conductor, each one that replaces it, their mixed sound.
    void takeSoundFrom(const std::shared_ptr<GlobalAudioState>& audio);
    // Errors the user must see ("Failed to add audio to layer", ...).
    std::function<void(const std::string& message)> userVisibleError;
    // Stands between the synchroniser and the renderer when set: it hears every event first
    // and passes it on (tools print the events this way).
    std::function<std::shared_ptr<PresetSynchronizationEvents>(std::shared_ptr<PresetSynchronizationEvents> renderer)>
        wrapDelegate;
    // The keypress overlays' animation signal (true: animating) and the clock of the
    // keypress render requests. Default: the shared keypress store, real time.
    std::optional<qtr::rx::Publisher<bool>> keypressAnimation;
    std::shared_ptr<qtr::rx::Scheduler> keypressScheduler;
    // The permission grants (the current ones on subscription, then each change) that the
    // renderer copies into the selected preset. Default: the shared permission model's.
    std::optional<qtr::rx::Publisher<std::vector<qtr::AskPermissionResponse>>> permissionGrants;
    // The on-screen outlines of the layers' captures; teardown clears what they show. None:
    // nothing is cleared.
    std::shared_ptr<PresetToHighlighterBridge> highlights;
    // Everything the synchroniser needs besides the store (its scheduler and conductor
    // default to the ones above).
    SynchronizerEnvironment synchronizer;

    // ---- recording: handed to each recording's session (RecordingSession)
    // The mixed sound a recording writes; none: the conductor's buffer pool (above), or no
    // sound without a conductor.
    std::shared_ptr<RecordingAudioFeed> recordingAudio;
    // Where the recording's analytics events go; none: they are only logged.
    AnalyticsEventSink analyticsEvent;
    // Alerts the user must see (title, text), shown without waiting; none: logged only. The
    // synchroniser's (a layer's refused capture) default to these.
    std::function<void(const std::string& title, const std::string& text)> alert;
    // Opens a recording's audit log when the settings ask for it; none: nothing is opened.
    std::function<void(const std::string& path)> openFile;
    // Opens the finished movie as the user chose, when the settings ask for it (main queue);
    // none: nothing is opened.
    std::function<void(const std::string& path)> openRecording;
    // Told their current values once more when rendering starts, for whoever listens by
    // then (none: not told): the application's recording store and interface flags.
    std::shared_ptr<V6VideoRecordingStore> applicationRecordingStore;
    std::shared_ptr<GlobalApplicationState> applicationState;
    // The recording writer's seams (movie writer, clock, watchdog); the renderer supplies
    // its periodic renderer and the audio feed.
    V6VideoWriterEnvironment writer;
    // The recording's timers (automatic stop, rate adaptation, steady frames). Default:
    // real time on the renderer's queue.
    std::shared_ptr<qtr::rx::Scheduler> recordingScheduler;
    // Whether the renderer rests while no screen shows its previews (the holder it is told
    // to follow): no picture is composed then unless a recording paces the renders, and a
    // frame whose changes all lie where a screen shows a preview asks for none. The
    // application's renderers rest; without it every frame is composed.
    bool restsWhileNoPreviewShows = false;
};

// What the canvas follows in the store: the selected preset's video settings and crop, and
// whether the state came from an undo or redo (the shared projection).
using VideoAndCropProjection = projections::VideoAndCropProjection;

class DOVOVO6_EXPORT PresetRenderer final : public RendererForPreset,
                             public RecordingRenderer,
                             public RecordingSessionHost,
                             public PresetSynchronizationEvents,
                             public qtr::LayerBasedComposition3Delegate,
                             public std::enable_shared_from_this<PresetRenderer> {
public:
    static constexpr int kMaxTextures = qtr::LayerRenderer::defaultMaxTexturesToAllocate;
    static constexpr double kRateFactor = 1.05;
    static constexpr double kRateLimit = 60.0;
    // Relayouts the synchroniser asks for are paced to one per this interval.
    static constexpr double kLayoutInterval = 1.0 / 60.0;
    // Equal selections within this time push the grants once.
    static constexpr double kPermissionThrottle = 0.010;
    // The largest canvas side the compositor takes.
    static constexpr double kMaxCanvasSide = 16384;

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
    void followPreviews(std::shared_ptr<qtr::MetalTexturePublisherObservable> previews) override;
    // Whether the renderer composes nothing now: it rests and no screen shows a preview.
    bool isResting() const { return resting_.load(); }
    // Whether nobody looks at the layers' pictures: the renderer rests and no recording
    // paces its renders. The sources' captures rest then (FrameSource::setCaptureResting).
    bool capturesRest() const { return resting_.load() && !pacedByRecording_.load(); }

    const std::shared_ptr<qtr::LayerBasedComposition3>& composition() const { return composition_; }
    const std::shared_ptr<qtr::PeriodicLayerRenderer>& periodicRenderer() const { return periodicRenderer_; }
    std::shared_ptr<PresetLayerSynchronizationReal> synchronizer() const;
    // The throttled render target (throttledRenderTarget()): the current one on subscription,
    // then each change (renderer's queue).
    qtr::rx::Publisher<double> throttledRenderTargetPublisher() const { return throttledRenderTargets_.publisher(); }
    // One value per render signal: true for a layer's frame, false for a forced render.
    qtr::rx::Publisher<bool> produceFramePublisher() const { return produceFramePublisher_.publisher(); }
    bool isStarted() const { return started_.load(); }
    qtr::layout::Size canvasSize() const { return composition_->canvasSize(); }
    // The preset's canvas: its target frame size, the width rounded down to a multiple of
    // "makeWidthMultipleOfValue" when "makeWidthMultipleOf" is on. A multiple of 1 or less
    // (0 or less with one warning) or one wider than the width leaves the width alone, as
    // the movie writer does.
    static qtr::layout::Size canvasSizeFor(const Preset& preset);
    static double roundedCanvasWidth(double width);
    // The output frame rate: the preset's rate capped at `limit`, 1 for a preset without
    // pictures (its devices looked up in `devices`), the limit without a preset.
    static double limitedRate(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices,
                              double limit = kRateLimit);
    // A capture of the screen or of an area of it: every picture is opaque.
    static bool capturesOpaquePictures(const PresetLayer& layer);
    // A capture layer, or a device layer one of whose devices in `devices` offers sound.
    static bool isAudioCapable(const PresetLayer& layer, const CaptureDeviceDirectory& devices);

    // "RFP for: <the store's selected preset>", or "RFP for: No preset".
    std::string description() const override;
    friend bool operator==(const PresetRenderer& a, const PresetRenderer& b) { return &a == &b || a.id() == b.id(); }
    // The renderer's identifier and its composition's name.
    std::size_t hashValue() const;

    // ---- layout and view space (PresetRendererLayout.cpp)
    // Main queue: one view-space update of `layers` of `preset` (in that order), then a
    // frame request through the synchroniser. An empty list still sends both.
    void updateLayersInViewSpaceThenRenderFrame(const Preset& preset, const std::vector<PresetLayer>& layers);
    // All layers of the selected preset; false without a selected preset.
    qtr::Task<bool> updateAllLayersInViewSpaceThenRenderFrame();
    // Lays the composition out at once, then updates all layers of the selected preset in
    // view space and requests a frame. `done`, when given, is called once, with false, when
    // the work is done or abandoned.
    qtr::Task<void> performLayoutUpdateViewSpaceThenRenderFrame(std::function<void(bool)> done = {});
    // Lays the composition out at once and asks the synchroniser for a frame.
    qtr::Task<void> performLayoutThenRenderFrame();
    // The composition laid a layer out (main queue).
    qtr::Task<void> layoutPerformed(qtr::LayerBasedComposition3& composition, std::string layerName,
                                    qtr::layout::Rect frame) override;
    // The store actions that carry out what the preset asks for after `laidOut` was laid out
    // on a canvas of `canvasSize` (a fitted keypress font, the pending one-shot command and
    // its removal), in the preset's order.
    static std::vector<PresetStoreAction> layoutCompletionStoreActions(const Preset& preset, const PresetLayer& laidOut,
                                                                       qtr::Size canvasSize);
    // The synchroniser announced that `layers` need a new layout (any thread): paced to one
    // layout of all layers per 1/60 s, the newest announcement winning.
    void relayoutRequested(const std::vector<PresetLayer>& layers);
    // Layouts made so far through performLayoutUpdateViewSpaceThenRenderFrame.
    int layoutsPerformed() const { return layoutsPerformed_.load(); }

    // ---- canvas and crop (PresetRendererCanvas.cpp)
    // Main queue: brings the canvas in step with the projection (the output size asked for,
    // or the crop being set or deleted): the layer renderer, then the stored video settings,
    // then the composition, then the cropped layer's 1:1 scale or restored transform, then a
    // layout. A size that cannot be rendered (0, not a number, over the compositor's limit)
    // changes nothing, and so does a projection of a preset other than this renderer's.
    // `done`, when given, is called exactly once, with false.
    qtr::Task<void> adjustCropAndCanvas(VideoAndCropProjection projection, std::function<void(bool)> done = {});
    // The crop a confirmed selection gives `layer`: it remembers the canvas size and owner
    // transform from before the first crop, so that removing it restores them. Those are the
    // layer's existing crop's (its size when not zero), else `canvasSize` and the layer's
    // transform. The member form takes the composition's canvas size (main queue).
    static qtr::CropAreaState cropAreaStateFor(const qtr::Selection& selection, const PresetLayer& layer,
                                               qtr::Size canvasSize);
    qtr::CropAreaState cropAreaState(const qtr::Selection& selection, const PresetLayer& layer) const {
        return cropAreaStateFor(selection, layer, canvasSize());
    }
    // Resizes the composition; a refused size is logged and the canvas stays.
    qtr::Task<void> resizeCanvas(qtr::Size size, bool adjustTransforms, std::optional<std::string> context);
    static bool canvasSizeIsRenderable(const qtr::Size& size);
    // Adjustments finished so far.
    std::int64_t adjustmentNumber() const { return adjustmentNumber_; }

    // ---- undo and permissions (PresetRendererLayout.cpp)
    // "rfp-" and the preset's identifier in upper case.
    std::string undoParticipantIdentifier() const;
    // {"layout": the composition's state}.
    ParticipantStateMap undoParticipantState() const;
    // Puts "layout" back into the composition; a map without it changes nothing.
    void restoreUndoParticipantState(const ParticipantStateMap& state);
    // Main queue: the grants go into the selected preset (nothing without one).
    void propagateCurrentPermissionGrantsIntoPreset(const std::vector<qtr::AskPermissionResponse>& grants);

    // ---- PresetSynchronizationEvents ----
    // Each change flag acts on its own: a source present gets the new layer copy (and an
    // update for affectsSource or affectsSCKitAudio); requiresRepaint applies the visual
    // properties to a layer with pictures (any layer with connectionChange); audioVolumeOrMix
    // sets volume and monitoring of a layer that can bring sound (any layer with
    // connectionChange), then asks the conductor for a configuration update. Failures are
    // logged, never thrown.
    qtr::Task<void> layerWasAdded(SyncInfoRef info, PresetLayer layer) override;
    qtr::Task<void> synchronizationComplete(std::size_t added, std::size_t removed) override;
    qtr::Task<void> updateLayerProperties(SyncInfoRef info, Preset preset, PresetLayer layer,
                                          SCKitAudioSyncInfo scKitSyncInfo, ChangeHashMap changes) override;
    qtr::Task<void> layerAudioNeedsToBeAdded(SyncInfoRef info, PresetLayer layer) override;
    qtr::Task<void> layerAudioNeedsToBeRemoved(SyncInfoRef info, PresetLayer layer) override;
    void layerBeingRemoved(SyncInfoRef info, const PresetLayer& layer) override;
    qtr::Task<void> layerWasRemoved(SyncInfoRef info, PresetLayer layer) override;
    qtr::Task<void> adjustRateOfAudioForFrameSource(std::shared_ptr<FrameSource> source, double newRate) override;

    // ---- RecordingRenderer (PresetRendererRecording.cpp): each recording is a session of
    // its own; these forward to the current one.
    qtr::Task<void> enterCountdown(std::shared_ptr<V6VideoRecordingStore> store) override;
    qtr::Task<void> startRecording(std::shared_ptr<V6VideoRecordingStore> store,
                                   std::function<void()> pleaseStopRecording) override;
    std::optional<std::string> startFailure() const override;
    qtr::Task<std::optional<Recording>> stopRecording() override;
    qtr::Task<void> pauseRecording() override;
    qtr::Task<void> resumeRecording() override;
    qtr::Task<void> stopAndCleanup() override;
    qtr::Task<void> forceLayoutAndRender() override;
    qtr::rx::Publisher<bool> nonZeroLayoutPerformed() const override { return nonZeroLayout_.publisher(); }

    // The latest recording session (running or ended), if any.
    std::shared_ptr<RecordingSession> session() const;
    // The running recording's writer, if any.
    std::shared_ptr<V6VideoWriter> recorder() const;
    std::shared_ptr<RecordingAuditLog> auditLog() const;
    int writerFatalErrorCount() const;
    // An abort asked for by the writer's reports is still running.
    bool abortInProgress() const;

    // ---- RecordingSessionHost
    std::shared_ptr<qtr::PeriodicLayerRenderer> recordedRenderer() const override { return periodicRenderer_; }
    std::optional<Preset> selectedPreset() const override;
    QTRPresetsState presetsState() const override;
    void paceRendersForRecording(const Preset& preset) override;
    void stopPacingRenders() override;
    // The render-rate limit a recording adapts (60 when no recording runs).
    double frameRateLimit() const override { return frameRateLimit_.load(); }
    void setFrameRateLimit(double limit) override;
    double throttledRenderTarget() const override { return throttledRenderTarget_.load(); }

private:
    PresetRenderer(std::shared_ptr<Dovovo6Store> store, Preset preset, PresetRendererEnvironment environment);
    qtr::Task<void> setupRendering();
    // The layer renderer's switches, its frame-rate cap and the process-wide width multiple
    // follow the preferences and the selected preset until teardown.
    void listenToRenderSettingsAndPreferences();
    void listenForFrameProducerEvents();
    void listenToPeriodicRenderer();
    // Whether the selected preset has an enabled keypress layer drawn onto the canvas.
    bool composesKeypressLayer() const;
    void keep(qtr::rx::Cancellable c);
    void registerAsUndoParticipant();
    void listenToVideoSettingsAndCrop();
    void deregisterUndoParticipantLater();
    void listenForTransformChanges();
    void listenForUndo();
    void listenForPermissions();
    void listenForEventTaps();
    // The keypress layers start afresh and leave out the recording shortcuts, as assigned
    // now and after each change of an assignment.
    void setUpKeypresses();
    qtr::Task<void> refreshStateAtStartOfRendering();
    // Main queue: the layer's transform and stacking place in the composition.
    void placeLayer(const std::shared_ptr<qtr::RenderedStreamLayer>& layer, const PresetLayer& presetLayer);
    qtr::Task<void> applyVisualProperties(SyncInfoRef info, PresetLayer layer);
    // Carries out a fill's pending request to be centred over the person (the background fill,
    // else the mask fill): waits for the lifter to look for people, then stores where they are
    // as the fill's offset and clears the request, in one action dispatched on a later turn of
    // the main queue. Nobody found: the request stays. False when no request was pending (the
    // task then never left the caller's executor).
    qtr::Task<bool> centerMaskOverPerson(bool background, std::shared_ptr<qtr::RenderedStreamLayer> rendered,
                                         SyncInfoRef info, PresetLayer layer, std::string desc);
    // The layer's rendered layer into the composition (its transform first), then the store
    // told that its frame source exists; and the reverse. Nothing when the record has no
    // rendered layer; no action when the record's preset has left the store.
    qtr::Task<void> setupLayerVideo(SyncInfoRef info, PresetLayer layer);
    qtr::Task<void> removeLayerVideo(SyncInfoRef info, PresetLayer layer);
    std::optional<Preset> presetOfRecord(const SyncInfoRef& info) const;
    // The conductor's calls for one layer; a failure becomes one user-visible error
    // ("<context>: <error>").
    qtr::Task<void> addOrUpdateLayerAudio(PresetLayer layer);
    qtr::Task<void> removeLayerAudio(PresetLayer layer);
    qtr::Task<void> applyAudioProperties(PresetLayer layer);
    void reportUserVisibleError(const std::string& context, const std::exception_ptr& error);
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
    // Combines the selected preset's rate with the adapting limit.
    FrameRateLimitingPublisher rateLimiter_{store_->stateChanged.publisher(), store_->captureDeviceDirectory(), kRateLimit};
    std::atomic<double> throttledRenderTarget_{kRateLimit};
    qtr::rx::CurrentValueSubject<double> throttledRenderTargets_{kRateLimit};
    std::atomic<bool> started_{false};
    std::shared_ptr<PresetSynchronizationEvents> delegateWrapper_;
    std::atomic<int> layoutsPerformed_{0};
    std::string undoIdentifier_;
    std::int64_t adjustmentNumber_ = 0;  // main queue
    std::vector<qtr::AskPermissionResponse> lastGrants_;  // guarded by mutex_
    qtr::rx::PassthroughSubject<std::monostate> layoutRequests_;

    // ---- previews (PresetRendererPreviews.cpp)
    // Whether a layer's frame is worth a render signal: not while resting, nor when all it
    // changed lies where a screen shows a preview (a capture of the screen the preview is on
    // would otherwise feed on its own repaints).
    bool frameAsksForRender(const FrameReceived& received) const;
    std::atomic<bool> resting_{false};
    // What the synchroniser was last told of capturesRest() (-1: nothing yet).
    std::atomic<int> toldCapturesRest_{-1};
    // Tells the synchroniser when capturesRest() changed (any thread).
    void followCapturesRest();
    std::shared_ptr<qtr::MetalTexturePublisherObservable> previews_;  // guarded by mutex_
    qtr::rx::Cancellable previewsSubscription_;                       // guarded by mutex_

    // ---- recording (PresetRendererRecording.cpp)
    RecordingSessionEnvironment sessionEnvironment() const;
    // A new session on `store`, replacing the latest one; none while that one still records.
    std::shared_ptr<RecordingSession> replaceSession(std::shared_ptr<V6VideoRecordingStore> store);

    mutable std::mutex sessionMutex_;
    std::shared_ptr<RecordingSession> session_;
    // The frame grid's rate while a recording paces the renders (0: none); a renderer that
    // starts during such a recording starts the grid then.
    std::atomic<double> frameGridRate_{0};
    std::atomic<double> frameRateLimit_{kRateLimit};
    // A recording paces the renders on its own grid; render signals then render nothing.
    std::atomic<bool> pacedByRecording_{false};
    qtr::rx::CurrentValueSubject<bool> nonZeroLayout_{false};
    // Layers a layout has found with a view frame (main queue): one of them found without
    // one again has lost it, which the first layout of a layer has not.
    std::set<QUuid> layersSeenWithViewFrame_;
};

// What the rendering owner calls to make and start the renderer of a selected preset.
DOVOVO6_EXPORT std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)> presetRendererBuilder(
    std::shared_ptr<Dovovo6Store> store, PresetRendererEnvironment environment);

}  // namespace dovovo
