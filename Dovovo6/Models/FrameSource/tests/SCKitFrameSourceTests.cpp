#include <gtest/gtest.h>

#include "Dovovo6/Models/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;
using qtr::ScreenCaptureKind;
using namespace qtr::platform;

namespace {

// Streams that are made and never started: no X server needed.
class RecordingStreams final : public CaptureStreamFactory {
public:
    std::vector<std::pair<CaptureFilter, StreamConfiguration>> made;
    std::shared_ptr<DisplayStream> makeStream(const CaptureFilter& f, const StreamConfiguration& c) override {
        made.emplace_back(f, c);
        return std::make_shared<DisplayStream>(f, c);
    }
};

class SCKitSourceTest : public ModelTest {
protected:
    ShareableContent content() const {
        ShareableContent c;
        c.displays = {CaptureDisplay{70, "OUT-70", {0, 0, 1920, 1080}, true}};
        const CaptureApplication editor{"org.example.Editor", "Editor", 100};
        c.applications = {editor};
        if (windowPresent)
            c.windows = {CaptureWindow{4194311, std::string("Notes"), {10, 10, 800, 600}, 0, true, false, editor}};
        return c;
    }
    std::shared_ptr<SCKitFrameSource> make(const PresetLayer& layer, std::vector<PresetLayer> others = {}) {
        Preset preset("P");
        preset.layers = std::move(others);
        preset.layers.push_back(layer);
        return qtr::syncWait(SCKitFrameSource::create(preset, layer, [this] { return content(); }, streams));
    }
    PresetLayer displayLayer(std::int64_t order = 0) {
        auto state = sckit::makeCaptureState(qtr::Screen::screens()[0], ScreenCaptureKind::entireScreen);
        sckit::setNativeFrameSize(state, qtr::Size{1920, 1080});
        auto layer = makeLayer("Display", state);
        layer.order = order;
        return layer;
    }
    static qtr::VideoRenderSettings at(double fps) {
        qtr::VideoRenderSettings s;
        s.setTargetFrameRate(fps);
        return s;
    }
    bool windowPresent = true;
    std::shared_ptr<RecordingStreams> streams = std::make_shared<RecordingStreams>();
};

}  // namespace

TEST(SCKitFrameInterval, RateTimes105TruncatedAndClamped) {
    const std::vector<std::pair<double, std::int32_t>> cases = {
        {30, 31}, {60, 63}, {24, 25}, {29.97, 31}, {59.94, 62}, {120, 126}, {500, 126}, {0.2, 1}, {-3, 1}};
    for (auto [fps, timescale] : cases) {
        auto interval = SCKitFrameSource::minimumFrameInterval(fps);
        EXPECT_EQ(interval.value, 1) << fps;
        EXPECT_EQ(interval.timescale, timescale) << fps;
    }
}

TEST_F(SCKitSourceTest, PrepareBuildsTheStreamFromTheLayer) {
    auto layer = displayLayer();
    layer.specification.mutableState().setParameter("showCursor", "true");
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(30)));
    ASSERT_EQ(streams->made.size(), 1u);
    auto [filter, config] = streams->made[0];
    EXPECT_EQ(filter.kind, CaptureFilter::Kind::display);
    EXPECT_EQ(filter.displayID, 70u);
    EXPECT_EQ(config.width, 1920);
    EXPECT_EQ(config.height, 1080);
    EXPECT_TRUE(config.showsCursor);
    EXPECT_EQ(config.minimumFrameInterval.timescale, 31);
    EXPECT_FALSE(source->haveStartedStream());
}

TEST_F(SCKitSourceTest, AMissingNativeSizeIsLoggedAndLeavesNoStream) {
    qtr::Logging::setEnabled(true);
    qtr::testing::LogCapture log("layers", qtr::log::Level::error);
    auto layer = displayLayer();
    layer.specification.mutableState().setParameter("nativeFrameSize", std::nullopt);
    auto source = make(layer);
    try {
        qtr::syncWait(source->prepare(at(30)));
        FAIL() << "prepare succeeded";
    } catch (const FrameSourceError& e) {
        EXPECT_EQ(e.code(), FrameSourceError::Code::noNativeFrameSizeInSpec);
    }
    EXPECT_TRUE(source->lastSCFilter().has_value());
    EXPECT_EQ(source->stream(), nullptr);
    EXPECT_TRUE(streams->made.empty());
    EXPECT_EQ(log.count("Failed to apply stream & filter: noNativeFrameSizeInSpec"), 1u);
}

TEST_F(SCKitSourceTest, AFoundWindowGivesItsOwnSizeAndAMissingOneNoStreamUntilItComes) {
    auto state = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
    sckit::setSingleWindowInfo(state, {ScreenCaptureKind::singleWindow, {1}, {"Notes"}, {"org.example.Editor"}});
    sckit::setNativeFrameSize(state, qtr::Size{100, 100});
    state.setBoolParameter("enabled", true);
    auto layer = makeLayer("Window", state);
    windowPresent = false;
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(60)));
    EXPECT_TRUE(source->previousUpdateYieldedEmptySingleWindowType());
    EXPECT_TRUE(streams->made.empty());
    EXPECT_EQ(source->currentConfiguration()->width, 100);

    windowPresent = true;
    qtr::syncWait(source->updateUsing(layer, {}, at(60)));
    ASSERT_EQ(streams->made.size(), 1u);
    EXPECT_EQ(streams->made[0].first.windowID, 4194311u);
    EXPECT_EQ(streams->made[0].second.width, 800);
    EXPECT_FALSE(source->previousUpdateYieldedEmptySingleWindowType());
}

TEST_F(SCKitSourceTest, UpdatesMakeANewStreamOnlyForANewConfigurationOrTarget) {
    auto layer = displayLayer();
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(30)));
    auto first = source->stream();
    SCKitAudioSyncInfo info;
    info.audioContributors = {layer};
    info.resolution.recordAllAudio = true;
    qtr::syncWait(source->updateUsing(layer, info, at(30)));
    EXPECT_EQ(source->stream(), first) << "nothing changed";
    auto renamed = layer;
    renamed.name = "Renamed";
    qtr::syncWait(source->updateUsing(renamed, info, at(30)));
    EXPECT_EQ(source->stream(), first) << "a name is no configuration";
    EXPECT_EQ(source->layerCopy().name, "Renamed");
    qtr::syncWait(source->updateUsing(renamed, info, at(60)));
    EXPECT_NE(source->stream(), first) << "another frame rate";
    auto cursor = renamed;
    cursor.specification.mutableState().setParameter("showCursor", sckit::showCursor(renamed.state()) ? "false" : "true");
    auto second = source->stream();
    qtr::syncWait(source->updateUsing(cursor, info, at(60)));
    EXPECT_NE(source->stream(), second) << "the cursor";
    auto third = source->stream();
    qtr::syncWait(source->updateUsing(cursor, {}, at(60)));
    EXPECT_NE(source->stream(), third) << "the layer no longer owns the sound";
    EXPECT_EQ(streams->made.size(), 4u);
}

TEST_F(SCKitSourceTest, OnlyTheLowestDisplayLayerOwnsTheSound) {
    auto back = displayLayer(0), front = displayLayer(1);
    auto backSource = make(back, {front});
    auto frontSource = make(front, {back});
    EXPECT_TRUE(backSource->shouldCaptureAudio());
    EXPECT_FALSE(frontSource->shouldCaptureAudio());
}
