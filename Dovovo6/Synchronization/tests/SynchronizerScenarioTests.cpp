// The layer synchroniser driven through one scripted session with its actor and the main
// queue on one hand-pumped loop and virtual time, over the real application store, with fake sources, renderer and audio
// conductor: each step checks the events the renderer hears (with their sorted change
// identifiers), the sync numbers and the forced frames.
#include <gtest/gtest.h>

#include <fmt/ranges.h>

#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Runtime/tests/VirtualActors.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;
using Events = std::vector<std::string>;
const std::string kAllSix =
    "[affectsSCKitAudio, affectsSource, audioVolumeOrMix, connectionChange, requiresRelayout, requiresRepaint]";

class SynchronizerScenarioTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        setDevices({{"cam-1", "Desk Camera", false, true, false}});
        Preset preset("Scenario");
        preset.layers = {testing::enabledLayer("image", InputSpecificationState(LayerType::image()), 0)};
        store = testing::storeSelecting(preset);
        auto environment = testing::fakeSynchronizerEnvironment(clock, conductor, factory, actors.factory);
        environment.accessibilityGranted = [this] { return inputAccess.load(); };
        sync = PresetLayerSynchronizationReal::make(store, std::move(environment));
        forced = sync->forceFrameRender().sink([this](std::monostate) { ++forcedFrames; });
        relayouts = sync->performRelayout().sink([this](const std::vector<PresetLayer>& layers) {
            std::string names;
            for (const auto& l : layers) names += (names.empty() ? "" : ",") + l.name;
            std::lock_guard lock(relayoutMutex);
            relayoutLists.push_back(names);
        });
        numbers = sync->syncNumberPublisher().sink([this](std::int64_t n) { lastSyncNumber = n; });
    }
    void TearDown() override {
        if (sync) {
            qtr::spawn(qtr::mainQueue(), sync->stopSynchronizer());
            settle();
        }
        sync.reset();
        actors.loop->runUntilIdle();
        testing::waitForSynchronizersToEnd(*actors.loop);
        ModelTest::TearDown();
    }
    void settle() { testing::settle(*actors.loop, *clock); }
    void dispatch(const Action& action) {
        qtr::mainQueue().post([this, &action] { store->dispatch(action); });
        actors.loop->runUntilIdle();
    }
    // A task of the synchroniser's, pumped on the loop to its end.
    template <class T>
    T run(qtr::Task<T> task) {
        return actors.loop->run(std::move(task));
    }
    Preset selected() const { return *store->getState().presets.selectedPreset(); }
    PresetLayer layerNamed(const std::string& name) const { return *selected().layerWithName(name); }
    void changeLayer(const std::string& name, PresetLayerAction::Case action) {
        dispatch(PresetStoreAction::layer(selected(), layerNamed(name), std::move(action)));
        settle();
    }
    std::vector<std::string> takeRelayouts() {
        std::lock_guard lock(relayoutMutex);
        return std::exchange(relayoutLists, {});
    }
    int takeForced() { return forcedFrames.exchange(0); }

    // First: the loop outlives everything that posts to it.
    qtr::testing::VirtualActors actors;
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    testing::FakeSourceFactory factory;
    std::shared_ptr<testing::RecordingDelegate> renderer = std::make_shared<testing::RecordingDelegate>();
    std::shared_ptr<testing::FakeConductor> conductor = std::make_shared<testing::FakeConductor>();
    std::shared_ptr<Dovovo6Store> store;
    std::shared_ptr<PresetLayerSynchronizationReal> sync;
    std::atomic<int> forcedFrames{0};
    std::atomic<std::int64_t> lastSyncNumber{0};
    std::atomic<bool> inputAccess{false};  // the input permission the synchroniser's records see
    std::mutex relayoutMutex;
    std::vector<std::string> relayoutLists;
    qtr::rx::Cancellable forced, relayouts, numbers;
    qtr::rx::CurrentValueSubject<std::shared_ptr<Audio2Conductor>> conductors{nullptr};
};

TEST_F(SynchronizerScenarioTest, OneSessionFromStartToStop) {
    qtr::testing::LogCapture layerLog(qtr::Logging::loggerWithID("layerSync"), qtr::log::Level::info);
    qtr::testing::LogCapture appLog(qtr::Logging::loggerWithID("app"), qtr::log::Level::info);

    // (1) Start on a preset with an image layer: one pass adds it with all six identifiers.
    qtr::spawn(qtr::mainQueue(), sync->startSynchronizer(conductors.publisher(), renderer));
    settle();
    EXPECT_EQ(renderer->take(), (Events{"layerWasAdded image", "updateLayerProperties image " + kAllSix,
                                        "synchronizationComplete(1,0)"}));
    EXPECT_EQ(sync->syncNumber(), 1);
    EXPECT_EQ(lastSyncNumber.load(), 1);
    EXPECT_EQ(factory.takeJournal(), (Events{"prepare image", "start image"}));
    ASSERT_TRUE(factory.source("image"));
    // Its pictures are drawn by the application's rendered layer.
    EXPECT_TRUE(std::dynamic_pointer_cast<v6RenderedStreamLayer>(
        run(sync->syncInfo(layerNamed("image").id))->renderLayer()));
    takeForced();
    takeRelayouts();

    // (2) Opacity: one property update, one forced render, no relayout.
    changeLayer("image", PresetLayerAction::ExternalSpecReducer{
                             "opacity", [](InputSpecification& s) { s.mutableState().setParameter("opacity", "0.5"); }});
    EXPECT_EQ(renderer->take(), (Events{"updateLayerProperties image [requiresRepaint]"}));
    EXPECT_EQ(takeForced(), 1);
    EXPECT_TRUE(takeRelayouts().empty());
    EXPECT_EQ(sync->syncNumber(), 2);

    // (3) A move: one relayout naming the layer, no forced render.
    auto moved = layerNamed("image").transform;
    moved.setPositionToUniformFromOrigin({120, 40}, {1920, 1080});
    changeLayer("image", PresetLayerAction::UpdateTransform{moved});
    EXPECT_EQ(renderer->take(), (Events{"updateLayerProperties image [requiresRelayout, requiresRepaint]"}));
    EXPECT_EQ(takeRelayouts(), (Events{"image"}));
    EXPECT_EQ(takeForced(), 0);

    // (4) The layer becomes a camera: its record is rebuilt.
    changeLayer("image", PresetLayerAction::ChangeLayerType{LayerType::avfDevice("cam-1"), {}});
    auto events = renderer->take();
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(Events(events.begin(), events.begin() + 3),
              (Events{"layerBeingRemoved image", "layerWasRemoved image", "layerWasAdded image"}));
    EXPECT_NE(events.back().find("affectsSource"), std::string::npos) << events.back();
    EXPECT_EQ(takeForced(), 1);  // the removal's frame
    EXPECT_EQ(takeRelayouts(), (Events{"image"}));
    auto camera = factory.source("image");
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->handlerSet);

    // (5) The camera comes and goes: the store records it, then the layer hears what it implies.
    sync->deviceConnected("cam-1");
    settle();
    renderer->take();
    takeForced();
    takeRelayouts();
    camera->eventsHandler()->deviceDisconnected("cam-1");
    settle();
    EXPECT_EQ(layerNamed("image").state().parameter("isConnected"), "false");
    EXPECT_EQ(renderer->take(), (Events{"updateLayerProperties image " + kAllSix}));

    // (6) A display (sound wanted, the mixer lacks it) and a window layer join.
    auto display = sckit::makeCaptureState(qtr::Screen::screens().front(), qtr::ScreenCaptureKind::entireScreen);
    display.setParameter("audioEnabled", "false");
    auto displayLayer = testing::enabledLayer("display", display, 1);
    auto windowState = sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
    windowState.setParameter("audioEnabled", "false");
    auto window = testing::enabledLayer("window", windowState, 2);
    dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{displayLayer}));
    dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{window}));
    settle();
    EXPECT_EQ(renderer->take(),
              (Events{"layerWasAdded window", "updateLayerProperties window " + kAllSix, "layerWasAdded display",
                      "updateLayerProperties display " + kAllSix, "synchronizationComplete(3,0)"}));
    conductor->takeAsked();
    changeLayer("display", PresetLayerAction::SetAudioEnabled{true});
    events = renderer->take();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "layerAudioNeedsToBeAdded display");
    EXPECT_EQ(events[1].rfind("updateLayerProperties display [affectsSCKitAudio, ", 0), 0u) << events[1];
    EXPECT_TRUE(conductor->takeAsked().contains("window")) << "the window capture is updated too";

    // (7) Removing the camera layer.
    takeForced();
    dispatch(PresetStoreAction::preset(selected(), PresetAction::RemoveLayer{layerNamed("image")}));
    settle();
    events = renderer->take();
    ASSERT_FALSE(events.empty());
    EXPECT_NE(std::find(events.begin(), events.end(), "layerBeingRemoved image"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "layerWasRemoved image"), events.end());
    EXPECT_EQ(events.back(), "synchronizationComplete(2,1)");
    EXPECT_GE(takeForced(), 1);
    EXPECT_EQ(run(sync->recordCount()), 2u);

    // (8) Sources off, then on again: the sources go, records stay; they come back.
    factory.takeJournal();
    run(sync->setSourcesEnabled(false));
    settle();
    EXPECT_FALSE(run(sync->syncInfo(layerNamed("display").id))->source());
    run(sync->setSourcesEnabled(true));
    settle();
    EXPECT_TRUE(run(sync->syncInfo(layerNamed("display").id))->source());
    int noSource = 0;
    for (const auto& line : layerLog.lines())
        if (line.find(", no source] Adding a frame source") != std::string::npos) ++noSource;
    EXPECT_GE(noSource, 2);

    // (9) The 3 s tick: a forced frame, and a drifting source's sound is re-timed.
    factory.clocks["display"] = std::make_shared<testing::DriftingClock>(1.001);
    factory.source("display")->namedClock = qtr::NamedClock("display", factory.clocks["display"]);
    renderer->take();
    takeForced();
    clock->advance(3s);
    settle();
    EXPECT_GE(takeForced(), 1);
    EXPECT_EQ(renderer->take(), (Events{"adjustRate display 0.999"}));

    // (10) Stop: a request still waiting is dropped, every record is removed.
    changeLayer("display", PresetLayerAction::ExternalSpecReducer{
                               "opacity", [](InputSpecification& s) { s.mutableState().setParameter("opacity", "0.2"); }});
    renderer->take();
    const auto numberBeforeStop = sync->syncNumber();
    dispatch(PresetStoreAction::layer(selected(), layerNamed("display"),
                                      PresetLayerAction::ExternalSpecReducer{"opacity", [](InputSpecification& s) {
                                                                                 s.mutableState().setParameter("opacity", "0.3");
                                                                             }}));
    qtr::spawn(qtr::mainQueue(), sync->stopSynchronizer());
    settle();
    EXPECT_EQ(sync->syncNumber(), numberBeforeStop) << "the waiting request ran after the stop";
    for (const auto& e : renderer->take()) EXPECT_EQ(e.find("updateLayerProperties"), std::string::npos) << e;
    const auto lines = appLog.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DONE stopping PLS (0 sync info remaining)"), lines.end());
    EXPECT_EQ(run(sync->recordCount()), 0u);
    EXPECT_FALSE(sync->isStarted());
}

// A click animation on a screen layer keeps pictures coming: one forced render per 1/30 s for
// the animation's length, then none; a click on a layer without animations forces nothing.
TEST_F(SynchronizerScenarioTest, ClickAnimationsKeepForcedRendersComingWhileTheyPlay) {
    inputAccess = true;
    factory.screenLike.insert("display");
    qtr::spawn(qtr::mainQueue(), sync->startSynchronizer(conductors.publisher(), renderer));
    settle();
    auto display = sckit::makeCaptureState(qtr::Screen::screens().front(), qtr::ScreenCaptureKind::entireScreen);
    display.setParameter("audioEnabled", "false");
    display.setParameter("clickAnimations", "true");
    auto settings = AnimationSettings::defaultLeft();
    settings.duration = 1.0;
    sckit::setLeftClickAnimationSettings(display, settings);
    auto displayLayer = testing::enabledLayer("display", display, 1);
    displayLayer.transform = qtr::ResponsiveLayerLayout3Transform(qtr::Size{400, 200});
    dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{displayLayer}));
    settle();
    auto info = run(sync->syncInfo(layerNamed("display").id));
    ASSERT_TRUE(info);
    auto rendered = std::dynamic_pointer_cast<v6RenderedStreamLayer>(info->renderLayer());
    ASSERT_TRUE(rendered);
    rendered->setBounds(qtr::Rect(0, 0, 400, 200));
    rendered->layoutIfNeeded();
    qtr::CapturedFrame frame("x");
    frame.onScreenRect = qtr::RectWithBacking(qtr::Rect(0, 0, 800, 400), 1.0, true);
    factory.source("display")->send(frame);
    settle();
    takeForced();

    const qtr::EventTapEvent click{qtr::EventTapEvent::leftMouseDown, 0, {200, 1080 - 100}};
    run(sync->handle(click));
    clock->advance(std::chrono::milliseconds(1100));
    const int during = takeForced();
    EXPECT_GE(during, 30);
    EXPECT_LE(during, 31);
    clock->advance(std::chrono::milliseconds(500));
    EXPECT_EQ(takeForced(), 0);

    // Keys start no animation, so they force nothing.
    const qtr::EventTapEvent keys{qtr::EventTapEvent::keyDown, 0, {200, 1080 - 100}};
    run(sync->handle(keys));
    clock->advance(std::chrono::milliseconds(200));
    EXPECT_EQ(takeForced(), 0);
}


// A window layer read back from a saved preset keeps the size its window had then; when its
// source finds the window again, the window's size now becomes the layer's ("nativeFrameSize",
// which the one-to-one prompt offers). The same size, a discovery under way (it records its
// own result) and a display layer leave the store as it is.
TEST_F(SynchronizerScenarioTest, AWindowFoundAgainRecordsItsSizeNow) {
    qtr::spawn(qtr::mainQueue(), sync->startSynchronizer(conductors.publisher(), renderer));
    settle();
    auto windowState = sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
    windowState.setParameter("audioEnabled", "false");
    sckit::setNativeFrameSize(windowState, qtr::Size{1280, 800});
    discovery::setDiscoveryState(windowState, DiscoveryState::complete);
    auto display = sckit::makeCaptureState(qtr::Screen::screens().front(), qtr::ScreenCaptureKind::entireScreen);
    display.setParameter("audioEnabled", "false");
    sckit::setNativeFrameSize(display, qtr::Size{1920, 1080});
    discovery::setDiscoveryState(display, DiscoveryState::complete);
    dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{testing::enabledLayer("window", windowState, 1)}));
    dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{testing::enabledLayer("display", display, 2)}));
    settle();
    auto size = [this](const std::string& name) {
        auto s = discovery::nativeFrameSize(layerNamed(name).state());
        return s ? fmt::format("{}x{}", s->width, s->height) : std::string("none");
    };
    ASSERT_EQ(size("window"), "1280x800");
    auto source = factory.source("window");
    ASSERT_TRUE(source && source->eventsHandler());

    source->eventsHandler()->windowFound(layerNamed("window").id, {400, 300});
    settle();
    EXPECT_EQ(size("window"), "400x300");
    EXPECT_EQ(discovery::discoveryState(layerNamed("window").state()), DiscoveryState::complete);

    const struct {
        const char* what;
        std::string layer;
        qtr::Size found;
        std::optional<DiscoveryState> during;
        std::string expected;
    } cases[] = {
        {"the same size", "window", {400, 300}, std::nullopt, "400x300"},
        {"an empty window", "window", {0, 0}, std::nullopt, "400x300"},
        {"a discovery under way", "window", {640, 480}, DiscoveryState::started, "400x300"},
        {"a display", "display", {400, 300}, std::nullopt, "1920x1080"},
    };
    for (const auto& c : cases) {
        if (c.during)
            changeLayer(c.layer, PresetLayerAction::SetDiscoveryStarted{});
        const auto revision = store->getState().presets.selectedPreset()->layers;
        sync->windowFound(layerNamed(c.layer).id, c.found);
        settle();
        EXPECT_EQ(size(c.layer), c.expected) << c.what;
        EXPECT_EQ(store->getState().presets.selectedPreset()->layers, revision) << c.what;
    }
}


// A layer whose discovery ends before the pass that adds it has run (the pass works on the
// preset as it was when the layer was added, still waiting for its discovery): the source
// is made all the same, once, and the layer draws.
TEST_F(SynchronizerScenarioTest, ADiscoveryEndingBeforeTheLayersFirstPassStillGivesItASource) {
    qtr::spawn(qtr::mainQueue(), sync->startSynchronizer(conductors.publisher(), renderer));
    settle();
    factory.takeJournal();
    InputSpecificationState state(LayerType::image());
    state.setParameter("needsDiscovery", "true");
    auto picture = testing::enabledLayer("picture", state, 1);
    qtr::mainQueue().post([&] {
        store->dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{picture}));
        store->dispatch(PresetStoreAction::layer(selected(), layerNamed("picture"),
                                                 PresetLayerAction::SetDiscoveryComplete{{640, 360}}));
        sync->processDiscoveryComplete(layerNamed("picture"), {640, 360});
    });
    actors.loop->runUntilIdle();
    settle();
    ASSERT_TRUE(run(sync->syncInfo(picture.id)));
    EXPECT_TRUE(run(sync->syncInfo(picture.id))->source()) << "the layer has no source";
    const auto journal = factory.takeJournal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "prepare picture"), 1) << fmt::format("{}", fmt::join(journal, "; "));
}

}  // namespace
}  // namespace dovovo

namespace dovovo {
namespace {

// A screen layer whose monitor goes away or changes its shape follows the display it falls
// back to: that one is stored (a restart finds it again, and a second run leaves it) and a
// layer showing its display whole is measured again, to be fitted into the place it had.
// Monitors without an EDID, one set up without an output among them, all report serial 0:
// a gone one must not pass for the first display.
TEST_F(SynchronizerScenarioTest, AScreenLayerFollowsTheDisplayItsGoneOrReshapedMonitorFallsBackTo) {
    using qtr::platform::DisplayRecord;
    constexpr std::uint32_t output = 60, right = 0x40000123, top = 0x40000124;
    const DisplayRecord whole = testing::display(output, {0, 0, 1920, 1080}, 0, true);
    const DisplayRecord left = testing::display(output, {0, 0, 960, 1080}, 0, true);
    const DisplayRecord rightHalf = testing::display(right, {960, 0, 960, 1080}, 0, false);
    const DisplayRecord topRight = testing::display(top, {960, 0, 960, 540}, 0, false);
    const qtr::Size canvas = selected().renderSettings.videoSettings.targetFrameSize();
    const std::vector<PendingActionOperation> fitted{
        PendingActionOperation{PendingActionOperation::RescaleTransformToFitPrevious{canvas}}};
    struct Case {
        const char* what;
        std::vector<DisplayRecord> before;
        std::uint32_t chosen;              // the layer's display
        std::vector<std::uint32_t> stack;  // the displays it was on, the most recent last
        std::vector<DisplayRecord> after;
        std::uint32_t expected;            // the display it is on then
        bool measured;                     // measured again and fitted into its place
        qtr::ScreenCaptureKind kind = qtr::ScreenCaptureKind::entireScreen;
    };
    const Case cases[] = {
        {"connected as it was", {left, rightHalf}, right, {}, {left, rightHalf}, right, false},
        {"an outputless monitor gone", {left, rightHalf}, right, {}, {whole}, output, true},
        {"gone, back to the one it was on before", {left, rightHalf, topRight}, right, {top, right}, {left, topRight},
         top, true},
        {"the output's monitor split", {whole}, output, {}, {left, rightHalf}, output, true},
        {"the output's own monitor back", {left, rightHalf}, output, {}, {whole}, output, true},
        {"a window layer's display reshaped", {whole}, output, {}, {left, rightHalf}, output, false,
         qtr::ScreenCaptureKind::singleWindow},
        {"every monitor gone", {left}, output, {}, {}, output, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        screens->setDisplays(c.before);
        const auto screenOf = [](std::uint32_t id) { return *qtr::Screen::findScreenWithCGDisplayId(id); };
        auto state = c.kind == qtr::ScreenCaptureKind::singleWindow ? sckit::makeCaptureState(c.kind)
                                                                   : sckit::makeCaptureState(screenOf(c.chosen), c.kind);
        sckit::storeScreenInfo(state, screenOf(c.chosen).screenInfo());
        std::vector<qtr::ScreenInfo> stack;
        for (const auto id : c.stack) stack.push_back(screenOf(id).screenInfo());
        sckit::setDisplayStack(state, stack);
        discovery::setDiscoveryState(state, DiscoveryState::complete);
        state.setBoolParameter("needsDiscovery", false);
        dispatch(PresetStoreAction::preset(selected(), PresetAction::AddLayer{testing::enabledLayer("display", state, 1)}));
        const PresetLayer before = layerNamed("display");

        screens->setDisplays(c.after);
        run(sync->validateDisplaysForSelectedPreset());
        const PresetLayer after = layerNamed("display");
        EXPECT_EQ(sckit::decodeScreenInfo(after.state())->screenNumber, c.expected);
        if (c.measured) {
            EXPECT_EQ(qtr::rectText(sckit::decodeScreenInfo(after.state())->frame),
                      qtr::rectText(screenOf(c.expected).frame()));
            EXPECT_TRUE(discovery::needsDiscovery(after.state()));
            EXPECT_EQ(discovery::pendingActions(after.state()), fitted);
        } else if (c.expected == c.chosen) {
            EXPECT_EQ(after.state().parameters(), before.state().parameters()) << "a layer left as it was";
        }
        EXPECT_EQ(sckit::displayStack(after.state()), stack) << "the stack is the person's choices alone";
        // Once stored, the display is the layer's own: a later run (a restart's) leaves it.
        run(sync->validateDisplaysForSelectedPreset());
        EXPECT_EQ(layerNamed("display").state().parameters(), after.state().parameters());
        dispatch(PresetStoreAction::preset(selected(), PresetAction::RemoveLayer{after}));
    }
}

}  // namespace
}  // namespace dovovo
