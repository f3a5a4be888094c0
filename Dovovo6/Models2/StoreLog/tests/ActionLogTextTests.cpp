#include <gtest/gtest.h>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/StoreLog/ActionLogText.h"
#include "Dovovo6/Models2/StoreLog/StoreStateLoggingBin.h"

using namespace dovovo;

namespace {

PresetLayer layerNamed(const std::string& name) {
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(), qtr::ResponsiveLayerLayout3Transform());
}

}  // namespace

TEST(ActionLogText, NestedChangesReadFromTheInsideOut) {
    Preset preset("Main");
    const auto mic = layerNamed("Mic");
    const auto cam = layerNamed("Cam");
    struct Row {
        std::unique_ptr<Action> action;
        std::optional<std::string> text;
    };
    std::vector<Row> rows;
    rows.push_back({std::make_unique<PresetStoreAction>(PresetStoreAction::layer(
                        preset, mic, PresetLayerAction::ExternalSpecReducer{"undoableSpecBinding(volume)", {}})),
                    "externalSpecReducer: undoableSpecBinding(volume), layer: Mic, preset: Main"});
    rows.push_back({std::make_unique<PresetLayerAction>(PresetLayerAction::ExternalLayerReducer{"rename", {}}),
                    "externalLayerReducer: rename"});
    rows.push_back({std::make_unique<PresetAction>(PresetAction::Layers{
                        {mic, cam},
                        {PresetLayerAction(PresetLayerAction::ExternalSpecReducer{"a", {}}),
                         PresetLayerAction(PresetLayerAction::ExternalLayerReducer{"b", {}})}}),
                    "2 layers: externalSpecReducer: a, layer: Mic, externalLayerReducer: b, layer: Cam"});
    rows.push_back({std::make_unique<PresetLayerAction>(PresetLayerAction::SetIsConnected{true}), std::nullopt});
    rows.push_back({std::make_unique<PresetStoreAction>(PresetStoreAction::SetViewMode{PresetMode::simple}),
                    std::nullopt});
    for (const auto& r : rows) EXPECT_EQ(actionDescription(*r.action), r.text) << r.action->description();
}

TEST(ActionLogText, ALayersActionWithoutLayersShowsItsDebuggingText) {
    const PresetAction empty(PresetAction::Layers{{}, {}});
    EXPECT_EQ(actionDescription(empty), "0 layers: !!! " + empty.description());
}

TEST(ActionLogText, LogEntriesTakeTheFamilyTextElseTheDescription) {
    Preset preset("Main");
    const auto mic = layerNamed("Mic");
    const auto nested = PresetStoreAction::preset(
        preset, PresetAction::Layer{mic, PresetLayerAction(PresetLayerAction::ExternalSpecReducer{"x", {}})});
    EXPECT_EQ(LogEntry::make(nested, {}).action, "externalSpecReducer: x, layer: Mic, preset: Main");
    const PresetLayerAction connected(PresetLayerAction::SetIsConnected{true});
    EXPECT_EQ(LogEntry::make(connected, {}).action, trimmedOfSpacesAndTabs(connected.description()));
}
