#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include <unistd.h>

#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models2/store/tests/FakeTracer.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Synchronization/RenderedLayer/v6RenderedStreamLayer.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "platform/gpu/Compositor.h"
#include "platform/layertree/LayerSnapshot.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screencapture/tests/SharedMemoryUse.h"
#include "platform/screencapture/tests/TestWindow.h"
#include "Dovovo6/FrameSources/FrameSource/tests/FrameSourceTestSupport.h"
#include "QTRShared2/Utils/Statistics.h"
#include "platform/screencapture/wayland/PortalCapture.h"
#include "platform/screencapture/wayland/tests/FakePortal.h"
#include "platform/screencapture/wayland/tests/TestApplication.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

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

namespace {
// What the source reports to the synchroniser.
class ConnectionLog final : public FrameSourceConnectionEvents {
public:
    std::mutex mutex;
    std::vector<std::pair<std::string, QUuid>> events;
    void deviceConnected(const std::string&) override {}
    void deviceDisconnected(const std::string&) override {}
    void screenDisconnected(const QUuid& id) override { add("disconnected", id); }
    void screenConnectionChanged(const QUuid& id) override { add("connected", id); }
    void captureRefused(const QUuid& id, const std::string& title, const std::string& text) override {
        add(("refused: " + title).c_str(), id);
        std::lock_guard lock(mutex);
        texts.push_back(text);
    }
    std::vector<std::string> texts;
    std::vector<std::pair<std::string, QUuid>> seen() {
        std::lock_guard lock(mutex);
        return events;
    }

private:
    void add(const char* what, const QUuid& id) {
        std::lock_guard lock(mutex);
        events.emplace_back(what, id);
    }
};
}  // namespace

// The window is still listed when the filter is made but gone from the server when the stream
// starts (here: never there): the start fails, and the layer is reported as not connected, as
// for a stream that loses its window while it runs. Both ways of starting.
TEST_F(SCKitSourceTest, AWindowGoneBeforeItsStreamStartsIsReportedAsDisconnected) {
    for (const bool safeStartStop : {false, true}) {
        SCOPED_TRACE(safeStartStop ? "safe start and stop" : "ordinary start");
        Preferences::shared().setUseSafeSCKitStartStop(safeStartStop);
        auto state = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
        sckit::setSingleWindowInfo(state, {ScreenCaptureKind::singleWindow, {1}, {"Notes"}, {"org.example.Editor"}});
        sckit::setNativeFrameSize(state, qtr::Size{100, 100});
        state.setBoolParameter("enabled", true);
        auto layer = makeLayer("Window", state);
        auto source = make(layer);
        auto log = std::make_shared<ConnectionLog>();
        qtr::syncWait(source->setConnectionEventsHandler(log));
        qtr::syncWait(source->prepare(at(60)));
        ASSERT_NE(source->stream(), nullptr);
        qtr::syncWait(source->startFrameSource(false));
        EXPECT_FALSE(source->stream()->isRunning());
        EXPECT_EQ(log->seen(), (std::vector<std::pair<std::string, QUuid>>{{"disconnected", layer.id}}));
        qtr::syncWait(source->cleanupForDestruction());
    }
    Preferences::shared().setUseSafeSCKitStartStop(false);
}

// An update that finds the layer's chosen window gone (closed while the layer was hidden, so
// no running stream saw it go) reports the layer as not connected; a layer without a chosen
// window, or one already marked not connected, reports nothing.
TEST_F(SCKitSourceTest, AnUpdateThatFindsTheChosenWindowGoneReportsTheLayerDisconnected) {
    struct Case {
        const char* name;
        bool chosen;
        const char* connected;
        bool reported;
    };
    const Case cases[] = {{"chosen and connected", true, "true", true},
                          {"chosen, already not connected", true, "false", false},
                          {"no window chosen yet", false, "true", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
        if (c.chosen)
            sckit::setSingleWindowInfo(state, {ScreenCaptureKind::singleWindow, {1}, {"Notes"}, {"org.example.Editor"}});
        sckit::setNativeFrameSize(state, qtr::Size{100, 100});
        state.setBoolParameter("enabled", false);
        state.setParameter("isConnected", c.connected);
        auto layer = makeLayer("Window", state);
        windowPresent = true;
        auto source = make(layer);
        auto log = std::make_shared<ConnectionLog>();
        qtr::syncWait(source->setConnectionEventsHandler(log));
        qtr::syncWait(source->prepare(at(60)));
        windowPresent = false;
        qtr::syncWait(source->updateUsing(layer, {}, at(60)));
        EXPECT_EQ(source->stream(), nullptr);
        const std::vector<std::pair<std::string, QUuid>> expected =
            c.reported ? std::vector<std::pair<std::string, QUuid>>{{"disconnected", layer.id}}
                       : std::vector<std::pair<std::string, QUuid>>{};
        EXPECT_EQ(log->seen(), expected);
        qtr::syncWait(source->cleanupForDestruction());
    }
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
    fill.colour = CodableColor(dovovo::Color::sRGB(1.0, 0.5, 0.0, 0.5));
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
                                                "start find screen", "end find screen",
                                                "start resolve screen -> SCDisplay", "end resolve screen -> SCDisplay",
                                                "start resolve apps for mainBundleID (us)",
                                                "end resolve apps for mainBundleID (us)", "start make filter for screen",
                                                "end make filter for screen",
                                                "end create content filter", "start create SC config",
                                                "end create SC config", "start update configuration",
                                                "end update configuration", "start update content filter",
                                                "end update content filter", "start start source",
                                                "end start source", "end update sckit source"}));
    ASSERT_FALSE(spans.empty());
    // The filter's own steps lie inside "create content filter", every other step directly
    // inside the update.
    std::optional<TracingContext> filterSpan;
    for (const auto& span : spans)
        if (span.start.name == "create content filter") filterSpan = span.context;
    ASSERT_TRUE(filterSpan);
    const std::set<std::string> filterSteps = {"find screen", "resolve screen -> SCDisplay",
                                               "resolve apps for mainBundleID (us)", "make filter for screen"};
    for (std::size_t i = 1; i < spans.size(); ++i)
        EXPECT_EQ(spans[i].start.parent, filterSteps.contains(spans[i].start.name) ? *filterSpan : spans[0].context)
            << spans[i].start.name;
    EXPECT_EQ(afterOff, events.size()) << "spans while tracing is off";
}

// Where a global point lands in a screen-capture layer's content. The screens: the main one
// (1920 x 1080) and an 800 x 600 one whose bottom left lies at global (100, 50).
class ContentMappingTest : public SCKitSourceTest {
protected:
    void SetUp() override {
        SCKitSourceTest::SetUp();
        screens->setDisplays({display(70, {0, 0, 1920, 1080}, 444, true), display(72, {100, 430, 800, 600}, 556, false)});
    }
    qtr::Screen side() const {
        for (const auto& screen : qtr::Screen::screens())
            if (screen.displayID() == 72) return screen;
        throw std::runtime_error("no side screen");
    }
    PresetLayer captureLayer(ScreenCaptureKind kind, std::optional<qtr::CropAreaState> crop = std::nullopt) {
        auto state = kind == ScreenCaptureKind::singleWindow ? sckit::makeCaptureState(kind)
                                                              : sckit::makeCaptureState(side(), kind);
        sckit::setNativeFrameSize(state, qtr::Size{800, 600});
        state.setBoolParameter("enabled", true);
        if (crop) appearance::setCropArea(state, crop);
        return makeLayer("Capture", state);
    }
    static qtr::CropAreaState setCrop(qtr::Rect rect, qtr::Size canvas = {1920, 1080}) {
        return qtr::CropAreaState(qtr::RectWithBacking(rect, 1.0, false), QUuid::createUuid(), canvas,
                                  qtr::ResponsiveLayerLayout3Transform(qtr::Size{800, 600}));
    }
};

TEST_F(ContentMappingTest, GlobalPointsLandInTheContentOfTheScreenTheCropOrTheWindow) {
    using K = ScreenCaptureKind;
    const qtr::RectWithBacking wholeSide(qtr::Rect(0, 0, 800, 600), 1.0, false);
    const qtr::Rect crop(10, 10, 200, 100);
    const qtr::RectWithBacking window(qtr::Rect(300, 200, 640, 480), 2.0, false);
    // The same window as the capture reports it: from the top left of the main display.
    const qtr::RectWithBacking windowFromTop(qtr::Rect(300, 1080 - 200 - 480, 640, 480), 2.0, true);
    struct Row {
        std::string what;
        PresetLayer layer;
        std::optional<qtr::RectWithBacking> onScreen;  // what the synchroniser last saw
        qtr::Point global;
        std::optional<qtr::Point> content;  // none: no mapping
        qtr::RectWithBacking contentRect;
    };
    const std::vector<Row> rows = {
        {"entire screen", captureLayer(K::entireScreen), std::nullopt, {110, 60}, qtr::Point{10, 10}, wholeSide},
        {"entire screen, its top right corner", captureLayer(K::entireScreen), std::nullopt, {900, 650},
         qtr::Point{800, 600}, wholeSide},
        {"entire screen with a crop", captureLayer(K::entireScreen, setCrop(crop)), std::nullopt, {120, 70},
         qtr::Point{10, 10}, setCrop(crop).cropRect},
        {"area of a screen", captureLayer(K::cropRectOnScreen, setCrop(crop)), std::nullopt, {120, 70},
         qtr::Point{10, 10}, setCrop(crop).cropRect},
        {"a crop that is not set", captureLayer(K::entireScreen, setCrop(crop, {0, 0})), std::nullopt, {110, 60},
         qtr::Point{10, 10}, wholeSide},
        {"applications", captureLayer(K::applications), std::nullopt, {110, 60}, qtr::Point{10, 10}, wholeSide},
        {"window at scale 2", captureLayer(K::singleWindow), window, {310, 210}, qtr::Point{20, 20}, window},
        {"window seen from the top", captureLayer(K::singleWindow), windowFromTop, {310, 210}, qtr::Point{20, 20},
         windowFromTop},
        {"window not seen yet", captureLayer(K::singleWindow), std::nullopt, {310, 210}, std::nullopt, {}},
    };
    for (const auto& r : rows) {
        auto source = make(r.layer);
        const auto mapping = source->globalToContentTransform(r.onScreen);
        ASSERT_EQ(mapping.has_value(), r.content.has_value()) << r.what;
        if (!mapping) continue;
        const auto p = mapping->mouseTransform.apply(r.global);
        EXPECT_NEAR(p.x, r.content->x, 1e-9) << r.what;
        EXPECT_NEAR(p.y, r.content->y, 1e-9) << r.what;
        EXPECT_EQ(mapping->contentRect, r.contentRect) << r.what << ": " << mapping->contentRect.description();
        EXPECT_EQ(mapping->contentRect.isInQuadrant4, r.contentRect.isInQuadrant4) << r.what;
    }

    // No mapping without the layer's screen, or for a layer that captures no screen.
    auto gone = captureLayer(K::entireScreen);
    gone.specification.mutableState().setParameter("screen", std::nullopt);
    EXPECT_FALSE(make(gone)->globalToContentTransform(std::nullopt));
    auto sideLayer = captureLayer(K::entireScreen);
    removeAllScreens();
    EXPECT_FALSE(make(sideLayer)->globalToContentTransform(std::nullopt));
}

// A click on the side screen is drawn by its layer (half the screen's size) where the click
// was in the picture: 200 points right of the screen's left edge and 100 above its bottom,
// so at (100, 250) from the top left of the 400 x 300 layer.
TEST_F(ContentMappingTest, AClickAnimationIsDrawnWhereTheClickWas) {
    auto layer = captureLayer(ScreenCaptureKind::entireScreen);
    AnimationSettings settings = AnimationSettings::defaultLeft();
    settings.symbolName = "no.such.symbol.anywhere";  // a plain disc
    settings.color = CodableColor(dovovo::Color::sRGB(1, 0, 0));
    settings.timingFunctionName = "none";  // fully opaque from the start
    settings.scaling = 1;
    auto& state = layer.specification.mutableState();
    sckit::setLeftClickAnimationSettings(state, settings);
    sckit::setClickAnimations(state, true);
    layer.transform = qtr::ResponsiveLayerLayout3Transform(qtr::Size{400, 300});
    auto source = make(layer);

    constexpr int W = 400, H = 300;
    auto rendered = v6RenderedStreamLayer::make("click", "test");
    rendered->setFrame(qtr::Rect(0, 0, W, H));
    rendered->layoutIfNeeded();
    rendered->layoutSublayers();
    const double clock = 1000;
    rendered->setClock([clock] { return clock; });
    auto frames = std::make_shared<SynchronizedLayerInfo::FrameSubject>();
    auto info = SynchronizedLayerInfo::make(0, SyncProperties(QUuid::createUuid(), layer), frames, rendered,
                                            [] { return true; });
    info->setSource(source);
    const double seconds = info->handle(qtr::EventTapEvent{qtr::EventTapEvent::leftMouseDown, 0, {300, 150}});
    EXPECT_EQ(seconds, settings.duration);

    qtr::platform::CompositorOptions options;
    options.width = W;
    options.height = H;
    options.backend = qtr::platform::CompositorBackend::cpu;
    auto created = qtr::platform::makeCompositor(options);
    ASSERT_TRUE(created.compositor);
    auto target = qtr::platform::PixelBuffer::create(W, H);
    auto picture = created.compositor->render(qtr::platform::LayerSnapshot::capture(*rendered, clock + 0.1), target);
    created.compositor->flush();
    ASSERT_TRUE(picture);
    // Red, green, blue at (x, y) from the top left.
    auto pixel = [&](int x, int y) {
        const auto* px = picture->data() + static_cast<std::size_t>(y) * picture->stride() + static_cast<std::size_t>(x) * 4;
        return std::array<int, 3>{px[2], px[1], px[0]};
    };
    auto isRed = [&](int x, int y) {
        const auto p = pixel(x, y);
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    // The disc (35 points across) covers the click point and ends within its radius.
    EXPECT_TRUE(isRed(100, 250)) << "at the click: " << pixel(100, 250)[0] << "," << pixel(100, 250)[1] << ","
                                 << pixel(100, 250)[2];
    EXPECT_TRUE(isRed(100 + 12, 250) && isRed(100 - 12, 250) && isRed(100, 250 + 12) && isRed(100, 250 - 12));
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{100 + 25, 250}, {100 - 25, 250}, {100, 250 - 25},
                                                               {100, 50}, {300, 250}})
        EXPECT_FALSE(isRed(x, y)) << "beside the click at " << x << "," << y;
}

// After each update the source's named clock is "SCKit Audio " and the layer's name, with
// the stream's clock; a stop takes it away.
TEST_F(SCKitSourceTest, TheNamedClockFollowsUpdatesAndStop) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto layer = displayLayer();
    auto source = make(layer);
    qtr::syncWait(source->prepare(at(30)));
    auto named = [&](const std::string& name) {
        return main->runUntil([&] { return source->clock() && source->clock()->name() == name; }, std::chrono::seconds(5));
    };
    qtr::syncWait(source->updateUsing(layer, {}, at(30)));
    EXPECT_TRUE(named("SCKit Audio Display"));
    EXPECT_TRUE(source->clock()->clock()) << "a source with a stream has its clock";
    auto renamed = layer;
    renamed.name = "Renamed";
    qtr::syncWait(source->updateUsing(renamed, {}, at(30)));
    EXPECT_TRUE(named("SCKit Audio Renamed"));
    std::atomic<bool> stopped{false};
    qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<SCKitFrameSource> s, std::atomic<bool>* done) -> qtr::Task<void> {
        co_await s->stopFrameSource();
        *done = true;
    }(source, &stopped));
    EXPECT_TRUE(main->runUntil([&] { return stopped.load() && !source->clock(); }, std::chrono::seconds(5)));
    main->runUntilIdle();
    qtr::setMainQueue(nullptr);
}

// Display layers of one display and configuration read one capture through the X server's
// stream factory: the shared memory the server reads into stays that of one stream (its
// buffers and its read segment) however many layers there are. A layer that leaves does
// not stop the others.
TEST(X11CaptureStreams, DisplayLayersOfOneDisplayShareTheMemoryOfOneCapture) {
    const auto content = currentShareableContent();
    const auto* main = content.mainDisplay();
    ASSERT_NE(main, nullptr);
    StreamConfiguration config;
    config.width = static_cast<int>(main->frame.width);
    config.height = static_cast<int>(main->frame.height);
    config.minimumFrameInterval = SCKitFrameSource::minimumFrameInterval(30);
    // As a display layer leaves this process's windows out.
    const auto filter = CaptureFilter::display(main->displayID, {static_cast<std::int32_t>(getpid())});
    constexpr int layers = 12;
    struct Frames {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<int> counts = std::vector<int>(layers, 0);
        bool waitFor(const std::function<bool(const std::vector<int>&)>& done) {
            std::unique_lock lock(mutex);
            return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return done(counts); });
        }
    } frames;  // outlives the streams that count into it
    std::vector<std::shared_ptr<DisplayStream>> made;
    const std::size_t before = qtr::testing::sharedMemoryOfThisProcess();
    const auto factory = CaptureStreamFactory::x11();
    for (int i = 0; i < layers; ++i) {
        made.push_back(factory->makeStream(filter, config));
        made.back()->setSampleHandler([&frames, i](const CaptureSampleRef&) {
            std::lock_guard lock(frames.mutex);
            ++frames.counts[static_cast<std::size_t>(i)];
            frames.arrived.notify_all();
        });
        made.back()->start();
    }
    ASSERT_TRUE(frames.waitFor([](const auto& counts) {
        return std::all_of(counts.begin(), counts.end(), [](int n) { return n > 0; });
    }));
    const std::size_t screen = static_cast<std::size_t>(config.width) * static_cast<std::size_t>(config.height) * 4;
    EXPECT_LE(qtr::testing::sharedMemoryOfThisProcess() - before, static_cast<std::size_t>(config.queueDepth + 1) * screen);

    made.front()->stop();
    int last = 0;
    {
        std::lock_guard lock(frames.mutex);
        last = frames.counts.back();
    }
    made.back()->updateConfiguration(config);  // owes the layer a frame, changed or not
    EXPECT_TRUE(frames.waitFor([last](const auto& counts) { return counts.back() > last; }));
    EXPECT_TRUE(made.back()->isRunning());
    for (auto& stream : made) stream->stop();
}

// A display stream of the test server (its own screens, not the fakes), each frame prompting
// the next by drawing a window again: with statistics off its frames reach the
// synchroniser's stream and the rendered layer without a copy of the layer.
using TestServerSourceTest = FrameSourceTest;

TEST_F(TestServerSourceTest, DisplayFramesCopyNoLayerWhileStatisticsAreOff) {
    ASSERT_FALSE(qtr::Statistics::shared().enabled.load());
    ASSERT_FALSE(qtr::Screen::screens().empty());
    const auto screen = qtr::Screen::screens()[0];
    auto state = sckit::makeCaptureState(screen, ScreenCaptureKind::entireScreen);
    const auto frame = screen.frame();
    const double scale = screen.currentScreenScalingFactor(1.0);
    sckit::setNativeFrameSize(state, qtr::Size{frame.size.width * scale, frame.size.height * scale});
    state.setBoolParameter("enabled", true);
    auto layer = makeLayer("Display", state);
    Preset preset("P");
    preset.layers = {layer};
    auto source = run(SCKitFrameSource::create(preset, layer));
    qtr::testing::TestWindow window(20, 20, 120, 90, 0x204080, "copies");
    std::atomic<std::uint32_t> colour{0x204080};
    FramesThroughARecord record(source, layer, [&] { window.fill(colour.fetch_add(0x010203) + 0x010203); });
    qtr::VideoRenderSettings settings;
    settings.setTargetFrameRate(60);
    run(source->prepare(settings));
    run(source->startFrameSource(false));
    ASSERT_TRUE(source->haveStartedStream());
    ASSERT_TRUE(record.waitForFrames(*main, 2));
    EXPECT_EQ(record.copiesOverFrames(*main, 10), 0u);
    run(source->stopFrameSource());
}

namespace {
// The desktop's portal of a test, answering on a thread of its own: the source starts its
// stream on its own queue while the test waits for it.
class PortalOnItsThread {
public:
    explicit PortalOnItsThread(const std::function<void(qtr::testing::FakePortal&)>& setUp) {
        thread_.start();
        anchor_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &anchor_,
            [&] {
                fake_ = std::make_unique<qtr::testing::FakePortal>();
                setUp(*fake_);
            },
            Qt::BlockingQueuedConnection);
    }
    ~PortalOnItsThread() {
        QMetaObject::invokeMethod(&anchor_, [&] { fake_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    std::string service() const { return fake_->service(); }

private:
    QThread thread_;
    QObject anchor_;
    std::unique_ptr<qtr::testing::FakePortal> fake_;
};

// Streams that go through the test's portal.
class PortalStreams final : public CaptureStreamFactory {
public:
    explicit PortalStreams(PortalCaptureOptions options) : options_(std::move(options)) {}
    std::shared_ptr<DisplayStream> makeStream(const CaptureFilter& f, const StreamConfiguration& c) override {
        return std::make_shared<DisplayStream>(f, c, options_);
    }

private:
    PortalCaptureOptions options_;
};
}  // namespace

// A display layer whose capture the desktop refuses, or cannot give at all, is not connected
// and tells the person once, in an alert that says what is missing; both ways of starting.
TEST_F(SCKitSourceTest, ARefusedOrUnavailablePortalCaptureIsReportedOnceAsAnAlert) {
    qtr::testing::ensureCoreApplication();
    struct Case {
        const char* name;
        std::function<void(qtr::testing::FakePortal&)> portal;
        const char* title;
        const char* said;
    };
    const Case cases[] = {
        {"cancelled in the chooser", [](auto& p) { p.responses[QStringLiteral("Start")] = 1; },
         "Screen Recording permission not granted", "was cancelled"},
        {"refused", [](auto& p) { p.responses[QStringLiteral("SelectSources")] = 2; },
         "Screen Recording permission not granted", "was refused"},
        {"no screen-cast interface", [](auto& p) { p.hasScreenCast = false; }, "Screen recording is not available",
         "org.freedesktop.portal.ScreenCast"},
    };
    for (const auto& c : cases) {
        for (const bool safeStartStop : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (safeStartStop ? ", safe start and stop" : ", ordinary start"));
            Preferences::shared().setUseSafeSCKitStartStop(safeStartStop);
            PortalOnItsThread portal(c.portal);
            QTemporaryDir dir;
            auto tokens = std::make_shared<ScreenCastTokens>(dir.filePath("tokens.json").toStdString());
            auto portalStreams = std::make_shared<PortalStreams>(PortalCaptureOptions{{portal.service(), 5000, 5000}, tokens});
            auto layer = displayLayer();
            Preset preset("P");
            preset.layers = {layer};
            auto source = qtr::syncWait(SCKitFrameSource::create(preset, layer, [this] { return content(); }, portalStreams));
            auto log = std::make_shared<ConnectionLog>();
            qtr::syncWait(source->setConnectionEventsHandler(log));
            qtr::syncWait(source->prepare(at(60)));
            ASSERT_NE(source->stream(), nullptr);
            qtr::syncWait(source->startFrameSource(false));
            EXPECT_FALSE(source->stream()->isRunning());
            EXPECT_EQ(log->seen(), (std::vector<std::pair<std::string, QUuid>>{
                                       {"disconnected", layer.id}, {std::string("refused: ") + c.title, layer.id}}));
            ASSERT_EQ(log->texts.size(), 1u);
            EXPECT_NE(log->texts[0].find("\"Display\""), std::string::npos) << log->texts[0];
            EXPECT_NE(log->texts[0].find(c.said), std::string::npos) << log->texts[0];
            qtr::syncWait(source->cleanupForDestruction());
        }
    }
    Preferences::shared().setUseSafeSCKitStartStop(false);
}
