// The per-layer record: which frames it shows and announces, its texts, its release order,
// and its frame path racing the synchroniser's updates (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <thread>

#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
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
        for (int i = 0; i < 5; ++i) PLSActor::shared().sync([] {});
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
        PLSActor::shared().sync([&, i] {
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
