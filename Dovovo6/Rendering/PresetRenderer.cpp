#include "Dovovo6/Rendering/PresetRenderer.h"

#include <cmath>
#include <ctime>

#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models2/Keypress/RecordingShortcuts.h"
#include "Dovovo6/Models2/Keypress/KeypressListening.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/FrameRateLimitingPublisher.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Rendering/KeypressAnimationTrigger.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "Dovovo6/Models2/Preset/TransformStores.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"
#include "QTRVideo2/EventTap/EventTap.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Utils/Statistics.h"

namespace dovovo {

namespace {
using ID = ChangeDetectionIdentifiers;
qtr::LoggerPtr rendering() { return qtr::Logging::loggerWithID("rendering"); }
qtr::LoggerPtr audioLog() { return qtr::Logging::loggerWithID("audio"); }
qtr::LoggerPtr layersLog() { return qtr::Logging::loggerWithID("layers"); }

bool has(const ChangeHashMap& changes, ID id) { return changes.contains(id); }

// Layers whose pictures go into the composition (their devices found in `devices`).
bool showsPictures(const PresetLayer& layer, const CaptureDeviceDirectory& devices) { return layer.hasVideo(devices); }
}  // namespace

namespace {
std::int64_t threadCpuNanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
}  // namespace

void RendererActor::post(qtr::Job job) {
    queue_.post([this, job = std::move(job)]() mutable {
        const auto start = threadCpuNanoseconds();
        job();
        cpuNanoseconds_.fetch_add(threadCpuNanoseconds() - start, std::memory_order_relaxed);
    });
}

RendererActor& plrActor(qtr::ActorFactory& actors) {
    return actors.actorOf<RendererActor>("com.qtr.PLRActor");
}

PresetRenderer::PresetRenderer(std::shared_ptr<Dovovo6Store> store, Preset preset, PresetRendererEnvironment env)
    : RendererForPreset(QUuid::createUuid(), preset, nullptr), store_(std::move(store)), env_(std::move(env)) {
    env_.actors = qtr::ActorFactory::keptOrDefault(std::move(env_.actors));
    if (!env_.synchronizer.actors) env_.synchronizer.actors = env_.actors;
    if (!env_.layerRenderer.actors) env_.layerRenderer.actors = env_.actors;
    if (!env_.scheduler) env_.scheduler = qtr::rx::executorScheduler(plrActor(*env_.actors));
    if (!env_.synchronizer.scheduler) env_.synchronizer.scheduler = qtr::rx::executorScheduler(qtr::mainQueue());
    if (!env_.synchronizer.conductor) env_.synchronizer.conductor = env_.conductor;
    if (!env_.synchronizer.alert) env_.synchronizer.alert = env_.alert;
    // The layout reads every layer's transform from the store (the canvas's live transform of
    // a layer being dragged or resized first).
    composition_ = qtr::LayerBasedComposition3::make(
        "RFP_Comp_[" + uuidText(preset.id) + "]",
        std::make_shared<ProxyableTransformStoreForStoreBasedPreset>(store_, preset,
                                                                     std::make_shared<SingleTransformProxy>()));
    // While a recording paces the renders, each slot of its grid is the render a request would
    // have made: it is traced as one, so a take shows its renders in the trace too.
    if (!env_.layerRenderer.aroundGridRender)
        env_.layerRenderer.aroundGridRender = [](const std::function<void()>& render) {
            withTracingSpanIfEnabled(TracingSwitch::emitTracingRenderFrames, "Render Another Frame", std::nullopt,
                                     [&] { render(); });
        };
    periodicRenderer_ = qtr::PeriodicLayerRenderer::make(env_.layerRenderer);
    QTR_LOG_INFO(qtr::Logging::loggerWithID("state"), "Create new RendererForPreset: {}", description());
}

std::shared_ptr<PresetRenderer> PresetRenderer::make(std::shared_ptr<Dovovo6Store> store, Preset preset,
                                                     PresetRendererEnvironment environment) {
    auto renderer =
        std::shared_ptr<PresetRenderer>(new PresetRenderer(std::move(store), std::move(preset), std::move(environment)));
    renderer->synchronizer_ = PresetLayerSynchronizationReal::make(renderer->store_, renderer->env_.synchronizer);
    renderer->setLayerSynchronizer(renderer->synchronizer_);
    renderer->composition_->setDelegate(renderer);
    renderer->registerAsUndoParticipant();
    return renderer;
}

PresetRenderer::~PresetRenderer() {
    deregisterUndoParticipantLater();
    std::lock_guard lock(mutex_);
    subscriptions_.cancelAll();
    previewsSubscription_.cancel();
}

std::shared_ptr<PresetLayerSynchronizationReal> PresetRenderer::synchronizer() const {
    std::lock_guard lock(mutex_);
    return synchronizer_;
}

void PresetRenderer::keep(qtr::rx::Cancellable c) {
    std::lock_guard lock(mutex_);
    subscriptions_.insert(std::move(c));
}

qtr::MetalTexturePublisherObservable::TexturePublisher PresetRenderer::metalTexturePublisher() const {
    return periodicRenderer_->metalTexturePublisher();
}

qtr::layout::Size PresetRenderer::canvasSizeFor(const Preset& preset) {
    const auto size = preset.renderSettings.videoSettings.targetFrameSize();
    return {roundedCanvasWidth(size.width), size.height};
}

double PresetRenderer::roundedCanvasWidth(double width) {
    auto& prefs = Preferences::shared();
    if (!prefs.makeWidthMultipleOf()) return width;
    const auto multiple = prefs.makeWidthMultipleOfValue();
    if (multiple <= 0) {
        static std::once_flag warned;
        std::call_once(warned, [multiple] {
            QTR_LOG_WARNING(rendering(), "Width multiple {} is not a positive number: the width is not rounded",
                            multiple);
        });
    }
    // The writer floors the movie's width by the same rule with the multiple the renderer
    // keeps in step with the preference (listenToRenderSettingsAndPreferences).
    return qtr::RenderRounding::floorWidthToMultiple(width, multiple);
}

double PresetRenderer::limitedRate(const std::optional<Preset>& preset, const CaptureDeviceDirectory& devices,
                                   double limit) {
    return FrameRateLimitingPublisher::rateFor(preset, devices, limit);
}

// ---------------------------------------------------------------- start and teardown

qtr::Task<void> PresetRenderer::setupRendering() {
    co_await qtr::on(qtr::mainQueue());
    // This renderer's own preset, as the store holds it now: the preset selected at this
    // moment may be another one (just added or chosen, before this renderer is replaced),
    // whose canvas size is not this one's. A preset no longer in the store is not rendered.
    const auto state = store_->getState();
    std::optional<Preset> selected;
    if (preset()) {
        if (const Preset* current = state.presets.findPreset(preset()->id)) selected = *current;
    } else {
        selected = state.presets.selectedPreset();
    }
    if (!selected) throw NoPresetToSetupFor();
    const auto size = canvasSizeFor(*selected);
    if (!canvasSizeIsRenderable(size))
        throw std::runtime_error("Error setting up composition: canvas " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + " cannot be rendered");
    composition_->rootLayer()->setFrame(qtr::platform::Rect(0, 0, size.width, size.height));
    co_await composition_->resizeTo(size, true, true);
    auto settings = selected->renderSettings.videoSettings;
    settings.setTargetFrameSize(size);
    QTR_LOG_DEBUG(rendering(), "Setup simple single layer renderer with preset: {}x{}@{}", size.width, size.height,
                  settings.targetFrameRate());
    periodicRenderer_->setMaxRenderFPS(std::min(63.0, settings.targetFrameRate()));
    periodicRenderer_->useLayerDoNotRenderAutomatically(composition_->rootLayer(), settings, 0, kMaxTextures);
    listenToRenderSettingsAndPreferences();
    listenToVideoSettingsAndCrop();
}

void PresetRenderer::listenToRenderSettingsAndPreferences() {
    auto& prefs = Preferences::shared();
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    // Applies the setting's value now and after each write of its key (through the settings
    // window or straight into the user defaults), until teardown.
    auto follow = [this, &prefs](const auto& record, auto apply) {
        apply(prefs.value(record));
        keep(prefs.userDefaults().publisher(record.key).sink(
            [&prefs, record, apply](const nlohmann::json&) { apply(prefs.value(record)); }));
    };
    auto onRenderer = [weak](auto set) {
        return [weak, set](const auto& value) {
            if (auto self = weak.lock()) set(*self->periodicRenderer_, value);
        };
    };
    follow(prefs.emitMetalStatsRecord(),
           onRenderer([](qtr::PeriodicLayerRenderer& r, bool on) { r.setEmitMetalStats(on); }));
    // A switch for diagnosing: nothing is composited, so nothing reaches the preview or a
    // recording.
    follow(prefs.renderingDisableCompositorRecord(),
           onRenderer([](qtr::PeriodicLayerRenderer& r, bool on) { r.forceDisableRendering.store(on); }));
    follow(prefs.checkForBlankFramesRecord(),
           onRenderer([](qtr::PeriodicLayerRenderer& r, bool on) { r.checkForBlankFrames.store(on); }));
    follow(prefs.saveBlankFramesToDesktopPLRRecord(),
           onRenderer([](qtr::PeriodicLayerRenderer& r, bool on) { r.saveBlankFramesToDesktopPLR.store(on); }));
    // Crops and the movie writer floor widths to the process-wide multiple: it is the
    // canvas's multiple, or a 1680-wide canvas rounded by 16 would be written 1664 wide.
    follow(prefs.makeWidthMultipleOfValueRecord(),
           [](std::int64_t multiple) { qtr::RenderRounding::setRoundingMultiple(multiple); });

    // The layer renderer's cap follows the selected preset's frame rate; the layers whose
    // pictures depend on the rate are synchronised again. A recording paces the renders
    // itself and restores the preset's cap when it ends.
    const auto selected = store_->getState().presets.selectedPreset();
    auto lastRate = std::make_shared<double>(selected ? selected->renderSettings.videoSettings.targetFrameRate() : 30.0);
    keep(store_->stateChanged.publisher().sink([weak, lastRate](const Dovovo6State& state) {
        const auto preset = state.presets.selectedPreset();
        if (!preset) return;
        const double rate = preset->renderSettings.videoSettings.targetFrameRate();
        if (rate == *lastRate) return;
        *lastRate = rate;
        auto self = weak.lock();
        if (!self) return;
        QTR_LOG_INFO(rendering(), "Preset frame rate changed to: {}", rate);
        if (!self->pacedByRecording_.load()) self->periodicRenderer_->setMaxRenderFPS(std::min(63.0, rate));
        qtr::spawn(plrActor(*self->env_.actors), self->synchronizer()->synchronizeFrameRateChange());
    }));
}

qtr::Task<void> PresetRenderer::startRendering() {
    auto self = shared_from_this();
    co_await teardown();
    co_await setupRendering();
    {
        std::lock_guard lock(mutex_);
        if (synchronizer_->isHalted()) {
            // A stopped synchroniser never synchronises again: a restart takes a new one.
            synchronizer_ = PresetLayerSynchronizationReal::make(store_, env_.synchronizer);
            setLayerSynchronizer(synchronizer_);
        }
    }
    auto sync = synchronizer();
    std::weak_ptr<PresetRenderer> weak = self;
    listenForTransformChanges();
    listenForUndo();
    auto conductors = env_.conductors
                          ? *env_.conductors
                          : qtr::rx::CurrentValueSubject<std::shared_ptr<Audio2Conductor>>(nullptr).publisher();
    // The audio graph starts again with the renderer; without an output device the pictures
    // go on without sound.
    if (auto conductor = env_.conductor ? env_.conductor() : nullptr) {
        const std::exception_ptr failure = (co_await qtr::attempt([&] { return conductor->restartAudioPreview(); })).error();
        if (failure) reportUserVisibleError("Could not start the audio preview: " + errorText(failure));
    }
    std::shared_ptr<PresetSynchronizationEvents> delegate = self;
    if (env_.wrapDelegate) delegate = delegateWrapper_ = env_.wrapDelegate(self);
    // A new synchroniser's sources rest from their start when nobody looks.
    co_await sync->setCapturesResting(capturesRest());
    co_await sync->startSynchronizer(conductors, std::weak_ptr<PresetSynchronizationEvents>(delegate));
    QTR_LOG_DEBUG(rendering(), "Now ready to render frames...");
    listenForFrameProducerEvents();
    co_await refreshStateAtStartOfRendering();
    listenToPeriodicRenderer();
    co_await qtr::on(qtr::mainQueue());
    listenForPermissions();
    listenForEventTaps();
    setUpKeypresses();
    // Frames and forced renders become render signals.
    keep(sync->frameReceived().sink([weak](const FrameReceived& received) {
        if (auto self = weak.lock(); self && self->frameAsksForRender(received)) self->produceFramePublisher_.send(true);
    }));
    keep(sync->forceFrameRender().sink([weak](std::monostate) {
        if (auto self = weak.lock())
            withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Send Produce Frame Signal", std::nullopt,
                                     [&] { self->produceFramePublisher_.send(false); });
    }));
    started_.store(true);
    if (const double rate = frameGridRate_.load(); rate > 0 && pacedByRecording_.load() &&
                                                   !periodicRenderer_->frameGridRunning())
        periodicRenderer_->startFrameGrid(rate);
    // The grants of this moment go into the selected preset once more at the end of the start.
    co_await qtr::on(qtr::mainQueue());
    std::vector<qtr::AskPermissionResponse> grants;
    {
        std::lock_guard lock(mutex_);
        grants = lastGrants_;
    }
    propagateCurrentPermissionGrantsIntoPreset(grants);
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Send Produce Frame Signal", std::nullopt,
                             [&] { produceFramePublisher_.send(false); });  // the first picture
}

void PresetRenderer::listenForEventTaps() {
    // Every input event of the application's event tap goes to the synchroniser, which hands
    // it to the layers (click animations, zoom); each event in a task of its own.
    auto tap = applicationEventTap();
    if (!tap) return;
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    keep(tap->taps().sink([weak](const qtr::EventTap::Event& tapped) {
        auto self = weak.lock();
        if (!self) return;
        const auto main = qtr::Screen::reference();
        const auto event = tapped.asEventTapEvent(main ? main->frame().size.height : 0.0);
        qtr::spawn(qtr::globalQueue(), self->synchronizer()->handle(event));
    }));
}

void PresetRenderer::setUpKeypresses() {
    auto& keys = KeypressStore::shared();
    keys.resetAllConstructors();
    auto& defaults = qtr::UserDefaults::standard();
    keys.setShortcutLookup(assignedKeyboardShortcuts(defaults));
    keys.setIgnoredKeys(KeypressStore::recordingShortcutNames());
    keys.applyIgnoredKeysToConstructors();
    for (const auto& name : KeypressStore::recordingShortcutNames())
        keep(defaults.publisher(shortcutStorageKey(name)).sink([](const nlohmann::json&) {
            KeypressStore::shared().applyIgnoredKeysToConstructors();
        }));
}

void PresetRenderer::listenForFrameProducerEvents() {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    auto [stream, feed] = qtr::AsyncStream<bool>::make(qtr::Buffering::newest(2));
    // The output rate: the selected preset's under the adapting limit, now and after each
    // store change or limit change.
    rateLimiter_.setLimit(frameRateLimit_.load());
    limitedRates_.send(
        FrameRateLimitingPublisher::rateFor(store_->getState(), *store_->captureDeviceDirectory(), rateLimiter_.limit()));
    keep(rateLimiter_.limitedRatePublisher().sink([weak](const double& rate) {
        if (auto self = weak.lock()) self->limitedRates_.send(rate);
    }));
    auto scheduler = env_.scheduler;
    auto produce = produceFramePublisher_.publisher();
    auto throttled =
        limitedRates_.publisher()
            .removeDuplicates()
            .map([weak, produce, scheduler](double rate) {
                const double factored = rate * kRateFactor;
                if (auto self = weak.lock()) {
                    self->throttledRenderTarget_.store(factored);
                    self->throttledRenderTargets_.send(factored);
                }
                QTR_LOG_INFO(rendering(), "Frame render rate changed to: {}", factored);
                const auto interval = qtr::durationFromSeconds(1.0 / factored, "render signal interval")
                                          .value_or(std::chrono::milliseconds(16));
                return produce.throttle(interval, scheduler, true);
            })
            .switchToLatest();
    keep(throttled.sink([feed](bool signal) { feed.yield(signal); }));
    keep(qtr::rx::Cancellable([feed] {
        QTR_LOG_DEBUG(rendering(), "Dynamic renderstream cancelled (via receiveCancel:)");
        feed.finish();
    }));
    auto consume = [](qtr::AsyncStream<bool> requests, std::weak_ptr<PresetRenderer> weak,
                    std::shared_ptr<qtr::ActorFactory> actors) -> qtr::Task<void> {
        RendererActor& actor = plrActor(*actors);  // lives as long as `actors`, held here
        co_await qtr::on(actor);
        while (co_await requests.next()) {
            auto self = weak.lock();
            if (!self || !self->started_.load() || self->pacedByRecording_.load() || self->resting_.load()) continue;
            qtr::Statistics::shared().timeCallInNanoseconds("Render Request", [&] {
                withTracingSpanIfEnabled(TracingSwitch::emitTracingRenderFrames, "Render Another Frame", std::nullopt, [&] {
                    QTR_LOG_VERBOSE(rendering(), "{} : rendering", uuidText(self->id()));
                    self->periodicRenderer_->makeAnotherRenderFrame();
                });
            });
            co_await qtr::on(actor);
        }
        QTR_LOG_DEBUG(rendering(), "Dynamic renderstream finished");
    };
    qtr::spawn(plrActor(*env_.actors), consume(std::move(stream), weak, env_.actors));
}

bool PresetRenderer::composesKeypressLayer() const {
    auto preset = store_->getState().presets.selectedPreset();
    if (!preset) return false;
    for (const auto& layer : preset->layers) {
        if (layer.layerType().kindOfCase() != LayerType::Case::keypress) continue;
        const auto& state = layer.state();
        if (state.parameter("keypressComposeOntoCanvas") == "true" && state.parameter("enabled") == "true") return true;
    }
    return false;
}

void PresetRenderer::listenToPeriodicRenderer() {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    // Keypress animation ticks skip the render-signal throttle and go straight to the layer
    // renderer, while the selected preset draws a keypress layer onto the canvas.
    auto animation = env_.keypressAnimation ? *env_.keypressAnimation : KeypressStore::shared().animationPublisher();
    const auto ownPreset = preset();
    auto ticks = KeypressAnimationTrigger::animationTrigger(
        animation,
        [ownPreset] { return ownPreset ? ownPreset->renderSettings.videoSettings.targetFrameRate() : 30.0; },
        env_.keypressScheduler);
    auto [tickStream, tickFeed] = qtr::AsyncStream<std::monostate>::make(qtr::Buffering::newest(2));
    keep(ticks.sink([feed = tickFeed](const std::monostate& t) { feed.yield(t); }));
    keep(qtr::rx::Cancellable([feed = tickFeed] {
        QTR_LOG_DEBUG(rendering(), "Keypress animation stream cancelled (via receiveCancel:)");
        feed.finish();
    }));
    auto keypressLoop = [](qtr::AsyncStream<std::monostate> ticks, std::weak_ptr<PresetRenderer> weak,
                    std::shared_ptr<qtr::ActorFactory> actors) -> qtr::Task<void> {
        RendererActor& actor = plrActor(*actors);  // lives as long as `actors`, held here
        co_await qtr::on(actor);
        while (co_await ticks.next()) {
            auto self = weak.lock();
            if (!self) break;
            if (!self->composesKeypressLayer()) co_return;  // started again by the next start
            if (!self->started_.load() || self->pacedByRecording_.load() || self->resting_.load()) continue;
            self->periodicRenderer_->renderingRequests().send(0);
            co_await qtr::on(actor);
        }
        QTR_LOG_DEBUG(rendering(), "Keypress animation stream finished");
    };
    qtr::spawn(plrActor(*env_.actors), keypressLoop(std::move(tickStream), weak, env_.actors));
    keep(periodicRenderer_->renderingRequests().sink([weak](std::int64_t) {
        if (auto self = weak.lock()) self->renderRequestFpsCounter->anotherFrame();
    }));
    keep(periodicRenderer_->postThrottleRenderingRequests().sink([weak](std::int64_t) {
        if (auto self = weak.lock()) self->postThrottleRenderFpsCounter->anotherFrame();
    }));
    keep(periodicRenderer_->renderComplete().sink([weak](std::int64_t) {
        if (auto self = weak.lock()) self->renderFpsCounter->anotherFrame();
    }));
}

qtr::Task<void> PresetRenderer::teardown() {
    auto self = shared_from_this();
    started_.store(false);
    {
        std::lock_guard lock(mutex_);
        subscriptions_.cancelAll();
    }
    // The on-screen outlines of this renderer's captures go with it.
    if (env_.highlights) env_.highlights->clearAllOverrides();
    co_await synchronizer()->stopSynchronizer();
    co_await qtr::on(qtr::mainQueue());
    for (const auto& sublayer : composition_->rootLayer()->sublayers())
        if (auto rendered = std::dynamic_pointer_cast<qtr::RenderedStreamLayer>(sublayer))
            rendered->cleanupLayerAndMasking(true);
    periodicRenderer_->stopRendering();
}

// ---------------------------------------------------------------- layers

void PresetRenderer::placeLayer(const std::shared_ptr<qtr::RenderedStreamLayer>& layer, const PresetLayer& presetLayer) {
    layer->setZPosition(static_cast<double>(presetLayer.order));
    qtr::spawn(qtr::mainQueue(), composition_->addTransform(layer->name().value_or(uuidText(presetLayer.id)),
                                                            presetLayer.transform));
}

qtr::Task<void> PresetRenderer::applyVisualProperties(SyncInfoRef info, PresetLayer layer) {
    auto rendered = info->renderLayer();
    if (!rendered) co_return;
    // A screen or area capture reads the whole screen and fills what it leaves out opaquely:
    // its pictures hide what lies below them, which the compositor then skips.
    rendered->contentLayer()->setOpaque(capturesOpaquePictures(layer));
    // Person masking: each applied mask asks for a render.
    updatePersonMask(
        rendered, layer.state(),
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->produceFramePublisher_.send(false);
        },
        env_.actors);
    auto v6 = std::dynamic_pointer_cast<v6RenderedStreamLayer>(rendered);
    if (!v6) {
        const auto opacity = layer.state().doubleParameter("opacity");
        const bool enabled = layer.state().parameter("enabled") == "true";
        rendered->setOpacity(enabled ? static_cast<float>(opacity.value_or(1.0)) : 0.0f);
        rendered->setHidden(!enabled);
        co_return;
    }
    // Fills, corners, shadow, border, opacity and visibility; then the text's look, the
    // flips and the fills' placement.
    co_await v6->applyLayerProperties(layer, info->presenterModeIsActive(), store_->captureDeviceDirectory());
    // With person masking on, a fill waiting to be centred over the person is, once one is found.
    if (layer.state().parameter("doSubjectLifting") == std::optional<std::string>("true")) {
        bool left = false;
        for (const bool background : {true, false})
            if (co_await centerMaskOverPerson(background, rendered, info, layer, "applyVisualProperties(info:preset:layer:)"))
                left = true;
        if (left) co_await qtr::on(qtr::mainQueue());
    }
    v6->applyTextAttributes(layer);
    v6->takeFillsAndFlips(layer);
    v6->applyFlipAndScale();
    v6->updateFillTransforms();
}

qtr::Task<bool> PresetRenderer::centerMaskOverPerson(bool background, std::shared_ptr<qtr::RenderedStreamLayer> rendered,
                                                     SyncInfoRef info, PresetLayer layer, std::string desc) {
    const auto fill = background ? appearance::background(layer.state()) : appearance::backgroundMask(layer.state());
    if (fill.centerOverPerson < 1) co_return false;
    const auto mask = rendered ? personMaskOf(*rendered) : nullptr;
    auto& actor = v6RenderActor(mask ? *mask->actorFactory() : *env_.actors);
    co_await qtr::on(actor);
    if (auto lifter = mask ? mask->subjectLifter() : nullptr) {
        co_await lifter->waitForHumans();
        co_await qtr::on(actor);  // the people it found are placed on this actor, before this
    }
    const auto point = mask ? mask->humanRectOffsetFromCenterOfLayer() : std::nullopt;
    if (!point) {
        QTR_LOG_INFO(qtr::V2Logging::rendering(), "Can't kickoff tracking because we don't have a human center");
        co_return true;
    }
    const auto pointText = [](qtr::Point p) { return "(" + coding::numberText(p.x) + ", " + coding::numberText(p.y) + ")"; };
    QTR_LOG_INFO(qtr::V2Logging::rendering(), "Kick off action to center over person at point: {}", pointText(*point));
    auto code = [at = *point, background, pointText](InputSpecification& spec) {
        QTR_LOG_INFO(qtr::V2Logging::rendering(), "Centering over person at point: {}", pointText(at));
        const auto change = [&](const std::function<void(ColourURLGradientOrSymbol&)>& edit) {
            spec.modifyState([&](InputSpecificationState& s) {
                auto f = background ? appearance::background(s) : appearance::backgroundMask(s);
                edit(f);
                if (background) appearance::setBackground(s, f);
                else appearance::setBackgroundMask(s, f);
            });
        };
        // The request is consumed, and the fill offset by where the person was found.
        change([](ColourURLGradientOrSymbol& f) { f.centerOverPerson = 0; });
        change([at](ColourURLGradientOrSymbol& f) { f.backgroundOffsetFromCenter = at; });
    };
    // Dispatched on a later turn of the main queue, never waited for; the renderer is held
    // until it has gone out.
    qtr::mainQueue().post([self = shared_from_this(), info, layer, desc = std::move(desc), code = std::move(code)] {
        auto preset = self->presetOfRecord(info);
        if (!preset) return;
        self->store_->dispatch(
            PresetStoreAction::layer(*preset, layer, PresetLayerAction::ExternalSpecReducer{desc, code}));
    });
    co_return true;
}

qtr::Task<void> PresetRenderer::layerWasAdded(SyncInfoRef info, PresetLayer layer) {
    co_await qtr::on(PLSActor::of(*env_.actors));
    if (showsPictures(layer, *store_->captureDeviceDirectory()) && info) {
        co_await setupLayerVideo(info, layer);
        co_await qtr::on(PLSActor::of(*env_.actors));
    }
    QTR_LOG_DEBUG(rendering(), "Layer was added: {}", layer.debugDescription());
}

// Main queue, after the composition changed: the layer's preset as the store has it now.
std::optional<Preset> PresetRenderer::presetOfRecord(const SyncInfoRef& info) const {
    const auto state = store_->getState();  // a copy: the preset found must outlive the call
    const auto* found = state.presets.findPreset(info->properties().presetID);
    return found ? std::optional<Preset>(*found) : std::nullopt;
}

qtr::Task<void> PresetRenderer::setupLayerVideo(SyncInfoRef info, PresetLayer layer) {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    auto rendered = info->renderLayer();
    if (!rendered) co_return;
    co_await qtr::on(qtr::mainQueue());
    if (weak.expired()) co_return;
    rendered->setZPosition(static_cast<double>(layer.order));
    co_await composition_->addTransform(rendered->name().value_or(uuidText(layer.id)), layer.transform);
    try {
        composition_->addLayer(rendered);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(rendering(), "Can't add layer to composition: {}, {}", uuidText(layer.id), e.what());
        co_return;
    }
    co_await applyVisualProperties(info, layer);
    co_await qtr::on(qtr::mainQueue());
    const auto presetID = info->properties().presetID;
    auto preset = presetOfRecord(info);
    if (!preset) {
        QTR_LOG_ERROR(rendering(), "Could not fire .layerFrameSourceCreated because the preset with ID: {} could not be found",
                      uuidText(presetID));
        co_return;
    }
    // The reducers run on a later turn; the renderer may be gone by then.
    qtr::mainQueue().post([weak, preset = std::move(*preset), layer, presetID] {
        QTR_LOG_DEBUG(rendering(), "Fire .layerFrameSourceCreated for preset with ID: {}", uuidText(presetID));
        if (auto self = weak.lock())
            self->store_->dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::LayerFrameSourceCreated{}));
    });
}

qtr::Task<void> PresetRenderer::removeLayerVideo(SyncInfoRef info, PresetLayer layer) {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    auto rendered = info->renderLayer();
    if (!rendered) co_return;
    co_await qtr::on(qtr::mainQueue());
    if (weak.expired()) co_return;
    composition_->removeLayer(rendered, true);
    auto preset = presetOfRecord(info);
    if (!preset) {
        QTR_LOG_ERROR(qtr::Logging::loggerWithID("rendering"),
                      "Could not find preset with ID: {}, in order to sent layerFrameSourceDestroyed action",
                      uuidText(info->properties().presetID));
        co_return;
    }
    qtr::mainQueue().post([weak, preset = std::move(*preset), layer] {
        if (auto self = weak.lock())
            self->store_->dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::LayerFrameSourceDestroyed{}));
    });
}

qtr::Task<void> PresetRenderer::synchronizationComplete(std::size_t added, std::size_t removed) {
    if (added == 0 && removed == 0) co_return;
    co_await qtr::on(qtr::mainQueue());
    composition_->doLayoutSublayersOfRootLayer();
    store_->dispatch(ComputeIfPresetHasVideoAndAudio());
}

bool PresetRenderer::capturesOpaquePictures(const PresetLayer& layer) {
    const auto& type = layer.layerType();
    if (!type.isSCKit()) return false;
    const auto kind = type.captureKind();
    return kind == qtr::ScreenCaptureKind::entireScreen || kind == qtr::ScreenCaptureKind::cropRectOnScreen;
}

bool PresetRenderer::isAudioCapable(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    return hasAudio(layer.specification.state(), devices);
}

qtr::Task<void> PresetRenderer::updateLayerProperties(SyncInfoRef info, Preset preset, PresetLayer layer,
                                                      SCKitAudioSyncInfo scKitSyncInfo, ChangeHashMap changes) {
    const bool sourceChange = has(changes, ID::affectsSource) || has(changes, ID::affectsSCKitAudio);
    const bool repaint = has(changes, ID::requiresRepaint);
    const bool volumeOrMix = has(changes, ID::audioVolumeOrMix);
    const bool connection = has(changes, ID::connectionChange);

    co_await qtr::on(PLSActor::of(*env_.actors));
    if (auto source = info ? info->source() : nullptr) {
        source->setLayerCopy(layer);
        if (sourceChange) {
            const std::exception_ptr failure = (co_await qtr::attempt([&] { return withTracingSpanIfEnabledAsync(
                    TracingSwitch::emitTracing, "updating source for layer " + layer.name, std::nullopt,
                    [&]() -> qtr::Task<void> {
                        co_await source->updateUsing(layer, scKitSyncInfo, preset.renderSettings.videoSettings);
                    }); })).error();
            if (failure) QTR_LOG_ERROR(layersLog(), "Could not update layer properties: {}", errorText(failure));
        }
    }
    if (repaint && (connection || showsPictures(layer, *store_->captureDeviceDirectory())) && info) {
        co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Apply Visual Properties", std::nullopt,
                                               [&]() -> qtr::Task<void> {
                                                   co_await qtr::on(qtr::mainQueue());
                                                   if (auto rendered = info->renderLayer()) {
                                                       rendered->setZPosition(static_cast<double>(layer.order));
                                                       co_await composition_->addTransform(
                                                           rendered->name().value_or(uuidText(layer.id)), layer.transform);
                                                   }
                                                   co_await applyVisualProperties(info, layer);
                                               });
    }
    if (volumeOrMix) {
        if (connection || isAudioCapable(layer, *store_->captureDeviceDirectory()))
            co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Apply Audio Properties", std::nullopt,
                                                   [&]() -> qtr::Task<void> { co_await applyAudioProperties(layer); });
        if (auto conductor = env_.conductor ? env_.conductor() : nullptr) {
            const std::exception_ptr failure = (co_await qtr::attempt([&] { return withTracingSpanIfEnabledAsync(
                    TracingSwitch::emitTracing, "Update Audio Coordinator", std::nullopt, [&]() -> qtr::Task<void> {
                        co_await conductor->requestAudioConfigurationUpdate("hashes indicate audio needs update");
                    }); })).error();
            if (failure) QTR_LOG_ERROR(layersLog(), "Could not update audio coordinator: {}", errorText(failure));
        }
    }
}

void PresetRenderer::reportUserVisibleError(const std::string& context, const std::exception_ptr& error) {
    const std::string message = context + ": " + errorText(error);
    QTR_LOG_ERROR(rendering(), "{}", message);
    if (env_.userVisibleError) env_.userVisibleError(message);
}

void PresetRenderer::reportUserVisibleError(const std::string& message) {
    QTR_LOG_ERROR(rendering(), "{}", message);
    if (env_.userVisibleError) env_.userVisibleError(message);
}

qtr::Task<void> PresetRenderer::addOrUpdateLayerAudio(PresetLayer layer) {
    co_await qtr::on(PLSActor::of(*env_.actors));
    auto conductor = env_.conductor ? env_.conductor() : nullptr;
    if (!conductor) co_return;
    const std::exception_ptr failure = (co_await qtr::attempt([&] { return conductor->addLayerAudio(layer); })).error();
    if (failure) reportUserVisibleError("Failed to add audio to layer", failure);
}

qtr::Task<void> PresetRenderer::removeLayerAudio(PresetLayer layer) {
    co_await qtr::on(PLSActor::of(*env_.actors));
    auto conductor = env_.conductor ? env_.conductor() : nullptr;
    if (!conductor) co_return;
    const std::exception_ptr failure = (co_await qtr::attempt([&] { return conductor->removeLayerAudio(layer); })).error();
    if (failure) reportUserVisibleError("Failed to remove audio from layer", failure);
}

qtr::Task<void> PresetRenderer::applyAudioProperties(PresetLayer layer) {
    auto conductor = env_.conductor ? env_.conductor() : nullptr;
    if (!conductor) co_return;
    const std::exception_ptr failure = (co_await qtr::attempt([&] { return conductor->setVolumeAndMonitoring(layer); })).error();
    if (failure) reportUserVisibleError("Failed to set volume from settings", failure);
}

qtr::Task<void> PresetRenderer::layerAudioNeedsToBeAdded(SyncInfoRef, PresetLayer layer) {
    co_await qtr::on(PLSActor::of(*env_.actors));
    if (!isAudioCapable(layer, *store_->captureDeviceDirectory())) co_return;
    QTR_LOG_INFO(audioLog(), "Layer audio needs to be added: {}", layer.name);
    co_await addOrUpdateLayerAudio(layer);
}

qtr::Task<void> PresetRenderer::layerAudioNeedsToBeRemoved(SyncInfoRef, PresetLayer layer) {
    co_await qtr::on(PLSActor::of(*env_.actors));
    QTR_LOG_INFO(audioLog(), "Layer audio needs to be removed: {}", layer.name);
    if (isAudioCapable(layer, *store_->captureDeviceDirectory())) co_await removeLayerAudio(layer);
}

void PresetRenderer::layerBeingRemoved(SyncInfoRef, const PresetLayer& layer) {
    QTR_LOG_DEBUG(rendering(), "Layer being removed: {}", layer.debugDescription());
}

qtr::Task<void> PresetRenderer::layerWasRemoved(SyncInfoRef info, PresetLayer layer) {
    co_await qtr::on(PLSActor::of(*env_.actors));
    QTR_LOG_DEBUG(rendering(), "Layer removed: {}", layer.debugDescription());
    if (showsPictures(layer, *store_->captureDeviceDirectory()) && info) {
        co_await removeLayerVideo(info, layer);
        co_await qtr::on(PLSActor::of(*env_.actors));
    }
    if (isAudioCapable(layer, *store_->captureDeviceDirectory())) co_await removeLayerAudio(layer);
}

qtr::Task<void> PresetRenderer::adjustRateOfAudioForFrameSource(std::shared_ptr<FrameSource> source, double newRate) {
    auto conductor = env_.conductor ? env_.conductor() : nullptr;
    if (!conductor || !source) co_return;
    const auto layer = source->layerCopy();
    const std::exception_ptr failure = (co_await qtr::attempt([&] { return conductor->setRateOfLayerAudio(layer.id, newRate); })).error();
    if (failure)
        QTR_LOG_ERROR(qtr::Logging::loggerWithID("app"), "Could not set the varispeed rate for: {}, {}", layer.name,
                      errorText(failure));
}

std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)> presetRendererBuilder(
    std::shared_ptr<Dovovo6Store> store, PresetRendererEnvironment environment) {
    return [store, environment](Preset preset) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
        co_await qtr::on(qtr::mainQueue());
        auto renderer = PresetRenderer::make(store, std::move(preset), environment);
        co_await renderer->startRendering();
        co_return renderer;
    };
}

}  // namespace dovovo
