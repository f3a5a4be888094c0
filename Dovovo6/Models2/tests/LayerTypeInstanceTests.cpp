#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6State.h"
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

// Equal instances hash equal; the cases and their payloads tell instances apart.
TEST_F(Instances, EqualityAndHashingFollowTheCaseAndItsPayload) {
    const auto screens = qtr::Screen::screens();
    ASSERT_GE(screens.size(), 2u);
    using I = LayerTypeInstance;
    const qtr::CropAreaState area(QUuid::createUuid(), qtr::layout::Size{1920, 1080},
                                  qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360}));
    const std::vector<I> distinct = {
        I{I::Empty{}},
        I{I::Type{LayerType::empty()}},
        I{I::SCKitEntireScreen{screens[0]}},
        I{I::SCKitEntireScreen{screens[1]}},
        I{I::Type{LayerType::scKit(ScreenCaptureKind::entireScreen)}},
        I{I::SCKitRectOnScreen{screens[0], std::nullopt}},
        I{I::SCKitRectOnScreen{screens[0], area}},
        I{I::Type{LayerType::keypress()}},
    };
    for (std::size_t a = 0; a < distinct.size(); ++a) {
        const I copy = distinct[a];
        EXPECT_EQ(copy, distinct[a]) << a;
        EXPECT_EQ(std::hash<I>{}(copy), std::hash<I>{}(distinct[a])) << a;
        for (std::size_t b = a + 1; b < distinct.size(); ++b) {
            EXPECT_FALSE(distinct[a] == distinct[b]) << a << " and " << b;
            EXPECT_NE(std::hash<I>{}(distinct[a]), std::hash<I>{}(distinct[b])) << a << " and " << b;
        }
    }
    EXPECT_EQ(distinct[0].description(*deviceDirectory), distinct[1].description(*deviceDirectory)) << "both \"Empty\"";
    EXPECT_FALSE(distinct[0].isSeparator());
    EXPECT_FALSE(distinct[1].isSeparator());
}

// A result without a device is coded without the device's key (and an older file's null
// reads as none); its description and hashing follow the device's presence.
TEST_F(Instances, DiscoveryResultsCodedFormDescriptionAndHashing) {
    const QUuid id = QUuid::fromString(QStringLiteral("{6F2A1C3E-0000-4000-8000-000000000001}"));
    const V6DiscoveryResult none{id, std::nullopt, {1920, 1080}};
    const V6DiscoveryResult camera{id, std::string("cam-1"), {1920, 1080}};
    Dovovo6State state;
    state.discoveryResults = {none, camera};
    Json coded = state.toJSON();
    const Json& list = coded.at("discovery");
    EXPECT_FALSE(list.at(0).contains("avfDeviceID"));
    EXPECT_EQ(list.at(1).at("avfDeviceID"), "cam-1");
    EXPECT_EQ(Dovovo6State::fromJSON(coded, *deviceDirectory).discoveryResults, state.discoveryResults);
    coded["discovery"][1]["avfDeviceID"] = nullptr;  // as older files wrote it
    EXPECT_EQ(Dovovo6State::fromJSON(coded, *deviceDirectory).discoveryResults[1], none);
    coded["discovery"][1].erase("size");
    EXPECT_ANY_THROW(Dovovo6State::fromJSON(coded, *deviceDirectory));
    EXPECT_EQ(none.description(),
              "V6DiscoveryResult(layerID: 6F2A1C3E-0000-4000-8000-000000000001, avfDeviceID: nil, size: (1920.0, 1080.0))");
    EXPECT_EQ(camera.description(), "V6DiscoveryResult(layerID: 6F2A1C3E-0000-4000-8000-000000000001, avfDeviceID: "
                                    "Optional(\"cam-1\"), size: (1920.0, 1080.0))");
    EXPECT_NE(std::hash<V6DiscoveryResult>{}(none), std::hash<V6DiscoveryResult>{}(camera));
    EXPECT_EQ(std::hash<V6DiscoveryResult>{}(camera), std::hash<V6DiscoveryResult>{}(V6DiscoveryResult(camera)));
}

}  // namespace
}  // namespace dovovo
