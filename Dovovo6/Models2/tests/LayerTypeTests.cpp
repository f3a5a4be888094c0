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

TEST(LayerType, KindTestsTreatSeparatorsAsOneKindAndPayloadsAsTheSameKind) {
    const std::vector<LayerType> all = {LayerType::scKit(ScreenCaptureKind::singleWindow),
                                        LayerType::scKit(ScreenCaptureKind::entireScreen),
                                        LayerType::scKit(ScreenCaptureKind::applications),
                                        LayerType::scKit(ScreenCaptureKind::cropRectOnScreen),
                                        LayerType::avfDevice("a"),
                                        LayerType::avfDevice("b"),
                                        LayerType::image(),
                                        LayerType::keypress(),
                                        LayerType::uiSeparator(),
                                        LayerType::uiSeparator2(),
                                        LayerType::uiSeparator3(),
                                        LayerType::empty()};
    // kind group of each entry above: same group <=> same kind
    const std::vector<int> group = {0, 0, 0, 0, 1, 1, 2, 3, 4, 4, 4, 5};
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = 0; j < all.size(); ++j) {
            SCOPED_TRACE(all[i].caseName() + " / " + all[j].caseName() + " " + std::to_string(i) + "," + std::to_string(j));
            EXPECT_EQ(all[i].isSameKind(all[j]), group[i] == group[j]);
            EXPECT_EQ(all[i] == all[j], i == j);
        }
    struct Row {
        std::size_t index;
        bool separator, display, entire, crop;
    };
    const std::vector<Row> rows = {
        {0, false, false, false, false}, {1, false, true, true, false},  {2, false, false, false, false},
        {3, false, true, false, true},   {4, false, false, false, false}, {6, false, false, false, false},
        {7, false, false, false, false}, {8, true, false, false, false},  {9, true, false, false, false},
        {10, true, false, false, false}, {11, false, false, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        const LayerType& t = all[r.index];
        EXPECT_EQ(t.isSeparator(), r.separator);
        EXPECT_EQ(t.isDisplayCapture(), r.display);
        EXPECT_EQ(t.isEntireScreen(), r.entire);
        EXPECT_EQ(t.isCropRect(), r.crop);
    }
}

TEST(LayerType, NotConnectedNotesAndDiscoveryFollowTheConnectedDevices) {
    CaptureDeviceInfo phone{"phone", "Phone", false, false, true, "iOS Device"};
    CaptureDeviceInfo card{"card", "Capture card", false, false, true, "Capture Card"};
    const FixedCaptureDeviceDirectory devices({testing::camera("cam", "Camera"), testing::microphone("mic", "Mic"), phone, card});
    const std::string before = qtr::DefaultStrings::defaultIsNotConnectedText();
    qtr::DefaultStrings::setDefaultIsNotConnectedText("Waiting for frames");
    struct Row {
        LayerType type;
        std::string note;  // empty: the shared default note
        bool discovery;
    };
    const std::vector<Row> rows = {
        {LayerType::scKit(ScreenCaptureKind::singleWindow), "Please select a window to capture", true},
        {LayerType::scKit(ScreenCaptureKind::entireScreen), "", false},
        {LayerType::scKit(ScreenCaptureKind::applications), "", false},
        {LayerType::scKit(ScreenCaptureKind::cropRectOnScreen), "", false},
        {LayerType::avfDevice("cam"), "", true},
        {LayerType::avfDevice("mic"), "", false},
        {LayerType::avfDevice("phone"), "Please connect the device to your Mac", true},
        {LayerType::avfDevice("card"), "", true},
        {LayerType::avfDevice("unplugged"), "", true},
        {LayerType::image(), "Please select an image", false},
        {LayerType::keypress(), "", false},
        {LayerType::uiSeparator2(), "", false},
        {LayerType::empty(), "", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type.caseName() + " " + r.type.deviceID());
        EXPECT_EQ(r.type.notConnectedText(devices), r.note.empty() ? "Waiting for frames" : r.note);
        EXPECT_EQ(r.type.requiresDiscovery(devices), r.discovery);
    }
    // The default note is read at each call.
    qtr::DefaultStrings::setDefaultIsNotConnectedText("Starting again");
    EXPECT_EQ(LayerType::keypress().notConnectedText(devices), "Starting again");
    EXPECT_EQ(LayerType::avfDevice("unplugged").description(devices), "AVF Device unplugged");
    qtr::DefaultStrings::setDefaultIsNotConnectedText(before);
}

class LayerTypeNames : public testing::ModelTest {};

TEST_F(LayerTypeNames, ReadableNames) {
    EXPECT_EQ(LayerType::scKit(ScreenCaptureKind::cropRectOnScreen).description(*deviceDirectory), "Selected Area");
    EXPECT_EQ(LayerType::avfDevice("usb-0000:00:14.0-1").description(*deviceDirectory), "Integrated Camera");
    EXPECT_EQ(LayerType::avfDevice("gone").description(*deviceDirectory), "AVF Device gone");
    EXPECT_EQ(LayerType::uiSeparator3().description(*deviceDirectory), "Separator");
    EXPECT_EQ(LayerType::empty().description(*deviceDirectory), "Empty");
}

}  // namespace
}  // namespace dovovo
