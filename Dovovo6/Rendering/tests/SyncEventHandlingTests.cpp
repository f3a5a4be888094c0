// The renderer's answers to the synchroniser's events, each change flag on its own: the
// source's layer copy and update, the visual properties, the layer's volume and the
// conductor's configuration update; the audio add and remove for layers that can bring
// sound; the frame-source actions sent to the store; the failures that are only logged.
#include <gtest/gtest.h>

#include <atomic>

#include "Dovovo6/FrameSources/SubjectLifting/PersonMask.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Models2/store/tests/FakeTracer.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using ID = ChangeDetectionIdentifiers;

// Writes down every call; the calls named in `failing` throw.
class JournalConductor final : public Audio2Conductor {
public:
    qtr::Task<bool> hasAudioInput(PresetLayer) override { co_return false; }
    qtr::Task<void> addLayerAudio(PresetLayer layer) override { co_await call("add " + layer.name, "add"); }
    qtr::Task<void> removeLayerAudio(PresetLayer layer) override { co_await call("remove " + layer.name, "remove"); }
    qtr::Task<void> setVolumeAndMonitoring(PresetLayer layer) override { co_await call("volume " + layer.name, "volume"); }
    qtr::Task<void> requestAudioConfigurationUpdate(std::string reason) override {
        co_await call("update " + reason, "update");
    }
    qtr::Task<void> setRateOfLayerAudio(QUuid id, double rate) override {
        co_await call(fmt::format("rate {} {}", uuidText(id), rate), "rate");
    }
    qtr::Task<void> startAudioPreview() override { co_return; }
    void stopAudioPreview() override {}

    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(journal, {});
    }
    std::mutex mutex;
    std::vector<std::string> journal;
    std::set<std::string> failing;

private:
    qtr::Task<void> call(std::string entry, std::string kind) {
        bool fail = false;
        {
            std::lock_guard lock(mutex);
            journal.push_back(std::move(entry));
            fail = failing.contains(kind);
        }
        if (fail) throw std::runtime_error(kind + " refused");
        co_return;
    }
};

// A source that records its updates (it never takes the layer itself) and may refuse them.
class UpdateRecordingSource final : public FrameSource {
public:
    explicit UpdateRecordingSource(PresetLayer layer) : FrameSource(std::move(layer)) {}
    qtr::Task<void> updateUsing(PresetLayer, SCKitAudioSyncInfo, qtr::VideoRenderSettings) override {
        ++updates;
        if (fail) throw std::runtime_error("source refused");
        co_return;
    }
    std::atomic<int> updates{0};
    bool fail = false;
};

PresetLayer layerOf(InputSpecificationState state, const std::string& name) {
    state.setParameter("enabled", "true");
    state.setParameter("opacity", "0.5");
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(std::move(state)),
                       qtr::ResponsiveLayerLayout3Transform(qtr::Size{100, 100}));
}

class SyncEventHandlingTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        qtr::setMainQueue(main);
        preset.renderSettings.videoSettings.setTargetFrameSize({320, 180});
        preset.layers = {image};
        store = testing::storeSelecting(preset);
        store->setCaptureDeviceDirectory(deviceDirectory);
        store->setMiddleware({testing::recordingDescriptions(actions, actionsMutex)});
        PresetRendererEnvironment env;
        env.conductor = [c = conductor] { return c; };
        env.userVisibleError = [this](const std::string& message) {
            std::lock_guard lock(actionsMutex);
            errors.push_back(message);
        };
        renderer = PresetRenderer::make(store, preset, env);
    }
    void TearDown() override {
        renderer.reset();
        main->runUntilIdle();
        testing::waitForSynchronizersToEnd(*main);
        qtr::setMainQueue(nullptr);
        ModelTest::TearDown();
    }
    // Runs one handler to its end (it hops to the synchroniser's actor and the main queue).
    void run(qtr::Task<void> handler) {
        // The handler ends on whichever actor it hopped to last, not on the main queue.
        std::atomic<bool> done{false};
        qtr::spawn(qtr::mainQueue(), [](qtr::Task<void> h, std::atomic<bool>* d) -> qtr::Task<void> {
            co_await std::move(h);
            d->store(true);
        }(std::move(handler), &done));
        ASSERT_TRUE(main->runUntil([&] { return done.load(); }, 5s));
        main->runUntilIdle();
    }
    // A record of `layer` with a recording source and a rendered layer whose opacity shows
    // whether the visual properties were applied (they set the layer's 0.5).
    SyncInfoRef recordOf(const PresetLayer& layer, bool withSource = true) {
        rendered = qtr::RenderedStreamLayer::make(uuidText(layer.id));
        rendered->setOpacity(0.25f);
        auto info = SynchronizedLayerInfo::make(0, SyncProperties(preset.id, layer), {}, rendered);
        if (withSource) {
            source = FrameSource::create<UpdateRecordingSource>(layer);
            info->setSource(source);
        } else {
            source.reset();
        }
        return info;
    }
    bool visualApplied() const { return rendered && std::abs(rendered->opacity() - 0.5f) < 1e-6; }
    int actionsContaining(const std::string& text) {
        std::lock_guard lock(actionsMutex);
        int n = 0;
        for (const auto& a : actions) n += a.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> errorsNow() {
        std::lock_guard lock(actionsMutex);
        return errors;
    }

    std::shared_ptr<qtr::TestMainQueue> main = std::make_shared<qtr::TestMainQueue>();
    PresetLayer image = layerOf(InputSpecificationState(LayerType::image()), "picture");
    Preset preset{"Events"};
    std::shared_ptr<Dovovo6Store> store;
    std::shared_ptr<JournalConductor> conductor = std::make_shared<JournalConductor>();
    std::shared_ptr<PresetRenderer> renderer;
    std::shared_ptr<qtr::RenderedStreamLayer> rendered;
    std::shared_ptr<UpdateRecordingSource> source;
    std::mutex actionsMutex;
    std::vector<std::string> actions;
    std::vector<std::string> errors;
};

TEST_F(SyncEventHandlingTest, EachChangeFlagTriggersItsOwnSteps) {
    auto separator = layerOf(InputSpecificationState(LayerType::uiSeparator()), "separator");
    auto display = layerOf(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), "display");
    InputSpecificationState cameraOnly(LayerType::avfDevice("usb-0000:00:14.0-1"));
    cameraOnly.setParameter("avDeviceID", "usb-0000:00:14.0-1");
    auto camera = layerOf(cameraOnly, "camera");
    InputSpecificationState cameraWithMic = cameraOnly;
    cameraWithMic.setParameter("secondaryAvDeviceID", "alsa_input.usb-mic");
    auto cameraMic = layerOf(cameraWithMic, "camera+mic");
    const std::string update = "update hashes indicate audio needs update";
    struct Row {
        const char* name;
        PresetLayer layer;
        std::set<ID> changes;
        bool withSource;
        int sourceUpdates;
        bool visual;
        std::vector<std::string> conductorCalls;
    } rows[] = {
        {"no change: only the layer copy", image, {}, true, 0, false, {}},
        {"relayout alone is no change", image, {ID::requiresRelayout}, true, 0, false, {}},
        {"source change", image, {ID::affectsSource}, true, 1, false, {}},
        {"capture sound change", image, {ID::affectsSCKitAudio}, true, 1, false, {}},
        {"source change without a source", image, {ID::affectsSource}, false, 0, false, {}},
        {"repaint of a layer with pictures", image, {ID::requiresRepaint}, true, 0, true, {}},
        {"repaint of a separator", separator, {ID::requiresRepaint}, true, 0, false, {}},
        {"repaint of a separator that (dis)connected", separator, {ID::requiresRepaint, ID::connectionChange}, true, 0,
         true, {}},
        {"volume of an image: the update only", image, {ID::audioVolumeOrMix}, true, 0, false, {update}},
        {"volume of an image that (dis)connected", image, {ID::audioVolumeOrMix, ID::connectionChange}, true, 0, false,
         {"volume picture", update}},
        {"volume of a display capture", display, {ID::audioVolumeOrMix}, true, 0, false, {"volume display", update}},
        {"volume of a camera without sound", camera, {ID::audioVolumeOrMix}, true, 0, false, {update}},
        {"volume of a camera with a microphone", cameraMic, {ID::audioVolumeOrMix}, true, 0, false,
         {"volume camera+mic", update}},
        {"all at once", display,
         {ID::affectsSource, ID::requiresRepaint, ID::audioVolumeOrMix, ID::requiresRelayout}, true, 1, true,
         {"volume display", update}},
    };
    for (auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto info = recordOf(row.layer, row.withSource);
        auto changed = row.layer;  // same identity, a new value
        changed.order = 7;
        ChangeHashMap changes;
        for (auto id : row.changes) changes[id] = 1;
        run(renderer->updateLayerProperties(info, preset, changed, {}, changes));
        if (source) {
            EXPECT_EQ(source->layerCopy().order, 7) << "the source always gets the new layer";
            EXPECT_EQ(source->updates.load(), row.sourceUpdates);
        }
        EXPECT_EQ(visualApplied(), row.visual);
        EXPECT_EQ(conductor->take(), row.conductorCalls);
    }
}

// A fill waiting to be centred over the person (the fill editor's request): once the lifter has
// looked and a person is placed, one action stores where they are as the fill's offset and
// clears the request, and the next repaint does nothing more; with nobody found the request
// stays. A fill without a request is left alone.
TEST_F(SyncEventHandlingTest, AFillWaitingToBeCentredOverThePersonIsCentredOnceOneIsFound) {
    for (const bool found : {true, false}) {
        SCOPED_TRACE(found ? "a person found" : "nobody found");
        qtr::testing::LogCapture log(qtr::V2Logging::rendering(), qtr::log::Level::info);
        InputSpecificationState state(LayerType::image());
        state.setParameter("doSubjectLifting", "true");
        discovery::setNativeFrameSize(state, qtr::Size{1280, 720});
        auto background = appearance::background(state);
        background.contentType = ColourURLGradientOrSymbol::ContentType::SFSymbol;
        background.centerOverPerson = 77;
        appearance::setBackground(state, background);
        auto mask = appearance::backgroundMask(state);
        mask.backgroundOffsetFromCenter = {5, 6};
        appearance::setBackgroundMask(state, mask);
        const auto person = layerOf(state, "person");
        Preset centring{"Centring"};
        centring.renderSettings.videoSettings.setTargetFrameSize({320, 180});
        centring.layers = {person};
        auto centringStore = testing::storeSelecting(centring);
        auto centringRenderer = PresetRenderer::make(centringStore, centring, PresetRendererEnvironment{});
        auto shown = v6RenderedStreamLayer::make(uuidText(person.id), "#1:Centring/person");
        shown->setFrame(qtr::Rect(0, 0, 1280, 720));
        auto info = SynchronizedLayerInfo::make(0, SyncProperties(centring.id, person), {}, shown);
        // The person mask as the renderer sets it up, with the person already placed.
        updatePersonMask(shown, person.state());
        auto personMask = personMaskOf(*shown);
        ASSERT_TRUE(personMask && personMask->subjectLifter());
        std::optional<qtr::Point> offset;
        if (found) {
            personMask->setHumans({HumanObservation{{0.5, 0.25, 0.25, 0.5}, 1.0, true}});
            offset = personMask->humanRectOffsetFromCenterOfLayer();
            ASSERT_TRUE(offset);
            ASSERT_NE(*offset, (qtr::Point{0, 0}));
        }
        ChangeHashMap changes{{ID::requiresRepaint, 1}};
        run(centringRenderer->updateLayerProperties(info, centring, person, {}, changes));
        auto stored = centringStore->layer(centring.id, person.id);
        ASSERT_TRUE(stored);
        const auto storedBackground = appearance::background(stored->state());
        if (found) {
            EXPECT_EQ(storedBackground.centerOverPerson, 0) << "the request is consumed";
            EXPECT_EQ(storedBackground.backgroundOffsetFromCenter, *offset);
            EXPECT_EQ(log.count("Kick off action to center over person at point: "), 1u);
            EXPECT_EQ(log.count("Centering over person at point: "), 1u);
            // The next repaint finds no request.
            run(centringRenderer->updateLayerProperties(info, centring, *stored, {}, changes));
            EXPECT_EQ(log.count("Kick off action to center over person at point: "), 1u);
        } else {
            EXPECT_EQ(storedBackground.centerOverPerson, 77) << "the request waits for a person";
            EXPECT_EQ(storedBackground.backgroundOffsetFromCenter, (qtr::Point{0, 0}));
            EXPECT_EQ(log.count("Can't kickoff tracking because we don't have a human center"), 1u);
            EXPECT_EQ(log.count("Kick off action"), 0u);
        }
        const auto storedMask = appearance::backgroundMask(stored->state());
        EXPECT_EQ(storedMask.backgroundOffsetFromCenter, (qtr::Point{5, 6})) << "no request, no change";
        EXPECT_EQ(storedMask.centerOverPerson, 0);
        removePersonMaskOf(*shown);
        centringRenderer.reset();
        main->runUntilIdle();
    }
}

TEST_F(SyncEventHandlingTest, OnlyScreenAndAreaCapturesPromiseOpaquePictures) {
    using K = qtr::ScreenCaptureKind;
    struct Row {
        const char* name;
        InputSpecificationState state;
        bool opaque;
    } rows[] = {
        {"entire screen", sckit::makeCaptureState(K::entireScreen), true},
        {"area of the screen", sckit::makeCaptureState(K::cropRectOnScreen), true},
        {"one window (may have alpha)", sckit::makeCaptureState(K::singleWindow), false},
        {"applications over a fill", sckit::makeCaptureState(K::applications), false},
        {"image", InputSpecificationState(LayerType::image()), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto layer = layerOf(row.state, row.name);
        auto info = recordOf(layer);
        rendered->contentLayer()->setOpaque(!row.opaque);
        run(renderer->updateLayerProperties(info, preset, layer, {}, {{ID::requiresRepaint, 1}}));
        EXPECT_EQ(rendered->contentLayer()->isOpaque(), row.opaque);
    }
}

TEST_F(SyncEventHandlingTest, FailuresAreLoggedAndTheLaterStepsStillRun) {
    qtr::testing::LogCapture layersLog("layers", qtr::log::Level::error);
    auto info = recordOf(image);
    source->fail = true;
    conductor->failing = {"update"};
    ChangeHashMap changes{{ID::affectsSource, 1}, {ID::requiresRepaint, 1}, {ID::audioVolumeOrMix, 1},
                          {ID::connectionChange, 1}};
    run(renderer->updateLayerProperties(info, preset, image, {}, changes));
    EXPECT_TRUE(visualApplied()) << "a refused source update does not stop the repaint";
    EXPECT_EQ(conductor->take(), (std::vector<std::string>{"volume picture", "update hashes indicate audio needs update"}));
    EXPECT_EQ(layersLog.count("Could not update layer properties: source refused"), 1u);
    EXPECT_EQ(layersLog.count("Could not update audio coordinator: update refused"), 1u);
    EXPECT_TRUE(errorsNow().empty());

    // Volume and monitoring refused: one error the user sees.
    conductor->failing = {"volume"};
    run(renderer->updateLayerProperties(info, preset, image, {}, {{ID::audioVolumeOrMix, 1}, {ID::connectionChange, 1}}));
    ASSERT_EQ(errorsNow().size(), 1u);
    EXPECT_EQ(errorsNow()[0], "Failed to set volume from settings: volume refused");
}

TEST_F(SyncEventHandlingTest, TracedStepsRunInsideTheirSpans) {
    testing::TracingSwitches switches;
    switches.set(true, false);
    auto tracer = std::make_shared<testing::FakeTracer>();
    installTracer(tracer);
    auto display = layerOf(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), "display");
    auto info = recordOf(display);
    run(renderer->updateLayerProperties(info, preset, display, {},
                                        {{ID::affectsSource, 1}, {ID::requiresRepaint, 1}, {ID::audioVolumeOrMix, 1}}));
    installTracer(nullptr);
    EXPECT_EQ(tracer->events(),
              (std::vector<std::string>{"start updating source for layer display", "end updating source for layer display",
                                        "start Apply Visual Properties", "end Apply Visual Properties",
                                        "start Apply Audio Properties", "end Apply Audio Properties",
                                        "start Update Audio Coordinator", "end Update Audio Coordinator"}));
}

TEST_F(SyncEventHandlingTest, AudioIsAddedAndRemovedOnlyForLayersThatCanBringSound) {
    qtr::testing::LogCapture audio("audio", qtr::log::Level::info);
    auto keys = layerOf(InputSpecificationState(LayerType::keypress()), "keys");
    auto display = layerOf(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen), "display");
    run(renderer->layerAudioNeedsToBeAdded(nullptr, keys));
    run(renderer->layerAudioNeedsToBeRemoved(nullptr, keys));
    EXPECT_TRUE(conductor->take().empty());
    EXPECT_EQ(audio.count("Layer audio needs to be added: keys"), 0u) << "an add that does not apply is not logged";
    EXPECT_EQ(audio.count("Layer audio needs to be removed: keys"), 1u) << "a removal always is";

    run(renderer->layerAudioNeedsToBeAdded(nullptr, display));
    run(renderer->layerAudioNeedsToBeRemoved(nullptr, display));
    EXPECT_EQ(conductor->take(), (std::vector<std::string>{"add display", "remove display"}));

    // A failing add: one user-visible error naming the context and the conductor's error.
    conductor->failing = {"add"};
    run(renderer->layerAudioNeedsToBeAdded(nullptr, display));
    ASSERT_EQ(errorsNow().size(), 1u);
    EXPECT_EQ(errorsNow()[0], "Failed to add audio to layer: add refused");
}

TEST_F(SyncEventHandlingTest, VarispeedRateGoesToTheMixerUnchangedAndAFailureIsLogged) {
    qtr::testing::LogCapture app("app", qtr::log::Level::error);
    auto source = FrameSource::create<UpdateRecordingSource>(image);
    run(renderer->adjustRateOfAudioForFrameSource(source, 1.0));
    EXPECT_EQ(conductor->take(), (std::vector<std::string>{"rate " + uuidText(image.id) + " 1"}));
    conductor->failing = {"rate"};
    run(renderer->adjustRateOfAudioForFrameSource(source, 0.98));
    EXPECT_EQ(app.count("Could not set the varispeed rate for: picture, rate refused"), 1u);
}

TEST_F(SyncEventHandlingTest, SynchronizationCompleteLaysOutAndRecomputesOnlyAfterChanges) {
    run(renderer->synchronizationComplete(0, 0));
    EXPECT_EQ(actionsContaining("ComputeIfPresetHasVideoAndAudio"), 0);
    run(renderer->synchronizationComplete(0, 1));
    EXPECT_EQ(actionsContaining("ComputeIfPresetHasVideoAndAudio"), 1);
}

TEST_F(SyncEventHandlingTest, TheStoreHearsOfFrameSourcesOnlyWhileTheirPresetExists) {
    qtr::testing::LogCapture log("rendering", qtr::log::Level::error);
    auto info = recordOf(image, false);
    auto sublayers = [&] { return renderer->composition()->rootLayer()->sublayers().size(); };
    const auto before = sublayers();
    run(renderer->layerWasAdded(info, image));
    EXPECT_EQ(sublayers(), before + 1);
    EXPECT_EQ(actionsContaining("layerFrameSourceCreated"), 1);
    run(renderer->layerWasRemoved(info, image));
    EXPECT_EQ(sublayers(), before);
    EXPECT_EQ(actionsContaining("layerFrameSourceDestroyed"), 1);
    EXPECT_TRUE(conductor->take().empty()) << "an image brings no sound to remove";

    // The preset was deleted meanwhile: the store is not told. The composition takes the
    // layer's transform from the preset in the store, so a layer of a preset that is gone is
    // not placed (one error).
    main->post([&] { store->dispatch(SetPresetsStateOntoStore(QTRPresetsState{})); });
    main->runUntilIdle();
    run(renderer->layerWasAdded(info, image));
    EXPECT_EQ(sublayers(), before);
    run(renderer->layerWasRemoved(info, image));
    EXPECT_EQ(actionsContaining("layerFrameSourceCreated"), 1);
    EXPECT_EQ(actionsContaining("layerFrameSourceDestroyed"), 1);
    EXPECT_EQ(log.count("Can't add layer to composition: " + uuidText(image.id)), 1u);
    EXPECT_EQ(log.count("Could not find preset with ID: " + uuidText(preset.id) +
                        ", in order to sent layerFrameSourceDestroyed action"),
              1u);
}

}  // namespace
}  // namespace dovovo
