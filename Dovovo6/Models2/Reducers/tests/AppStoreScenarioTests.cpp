#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Rendering/tests/RenderingTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;

namespace {

PresetLayer makeLayer(LayerType type, std::string name) {
    return PresetLayer(QUuid::createUuid(), 0, std::move(name), false, InputSpecification(InputSpecificationState(type)),
                       qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360}));
}

std::vector<std::string> layerNames(const Preset& p) {
    std::vector<std::string> names;
    for (const auto& l : p.layers) names.push_back(l.name);
    return names;
}

class AppStoreTest : public dovovo::testing::AppStoreFixture {
protected:
    // Puts a presets state of one selected advanced preset into the store (main thread).
    void loadOneAdvancedPreset(const std::string& name) {
        store->dispatch(SetPresetsStateOntoStore(dovovo::testing::oneAdvancedPreset(name)));
    }
    const PresetLayer& layerNamed(const std::string& name) const {
        static thread_local Preset keep("x");
        keep = preset();
        for (const auto& l : keep.layers)
            if (l.name == name) return l;
        throw std::runtime_error("no layer " + name);
    }
};

}  // namespace

TEST_F(AppStoreTest, ScriptedEditingSessionUndoesAndRedoesStepByStep) {
    main.onMain([&] {
        loadOneAdvancedPreset("Main");

        std::vector<QTRPresetsState> snapshots{store->getState().presets};
        std::vector<std::string> names;
        auto check = [&](const std::string& stepName) {
            names.push_back(stepName);
            snapshots.push_back(store->getState().presets);
            EXPECT_EQ(undo->undoNames(), names);
            EXPECT_FALSE(undo->canRedo());
        };

        // Layers of several types: each one step "Add Layer", the newest in front and selected.
        store->addLayerUndoable(makeLayer(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), "Screen"), preset());
        check("Add Layer");
        store->addLayerUndoable(makeLayer(LayerType::avfDevice("usb-0000:00:14.0-1"), "Camera"), preset());
        check("Add Layer");
        store->addLayerUndoable(makeLayer(LayerType::image(), "Logo"), preset());
        check("Add Layer");
        store->addLayerUndoable(makeLayer(LayerType::keypress(), "Keys"), preset());
        check("Add Layer");
        EXPECT_EQ(layerNames(preset()), (std::vector<std::string>{"Keys", "Logo", "Camera", "Screen"}));
        EXPECT_EQ(preset().layers[0].order, 3);
        EXPECT_EQ(preset().selectedLayerID(), layerNamed("Keys").id);

        // A drag of the camera: a token when it starts, plain moves, one step when it ends.
        const auto camera = layerNamed("Camera");
        auto token = store->dispatchBeginUndoGroup();
        for (int i = 1; i <= 3; ++i) {
            auto t = camera.transform;
            t.setPositionToUniformFromOrigin({0.1 * i, 0.2 * i}, {1920, 1080});
            store->dispatch(PresetStoreAction::layer(preset(), camera, PresetLayerAction::UpdateTransform{t}));
        }
        EXPECT_EQ(undo->undoCount(), 4u);  // nothing registered while the finger moves
        auto finalTransform = layerNamed("Camera").transform;
        auto ui = camera.uiState;
        store->dispatch(PresetStoreAction::layer(
            preset(), camera, PresetLayerAction::EndRealtimeDrag{preset(), finalTransform, ui, {960, 540}}));
        store->dispatchEndUndoGroup("Move Layer", token);
        EXPECT_NE(layerNamed("Camera").transform.offsetInPoints(), camera.transform.offsetInPoints());
        check("Move Layer");

        // Rename.
        step(PresetStoreAction::layer(preset(), layerNamed("Logo"),
                                      PresetLayerAction::ChangeNameAndSetEdited{"Brand", true}),
             "Rename Layer");
        EXPECT_TRUE(layerNamed("Brand").userHasEditedName);
        check("Rename Layer");

        // Reorder: the front layer to the back.
        step(PresetStoreAction::preset(preset(), PresetAction::MoveToBack{layerNamed("Keys")}), "Move To Back");
        EXPECT_EQ(layerNames(preset()), (std::vector<std::string>{"Brand", "Camera", "Screen", "Keys"}));
        EXPECT_EQ(layerNamed("Keys").order, 0);
        check("Move To Back");

        // Delete the selected layer (Keys, now last): the new last layer becomes selected.
        ASSERT_EQ(preset().selectedLayerID(), layerNamed("Keys").id);
        step(PresetStoreAction::preset(preset(), PresetAction::RemoveLayer{layerNamed("Keys")}), "Delete Layer");
        EXPECT_EQ(layerNames(preset()), (std::vector<std::string>{"Brand", "Camera", "Screen"}));
        EXPECT_EQ(preset().selectedLayerID(), layerNamed("Screen").id);
        EXPECT_TRUE(layerNamed("Screen").selected);
        check("Delete Layer");

        // Undo every step, newest first, then redo them all.
        for (std::size_t k = names.size(); k-- > 0;) {
            EXPECT_EQ(undo->undoActionName(), names[k]);
            undo->undo();
            EXPECT_EQ(store->getState().presets, snapshots[k]) << "after undoing " << names[k];
            EXPECT_EQ(undo->redoActionName(), names[k]);
        }
        EXPECT_FALSE(undo->canUndo());
        EXPECT_TRUE(preset().layers.empty());
        for (std::size_t k = 0; k < names.size(); ++k) {
            EXPECT_EQ(undo->redoActionName(), names[k]);
            undo->redo();
            EXPECT_EQ(store->getState().presets, snapshots[k + 1]) << "after redoing " << names[k];
            EXPECT_EQ(undo->undoActionName(), names[k]);
        }
        EXPECT_EQ(undo->undoNames(), names);
        EXPECT_FALSE(undo->canRedo());
    });
}

TEST_F(AppStoreTest, LoadingAPresetsStateClearsTheHistoryAndRefusesOlderTokens) {
    main.onMain([&] {
        Preset p("A");
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        auto old = store->createUndoToken();
        step(PresetStoreAction::preset(p, PresetAction::ChangePresetName{"B"}), "Rename Preset");
        ASSERT_TRUE(undo->canUndo());
        undo->undo();
        ASSERT_TRUE(undo->canRedo());

        const auto file = store->getState().presets;
        store->dispatch(SetPresetsStateOntoStore(file));
        EXPECT_FALSE(undo->canUndo());
        EXPECT_FALSE(undo->canRedo());

        // A token from before the load (or read back from a file) cannot wipe newer edits.
        store->dispatch(PresetStoreAction::preset(p, PresetAction::ChangePresetName{"Newer"}));
        store->dispatchEndUndoGroup("Stale", old);
        EXPECT_FALSE(undo->canUndo());
        auto fromFile =
            UndoableStore<Dovovo6State>::UndoToken::fromJSON(old.toJSON(), *store->captureDeviceDirectory());
        store->dispatchEndUndoGroup("From File", fromFile);
        EXPECT_FALSE(undo->canUndo());
        EXPECT_EQ(preset().name, "Newer");
    });
}

TEST_F(AppStoreTest, ActionsForMissingPresetsOrLayersChangeNothingAndLog) {
    qtr::testing::LogCapture state(storelog::state(), qtr::log::Level::warning);
    main.onMain([&] {
        Preset p("A");
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        const auto before = store->getState();
        Preset ghost("Ghost");
        store->dispatch(PresetStoreAction::preset(ghost, PresetAction::ChangePresetName{"X"}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Remove{ghost}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{ghost}));
        store->dispatch(PresetStoreAction::layer(p, makeLayer(LayerType::image(), "Nowhere"),
                                                 PresetLayerAction::ChangeNameAndSetEdited{"Y", true}));
        EXPECT_EQ(store->getState().presets, before.presets);
    });
    const auto lines = state.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[3].find("*** COULD NOT FIND PRESETLAYER WITH ID: "), std::string::npos);
}

TEST_F(AppStoreTest, FilterKeepsDiscoveryBookkeepingOutOfTheHistory) {
    Preset p("A");
    auto l = makeLayer(LayerType::image(), "L");
    EXPECT_FALSE(Dovovo6Store::isUndoable(PresetStoreAction::layer(p, l, PresetLayerAction::SetDiscoveryComplete{{1, 1}})));
    EXPECT_TRUE(Dovovo6Store::isUndoable(PresetStoreAction::layer(p, l, PresetLayerAction::UpdateTransform{l.transform})));
    EXPECT_TRUE(Dovovo6Store::isUndoable(PresetStoreAction(PresetStoreAction::Select{p})));
    EXPECT_FALSE(Dovovo6Store::isUndoable(PresetStoreAction::preset(p, PresetAction::ChangeTargetFrameSize{{1, 1}})));
    EXPECT_FALSE(Dovovo6Store::isUndoable(UIAction(UIAction::StartupComplete{true})));
    EXPECT_FALSE(Dovovo6Store::isUndoable(NoOp{}));
}

TEST_F(AppStoreTest, UndoRediscoversTheSelectedLayerOnALaterTurnWithoutAddingSteps) {
    dovovo::testing::ExternalsFeed feed;
    auto rendering = std::make_shared<RenderingStore>(GlobalRenderingState(feed.externals()));
    auto renderer = std::make_shared<dovovo::testing::FakeRenderer>(std::nullopt);
    rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{renderer}));
    store->setRenderingStore(rendering);
    main.onMain([&] {
        Preset p("A");
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->addLayerUndoable(makeLayer(LayerType::avfDevice("usb-0000:00:14.0-1"), "Cam"), preset());
        store->addLayerUndoable(makeLayer(LayerType::image(), "Img"), preset());
        undo->undo();  // back to one layer, Cam selected
    });
    const auto cam = preset().layers.at(0);
    EXPECT_EQ(cam.name, "Cam");
    EXPECT_EQ(cam.state().parameter("needsDiscovery"), std::optional<std::string>("true"));
    EXPECT_EQ(cam.state().parameter("discoveryState"), std::optional<std::string>("0"));
    EXPECT_EQ(static_cast<dovovo::testing::CountingSynchronizer&>(*renderer->layerSynchronizer()).requests, 1);
    EXPECT_TRUE(undo->canRedo());
    EXPECT_EQ(undo->undoNames(), std::vector<std::string>{"Add Layer"});
}

TEST_F(AppStoreTest, SelectedPresetCopyFollowsDispatches) {
    main.onMain([&] {
        Preset a("A"), b("B");
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{a}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{b}));
        EXPECT_EQ(store->nonIsolatedSelectedPreset()->name, "B");
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{a}));
        EXPECT_EQ(store->nonIsolatedSelectedPreset()->name, "A");
        store->dispatch(PresetStoreAction::preset(a, PresetAction::ChangePresetName{"A2"}));
        EXPECT_EQ(store->nonIsolatedSelectedPreset()->name, "A2");
        store->dispatch(PresetStoreAction(PresetStoreAction::Clear{}));
        EXPECT_FALSE(store->nonIsolatedSelectedPreset());
    });
}

TEST_F(AppStoreTest, StateCodingRoundTripsAndRequiresItsKeys) {
    main.onMain([&] {
        Preset p("A");
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->addLayerUndoable(makeLayer(LayerType::image(), "Img"), preset());
        store->dispatch(DeviceDiscovered(V6DiscoveryResult{QUuid::createUuid(), "cam", {1280, 720}}));
    });
    const auto s = store->getState();
    auto back = Dovovo6State::fromJSON(s.toJSON(), *store->captureDeviceDirectory(), outputs.get());
    EXPECT_EQ(back.toJSON(), s.toJSON());
    EXPECT_EQ(back.presets, s.presets);
    auto j = s.toJSON();
    j.erase("ui");
    EXPECT_THROW(Dovovo6State::fromJSON(j, *store->captureDeviceDirectory(), outputs.get()), ModelDecodingError);
    auto presetsOnly = Json::parse(R"({"presets": []})");
    EXPECT_THROW(QTRPresetsState::fromJSON(presetsOnly, *store->captureDeviceDirectory()), ModelDecodingError);
    auto minimal = QTRPresetsState::fromJSON(Json::parse(R"({"presets": [], "selectedPresetID": null})"),
                                             *store->captureDeviceDirectory());
    EXPECT_EQ(minimal, QTRPresetsState{});
}

// A number that is not finite never enters a layer's transform: a drag that went wrong
// (NaN offset or scale), a direct update and a size percentage are refused with an error
// line each; undo tokens are still made and the presets still write and read back.
TEST_F(AppStoreTest, NonFiniteTransformsAreRefusedAndThePresetsStillSave) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    main.onMain([&] {
        loadOneAdvancedPreset("Main");
        store->addLayerUndoable(makeLayer(LayerType::image(), "Logo"), preset());
        const PresetLayer before = layerNamed("Logo");

        auto nanOffset = before.transform;
        nanOffset.setPositionToUniformFromOrigin({nan, 0.2}, {1920, 1080});
        auto nanScale = before.transform;
        nanScale.setScaleToUniformFromOrigin(nan, {1920, 1080});
        auto infOffset = before.transform;
        infOffset.setPositionToUniformFromOrigin({0.5, inf}, {1920, 1080});
        for (const auto* t : {&nanOffset, &nanScale, &infOffset}) ASSERT_FALSE(t->hasOnlyFiniteValues());

        using L = PresetLayerAction;
        struct Case {
            const char* refused;  // the action named in the error line
            L::Case action;
        };
        const Case cases[] = {
            {"updateTransform", L::UpdateTransform{nanOffset}},
            {"updateTransform", L::UpdateTransform{infOffset}},
            {"endRealtimeDrag", L::EndRealtimeDrag{preset(), nanScale, before.uiState, {960, 540}}},
            {"setSizeToPercent", L::SetSizeToPercent{nan}},
            {"setSizeToPercent", L::SetSizeToPercent{-inf}},
        };
        for (const auto& c : cases) {
            qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
            // As the views do it: a token when the gesture starts, one step when it ends.
            auto token = store->dispatchBeginUndoGroup();
            store->dispatch(PresetStoreAction::layer(preset(), before, c.action));
            EXPECT_NO_THROW(store->dispatchEndUndoGroup("Move Layer", token)) << c.refused;
            EXPECT_TRUE(layerNamed("Logo").transform.hasOnlyFiniteValues()) << c.refused;
            EXPECT_EQ(layerNamed("Logo").transform, before.transform) << c.refused;
            const auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u) << c.refused;
            EXPECT_NE(lines[0].find(std::string(c.refused) + ": refusing a value that is not a finite number"),
                      std::string::npos)
                << lines[0];
        }

        // Editing goes on: a finite drag is taken, and the presets save and load back.
        auto moved = before.transform;
        moved.setPositionToUniformFromOrigin({0.25, 0.75}, {1920, 1080});
        auto token = store->dispatchBeginUndoGroup();
        store->dispatch(PresetStoreAction::layer(preset(), before,
                                                 L::EndRealtimeDrag{preset(), moved, before.uiState, {960, 540}}));
        store->dispatchEndUndoGroup("Move Layer", token);
        EXPECT_EQ(layerNamed("Logo").transform, moved);
        const auto presets = store->getState().presets;
        Json saved;
        ASSERT_NO_THROW(saved = presets.toJSON());
        EXPECT_EQ(QTRPresetsState::fromJSON(Json::parse(saved.dump()), *store->captureDeviceDirectory(), outputs.get()),
                  presets);
    });
}

TEST_F(AppStoreTest, LayerReducerScaleAndDiscoveryCases) {
    auto layer = makeLayer(LayerType::image(), "L");
    layer.transform.setScaleToUniformFromOrigin(0.5, {1920, 1080});
    ASSERT_NE(layer.transform.scale().x, 1);
    layer.uiState.resizeScale = {2, 2};
    using L = PresetLayerAction;
    auto sized = qtrPresetLayerReducer(L(L::ResetScale{qtr::Size{800, 400}}), layer);
    EXPECT_EQ(sized.transform.scale().x, 1);
    EXPECT_EQ(sized.transform.initialSize().width, 800);
    EXPECT_EQ(sized.uiState.resizeScale.width, 1);

    auto discovered = qtrPresetLayerReducer(L(L::SetDiscoveryComplete{{1280, 720}}), layer);
    EXPECT_EQ(discovered.state().parameter("discoveryState"), std::optional<std::string>("2"));
    EXPECT_EQ(discovered.state().parameter("isConnected"), std::optional<std::string>("true"));
    auto native = qtrPresetLayerReducer(L(L::ResetScale{std::nullopt}), discovered);
    EXPECT_EQ(native.transform.initialSize().width, 1280);
    EXPECT_EQ(native.transform.scale().y, 1);

    // Operations wait in arrival order, duplicates kept; clearing leaves an empty list.
    auto ops = qtrPresetLayerReducer(L(L::MergePendingLayerActions{{PendingActionOperation{PendingActionOperation::Center{}}}}),
                                     layer);
    ops = qtrPresetLayerReducer(L(L::MergePendingLayerActions{{PendingActionOperation{PendingActionOperation::Center{}}}}),
                                ops);
    EXPECT_EQ(discovery::pendingActions(ops.state()).size(), 2u);
    ops = qtrPresetLayerReducer(L(L::ClearPendingLayerActions{}), ops);
    EXPECT_TRUE(ops.state().parameter("pendingActions").has_value());
    EXPECT_TRUE(discovery::pendingActions(ops.state()).empty());
}
