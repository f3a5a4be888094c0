#include <gtest/gtest.h>

#include <unistd.h>

#include "Dovovo6/Models/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Synchronization/tests/FakeTracer.h"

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

TEST_F(SCKitSourceTest, UpdatesKeepTheStreamAndApplyTheConfigurationOnlyWhenItChanged) {
    qtr::Logging::setEnabled(true);
    qtr::testing::LogCapture log("layers", qtr::log::Level::debug);
    auto layer = displayLayer();
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(30)));
    auto first = source->stream();
    SCKitAudioSyncInfo info;
    info.audioContributors = {layer};
    info.resolution.recordAllAudio = true;
    qtr::syncWait(source->updateUsing(layer, info, at(30)));
    auto renamed = layer;
    renamed.name = "Renamed";
    qtr::syncWait(source->updateUsing(renamed, info, at(30)));
    EXPECT_EQ(source->layerCopy().name, "Renamed");
    qtr::syncWait(source->updateUsing(renamed, info, at(60)));
    EXPECT_EQ(source->stream()->configuration().minimumFrameInterval.timescale, 63);
    auto cursor = renamed;
    cursor.specification.mutableState().setParameter("showCursor", sckit::showCursor(renamed.state()) ? "false" : "true");
    qtr::syncWait(source->updateUsing(cursor, info, at(60)));
    EXPECT_EQ(source->stream()->configuration().showsCursor, sckit::showCursor(cursor.state()));
    EXPECT_EQ(source->stream(), first) << "one stream, changed while it lives";
    EXPECT_EQ(streams->made.size(), 1u);
    // Every update applies the filter; the configuration only when its hash changed (the
    // frame rate, the cursor), never for the same settings or a new name.
    EXPECT_EQ(log.count("Updating content filter.."), 4u);
    EXPECT_EQ(log.count("Updating configuration: Renamed"), 2u);
    EXPECT_EQ(log.count("Updating stream filter: (Whole display: "), 2u);
    EXPECT_EQ(log.count("Updating stream config: size: "), 2u);
    EXPECT_EQ(log.count(" & filter: (Whole display: "), 2u);
}

TEST(SCKitCaptureFilter, ContentFiltersBecomeCaptureFilters) {
    const CaptureApplication editor{"org.example.Editor", "Editor", 100}, us{"io.dovovo.Dovovo6", "Dovovo6", 7};
    const CaptureDisplay display{70, "OUT-70", {0, 0, 1920, 1080}, true};
    CaptureWindow window;
    window.windowID = 9;
    struct Case {
        const char* what;
        ContentFilter filter;
        std::optional<CaptureFilter> expected;
    };
    const Case cases[] = {
        {"nothing", ContentFilter{}, std::nullopt},
        {"window", {ContentFilter::Kind::desktopIndependentWindow, window, std::nullopt, {}}, CaptureFilter::window(9)},
        {"display without us", {ContentFilter::Kind::displayExcludingApplications, std::nullopt, display, {us}},
         CaptureFilter::display(70, {7})},
        {"display with us", {ContentFilter::Kind::displayExcludingApplications, std::nullopt, display, {}},
         CaptureFilter::display(70)},
        {"applications", {ContentFilter::Kind::displayIncludingApplications, std::nullopt, display, {editor}},
         CaptureFilter::applications(70, {100})},
    };
    for (const auto& c : cases) EXPECT_EQ(SCKitFrameSource::captureFilterFor(c.filter), c.expected) << c.what;
}

TEST_F(SCKitSourceTest, AColourBackgroundIsTheStreamsBackgroundOtherFillsAreClear) {
    auto layer = displayLayer();
    EXPECT_EQ(SCKitFrameSource::backgroundColor(layer.state()), 0u);
    ColourURLGradientOrSymbol fill;
    fill.contentType = ColourURLGradientOrSymbol::ContentType::Colour;
    fill.colour = CodableColor(Color::sRGB(1.0, 0.5, 0.0, 0.5));
    appearance::setBackground(layer.specification.mutableState(), fill);
    EXPECT_EQ(SCKitFrameSource::backgroundColor(layer.state()), 0x80804000u);  // premultiplied
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(30)));
    EXPECT_EQ(source->stream()->configuration().backgroundColor, 0x80804000u);
    fill.contentType = ColourURLGradientOrSymbol::ContentType::Gradient;
    appearance::setBackground(layer.specification.mutableState(), fill);
    EXPECT_EQ(SCKitFrameSource::backgroundColor(layer.state()), 0u);
}

TEST_F(SCKitSourceTest, ShowSelfInRecordingKeepsOurWindowsInTheDisplay) {
    auto& defaults = qtr::UserDefaults::standard();
    const auto before = defaults.object("showSelfInRecording");
    ShareableContent withUs = content();
    withUs.applications.push_back({"io.dovovo.Dovovo6", "Dovovo6", static_cast<std::int32_t>(getpid())});
    auto layer = displayLayer();
    defaults.set("showSelfInRecording", false);
    auto hidden = contentFilter(layer.state(), [&] { return withUs; });
    defaults.set("showSelfInRecording", true);
    auto shown = contentFilter(layer.state(), [&] { return withUs; });
    if (before) defaults.set("showSelfInRecording", *before); else defaults.remove("showSelfInRecording");
    EXPECT_EQ(SCKitFrameSource::captureFilterFor(hidden.filter),
              CaptureFilter::display(70, {static_cast<std::int32_t>(getpid())}));
    EXPECT_EQ(SCKitFrameSource::captureFilterFor(shown.filter), CaptureFilter::display(70));
}

TEST_F(SCKitSourceTest, OnlyTheLowestDisplayLayerOwnsTheSound) {
    auto back = displayLayer(0), front = displayLayer(1);
    auto backSource = make(back, {front});
    auto frontSource = make(front, {back});
    EXPECT_TRUE(backSource->shouldCaptureAudio());
    EXPECT_FALSE(frontSource->shouldCaptureAudio());
}

TEST_F(SCKitSourceTest, WithTracingOnAnUpdateRunsItsStepsInsideNestedSpans) {
    TracingSwitches switches;
    auto tracer = std::make_shared<FakeTracer>();
    installTracer(tracer);
    auto layer = displayLayer();
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(30)));
    tracer->clear();
    switches.set(true, false);
    qtr::syncWait(source->updateUsing(layer, {}, at(60)));  // a new rate: the configuration changes
    const auto events = tracer->events();
    const auto spans = tracer->spans();
    switches.set(false, false);
    qtr::syncWait(source->updateUsing(layer, {}, at(30)));
    const auto afterOff = tracer->events().size();
    installTracer(nullptr);

    EXPECT_EQ(events, (std::vector<std::string>{"start update sckit source", "start create content filter",
                                                "end create content filter", "start create SC config",
                                                "end create SC config", "start update configuration",
                                                "end update configuration", "start update content filter",
                                                "end update content filter", "start start source",
                                                "end start source", "end update sckit source"}));
    ASSERT_FALSE(spans.empty());
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_EQ(spans[i].start.parent, spans[0].context) << spans[i].start.name;
    EXPECT_EQ(afterOff, events.size()) << "spans while tracing is off";
}
