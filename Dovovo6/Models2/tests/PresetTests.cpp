#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

class PresetTest : public testing::ModelTest {
protected:
    PresetLayer layer(const std::string& name, InputSpecificationState state, std::int64_t order = 0) {
        return PresetLayer(QUuid::createUuid(), order, name, false, InputSpecification(std::move(state)),
                           qtr::ResponsiveLayerLayout3Transform(qtr::Size{640, 480}));
    }
    Preset twoLayers() {
        Preset p("Main");
        p.layers.push_back(layer("Front", InputSpecificationState(LayerType::keypress()), 1));
        p.layers.push_back(layer("Back", InputSpecificationState(LayerType::image()), 0));
        return p;
    }
};

TEST_F(PresetTest, MembersAreWrittenInOrderAndReadBack) {
    auto p = twoLayers();
    p.setSelectedLayerID(p.layers[1].id);
    p.lastSeenPermissions = {qtr::AskPermissionResponse::authorized(qtr::AskPermissionTarget::camera)};
    const auto json = p.toJSON();
    std::vector<std::string> members;
    for (auto it = json.begin(); it != json.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"renderSettings", "name", "id", "layers", "selectedLayerID", "mode",
                                                 "simpleModeState", "lastPermissions"}));
    const auto back = Preset::fromJSON(Json::parse(json.dump()), *deviceDirectory, outputs.get());
    EXPECT_EQ(back, p);
    EXPECT_TRUE(back.layers[1].selected);
    EXPECT_FALSE(back.layers[0].selected);
    EXPECT_EQ(back.toJSON().dump(), json.dump());
}

TEST_F(PresetTest, OptionalMembersTakeTheirDefaults) {
    auto json = twoLayers().toJSON();
    for (const char* key : {"selectedLayerID", "mode", "simpleModeState", "lastPermissions"}) json.erase(key);
    const auto p = Preset::fromJSON(json, *deviceDirectory, outputs.get());
    EXPECT_FALSE(p.selectedLayerID());
    EXPECT_EQ(p.mode, PresetMode::advanced);
    EXPECT_EQ(p.simpleModeState.parameters, (std::map<std::string, std::string>{{"type", "screenOrArea"}}));
    EXPECT_TRUE(p.lastSeenPermissions.empty());
    for (const auto& l : p.layers) EXPECT_FALSE(l.selected);

    json["selectedLayerID"] = nullptr;
    json["mode"] = nullptr;
    EXPECT_FALSE(Preset::fromJSON(json, *deviceDirectory, outputs.get()).selectedLayerID());
    EXPECT_EQ(Preset(std::string("x")).toJSON()["selectedLayerID"], Json(nullptr));
}

TEST_F(PresetTest, BrokenPresetsNameWhereTheyFail) {
    const auto good = twoLayers().toJSON();
    struct Case {
        std::function<void(Json&)> breakIt;
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {[](Json& j) { j.erase("layers"); }, "layers", "keyNotFound"},
        {[](Json& j) { j.erase("name"); }, "name", "keyNotFound"},
        {[](Json& j) { j.erase("renderSettings"); }, "renderSettings", "keyNotFound"},
        {[](Json& j) { j.erase("id"); }, "id", "keyNotFound"},
        {[](Json& j) { j["mode"] = "Advanced"; }, "mode", "PresetMode"},
        {[](Json& j) { j["layers"][1]["specification"]["layerType"] = Json::object(); }, "layers[1].specification.layerType",
         kInvalidNumberOfKeys},
        {[](Json& j) { j["layers"][0].erase("transform"); }, "layers[0].transform", "noTransform"},
        {[](Json& j) { j["renderSettings"]["audioSettings"]["sckitMonitoring"] = 4; },
         "renderSettings.audioSettings.sckitMonitoring", "MonitoringOptions"},
        {[](Json& j) { j["renderSettings"]["videoSettings"]["quality"] = "high"; }, "renderSettings.videoSettings",
         "quality"},
        {[](Json& j) { j["simpleModeState"] = Json::object({{"uuid", "x"}}); }, "simpleModeState.uuid", "UUID"},
        {[](Json& j) { j["lastPermissions"] = Json::array({Json::object({{"type", Json::object()}, {"result", 3}})}); },
         "lastPermissions[0]", kInvalidNumberOfKeys},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto broken = good;
        c.breakIt(broken);
        try {
            Preset::fromJSON(broken, *deviceDirectory, outputs.get());
            ADD_FAILURE() << "decoded";
        } catch (const ModelDecodingError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

TEST_F(PresetTest, PermissionsAreSortedByTargetStably) {
    auto json = twoLayers().toJSON();
    json["lastPermissions"] = Json::parse(
        R"([{"type":{"screen":{}},"result":3},{"type":{"microphone":{}},"result":2},{"type":{"camera":{}},"result":3},{"type":{"microphone":{}},"result":3}])");
    const auto p = Preset::fromJSON(json, *deviceDirectory, outputs.get());
    ASSERT_EQ(p.lastSeenPermissions.size(), 4u);
    EXPECT_EQ(p.lastSeenPermissions[0].type, qtr::AskPermissionTarget::microphone);
    EXPECT_EQ(p.lastSeenPermissions[0].result.rawValue, 2);
    EXPECT_EQ(p.lastSeenPermissions[1].result.rawValue, 3);
    EXPECT_EQ(p.lastSeenPermissions[2].type, qtr::AskPermissionTarget::camera);
    EXPECT_EQ(p.lastSeenPermissions[3].type, qtr::AskPermissionTarget::screen);
}

TEST_F(PresetTest, EqualityAndHashing) {
    const auto a = twoLayers();
    auto b = a;
    b.executeOnLayerAfterLayoutComplete =
        ExecuteAfterLayoutComplete{a.layers[0], {1920, 1080}, ExecuteAfterLayoutComplete::FitToCanvasSize{{1920, 1080}}};
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hashValue(), b.hashValue());
    b.isDovovoDefault = true;
    EXPECT_NE(a, b);
    EXPECT_NE(a.hashValue(), b.hashValue());
    auto c = a;
    c.renderSettings.audioSettings.sckitVolume = 0.5;
    EXPECT_NE(a, c);
}

TEST_F(PresetTest, SelectionKeepsFlagsInStep) {
    auto p = twoLayers();
    p.selectLayer(&p.layers[0]);
    EXPECT_TRUE(p.layers[0].selected);
    EXPECT_EQ(p.selectedLayer()->name, "Front");
    // Writing the same id touches no flag.
    p.layers[1].selected = true;
    p.setSelectedLayerID(p.layers[0].id);
    EXPECT_TRUE(p.layers[1].selected);
    p.selectLayer(nullptr);
    EXPECT_FALSE(p.layers[0].selected);
    EXPECT_FALSE(p.layers[1].selected);
    auto stranger = layer("Elsewhere", InputSpecificationState());
    p.selectLayer(&stranger);
    EXPECT_FALSE(p.selectedLayer());
    EXPECT_EQ(p.selectedLayerID(), stranger.id);
}

TEST_F(PresetTest, DuplicateGetsNewIdentitiesAndDefaultSimpleMode) {
    auto p = twoLayers();
    p.simpleModeState.parameters["type"] = "audioOnly";
    p.mode = PresetMode::simple;
    p.setSelectedLayerID(p.layers[0].id);
    const auto d = p.duplicate();
    EXPECT_EQ(d.name, "Main copy");
    EXPECT_NE(d.id, p.id);
    EXPECT_EQ(d.mode, PresetMode::simple);
    EXPECT_FALSE(d.selectedLayerID());
    EXPECT_EQ(d.simpleModeState.parameters.at("type"), "screenOrArea");
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.layers[0].name, "Front");
    EXPECT_NE(d.layers[0].id, p.layers[0].id);
    // No layer is flagged as selected either: the canvas outlines by the flags.
    for (const auto& l : d.layers) EXPECT_FALSE(l.selected) << l.name;
    EXPECT_EQ(d.layers[1].order, p.layers[1].order);
}

TEST_F(PresetTest, Descriptions) {
    auto p = twoLayers();
    EXPECT_EQ(p.description(), "Preset: Main, id: " + coding::uuidText(p.id) + ", layers: 2, selected: nil");
    p.setSelectedLayerID(p.layers[1].id);
    EXPECT_EQ(p.description().substr(p.description().size() - 16), ", selected: Back");
    const auto detailed = p.detailedDescription();
    EXPECT_NE(detailed.find("\n  - PresetLayer: Front, order: 1"), std::string::npos) << detailed;
}

TEST_F(PresetTest, SharedCaptureResourcesAreMarkedFrontToBack) {
    const auto& screens = qtr::Screen::screens();
    Preset p("Resources");
    p.layers.push_back(layer("Front display", sckit::makeCaptureState(screens[0], ScreenCaptureKind::entireScreen)));
    p.layers.push_back(layer("Area", sckit::makeCaptureState(screens[0], ScreenCaptureKind::cropRectOnScreen)));
    p.layers.push_back(layer("Cam A", stateOf(LayerType::avfDevice("usb-0000:00:14.0-1"))));
    p.layers.push_back(layer("Mic", stateOf(LayerType::avfDevice("alsa_input.usb-mic"))));
    p.layers.push_back(layer("Cam B", stateOf(LayerType::avfDevice("usb-0000:00:14.0-1"))));
    p.layers.push_back(layer("Back display", sckit::makeCaptureState(screens[0], ScreenCaptureKind::entireScreen)));
    p.layers.push_back(layer("Other display", sckit::makeCaptureState(screens[1], ScreenCaptureKind::entireScreen)));
    p.computeExpensiveResourceDescriptions(*deviceDirectory);

    ASSERT_TRUE(p.layers[0].duplicatesExpensiveResource);
    EXPECT_EQ(p.layers[0].duplicatesExpensiveResource->description(),
              "This layer is duplicating the same content from: Back display, OUT-70");
    EXPECT_FALSE(p.layers[1].duplicatesExpensiveResource);
    ASSERT_TRUE(p.layers[2].duplicatesExpensiveResource);
    EXPECT_EQ(p.layers[2].duplicatesExpensiveResource->duplicatesPresetLayerName, "Cam B");
    EXPECT_FALSE(p.layers[3].duplicatesExpensiveResource);
    EXPECT_FALSE(p.layers[4].duplicatesExpensiveResource);
    EXPECT_FALSE(p.layers[5].duplicatesExpensiveResource);
    EXPECT_FALSE(p.layers[6].duplicatesExpensiveResource);

    // Swapping the two display layers swaps the roles; a layer that loses its resource
    // loses its mark.
    std::swap(p.layers[0], p.layers[5]);
    setDevices({});
    p.computeExpensiveResourceDescriptions(*deviceDirectory);
    EXPECT_FALSE(p.layers[5].duplicatesExpensiveResource);
    ASSERT_TRUE(p.layers[0].duplicatesExpensiveResource);
    EXPECT_EQ(p.layers[0].duplicatesExpensiveResource->duplicatesPresetLayerName, "Front display");
    EXPECT_FALSE(p.layers[2].duplicatesExpensiveResource);
}

}  // namespace
}  // namespace dovovo
