#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

class Instances : public testing::ModelTest {};

std::vector<std::string> texts(const std::vector<LayerTypeInstance>& list, const CaptureDeviceDirectory& devices) {
    std::vector<std::string> out;
    for (const auto& i : list) out.push_back(i.description(devices));
    return out;
}

TEST_F(Instances, OneEntryPerDisplayThenTheTypesThenEmpty) {
    using V = std::vector<std::string>;
    const auto screens = qtr::Screen::screens();
    EXPECT_EQ(texts(LayerTypeInstance::instances(LayerType::availableInstances({}), screens), *deviceDirectory),
              (V{"OUT-70", "DELL U2720Q", "Applications", "Single Window", "Selected Area", "Separator", "Image",
                 "Keypress", "Empty"}));
    EXPECT_EQ(texts(LayerTypeInstance::instances({}, screens), *deviceDirectory), V{"Empty"});
    const auto none = LayerTypeInstance::instances(LayerType::availableInstances({}), {});
    EXPECT_EQ(none.front().description(*deviceDirectory), "Applications");
    EXPECT_EQ(none.back().description(*deviceDirectory), "Empty");
    EXPECT_TRUE(none[3].isSeparator());
}

TEST_F(Instances, MakingSpecifications) {
    const auto screens = qtr::Screen::screens();
    const auto whole =
        LayerTypeInstance{LayerTypeInstance::SCKitEntireScreen{screens[1]}}.makeLayerType(screens, *deviceDirectory);
    EXPECT_EQ(whole.layerType(), LayerType::scKit(ScreenCaptureKind::entireScreen));
    EXPECT_EQ(sckit::decodeScreen(whole)->displayName(), "DELL U2720Q");
    EXPECT_EQ(whole.parameter("nativeFrameSize"), "{1280, 1440}");

    qtr::CropAreaState crop;
    crop.originalCanvasSize = {100, 100};
    auto a = LayerTypeInstance{LayerTypeInstance::SCKitRectOnScreen{screens[0], crop}}.makeLayerType(screens,
                                                                                                     *deviceDirectory);
    auto b = LayerTypeInstance{LayerTypeInstance::SCKitRectOnScreen{screens[0], std::nullopt}}.makeLayerType(
        screens, *deviceDirectory);
    b.setUUID(a.uuid());
    EXPECT_EQ(a, b);

    // A capture type goes on the first screen given, not on a screen of the system's.
    const qtr::Screen other(90, "Other", qtr::Rect{{0, 0}, {1600, 900}}, 1, 0x1234, 900, 0x10AC, 0);
    const auto onOther =
        LayerTypeInstance{LayerTypeInstance::Type{LayerType::scKit(ScreenCaptureKind::applications)}}.makeLayerType(
            {other}, *deviceDirectory);
    ASSERT_TRUE(sckit::decodeScreenInfo(onOther));
    EXPECT_EQ(sckit::decodeScreenInfo(onOther)->screenNumber, 90u);
    EXPECT_EQ(sckit::decodeScreen(onOther, {other})->displayName(), "Other");

    const auto camera =
        LayerTypeInstance{LayerTypeInstance::Type{LayerType::avfDevice("usb-0000:00:14.0-1")}}.makeLayerType(
            screens, *deviceDirectory);
    EXPECT_EQ(camera.parameter("computedLayerName"), "Integrated Camera");

    const LayerTypeInstance gone{LayerTypeInstance::Type{LayerType::avfDevice("unplugged")}};
    for (const auto& refused : {gone, LayerTypeInstance{LayerTypeInstance::Type{LayerType::image()}},
                                LayerTypeInstance{LayerTypeInstance::Type{LayerType::uiSeparator()}},
                                LayerTypeInstance{LayerTypeInstance::Empty{}}}) {
        try {
            refused.makeLayerType(screens, *deviceDirectory);
            ADD_FAILURE() << refused.description(*deviceDirectory);
        } catch (const InputSpecificationError& e) {
            EXPECT_EQ(e.kind(), InputSpecificationError::Kind::cannotCreateUsingInstance);
            ASSERT_TRUE(e.instance());
            EXPECT_EQ(e.instance()->description(*deviceDirectory), refused.description(*deviceDirectory));
        }
    }
}

TEST_F(Instances, InstanceOfAState) {
    const auto screens = qtr::Screen::screens();
    auto area = sckit::makeCaptureState(screens[1], ScreenCaptureKind::cropRectOnScreen);
    qtr::CropAreaState crop;
    crop.originalCanvasSize = {10, 10};
    area.setParameter("cropArea", crop.base64JSON());
    const auto instance = layerTypeInstance(area, screens);
    const auto* rect = std::get_if<LayerTypeInstance::SCKitRectOnScreen>(&instance.value);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->screen.displayName(), "DELL U2720Q");
    EXPECT_EQ(rect->cropArea, crop);

    InputSpecificationState bare;
    bare.setLayerTypeWithoutApplying(LayerType::scKit(ScreenCaptureKind::entireScreen));
    EXPECT_EQ(layerTypeInstance(bare, screens).description(*deviceDirectory), "OUT-70");
    EXPECT_EQ(layerTypeInstance(sckit::makeCaptureState(ScreenCaptureKind::applications, screens), screens)
                  .description(*deviceDirectory),
              "Applications");
}

}  // namespace
}  // namespace dovovo
