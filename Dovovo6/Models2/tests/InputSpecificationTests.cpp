#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

class InputSpecificationTest : public testing::ModelTest {};

const char* kStoredCapture = R"({"uuid":"A1000000-0000-4000-8000-000000000001","layerType":{"scKit":{"kind":1}},"parameters":{}})";

TEST_F(InputSpecificationTest, StoredStateComesBackExactlyAsStored) {
    // The type application writes capture defaults into the new state; the stored (empty)
    // dictionary replaces them.
    const auto state = InputSpecificationState::fromJSON(Json::parse(kStoredCapture));
    EXPECT_TRUE(state.parameters().empty());
    EXPECT_EQ(coding::uuidText(state.uuid()), "A1000000-0000-4000-8000-000000000001");
    EXPECT_EQ(state.layerType(), LayerType::scKit(ScreenCaptureKind::entireScreen));
    EXPECT_EQ(state.toJSON().dump(), kStoredCapture);
    // Lower-case identifiers are read; written upper case.
    auto lower = InputSpecificationState::fromJSON(
        Json::parse(R"({"parameters":{"b":"2","a":"1"},"uuid":"a1000000-0000-4000-8000-0000000000ff","layerType":{"image":{}}})"));
    EXPECT_EQ(lower.toJSON().dump(),
              R"({"uuid":"A1000000-0000-4000-8000-0000000000FF","layerType":{"image":{}},"parameters":{"a":"1","b":"2"}})");
}

TEST_F(InputSpecificationTest, MalformedStatesDoNotRead) {
    struct Case {
        const char* json;
        const char* path;
    };
    const Case cases[] = {
        {R"({"layerType":{"image":{}},"parameters":{}})", "uuid"},
        {R"({"uuid":"A1000000-0000-4000-8000-000000000001","layerType":{"image":{}},"parameters":{"opacity":1}})",
         "parameters.opacity"},
        {R"({"uuid":"A1000000-0000-4000-8000-000000000001","layerType":{"image":{}}})", "parameters"},
        {R"({"uuid":"not-a-uuid","layerType":{"image":{}},"parameters":{}})", "uuid"},
        {R"({"uuid":"A1000000-0000-4000-8000-000000000001","parameters":{}})", "layerType"},
        {R"({"uuid":"A1000000-0000-4000-8000-000000000001","layerType":{"image":{},"empty":{}},"parameters":{}})",
         "layerType"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            InputSpecificationState::fromJSON(Json::parse(c.json));
            ADD_FAILURE() << "decoded";
        } catch (const ModelDecodingError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
}

TEST_F(InputSpecificationTest, ModifyStateRecordsOnlyRealChanges) {
    InputSpecificationState state(LayerType::image());
    state.setParameter("opacity", "0.5");
    InputSpecification spec(state);
    const auto before = spec;
    EXPECT_EQ(spec.stateUUID(), state.uuid());

    spec.modifyState([](InputSpecificationState& s) { s.setParameter("opacity", "0.5"); });
    EXPECT_EQ(spec.lastStateHashValue(), before.lastStateHashValue());
    EXPECT_EQ(spec, before);
    spec.modifyState([](InputSpecificationState& s) { s.setParameter("absent", std::nullopt); });
    EXPECT_EQ(spec, before);

    spec.modifyState([](InputSpecificationState& s) { s.setParameter("opacity", "0.25"); });
    EXPECT_NE(spec, before);
    EXPECT_EQ(spec.stateUUID(), spec.state().uuid());
}

TEST_F(InputSpecificationTest, DirectWritesStayUnrecordedUntilTheNextChange) {
    InputSpecification spec(InputSpecificationState(LayerType::keypress()));
    const auto before = spec;
    spec.mutableState().setParameter("textFontSize", "99");
    EXPECT_EQ(spec, before);
    spec.modifyState([](InputSpecificationState& s) { s.setParameter("textFontName", "Sans"); });
    EXPECT_NE(spec, before);
}

TEST_F(InputSpecificationTest, StatesCompareWholeDictionaries) {
    InputSpecificationState a(LayerType::image());
    InputSpecificationState b = a;
    EXPECT_EQ(a, b);
    b.setParameter("onlyRight", "1");
    EXPECT_NE(a, b);
    EXPECT_NE(b, a);
    a.setParameter("onlyRight", "1");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    b.setUUID(QUuid::createUuid());
    EXPECT_NE(a, b);
}

TEST_F(InputSpecificationTest, DifferencesListTheReceiversKeys) {
    const auto stored = Json::parse(
        R"({"uuid":"A1000000-0000-4000-8000-000000000001","layerType":{"image":{}},"parameters":{"opacity":"0.5"}})");
    const auto withOpacity = InputSpecificationState::fromJSON(stored).specification();
    EXPECT_EQ(withOpacity.differences(InputSpecificationState::fromJSON(stored).specification()), "");

    auto without = withOpacity;
    without.modifyState([](InputSpecificationState& s) { s.setParameter("opacity", std::nullopt); });
    const std::string text = withOpacity.differences(without);
    EXPECT_NE(text.find("opacity: Optional(\"0.5\") != nil"), std::string::npos) << text;
    EXPECT_NE(text.find("lastStateHashValue: Optional("), std::string::npos) << text;
    EXPECT_EQ(without.differences(withOpacity).find("opacity"), std::string::npos);
}

TEST_F(InputSpecificationTest, DescriptionOfADisconnectedDevice) {
    auto state = InputSpecificationState::fromJSON(Json::parse(
        R"({"uuid":"A1000000-0000-4000-8000-000000000001","layerType":{"avfDevice":{"deviceID":"gone"}},"parameters":{"avDeviceID":"gone"}})"));
    EXPECT_EQ(state.description(), "InputSpecification: AVF Device gone, parameters: [\"avDeviceID\": \"gone\"]");
    InputSpecificationState empty;
    EXPECT_EQ(empty.description(), "InputSpecification: Empty, parameters: [:]");
}

TEST_F(InputSpecificationTest, DefaultCaptureParametersReplaceWhatWasThere) {
    InputSpecificationState state;
    state.setParameter("opacity", "0.5");
    state.applyDefaultCaptureParameters();
    EXPECT_EQ(state.parameter("opacity"), "1.0");
    EXPECT_EQ(state.parameter("audioVolume"), "1.0");
    EXPECT_EQ(state.parameter("audioMonitoringOption"), "2");
    EXPECT_EQ(state.parameter("subjectLiftQuality"), "0");
    EXPECT_EQ(state.parameter("doSubjectLifting"), "false");
    EXPECT_EQ(state.parameters().size(), 10u);
}

TEST_F(InputSpecificationTest, DebugParametersOnlyForCaptureLayers) {
    InputSpecificationState image(LayerType::image());
    image.setParameter("enabled", "true");
    EXPECT_TRUE(image.debugParameters().empty());
    auto capture = sckit::makeCaptureState(ScreenCaptureKind::entireScreen);
    const auto debug = capture.debugParameters();
    EXPECT_EQ(debug.at("captureKind"), "1");
    EXPECT_EQ(debug.at("showCursor"), "true");
    EXPECT_EQ(debug.count("screen"), 0u);
}

TEST_F(InputSpecificationTest, TypeApplicationKeepsAConnectedDisplay) {
    auto state = sckit::makeCaptureState(qtr::Screen::screens().at(1), ScreenCaptureKind::applications);
    const auto screenBefore = state.parameter("screen");
    state.setParameter("opacity", "0.5");
    state.setLayerType(LayerType::scKit(ScreenCaptureKind::entireScreen), connectedScreens(), *deviceDirectory);
    EXPECT_EQ(state.parameter("screen"), screenBefore);
    EXPECT_EQ(state.parameter("captureKind"), "1");
    EXPECT_EQ(state.parameter("computedLayerName"), "Entire Screen");
    EXPECT_EQ(state.parameter("opacity"), "0.5");
    EXPECT_EQ(sckit::decodeScreen(state)->displayName(), "DELL U2720Q");
}

TEST_F(InputSpecificationTest, TypeApplicationReplacesAnUnusableDisplay) {
    InputSpecificationState state;
    state.setParameter("screen", "not base64!");
    state.setParameter("opacity", "0.5");
    state.setLayerType(LayerType::scKit(ScreenCaptureKind::entireScreen), connectedScreens(), *deviceDirectory);
    EXPECT_EQ(sckit::decodeScreen(state)->displayName(), "OUT-70");
    EXPECT_EQ(state.parameter("opacity"), "1.0");
    EXPECT_EQ(state.parameter("useSelected"), "true");
}

TEST_F(InputSpecificationTest, TypeApplicationWithoutAnyScreen) {
    removeAllScreens();
    InputSpecificationState state(LayerType::scKit(ScreenCaptureKind::entireScreen));
    EXPECT_FALSE(state.parameter("screen"));
    EXPECT_EQ(state.parameter("isConnected"), "false");
    EXPECT_EQ(state.parameter("captureKind"), "1");
    auto made = sckit::makeCaptureState(ScreenCaptureKind::singleWindow);
    EXPECT_FALSE(made.parameter("screen"));
    EXPECT_FALSE(made.parameter("nativeFrameSize"));
    EXPECT_EQ(made.parameter("isConnected"), "false");
}

TEST_F(InputSpecificationTest, TypeApplicationOfOtherKinds) {
    auto state = stateOf(LayerType::avfDevice("usb-0000:00:14.0-1"));
    EXPECT_EQ(state.parameter("avDeviceID"), "usb-0000:00:14.0-1");
    EXPECT_EQ(state.parameter("computedLayerName"), "Integrated Camera");
    state.setLayerType(LayerType::keypress(), connectedScreens(), *deviceDirectory);
    EXPECT_EQ(state.parameter("computedLayerName"), "Keypress");
    EXPECT_EQ(state.parameter("avDeviceID"), "usb-0000:00:14.0-1");
    EXPECT_EQ(state.parameters().size(), 2u);
    state.setLayerType(LayerType::avfDevice("unknown"), connectedScreens(), *deviceDirectory);
    EXPECT_EQ(state.parameter("computedLayerName"), "AVF Device unknown");
}

}  // namespace
}  // namespace dovovo
