#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

class PresetLayerTest : public testing::ModelTest {
protected:
    PresetLayer makeLayer() {
        auto state = sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
        return PresetLayer(QUuid::createUuid(), 3, "Desktop", true, InputSpecification(state),
                           qtr::ResponsiveLayerLayout3Transform(qtr::Size{1920, 1080}));
    }
};

TEST_F(PresetLayerTest, WrittenAndReadBackIsEqualWithTransientFieldsReset) {
    auto layer = makeLayer();
    layer.hashes[ChangeDetectionIdentifiers::affectsSource] = 42;
    layer.notifications.push_back({"n1", "Camera missing", 1.5, false, LayerNotification::NotificationType::warning});
    layer.uiState.isInDrag = true;
    layer.needsRestart = true;

    const auto json = layer.toJSON();
    std::vector<std::string> members;
    for (auto it = json.begin(); it != json.end(); ++it) members.push_back(it.key());
    EXPECT_EQ(members, (std::vector<std::string>{"uuid", "order", "name", "specification", "userHasEditedName", "transform"}));

    const auto back = PresetLayer::fromJSON(Json::parse(json.dump()));
    EXPECT_EQ(back, layer);
    EXPECT_TRUE(back.hashes.empty());
    EXPECT_TRUE(back.notifications.empty());
    EXPECT_FALSE(back.selected);
    EXPECT_EQ(back.uiState, PresetLayerUIState{});
    EXPECT_EQ(back.toJSON().dump(), json.dump());
}

TEST_F(PresetLayerTest, MissingTransformIsNoTransform) {
    auto json = makeLayer().toJSON();
    for (bool asNull : {false, true}) {
        auto broken = json;
        if (asNull)
            broken["transform"] = nullptr;
        else
            broken.erase("transform");
        try {
            PresetLayer::fromJSON(broken);
            ADD_FAILURE() << "decoded";
        } catch (const PresetLayerDecodingError& e) {
            EXPECT_EQ(e.error(), PresetLayerError::noTransform);
        }
    }
    auto noEditedFlag = json;
    noEditedFlag.erase("userHasEditedName");
    EXPECT_FALSE(PresetLayer::fromJSON(noEditedFlag).userHasEditedName);
}

TEST_F(PresetLayerTest, RequiredMembersAndTheirTypes) {
    const auto json = makeLayer().toJSON();
    struct Case {
        const char* member;
        Json value;  // null: remove the member
        const char* path;
    };
    const Case cases[] = {
        {"uuid", nullptr, "uuid"},          {"order", nullptr, "order"},
        {"order", "3", "order"},            {"order", 2.5, "order"},
        {"name", nullptr, "name"},          {"name", 7, "name"},
        {"specification", nullptr, "specification"},
        {"userHasEditedName", "true", "userHasEditedName"},
        {"transform", Json::object({{"offsetInPoints", Json::array({0.0, 0.0})}}), "transform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.member) + " = " + c.value.dump());
        auto broken = json;
        if (c.value.is_null())
            broken.erase(c.member);
        else
            broken[c.member] = c.value;
        try {
            PresetLayer::fromJSON(broken);
            ADD_FAILURE() << "decoded";
        } catch (const ModelDecodingError& e) {
            EXPECT_EQ(e.path().rfind(c.path, 0), 0u) << e.what();
        }
    }
}

TEST_F(PresetLayerTest, EqualityIgnoresTransientStateAndTinyTransformDifferences) {
    const auto a = makeLayer();
    auto b = a;
    b.uiState.isInResize = true;
    b.hashes[ChangeDetectionIdentifiers::requiresRepaint] = 1;
    b.needsRestart = true;
    b.notifications.push_back({});
    EXPECT_EQ(a, b);

    auto json = a.toJSON();
    json["transform"]["offsetInPoints"][0] = 0.0004;
    EXPECT_EQ(a, PresetLayer::fromJSON(json));
    json["transform"]["offsetInPoints"][0] = 0.01;
    EXPECT_NE(a, PresetLayer::fromJSON(json));

    auto sameRecord = a;
    sameRecord.specification.mutableState().setParameter("opacity", "0.1");
    EXPECT_EQ(a, sameRecord);

    auto selected = a;
    selected.selected = true;
    EXPECT_NE(a, selected);

    auto marked = a;
    marked.duplicatesExpensiveResource = ExpensiveResource{"OUT-70", QUuid::createUuid(), "Other", "OUT-70"};
    EXPECT_NE(a, marked);
    auto markedElsewhere = marked;
    markedElsewhere.duplicatesExpensiveResource->duplicatesPresetLayerName = "Renamed";
    EXPECT_EQ(marked, markedElsewhere);
}

TEST_F(PresetLayerTest, NotificationForms) {
    struct Case {
        const char* json;
        std::optional<LayerNotification::NotificationType> expected;
    };
    const Case cases[] = {
        {R"({"warning":{"x":1}})", LayerNotification::NotificationType::warning},
        {R"({"error":{}})", LayerNotification::NotificationType::error},
        {R"({"info":{},"error":{}})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"info":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        if (c.expected) {
            EXPECT_EQ(LayerNotification::typeFromJSON(Json::parse(c.json)), *c.expected);
        } else {
            EXPECT_THROW(LayerNotification::typeFromJSON(Json::parse(c.json)), ModelDecodingError);
        }
    }
    LayerNotification n{"id-1", "Lost the camera", 787305600.25, true, LayerNotification::NotificationType::error};
    EXPECT_EQ(n.toJSON().dump(),
              R"({"id":"id-1","message":"Lost the camera","date":787305600.25,"hidden":true,"type":{"error":{}}})");
    EXPECT_EQ(LayerNotification::fromJSON(n.toJSON()), n);
    auto noDate = n.toJSON();
    noDate.erase("date");
    EXPECT_THROW(LayerNotification::fromJSON(noDate), ModelDecodingError);
    n.date = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(n.toJSON(), ModelEncodingError);
}

TEST_F(PresetLayerTest, Texts) {
    auto layer = makeLayer();
    EXPECT_EQ(layer.description(), "PresetLayer: Desktop");
    const auto debug = layer.debugDescription();
    EXPECT_NE(debug.find("\"captureKind\": \"1\""), std::string::npos) << debug;
    EXPECT_EQ(debug.find("screen"), std::string::npos) << debug;
    EXPECT_NE(debug.find(" id:" + coding::uuidText(layer.id)), std::string::npos);

    PresetLayer keys(QUuid::createUuid(), 0, "Keys", false, InputSpecification(InputSpecificationState(LayerType::keypress())),
                     qtr::ResponsiveLayerLayout3Transform::identity());
    EXPECT_EQ(keys.debugDescription(), "PresetLayer: Keys, [:] id:" + coding::uuidText(keys.id));
    EXPECT_EQ(keys.detailedDescription(),
              "PresetLayer: Keys, order: 0, edited: false, computedLayerName: Keypress id:" + coding::uuidText(keys.id));
    EXPECT_EQ(PresetLayer::emptyLayer().name, "Empty Layer");
    EXPECT_EQ(PresetLayer::emptyLayer().state().parameter("computedLayerName"), "Empty");
    EXPECT_EQ(&PresetLayer::emptyLayer(), &PresetLayer::emptyLayer());
}

}  // namespace
}  // namespace dovovo
