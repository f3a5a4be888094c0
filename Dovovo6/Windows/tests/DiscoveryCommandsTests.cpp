// "Discover Frame Size" over an application store in the test's context, following its selection.
#include <gtest/gtest.h>

#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"
#include "Dovovo6/Windows/DiscoveryCommands.h"
#include "Dovovo6/Windows/MainWindow/LayerContextMenuCommands.h"

namespace dovovo::testing {
namespace {

class DiscoveryCommandsTest : public CommandTest {
protected:
    // A layer of the type, with its "discoveryState" text when given and one pending operation.
    static PresetLayer layer(const std::string& name, LayerType type, std::optional<std::string> discoveryState) {
        auto l = sizedLayer(name, {640, 480}, type);
        auto& state = l.specification.mutableState();
        if (discoveryState) state.setParameter("discoveryState", *discoveryState);
        discovery::setPendingActions(state, {PendingActionOperation{PendingActionOperation::Center{}}});
        return l;
    }
};

TEST_F(DiscoveryCommandsTest, EnabledOnlyForASelectedLayerWithVideoWhoseDiscoveryIsNotComplete) {
    DiscoveryCommands commands(context.storeHolder(), std::nullopt, std::nullopt);
    EXPECT_FALSE(commands.isEnabled()) << "no layer selected";
    EXPECT_EQ(commands.action()->text(), "Discover Frame Size");

    const auto screen = LayerType::scKit(qtr::ScreenCaptureKind::entireScreen);
    const std::vector<std::tuple<std::string, LayerType, std::optional<std::string>, bool>> cases{
        {"missing", screen, std::nullopt, true},
        {"started", screen, "1", true},
        {"incomplete", screen, "0", true},
        {"complete", screen, "2", false},
        {"separator", LayerType::uiSeparator(), std::nullopt, false},
        {"empty", LayerType::empty(), "0", false},
    };
    std::vector<PresetLayer> layers;
    for (const auto& [name, type, state, enabled] : cases) layers.push_back(layer(name, type, state));
    load(presetOf("P", layers, ""));
    EXPECT_FALSE(commands.isEnabled()) << "a preset without a selected layer";
    for (const auto& [name, type, state, enabled] : cases) {
        store->dispatch(PresetStoreAction::preset(selected(), PresetAction::Select{layerNamed(name)}));
        pump();
        EXPECT_EQ(commands.isEnabled(), enabled) << name;
        EXPECT_EQ(commands.action()->isEnabled(), enabled) << name;
    }
}

TEST_F(DiscoveryCommandsTest, OneUndoStepThatMarksDiscoveryNeededAndKeepsThePendingOperations) {
    load(presetOf("P", {layer("A", LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), "1")}, "A"));
    const auto before = layerNamed("A");
    const auto pendingBefore = discovery::pendingActions(before.specification.state());
    ASSERT_EQ(pendingBefore.size(), 1u);
    DiscoveryCommands commands(context.storeHolder(), std::nullopt, std::nullopt);
    ASSERT_TRUE(commands.action()->isEnabled());
    commands.action()->trigger();

    const auto after = layerNamed("A");
    EXPECT_TRUE(discovery::needsDiscovery(after.specification.state()));
    EXPECT_EQ(discovery::discoveryState(after.specification.state()), DiscoveryState::incomplete);
    EXPECT_EQ(discovery::pendingActions(after.specification.state()), pendingBefore);
    ASSERT_EQ(undo->undoCount(), 1u);
    EXPECT_EQ(undo->undoActionName(), "Discover Frame Size");
    undo->undo();
    EXPECT_EQ(layerNamed("A").specification.state(), before.specification.state());
}

TEST_F(DiscoveryCommandsTest, TheActionsAreIncompleteThenNeededWithNothingAdded) {
    const auto l = layer("A", LayerType::image(), std::nullopt);
    const Preset p = presetOf("P", {l}, "A");
    const auto actions = DiscoveryCommands::rediscoveryActions(p, l);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]->description(),
              PresetStoreAction::layer(p, l, PresetLayerAction::SetDiscoveryIncomplete{}).description());
    EXPECT_EQ(actions[1]->description(),
              PresetStoreAction::layer(p, l, PresetLayerAction::SetNeedsDiscovery{{}}).description());
}

// The context menu of a layer deleted since the menu opened: one info line, nothing sent.
TEST_F(DiscoveryCommandsTest, ALayerDeletedMeanwhileDispatchesNothing) {
    installDiscoveryCommands();
    load(presetOf("P", {layer("A", LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), "1"),
                        layer("B", LayerType::image(), std::nullopt)},
                  "A"));
    std::unique_ptr<QMenu> menu(contextMenuForLayer(context.storeHolder(), selected(), layerNamed("A")));
    QAction* item = nullptr;
    for (auto* a : menu->actions())
        if (a->text() == "Discover Frame Size") item = a;
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::RemoveLayer{layerNamed("A")}));
    pump();
    const auto state = store->getState();
    const auto steps = undo->undoCount();
    qtr::testing::LogCapture log("ui", qtr::log::Level::info);
    item->trigger();
    EXPECT_EQ(store->getState(), state);
    EXPECT_EQ(undo->undoCount(), steps);
    EXPECT_EQ(log.entries().size(), 1u);
    installLayerCommandGroups();
}

}  // namespace
}  // namespace dovovo::testing
