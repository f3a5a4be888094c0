// The stress test: the preset "ContinuousStressPreset" thrown away and made anew in every
// iteration, so that the selected preset's renderer and its synchroniser tear down and
// rebuild everything, then a check that both of its layers get frame sources that deliver
// and that only the entire-screen layer records the applications' sound.
//
// The test knows its own preset by identifier, never by name: a user's preset called
// "ContinuousStressPreset" is left alone. The test's preset is never saved, goes at the
// stop, and the preset selected before the test is selected again.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>

#include <unistd.h>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ClockMoviePlayer.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/App/StressAudioCheck.h"
#include "Dovovo6/App/StressFrameCheck.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/ContinuousTestChecks.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/PresetSynchronizationEvents.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "QTRShared2/Extensions/Bundle.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

using namespace std::chrono_literals;

constexpr const char* kStressPresetName = "ContinuousStressPreset";

using continuoustest::printLine;

// The preset this run of the test made, and the one selected before the test (main thread;
// the preset saver reads them there too).
struct StressPresets {
    std::mutex mutex;
    std::optional<QUuid> own;
    std::optional<QUuid> before;
};
StressPresets& stressPresets() {
    static StressPresets presets;
    return presets;
}

std::shared_ptr<PresetLayerSynchronization> currentSynchronizer(const ApplicationContext& context) {
    auto rendering = context.rendering();
    if (!rendering || !rendering->hasState()) return nullptr;
    auto renderer = rendering->getState().rendererForPreset;
    return renderer ? renderer->layerSynchronizer() : nullptr;
}

// Thrown out of the validation after a failed check has stopped the test.
struct StressCheckFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The sound check of one layer's source, its facts read on the stream queue of `actors` (the
// application's, which its sources were made with).
qtr::Task<std::optional<std::string>> stressAudioProblemOf(std::shared_ptr<SCKitFrameSource> source, bool shouldOutput,
                                                           std::shared_ptr<qtr::ActorFactory> actors) {
    co_await qtr::on(scKitStreamActor(*actors));
    StressAudioFacts facts;
    facts.layerName = source->layerCopy().name;
    facts.outputs = source->shouldCaptureAudio();
    facts.configured = source->currentConfiguration().has_value();
    facts.capturing = source->isCapturingAudio();
    co_await qtr::on(qtr::mainQueue());
    co_return stressAudioProblem(facts, shouldOutput);
}

qtr::Task<std::optional<std::string>> stressAudioProblemOfBoth(std::shared_ptr<SCKitFrameSource> entire,
                                                               std::shared_ptr<SCKitFrameSource> single,
                                                               std::shared_ptr<qtr::ActorFactory> actors) {
    auto problem = co_await stressAudioProblemOf(entire, true, actors);
    if (!problem) problem = co_await stressAudioProblemOf(single, false, actors);
    co_return problem;
}

// Within 10 seconds: records with sources for both layers, then more than 20 frames from
// each. A failed check prints why and stops the test (a stop that fails is thrown on).
// Its time and its pauses are the shell clock's.
qtr::Task<void> validateStressIteration(AppDelegate* delegate, PresetLayer entireLayer, PresetLayer singleLayer,
                                        std::int64_t n) {
    qtr::Executor& clock = delegate->context().shellExecutor();
    const std::shared_ptr<qtr::ActorFactory> actors = delegate->context().actors;
    const auto start = clock.timers().now();
    auto elapsed = [clock = &clock, start] { return static_cast<double>(clock->timers().now() - start) / 1e9; };
    auto stop = [&](const std::string& why) {
        printLine(why);
        delegate->stopStressTest();
    };
    SyncInfoRef entire, single;
    std::shared_ptr<FrameSource> entireSource, singleSource;
    std::shared_ptr<PresetLayerSynchronization> synchronizer;
    while (elapsed() <= kStressValidationSeconds) {
        synchronizer = currentSynchronizer(delegate->context());
        co_await qtr::SleepAwaiter{1s, &clock};
        co_await qtr::on(qtr::mainQueue());
        if (!synchronizer) {
            printLine("don't have sync for both layers yet...");
            continue;
        }
        entire = co_await synchronizer->syncInfo(entireLayer.id);
        single = co_await synchronizer->syncInfo(singleLayer.id);
        co_await qtr::on(qtr::mainQueue());
        if (!entire || !single) {
            printLine("don't have sync for both layers yet...");
            continue;
        }
        entireSource = entire->source();
        singleSource = single->source();
        if (entireSource && singleSource) break;
        printLine("don't have sources for both layers yet...");
    }
    printLine("Have sync + sources for both layers, iteration: " + std::to_string(n));
    AppDelegate::stressTestSynchronizer = synchronizer;
    const auto number = std::to_string(n);
    if (!entire) co_return stop("No sync info for entire layer, iteration: " + number);
    if (!entireSource) co_return stop("No source for entire layer, iteration: " + number);
    if (!single) co_return stop("No sync info for single layer, iteration: " + number);
    if (!singleSource) co_return stop("No source for single layer, iteration: " + number);

    auto entireCapture = std::dynamic_pointer_cast<SCKitFrameSource>(entireSource);
    auto singleCapture = std::dynamic_pointer_cast<SCKitFrameSource>(singleSource);
    if (!entireCapture) co_return stop("The source for the entire layer isn't of the expeced type, iteration: " + number);
    if (!singleCapture) co_return stop("The source for the single layer isn't of the expeced type, iteration: " + number);
    // Both streams configured before their sound is judged.
    while (true) {
        co_await qtr::on(scKitStreamActor(*actors));
        const bool configured = entireCapture->currentConfiguration() && singleCapture->currentConfiguration();
        co_await qtr::on(qtr::mainQueue());
        if (configured) break;
        if (elapsed() > kStressValidationSeconds) co_return stop("Timed out waiting for last SC Configs");
        printLine("Waiting on sync infos...");
        co_await qtr::SleepAwaiter{50ms, &clock};
        co_await qtr::on(qtr::mainQueue());
    }
    auto videoFrames = std::make_shared<std::atomic<int>>(0);
    auto clockFrames = std::make_shared<std::atomic<int>>(0);
    qtr::rx::CancellableSet subscriptions;
    subscriptions.insert(entireSource->framePublisher().sink([videoFrames](const auto&) { videoFrames->fetch_add(1); }));
    subscriptions.insert(singleSource->framePublisher().sink([clockFrames](const auto&) { clockFrames->fetch_add(1); }));
    StressFrameWatch watch;
    watch.videoFrames = [videoFrames] { return videoFrames->load(); };
    watch.clockFrames = [clockFrames] { return clockFrames->load(); };
    watch.elapsedSeconds = elapsed;
    watch.clock = &clock;
    watch.stillTesting = [] { return AppDelegate::isStressTesting; };
    // The entire screen records the applications' sound, the window does not.
    watch.audioProblem = [entireCapture, singleCapture, actors] {
        return stressAudioProblemOfBoth(entireCapture, singleCapture, actors);
    };
    const auto outcome = co_await checkStressFrames(std::move(watch));
    co_await qtr::on(qtr::mainQueue());
    subscriptions.cancelAll();
    if (outcome.kind == StressFrameOutcome::Kind::Failed) co_return stop(outcome.why);
    if (outcome.kind == StressFrameOutcome::Kind::Validated) printLine("Stress test validated video frames OK");
}

// The application the window system names for this process's window with that title (the
// clock movie's player window), waiting up to two seconds of `clock` for it to be listed.
qtr::Task<std::optional<std::string>> applicationOfOwnWindow(std::string title, qtr::Executor& clock) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            const auto content = defaultShareableContentSource()();
            for (const auto& window : content.windows)
                if (window.title.value_or("") == title && window.owningApplication &&
                    window.owningApplication->processID == static_cast<std::int32_t>(::getpid()))
                    co_return window.owningApplication->applicationID;
        } catch (const std::exception&) {
            co_return std::nullopt;  // no window list (no display)
        }
        co_await qtr::SleepAwaiter{100ms, &clock};
        co_await qtr::on(qtr::mainQueue());
    }
    co_return std::nullopt;
}

}  // namespace

qtr::Task<void> AppDelegate::startStressTest() {
    if (isStressTesting) co_return;
    stressTestIteration = 0;
    ClockMoviePlayer::openAndPlay(context_.clockMovieFolder);  // throws: the test does not run
    isStressTesting = true;
    if (auto store = context_.optionalStore(); store && store->hasState()) {
        auto& presets = stressPresets();
        std::lock_guard lock(presets.mutex);
        presets.before = store->getState().presets.selectedPresetID;
        presets.own.reset();
    }
    co_await runStressTest();
}

void AppDelegate::stopStressTest() {
    stressTestSynchronizer = nullptr;
    ClockMoviePlayer::quit();  // throws: the flag stays set
    isStressTesting = false;
    // The test's preset goes and the earlier selection comes back.
    std::optional<QUuid> own, before;
    {
        auto& presets = stressPresets();
        std::lock_guard lock(presets.mutex);
        own = presets.own;
        before = presets.before;
        presets.own.reset();
        presets.before.reset();
    }
    auto store = context_.optionalStore();
    if (!store || !store->hasState()) return;
    const auto state = store->getState().presets;
    if (own)
        if (const auto* preset = state.findPreset(*own))
            store->dispatch(PresetStoreAction(PresetStoreAction::Remove{*preset}));
    if (before && state.findPreset(*before))
        store->dispatch(PresetStoreAction(PresetStoreAction::SelectHavingUUID{*before}));
}

QTRPresetsState AppDelegate::presetsToSave(const QTRPresetsState& state) {
    std::optional<QUuid> own, before;
    {
        auto& presets = stressPresets();
        std::lock_guard lock(presets.mutex);
        own = presets.own;
        before = presets.before;
    }
    if (!own) return state;
    QTRPresetsState saved = state;
    saved.presets.eraseIf([&](const Preset& p) { return p.id == *own; });
    auto replace = [&](std::optional<QUuid>& id) {
        if (id == own) id = before;
    };
    replace(saved.selectedPresetID);
    replace(saved.lastSelectedProModePresetID);
    replace(saved.lastSelectedSimpleModePresetID);
    return saved;
}

qtr::Task<void> AppDelegate::runStressTest() {
    QPointer<AppDelegate> self(this);
    // The clock movie's window as the window list names it (before the preset changes,
    // which then run without a pause).
    const auto movie = ClockMoviePlayer::infiniteClockURL(context_.clockMovieFolder);
    std::optional<std::string> application;
    if (movie) application = co_await applicationOfOwnWindow(movie->filename().string(), context_.shellExecutor());
    co_await qtr::on(qtr::mainQueue());
    auto store = context_.optionalStore();
    if (!store || !store->hasState()) co_return;
    // The preset of the last iteration goes; the user's presets stay, whatever their names.
    std::optional<QUuid> previous;
    {
        auto& presets = stressPresets();
        std::lock_guard lock(presets.mutex);
        previous = presets.own;
    }
    if (previous) {
        const auto presets = store->getState().presets;
        if (const auto* old = presets.findPreset(*previous))
            store->dispatch(PresetStoreAction(PresetStoreAction::Remove{*old}));
    }
    stressTestSynchronizer = nullptr;
    const auto n = ++stressTestIteration;
    Preset preset(kStressPresetName);
    preset.mode = PresetMode::advanced;
    {
        auto& presets = stressPresets();
        std::lock_guard lock(presets.mutex);
        presets.own = preset.id;
    }
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
    const auto canvas = preset.renderSettings.videoSettings.targetFrameSize();
    std::optional<PresetLayer> entireLayer, singleLayer;
    try {
        entireLayer =
            addLayer(*store, InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen)), preset, true);
        singleLayer = buildLayer(InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow)),
                                 PresetLayer::newLayerName, canvas);
        store->addLayerUndoable(*singleLayer, preset);
    } catch (const std::exception& e) {
        // Without both layers there is nothing to check: the test stops here.
        printLine(std::string("Failed to recreate stress test preset: ") + e.what());
        co_return;
    }
    using Op = PendingActionOperation;
    store->dispatch(PresetStoreAction::layer(preset, *singleLayer, PresetLayerAction::ClearPendingLayerActions{}));
    store->dispatch(PresetStoreAction::layer(
        preset, *singleLayer,
        PresetLayerAction::MergePendingLayerActions{
            {Op{Op::SetInitialSize{}}, Op{Op::SetScaleAndOffset{0.33, qtr::Point{0.5, 0.5}, canvas}}}}));
    // The window of the clock movie, which this application shows.
    qtr::PickerResult window;
    window.kind = qtr::ScreenCaptureKind::singleWindow;
    window.windowTitles = {movie ? movie->filename().string() : std::string()};
    window.applicationIds = {application.value_or(qtr::Bundle::main().info().identifier.value_or(""))};
    store->dispatch(PresetStoreAction::layer(preset, *singleLayer, PresetLayerAction::SetSingleWindowInfo{window}));
    if (auto current = store->layer(preset.id, singleLayer->id)) singleLayer = *current;

    try {
        co_await validateStressIteration(this, *entireLayer, *singleLayer, n);
    } catch (const std::exception&) {
        printLine("Failed to check state of iteration: " + std::to_string(n));
        co_return;
    }
    co_await qtr::on(qtr::mainQueue());
    if (isStressTesting && self)
        qtr::spawn(qtr::mainQueue(), [](QPointer<AppDelegate> self) -> qtr::Task<void> {
            if (self) co_await self->runStressTest();
        }(self));
}

}  // namespace dovovo
