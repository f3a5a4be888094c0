#include <gtest/gtest.h>

#include "Dovovo6/Windows/MainWindow/DirectlyActionableCommand.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class TrackerTest : public CommandTest {};
class DispatchTest : public CommandTest {};

struct Counter {
    explicit Counter(const CommandPresetLayerTracking& t) : sub(t.objectWillChange().sink([this](int) { ++count; })) {}
    int count = 0;
    qtr::rx::Cancellable sub;
};

// ---------------------------------------------------------------- tracking

TEST_F(TrackerTest, FollowsTheSelectionAndAnnouncesOnlyRealChanges) {
    CommandPresetLayerTracking tracking(context.storeHolder(), std::nullopt, std::nullopt, "FitCommands");
    Counter changes(tracking);
    EXPECT_EQ(tracking.source(), "FitCommands");
    EXPECT_FALSE(tracking.currentPreset());
    EXPECT_FALSE(tracking.currentLayer());

    const Preset other("Other");
    store->dispatch(PresetStoreAction(PresetStoreAction::Add{other}));
    load(presetOf("P", {sizedLayer("A", {100, 100}), sizedLayer("B", {100, 100})}, "B"));
    ASSERT_TRUE(tracking.currentLayer());
    EXPECT_EQ(tracking.currentLayer()->name, "B");
    EXPECT_EQ(tracking.currentPreset()->name, "P");

    // A state change that leaves the selection and its content alone.
    changes.count = 0;
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{640, 360}}));
    store->dispatch(PresetStoreAction::preset(other, PresetAction::ChangePresetName{"Renamed"}));
    pump();
    EXPECT_EQ(changes.count, 0);

    // Another layer of the same preset: the preset and the layer both change.
    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::Select{layerNamed("A")}));
    pump();
    EXPECT_EQ(changes.count, 2);
    EXPECT_EQ(tracking.currentLayer()->name, "A");

    // Removing the preset selects the other one, which has no layer.
    store->dispatch(PresetStoreAction(PresetStoreAction::Remove{selected()}));
    pump();
    ASSERT_TRUE(tracking.currentPreset());
    EXPECT_EQ(tracking.currentPreset()->name, "Renamed");
    EXPECT_FALSE(tracking.currentLayer());
}

TEST_F(TrackerTest, APresetWhoseSelectionNamesNoLayerHasNoCurrentLayer) {
    CommandPresetLayerTracking tracking(context.storeHolder(), std::nullopt, std::nullopt);
    load(presetOf("P", {sizedLayer("A", {100, 100})}, ""));
    EXPECT_TRUE(tracking.currentPreset());
    EXPECT_FALSE(tracking.currentLayer());
    EXPECT_EQ(tracking.source(), "");
}

TEST_F(TrackerTest, GivenModesHoldWhatTheyWereGiven) {
    load(presetOf("P", {sizedLayer("A", {100, 100}), sizedLayer("B", {100, 100})}, "A"));
    const auto p = selected();
    const auto b = layerNamed("B");

    CommandPresetLayerTracking layerOnly(context.storeHolder(), std::nullopt, b);
    EXPECT_FALSE(layerOnly.currentPreset());
    EXPECT_EQ(layerOnly.currentLayer()->name, "B");

    CommandPresetLayerTracking presetOnly(context.storeHolder(), p, std::nullopt);
    Counter changes(presetOnly);
    EXPECT_EQ(presetOnly.currentLayer()->name, "A");
    // Selecting B in the store does not move a given tracker.
    store->dispatch(PresetStoreAction::preset(p, PresetAction::Select{b}));
    pump();
    EXPECT_EQ(presetOnly.currentLayer()->name, "A");
    EXPECT_EQ(changes.count, 0);
    EXPECT_FALSE(presetOnly.userSelectedPreset());
}

TEST_F(TrackerTest, AStoreInstalledLaterFillsTheFieldsAtItsNextChange) {
    context.reset();
    CommandPresetLayerTracking tracking(context.storeHolder(), std::nullopt, std::nullopt);
    Counter changes(tracking);
    context.install(store);
    pump();
    EXPECT_FALSE(tracking.currentPreset());
    load(presetOf("P", {sizedLayer("A", {100, 100})}, "A"));
    EXPECT_EQ(tracking.currentLayer()->name, "A");
    // The same store again: no new subscription, no announcement.
    changes.count = 0;
    context.install(store);
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{10, 10}}));
    pump();
    EXPECT_EQ(changes.count, 0);
}

TEST_F(TrackerTest, ADeliveryAfterTheTrackerIsGoneDoesNothing) {
    auto tracking = std::make_unique<CommandPresetLayerTracking>(context.storeHolder(), std::nullopt, std::nullopt);
    auto changes = std::make_unique<Counter>(*tracking);
    load(presetOf("P", {sizedLayer("A", {100, 100}), sizedLayer("B", {100, 100})}, "A"));
    const int seen = changes->count;
    EXPECT_GT(seen, 0);
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{10, 10}}));  // queued delivery
    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::Select{layerNamed("B")}));  // a real change
    tracking.reset();  // the counter's subscription outlives its tracker
    pump();
    EXPECT_EQ(changes->count, seen);  // nothing was announced by the gone tracker
    // A new tracker on the same store still follows it.
    CommandPresetLayerTracking next(context.storeHolder(), std::nullopt, std::nullopt);
    pump();
    ASSERT_TRUE(next.currentLayer());
    EXPECT_EQ(next.currentLayer()->name, "B");
}

// ---------------------------------------------------------------- dispatch

struct Refusal {
    std::string name;
    std::function<void(DispatchTest&)> arrange;  // what the store holds
    bool givenLayer;                             // a command made for layer "A" of the loaded preset
    bool deletePresetAfter;
    bool deleteLayerAfter;
    std::string layerFormLine;   // dispatchOnSelectedLayer
    std::string presetFormLine;  // dispatchOnSelectedPresetAndLayer
};

TEST_F(DispatchTest, EveryRefusalLogsItsLineAndLeavesTheStoreAlone) {
    const std::string pre = "Not doing function, because ";
    const std::vector<Refusal> cases{
        {"nothing selected", [](DispatchTest&) {}, false, false, false, pre + "no preset give nor selected",
         pre + "no preset give nor selected"},
        {"no selected layer",
         [](DispatchTest& t) { t.load(presetOf("P", {sizedLayer("A", {100, 100})}, "")); }, false, false, false,
         pre + "no layer give nor selected", pre + "no layer give nor selected"},
        {"given layer deleted",
         [](DispatchTest& t) { t.load(presetOf("P", {sizedLayer("A", {100, 100}), sizedLayer("B", {1, 1})}, "B")); },
         true, false, true, pre + "no the layer PresetLayer: A is not found in the store",
         pre + "no the layer PresetLayer: A is not found in the store"},
        {"given preset deleted",
         [](DispatchTest& t) { t.load(presetOf("P", {sizedLayer("A", {100, 100})}, "A")); }, true, true, false,
         pre + "no the layer PresetLayer: A is not found in the store",
         pre + "no the preset Preset: P, id: "},
    };
    for (const auto& c : cases) {
        SetUp();
        c.arrange(*this);
        std::optional<Preset> p;
        std::optional<PresetLayer> a;
        if (c.givenLayer) {
            p = selected();
            a = layerNamed("A");
        }
        DirectlyActionableCommand command(context.storeHolder(), p, a, "Test");
        if (c.deleteLayerAfter) store->dispatch(PresetStoreAction::preset(selected(), PresetAction::RemoveLayer{*a}));
        if (c.deletePresetAfter) store->dispatch(PresetStoreAction(PresetStoreAction::Remove{*p}));
        pump();
        const auto before = store->getState().presets;
        {
            qtr::testing::LogCapture ui("ui", qtr::log::Level::info);
            command.dispatchOnSelectedLayer(PresetLayerAction::ResetTransform{}, "Reset");
            ASSERT_EQ(ui.lines().size(), 1u) << c.name;
            EXPECT_EQ(ui.lines()[0], c.layerFormLine) << c.name;
        }
        {
            qtr::testing::LogCapture ui("ui", qtr::log::Level::info);
            command.moveToFront("Move To Front");
            command.dispatchOnSelectedPresetAndLayer(
                [](const Preset&, const PresetLayer&) { return DirectlyActionableCommand::Actions{}; }, "Nothing");
            ASSERT_EQ(ui.lines().size(), 2u) << c.name;
            for (const auto& line : ui.lines()) EXPECT_EQ(line.rfind(c.presetFormLine, 0), 0u) << c.name << ": " << line;
        }
        EXPECT_EQ(store->getState().presets, before) << c.name;
        EXPECT_EQ(undo->undoCount(), 0u) << c.name;
        TearDown();
    }
}

TEST_F(DispatchTest, AnEmptyNameIsAStepAndNoNameIsNone) {
    load(presetOf("P", {sizedLayer("A", {100, 100})}, "A"));
    DirectlyActionableCommand command(context.storeHolder(), std::nullopt, std::nullopt, "Test");
    command.dispatchOnSelectedLayer(PresetLayerAction::ExternalLayerReducer{"x", [](PresetLayer& l) { l.name = "B"; }},
                                    std::nullopt);
    EXPECT_EQ(undo->undoCount(), 0u);
    EXPECT_EQ(selected().layers[0].name, "B");
    command.dispatchOnSelectedLayer(PresetLayerAction::ExternalLayerReducer{"x", [](PresetLayer& l) { l.name = "C"; }},
                                    std::string());
    EXPECT_EQ(undo->undoCount(), 1u);
    EXPECT_EQ(undo->undoActionName(), "");
    undo->undo();
    EXPECT_EQ(selected().layers[0].name, "B");
}

TEST_F(DispatchTest, TheListFormIsOneStepThatRestoresTheStateBeforeTheFirstAction) {
    load(presetOf("P", {sizedLayer("A", {100, 100}), sizedLayer("B", {100, 100})}, "A"));
    const auto before = store->getState().presets;
    DirectlyActionableCommand command(context.storeHolder(), std::nullopt, std::nullopt, "DiscoveryCommands");
    command.dispatchOnSelectedPresetAndLayer(
        [](const Preset& p, const PresetLayer& l) {
            return DirectlyActionableCommand::Actions{
                std::make_shared<PresetStoreAction>(PresetStoreAction::layer(
                    p, l, PresetLayerAction::ChangeNameAndSetEdited{"Renamed", true})),
                std::make_shared<PresetStoreAction>(PresetStoreAction::preset(p, PresetAction::MoveToBack{l}))};
        },
        "Discover Frame Size");
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "Renamed"}));
    ASSERT_EQ(undo->undoCount(), 1u);
    EXPECT_EQ(undo->undoActionName(), "Discover Frame Size");
    undo->undo();
    EXPECT_EQ(store->getState().presets, before);
    undo->redo();
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "Renamed"}));

    // An empty list with a name: one step that changes nothing; without a name, none.
    while (undo->canUndo()) undo->undo();
    undo->removeAllActions();
    auto none = [](const Preset&, const PresetLayer&) { return DirectlyActionableCommand::Actions{}; };
    command.dispatchOnSelectedPresetAndLayer(none, "Empty");
    EXPECT_EQ(undo->undoCount(), 1u);
    undo->undo();
    EXPECT_EQ(store->getState().presets, before);
    undo->removeAllActions();
    command.dispatchOnSelectedPresetAndLayer(none, std::nullopt);
    EXPECT_EQ(undo->undoCount(), 0u);
}

}  // namespace
