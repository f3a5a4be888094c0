#include <gtest/gtest.h>

#include <QTest>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/StoreLog/StoreStateLoggingBin.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Views/DebugViews/GlobalsStateView.h"
#include "Dovovo6/Views/DebugViews/PresetLayerCAComposition.h"
#include "Dovovo6/Views/DebugViews/PresetLayerDebugView.h"
#include "Dovovo6/Views/DebugViews/PresetLayerDeviceInfo.h"
#include "Dovovo6/Views/DebugViews/PresetLayerUIStateDebugView.h"
#include "Dovovo6/Views/DebugViews/RenderingDebugView.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

using paneltest::makeLayer;
using paneltest::pumpUntil;
using paneltest::StoreFixture;
using S = OptionIndicator::State;
using qtr::platform::Layer;

TEST(DebugPanels, AnyOtherSynchroniserThanTheRealOneReadsNoPLS) {
    EXPECT_EQ(GlobalsStateView::forcedRenderLine(std::make_shared<NoOpPresetLayerSynchronization>(), 7), "NO PLS");
    EXPECT_EQ(GlobalsStateView::forcedRenderLine(nullptr, 0), "NO PLS");
}

TEST(DebugPanels, TheCanvasSizeHasNoFractionDigits) {
    const std::pair<qtr::Size, const char*> cases[] = {
        {{1919.6, 1080}, "Compositor canvasSize: 1920x1080"},
        {{0, 0}, "Compositor canvasSize: 0x0"},
        {{812.4, 600.5}, "Compositor canvasSize: 812x600"},
        {{1280, 720}, "Compositor canvasSize: 1280x720"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(RenderingDebugView::canvasSizeLine(size), text);
}

TEST(DebugPanels, TheAudioViewCountsTheContributionsAndWritesOneLineForEach) {
    const qtr::Screen screen(1, "Main Display", qtr::Rect(0, 0, 1920, 1080), 1.0, 0, 0, 0, 0);
    const auto lines = AudioDebuggingView::linesFor(
        "brisk-otter", {SCKitAudioContributorSpec::display(screen), SCKitAudioContributorSpec::applicationIds({"a.b", "c.d"}),
                        SCKitAudioContributorSpec::none(), SCKitAudioContributorSpec::none()});
    EXPECT_EQ(lines, (QStringList{"Audio Debugging View: (4)", "Using coordinator: Audio2Conductor: brisk-otter",
                                  "D: Main Display", "Apps: [\"a.b\", \"c.d\"]", "None"}));
    EXPECT_EQ(AudioDebuggingView::linesFor("x", {}),
              (QStringList{"Audio Debugging View: (0)", "Using coordinator: Audio2Conductor: x"}));
}

TEST(DebugPanels, SublayerLabelsNameTheLayerAndItsMask) {
    auto layer = makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture");
    const auto upper = layer.id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto lower = layer.id.toString(QUuid::WithoutBraces).toLower().toStdString();
    struct Case {
        std::optional<std::string> name;
        std::optional<std::optional<std::string>> mask;  // absent: no mask; inner: the mask's name
        const char* label;
    };
    const Case cases[] = {
        {"contentLayer", std::nullopt, "contentLayer"},
        {"contentLayer", std::optional<std::string>("m"), "contentLayer (Mask:m)"},
        {"contentLayer", std::optional<std::string>(), "contentLayer (Mask:)"},
        {upper, std::nullopt, "Picture"},
        {lower, std::nullopt, nullptr},  // only the exact text is the layer
        {std::nullopt, std::nullopt, "<no layer name>"},
    };
    for (const auto& c : cases) {
        auto sublayer = Layer::make(c.name);
        if (c.mask) sublayer->setMask(Layer::make(*c.mask));
        EXPECT_EQ(PresetLayerCAComposition::sublayerLabel(*sublayer, layer), c.label ? c.label : QString::fromStdString(lower));
    }
}

TEST(DebugPanels, DiscoveryTagsFollowTheLayerTypeAndOnlyTheExactTextTrue) {
    const FixedCaptureDeviceDirectory noDevices;
    auto image = makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture");
    EXPECT_EQ(
        PresetLayerDebugView::indicators(image, DiscoveryState::complete, true, noDevices),
        (std::vector<PresetLayerDebugView::Indicator>{
            {"Discovery Not Required", S::on}, {"Native Size: <none>", S::off}, {"Video", S::on}, {"Audio", S::off}}));

    auto windowState = sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
    windowState.setParameter("nativeFrameSize", "{640, 480}");
    auto window = makeLayer(windowState, 1, "Window");
    const std::pair<DiscoveryState, PresetLayerDebugView::Indicator> states[] = {
        {DiscoveryState::incomplete, {"Discovery Incomplete", S::off}},
        {DiscoveryState::started, {"Discovery Started", S::undetermined}},
        {DiscoveryState::complete, {"Discovery Complete", S::on}},
    };
    for (const auto& [state, first] : states) {
        const auto tags = PresetLayerDebugView::indicators(window, state, false, noDevices);
        ASSERT_EQ(tags.size(), 5u);
        EXPECT_EQ(tags[0], first);
        EXPECT_EQ(tags[1], (PresetLayerDebugView::Indicator{"Needs Discovery", S::off}));
        EXPECT_EQ(tags[2], (PresetLayerDebugView::Indicator{"Native Size: 640x480", S::on}));
        EXPECT_EQ(tags[4], (PresetLayerDebugView::Indicator{"Audio", S::on})) << "screen capture has sound";
    }
    const std::pair<std::optional<std::string>, bool> needs[] = {
        {"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}, {std::nullopt, false}};
    for (const auto& [value, expected] : needs) {
        auto state = window.specification.state();
        state.setParameter("needsDiscovery", value);
        EXPECT_EQ(PresetLayerDebugView::needsDiscoveryValue(makeLayer(state, 0, "W")), expected) << value.value_or("-");
    }
}

TEST(DebugPanels, DeviceLinesNameTheTypeAndSayWhatIsNotKnown) {
    const auto image = InputSpecificationState(LayerType::image());
    EXPECT_EQ(PresetLayerDeviceInfo::linesFor(image, qtr::Size{320, 240}, 0),
              (QStringList{"Type: Image", "Native Size From Device: 320x240", "Type: Image", "Use Display?: NO",
                           "Display: <not set>", "Crop Area: not set", "Frame Rate: 0.000000"}));
    auto window = sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow);
    window.setParameter("useSelected", "true");
    const auto lines = PresetLayerDeviceInfo::linesFor(window, std::nullopt, 29.97);
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"Type: Single Window", "Native Size From Device: <not set>",
                                            ".scKit: Single Window", "Use Display?: YES"}));
    EXPECT_EQ(lines.last(), "Frame Rate: 29.970000");
    const std::pair<LayerType, const char*> names[] = {
        {LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), "Entire Screen"},
        {LayerType::scKit(qtr::ScreenCaptureKind::applications), "Applications"},
        {LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen), "Selected Area"},
        {LayerType::avfDevice("cam-1"), "AVF Device cam-1"},
        {LayerType::keypress(), "Keypress"},
        {LayerType::uiSeparator2(), "Separator"},
        {LayerType::empty(), "Empty"},
    };
    for (const auto& [type, name] : names) EXPECT_EQ(PresetLayerDeviceInfo::typeName(type), name);
}

// A context with the fixture's store and a renderer of the do-nothing kind.
struct ContextFixture {
    StoreFixture fixture;
    std::shared_ptr<Dovovo6Store> store;
    ApplicationContext context;
    explicit ContextFixture(std::vector<PresetLayer> layers) : fixture(std::move(layers)) {
        store = std::shared_ptr<Dovovo6Store>(fixture.store.release());
        context.install(store);
        context.setRendering(std::make_shared<RenderingStore>(GlobalRenderingState()));
    }
    void installRenderer() {
        context.rendering()->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{
            std::make_shared<RendererForPreset>(QUuid::createUuid(), *store->getState().presets.selectedPreset(),
                                                std::make_shared<NoOpPresetLayerSynchronization>())}));
    }
};

TEST(DebugPanels, ACardShowsItsLayerEmptiesWhenTheLayerGoesAndItsDiscoverDispatchesNothingThen) {
    qtr::uitest::ensureApplication();
    ContextFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture"),
                      makeLayer(sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow), 1, "Window")});
    const auto preset = f.store->getState().presets.selectedPreset();
    const auto window = preset->layers.at(1);
    PresetLayerDebugView card(layerDebugProjection(*f.store, window.id), f.context.rendering());
    EXPECT_TRUE(card.isEmpty()) << "no renderer yet";
    f.installRenderer();
    ASSERT_TRUE(pumpUntil([&] { return !card.isEmpty(); }));
    const auto lines = card.lines();
    EXPECT_TRUE(lines.contains("Layer: Window - not selected")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("ID: " + window.id.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(lines.contains("Order: 1"));
    EXPECT_TRUE(lines.contains("Discovery Incomplete"));

    qtr::UserDefaults defaults(std::filesystem::temp_directory_path() / ("cards-" + std::to_string(::getpid()) + ".json"));
    auto bin = StoreStateLoggingBin::make(*f.store, 100, &defaults);
    const bool couldUndo = f.fixture.undo->canUndo();
    EXPECT_TRUE(card.requestDiscovery());
    ASSERT_EQ(bin->history().size(), 1u);
    EXPECT_NE(bin->history().front().action.find("setNeedsDiscovery"), std::string::npos) << bin->history().front().action;
    EXPECT_EQ(f.fixture.undo->canUndo(), couldUndo) << "no undo step";

    // Deleted while the card still shows it (the projection follows on a later turn).
    f.store->dispatch(PresetStoreAction::preset(*preset, PresetAction::RemoveLayer{window}));
    const auto logged = bin->history().size();
    EXPECT_FALSE(card.requestDiscovery());
    EXPECT_FALSE(card.stopDiscovery());
    EXPECT_EQ(bin->history().size(), logged) << "nothing dispatched for a layer that is gone";
    EXPECT_TRUE(pumpUntil([&] { return card.isEmpty(); }));
    EXPECT_FALSE(card.requestDiscovery());
    EXPECT_EQ(bin->history().size(), logged);
    std::filesystem::remove(defaults.filePath());
}

// The interface state in two columns side by side, the canvas's live state while it has one
// for the layer, and the transform under a divider naming its identifier.
TEST(DebugPanels, TheUIStateHasTwoColumnsFollowsTheLiveStateAndNamesTheTransform) {
    qtr::uitest::ensureApplication();
    StoreFixture f({makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture")});
    const auto layer = f.layer();
    auto& cache = PresetDebuggingStateCache::shared();
    cache.setUIState(layer.id, std::nullopt);
    PresetLayerUIStateDebugView view(layerDebugProjection(*f.store, layer.id), cache);
    view.resize(1000, 400);
    view.show();
    ASSERT_TRUE(pumpUntil([&] { return view.lines().contains("Responsive Transform"); })) << view.lines().join(" | ").toStdString();
    EXPECT_EQ(view.transformIDText(), layer.transform.id().toString(QUuid::WithoutBraces).toUpper());
    EXPECT_TRUE(view.lines().contains(view.transformIDText()));
    auto labelStarting = [&](const QString& prefix) -> QLabel* {
        for (auto* label : view.findChildren<QLabel*>())
            if (label->text().startsWith(prefix)) return label;
        return nullptr;
    };
    auto* frame = labelStarting("View Frame: ");
    auto* resizeStart = labelStarting("View @ Start of Resize: ");
    ASSERT_TRUE(frame && resizeStart);
    const QPoint left = frame->mapTo(&view, QPoint());
    const QPoint right = resizeStart->mapTo(&view, QPoint());
    EXPECT_EQ(left.y(), right.y()) << "the columns begin on one line";
    EXPECT_LT(left.x() + frame->width(), right.x() + 1);

    PresetLayerUIState live = layer.uiState;
    live.viewFrame = qtr::Rect{{10, 20}, {300, 200}};
    cache.setUIState(layer.id, live);
    view.refreshRealtimeUIState();
    const QString liveFrame = "View Frame: " + QString::fromStdString(live.viewFrame.descriptionWithAccuracy(0));
    EXPECT_TRUE(view.lines().contains(liveFrame)) << view.lines().join(" | ").toStdString();
    cache.setUIState(layer.id, std::nullopt);
    view.refreshRealtimeUIState();
    EXPECT_FALSE(view.lines().contains(liveFrame)) << "the stored state again";
}

TEST(DebugPanels, PanelsOpenedBeforeStartUpShowTheirDividersAndFillInLater) {
    qtr::uitest::ensureApplication();
    ApplicationContext context;
    GlobalsStateView globals(context.rendering(), context.optionalStore(), context.optionalGlobalRecordingStore(),
                             context.appState(), context.appStartupComplete);
    RenderingDebugView rendering(context.rendering(), context.optionalStore(), context.appStartupComplete);
    EXPECT_TRUE(globals.lines().contains("App"));
    EXPECT_TRUE(globals.lines().contains("Global Renderer"));
    EXPECT_FALSE(globals.lines().contains("Recording State: notRecording"));
    EXPECT_TRUE(rendering.lines().contains("Rendering"));
    EXPECT_TRUE(rendering.lines().contains("Render Frame: 0"));

    // Start-up makes the stores; a renderer comes.
    StoreFixture fixture({makeLayer(InputSpecificationState(LayerType::image()), 0, "Picture")});
    std::shared_ptr<Dovovo6Store> store(fixture.store.release());
    context.install(store);
    context.setRendering(std::make_shared<RenderingStore>(GlobalRenderingState()));
    context.setOptionalGlobalRecordingStore(std::make_shared<V6VideoRecordingStore>());
    context.appStartupComplete.send(true);
    context.rendering()->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{
        std::make_shared<RendererForPreset>(QUuid::createUuid(), *store->getState().presets.selectedPreset(),
                                            std::make_shared<NoOpPresetLayerSynchronization>())}));
    // No rendering owner here: the renderer block stays out, the rest fills in.
    EXPECT_TRUE(pumpUntil([&] { return globals.lines().contains("Transform Store, #0"); }))
        << globals.lines().join(" | ").toStdString();
    EXPECT_TRUE(globals.lines().contains("Recording State: notRecording"));
    EXPECT_TRUE(globals.lines().contains("Presenter Overlay: inactive"));
    EXPECT_FALSE(globals.lines().contains("NO PLS"));
    EXPECT_TRUE(pumpUntil([&] { return rendering.lines().contains("Compositor canvasSize: 0x0"); }))
        << rendering.lines().join(" | ").toStdString();
}

}  // namespace
}  // namespace dovovo
