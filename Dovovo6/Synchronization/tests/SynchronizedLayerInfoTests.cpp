// The per-layer record: which frames it shows and announces, its texts, its release order,
// and its frame path racing the synchroniser's updates (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <thread>

#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models2/Layers/TransientRenderState.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"

namespace dovovo {
namespace {

using namespace std::chrono_literals;

PresetLayer layerOf(LayerType type, std::map<std::string, std::string> parameters) {
    InputSpecificationState state(type);
    for (auto& [k, v] : parameters) state.setParameter(k, v);
    return PresetLayer(QUuid::createUuid(), 0, "L", false, InputSpecification(state), {});
}

class SynchronizedLayerInfoTest : public ::testing::Test {
protected:
    std::shared_ptr<SynchronizedLayerInfo::FrameSubject> announced =
        std::make_shared<SynchronizedLayerInfo::FrameSubject>();
    std::mutex mutex;
    std::vector<std::string> journal;
    std::atomic<int> announcements{0};
    qtr::rx::Cancellable sub = announced->sink([this](const FrameReceived&) { ++announcements; });

    std::pair<std::shared_ptr<SynchronizedLayerInfo>, std::shared_ptr<testing::FakeSource>> make(const PresetLayer& layer) {
        auto info = SynchronizedLayerInfo::make(0, SyncProperties(QUuid::createUuid(), layer), announced,
                                                qtr::RenderedStreamLayer::make("L"));
        auto source = FrameSource::create<testing::FakeSource>(layer, &journal, &mutex);
        info->setSource(source);
        info->listenToFrames(source);
        return {info, source};
    }
    static void drainActor() {
        for (int i = 0; i < 5; ++i) PLSActor::of(*qtr::ActorFactory::processDefault()).sync([] {});
    }
};

// Each row: the layer, whether the presenter overlay is active, and whether the frame is
// shown (counted), announced, and remembered as the last on-screen rectangle.
TEST_F(SynchronizedLayerInfoTest, WhichFramesAreShownAndAnnounced) {
    struct Row {
        std::string what;
        PresetLayer layer;
        bool presenter;
        bool shown;
        bool announced;
    };
    const std::vector<Row> rows = {
        {"camera under the presenter overlay", layerOf(LayerType::avfDevice("cam"), {{"enabled", "true"}}), true, false, true},
        {"camera kept out of the overlay", layerOf(LayerType::avfDevice("cam"), {{"enabled", "true"}, {"includedInPresenterOverlay", "false"}}), true, true, true},
        {"camera without the overlay", layerOf(LayerType::avfDevice("cam"), {{"enabled", "true"}}), false, true, true},
        {"screen under the overlay", layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {{"enabled", "true"}}), true, true, true},
        {"disabled layer", layerOf(LayerType::image(), {{"enabled", "false"}}), false, false, false},
    };
    for (const auto& row : rows) {
        announcements = 0;
        auto [info, source] = make(row.layer);
        info->setPresenterModeIsActive(row.presenter);
        qtr::CapturedFrame frame("x");
        frame.onScreenRect = qtr::RectWithBacking(qtr::Rect{{1, 2}, {3, 4}}, 1.0, true);
        source->send(std::nullopt);  // no frame: nothing at all
        source->send(frame);
        drainActor();
        EXPECT_EQ(info->frameCount(), row.shown ? 1 : 0) << row.what;
        EXPECT_EQ(announcements.load(), row.announced ? 1 : 0) << row.what;
        EXPECT_EQ(info->lastOnScreenRect().has_value(), row.announced) << row.what;
    }
}

// A source with application sound of its own, pulled `calls` times so far.
class SoundingSource final : public testing::FakeSource, public FrameSourceAudioStats {
public:
    using FakeSource::FakeSource;
    std::int64_t audioRenderCallCount() const override { return calls.load(); }
    std::atomic<std::int64_t> calls{0};
};

// The record samples the source's application-sound count at each frame it takes (the
// debug view's "AFrames"); a frame of a layer that is off, or no frame, samples nothing.
TEST_F(SynchronizedLayerInfoTest, AudioRenderCallsAreSampledAtEachTakenFrame) {
    auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {{"enabled", "true"}});
    auto info = SynchronizedLayerInfo::make(0, SyncProperties(QUuid::createUuid(), layer), announced,
                                            qtr::RenderedStreamLayer::make("L"));
    auto source = FrameSource::create<SoundingSource>(layer, &journal, &mutex);
    info->setSource(source);
    info->listenToFrames(source);
    source->calls = 480;
    source->send(qtr::CapturedFrame("x"));
    drainActor();
    EXPECT_EQ(info->audioFrameCount(), 480);
    EXPECT_EQ(info->frameCount(), 1);
    source->calls = 960;
    source->send(std::nullopt);
    drainActor();
    EXPECT_EQ(info->audioFrameCount(), 480) << "no frame, no sample";
    source->send(qtr::CapturedFrame("y"));
    drainActor();
    EXPECT_EQ(info->audioFrameCount(), 960);
    EXPECT_EQ(info->frameCount(), 2);
}

TEST_F(SynchronizedLayerInfoTest, TextsAndRelease) {
    auto placeholder = SynchronizedLayerInfo::empty();
    EXPECT_EQ(placeholder->description(), "SynchronizedLayerInfo(source: No Source, layerType: Empty");
    auto [info, source] = make(layerOf(LayerType::image(), {{"enabled", "true"}}));
    EXPECT_EQ(info->sourceDescription(), "Source: FakeSource, layerType: Image");
    EXPECT_EQ(info->subscriptionCount(), 1u);

    qtr::syncWait(info->stopAndReleaseSource());
    EXPECT_EQ(journal, (std::vector<std::string>{"stop L", "cleanup L"}));
    EXPECT_FALSE(info->source());
    EXPECT_EQ(info->subscriptionCount(), 0u);
    qtr::syncWait(info->stopAndReleaseSource());  // no source: nothing more happens
    EXPECT_EQ(journal.size(), 2u);

    auto layer = info->renderLayer();
    auto parent = qtr::platform::Layer::make();
    parent->addSublayer(layer);
    qtr::syncWait(info->releaseRenderLayer());
    EXPECT_FALSE(info->renderLayer());
    EXPECT_FALSE(layer->superlayer());
}

// The delivery thread reads the record while the actor rewrites it: every read must see one
// whole update (run under ThreadSanitizer in the sanitizer job).
TEST_F(SynchronizedLayerInfoTest, FramePathAgainstActorUpdates) {
    auto layer = layerOf(LayerType::avfDevice("cam"), {{"enabled", "true"}});
    auto [info, source] = make(layer);
    std::atomic<bool> done{false};
    std::thread frames([&, source = source] {
        qtr::CapturedFrame frame("x");
        while (!done.load()) source->send(frame);
    });
    int i = 0;
    for (; i < 300 || (announcements.load() < 100 && i < 200000); ++i) {
        PLSActor::of(*qtr::ActorFactory::processDefault()).sync([&, i] {
            auto copy = layer;
            copy.name = "L" + std::to_string(i);
            info->setLayerCopy(copy);
            info->setPresenterModeIsActive(i % 2 == 0);
            info->setLayerEnabled(i % 3 != 0);
        });
    }
    done = true;
    frames.join();
    drainActor();
    EXPECT_GT(announcements.load(), 0);
    EXPECT_EQ(info->properties().layerCopy.name, "L" + std::to_string(i - 1));
}

// The pointer path: clicks become click animations and the zoom key zooms, both at the
// mouse position mapped into the layer; everything else leaves the layer alone.
class PointerPathTest : public SynchronizedLayerInfoTest {
protected:
    void SetUp() override {
        main = std::make_shared<qtr::TestMainQueue>();
        qtr::setMainQueue(main);
        TransientRenderState::shared().setMouseLocationProvider([] { return qtr::Point{600, 700}; });
    }
    void TearDown() override {
        TransientRenderState::shared().setMouseLocationProvider({});
        main->runUntilIdle();
        qtr::setMainQueue(nullptr);
    }
    // A 400 x 200 point display layer showing content that lies at (100, 50, 800, 400) from the
    // top left of a 1080-point-high main display: a global point maps to half its offset.
    void build(std::map<std::string, std::string> parameters) {
        parameters["enabled"] = "true";
        auto presetLayer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), parameters);
        presetLayer.transform = qtr::ResponsiveLayerLayout3Transform(qtr::Size{400, 200});
        rendered = v6RenderedStreamLayer::make("pointer", "test");
        rendered->setBounds(qtr::Rect(0, 0, 400, 200));
        rendered->layoutIfNeeded();
        info = SynchronizedLayerInfo::make(0, SyncProperties(QUuid::createUuid(), presetLayer), announced, rendered,
                                           [this] { return granted.load(); });
        source = FrameSource::create<testing::ScreenLikeSource>(presetLayer, &journal, &mutex, 1080.0);
        info->setSource(source);
        info->listenToFrames(source);
        qtr::CapturedFrame frame("x");
        frame.onScreenRect = qtr::RectWithBacking(qtr::Rect(100, 50, 800, 400), 1.0, true);
        source->send(frame);
        drainActor();
        layerID = presetLayer.id;
    }
    // The global point (bottom-left origin) that lands on `inLayer`.
    static qtr::Point global(qtr::Point inLayer) { return {100 + inLayer.x * 2, 1080 - 450 + inLayer.y * 2}; }
    std::size_t animations() const {
        std::size_t n = 0;
        for (const auto& s : rendered->sublayers()) n += s->name() && s->name()->rfind("animation-", 0) == 0;
        return n;
    }
    void settleZoom(double scale) {
        main->runUntil([&] {
            drainActor();
            return rendered->currentContentScale() == scale;
        }, std::chrono::seconds(5));
    }
    std::shared_ptr<qtr::TestMainQueue> main;
    std::atomic<bool> granted{true};
    std::shared_ptr<v6RenderedStreamLayer> rendered;
    std::shared_ptr<SynchronizedLayerInfo> info;
    std::shared_ptr<testing::ScreenLikeSource> source;
    QUuid layerID;
};

TEST_F(PointerPathTest, ClicksBecomeAnimationsAtTheMappedPoint) {
    using E = qtr::EventTapEvent;
    struct Row {
        std::string what;
        std::map<std::string, std::string> parameters;
        bool granted;
        std::uint32_t type;
        qtr::Point at;  // in the layer
        bool animates;
    };
    const std::vector<Row> rows = {
        {"left click", {{"clickAnimations", "true"}}, true, E::leftMouseDown, {200, 50}, true},
        {"right click", {{"clickAnimations", "true"}}, true, E::rightMouseDown, {10, 190}, true},
        {"click beside the content", {{"clickAnimations", "true"}}, true, E::leftMouseDown, {450, 50}, false},
        {"click below the content", {{"clickAnimations", "true"}}, true, E::leftMouseDown, {200, -5}, false},
        {"animations off", {{"clickAnimations", "false"}}, true, E::leftMouseDown, {200, 50}, false},
        {"no input access", {{"clickAnimations", "true"}}, false, E::leftMouseDown, {200, 50}, false},
        {"key down", {{"clickAnimations", "true"}}, true, E::keyDown, {200, 50}, false},
        {"mouse up", {{"clickAnimations", "true"}}, true, 2, {200, 50}, false},
    };
    for (const auto& r : rows) {
        build(r.parameters);
        granted = r.granted;
        const double seconds = info->handle(E{r.type, 0, global(r.at)});
        EXPECT_EQ(animations(), r.animates ? 1u : 0u) << r.what;
        EXPECT_EQ(seconds, r.animates ? (r.type == E::leftMouseDown ? AnimationSettings::defaultLeft().duration
                                                                      : AnimationSettings::defaultRight().duration)
                                      : 0.0) << r.what;
        if (r.animates) {
            for (const auto& s : rendered->sublayers())
                if (s->name() && s->name()->rfind("animation-", 0) == 0) {
                    EXPECT_NEAR(s->position().x, r.at.x, 1e-9) << r.what;
                    EXPECT_NEAR(s->position().y, r.at.y, 1e-9) << r.what;
                }
        }
    }
    // Without a screen source, or without an on-screen rectangle, nothing happens.
    build({{"clickAnimations", "true"}});
    info->setSource(nullptr);
    info->handle(E{E::leftMouseDown, 0, global({200, 50})});
    EXPECT_EQ(animations(), 0u);
}

TEST_F(PointerPathTest, ZoomKeyZoomsInAndOutAndControlShowsTheMarker) {
    using E = qtr::EventTapEvent;
    build({{"zoomEnabled", "true"}, {"zoomAmount", "3"}});
    EXPECT_EQ(info->handle(E{E::flagsChanged, E::option, global({100, 50})}), 0.5);
    settleZoom(3.0);
    EXPECT_EQ(rendered->currentContentScale(), 3.0);
    EXPECT_NEAR(rendered->contentLayer()->anchorPoint().x, 0.25, 1e-9);
    EXPECT_NEAR(rendered->contentLayer()->anchorPoint().y, 0.25, 1e-9);
    auto state = TransientRenderState::shared().value(layerID);
    EXPECT_TRUE(state.zoomActive);
    EXPECT_EQ(state.mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{600, 700}));
    EXPECT_EQ(rendered->immediateMouseLayer()->opacity(), 0.0f);

    // Still held, now with Control: no new zoom, the marker shows at the mouse.
    EXPECT_EQ(info->handle(E{E::flagsChanged, E::option | E::control, global({300, 150})}), 0.0);
    drainActor();
    main->runUntilIdle();
    EXPECT_NEAR(rendered->contentLayer()->anchorPoint().x, 0.25, 1e-9);
    EXPECT_EQ(rendered->immediateMouseLayer()->opacity(), 1.0f);
    EXPECT_EQ(rendered->immediateMouseLayer()->position(), (qtr::Point{300, 150}));

    // Let go: back out, the start point kept.
    info->handle(E{E::flagsChanged, 0, global({300, 150})});
    settleZoom(1.0);
    EXPECT_EQ(rendered->contentLayer()->anchorPoint(), (qtr::Point{0.5, 0.5}));
    state = TransientRenderState::shared().value(layerID);
    EXPECT_FALSE(state.zoomActive);
    EXPECT_EQ(state.mouseInGlobalQuad1AtStartOfZoom, (qtr::Point{600, 700}));
    EXPECT_EQ(rendered->immediateMouseLayer()->opacity(), 0.0f);

    // Without "zoomEnabled" the zoom key does nothing at all.
    build({});
    info->handle(E{E::flagsChanged, E::option | E::control, global({100, 50})});
    drainActor();
    main->runUntilIdle();
    EXPECT_EQ(rendered->currentContentScale(), 1.0);
    EXPECT_EQ(rendered->immediateMouseLayer()->opacity(), 0.0f);
    EXPECT_FALSE(TransientRenderState::shared().value(layerID).zoomActive);
}

TEST(NoOpPresetLayerSynchronizationTest, KeepsOnlyTheSourcesFlagAndNeverPublishes) {
    NoOpPresetLayerSynchronization empty;
    int published = 0;
    auto a = empty.forceFrameRender().sink([&](std::monostate) { ++published; });
    auto b = empty.syncNumberPublisher().sink([&](std::int64_t) { ++published; });
    EXPECT_TRUE(qtr::syncWait(empty.sourcesEnabled()));
    qtr::syncWait(empty.setSourcesEnabled(false));
    EXPECT_FALSE(qtr::syncWait(empty.sourcesEnabled()));
    empty.requestForcedFrameRender();
    qtr::syncWait(empty.startSynchronizer(qtr::rx::CurrentValueSubject<std::shared_ptr<Audio2Conductor>>(nullptr).publisher(), {}));
    qtr::syncWait(empty.stopSynchronizer());
    EXPECT_FALSE(qtr::syncWait(empty.syncInfo(QUuid::createUuid())));
    EXPECT_EQ(published, 0);
}

// Who owns the captured sound among a preset's capture layers.
TEST(AudioOwnershipTest, OwnerTable) {
    auto capture = [](qtr::ScreenCaptureKind kind, std::string name, std::int64_t order) {
        auto l = layerOf(LayerType::scKit(kind), {{"captureKind", std::to_string(static_cast<int>(kind))}});
        l.name = std::move(name);
        l.order = order;
        return l;
    };
    auto s3 = capture(qtr::ScreenCaptureKind::entireScreen, "S3", 3);
    auto s1 = capture(qtr::ScreenCaptureKind::entireScreen, "S1", 1);
    auto s1b = capture(qtr::ScreenCaptureKind::cropRectOnScreen, "S1b", 1);
    auto win = capture(qtr::ScreenCaptureKind::singleWindow, "W", 0);
    auto apps = capture(qtr::ScreenCaptureKind::applications, "A", 0);
    auto cam = layerOf(LayerType::avfDevice("cam"), {});
    struct Row {
        const PresetLayer* layer;
        std::vector<PresetLayer> among;
        bool fallback;
        bool owner;
    };
    const std::vector<Row> rows = {
        {&s1, {s3, s1}, true, true},   {&s3, {s3, s1}, true, false},  {&s1, {s1, s1b}, true, true},
        {&s1b, {s1, s1b}, true, false}, {&s1b, {s1b, s1}, true, true}, {&win, {s1, win}, false, true},
        {&win, {s1, win}, true, false}, {&apps, {}, false, true},      {&cam, {s1, cam}, false, false},
        {&cam, {}, true, false},        {&s1, {s3}, true, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].layer->isSCKitAudioOwner(rows[i].among, rows[i].fallback), rows[i].owner) << "row " << i;

    SCKitAudioSyncInfo info{{s3, s1, win}, {}};
    info.resolution.recordAllAudio = true;
    EXPECT_EQ(info.audioOwnerNames(), "S1");
    EXPECT_EQ(info.debugDescription(), "SCKitAudioSyncInfo(audioContributors: S3,S1,W, resolution: " +
                                           info.resolution.description() + ")");
}

}  // namespace
}  // namespace dovovo
