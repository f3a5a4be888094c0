// The preset renderer over the real store, synchroniser, composition and layer renderer (CPU
// compositor), with sources that send solid-colour pictures: the layers land in their
// rectangles of the canvas, in stacking order, and follow moves, opacity and removal.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>

#include "Dovovo6/Interface/Projections/PresetEdits.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRShared2/Extensions/JSONBase64.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Telemetry.h"
#include "Dovovo6/Recording/tests/RecordingTestSupport.h"
#include "Dovovo6/Rendering/tests/RenderingTestSupport.h"
#include "Dovovo6/Rendering/tests/TraceCollector.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"
#include "QTRVideo2/Writing/MovieWriterCore.h"
#include "platform/media/PixelBuffer.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

struct BGRA {
    std::uint8_t b, g, r, a;
};

qtr::CapturedFrame solidFrame(BGRA colour, int w = 32, int h = 32) {
    auto pixels = qtr::platform::PixelBuffer::create(w, h);
    for (int y = 0; y < h; ++y) {
        auto* row = pixels->data() + y * pixels->stride();
        for (int x = 0; x < w; ++x) std::memcpy(row + 4 * x, &colour, 4);
    }
    return qtr::CapturedFrame(pixels, qtr::Rect{{0, 0}, {double(w), double(h)}}, 1.0, 1.0, nullptr, std::nullopt,
                              std::nullopt);
}

// A layer placed at canvas pixels (x, y, w, h), origin top left, on a W x H canvas.
PresetLayer placed(const std::string& name, std::int64_t order, double x, double y, double w, double h, double W,
                   double H) {
    InputSpecificationState state(LayerType::image());
    state.setParameter("enabled", "true");
    state.setParameter("isConnected", "true");
    state.setParameter("opacity", "1");
    qtr::ResponsiveLayerLayout3Transform t(qtr::layout::Size{w, h});
    t.addToOffsetAndResetRealtimeDragging({x + w / 2 - W / 2, H / 2 - (y + h / 2)});
    PresetLayer layer(QUuid::createUuid(), order, name, false, InputSpecification(state), t);
    layer.updateChangeDetectionHashes(FixedCaptureDeviceDirectory{});
    return layer;
}

class PresetRendererTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        qtr::setMainQueue(main);
        Preset preset("Render");
        preset.renderSettings.videoSettings.setTargetFrameSize({320, 180});
        preset.renderSettings.videoSettings.setTargetFrameRate(30);
        preset.layers = presetLayers();
        store = testing::storeSelecting(preset);
        PresetRendererEnvironment env;
        env.layerRenderer.compositor.backend = qtr::platform::CompositorBackend::cpu;
        env.synchronizer.makeSource = [this](Preset p, PresetLayer l) { return factory.make(std::move(p), std::move(l)); };
        env.synchronizer.processorExecutor = &qtr::mainQueue();
        env.synchronizer.renderingStore = rendering;
        env.writer.makeMovieWriter = [this](auto&&...) { return movie; };
        env.permissionGrants = noGrants.publisher();
        configure(env);
        renderer = PresetRenderer::make(store, preset, env);
        textures = renderer->metalTexturePublisher().sink([this](const std::optional<qtr::MetalTextureWrapper>& t) {
            if (!t || !t->texture) return;
            std::lock_guard lock(mutex);
            last = t->texture->pixels();
            ++count;
            if (onTexture) onTexture(*t->texture);
        });
    }
    virtual void configure(PresetRendererEnvironment&) {}
    // Index 0 is the front-most layer.
    virtual std::vector<PresetLayer> presetLayers() {
        return {placed("green", 1, 200, 20, 80, 60, 320, 180), placed("red", 0, 0, 0, 160, 180, 320, 180)};
    }
    void TearDown() override {
        if (renderer) stop();
        textures.cancel();
        std::weak_ptr<PresetRenderer> gone = renderer;
        renderer.reset();
        main->runUntilIdle();
        testing::waitForSynchronizersToEnd(*main);
        // What was still on its way when the renderer stopped (a layout's follow-up holding the
        // renderer, a source's release hopping back to its actor) ends here, on the queues,
        // before the test does: a job left queued at the end would never free its frame.
        EXPECT_TRUE(main->runUntil([&] { return gone.expired() && factory.everySourceReleased(); }, 5s))
            << "the renderer or a source is still held when the test ends";
        qtr::setMainQueue(nullptr);
        ModelTest::TearDown();
    }
    void start() {
        bool done = false;
        std::exception_ptr failure;
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, bool* d, std::exception_ptr* f) -> qtr::Task<void> {
            try {
                co_await r->startRendering();
            } catch (...) {
                *f = std::current_exception();
            }
            *d = true;
        }(renderer, &done, &failure));
        ASSERT_TRUE(main->runUntil([&] { return done; }, 5s));
        if (failure) std::rethrow_exception(failure);
    }
    void stop() {
        bool done = false;
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, bool* d) -> qtr::Task<void> {
            co_await r->teardown();
            *d = true;
        }(renderer, &done));
        ASSERT_TRUE(main->runUntil([&] { return done; }, 5s));
    }
    BGRA pixel(int x, int y) {
        std::lock_guard lock(mutex);
        BGRA p{};
        if (last) std::memcpy(&p, last->data() + y * last->stride() + 4 * x, 4);
        return p;
    }
    // Waits until the newest texture shows `colour` at (x, y) (top-left pixels). The renderer
    // draws in real time, which a race checker on a busy machine slows many times over: the
    // bound is generous, and a picture that shows ends the wait at once.
    bool shows(int x, int y, BGRA colour) {
        return main->runUntil(
            [&] {
                auto p = pixel(x, y);
                return p.r == colour.r && p.g == colour.g && p.b == colour.b;
            },
            20s);
    }
    static std::uint64_t unixNow() {
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    }
    // Records a take into the fake movie writer and answers the span of time (nanoseconds
    // since 1970) in which it recorded at least one whole frame, paced by its frame grid.
    std::pair<std::uint64_t, std::uint64_t> takeOne() {
        auto& defaults = qtr::UserDefaults::standard();
        const auto folder = std::filesystem::temp_directory_path() / ("renderer-take-" + std::to_string(::getpid()));
        defaults.set("movieOutputFolderPath", folder.string());
        defaults.set("openInFinderAfterRecording", false);
        runTask(renderer->startRecording(recordingStore, nullptr));
        std::pair<std::uint64_t, std::uint64_t> recorded{unixNow(), 0};
        if (auto writer = renderer->recorder()) {
            const auto before = writer->videoFramesAppended();
            EXPECT_TRUE(main->runUntil([&] { return writer->videoFramesAppended() >= before + 2; }, 5s));
        } else {
            ADD_FAILURE() << "the take did not start";
        }
        recorded.second = unixNow();
        std::optional<Recording> recording;
        runTask([](std::shared_ptr<PresetRenderer> r, std::optional<Recording>* out) -> qtr::Task<void> {
            *out = co_await r->stopRecording();
        }(renderer, &recording));
        EXPECT_TRUE(recording.has_value());
        defaults.remove("movieOutputFolderPath");
        defaults.remove("openInFinderAfterRecording");
        std::filesystem::remove_all(folder);
        return recorded;
    }
    void runTask(qtr::Task<void> task) { ASSERT_TRUE(testing::runToEnd(*main, std::move(task), 20s)); }
    void sendFrames() {
        factory.source("red")->send(solidFrame({0, 0, 255, 255}));
        factory.source("green")->send(solidFrame({0, 255, 0, 255}));
    }

    std::shared_ptr<qtr::TestMainQueue> main = std::make_shared<qtr::TestMainQueue>();
    // The grants the renderer follows unless a test gives its own: none, as the application's
    // permission model publishes before its first probe. That model would probe the machine on
    // a worker thread, and a short test's process exited while the probe still ran, which the
    // statics destroyed at exit do not survive.
    qtr::rx::CurrentValueSubject<std::vector<qtr::AskPermissionResponse>> noGrants{
        std::vector<qtr::AskPermissionResponse>{}};
    testing::FakeSourceFactory factory;
    std::shared_ptr<Dovovo6Store> store;
    std::shared_ptr<PresetRenderer> renderer;
    // Where each pass hands its state over (the "Set State" span).
    std::shared_ptr<RenderingStore> rendering = std::make_shared<RenderingStore>(GlobalRenderingState());
    std::shared_ptr<V6VideoRecordingStore> recordingStore = std::make_shared<V6VideoRecordingStore>();
    std::shared_ptr<testing::FakeMovieWriter> movie = std::make_shared<testing::FakeMovieWriter>();
    std::mutex mutex;
    qtr::platform::PixelBufferRef last;
    int count = 0;
    std::function<void(const qtr::MetalTexture&)> onTexture;  // under `mutex`, for every texture
    qtr::rx::Cancellable textures;
};

TEST_F(PresetRendererTest, LayersAreCompositedIntoTheirRectanglesInStackingOrder) {
    start();
    ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    EXPECT_EQ(renderer->canvasSize().width, 320);
    EXPECT_DOUBLE_EQ(renderer->throttledRenderTarget(), 31.5);
    sendFrames();
    EXPECT_TRUE(shows(40, 90, {0, 0, 255, 255})) << "red fills the left half";
    EXPECT_TRUE(shows(240, 50, {0, 255, 0, 255})) << "green in its rectangle";
    EXPECT_TRUE(shows(240, 150, {0, 0, 0, 255})) << "nothing below green";
}

TEST_F(PresetRendererTest, MovesAndRemovalsFollowTheStore) {
    start();
    ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    sendFrames();
    ASSERT_TRUE(shows(240, 50, {0, 255, 0, 255}));

    auto preset = *store->getState().presets.selectedPreset();
    auto green = *preset.layerWithName("green");
    auto moved = placed("green", 1, 0, 100, 80, 60, 320, 180).transform;
    main->post([&] { store->dispatch(PresetStoreAction::layer(preset, green, PresetLayerAction::UpdateTransform{moved})); });
    // The pictures are looked at only once the store took the move, so a picture of the moment
    // before cannot pass for it and the job above cannot outlive this test's locals.
    ASSERT_TRUE(main->runUntil([&] { return store->getState().presets.selectedPreset()->layerWithName("green")->transform == moved; }, 5s));
    factory.source("green")->send(solidFrame({0, 255, 0, 255}));
    EXPECT_TRUE(shows(40, 130, {0, 255, 0, 255})) << "green over red at its new place";
    EXPECT_TRUE(shows(240, 50, {0, 0, 0, 255})) << "its old place is empty";

    preset = *store->getState().presets.selectedPreset();
    main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::RemoveLayer{*preset.layerWithName("red")})); });
    ASSERT_TRUE(main->runUntil([&] { return !store->getState().presets.selectedPreset()->layerWithName("red"); }, 5s));
    EXPECT_TRUE(shows(40, 50, {0, 0, 0, 255})) << "red is gone";
}

TEST_F(PresetRendererTest, AFrameThatSaysWhereItDiffersGivesThePictureAChangedAreaThere) {
    start();
    ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    factory.source("red")->send(solidFrame({0, 0, 255, 255}));
    auto before = solidFrame({0, 255, 0, 255});
    const auto beforePixels = before.surface;
    factory.source("green")->send(std::move(before));
    ASSERT_TRUE(shows(240, 50, {0, 255, 0, 255}));

    // Green's next picture: a 4x4 blue square at (8, 8) of its 32x32, and its buffer says so.
    // Green fills canvas pixels (200, 20, 80, 60): the square lands on (220, 35)-(230, 42.5).
    auto after = solidFrame({0, 255, 0, 255});
    const auto afterPixels = after.surface;
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x) std::memcpy(afterPixels->data() + y * afterPixels->stride() + 4 * x, "\xff\0\0\xff", 4);
    afterPixels->markModified();
    afterPixels->setContentChange(
        qtr::platform::ContentChange{beforePixels->identity(), beforePixels->generation(), {{8, 8, 4, 4}}});
    std::optional<std::optional<qtr::TextureChange>> firstBlue;  // the change of the first texture showing the square
    {
        std::lock_guard lock(mutex);
        onTexture = [&](const qtr::MetalTexture& texture) {
            const auto* p = texture.pixels()->data() + 38 * texture.pixels()->stride() + 4 * 225;
            if (!firstBlue && p[0] == 255 && p[1] == 0) firstBlue = texture.change();
        };
    }
    factory.source("green")->send(std::move(after));
    ASSERT_TRUE(shows(225, 38, {255, 0, 0, 255}));
    std::lock_guard lock(mutex);
    onTexture = nullptr;
    ASSERT_TRUE(firstBlue.has_value());
    ASSERT_TRUE(firstBlue->has_value()) << "the picture's changed area is unknown";
    const auto& change = **firstBlue;
    ASSERT_FALSE(change.rects.empty());
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& r : change.rects) {
        x0 = std::min(x0, r.x), y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width), y1 = std::max(y1, r.y + r.height);
    }
    EXPECT_LE(x0, 220);
    EXPECT_LE(y0, 35);
    EXPECT_GE(x1, 230);
    EXPECT_GE(y1, 43);
    EXPECT_GE(x0, 200) << "the area stays inside green's rectangle";
    EXPECT_GE(y0, 20);
    EXPECT_LE(x1, 280);
    EXPECT_LE(y1, 80);
    EXPECT_NE(change.since, 0u);
}

// A renderer that rests while no screen shows its previews: "green" captures the display
// (its pictures lie on the screen at their on-screen rectangle), "red" is an image.
class RestingRendererTest : public PresetRendererTest {
protected:
    void configure(PresetRendererEnvironment& env) override { env.restsWhileNoPreviewShows = true; }
    std::vector<PresetLayer> presetLayers() override {
        auto layers = PresetRendererTest::presetLayers();
        auto state = sckit::makeCaptureState(qtr::Screen::screens()[0], qtr::ScreenCaptureKind::entireScreen);
        state.setParameter("enabled", "true");
        state.setParameter("isConnected", "true");
        layers[0].specification = InputSpecification(state);
        return layers;
    }
    void startFollowing() {
        renderer->followPreviews(previews);
        signalWatch = renderer->produceFramePublisher().sink([this](bool frame) {
            if (frame) ++signalCount;  // a layer's frame, not a forced render
        });
        start();
        ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    }
    // A 32x32 picture of the display at (0, 0) of the screens that changed in `rects`
    // (none: not known where).
    static qtr::CapturedFrame screenFrame(BGRA colour, std::optional<std::vector<qtr::platform::PixelArea>> rects) {
        auto frame = solidFrame(colour);
        frame.onScreenRect = qtr::RectWithBacking(qtr::Rect(0, 0, 32, 32), 1.0, true);
        if (rects) frame.surface->setContentChange(qtr::platform::ContentChange{1, 1, *rects});
        return frame;
    }
    std::shared_ptr<qtr::MetalTexturePublisherObservable> previews = std::make_shared<qtr::MetalTexturePublisherObservable>();
    const int viewer = 0;  // the address of a view
    std::atomic<int> signalCount{0};
    qtr::rx::Cancellable signalWatch;
};

TEST_F(RestingRendererTest, NoFrameAsksForARenderWhileNoScreenShowsAPreviewAndTheLastOnesShowAfterwards) {
    startFollowing();
    ASSERT_TRUE(renderer->isResting());
    signalCount = 0;
    factory.source("red")->send(solidFrame({0, 0, 255, 255}));
    factory.source("green")->send(screenFrame({0, 255, 0, 255}, std::nullopt));
    EXPECT_EQ(signalCount.load(), 0);
    // A screen shows a preview: the layers' last pictures are composed.
    previews->setViewerArea(&viewer, qtr::Rect(500, 500, 320, 180));
    EXPECT_FALSE(renderer->isResting());
    EXPECT_TRUE(shows(240, 50, {0, 255, 0, 255}));
    EXPECT_TRUE(shows(10, 10, {0, 0, 255, 255}));
    factory.source("red")->send(solidFrame({0, 0, 255, 255}));
    EXPECT_EQ(signalCount.load(), 1);
    // Minimised again: frames ask for nothing.
    previews->setViewerArea(&viewer, std::nullopt);
    EXPECT_TRUE(renderer->isResting());
    factory.source("red")->send(solidFrame({255, 0, 0, 255}));
    EXPECT_EQ(signalCount.load(), 1);
}

TEST_F(RestingRendererTest, TheSourcesCapturesRestWhileNobodyLooksAndWakeForAPreviewOrARecording) {
    startFollowing();
    auto green = factory.source("green");
    auto rests = [&](int wanted) { return main->runUntil([&] { return green->resting.load() == wanted; }, 5s); };
    // Made while no screen shows a preview: told before it starts capturing.
    EXPECT_TRUE(rests(1)) << "nothing on a screen and nothing recorded";
    previews->setViewerArea(&viewer, qtr::Rect(500, 500, 320, 180));
    EXPECT_TRUE(rests(0)) << "a screen shows a preview";
    previews->setViewerArea(&viewer, std::nullopt);
    EXPECT_TRUE(rests(1)) << "the preview went off the screens";
    const auto preset = renderer->selectedPreset();
    ASSERT_TRUE(preset);
    renderer->paceRendersForRecording(*preset);
    EXPECT_TRUE(rests(0)) << "a recording takes the pictures with no preview on a screen";
    renderer->stopPacingRenders();
    EXPECT_TRUE(rests(1)) << "the recording ended";
}

TEST_F(RestingRendererTest, AFrameThatChangedOnlyWhereAPreviewIsShownAsksForNoRender) {
    startFollowing();
    previews->setViewerArea(&viewer, qtr::Rect(8, 8, 16, 16));  // over the display's pixels (8, 8)-(24, 24)
    struct Case {
        const char* what;
        bool screen;  // the display layer's frame, else the image's
        std::optional<std::vector<qtr::platform::PixelArea>> rects;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"inside the preview", true, std::vector<qtr::platform::PixelArea>{{8, 8, 16, 16}, {10, 12, 2, 2}}, false},
        {"partly beside it", true, std::vector<qtr::platform::PixelArea>{{8, 8, 4, 4}, {20, 20, 8, 8}}, true},
        {"not known where", true, std::nullopt, true},
        {"said to be nowhere", true, std::vector<qtr::platform::PixelArea>{}, true},
        {"an image's picture", false, std::vector<qtr::platform::PixelArea>{{8, 8, 4, 4}}, true},
    };
    for (const auto& c : cases) {
        const int before = signalCount.load();
        auto frame = screenFrame({0, 255, 0, 255}, c.rects);
        factory.source(c.screen ? "green" : "red")->send(std::move(frame));
        EXPECT_EQ(signalCount.load() - before, c.asks ? 1 : 0) << c.what;
    }
}

TEST_F(PresetRendererTest, NoSelectedPresetRefusesToStart) {
    main->post([&] { store->dispatch(SetPresetsStateOntoStore(QTRPresetsState{})); });
    main->runUntilIdle();
    EXPECT_THROW(start(), PresetRenderer::NoPresetToSetupFor);
    EXPECT_FALSE(renderer->synchronizer()->isStarted());
}

// The movie is as wide as the canvas: the writer floors its width with the multiple the
// canvas was rounded by (the preference's), and a multiple that would round nothing or
// everything away leaves both alone.
TEST_F(PresetRendererTest, TheWrittenWidthIsTheCanvasWidthForEveryWidthMultiple) {
    auto& prefs = Preferences::shared();
    struct Case {
        double width;
        std::int64_t multiple;
        double expected;
    } cases[] = {{1680, 16, 1680}, {1687, 16, 1680}, {1687, 1, 1687}, {1687, 0, 1687}, {1687, 2000, 1687},
                 {1687, 1687, 1687}, {1700, 32, 1696}};
    prefs.setMakeWidthMultipleOf(true);
    for (const auto& c : cases) {
        stop();  // the size is the store's alone until the next start
        prefs.setMakeWidthMultipleOfValue(c.multiple);
        auto preset = *store->getState().presets.selectedPreset();
        auto video = preset.renderSettings.videoSettings;
        video.setTargetFrameSize({c.width, 180});
        main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeVideoSettings{video})); });
        ASSERT_TRUE(main->runUntil(
            [&] { return store->getState().presets.selectedPreset()->renderSettings.videoSettings.targetFrameSize().width == c.width; },
            5s));
        ASSERT_NO_THROW(start()) << c.width << " by " << c.multiple;
        main->runUntilIdle();
        EXPECT_EQ(renderer->canvasSize().width, c.expected) << c.width << " by " << c.multiple;
        const auto stored = store->getState().presets.selectedPreset()->renderSettings.videoSettings;
        const auto written = qtr::videoOutputSettings(stored, prefs.makeWidthMultipleOf(), qtr::WriterForm::queue);
        EXPECT_EQ(written.width, renderer->canvasSize().width) << c.width << " by " << c.multiple;
    }
    // The multiple follows the preference while the renderer runs.
    prefs.setMakeWidthMultipleOfValue(8);
    EXPECT_EQ(qtr::RenderRounding::roundingMultiple(), 8);
    prefs.userDefaults().remove("makeWidthMultipleOf");
    prefs.userDefaults().remove("makeWidthMultipleOfValue");
    qtr::RenderRounding::setRoundingMultiple(32);
}

// The Debugging pane's switches reach the running renderer's layer renderer, and only until
// its teardown; the next start reads them again.
TEST_F(PresetRendererTest, TheLayerRendererFollowsTheDebuggingSwitchesUntilTeardown) {
    auto& prefs = Preferences::shared();
    start();
    auto& r = *renderer->periodicRenderer();
    struct Switch {
        const UserDefault<bool>& record;
        std::function<bool()> state;
    };
    const Switch switches[] = {
        {prefs.emitMetalStatsRecord(), [&] { return r.emitMetalStats(); }},
        {prefs.renderingDisableCompositorRecord(), [&] { return r.forceDisableRendering.load(); }},
        {prefs.checkForBlankFramesRecord(), [&] { return r.checkForBlankFrames.load(); }},
        {prefs.saveBlankFramesToDesktopPLRRecord(), [&] { return r.saveBlankFramesToDesktopPLR.load(); }},
    };
    for (const auto& s : switches) {
        EXPECT_FALSE(s.state()) << s.record.key;
        prefs.setValue(s.record, true);
        EXPECT_TRUE(s.state()) << s.record.key << " is followed";
        prefs.userDefaults().set(s.record.key, false);
        EXPECT_FALSE(s.state()) << s.record.key << " written straight into the defaults";
    }
    stop();
    for (const auto& s : switches) {
        prefs.setValue(s.record, true);
        EXPECT_FALSE(s.state()) << s.record.key << " reached a renderer that was torn down";
    }
    start();
    for (const auto& s : switches) EXPECT_TRUE(s.state()) << s.record.key << " read at the start";
    for (const auto& s : switches) prefs.userDefaults().remove(s.record.key);
    EXPECT_FALSE(r.forceDisableRendering.load());
}

// With the blank-frame check on, the pixel counter looks at every rendered picture: one that
// is mostly black is saved into the diagnostics folder.
TEST_F(PresetRendererTest, AMostlyBlackPictureIsFoundAndSavedWhenTheCheckIsOn) {
    namespace fs = std::filesystem;
    const fs::path folder = qtr::PeriodicLayerRenderer::diagnosticsFolder();
    fs::remove_all(folder);
    auto& prefs = Preferences::shared();
    prefs.setCheckForBlankFrames(true);
    prefs.setSaveBlankFramesToDesktopPLR(true);
    start();
    ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    sendFrames();
    // A third of the canvas (right of red, below green) is black: the check runs before the
    // picture is published, so it has been saved by the time it shows.
    ASSERT_TRUE(shows(240, 150, {0, 0, 0, 255}));
    ASSERT_TRUE(shows(240, 50, {0, 255, 0, 255}));
    int saved = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind("Bad_Frame_", 0) == 0) ++saved;
    EXPECT_GT(saved, 0) << "no blank frame saved in " << folder;
    prefs.userDefaults().remove("checkForBlankFrames");
    prefs.userDefaults().remove("saveBlankFramesToDesktopPLR");
    fs::remove_all(folder);
}

TEST_F(PresetRendererTest, TheRenderCapFollowsTheSelectedPresetsFrameRate) {
    start();
    EXPECT_EQ(renderer->periodicRenderer()->maxRenderFPS(), 30);
    auto preset = *store->getState().presets.selectedPreset();
    auto video = preset.renderSettings.videoSettings;
    video.setTargetFrameRate(15);
    main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeVideoSettings{video})); });
    EXPECT_TRUE(main->runUntil([&] { return renderer->periodicRenderer()->maxRenderFPS() == 15; }, 5s));
    // Over the compositor's own limit the cap stays at the limit.
    preset = *store->getState().presets.selectedPreset();
    video.setTargetFrameRate(120);
    main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeVideoSettings{video})); });
    EXPECT_TRUE(main->runUntil([&] { return renderer->periodicRenderer()->maxRenderFPS() == 63; }, 5s));
}

class RendererWithHighlightsTest : public PresetRendererTest {
protected:
    void configure(PresetRendererEnvironment& env) override {
        highlights->connect([] { return true; }, [] { return false; });
        env.highlights = highlights;
    }
    std::shared_ptr<PresetToHighlighterBridge> highlights =
        std::make_shared<PresetToHighlighterBridge>(Preferences::shared(), [] { return 0.0; });
};

TEST_F(RendererWithHighlightsTest, TeardownClearsTheOutlinesOfItsCaptures) {
    start();
    highlights->setOverride(QUuid::createUuid(), {qtr::Rect(0, 0, 10, 10), 1.0, false});
    ASSERT_EQ(highlights->currentRectOverrides()->size(), 1u);
    stop();
    EXPECT_TRUE(highlights->currentRectOverrides()->empty());
}

// With tracing on, a collector on the loopback address receives the spans of a start, a
// property change, a take and a layer's removal in the exporter's own format.
TEST_F(PresetRendererTest, ACollectorSeesTheSpansOfAStartAChangeAndARemoval) {
    qtr::testing::LoopbackServer collector;
    OtlpSettings settings;
    settings.endpoint = collector.baseURL() + "/v1/traces";
    settings.scheduleDelay = 20ms;
    auto tracer = OtlpHttpTracer::make(settings);
    auto& defaults = qtr::UserDefaults::standard();
    defaults.set("emitTracing", true);
    installTracer(tracer);
    start();
    ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    sendFrames();
    ASSERT_TRUE(shows(240, 50, {0, 255, 0, 255}));
    auto sync = renderer->synchronizer();
    auto passes = sync->syncNumber();
    auto preset = *store->getState().presets.selectedPreset();
    main->post([&] {
        store->dispatch(PresetStoreAction::layer(preset, *preset.layerWithName("green"), PresetLayerAction::SetCornerRadius{8}));
    });
    ASSERT_TRUE(main->runUntil([&] { return sync->syncNumber() > passes; }, 5s));
    // The change's frame request runs off the synchroniser, after the pass is counted.
    ASSERT_TRUE(main->runUntil([&] { return tracer->openSpans() == 0; }, 5s));
    // A take, with its frames traced: the recording's frame grid renders them.
    defaults.set("emitTracingRenderFrames", true);
    const auto [takeBegins, takeEnds] = takeOne();
    defaults.remove("emitTracingRenderFrames");
    ASSERT_TRUE(main->runUntil([&] { return tracer->openSpans() == 0; }, 5s));
    passes = sync->syncNumber();
    preset = *store->getState().presets.selectedPreset();
    main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::RemoveLayer{*preset.layerWithName("red")})); });
    ASSERT_TRUE(main->runUntil([&] { return sync->syncNumber() > passes; }, 5s));
    stop();
    ASSERT_TRUE(main->runUntil([&] { return tracer->openSpans() == 0; }, 5s));
    installTracer(nullptr);
    tracer->stop();
    defaults.remove("emitTracing");
    const auto spans = testing::receivedSpans(collector);
    for (const char* name : {"Perform Sync", "Perform Update Sync", "Change Hashes", "(await) Update Layer Properties",
                             "Send Sync Complete", "Send Sync Number", "Sync Layers", "Prop Sync Complete",
                             "Send Render Signal (before Task.detached)", "Send Render Signal (from PLS)",
                             "Set State (Task.Detached)", "Set State", "Layer Layout", "Update in View Space",
                             "Update Layer in View Space", "Remove Layer", "Remove Frame Source"})
        EXPECT_TRUE(spans.contains(name)) << name;
    if (spans.contains("Update Layer in View Space")) {
        std::set<std::string> keys;
        for (const auto& a : spans.at("Update Layer in View Space").at("attributes")) keys.insert(a.at("key"));
        EXPECT_TRUE(keys.contains("preset") && keys.contains("layerNames"));
    }
    EXPECT_TRUE(testing::spanNamesStartedBetween(collector, takeBegins, takeEnds).contains("Render Another Frame"))
        << "no frame of the take traced";
    EXPECT_EQ(tracer->droppedSpans(), 0);
}

TEST(PresetRendererRates, OutputRateAndCanvasRules) {
    const FixedCaptureDeviceDirectory devices;
    Preset p("P");
    p.layers = {placed("img", 0, 0, 0, 10, 10, 100, 100)};
    p.renderSettings.videoSettings.setTargetFrameRate(120);
    EXPECT_DOUBLE_EQ(PresetRenderer::limitedRate(p, devices) * PresetRenderer::kRateFactor, 63.0);
    p.renderSettings.videoSettings.setTargetFrameRate(30);
    EXPECT_DOUBLE_EQ(PresetRenderer::limitedRate(p, devices) * PresetRenderer::kRateFactor, 31.5);
    // A keypress layer not drawn onto the canvas yields no pictures: the preset is audio only.
    p.layers = {PresetLayer(QUuid::createUuid(), 0, "keys", false, InputSpecification(InputSpecificationState(LayerType::keypress())), {})};
    EXPECT_DOUBLE_EQ(PresetRenderer::limitedRate(p, devices) * PresetRenderer::kRateFactor, 1.05);
    EXPECT_DOUBLE_EQ(PresetRenderer::limitedRate(std::nullopt, devices), 60.0);

    auto& defaults = qtr::UserDefaults::standard();
    p.renderSettings.videoSettings.setTargetFrameSize({1927, 1080});
    defaults.set("makeWidthMultipleOf", true);
    defaults.set("makeWidthMultipleOfValue", 16);
    EXPECT_EQ(PresetRenderer::canvasSizeFor(p).width, 1920);
    EXPECT_EQ(PresetRenderer::canvasSizeFor(p).height, 1080);
    defaults.set("makeWidthMultipleOfValue", 0);
    EXPECT_EQ(PresetRenderer::canvasSizeFor(p).width, 1927);
    defaults.remove("makeWidthMultipleOf");
    defaults.remove("makeWidthMultipleOfValue");
}

// The same renderer on a virtual clock (render signals, relayouts, keypress ticks), with the
// permission grants and the keypress animation driven by the test, and every dispatched
// action recorded.
class RendererOnVirtualClockTest : public PresetRendererTest {
protected:
    void configure(PresetRendererEnvironment& env) override {
        // The renderer's, the synchroniser's, the frame loop's and the sources' actors all run
        // on the hand-pumped main queue.
        env.actors = std::make_shared<qtr::ActorFactory>(main);
        factory.actors = env.actors;
        env.scheduler = clock;
        env.keypressScheduler = clock;
        env.keypressAnimation = animation.publisher();
        env.permissionGrants = grants.publisher();
        store->setMiddleware({testing::recordingDescriptions(actions, actionsMutex)});
    }
    int actionsContaining(const std::string& text) {
        std::lock_guard lock(actionsMutex);
        int n = 0;
        for (const auto& a : actions)
            if (a.find(text) != std::string::npos) ++n;
        return n;
    }
    // Runs everything the main queue and the actors on it were given, also what one hands
    // the other, until nothing is ready. Virtual time stands still, so what waits on the
    // clock stays waiting: what must happen is waited for by its condition, and this comes
    // after it to show that nothing more follows.
    void settle() { main->runUntilIdle(); }
    // Moves virtual time in small steps, letting the queues work between them.
    void advance(std::chrono::milliseconds d, std::chrono::milliseconds step = 5ms) {
        for (auto t = 0ms; t < d; t += step) {
            clock->advance(step);
            main->runUntilIdle();
        }
    }

    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    qtr::rx::PassthroughSubject<bool> animation;
    qtr::rx::CurrentValueSubject<std::vector<qtr::AskPermissionResponse>> grants{
        std::vector<qtr::AskPermissionResponse>{qtr::AskPermissionResponse::authorized(qtr::AskPermissionTarget::screen)}};
    std::mutex actionsMutex;
    std::vector<std::string> actions;
};

// Every layout the composition makes at once counts, whichever road asked for it (a relayout,
// a forced frame, a finished synchronisation, the recording).
TEST_F(RendererOnVirtualClockTest, TenRelayoutsWithinTenMillisecondsGiveAtMostTwoLayouts) {
    start();
    // The first synchronisation lays the composition out at once as it ends (and then asks
    // for the preset's video and audio): counting starts after that, or its layout could
    // land among the ones counted.
    ASSERT_TRUE(main->runUntil([&] { return actionsContaining("ComputeIfPresetHasVideoAndAudio") >= 1; }, 5s));
    advance(200ms);
    settle();
    const qtr::LayerBasedComposition3& composition = *renderer->composition();
    const int before = composition.immediateLayouts();
    for (int i = 0; i < 10; ++i) {
        renderer->relayoutRequested({});
        clock->advance(1ms);
    }
    advance(100ms);
    ASSERT_TRUE(main->runUntil([&] { return composition.immediateLayouts() >= before + 2; }, 5s))
        << "the first at once, the newest after the interval";
    advance(100ms);
    settle();
    EXPECT_EQ(composition.immediateLayouts(), before + 2);
}

TEST_F(RendererOnVirtualClockTest, GrantsArePushedTwiceAtStartThenOncePerChangeOrSelection) {
    start();
    advance(50ms);
    ASSERT_TRUE(main->runUntil([&] { return actionsContaining("propagatePermissions(") >= 2; }, 10s));
    settle();
    EXPECT_EQ(actionsContaining("propagatePermissions("), 2) << "when the listener starts and at the end of the start";

    grants.send(grants.value());
    advance(50ms);
    EXPECT_EQ(actionsContaining("propagatePermissions("), 2) << "the same grants again push nothing";

    grants.send({qtr::AskPermissionResponse::authorized(qtr::AskPermissionTarget::screen),
                 qtr::AskPermissionResponse::authorized(qtr::AskPermissionTarget::camera)});
    advance(50ms);
    EXPECT_EQ(actionsContaining("propagatePermissions("), 3);

    auto preset = *store->getState().presets.selectedPreset();
    main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::ChangePresetName{"Renamed"})); });
    advance(50ms);
    EXPECT_EQ(actionsContaining("propagatePermissions("), 3) << "a rename is no other selection";

    main->post([&] { store->dispatch(SetPresetsStateOntoStore(QTRPresetsState{})); });
    advance(50ms);
    grants.send({});
    advance(50ms);
    EXPECT_EQ(actionsContaining("propagatePermissions("), 3) << "nothing selected: nothing pushed";
}

TEST_F(RendererOnVirtualClockTest, TakesPartInUndoUnderItsPresetsIdentifierAndLaysOutAfterAnUndo) {
    auto preset = *store->getState().presets.selectedPreset();
    const std::string id = "rfp-" + uuidText(preset.id);
    EXPECT_EQ(renderer->undoParticipantIdentifier(), id);
    auto states = store->participantStates();
    ASSERT_TRUE(states.contains(id));
    auto decoded = qtr::decodeFromJSONBase64<ParticipantStateMap>(states[id]);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, (ParticipantStateMap{{"layout", renderer->composition()->stateMomento()}}));
    // Text that is not Base64 JSON, or a map without "layout", changes nothing.
    store->restoreParticipantStates({{id, "%%% not base64 %%%"}});
    renderer->restoreUndoParticipantState({{"other", "x"}});

    // A second renderer of the same preset takes the place; the first one leaving later
    // does not take the second one's place with it.
    auto second = PresetRenderer::make(store, preset, PresetRendererEnvironment{});
    EXPECT_EQ(store->participantCount(), 1u);
    second.reset();
    main->runUntilIdle();
    EXPECT_EQ(store->participantCount(), 0u) << "the newest renderer leaving removes its entry";
    auto third = PresetRenderer::make(store, preset, PresetRendererEnvironment{});
    main->runUntilIdle();
    EXPECT_EQ(store->participantCount(), 1u);

    start();
    advance(100ms);
    settle();
    auto undo = std::make_shared<UndoManager>();
    bool edited = false;
    main->post([&] {
        store->setUndoManager(undo);
        auto token = store->createUndoToken();
        store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(), PresetAction::ChangePresetName{"B"}));
        store->dispatchEndUndoGroup("Rename", token);
        edited = true;
    });
    ASSERT_TRUE(main->runUntil([&] { return edited; }, 5s));
    const int before = renderer->layoutsPerformed();
    const int frames = actionsContaining("PleaseRenderAFrame");
    main->post([&] { undo->undo(); });
    ASSERT_TRUE(main->runUntil([&] { return renderer->layoutsPerformed() >= before + 1; }, 10s));
    EXPECT_TRUE(main->runUntil([&] { return actionsContaining("PleaseRenderAFrame") > frames; }, 10s))
        << "a frame follows the layout";
    EXPECT_EQ(store->getState().presets.selectedPreset()->name, "Render");
    third.reset();
}

TEST_F(RendererOnVirtualClockTest, LayoutFollowUpsReachTheStoreAndTheOneShotCommandRunsOnce) {
    // A keypress line whose font does not fit its height yet (800 x 200 with 30 % padding:
    // 140, stored 100), and a one-to-one set-up of "green" waiting for a layout at 320 x 180.
    InputSpecificationState keys(LayerType::keypress());
    keys.setParameter("enabled", "true");
    keys.setParameter("keypressComposeOntoCanvas", "true");
    keys.setParameter("textFontSize", "100");
    keys.setParameter("textFontPaddingPercent", "0.3");
    PresetLayer keypress(QUuid::createUuid(), 2, "keys", false, InputSpecification(keys),
                         qtr::ResponsiveLayerLayout3Transform(qtr::Size{800, 200}));
    main->post([&] {
        auto preset = *store->getState().presets.selectedPreset();
        store->dispatch(PresetStoreAction::preset(preset, PresetAction::AddLayer{keypress}));
        preset = *store->getState().presets.selectedPreset();
        store->dispatch(PresetStoreAction::preset(preset, PresetAction::SetupForOneToOne{*preset.layerWithName("green"), {320, 180}}));
    });
    main->runUntilIdle();
    ASSERT_TRUE(store->getState().presets.selectedPreset()->executeOnLayerAfterLayoutComplete);
    start();
    advance(200ms);
    auto fontSize = [&] {
        const auto layer = store->getState().presets.selectedPreset()->layerWithName("keys");
        return layer ? layer->state().integerParameter("textFontSize") : 0;
    };
    EXPECT_TRUE(main->runUntil(
        [&] {
            return !store->getState().presets.selectedPreset()->executeOnLayerAfterLayoutComplete &&
                   actionsContaining("setupForOneToOneComplete") >= 1 && fontSize() == 140 &&
                   actionsContaining("fitToCanvasSize(renderCanvasSize: ") >= 1;
        },
        10s));
    settle();
    auto preset = *store->getState().presets.selectedPreset();
    EXPECT_FALSE(preset.executeOnLayerAfterLayoutComplete) << "carried out and cleared";
    EXPECT_EQ(actionsContaining("fitToCanvasSize(renderCanvasSize: "), 1) << "once, however many layers were laid out";
    EXPECT_EQ(actionsContaining("setupForOneToOneComplete"), 1);
    EXPECT_EQ(preset.layerWithName("keys")->state().integerParameter("textFontSize"), 140);

    // A later layout sends nothing more: the command is gone and the font fits.
    bool laidOut = false;
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, bool* d) -> qtr::Task<void> {
        co_await r->performLayoutThenRenderFrame();
        *d = true;
    }(renderer, &laidOut));
    ASSERT_TRUE(main->runUntil([&] { return laidOut; }, 5s));
    settle();
    EXPECT_EQ(actionsContaining("fitToCanvasSize(renderCanvasSize: "), 1);
    EXPECT_EQ(actionsContaining("updateFontSize("), 1);
}

// A preset's layers have no view frame when it is loaded (it is editing state, never
// stored), so their first layout computes one: that is every start, not an emergency.
TEST_F(RendererOnVirtualClockTest, TheFirstLayoutGivesEveryLayerItsViewFrameWithoutAnEmergency) {
    ::testing::internal::CaptureStdout();
    start();
    advance(200ms);
    // The editing canvas comes after the renderer's first layouts, as it does in the
    // application: from then on it gives every layer's place, and the next layout finds
    // layers that have never had a frame.
    store->setViewRectProvider([](const Preset&, const PresetLayer&) { return qtr::Rect{{10, 10}, {40, 30}}; });
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r) -> qtr::Task<void> {
        co_await r->performLayoutThenRenderFrame();
    }(renderer));
    const bool framed = main->runUntil(
        [&] {
            const auto preset = store->getState().presets.selectedPreset();
            if (!preset) return false;
            for (const auto& layer : preset->layers)
                if (!(layer.uiState.viewFrame.size.width > 0 && layer.uiState.viewFrame.size.height > 0)) return false;
            return true;
        },
        5s);
    settle();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(framed) << "each layer was given its view frame";
    EXPECT_EQ(printed.find("EMERGENCY"), std::string::npos) << printed;
}

TEST_F(RendererOnVirtualClockTest, KeypressTicksRenderOnlyWhileAKeypressLayerIsDrawnOntoTheCanvas) {
    InputSpecificationState keys(LayerType::keypress());
    keys.setParameter("enabled", "true");
    keys.setParameter("keypressComposeOntoCanvas", "true");
    PresetLayer keypress(QUuid::createUuid(), 2, "keys", false, InputSpecification(keys), {});
    main->post([&] {
        store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(), PresetAction::AddLayer{keypress}));
    });
    main->runUntilIdle();
    start();
    advance(100ms);
    settle();
    std::atomic<int> requests{0};
    auto counting = renderer->periodicRenderer()->renderingRequests().sink([&](std::int64_t n) {
        if (n == 0) ++requests;
    });
    animation.send(true);
    advance(500ms);
    EXPECT_NEAR(requests.load(), 15, 3) << "30 a second while the overlay animates, the throttle bypassed";

    // Without the layer on the canvas the next tick ends the ticking for this start.
    auto preset = *store->getState().presets.selectedPreset();
    main->post([&] {
        store->dispatch(PresetStoreAction::preset(preset, PresetAction::RemoveLayer{*preset.layerWithName("keys")}));
    });
    advance(100ms);
    const int atRemoval = requests.load();
    advance(500ms);
    EXPECT_LE(requests.load(), atRemoval + 1);
}

// The canvas follows the output size and the crop of an area-capture layer.
class RendererCanvasTest : public RendererOnVirtualClockTest {
protected:
    void SetUp() override {
        auto& defaults = qtr::UserDefaults::standard();
        defaults.set("makeWidthMultipleOf", true);
        defaults.set("makeWidthMultipleOfValue", 16);
        adjustments = std::make_unique<qtr::testing::LogCapture>("rendering", qtr::log::Level::info);
        RendererOnVirtualClockTest::SetUp();
        InputSpecificationState area(LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen));
        area.setParameter("enabled", "false");
        PresetLayer layer(QUuid::createUuid(), 3, "area", false, InputSpecification(area), {});
        owner = layer.id;
        main->post([&, layer] {
            store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(), PresetAction::AddLayer{layer}));
        });
        main->runUntilIdle();
        start();
    }
    void TearDown() override {
        RendererOnVirtualClockTest::TearDown();
        adjustments.reset();
        qtr::UserDefaults::standard().remove("makeWidthMultipleOf");
        qtr::UserDefaults::standard().remove("makeWidthMultipleOfValue");
    }
    VideoAndCropProjection projection(qtr::Size target, std::optional<qtr::CropAreaState> crop = std::nullopt) {
        auto p = *VideoAndCropProjection::make({store->getState(), false, false});
        p.videoSettings.setTargetFrameSize(target);
        p.cropSettings = std::move(crop);
        return p;
    }
    // Runs one adjustment to its end; how many times its completion was called.
    int adjust(VideoAndCropProjection p) {
        int calls = 0;
        bool finished = false;
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, VideoAndCropProjection p, int* calls,
                                        bool* finished) -> qtr::Task<void> {
            co_await r->adjustCropAndCanvas(std::move(p), [calls](bool) { ++*calls; });
            *finished = true;
        }(renderer, std::move(p), &calls, &finished));
        EXPECT_TRUE(main->runUntil([&] { return finished; }, 5s));
        return calls;
    }
    void resizeCompositionTo(qtr::Size size) {
        bool done = false;
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, qtr::Size s, bool* d) -> qtr::Task<void> {
            co_await r->resizeCanvas(s, false, std::nullopt);
            *d = true;
        }(renderer, size, &done));
        ASSERT_TRUE(main->runUntil([&] { return done; }, 5s));
    }
    // Sets the output size or the area layer's crop in the store, waits until `reached` (by
    // default: the canvas has the new size) and then until the renderer's adjustments are over.
    void setOutput(std::optional<qtr::Size> size, std::optional<qtr::CropAreaState> crop,
                   std::function<bool()> reached = {}) {
        main->post([&, size, crop] {
            auto preset = *store->getState().presets.selectedPreset();
            if (size) store->dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeTargetFrameSize{*size}));
            if (crop)
                store->dispatch(PresetStoreAction::preset(preset, PresetAction::ExecuteCode{[crop, id = owner](Preset& p) {
                    for (auto& l : p.layers)
                        if (l.id == id) l.specification.modifyState([&](InputSpecificationState& s) {
                            appearance::setCropArea(s, crop);
                        });
                }}));
            // Without a crop the area layer's crop goes, so the next case starts clean.
            if (size && !crop)
                store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(),
                                                          PresetAction::ExecuteCode{[id = owner](Preset& p) {
                    for (auto& l : p.layers)
                        if (l.id == id) l.specification.modifyState([&](InputSpecificationState& s) {
                            appearance::setCropArea(s, std::nullopt);
                        });
                }}));
        });
        if (!reached) reached = [this, size] { return !size || renderer->canvasSize() == *size; };
        EXPECT_TRUE(main->runUntil(reached, 10s)) << "the change took effect";
        adjustmentsOver();
    }
    // Adjustments follow each other until a state needs none: waits until every one begun has
    // ended and the queues have nothing left that could begin another.
    void adjustmentsOver() {
        EXPECT_TRUE(main->runUntil(
            [&] {
                settle();
                return adjustments->count("Begin adjustment #") == adjustments->count("End adjustment #");
            },
            10s));
    }
    qtr::Size stored() { return store->getState().presets.selectedPreset()->renderSettings.videoSettings.targetFrameSize(); }
    qtr::Size layerRenderer() { return renderer->periodicRenderer()->settings()->targetFrameSize(); }
    qtr::CropAreaState crop(double w, double h, double scale, qtr::Size before = {1280, 720}) {
        return qtr::CropAreaState(qtr::RectWithBacking({{100, 100}, {w, h}}, scale, true), owner, before, {});
    }

    QUuid owner;
    std::unique_ptr<qtr::testing::LogCapture> adjustments;
};

TEST_F(RendererCanvasTest, OutputSizeAndCropDecideTheCanvas) {
    struct Case {
        const char* what;
        bool widthMultiple;
        qtr::Size canvasBefore;
        std::optional<qtr::Size> target;          // a new output size, or
        std::optional<qtr::CropAreaState> crop;   // a new crop state of the area layer
        qtr::Size canvasAfter;
        qtr::Size settingsAfter;                 // the stored and the layer renderer's size
        const char* layerAction;                 // the owner layer's action, "" for none
    };
    const std::vector<Case> cases = {
        {"1925 wide rounds down to the 1920 canvas: nothing to do", true, {1920, 1080}, qtr::Size{1925, 1080}, {},
         {1920, 1080}, {1920, 1080}, ""},
        {"1925 wide against 1280: 1920 (heights never rounded)", true, {1280, 720}, qtr::Size{1925, 1080}, {},
         {1920, 1080}, {1920, 1080}, ""},
        {"a 960x540-point crop at scale 2 gives 1920x1080 and a 1:1 layer", true, {1280, 720}, {}, crop(960, 540, 2),
         {1920, 1080}, {1920, 1080}, "resetScale(andInitialSize: "},
        {"the same crop with the canvas already 1920x1080", true, {1920, 1080}, {}, crop(960, 540, 2), {1920, 1080},
         {1920, 1080}, ""},
        {"deleting the crop restores the size before it", true, {1920, 1080}, {},
         qtr::CropAreaState::deleteAndRevertTo({1280, 720}, owner, {}), {1280, 720}, {1280, 720},
         "deleteCropArea(restoreFrom: "},
        {"a fractional crop: the composition takes it as it is, the settings rounded", false, {1280, 720}, {},
         crop(639.75, 359.75, 2), {1279.5, 719.5}, {1280, 720}, "resetScale(andInitialSize: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qtr::UserDefaults::standard().set("makeWidthMultipleOf", c.widthMultiple);
        setOutput(c.canvasBefore, std::nullopt);
        ASSERT_EQ(renderer->canvasSize(), c.canvasBefore);
        const int layerActionsBefore = *c.layerAction ? actionsContaining(c.layerAction) : 0;
        const int resizesBefore = actionsContaining("changeVideoSettings(");
        const int layoutsBefore = renderer->layoutsPerformed();
        // What the change must lead to; the checks below say which part did not come.
        auto reached = [&] {
            return renderer->canvasSize() == c.canvasAfter && layerRenderer() == c.settingsAfter &&
                   renderer->layoutsPerformed() >= layoutsBefore + 1 &&
                   (!*c.layerAction || actionsContaining(c.layerAction) >= layerActionsBefore + 1) &&
                   (c.canvasAfter == c.canvasBefore || stored() == c.settingsAfter);
        };
        if (c.target) setOutput(*c.target, std::nullopt, reached);
        if (c.crop) setOutput(std::nullopt, c.crop, reached);
        EXPECT_EQ(renderer->canvasSize(), c.canvasAfter);
        EXPECT_EQ(layerRenderer(), c.settingsAfter);
        EXPECT_GE(renderer->layoutsPerformed(), layoutsBefore + 1) << "every adjustment lays out";
        if (c.canvasAfter == c.canvasBefore) {
            EXPECT_EQ(actionsContaining("changeVideoSettings("), resizesBefore) << "nothing resized";
        } else {
            EXPECT_EQ(stored(), c.settingsAfter);
        }
        // (A delete is seen twice: the stored settings change before the crop goes.)
        if (*c.layerAction) {
            EXPECT_GE(actionsContaining(c.layerAction), layerActionsBefore + 1);
        }
    }
}

// A simple preset's "Display" layer asking for an area gives the canvas the size that area was
// chosen on, before any crop is stored; the same request in an advanced preset changes nothing.
TEST_F(RendererCanvasTest, ASimplePresetsDisplayAreaRequestSizesTheCanvas) {
    setOutput(qtr::Size{1280, 720}, std::nullopt);
    const qtr::CropAreaState request(qtr::RectWithBacking({{0, 0}, {640, 360}}, 1, true), QUuid::createUuid(),
                                     qtr::Size{1024, 576}, {});
    ASSERT_TRUE(request.isSetCropAreaRequest());
    InputSpecificationState display(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
    display.setParameter("enabled", "false");
    display.setParameter("cropArea", *request.base64JSON());
    PresetLayer layer(QUuid::createUuid(), 4, "Display", false, InputSpecification(display), {});
    main->post([&, layer] {
        store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(), PresetAction::AddLayer{layer}));
    });
    ASSERT_TRUE(main->runUntil([&] { return store->getState().presets.selectedPreset()->layerWithName("Display").has_value(); }, 10s));
    adjustmentsOver();
    EXPECT_EQ(renderer->canvasSize(), (qtr::Size{1280, 720})) << "an advanced preset keeps its size";
    main->post([&] {
        store->dispatch(PresetStoreAction::preset(*store->getState().presets.selectedPreset(),
                                                  PresetAction::SetMode{PresetMode::simple}));
    });
    ASSERT_TRUE(main->runUntil([&] { return renderer->canvasSize() == qtr::Size{1024, 576}; }, 5s))
        << renderer->canvasSize().width << "x" << renderer->canvasSize().height;
    EXPECT_EQ(layerRenderer(), (qtr::Size{1024, 576}));
}

TEST_F(RendererCanvasTest, ASizeTheCompositorCannotTakeLeavesEverythingAtTheOldSize) {
    setOutput(qtr::Size{1280, 720}, std::nullopt);
    const auto before = stored();
    for (const qtr::Size bad : {qtr::Size{0, 720}, qtr::Size{std::nan(""), 720}, qtr::Size{40000, 720}}) {
        auto p = projection(bad);
        EXPECT_EQ(adjust(p), 1);
        EXPECT_EQ(renderer->canvasSize(), (qtr::Size{1280, 720}));
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(layerRenderer(), (qtr::Size{1280, 720}));
    }
    EXPECT_EQ(actionsContaining("resetScale("), 0);
}

TEST_F(RendererCanvasTest, AChangedOutputSizeInTheStoreResizesTheCanvas) {
    auto preset = *store->getState().presets.selectedPreset();
    main->post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeTargetFrameSize{{640, 360}})); });
    ASSERT_TRUE(main->runUntil([&] { return renderer->canvasSize() == qtr::Size{640, 360}; }, 5s));
    EXPECT_EQ(layerRenderer(), (qtr::Size{640, 360}));
}

// Adding a preset selects it while the renderer of the preset shown before still runs (it is
// replaced a moment later): the new preset's canvas size must not resize that renderer's canvas
// nor rescale its preset's layers. The steps are the application's own commands, one after the
// other: "Add Preset" (a 3840 x 2160 preset), "Remove Preset" of it, the undo of that, then
// choosing each preset in turn.
TEST_F(RendererOnVirtualClockTest, AnotherPresetsCanvasSizeLeavesThisPresetsLayersAsTheyAre) {
    start();
    advance(50ms);
    settle();
    const auto shown = *store->getState().presets.selectedPreset();
    ASSERT_EQ(renderer->canvasSize(), (qtr::Size{320, 180}));
    auto undo = std::make_shared<UndoManager>();
    main->post([&] { store->setUndoManager(undo); });
    main->runUntilIdle();

    auto desk = [&]() -> std::optional<Preset> {
        for (const auto& p : store->getState().presets.presets)
            if (p.name == "Desk") return p;
        return std::nullopt;
    };
    struct Step {
        const char* what;
        std::function<void()> run;
        const char* selectedAfter;
    };
    const std::vector<Step> steps = {
        {"Add Preset", [&] { presetedits::add(*store, "Desk"); }, "Desk"},
        {"Remove Preset of the new one",
         [&] { PresetListProjection(*store, store->getState()).removePreset("Remove Preset"); }, "Render"},
        {"undo of the removal", [&] { undo->undo(); }, "Desk"},
        {"choosing the first preset", [&] { store->dispatch(PresetStoreAction(PresetStoreAction::Select{shown})); }, "Render"},
        {"choosing the new preset", [&] { store->dispatch(PresetStoreAction(PresetStoreAction::Select{*desk()})); }, "Desk"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto adjustments = renderer->adjustmentNumber();
        main->post(step.run);
        // Each step changes the selected preset's size, which the renderer answers with one adjustment.
        ASSERT_TRUE(main->runUntil([&] { return renderer->adjustmentNumber() > adjustments; }, 5s));
        advance(20ms);
        const auto state = store->getState();
        ASSERT_EQ(state.presets.selectedPreset()->name, step.selectedAfter);
        const Preset* first = state.presets.findPreset(shown.id);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first->layers.size(), shown.layers.size());
        for (std::size_t i = 0; i < shown.layers.size(); ++i)
            EXPECT_EQ(first->layers[i].transform, shown.layers[i].transform)
                << first->layers[i].name << ": " << first->layers[i].transform.description() << " was "
                << shown.layers[i].transform.description();
        EXPECT_EQ(renderer->canvasSize(), (qtr::Size{320, 180}));
        if (const auto added = desk()) {
            EXPECT_EQ(added->renderSettings.videoSettings.targetFrameSize(), (qtr::Size{3840, 2160}));
        }
    }
}

// The same at the start: a renderer that starts while another preset is selected (one just
// added, "Add Preset" of a 3840 x 2160 preset) takes its canvas, and the layer renderer its
// size and rate, from its own preset, and leaves its preset's layers as they are.
TEST_F(RendererOnVirtualClockTest, StartingWhileAnotherPresetIsSelectedTakesThisPresetsCanvas) {
    const auto own = *store->getState().presets.selectedPreset();
    main->post([&] { presetedits::add(*store, "Desk"); });
    ASSERT_TRUE(main->runUntil([&] { return store->getState().presets.selectedPreset()->name == "Desk"; }, 5s));
    ASSERT_EQ(store->getState().presets.selectedPreset()->renderSettings.videoSettings.targetFrameSize(),
              (qtr::Size{3840, 2160}));
    main->post([&] {
        auto desk = *store->getState().presets.selectedPreset();
        auto settings = desk.renderSettings.videoSettings;
        settings.setTargetFrameRate(60);
        store->dispatch(PresetStoreAction::preset(desk, PresetAction::ChangeVideoSettings{settings}));
    });
    main->runUntilIdle();

    start();
    advance(50ms);
    settle();
    EXPECT_EQ(renderer->canvasSize(), (qtr::Size{320, 180}));
    const auto settings = renderer->periodicRenderer()->settings();
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->targetFrameSize(), (qtr::Size{320, 180}));
    EXPECT_EQ(settings->targetFrameRate(), 30);
    const Preset* first = store->getState().presets.findPreset(own.id);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->renderSettings.videoSettings.targetFrameSize(), (qtr::Size{320, 180}));
    ASSERT_EQ(first->layers.size(), own.layers.size());
    for (std::size_t i = 0; i < own.layers.size(); ++i)
        EXPECT_EQ(first->layers[i].transform, own.layers[i].transform) << first->layers[i].name;
}

// A conductor whose every call fails.
class FailingConductor final : public Audio2Conductor {
public:
    qtr::Task<bool> hasAudioInput(PresetLayer) override { co_return false; }
    qtr::Task<void> addLayerAudio(PresetLayer) override { throw std::runtime_error("no output device"); }
    qtr::Task<void> removeLayerAudio(PresetLayer) override { throw std::runtime_error("no output device"); }
    qtr::Task<void> setVolumeAndMonitoring(PresetLayer) override { co_return; }
    qtr::Task<void> requestAudioConfigurationUpdate(std::string) override { co_return; }
    qtr::Task<void> setRateOfLayerAudio(QUuid, double) override { co_return; }
    qtr::Task<void> startAudioPreview() override { throw std::runtime_error("no sound server"); }
    void stopAudioPreview() override {}
};

class RendererWithoutSoundTest : public PresetRendererTest {
protected:
    void configure(PresetRendererEnvironment& env) override {
        env.conductor = [c = conductor] { return c; };
        env.userVisibleError = [this](const std::string& message) {
            std::lock_guard lock(mutex);
            errors.push_back(message);
        };
    }
    std::vector<std::string> errorsNow() {
        std::lock_guard lock(mutex);
        return errors;
    }
    std::shared_ptr<FailingConductor> conductor = std::make_shared<FailingConductor>();
    std::vector<std::string> errors;
};

TEST_F(RendererWithoutSoundTest, PicturesStillStartWithOneErrorAndAFailedAddIsShownOnce) {
    start();
    ASSERT_TRUE(main->runUntil([&] { return factory.source("red") && factory.source("green"); }, 5s));
    sendFrames();
    EXPECT_TRUE(shows(240, 50, {0, 255, 0, 255})) << "the pictures run without sound";
    auto start = errorsNow();
    ASSERT_EQ(start.size(), 1u) << (start.empty() ? "" : start.back());
    EXPECT_NE(start[0].find("no sound server"), std::string::npos);

    // A layer that can bring sound (the conductor leaves the others alone).
    PresetLayer layer(QUuid::createUuid(), 2, "display", false,
                      InputSpecification(sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen)),
                      qtr::ResponsiveLayerLayout3Transform(qtr::Size{320, 180}));
    std::atomic<bool> done{false};  // set on the actor the call ends on
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, PresetLayer l, std::atomic<bool>* d) -> qtr::Task<void> {
        co_await r->layerAudioNeedsToBeAdded(nullptr, l);
        d->store(true);
    }(renderer, layer, &done));
    ASSERT_TRUE(main->runUntil([&] { return done.load(); }, 5s));
    auto all = errorsNow();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].rfind("Failed to add audio to layer", 0), 0u) << all[1];
}

}  // namespace
}  // namespace dovovo
