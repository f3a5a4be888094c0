#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/LayerType.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

std::int64_t hashOf(const LayerType& t) {
    qtr::Hasher h;
    t.hashInto(h);
    return h.finalize();
}

TEST(LayerType, DecodesTheStoredForms) {
    struct Case {
        const char* json;
        LayerType expected;
    };
    const Case cases[] = {
        {R"({"keypress":{}})", LayerType::keypress()},
        {R"({"keypress":{"anything":1,"else":"x"}})", LayerType::keypress()},
        {R"({"image":{},"unknownMember":true})", LayerType::image()},
        {R"({"scKit":{"kind":3}})", LayerType::scKit(ScreenCaptureKind::cropRectOnScreen)},
        {R"({"scKit":{"kind":1}})", LayerType::scKit(ScreenCaptureKind::entireScreen)},
        {R"({"avfDevice":{"deviceID":""}})", LayerType::avfDevice("")},
        {R"({"avfDevice":{"deviceID":"cam-1"}})", LayerType::avfDevice("cam-1")},
        {R"({"uiSeparator2":{}})", LayerType::uiSeparator2()},
        {R"({"empty":{}})", LayerType::empty()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(LayerType::fromJSON(Json::parse(c.json)), c.expected);
    }
}

TEST(LayerType, RefusesMalformedForms) {
    struct Case {
        const char* json;
        const char* errorText;
    };
    const Case cases[] = {
        {R"({})", kInvalidNumberOfKeys},
        {R"({"camera":{}})", kInvalidNumberOfKeys},
        {R"({"image":{},"keypress":{}})", kInvalidNumberOfKeys},
        {R"({"image":true})", "expected an object"},
        {R"({"keypress":null})", "expected an object"},
        {R"({"scKit":{"kind":4}})", "ScreenCaptureKind"},
        {R"({"scKit":{"kind":-1}})", "ScreenCaptureKind"},
        {R"({"scKit":{}})", "keyNotFound"},
        {R"({"scKit":{"kind":"1"}})", "expected an integer"},
        {R"({"avfDevice":{"deviceID":7}})", "expected a string"},
        {R"([])", "typeMismatch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            LayerType::fromJSON(Json::parse(c.json));
            ADD_FAILURE() << "decoded";
        } catch (const ModelDecodingError& e) {
            EXPECT_NE(std::string(e.what()).find(c.errorText), std::string::npos) << e.what();
        }
    }
}

TEST(LayerType, EveryCaseSurvivesEncodingAndDecoding) {
    const std::vector<LayerType> all = {
        LayerType::scKit(ScreenCaptureKind::singleWindow), LayerType::scKit(ScreenCaptureKind::entireScreen),
        LayerType::scKit(ScreenCaptureKind::applications), LayerType::scKit(ScreenCaptureKind::cropRectOnScreen),
        LayerType::image(), LayerType::avfDevice("dev"), LayerType::keypress(), LayerType::uiSeparator(),
        LayerType::uiSeparator2(), LayerType::uiSeparator3(), LayerType::empty()};
    for (const auto& t : all) {
        SCOPED_TRACE(t.caseName());
        EXPECT_EQ(LayerType::fromJSON(Json::parse(t.toJSON().dump())), t);
    }
    EXPECT_EQ(LayerType::uiSeparator2().toJSON().dump(), R"({"uiSeparator2":{}})");
    EXPECT_EQ(LayerType::scKit(ScreenCaptureKind::entireScreen).toJSON().dump(), R"({"scKit":{"kind":1}})");
    EXPECT_EQ(LayerType::avfDevice("x").toJSON().dump(), R"({"avfDevice":{"deviceID":"x"}})");
}

TEST(LayerType, EqualityAndHashingFollowCaseAndPayload) {
    EXPECT_NE(LayerType::scKit(ScreenCaptureKind::entireScreen), LayerType::scKit(ScreenCaptureKind::applications));
    EXPECT_NE(LayerType::avfDevice("Cam"), LayerType::avfDevice("cam"));
    EXPECT_NE(LayerType::avfDevice(""), LayerType::avfDevice("a"));
    EXPECT_NE(LayerType::uiSeparator(), LayerType::uiSeparator2());
    EXPECT_EQ(hashOf(LayerType::avfDevice("a")), hashOf(LayerType::avfDevice("a")));
    EXPECT_NE(hashOf(LayerType::avfDevice("a")), hashOf(LayerType::avfDevice("b")));
    EXPECT_NE(hashOf(LayerType::image()), hashOf(LayerType::keypress()));
}

std::vector<std::string> names(const std::vector<LayerType>& list) {
    std::vector<std::string> out;
    for (const auto& t : list)
        out.push_back(t.isSCKit() ? "scKit" + std::to_string(qtr::rawValue(t.captureKind()))
                      : t.isAVFDevice() ? "dev:" + t.deviceID()
                                        : t.caseName());
    return out;
}

TEST(LayerType, AvailableInstancesListVideoBeforeAudio) {
    using V = std::vector<std::string>;
    EXPECT_EQ(names(LayerType::availableInstances({})),
              (V{"scKit1", "scKit2", "scKit0", "scKit3", "uiSeparator3", "image", "keypress"}));

    const auto cam = testing::camera("cam", "Camera");
    const auto mic = testing::microphone("mic", "Mic");
    EXPECT_EQ(names(LayerType::availableInstances({mic, cam})),
              (V{"scKit1", "scKit2", "scKit0", "scKit3", "uiSeparator", "dev:cam", "uiSeparator2", "dev:mic",
                 "uiSeparator3", "image", "keypress"}));

    // A device with both kinds of media is listed once, among the audio devices; one with
    // neither is not offered.
    CaptureDeviceInfo both{"both", "Both", true, true, false};
    CaptureDeviceInfo muxed{"mux", "Capture card", false, false, true};
    CaptureDeviceInfo nothing{"none", "Nothing", false, false, false};
    EXPECT_EQ(names(LayerType::availableInstances({both, muxed, nothing})),
              (V{"scKit1", "scKit2", "scKit0", "scKit3", "uiSeparator", "dev:mux", "uiSeparator2", "dev:both",
                 "uiSeparator3", "image", "keypress"}));
}

class LayerTypeNames : public testing::ModelTest {};

TEST_F(LayerTypeNames, ReadableNames) {
    EXPECT_EQ(LayerType::scKit(ScreenCaptureKind::cropRectOnScreen).description(), "Selected Area");
    EXPECT_EQ(LayerType::avfDevice("usb-0000:00:14.0-1").description(), "Integrated Camera");
    EXPECT_EQ(LayerType::avfDevice("gone").description(), "AVF Device gone");
    EXPECT_EQ(LayerType::uiSeparator3().description(), "Separator");
    EXPECT_EQ(LayerType::empty().description(), "Empty");
}

}  // namespace
}  // namespace dovovo
