#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"

namespace dovovo {
namespace {

using qtr::AskPermissionResponse;
using qtr::AskPermissionTarget;

class LayerOperationsTest : public testing::ModelTest {};

TEST_F(LayerOperationsTest, DiscoveryMarksAreRecordedChanges) {
    auto layer = testing::makeLayer("Cam", InputSpecificationState(LayerType::avfDevice("usb-0000:00:14.0-1")));
    layer.specification.mutableState().setParameter("needsDiscovery", std::nullopt);
    const auto before = layer.specification;
    layer.setDiscoveryIncomplete();
    EXPECT_EQ(layer.state().parameter("needsDiscovery"), "false");
    EXPECT_EQ(discovery::discoveryState(layer.state()), DiscoveryState::incomplete);
    layer.setNeedsDiscovery();
    EXPECT_EQ(layer.state().parameter("needsDiscovery"), "true");
    EXPECT_FALSE(layer.specification == before);  // recorded: the layer compares unequal
}

TEST_F(LayerOperationsTest, PendingActionsAreAppended) {
    auto layer = testing::makeLayer("L", InputSpecificationState(LayerType::image()));
    layer.addPendingActions({PendingActionOperation{PendingActionOperation::Center{}}});
    layer.addPendingActions({});
    layer.addPendingActions({PendingActionOperation{PendingActionOperation::FitToViewCanvas{{1280, 720}}}});
    const auto list = discovery::pendingActions(layer.state());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].caseName(), "center");
    EXPECT_EQ(list[1].caseName(), "fitToViewCanvas");
}

TEST_F(LayerOperationsTest, TransformResets) {
    auto layer = testing::makeLayer("L", InputSpecificationState(LayerType::image()),
                                    qtr::ResponsiveLayerLayout3Transform(qtr::Size{640, 480}, 2, 2));
    layer.transform.setPositionToUniformFromOrigin({0.1, 0.1}, {1920, 1080});
    layer.uiState.resizeScale = {3, 3};
    layer.uiState.realtimeTranslation = {4, 4};
    layer.uiState.realtimeTranslationSwiftUI = {4, -4};

    auto reset = layer;
    reset.resetTransform();
    EXPECT_EQ(reset.uiState.resizeScale, (qtr::Size{1, 1}));
    EXPECT_EQ(reset.uiState.realtimeTranslation, (qtr::Point{0, 0}));
    EXPECT_EQ(reset.uiState.realtimeTranslationSwiftUI, (qtr::Point{0, 0}));
    EXPECT_EQ(reset.transform.scale(), (qtr::Point{1, 1}));
    EXPECT_EQ(reset.transform.offsetInPoints(), (qtr::Point{0, 0}));

    auto sized = layer;
    sized.resetScale(qtr::Size{800, 600});
    EXPECT_EQ(sized.uiState.resizeScale, (qtr::Size{1, 1}));
    EXPECT_EQ(sized.transform.initialSize(), (qtr::Size{800, 600}));
    EXPECT_EQ(sized.uiState.realtimeTranslation, (qtr::Point{4, 4}));  // only the scale

    auto all = layer;  // no native size: scale reset, initial size kept
    all.resetAll();
    EXPECT_EQ(all.transform.scale(), (qtr::Point{1, 1}));
    EXPECT_EQ(all.transform.initialSize(), (qtr::Size{640, 480}));
    EXPECT_EQ(all.transform.offsetInPoints(), (qtr::Point{0, 0}));

    auto native = layer;
    native.specification.mutableState().setParameter("nativeFrameSize", "{1280, 720}");
    native.resetAll();
    EXPECT_EQ(native.transform.initialSize(), (qtr::Size{1280, 720}));
    EXPECT_EQ(native.uiState.resizeScale, (qtr::Size{1, 1}));
}

TEST_F(LayerOperationsTest, ChangingTheTypeAppliesIt) {
    auto layer = testing::makeLayer("L", InputSpecificationState(LayerType::image()));
    const auto before = layer.specification;
    layer.changeLayerType(LayerType::avfDevice("usb-0000:00:14.0-1"), {}, *deviceDirectory);
    EXPECT_EQ(layer.layerType(), LayerType::avfDevice("usb-0000:00:14.0-1"));
    EXPECT_EQ(layer.state().parameter("avDeviceID"), "usb-0000:00:14.0-1");
    EXPECT_FALSE(layer.specification == before);
}

TEST_F(LayerOperationsTest, NotificationsWithAndWithoutOverwrite) {
    auto note = [](std::string id, std::string message) {
        LayerNotification n;
        n.id = std::move(id);
        n.message = std::move(message);
        return n;
    };
    auto layer = testing::makeLayer("L", InputSpecificationState(LayerType::image()));
    layer.addNotification(note("a", "1"), false);
    layer.addNotification(note("b", "2"), false);
    layer.addNotification(note("a", "3"), false);
    layer.addNotification(note("c", "4"), true);  // not present: appended
    layer.addNotification(note("a", "5"), true);  // only the first "a" goes
    std::vector<std::string> messages;
    for (const auto& n : layer.notifications) messages.push_back(n.id + n.message);
    EXPECT_EQ(messages, (std::vector<std::string>{"b2", "a3", "c4", "a5"}));
}

TEST_F(LayerOperationsTest, PermissionsAreRecordedByKindOfLayer) {
    setDevices({testing::camera("cam", "Camera"), testing::microphone("mic", "Mic"), {"nothing", "Odd", false, false, false}});
    const std::vector<AskPermissionResponse> granted{AskPermissionResponse::authorized(AskPermissionTarget::screen),
                                                     AskPermissionResponse::authorized(AskPermissionTarget::camera),
                                                     {AskPermissionTarget::microphone, qtr::AskAuthorizationStatus{2}}};
    const auto screen = sckit::makeCaptureState(qtr::Screen::screens().front(), qtr::ScreenCaptureKind::entireScreen);
    auto camWithMic = InputSpecificationState(LayerType::avfDevice("cam"));
    camWithMic.setParameter("secondaryAvDeviceID", "mic");
    struct Row {
        const char* what;
        InputSpecificationState state;
        std::vector<AskPermissionResponse> permissions;
        std::map<std::string, std::optional<std::string>> expected;
    } rows[] = {
        {"screen capture", screen, granted,
         {{"scKitPermissionGranted", "true"}, {"avfCameraPermissionGranted", std::nullopt}}},
        {"screen capture, nothing granted", screen, {}, {{"scKitPermissionGranted", "false"}}},
        {"camera", InputSpecificationState(LayerType::avfDevice("cam")), granted,
         {{"avfCameraPermissionGranted", "true"}, {"avfMicrophonePermissionGranted", std::nullopt}}},
        {"camera with microphone", camWithMic, granted,
         {{"avfCameraPermissionGranted", "true"}, {"avfMicrophonePermissionGranted", "false"}}},
        {"microphone, nothing granted", InputSpecificationState(LayerType::avfDevice("mic")), {},
         {{"avfMicrophonePermissionGranted", "false"}, {"avfCameraPermissionGranted", std::nullopt}}},
        {"device without media", InputSpecificationState(LayerType::avfDevice("nothing")), granted,
         {{"avfMicrophonePermissionGranted", std::nullopt}, {"avfCameraPermissionGranted", std::nullopt}}},
        {"image", InputSpecificationState(LayerType::image()), granted, {{"scKitPermissionGranted", std::nullopt}}},
    };
    for (const auto& r : rows) {
        auto layer = testing::makeLayer("L", r.state);
        for (const char* key : {"scKitPermissionGranted", "avfCameraPermissionGranted", "avfMicrophonePermissionGranted"})
            layer.specification.mutableState().setParameter(key, std::nullopt);
        layer.propagatePermissions(r.permissions, *deviceDirectory);
        for (const auto& [key, value] : r.expected) EXPECT_EQ(layer.state().parameter(key), value) << r.what << " " << key;
    }
}

TEST_F(LayerOperationsTest, PresetPropagatesToEveryLayerAndSortsItsCopy) {
    Preset p("Main");
    p.layers.push_back(testing::makeLayer(
        "S", sckit::makeCaptureState(qtr::Screen::screens().front(), qtr::ScreenCaptureKind::entireScreen)));
    p.layers.push_back(testing::makeLayer("C", InputSpecificationState(LayerType::avfDevice("usb-0000:00:14.0-1"))));
    p.propagatePermissions({AskPermissionResponse::authorized(AskPermissionTarget::screen),
                            AskPermissionResponse::authorized(AskPermissionTarget::microphone),
                            AskPermissionResponse::authorized(AskPermissionTarget::camera)},
                           *deviceDirectory);
    ASSERT_EQ(p.lastSeenPermissions.size(), 3u);
    EXPECT_EQ(p.lastSeenPermissions[0].type, AskPermissionTarget::microphone);
    EXPECT_EQ(p.lastSeenPermissions[2].type, AskPermissionTarget::screen);
    EXPECT_EQ(p.layers[0].state().parameter("scKitPermissionGranted"), "true");
    EXPECT_EQ(p.layers[1].state().parameter("avfCameraPermissionGranted"), "true");
}

TEST_F(LayerOperationsTest, ViewSpaceUpdateGoesThroughTheCanvasState) {
    auto views = std::make_shared<testing::FixedViewSizes>();
    Preset p("Main");
    auto layer = testing::makeLayer("L", InputSpecificationState(LayerType::image()));
    views->frames[layer.id] = qtr::Rect(0, 0, 100, 100);
    layer.updateLayerInViewSpace(p, true, qtr::Size{400, 200}, views.get());
    EXPECT_EQ(layer.uiState.viewFrame, qtr::Rect(0, 0, 100, 100));
    EXPECT_EQ(layer.uiState.midpointOffset, (qtr::Point{-150, -50}));
    EXPECT_EQ(layer.uiState.midpointOffsetSwiftUIAtStartOfDrag, (qtr::Point{-150, 50}));
}

}  // namespace
}  // namespace dovovo
