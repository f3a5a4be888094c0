#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using L = PresetLayerAction;

namespace {

PresetLayer layerOf(LayerType type, qtr::Size initial, double scale = 1, std::string name = "L") {
    return PresetLayer(QUuid::createUuid(), 0, std::move(name), false, InputSpecification(InputSpecificationState(type)),
                       qtr::ResponsiveLayerLayout3Transform(initial, scale, scale));
}

PresetLayer keypressLayer(qtr::Size initial, bool composeOntoCanvas = true) {
    auto layer = layerOf(LayerType::keypress(), initial, 1, "Keys");
    keypress::setComposeOntoCanvas(layer.specification.mutableState(), composeOntoCanvas);
    return layer;
}

// The model tests' fixed screens, handed to the reduction as the application store hands the
// connected ones.
ReductionContext withFixedScreens(qtr::Size renderSize = {0, 0}) {
    ReductionContext context;
    context.renderSizeInPixels = renderSize;
    context.screens = [] { return qtr::Screen::screens(); };
    return context;
}

PresetLayer reduce(const PresetLayer& layer, L::Case action, const ReductionContext& context = withFixedScreens()) {
    return qtrPresetLayerReducer(L(std::move(action)), layer, context);
}

void expectNear(qtr::Point actual, qtr::Point expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

qtr::Screen screenWithID(std::uint32_t id) {
    for (const auto& s : qtr::Screen::screens())
        if (s.displayID() == id) return s;
    throw std::runtime_error("no screen " + std::to_string(id));
}

std::optional<std::uint32_t> storedDisplayID(const PresetLayer& layer) {
    auto screen = sckit::decodeScreen(layer.state());
    if (!screen) return std::nullopt;
    return screen->displayID();
}

qtr::CropAreaState cropOf(const PresetLayer& owner) {
    return qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{100, 100}, {800, 450}}, 2, false), owner.id,
                              qtr::Size{1920, 1080}, owner.transform);
}

class LayerActionTest : public dovovo::testing::ModelTest {};

// ---- The transform cases: the worked examples of the canvas commands ----

struct TransformCase {
    std::string name;
    LayerType type;
    qtr::Size initial;
    double scale;
    std::optional<qtr::Size> native;  // discovered beforehand
    qtr::Size renderSize;             // the state's render size while reducing
    L::Case action;
    qtr::Point expectedScale;
    qtr::Size expectedInitial;
    std::optional<qtr::Point> expectedOffset;
};

TEST_F(LayerActionTest, TransformCasesFollowTheCanvasExamples) {
    const auto capture = LayerType::scKit(qtr::ScreenCaptureKind::entireScreen);
    const std::vector<TransformCase> cases{
        {"fit a 16:9 capture into a smaller canvas", capture, {1920, 1080}, 1, {}, {}, L::FitToCanvasSize{{1280, 720}},
         {2.0 / 3, 2.0 / 3}, {1920, 1080}, qtr::Point{0, 0}},
        {"fit a keypress layer ignores its aspect", LayerType::keypress(), {400, 100}, 1, {}, {},
         L::FitToCanvasSize{{1280, 720}}, {3.2, 7.2}, {400, 100}, qtr::Point{0, 0}},
        {"fit keeps scale 1 when one side already matches", capture, {1920, 1080}, 1, {}, {},
         L::FitToCanvasSize{{1280, 1080}}, {1, 1}, {1920, 1080}, qtr::Point{0, 0}},
        {"rescale keeps the displayed box for a square source", capture, {1280, 720}, 0.5, qtr::Size{1000, 1000}, {},
         L::RescaleTransformToFitPrevious{{1920, 1080}}, {0.36, 0.36}, {1000, 1000}, {}},
        {"rescale without a native size changes nothing", capture, {1280, 720}, 0.5, {}, {},
         L::RescaleTransformToFitPrevious{{1920, 1080}}, {0.5, 0.5}, {1280, 720}, {}},
        {"half the render width", capture, {1280, 720}, 1, {}, {1920, 1080}, L::SetSizeToPercent{0.5}, {0.75, 0.75},
         {1280, 720}, {}},
        {"a fraction above 1 counts as 1", capture, {1280, 720}, 1, {}, {1920, 1080}, L::SetSizeToPercent{1.5},
         {1.5, 1.5}, {1280, 720}, {}},
        {"no render size yet: no change", capture, {1280, 720}, 2, {}, {0, 0}, L::SetSizeToPercent{0.5}, {2, 2},
         {1280, 720}, {}},
        {"far corner of the free space", capture, {640, 360}, 1, {}, {}, L::SetPositionToUniformFromOrigin{{1, 1}, {1920, 1080}},
         {1, 1}, {640, 360}, qtr::Point{1280, 720}},
    };
    for (const auto& c : cases) {
        auto layer = layerOf(c.type, c.initial, c.scale);
        if (c.native) discovery::setNativeFrameSize(layer.specification.mutableState(), c.native);
        layer.transform.setPositionToUniformFromOrigin({0.25, 0.75}, {4000, 4000});
        const auto offsetBefore = layer.transform.offsetInPoints();
        const auto out = reduce(layer, c.action, withFixedScreens(c.renderSize));
        expectNear(out.transform.scale(), c.expectedScale, c.name + ": scale");
        EXPECT_EQ(out.transform.initialSize(), c.expectedInitial) << c.name;
        expectNear(out.transform.offsetInPoints(), c.expectedOffset.value_or(offsetBefore), c.name + ": offset");
        EXPECT_EQ(out.transform.realtimeOffsetInPoints(), (qtr::Point{0, 0})) << c.name;
    }
}

TEST_F(LayerActionTest, UpdateTransformReplacesTheWholeTransform) {
    auto layer = layerOf(LayerType::image(), {640, 480});
    qtr::ResponsiveLayerLayout3Transform given(qtr::Size{100, 50}, 3, 4);
    given.setPositionToUniformFromOrigin({0.5, 0.5}, {1000, 1000});
    const auto out = reduce(layer, L::UpdateTransform{given});
    EXPECT_EQ(out.transform.id(), given.id());
    EXPECT_EQ(out.transform.initialSize(), (qtr::Size{100, 50}));
    EXPECT_EQ(out.transform.scale(), (qtr::Point{3, 4}));
    EXPECT_EQ(out.transform.offsetInPoints(), given.offsetInPoints());
}

// ---- View frame on the canvas ----

class ViewFrameTest : public LayerActionTest {
protected:
    void SetUp() override {
        LayerActionTest::SetUp();
        views = std::make_shared<dovovo::testing::FixedViewSizes>();
    }
    ReductionContext onCanvas() const {
        auto context = withFixedScreens();
        context.viewSizes = views.get();
        context.captureDevices = deviceDirectory;
        return context;
    }
    std::shared_ptr<dovovo::testing::FixedViewSizes> views;
    Preset preset{"Canvas"};
};

TEST_F(ViewFrameTest, OnlyLayersDrawnOnTheCanvasGetAViewFrame) {
    struct Row {
        std::string name;
        PresetLayer layer;
        bool shown;
    };
    const std::vector<Row> rows{
        {"capture", layerOf(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), {640, 360}), true},
        {"camera", layerOf(LayerType::avfDevice("usb-0000:00:14.0-1"), {640, 360}), true},
        {"microphone only", layerOf(LayerType::avfDevice("alsa_input.usb-mic"), {640, 360}), false},
        {"image", layerOf(LayerType::image(), {640, 360}), true},
        {"keypress drawn on the canvas", keypressLayer({400, 100}, true), true},
        {"keypress kept off the canvas", keypressLayer({400, 100}, false), false},
        {"separator", layerOf(LayerType::uiSeparator2(), {0, 0}), false},
        {"empty", layerOf(LayerType::empty(), {0, 0}), false},
    };
    for (const auto& row : rows) {
        views->frames[row.layer.id] = qtr::Rect{{10, 20}, {300, 200}};
        views->asked = 0;
        const auto out = reduce(row.layer, L::UpdateLayerInViewSpace{preset, true, {1000, 800}}, onCanvas());
        if (!row.shown) {
            EXPECT_EQ(views->asked, 0) << row.name;
            EXPECT_EQ(out.uiState, row.layer.uiState) << row.name;
            continue;
        }
        EXPECT_EQ(out.uiState.viewFrame, (qtr::Rect{{10, 20}, {300, 200}})) << row.name;
        // Centre (160, 120) against the canvas centre (500, 400).
        EXPECT_EQ(out.uiState.midpointOffset, (qtr::Point{-340, -280})) << row.name;
        EXPECT_EQ(out.uiState.midpointOffsetSwiftUIAtStartOfDrag, (qtr::Point{-340, 280})) << row.name;
    }
}

TEST_F(ViewFrameTest, EndRealtimeDragCommitsTheGestureAndRefreshesTheFrame) {
    auto layer = layerOf(LayerType::image(), {640, 360});
    qtr::ResponsiveLayerLayout3Transform moved(qtr::Size{640, 360}, 1.5, 1.5);
    PresetLayerUIState ui;
    ui.realtimeTranslation = {5, -5};
    ui.midpointOffsetSwiftUIAtStartOfDrag = {77, 77};

    views->frames[layer.id] = qtr::Rect{{100, 100}, {200, 100}};
    const auto out = reduce(layer, L::EndRealtimeDrag{preset, moved, ui, {1000, 800}}, onCanvas());
    EXPECT_EQ(out.transform.id(), moved.id());
    EXPECT_EQ(out.transform.scale(), (qtr::Point{1.5, 1.5}));
    EXPECT_EQ(out.uiState.viewFrame, (qtr::Rect{{105, 95}, {200, 100}}));
    EXPECT_EQ(out.uiState.midpointOffsetSwiftUIAtStartOfDrag, (qtr::Point{-295, 255}));

    // The canvas has no rectangle for the layer: the gesture is still committed as given.
    views->frames.clear();
    const auto unplaced = reduce(layer, L::EndRealtimeDrag{preset, moved, ui, {1000, 800}}, onCanvas());
    EXPECT_EQ(unplaced.transform.id(), moved.id());
    EXPECT_EQ(unplaced.uiState, ui);
}

// ---- Names and single parameters ----

TEST_F(LayerActionTest, TheShownNameAndTheAutomaticNameAreSetApart) {
    auto layer = layerOf(LayerType::image(), {10, 10}, 1, "Logo");
    layer.userHasEditedName = true;
    layer.specification.modifyState([](InputSpecificationState& s) { s.setParameter("computedLayerName", "Image"); });

    const auto renamed = reduce(layer, L::ChangeNameAndSetEdited{"Brand", false});
    EXPECT_EQ(renamed.name, "Brand");
    EXPECT_FALSE(renamed.userHasEditedName);
    EXPECT_EQ(renamed.state().parameter("computedLayerName"), std::optional<std::string>("Image"));
    EXPECT_EQ(renamed.specification.stateUUID(), layer.specification.stateUUID());

    const auto computed = reduce(layer, L::SetComputedName{"Image 2"});
    EXPECT_EQ(computed.name, "Logo");
    EXPECT_TRUE(computed.userHasEditedName);
    EXPECT_EQ(computed.state().parameter("computedLayerName"), std::optional<std::string>("Image 2"));
}

TEST_F(LayerActionTest, AParameterWrittenWithItsOwnValueIsNoRecordedChange) {
    auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {10, 10});
    layer = reduce(layer, L::SetAudioEnabled{true});
    const auto same = reduce(layer, L::SetAudioEnabled{true});
    EXPECT_EQ(same.specification.stateUUID(), layer.specification.stateUUID());
    EXPECT_EQ(same.specification.lastStateHashValue(), layer.specification.lastStateHashValue());

    const auto changed = reduce(layer, L::SetAudioEnabled{false});
    EXPECT_EQ(changed.state().parameter("audioEnabled"), std::optional<std::string>("false"));
    EXPECT_NE(changed.specification.lastStateHashValue(), layer.specification.lastStateHashValue());

    // The radius is kept as given, negative included.
    EXPECT_EQ(reduce(layer, L::SetCornerRadius{-2.5}).state().parameter("cornerRadius"), std::optional<std::string>("-2.5"));
}

// ---- Display, crop and picked window ----

TEST_F(LayerActionTest, SetDisplayStoresItAndAlwaysRestartsDiscovery) {
    for (bool updateStack : {true, false}) {
        auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {1920, 1080});
        sckit::setDisplay(layer.specification.mutableState(), screenWithID(70), false);
        sckit::setDisplayStack(layer.specification.mutableState(), {});
        layer = reduce(layer, L::SetDiscoveryComplete{{1920, 1080}});

        const auto same = reduce(layer, L::SetDisplay{screenWithID(70), updateStack});
        EXPECT_EQ(same.state().parameter("discoveryState"), std::optional<std::string>("0"));
        EXPECT_EQ(same.state().parameter("needsDiscovery"), std::optional<std::string>("true"));

        const auto other = reduce(layer, L::SetDisplay{screenWithID(71), updateStack});
        EXPECT_EQ(storedDisplayID(other), 71u);
        EXPECT_EQ(other.state().parameter("needsDiscovery"), std::optional<std::string>("true"));
        const auto stack = sckit::displayStack(other.state());
        if (updateStack) {
            ASSERT_EQ(stack.size(), 1u);
            EXPECT_EQ(stack[0], screenWithID(71).screenInfo());
        } else {
            EXPECT_TRUE(stack.empty());
        }
    }
}

TEST_F(LayerActionTest, CropAndDisplayRestartsDiscoveryOnlyForAnotherDisplay) {
    struct Row {
        std::string name;
        std::optional<std::string> storedScreen;  // "screen" parameter before; none removes it
        std::uint32_t display;
        bool restarts;
    };
    auto base = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {1920, 1080});
    sckit::setDisplay(base.specification.mutableState(), screenWithID(70), false);
    const auto screen70 = base.state().parameter("screen");
    const std::vector<Row> rows{
        {"the same connected screen", screen70, 70, false},
        {"no display stored yet", std::nullopt, 70, true},
        {"another display", screen70, 71, true},
        {"a stored display that does not decode", std::string("@@not base64@@"), 70, true},
    };
    for (const auto& row : rows) {
        auto layer = base;
        layer.specification.mutableState().setParameter("screen", row.storedScreen);
        layer = reduce(layer, L::SetDiscoveryComplete{{1920, 1080}});
        const auto crop = cropOf(layer);
        const auto out = reduce(layer, L::SetCropAreaAndDisplay{crop, screenWithID(row.display)});
        EXPECT_EQ(appearance::cropArea(out.state()), crop) << row.name;
        EXPECT_EQ(storedDisplayID(out), row.display) << row.name;
        EXPECT_EQ(out.state().parameter("discoveryState"), std::optional<std::string>(row.restarts ? "0" : "2"))
            << row.name;
        EXPECT_EQ(out.state().parameter("needsDiscovery"), std::optional<std::string>(row.restarts ? "true" : "false"))
            << row.name;
    }
}

TEST_F(LayerActionTest, DeleteCropAreaRestoresOrResetsThePlacement) {
    auto owner = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen), {800, 600}, 2);
    owner.transform.setPositionToUniformFromOrigin({0.5, 0.5}, {1920, 1080});
    const auto crop = cropOf(owner);

    auto cropped = reduce(owner, L::SetCropAreaAndDisplay{crop, screenWithID(70)});
    cropped.transform = qtr::ResponsiveLayerLayout3Transform(qtr::Size{400, 300}, 3, 3);
    cropped.transform.setPositionToUniformFromOrigin({1, 1}, {1920, 1080});

    const auto restored = reduce(cropped, L::DeleteCropArea{crop});
    EXPECT_EQ(restored.transform.initialSize(), (qtr::Size{800, 600}));
    EXPECT_EQ(restored.transform.scale(), (qtr::Point{2, 2}));
    EXPECT_EQ(restored.transform.offsetInPoints(), owner.transform.offsetInPoints());

    const auto reset = reduce(cropped, L::DeleteCropArea{std::nullopt});
    EXPECT_EQ(reset.transform.offsetInPoints(), (qtr::Point{0, 0}));
    EXPECT_EQ(reset.transform.scale(), (qtr::Point{1, 1}));
    EXPECT_EQ(reset.transform.initialSize(), (qtr::Size{400, 300}));  // no native size: kept

    auto discovered = reduce(cropped, L::SetDiscoveryComplete{{1280, 720}});
    const auto native = reduce(discovered, L::DeleteCropArea{std::nullopt});
    EXPECT_EQ(native.transform.initialSize(), (qtr::Size{1280, 720}));

    for (const PresetLayer* out : {&restored, &reset, &native}) {
        EXPECT_FALSE(appearance::cropArea(out->state()));
        EXPECT_EQ(out->state().parameter("cropArea"), std::optional<std::string>(coding::base64("null")));
    }
}

TEST_F(LayerActionTest, PickedWindowIsStoredAndAsksForDiscovery) {
    auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), {640, 360});
    layer = reduce(layer, L::SetDiscoveryComplete{{640, 360}});
    const qtr::PickerResult pick{qtr::ScreenCaptureKind::singleWindow, {0x3a00007}, {"Terminal"}, {"org.example.term"}};
    const auto out = reduce(layer, L::SetSingleWindowInfo{pick});
    EXPECT_EQ(sckit::singleWindowInfo(out.state()), pick);
    EXPECT_EQ(out.state().parameter("needsDiscovery"), std::optional<std::string>("true"));
    EXPECT_EQ(out.state().parameter("discoveryState"), std::optional<std::string>("2"));  // untouched
    EXPECT_FALSE(out.specification == layer.specification);                               // a recorded change
}

// ---- Text and notifications ----

TEST_F(LayerActionTest, TextPaddingSetsTheFractionAndTheFontSizeItGives) {
    struct Row {
        double padding;
        std::string storedFraction;
        std::optional<std::string> fontSize;  // none: "textFontSize" left alone
    };
    // A keypress layer shown 200 high (100 × scale 2).
    const std::vector<Row> rows{
        {25, "0.25", "150"},
        {120, "1.2", "0"},  // more than the whole height: nothing left
        {-10, "-0.1", "200"},
        {40, "0.4", std::nullopt},  // 120 is what an unset size already reads as
    };
    for (const auto& row : rows) {
        auto layer = keypressLayer({400, 100});
        layer.transform = qtr::ResponsiveLayerLayout3Transform(qtr::Size{400, 100}, 2, 2);
        const auto out = reduce(layer, L::UpdateTextPadding{row.padding});
        EXPECT_EQ(out.state().parameter("textFontPaddingPercent"), std::optional<std::string>(row.storedFraction))
            << row.padding;
        EXPECT_EQ(out.state().parameter("textFontSize"), row.fontSize) << row.padding;
        EXPECT_FALSE(out.specification == layer.specification) << "the change is recorded: " << row.padding;
    }
    auto layer = keypressLayer({400, 100});
    EXPECT_EQ(reduce(layer, L::UpdateFontSize{-3}).state().parameter("textFontSize"), std::optional<std::string>("-3"));
}

TEST_F(LayerActionTest, NotificationsAreMatchedByIdOnly) {
    auto note = [](std::string id, std::string message) {
        LayerNotification n;
        n.id = std::move(id);
        n.message = std::move(message);
        return n;
    };
    auto ids = [](const PresetLayer& l) {
        std::vector<std::string> out;
        for (const auto& n : l.notifications) out.push_back(n.id + ":" + n.message);
        return out;
    };
    using V = std::vector<std::string>;
    auto layer = layerOf(LayerType::image(), {10, 10});
    layer = reduce(layer, L::AddNotification{note("a", "1"), false});
    layer = reduce(layer, L::AddNotification{note("b", "1"), false});
    layer = reduce(layer, L::AddNotification{note("a", "2"), false});
    EXPECT_EQ(ids(layer), (V{"a:1", "b:1", "a:2"}));

    layer = reduce(layer, L::AddNotification{note("a", "3"), true});
    EXPECT_EQ(ids(layer), (V{"b:1", "a:2", "a:3"}));

    // The replacement's own id decides; the named id stays when they differ.
    layer = reduce(layer, L::ReplaceNotification{"a", note("b", "4")});
    EXPECT_EQ(ids(layer), (V{"a:2", "a:3", "b:4"}));
    layer = reduce(layer, L::ReplaceNotification{"zzz", note("c", "5")});
    EXPECT_EQ(ids(layer), (V{"a:2", "a:3", "b:4", "c:5"}));

    layer = reduce(layer, L::DeleteNotification{"a"});
    layer = reduce(layer, L::DeleteNotification{"missing"});
    EXPECT_EQ(ids(layer), (V{"a:3", "b:4", "c:5"}));
}

TEST_F(LayerActionTest, DiscoveryReplacesAStoredSizeThatIsNoSize) {
    auto layer = layerOf(LayerType::avfDevice("usb-0000:00:14.0-1"), {640, 360});
    layer.specification.mutableState().setParameter("nativeFrameSize", "garbage");
    const auto out = reduce(layer, L::SetDiscoveryComplete{{0, 0}});
    EXPECT_EQ(out.state().sizeParameter("nativeFrameSize"), (qtr::Size{0, 0}));

    // The same size already stored is left exactly as written.
    layer.specification.mutableState().setParameter("nativeFrameSize", "{1280, 720}");
    const auto kept = reduce(layer, L::SetDiscoveryComplete{{1280, 720}});
    EXPECT_EQ(kept.state().parameter("nativeFrameSize"), std::optional<std::string>("{1280, 720}"));
}

TEST_F(LayerActionTest, DiscoveryCasesWriteTheirTargetStateFromAnyState) {
    using Params = std::map<std::string, std::optional<std::string>>;
    const std::string emptyList = coding::base64("[]");
    struct Row {
        std::string name;
        L::Case action;
        Params expected;  // parameters after the action; none: absent
    };
    const std::vector<Row> rows{
        {"started goes back from complete", L::SetDiscoveryStarted{},
         {{"discoveryState", "1"}, {"needsDiscovery", "false"}, {"pendingActions", std::nullopt}}},
        {"incomplete", L::SetDiscoveryIncomplete{},
         {{"discoveryState", "0"}, {"needsDiscovery", "false"}}},
        {"needs discovery keeps the state and writes the (empty) list", L::SetNeedsDiscovery{{}},
         {{"discoveryState", "2"}, {"needsDiscovery", "true"}, {"pendingActions", emptyList}}},
        {"disconnected", L::SetIsConnected{false}, {{"isConnected", "false"}, {"discoveryState", "2"}}},
        {"clearing adds the empty list", L::ClearPendingLayerActions{}, {{"pendingActions", emptyList}}},
    };
    for (const auto& row : rows) {
        auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {640, 360});
        layer = reduce(layer, L::SetDiscoveryComplete{{1920, 1080}});
        ASSERT_EQ(layer.state().parameter("discoveryState"), std::optional<std::string>("2"));
        const auto out = reduce(layer, row.action);
        for (const auto& [key, value] : row.expected) EXPECT_EQ(out.state().parameter(key), value) << row.name << ": " << key;
        EXPECT_EQ(out.state().parameter("nativeFrameSize"), layer.state().parameter("nativeFrameSize")) << row.name;
    }

    // Marking the waiting operations as run keeps them and is no recorded change.
    auto waiting = reduce(layerOf(LayerType::image(), {10, 10}),
                          L::MergePendingLayerActions{{PendingActionOperation{PendingActionOperation::Center{}}}});
    const auto run = reduce(waiting, L::SetPendingActionsRun{});
    EXPECT_EQ(run.state().parameter("pendingActions"), waiting.state().parameter("pendingActions"));
    EXPECT_TRUE(discovery::lastPendingActionRun(run.state()));
    EXPECT_EQ(run.specification.stateUUID(), waiting.specification.stateUUID());
    EXPECT_EQ(run.specification.lastStateHashValue(), waiting.specification.lastStateHashValue());

    // A frame source coming or going is the middleware's business; the layer only gets fresh hashes.
    for (const L::Case& c : std::vector<L::Case>{L::LayerFrameSourceCreated{}, L::LayerFrameSourceDestroyed{}}) {
        auto stale = waiting;
        stale.hashes.clear();
        const auto out = reduce(stale, c);
        EXPECT_EQ(out, stale);
        EXPECT_EQ(out.state().parameters(), stale.state().parameters());
        EXPECT_EQ(out.hashes.size(), 6u);
    }
}

TEST_F(LayerActionTest, DescriptionsNameTheCaseAndItsPayload) {
    const auto layer = layerOf(LayerType::image(), {10, 10});
    Preset p("Studio");
    LayerNotification n;
    n.id = "n1";
    struct Row {
        L::Case action;
        std::string text;
        bool exact;
    };
    const std::vector<Row> rows{
        {L::SetSingleWindowInfo{{qtr::ScreenCaptureKind::singleWindow, {7}, {"T"}, {}}}, "setSingleWindowInfo(info: ", false},
        {L::SetDisplay{screenWithID(71), false}, "setDisplay(screen: DELL U2720Q, updateDisplayStack: false)", true},
        {L::EndRealtimeDrag{p, layer.transform, {}, {10, 10}}, "endRealtimeDrag(preset: Studio, newTransform: ", false},
        {L::FitToCanvasSize{{1280, 720}}, "fitToCanvasSize(renderCanvasSize: ", false},
        {L::RescaleTransformToFitPrevious{{1280, 720}}, "rescaleTransformToFitPrevious(renderCanvasSize: ", false},
        {L::SetSizeToPercent{0.5}, "setSizeToPercent(uniformPercentValue: 0.5)", true},
        {L::SetCropAreaAndDisplay{cropOf(layer), screenWithID(71)}, "setCropAreaAndDisplay(selection: CropAreaState", false},
        {L::DeleteCropArea{std::nullopt}, "deleteCropArea(restoreFrom: nil)", true},
        {L::MergePendingLayerActions{{PendingActionOperation{PendingActionOperation::Center{}}}},
         "mergePendingOperations(ops: [center])", true},
        {L::UpdateLayerInViewSpace{p, true, {10, 10}}, "updateLayerInViewSpace(preset: Studio, updateStartOfDrag: true, ",
         false},
        {L::ExternalLayerReducer{"secret", {}}, "externalLayerReducer(code: ...)", true},
        {L::ExternalSpecReducer{"secret", {}}, "externalSpecReducer(code: ...)", true},
        {L::AddNotification{n, true}, "addNotification(notification: LayerNotification(id: \"n1\"", false},
        {L::ReplaceNotification{"n0", n}, "replaceNotification(notificationID: n0, with: ", false},
        {L::DeleteNotification{"n1"}, "deleteNotification(notificationID: n1)", true},
        {L::UpdateTextPadding{30}, "updateTextPadding(paddingFrom0to100: 30.0)", true},
        {L::ClearPendingLayerActions{}, "clearPendingOperations", true},
    };
    for (const auto& row : rows) {
        const auto text = L(row.action).description();
        if (row.exact)
            EXPECT_EQ(text, row.text);
        else
            EXPECT_EQ(text.rfind(row.text, 0), 0u) << text;
    }
}

// ---- Through the application store: undo steps, the view-size service, missing targets ----

class LayerActionStoreTest : public dovovo::testing::AppStoreFixture {
protected:
    PresetLayer layerNamed(const std::string& name) const {
        for (const auto& l : preset().layers)
            if (l.name == name) return l;
        throw std::runtime_error("no layer " + name);
    }
    // What an undo has to put back: the persisted form and the transient canvas state.
    struct Snapshot {
        std::string json;
        std::vector<PresetLayerUIState> ui;
        std::vector<std::string> notifications;
        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };
    Snapshot snapshot() const {
        Snapshot s{store->getState().presets.toJSON().dump(), {}, {}};
        for (const auto& l : preset().layers) {
            s.ui.push_back(l.uiState);
            for (const auto& n : l.notifications) s.notifications.push_back(n.id + ":" + n.message);
        }
        return s;
    }
    void loadPresetWithCaptureAndKeys() {
        Preset p("Main");
        p.mode = PresetMode::advanced;
        QTRPresetsState loaded;
        loaded.presets.push_back(p);
        loaded.selectedPresetID = p.id;
        store->dispatch(SetPresetsStateOntoStore(loaded));
        auto capture = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {640, 360}, 1, "Screen");
        sckit::setDisplay(capture.specification.mutableState(), screenWithID(70), false);
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::AddLayer{capture}));
        store->dispatch(PresetStoreAction::layer(preset(), capture, L::SetDiscoveryComplete{{1920, 1080}}));
        store->dispatch(PresetStoreAction::preset(preset(), PresetAction::AddLayer{keypressLayer({400, 100})}));
        store->dispatch(UIAction(UIAction::SetRenderSize{{1920, 1080}}));
    }
};

TEST_F(LayerActionStoreTest, EveryUndoableCaseIsOneStepThatUndoAndRedoReverseExactly) {
    main.onMain([&] {
        loadPresetWithCaptureAndKeys();
        ASSERT_FALSE(undo->canUndo());
        const auto screen = layerNamed("Screen");
        LayerNotification note;
        note.id = "warn";
        note.message = "Display disconnected";
        auto replacement = note;
        replacement.message = "Display reconnected";
        PresetLayerUIState dragged;
        dragged.realtimeTranslation = {3, 4};
        dragged.keepAspectRatio = false;

        struct Row {
            std::string undoName;
            std::string layer;
            L::Case action;
        };
        const std::vector<Row> rows{
            {"Pick Window", "Screen",
             L::SetSingleWindowInfo{{qtr::ScreenCaptureKind::singleWindow, {9}, {"Editor"}, {"org.example.editor"}}}},
            {"Set Screen", "Screen", L::SetDisplay{screenWithID(71), true}},
            {"Fit To Canvas", "Screen", L::FitToCanvasSize{{1280, 720}}},
            {"Rescale", "Screen", L::RescaleTransformToFitPrevious{{1280, 720}}},
            {"Size", "Screen", L::SetSizeToPercent{0.25}},
            {"Position", "Screen", L::SetPositionToUniformFromOrigin{{0.5, 0.5}, {1920, 1080}}},
            {"Crop", "Screen", L::SetCropAreaAndDisplay{cropOf(screen), screenWithID(70)}},
            {"Remove Crop", "Screen", L::DeleteCropArea{cropOf(screen)}},
            {"Move Layer", "Screen",
             L::EndRealtimeDrag{preset(), qtr::ResponsiveLayerLayout3Transform(qtr::Size{640, 360}, 2, 2), dragged,
                                {960, 540}}},
            {"Transform", "Screen", L::UpdateTransform{qtr::ResponsiveLayerLayout3Transform(qtr::Size{320, 180}, 1, 1)}},
            {"Reset", "Screen", L::ResetTransform{}},
            {"Warn", "Screen", L::AddNotification{note, false}},
            {"Reconnect", "Screen", L::ReplaceNotification{"warn", replacement}},
            {"Dismiss", "Screen", L::DeleteNotification{"warn"}},
            {"Text Padding", "Keys", L::UpdateTextPadding{25}},
            {"Font Size", "Keys", L::UpdateFontSize{64}},
            {"Rename", "Keys", L::ChangeNameAndSetEdited{"Typing", true}},
            {"Auto Name", "Typing", L::SetComputedName{"Keys (auto)"}},
            {"Corner Radius", "Typing", L::SetCornerRadius{12.5}},
            {"Audio", "Screen", L::SetAudioEnabled{false}},
            {"Scale", "Screen", L::ResetScale{qtr::Size{800, 450}}},
            {"Device", "Screen", L::SetAVDeviceID{"usb-0000:00:14.0-1"}},
            {"Edit Layer", "Screen", L::ExternalLayerReducer{"hide", [](PresetLayer& l) { l.order = 42; }}},
            {"Edit Source", "Screen",
             L::ExternalSpecReducer{"cursor", [](InputSpecification& spec) {
                                        spec.modifyState([](InputSpecificationState& st) { sckit::setShowCursor(st, false); });
                                    }}},
            {"Layer Type", "Screen", L::ChangeLayerType{LayerType::image(), {}}},
        };
        std::vector<std::string> names;
        for (const auto& row : rows) {
            const auto before = snapshot();
            step(PresetStoreAction::layer(preset(), layerNamed(row.layer), row.action), row.undoName);
            const auto after = snapshot();
            names.push_back(row.undoName);
            ASSERT_NE(after, before) << row.undoName << " changed nothing, so its undo proves nothing";
            EXPECT_EQ(undo->undoNames(), names);

            undo->undo();
            EXPECT_EQ(snapshot(), before) << "undo of " << row.undoName;
            EXPECT_EQ(undo->redoActionName(), row.undoName);
            undo->redo();
            EXPECT_EQ(snapshot(), after) << "redo of " << row.undoName;
            EXPECT_EQ(undo->undoNames(), names);
        }
    });
}

TEST_F(LayerActionStoreTest, SizeToPercentUsesTheStoresRenderSize) {
    main.onMain([&] {
        loadPresetWithCaptureAndKeys();
        store->dispatch(PresetStoreAction::layer(preset(), layerNamed("Screen"), L::SetSizeToPercent{0.5}));
        EXPECT_DOUBLE_EQ(layerNamed("Screen").transform.scale().x, 0.5 * 1920 / 640);
        store->dispatch(UIAction(UIAction::SetRenderSize{{0, 0}}));
        store->dispatch(PresetStoreAction::layer(preset(), layerNamed("Screen"), L::SetSizeToPercent{0.1}));
        EXPECT_DOUBLE_EQ(layerNamed("Screen").transform.scale().x, 0.5 * 1920 / 640);
    });
}

TEST_F(LayerActionStoreTest, TheStoreAnswersViewFramesAndViewSpaceUpdatesAreNeverUndoSteps) {
    main.onMain([&] {
        loadPresetWithCaptureAndKeys();
        const auto screen = layerNamed("Screen");
        const Preset shown = preset();
        store->setViewRectProvider([&](const Preset& p, const PresetLayer& l) -> std::optional<qtr::Rect> {
            if (p.id != shown.id || l.id != screen.id) return std::nullopt;
            return qtr::Rect{{0, 0}, {480, 270}};
        });
        ASSERT_EQ(store->reductionContext(store->getState()).viewSizes,
                  static_cast<const ViewSizeComputationService*>(store.get()));

        const auto action = PresetStoreAction::layer(shown, screen, L::UpdateLayerInViewSpace{shown, false, {960, 540}});
        EXPECT_FALSE(Dovovo6Store::isUndoable(action));
        step(action, "View Space");
        EXPECT_FALSE(undo->canUndo());
        EXPECT_EQ(layerNamed("Screen").uiState.viewFrame, (qtr::Rect{{0, 0}, {480, 270}}));
        EXPECT_EQ(layerNamed("Screen").uiState.midpointOffset, (qtr::Point{-240, -135}));

        // No canvas: no frame, and the layer's canvas state is left as it was.
        store->setViewRectProvider(nullptr);
        store->dispatch(PresetStoreAction::layer(shown, screen, L::UpdateLayerInViewSpace{shown, true, {100, 100}}));
        EXPECT_EQ(layerNamed("Screen").uiState.midpointOffset, (qtr::Point{-240, -135}));
    });
}

TEST_F(LayerActionStoreTest, BookkeepingLayerActionsAreNeverUndoStepsOnTheirOwn) {
    const Preset p("Main");
    const auto layer = layerOf(LayerType::image(), {10, 10});
    const std::vector<L::Case> bookkeeping{
        L::SetDiscoveryComplete{{10, 10}},   L::SetNeedsDiscovery{{}},      L::SetIsConnected{true},
        L::MergePendingLayerActions{{}},     L::UpdateLayerInViewSpace{p, true, {10, 10}},
        L::SetDiscoveryIncomplete{},         L::SetDiscoveryStarted{},      L::ClearPendingLayerActions{},
        L::SetPendingActionsRun{},           L::LayerFrameSourceCreated{}, L::LayerFrameSourceDestroyed{},
    };
    for (const auto& c : bookkeeping) {
        const L action(c);
        EXPECT_FALSE(Dovovo6Store::isUndoable(PresetStoreAction::layer(p, layer, c))) << action.description();
        // Sent by itself, or among other layers' actions, it counts as an edit.
        EXPECT_TRUE(Dovovo6Store::isUndoable(action)) << action.description();
        EXPECT_TRUE(Dovovo6Store::isUndoable(PresetStoreAction::preset(p, PresetAction::Layers{{layer}, {action}})))
            << action.description();
    }
    for (const L::Case& c : std::vector<L::Case>{L::SetDisplay{screenWithID(70), true}, L::ResetTransform{},
                                                 L::EndRealtimeDrag{p, layer.transform, {}, {10, 10}}})
        EXPECT_TRUE(Dovovo6Store::isUndoable(PresetStoreAction::layer(p, layer, c))) << L(c).description();
}

TEST_F(LayerActionStoreTest, EachStoreReducesViewFramesWithItsOwnCanvasWhileAnotherLives) {
    main.onMain([&] {
        loadPresetWithCaptureAndKeys();
        const auto screen = layerNamed("Screen");
        Dovovo6Store newer(store->getState());
        auto frameFrom = [&](const qtr::Rect& rect) {
            return [rect](const Preset&, const PresetLayer&) -> std::optional<qtr::Rect> { return rect; };
        };
        store->setViewRectProvider(frameFrom(qtr::Rect{{0, 0}, {480, 270}}));
        newer.setViewRectProvider(frameFrom(qtr::Rect{{10, 10}, {100, 50}}));
        const auto action = PresetStoreAction::layer(preset(), screen, L::UpdateLayerInViewSpace{preset(), false, {960, 540}});
        store->dispatch(action);
        newer.dispatch(action);
        EXPECT_EQ(layerNamed("Screen").uiState.viewFrame, (qtr::Rect{{0, 0}, {480, 270}}));
        EXPECT_EQ(newer.layer(preset().id, screen.id)->uiState.viewFrame, (qtr::Rect{{10, 10}, {100, 50}}));

        // The older store going away leaves the newer one with its own canvas.
        store.reset();
        newer.setViewRectProvider(frameFrom(qtr::Rect{{20, 20}, {100, 50}}));
        newer.dispatch(action);
        EXPECT_EQ(newer.layer(newer.getState().presets.selectedPreset()->id, screen.id)->uiState.viewFrame,
                  (qtr::Rect{{20, 20}, {100, 50}}));
    });
}

TEST_F(LayerActionStoreTest, ActionsForAMissingPresetOrLayerChangeNothingAndLog) {
    qtr::testing::LogCapture state(storelog::state(), qtr::log::Level::warning);
    main.onMain([&] {
        loadPresetWithCaptureAndKeys();
        const auto ghostLayer = layerOf(LayerType::image(), {10, 10}, 1, "Ghost");
        const Preset ghostPreset("Elsewhere");
        const std::vector<L::Case> actions{
            L::SetDisplay{screenWithID(71), true},       L::FitToCanvasSize{{1280, 720}},
            L::SetSizeToPercent{0.5},                   L::DeleteCropArea{std::nullopt},
            L::UpdateTextPadding{10},                   L::UpdateLayerInViewSpace{preset(), true, {10, 10}},
            L::RescaleTransformToFitPrevious{{10, 10}},
        };
        const auto before = snapshot();
        for (const auto& a : actions) {
            step(PresetStoreAction::layer(preset(), ghostLayer, a), "Ghost Layer");
            step(PresetStoreAction::layer(ghostPreset, layerNamed("Screen"), a), "Ghost Preset");
        }
        EXPECT_EQ(snapshot(), before);
    });
    const auto lines = state.lines();
    ASSERT_EQ(lines.size(), 14u);
    for (std::size_t i = 0; i < lines.size(); i += 2) {
        EXPECT_EQ(lines[i].rfind("*** COULD NOT FIND PRESETLAYER WITH ID: ", 0), 0u) << lines[i];
        EXPECT_NE(lines[i + 1].find("no preset with id"), std::string::npos) << lines[i + 1];
    }
}

}  // namespace
