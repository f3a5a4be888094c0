// The layer synchroniser of one preset renderer: it keeps one record per layer of the
// selected preset (SynchronizedLayerInfo: a copy of the layer, its frame source, its rendered
// layer) and, on every change of that preset in the application store, creates, updates,
// rebuilds or removes records and sources and tells its renderer what changed.
//
//   auto sync = PresetLayerSynchronizationReal::make(store, environment);
//   co_await sync->startSynchronizer(conductors, renderer);   // main queue; requests the first pass
//   ... the store changes; the renderer hears layerWasAdded, updateLayerProperties, ...
//   co_await sync->stopSynchronizer();                        // removes every record in order
//
// Where work comes from: the store (layer array, layer properties through their change
// detection, undo and redo), the "showSelfInRecording" preference, display changes, sources'
// connection news, finished layer discoveries, and the renderer (sources on or off,
// presenter overlay, frame-rate changes). Requests go through a PendingSyncProcessor (merged,
// at most one per 1/30 s, one at a time); a request with a preset becomes a full pass, one
// with layer ids only a property synchronisation of those layers. Every 3 s a forced frame
// is requested and the sound of sources whose clocks drift is re-timed.
//
// Threads: the records, the map and the flags live on PLSActor; the start and everything
// that reads or dispatches the application store run on the main queue; the timer and the
// pacing run on the environment's scheduler (virtual time in tests). A stopped synchroniser
// never synchronises again.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Synchronization/PendingSyncProcessor.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRVideo2/Capture2/FPSCounter.h"

namespace dovovo {

class Audio2Conductor;

// What the synchroniser is given besides the store; every member has a working default.
struct DOVOVO6_EXPORT SynchronizerEnvironment {
    // Where the synchroniser's actor and its sources' actors come from; default: the
    // process's factory.
    std::shared_ptr<qtr::ActorFactory> actors;
    // Paces requests and runs the 3 s tick; default: real time on the main queue.
    std::shared_ptr<qtr::rx::Scheduler> scheduler;
    // Runs the request handler and starts the synchroniser's own detached work (re-announcing
    // sound, running-application passes, frame requests); default: the global queue.
    qtr::Executor* processorExecutor = nullptr;
    // The current audio conductor; none (or no function): layer sound counts as absent.
    std::function<std::shared_ptr<Audio2Conductor>()> conductor;
    // The presenter-overlay flag is read from here; none: the overlay counts as inactive.
    std::shared_ptr<V6VideoRecordingStore> recordingStore;
    // Receives each property synchronisation's summary; none: nobody.
    std::shared_ptr<RenderingStore> renderingStore;
    // Makes a layer's source; default: FrameSourceFactory::make.
    std::function<qtr::Task<std::shared_ptr<FrameSource>>(Preset, PresetLayer)> makeSource;
    // Makes a record's rendered layer (name: the layer id text); default: the
    // application's rendered layer (v6RenderedStreamLayer).
    std::function<std::shared_ptr<qtr::RenderedStreamLayer>(const PresetLayer& layer, const std::string& context)>
        makeRenderLayer;
    // Hands finished layer discoveries (layer, native size) to the synchroniser while it runs.
    std::function<qtr::rx::Cancellable(std::function<void(const PresetLayer&, qtr::Size)>)> subscribeToDiscoveries;
    // Hands the running subset of the watched applications (sorted ids) to the synchroniser
    // while it runs (the running-applications monitor); none: no listening.
    std::function<qtr::rx::Cancellable(std::function<void(const std::vector<std::string>&)>)> subscribeToRunningApps;
    // Whether input access is granted (a layer's click animations need it); none: the
    // system's permission.
    std::function<bool()> accessibilityGranted;
    // Alerts the person must see (title, text), from any thread; none: logged only.
    std::function<void(const std::string& title, const std::string& text)> alert;
};

class DOVOVO6_EXPORT PresetLayerSynchronizationReal final : public PresetLayerSynchronization,
                                             public FrameSourceConnectionEvents,
                                             public FrameProblemEvents,
                                             public qtr::CountableInstance,
                                             public std::enable_shared_from_this<PresetLayerSynchronizationReal> {
public:
    static std::shared_ptr<PresetLayerSynchronizationReal> make(std::shared_ptr<Dovovo6Store> store,
                                                                SynchronizerEnvironment environment = {});
    ~PresetLayerSynchronizationReal() override;
    PresetLayerSynchronizationReal(const PresetLayerSynchronizationReal&) = delete;
    PresetLayerSynchronizationReal& operator=(const PresetLayerSynchronizationReal&) = delete;

    // ---- PresetLayerSynchronization ----
    qtr::Task<bool> sourcesEnabled() override;
    // Stores the flag; while started, requests a pass of the selected preset
    // ("sourcesEnabled=true|false"), which removes or recreates the sources.
    qtr::Task<void> setSourcesEnabled(bool enabled) override;
    qtr::rx::Publisher<std::monostate> forceFrameRender() const override { return forceFrameRender_->publisher(); }
    qtr::rx::Publisher<std::int64_t> syncNumberPublisher() const override;
    qtr::rx::Publisher<FrameReceived> frameReceived() const override { return frameReceived_->publisher(); }
    qtr::Task<SyncInfoRef> syncInfo(QUuid layerID) override;
    void requestForcedFrameRender() override { forceFrameRender_->send({}); }
    qtr::Task<void> startSynchronizer(qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>> acPublisher,
                                      std::weak_ptr<PresetSynchronizationEvents> delegate) override;
    qtr::Task<void> stopSynchronizer() override;
    qtr::Task<void> handle(qtr::EventTapEvent event) override;

    // ---- what the renderer reads besides the protocol ----
    // The layers whose layout changed (one list per property synchronisation).
    qtr::rx::Publisher<std::vector<PresetLayer>> performRelayout() const { return performRelayout_.publisher(); }
    // Each property synchronisation's summary.
    qtr::rx::Publisher<SynchronizationChanges> syncChanges() const { return syncChanges_.publisher(); }
    qtr::rx::Publisher<bool> inLayerSynchronize() const { return inLayerSynchronize_.publisher(); }
    const std::shared_ptr<qtr::FPSCounter>& forceFrameRenderFPS() const { return forceFrameRenderFPS_; }
    // The renderer's output frame rate changed: synchronise the properties of the layers
    // with pictures.
    qtr::Task<void> synchronizeFrameRateChange();
    // Whether nobody looks at the sources' pictures (no preview on a screen, nothing
    // recorded): every source is told, and so is each one made later.
    qtr::Task<void> setCapturesResting(bool resting);
    // A screen-capture source's presenter overlay started or stopped.
    void presentationProviderActivityChanged(bool isActive);

    // ---- connection news from frame sources (any thread; reach the store in order) ----
    void deviceConnected(const std::string& uniqueID) override;
    void deviceDisconnected(const std::string& uniqueID) override;
    void screenDisconnected(const QUuid& layerID) override;
    void screenConnectionChanged(const QUuid& layerID) override;
    // A window capture found its window: a size other than the stored "nativeFrameSize" is
    // recorded as the layer's (not while a discovery of the layer runs: it records its own).
    void windowFound(const QUuid& layerID, qtr::Size sizeInPixels) override;
    // A layer's capture was refused: the alert goes to the environment's.
    void captureRefused(const QUuid& layerID, const std::string& title, const std::string& text) override;
    qtr::Task<void> frameProblem(QUuid) override { co_return; }

    // A layer's discovery finished: its deferred source is made (and, for a layer with
    // pictures and a size, the result is recorded in the store).
    void processDiscoveryComplete(const PresetLayer& layer, qtr::Size size);
    // Moves capture layers of the selected preset whose display is gone to a connected one.
    qtr::Task<void> validateDisplaysForSelectedPreset();

    // ---- state, for the debug views and tests ----
    QUuid id() const override { return id_; }
    std::string countableContext() const { return countableContext_; }
    int instanceNumber() const { return thisInstNum_; }
    std::int64_t syncNumber() const { return syncNumber_.load(); }
    bool isStarted() const { return started_.load(); }
    bool isHalted() const { return haltSync_.load(); }
    qtr::Task<std::size_t> recordCount();
    // Records whose layer is enabled and has a source (a running capture).
    qtr::Task<std::size_t> runningSourceCount();
    std::size_t pendingSynchronisations() const { return syncProcessing_->backlog(); }
    static int activeInstanceCount();
    static int nextInstanceNumber();

private:
    PresetLayerSynchronizationReal(std::shared_ptr<Dovovo6Store> store, SynchronizerEnvironment environment);
    std::shared_ptr<PresetSynchronizationEvents> delegate() const;
    std::shared_ptr<Audio2Conductor> conductor() const;
    // Where the synchroniser's detached work starts (the environment's processor executor).
    // The synchroniser's actor ("com.qtr.PLSActor" of its factory).
    qtr::Executor& pls() const;
    qtr::Executor& background() const;
    SyncInfoRef record(const QUuid& layerID) const;
    std::optional<Preset> selectedPreset() const;
    void submit(PendingSyncRequest request);

    // The request handler and its two paths.
    qtr::Task<void> processPendingSyncRequest(PendingSyncRequest request);
    qtr::Task<void> synchronize(Preset preset, std::string context);
    qtr::Task<void> performSyncOnSelectedPresetAndLayers(std::vector<QUuid> layerIDs);
    qtr::Task<std::vector<PresetLayer>> expandLayersForAudioChanges(Preset preset, std::vector<PresetLayer> layers,
                                                                    SCKitAudioSyncInfo audio);
    qtr::Task<void> performSyncForLayers(Preset preset, std::vector<PresetLayer> layers, std::string context);
    qtr::Task<std::optional<ChangeHashes>> synchronizeExistingLayer(Preset preset, PresetLayer layer,
                                                                    bool forceSourceChange,
                                                                    SCKitAudioSyncInfo scKitSyncInfo,
                                                                    std::string context);

    // Records and sources.
    qtr::Task<void> addSyncInfoForLayer(Preset preset, PresetLayer layer, std::string context);
    qtr::Task<void> matchSourceToEnabledState(SyncInfoRef info, Preset preset, PresetLayer layer, std::string context);
    qtr::Task<void> createAndAddSourceForLayer(Preset preset, PresetLayer layer, std::string context);
    qtr::Task<void> removeFrameSourceFor(PresetLayer layer);
    qtr::Task<void> removeSyncInfoFor(PresetLayer layer);
    void sendARelayoutSignal(const std::vector<PresetLayer>& changed);
    void sendAFrameRenderSignal(const TracingContext& context);

    // Sound.
    qtr::Task<SCKitAudioSyncInfo> audioSyncInfo(Preset preset);
    // Against the pass's one resolution of the preset's captured sound.
    static bool layerShouldHaveAudio(const PresetLayer& layer, const SCKitAudioSyncInfo& audio);
    qtr::Task<bool> conductorHasAudio(PresetLayer layer);
    qtr::Task<void> reannounceLayerAudio();
    qtr::Task<void> correctAudioDriftOfSources();

    // Listeners.
    void listenForChangesToLayersArray();
    void listenForLayerPropertyChanges();
    void listenForShowSelfInRecordingChanges();
    void listenForScreenParameterChanges();
    void listenForRunningAppChanges();
    // Rebuilds the filter of every application and window capture layer and forces a source
    // update of those whose filter changed.
    qtr::Task<void> performSyncIfRequiredForRunningAppChange(std::vector<std::string> appIDs);
    qtr::Task<void> handleTransientStateThatIsNotPartOfTheStore();
    void schedulePeriodicTick();
    // Forced renders every 1/30 s for `seconds` (at most 10) from now, extending a run in
    // progress.
    void renderAnimationFor(double seconds);
    void periodicTick();

    // Connection news, on the main queue in the order reported.
    void setScreenConnected(const QUuid& layerID, bool connected);
    void setLayerConnected(const std::string& uniqueID, bool connected);
    void recordWindowSize(const QUuid& layerID, qtr::Size sizeInPixels);
    // The layer of that id in the store's current state, and its preset (none without a state).
    std::pair<std::optional<Preset>, std::optional<PresetLayer>> presetAndLayerInStore(const QUuid& layerID) const;

    void keep(qtr::rx::Cancellable subscription);

    QUuid id_ = QUuid::createUuid();
    std::shared_ptr<Dovovo6Store> store_;
    SynchronizerEnvironment env_;
    int thisInstNum_ = 0;
    std::string countableContext_;

    std::shared_ptr<qtr::rx::PassthroughSubject<FrameReceived>> frameReceived_ =
        std::make_shared<qtr::rx::PassthroughSubject<FrameReceived>>();
    std::shared_ptr<qtr::rx::PassthroughSubject<std::monostate>> forceFrameRender_ =
        std::make_shared<qtr::rx::PassthroughSubject<std::monostate>>();
    qtr::rx::PassthroughSubject<std::vector<PresetLayer>> performRelayout_;
    qtr::rx::PassthroughSubject<SynchronizationChanges> syncChanges_;
    qtr::rx::PassthroughSubject<std::int64_t> syncNumberSubject_;
    qtr::rx::CurrentValueSubject<bool> inLayerSynchronize_{false};
    std::shared_ptr<qtr::FPSCounter> forceFrameRenderFPS_;
    std::unique_ptr<PendingSyncProcessor> syncProcessing_;
    qtr::SerialQueue syncStateQueue_{"com.qtr.syncState.serial"};

    mutable std::mutex mutex_;  // the delegate, the subscriptions and the timers
    std::weak_ptr<PresetSynchronizationEvents> delegate_;
    qtr::rx::CancellableSet subscriptions_;
    qtr::rx::CancellableSet layerPropertyCancellables_;
    qtr::rx::Cancellable periodicTimer_;
    qtr::rx::Cancellable animationTimer_;
    std::shared_ptr<std::function<void()>> animationTick_;
    std::int64_t animationRenderUntil_ = 0;
    bool animationTimerRunning_ = false;

    // PLSActor only.
    std::map<QUuid, SyncInfoRef> layerToPartsMap_;
    bool sourcesEnabled_ = true;
    bool capturesResting_ = false;

    std::atomic<bool> started_{false};
    std::atomic<bool> haltSync_{false};
    std::atomic<std::int64_t> syncNumber_{0};
};

}  // namespace dovovo
