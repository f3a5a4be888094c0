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
#include "Dovovo6/Models2/Preset/PresetLayerLookups.h"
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
using namespace std::chrono_literals;

using namespace synchronizationtext;
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }

std::atomic<int> gNextInstanceNumber{0};
std::atomic<int> gActiveInstanceCount{0};

// A capture layer; a device layer one of whose devices offers sound.
bool canProduceAudio(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    return layer.layerType().isSCKit() || hasAudioCapableDevice(layer, devices);
}

}  // namespace

// ---------------------------------------------------------------- creation and state

PresetLayerSynchronizationReal::PresetLayerSynchronizationReal(std::shared_ptr<Dovovo6Store> store,
                                                               SynchronizerEnvironment environment)
    : store_(std::move(store)), env_(std::move(environment)) {
    env_.actors = qtr::ActorFactory::keptOrDefault(std::move(env_.actors));
    if (!env_.scheduler) env_.scheduler = qtr::rx::executorScheduler(qtr::mainQueue());
    if (!env_.makeSource)
        env_.makeSource = [actors = env_.actors](Preset p, PresetLayer l) {
            return FrameSourceFactory::make(std::move(p), std::move(l), nullptr, actors);
        };
    thisInstNum_ = gNextInstanceNumber.fetch_add(1);
    countableContext_ = "#" + std::to_string(thisInstNum_);
    forceFrameRenderFPS_ = qtr::FPSCounter::make(0.25, std::string("Forced Frame FPS"), false);
    gActiveInstanceCount.fetch_add(1);
}

std::shared_ptr<PresetLayerSynchronizationReal> PresetLayerSynchronizationReal::make(
    std::shared_ptr<Dovovo6Store> store, SynchronizerEnvironment environment) {
    auto sync = std::shared_ptr<PresetLayerSynchronizationReal>(
        new PresetLayerSynchronizationReal(std::move(store), std::move(environment)));
    std::weak_ptr<PresetLayerSynchronizationReal> weak = sync;
    sync->syncProcessing_ = std::make_unique<PendingSyncProcessor>(
        1.0 / 30,
        [weak](PendingSyncRequest request) -> qtr::Task<void> {
            auto self = weak.lock();
            if (!self) co_return;
            co_await self->processPendingSyncRequest(std::move(request));
        },
        sync->env_.scheduler, sync->env_.processorExecutor);
    qtr::InstanceCounter::shared().instanceInit(*sync);
    return sync;
}

PresetLayerSynchronizationReal::~PresetLayerSynchronizationReal() {
    {
        std::lock_guard lock(mutex_);
        periodicTimer_.cancel();
        animationTimer_.cancel();
        subscriptions_.cancelAll();
        layerPropertyCancellables_.cancelAll();
    }
    syncProcessing_->cancel();
    QTR_LOG_INFO(appLog(), "PLS going away");
    gActiveInstanceCount.fetch_sub(1);
    qtr::InstanceCounter::shared().safeDeinit(id_);
}

int PresetLayerSynchronizationReal::activeInstanceCount() { return gActiveInstanceCount.load(); }
int PresetLayerSynchronizationReal::nextInstanceNumber() { return gNextInstanceNumber.load(); }

qtr::rx::Publisher<std::int64_t> PresetLayerSynchronizationReal::syncNumberPublisher() const {
    return syncNumberSubject_.publisher().receiveOn(qtr::mainQueue());
}

std::shared_ptr<PresetSynchronizationEvents> PresetLayerSynchronizationReal::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

std::shared_ptr<Audio2Conductor> PresetLayerSynchronizationReal::conductor() const {
    return env_.conductor ? env_.conductor() : nullptr;
}

qtr::Executor& PresetLayerSynchronizationReal::pls() const { return PLSActor::of(*env_.actors); }

qtr::Executor& PresetLayerSynchronizationReal::background() const {
    return env_.processorExecutor ? *env_.processorExecutor : qtr::globalQueue();
}

SyncInfoRef PresetLayerSynchronizationReal::record(const QUuid& layerID) const {
    QTR_DCHECK_ON(pls());
    auto it = layerToPartsMap_.find(layerID);
    return it == layerToPartsMap_.end() ? nullptr : it->second;
}

std::optional<Preset> PresetLayerSynchronizationReal::selectedPreset() const {
    auto state = store_->optionalState();
    if (!state) return std::nullopt;
    return state->presets.selectedPreset();
}

void PresetLayerSynchronizationReal::submit(PendingSyncRequest request) { syncProcessing_->send(request); }

void PresetLayerSynchronizationReal::keep(qtr::rx::Cancellable subscription) {
    std::lock_guard lock(mutex_);
    subscriptions_.insert(std::move(subscription));
}

qtr::Task<bool> PresetLayerSynchronizationReal::sourcesEnabled() {
    co_await qtr::on(pls());
    co_return sourcesEnabled_;
}

qtr::Task<SyncInfoRef> PresetLayerSynchronizationReal::syncInfo(QUuid layerID) {
    co_await qtr::on(pls());
    co_return record(layerID);
}

qtr::Task<std::size_t> PresetLayerSynchronizationReal::recordCount() {
    co_await qtr::on(pls());
    co_return layerToPartsMap_.size();
}

qtr::Task<std::size_t> PresetLayerSynchronizationReal::runningSourceCount() {
    co_await qtr::on(pls());
    std::size_t n = 0;
    for (const auto& [id, info] : layerToPartsMap_) n += (info->source() && info->layerEnabled()) ? 1 : 0;
    co_return n;
}

qtr::Task<void> PresetLayerSynchronizationReal::handle(qtr::EventTapEvent event) {
    co_await qtr::on(pls());
    double animating = 0;
    for (const auto& [id, info] : layerToPartsMap_) animating = std::max(animating, info->handle(event));
    if (animating > 0 && started_.load() && !haltSync_.load()) renderAnimationFor(animating);
}

namespace {
constexpr std::chrono::nanoseconds kAnimationRenderInterval{1'000'000'000 / 30};
}  // namespace

void PresetLayerSynchronizationReal::renderAnimationFor(double seconds) {
    // Pictures only come with new frames or forced renders: while an animation plays, one
    // forced render per 1/30 s keeps it moving on a screen that does not change.
    const auto length = static_cast<std::int64_t>(std::min(seconds, 10.0) * 1e9);
    const std::int64_t until = env_.scheduler->now() + length;
    std::lock_guard lock(mutex_);
    if (until <= animationRenderUntil_) return;
    animationRenderUntil_ = until;
    if (animationTimerRunning_) return;
    animationTimerRunning_ = true;
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [weak, tick = std::weak_ptr<std::function<void()>>(tick)] {
        auto self = weak.lock();
        if (!self || self->haltSync_.load()) return;
        self->forceFrameRender_->send({});
        std::lock_guard lock(self->mutex_);
        auto again = tick.lock();
        if (!again || self->env_.scheduler->now() >= self->animationRenderUntil_) {
            self->animationTimerRunning_ = false;
            self->animationTick_.reset();
            return;
        }
        self->animationTimer_ = self->env_.scheduler->scheduleAfter(kAnimationRenderInterval, [again] { (*again)(); });
    };
    animationTick_ = tick;
    animationTimer_ = env_.scheduler->scheduleAfter(kAnimationRenderInterval, [tick] { (*tick)(); });
}

// ---------------------------------------------------------------- start and stop

qtr::Task<void> PresetLayerSynchronizationReal::startSynchronizer(
    qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>> acPublisher,
    std::weak_ptr<PresetSynchronizationEvents> delegate) {
    co_await qtr::on(qtr::mainQueue());
    if (started_.load()) {
        QTR_LOG_INFO(appLog(), "Not Starting PLS... it's already started");
        co_return;
    }
    started_.store(true);
    QTR_LOG_INFO(appLog(), "Starting PLS...");
    {
        std::lock_guard lock(mutex_);
        delegate_ = std::move(delegate);
    }
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    if (env_.subscribeToDiscoveries)
        keep(env_.subscribeToDiscoveries([weak](const PresetLayer& layer, qtr::Size size) {
            if (auto self = weak.lock()) self->processDiscoveryComplete(layer, size);
        }));
    keep(acPublisher.sink([weak, background = &background()](const std::shared_ptr<Audio2Conductor>&) {
        qtr::spawn(*background, [](std::weak_ptr<PresetLayerSynchronizationReal> w) -> qtr::Task<void> {
            if (auto self = w.lock()) co_await self->reannounceLayerAudio();
        }(weak));
    }));
    schedulePeriodicTick();
    keep(store_->undoRedoPerformed().sink([weak](const Dovovo6State&) {
        qtr::spawn(qtr::mainQueue(), [](std::weak_ptr<PresetLayerSynchronizationReal> w) -> qtr::Task<void> {
            if (auto self = w.lock()) co_await self->handleTransientStateThatIsNotPartOfTheStore();
        }(weak));
    }));
    syncProcessing_->startProcessing();
    listenForChangesToLayersArray();
    listenForLayerPropertyChanges();
    listenForShowSelfInRecordingChanges();
    listenForScreenParameterChanges();
    listenForRunningAppChanges();
    if (auto state = store_->optionalState()) store_->stateChanged.send(*state);
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetLayerSynchronizationReal> self) -> qtr::Task<void> {
        co_await self->validateDisplaysForSelectedPreset();
    }(shared_from_this()));
}

qtr::Task<void> PresetLayerSynchronizationReal::stopSynchronizer() {
    co_await qtr::on(pls());
    if (!started_.load()) co_return;
    haltSync_.store(true);
    QTR_LOG_INFO(appLog(), "Stopping PLS...");
    syncProcessing_->cancel();
    {
        std::lock_guard lock(mutex_);
        subscriptions_.cancelAll();
        layerPropertyCancellables_.cancelAll();
        periodicTimer_.cancel();
        animationTimer_.cancel();
        animationTick_.reset();
        animationTimerRunning_ = false;
        delegate_.reset();
    }
    const auto records = layerToPartsMap_;
    for (const auto& [id, info] : records) {
        co_await removeSyncInfoFor(info->properties().layerCopy);
    }
    QTR_LOG_INFO(appLog(), "DONE stopping PLS ({} sync info remaining)", layerToPartsMap_.size());
    if (!layerToPartsMap_.empty()) {
        std::string ids;
        for (const auto& [id, info] : layerToPartsMap_) ids += (ids.empty() ? "" : ",") + uuidText(id);
        QTR_LOG_INFO(appLog(), "Remaining sync info: {}", ids);
    }
    layerToPartsMap_.clear();
    started_.store(false);
}

void PresetLayerSynchronizationReal::schedulePeriodicTick() {
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    auto timer = env_.scheduler->scheduleAfter(3s, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->periodicTick();
    });
    std::lock_guard lock(mutex_);
    periodicTimer_ = std::move(timer);
}

void PresetLayerSynchronizationReal::periodicTick() {
    if (haltSync_.load()) return;
    schedulePeriodicTick();
    sendAFrameRenderSignal(currentTracingContext());
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    qtr::spawn(qtr::mainQueue(), [](std::weak_ptr<PresetLayerSynchronizationReal> w) -> qtr::Task<void> {
        if (auto self = w.lock()) co_await self->correctAudioDriftOfSources();
    }(weak));
}

// ---------------------------------------------------------------- requests

qtr::Task<void> PresetLayerSynchronizationReal::processPendingSyncRequest(PendingSyncRequest request) {
    if (haltSync_.load()) co_return;
    std::string context;
    for (const auto& c : request.context) context += (context.empty() ? "" : ", ") + c;
    if (request.preset) {
        co_await synchronize(*request.preset, context);
    } else {
        co_await performSyncOnSelectedPresetAndLayers(std::vector<QUuid>(request.layers.begin(), request.layers.end()));
    }
}

qtr::Task<void> PresetLayerSynchronizationReal::setSourcesEnabled(bool enabled) {
    co_await qtr::on(pls());
    sourcesEnabled_ = enabled;
    auto preset = selectedPreset();
    if (!preset || !started_.load()) co_return;
    submit({preset, {}, {"sourcesEnabled=" + boolText(enabled)}});
}

void PresetLayerSynchronizationReal::presentationProviderActivityChanged(bool isActive) {
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetLayerSynchronizationReal> self, bool active) -> qtr::Task<void> {
        if (self->env_.recordingStore)
            self->env_.recordingStore->dispatch(V6RecordingAction(V6RecordingAction::SetPresenterModeActive{active}));
        auto preset = self->selectedPreset();
        if (preset && self->started_.load()) self->submit({preset, {}, {"presenterMode=" + boolText(active)}});
        co_return;
    }(shared_from_this(), isActive));
}

qtr::Task<void> PresetLayerSynchronizationReal::synchronizeFrameRateChange() {
    auto preset = selectedPreset();
    if (!preset) co_return;
    std::set<QUuid> ids;
    const auto devices = store_->captureDeviceDirectory();
    for (const auto& layer : preset->layers)
        if (hasVideo(layer.state(), *devices)) ids.insert(layer.id);
    submit({std::nullopt, ids, {"synchronizeFrameRateChange"}});
}

// ---------------------------------------------------------------- sound

qtr::Task<void> PresetLayerSynchronizationReal::reannounceLayerAudio() {
    auto preset = selectedPreset();
    if (!preset) co_return;
    const auto audio = co_await audioSyncInfo(*preset);
    co_await qtr::on(pls());
    const auto devices = store_->captureDeviceDirectory();
    for (const auto& layer : preset->layers) {
        if (!record(layer.id) || !canProduceAudio(layer, *devices)) continue;
        const bool wanted = layerShouldHaveAudio(layer, audio);
        auto info = record(layer.id);
        auto d = delegate();
        if (wanted && info && d) {
            co_await d->layerAudioNeedsToBeAdded(info, layer);
        }
    }
}

qtr::Task<void> PresetLayerSynchronizationReal::correctAudioDriftOfSources() {
    if (!qtr::UserDefaults::standard().value<bool>("useNewSCKitAudioMethod", true)) co_return;
    const auto host = qtr::MediaClock::hostTimeClock();
    co_await qtr::on(pls());
    std::vector<std::shared_ptr<FrameSource>> sources;
    for (const auto& [id, info] : layerToPartsMap_)
        if (auto source = info->source(); source && source->clock()) sources.push_back(source);
    for (const auto& source : sources) {
        auto named = source->clock();
        if (!named || !named->clock() || !named->clock()->mightDrift(*host)) continue;
        const double r = named->clock()->rate(*host);
        if (auto d = delegate()) {
            co_await d->adjustRateOfAudioForFrameSource(source, 2.0 - r);
        }
    }
}

// ---------------------------------------------------------------- listeners

void PresetLayerSynchronizationReal::listenForChangesToLayersArray() {
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    auto last = std::make_shared<std::optional<std::vector<QUuid>>>();
    keep(store_->stateChanged.sink([weak, last](const Dovovo6State& state) {
        auto preset = state.presets.selectedPreset();
        std::vector<QUuid> ids;
        if (preset)
            for (const auto& l : std::as_const(preset->layers)) ids.push_back(l.id);  // read in place, shared
        if (*last && **last == ids) return;
        *last = ids;
        auto self = weak.lock();
        if (!self || !preset) return;
        QTR_LOG_INFO(layerSync(), "Sync all layers of: {} because layer array changed", preset->name);
        self->submit({preset, {}, {"layer array changed"}});
    }));
}

void PresetLayerSynchronizationReal::listenForLayerPropertyChanges() {
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    auto previous = std::make_shared<std::optional<PresetChangeDetection>>();
    auto lastSent = std::make_shared<std::optional<PresetChangeDetection>>();
    auto subscription = store_->stateChanged.sink([weak, previous, lastSent](const Dovovo6State& state) {
        auto preset = state.presets.selectedPreset();
        if (!preset) return;
        auto self = weak.lock();
        if (!self) return;
        PresetChangeDetection detection(*preset, *previous, *self->store_->captureDeviceDirectory());
        *previous = detection;
        if (*lastSent && **lastSent == detection) return;
        *lastSent = detection;
        self->submit({std::nullopt, detection.changedLayerIDs, {"change to layer properties"}});
    });
    std::lock_guard lock(mutex_);
    layerPropertyCancellables_.cancelAll();
    layerPropertyCancellables_.insert(std::move(subscription));
}

void PresetLayerSynchronizationReal::listenForShowSelfInRecordingChanges() {
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    auto last = std::make_shared<std::optional<bool>>(qtr::UserDefaults::standard().boolForKey("showSelfInRecording"));
    keep(qtr::UserDefaults::standard()
             .publisher("showSelfInRecording")
             .receiveOn(qtr::mainQueue())
             .sink([weak, last](const nlohmann::json& value) {
                 const bool on = value.is_boolean() && value.get<bool>();
                 if (*last == on) return;
                 *last = on;
                 auto self = weak.lock();
                 if (!self) return;
                 if (auto preset = self->selectedPreset()) self->submit({preset, {}, {"showSelfInRecording changed"}});
             }));
}

void PresetLayerSynchronizationReal::listenForScreenParameterChanges() {
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    keep(qtr::NotificationCenter::defaultCenter().addObserver(
        qtr::kScreenParametersChangedNotification, nullptr, [weak](const qtr::Notification&) {
            qtr::spawn(qtr::mainQueue(), [](std::weak_ptr<PresetLayerSynchronizationReal> w) -> qtr::Task<void> {
                if (auto self = w.lock()) co_await self->validateDisplaysForSelectedPreset();
            }(weak));
        }));
}

void PresetLayerSynchronizationReal::listenForRunningAppChanges() {
    if (!env_.subscribeToRunningApps) return;
    std::weak_ptr<PresetLayerSynchronizationReal> weak = weak_from_this();
    auto last = std::make_shared<std::optional<std::vector<std::string>>>();
    auto lastMutex = std::make_shared<std::mutex>();
    keep(env_.subscribeToRunningApps([weak, last, lastMutex, background = &background()](const std::vector<std::string>& ids) {
        {
            std::lock_guard lock(*lastMutex);
            if (*last == ids) return;  // the monitor publishes every check
            *last = ids;
        }
        auto self = weak.lock();
        if (!self) return;
        qtr::spawn(*background,
                   [](std::shared_ptr<PresetLayerSynchronizationReal> s, std::vector<std::string> appIDs) -> qtr::Task<void> {
                       co_await s->performSyncIfRequiredForRunningAppChange(std::move(appIDs));
                   }(std::move(self), ids));
    }));
}

qtr::Task<void> PresetLayerSynchronizationReal::performSyncIfRequiredForRunningAppChange(std::vector<std::string> appIDs) {
    auto processes = qtr::Logging::loggerWithID("processes");
    QTR_LOG_INFO(processes, "Running app changed: {}", fmt::format("{}", fmt::join(appIDs, ",")));
    co_await qtr::on(qtr::mainQueue());
    auto preset = selectedPreset();
    if (!preset) co_return;
    const auto layers = preset->applicationIDsByLayer();
    auto audio = co_await audioSyncInfo(*preset);
    co_await qtr::on(pls());
    for (const auto& [layer, ids] : layers) {
        if (haltSync_.load()) co_return;
        auto info = record(layer.id);
        auto source = info ? std::dynamic_pointer_cast<SCKitFrameSource>(info->source()) : nullptr;
        if (!source) continue;
        std::optional<ScreenContentFilter> filter;
        try {
            filter = contentFilter(layer.state());
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(processes, "Could not perform sync based on active apps change, {}", e.what());
            continue;
        }
        const auto hash = filter->filter.hashValue();
        QTR_LOG_DEBUG(processes, "Hash for this filter: {}", hash);
        const auto last = source->lastSCFilter();
        const std::int64_t lastHash = last ? last->filter.hashValue() : 0;
        QTR_LOG_DEBUG(processes, "Last seen filter hash: {}", lastHash);
        if (hash == lastHash) continue;
        QTR_LOG_INFO(processes, "Filter for layer {} has changed. Forcing update of source", layer.name);
        co_await synchronizeExistingLayer(*preset, layer, true, audio, "update due to apps loading/unloading");
    }
}

qtr::Task<void> PresetLayerSynchronizationReal::handleTransientStateThatIsNotPartOfTheStore() {
    co_await qtr::on(pls());
    for (const auto& [id, info] : layerToPartsMap_) TransientRenderState::shared().remove(id);
    co_await qtr::on(qtr::mainQueue());
    if (auto preset = selectedPreset()) submit({preset, {}, {"handleTransientStateThatIsNotPartOfTheStore"}});
}

// ---------------------------------------------------------------- displays

qtr::Task<void> PresetLayerSynchronizationReal::validateDisplaysForSelectedPreset() {
    co_await qtr::on(qtr::mainQueue());
    auto preset = selectedPreset();
    if (!preset) co_return;
    const auto screens = qtr::Screen::screens();
    for (const auto& layer : preset->layers) {
        if (!layer.layerType().isSCKit()) continue;
        // The display the layer names, and no other: a monitor without an EDID (serial 0, as
        // every other such monitor) that went away must not pass for the first display.
        const auto info = sckit::decodeScreenInfo(layer.state());
        const auto named = info ? qtr::Screen::findScreenNamedByInfo(screens, *info) : std::nullopt;
        // A layer showing its display whole takes the display's shape: one whose size changed
        // under the same identity (a monitor split off its output, or the output's own monitor
        // back in its place) is measured again, as one that is gone.
        const bool showsDisplay = layer.state().boolParameter("useSelected");
        if (named && (!showsDisplay || named->frame().size == info->frame.size)) {
            QTR_LOG_INFO(appLog(), "Leaving display as is for layer {}. It's set to: '{}'", layer.name,
                         named->displayName());
            continue;
        }
        std::optional<qtr::Screen> replacement = named;
        const auto stack = sckit::displayStack(layer.state());
        for (auto it = stack.rbegin(); it != stack.rend() && !replacement; ++it)
            replacement = qtr::Screen::findScreenNamedByInfo(screens, *it);
        if (!replacement) {
            if (screens.empty()) continue;  // nothing to move to: the layer stays as it is
            replacement = screens.front();
        }
        if (named)
            QTR_LOG_INFO(appLog(), "Display '{}' of layer {} is now {}x{}: measuring the layer again",
                         replacement->displayName(), layer.name, replacement->frame().size.width,
                         replacement->frame().size.height);
        else
            QTR_LOG_INFO(appLog(),
                         "Selected new display for layer {} to '{}' because the old one doesn't exist at the moment",
                         layer.name, replacement->displayName());
        store_->dispatch(PresetStoreAction::layer(*preset, layer, PresetLayerAction::SetDisplay{*replacement, false}));
        if (!showsDisplay) continue;
        // Its picture of the new shape fitted into the place it had, as when the person
        // chooses a display, rather than stretched to the old one's.
        const auto moved = store_->layer(preset->id, layer.id);
        if (!moved) continue;
        store_->dispatch(PresetStoreAction::layer(
            *preset, *moved,
            PresetLayerAction::SetNeedsDiscovery{{PendingActionOperation{PendingActionOperation::RescaleTransformToFitPrevious{
                preset->renderSettings.videoSettings.targetFrameSize()}}}}));
    }
}

// ---------------------------------------------------------------- connection news and discoveries

void PresetLayerSynchronizationReal::deviceConnected(const std::string& uniqueID) {
    qtr::mainQueue().post([weak = weak_from_this(), uniqueID] {
        if (auto self = weak.lock()) self->setLayerConnected(uniqueID, true);
    });
}

void PresetLayerSynchronizationReal::deviceDisconnected(const std::string& uniqueID) {
    qtr::mainQueue().post([weak = weak_from_this(), uniqueID] {
        if (auto self = weak.lock()) self->setLayerConnected(uniqueID, false);
    });
}

void PresetLayerSynchronizationReal::screenDisconnected(const QUuid& layerID) {
    qtr::mainQueue().post([weak = weak_from_this(), layerID] {
        if (auto self = weak.lock()) self->setScreenConnected(layerID, false);
    });
}

void PresetLayerSynchronizationReal::screenConnectionChanged(const QUuid& layerID) {
    qtr::mainQueue().post([weak = weak_from_this(), layerID] {
        if (auto self = weak.lock()) self->setScreenConnected(layerID, true);
    });
}

void PresetLayerSynchronizationReal::captureRefused(const QUuid& layerID, const std::string& title,
                                                    const std::string& text) {
    QTR_LOG_WARNING(layerSync(), "Capture of layer {} refused: {}: {}", uuidText(layerID), title, text);
    if (env_.alert) env_.alert(title, text);
}

void PresetLayerSynchronizationReal::windowFound(const QUuid& layerID, qtr::Size sizeInPixels) {
    qtr::mainQueue().post([weak = weak_from_this(), layerID, sizeInPixels] {
        if (auto self = weak.lock()) self->recordWindowSize(layerID, sizeInPixels);
    });
}

std::pair<std::optional<Preset>, std::optional<PresetLayer>> PresetLayerSynchronizationReal::presetAndLayerInStore(
    const QUuid& layerID) const {
    const auto state = store_->optionalState();
    if (!state) return {};
    return state->presets.firstPresetAndLayer([&](const Preset&, const PresetLayer& l) { return l.id == layerID; });
}

void PresetLayerSynchronizationReal::recordWindowSize(const QUuid& layerID, qtr::Size size) {
    if (!(size.width > 0 && size.height > 0) || !std::isfinite(size.width) || !std::isfinite(size.height)) return;
    const auto found = presetAndLayerInStore(layerID);
    const auto& preset = found.first;
    const auto& layer = found.second;
    if (!preset || !layer || layer->layerType().captureKind() != qtr::ScreenCaptureKind::singleWindow) return;
    const auto& s = layer->state();
    if (discovery::discoveryState(s) == DiscoveryState::started) return;
    const auto stored = discovery::nativeFrameSize(s);
    if (stored && stored->width == size.width && stored->height == size.height) return;
    QTR_LOG_INFO(layerSync(), "Window of layer {} found at {}, stored size was {}", layer->name, sizeText(size),
                 sizeText(stored));
    store_->dispatch(PresetStoreAction::layer(*preset, *layer, PresetLayerAction::SetDiscoveryComplete{size}));
}

void PresetLayerSynchronizationReal::setScreenConnected(const QUuid& layerID, bool connected) {
    const auto found = presetAndLayerInStore(layerID);
    const auto& preset = found.first;
    const auto& layer = found.second;
    if (!preset || !layer) {
        QTR_LOG_WARNING(layerSync(),
                        "Took no action for screen: {}, connected: {}. Could not find preset/layer that is responsible "
                        "for this screen",
                        uuidText(layerID), boolText(connected));
        return;
    }
    QTR_LOG_INFO(layerSync(), "Layer: {}, {}", layer->name, connected ? "connected" : "disconnected");
    if (discovery::isConnected(layer->state()) == connected) return;
    store_->dispatch(PresetStoreAction::layer(*preset, *layer, PresetLayerAction::SetIsConnected{connected}));
}

void PresetLayerSynchronizationReal::setLayerConnected(const std::string& uniqueID, bool connected) {
    auto state = store_->optionalState();
    if (!state) return;
    const auto found = state->presets.firstPresetAndLayer(uniqueID);
    const auto& preset = found.first;
    const auto& layer = found.second;
    if (!preset || !layer) {
        QTR_LOG_WARNING(layerSync(),
                        "Took no action for device: {}, connected: {}. Could not find preset/layer that is responsible "
                        "for this unique deviceID",
                        uniqueID, boolText(connected));
        return;
    }
    const auto device = layer->state().parameter("avDeviceID");
    QTR_LOG_INFO(layerSync(), "Layer: {}, avDeviceID: {}, {}", layer->name,
                 device ? "Optional(\"" + *device + "\")" : std::string("nil"), connected ? "connected" : "disconnected");
    store_->dispatch(PresetStoreAction::layer(*preset, *layer, PresetLayerAction::SetIsConnected{connected}));
}

void PresetLayerSynchronizationReal::processDiscoveryComplete(const PresetLayer& discovered, qtr::Size size) {
    const auto found = presetAndLayerInStore(discovered.id);
    const auto& preset = found.first;
    const auto& layer = found.second;
    if (!preset || !layer) return;
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetLayerSynchronizationReal> self, Preset p, PresetLayer l,
                                    qtr::Size s) -> qtr::Task<void> {
        QTR_LOG_INFO(layerSync(), "Received discovery complete for layer: {}, size: ({}, {}). Adding source...",
                     layerText(l, *self->store_->captureDeviceDirectory()), s.width, s.height);
        co_await self->createAndAddSourceForLayer(p, l, "processDiscoveryComplete");
    }(shared_from_this(), *preset, *layer, size));
    if (hasVideo(layer->state(), *store_->captureDeviceDirectory()) && (size.width != 0 || size.height != 0)) {
        std::optional<std::string> device;
        if (auto found = store_->captureDeviceDirectory()->deviceFor(layer->state().parameter("avDeviceID")))
            device = found->uniqueID;
        V6DiscoveryResult result{layer->id, device, size};
        qtr::mainQueue().post([weak = weak_from_this(), result] {
            if (auto self = weak.lock()) self->store_->dispatch(DeviceDiscovered(result));
        });
    }
}

}  // namespace dovovo
