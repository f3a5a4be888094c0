#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/store/UndoManager.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace std::chrono_literals;

namespace {

PresetLayer makeLayer(const std::string& name, std::map<std::string, std::string> parameters = {}) {
    InputSpecificationState state;
    for (auto& [k, v] : parameters) state.setParameter(k, v);
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(std::move(state)),
                       qtr::ResponsiveLayerLayout3Transform());
}

Preset makePreset(const std::string& name, std::vector<PresetLayer> layers, PresetMode mode = PresetMode::advanced) {
    Preset preset(name);
    preset.mode = mode;
    preset.layers = std::move(layers);
    return preset;
}

class ProjectionTest : public ::testing::Test {
protected:
    dovovo::testing::MainQueueScope main;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<Dovovo6Store> store = std::make_unique<Dovovo6Store>();

    void SetUp() override { store->setUndoManager(undo); }
    template <class F>
    void onMain(F f) { main.onMain(std::move(f)); }
    void send(const Action& action) {
        onMain([&] { store->dispatch(action); });
    }
    void add(const Preset& preset, bool select = true) {
        send(PresetStoreAction(PresetStoreAction::Add{preset}));
        if (select) send(PresetStoreAction(PresetStoreAction::Select{preset}));
        undo->removeAllActions();
    }
    void selectLayer(const Preset& preset, const std::optional<PresetLayer>& layer) {
        send(PresetStoreAction::preset(preset, PresetAction::Select{layer}));
    }
    Dovovo6State state() const { return store->getState(); }
    Preset selected() const { return *state().presets.selectedPreset(); }
};

}  // namespace

// ---- Lookups over the selected preset ----

TEST_F(ProjectionTest, WithoutASelectedPresetEveryLookupIsAbsent) {
    const auto layer = makeLayer("Camera");
    const auto preset = makePreset("A", {layer});
    add(preset);
    send(PresetStoreAction(PresetStoreAction::Remove{preset}));
    Dovovo6State stale = state();
    stale.presets.selectedPresetID = preset.id;  // names a preset that is gone
    for (const Dovovo6State& s : {state(), stale}) {
        EXPECT_FALSE(selectedLayer(s));
        EXPECT_FALSE(selectedPresetLayer(s, layer.id));
        EXPECT_FALSE(selectedPresetLayerNamed(s, "Camera"));
        EXPECT_FALSE(selectedPresetAudioSettings(s));
        EXPECT_FALSE(selectedPresetVideoSettings(s));
        EXPECT_EQ(selectedPresetCanvasSize(s), (qtr::Size{0, 0}));
    }
    EXPECT_EQ(selectLayerAction(*store, layer), nullptr);
}

TEST_F(ProjectionTest, LookupsFindTheFirstMatchInListOrder) {
    auto first = makeLayer("Camera");
    auto second = makeLayer("Camera");
    second.id = first.id;
    auto preset = makePreset("A", {first, makeLayer("Screen"), second});
    auto other = makePreset("B", {makeLayer("Elsewhere")});
    add(other, false);
    add(preset);
    const Dovovo6State s = state();
    EXPECT_FALSE(selectedLayer(s));  // no selected layer
    EXPECT_EQ(selectedPresetLayer(s, first.id)->name, "Camera");
    EXPECT_EQ(selectedPresetLayerNamed(s, "Camera")->id, first.id);
    EXPECT_FALSE(selectedPresetLayerNamed(s, "camera"));
    EXPECT_EQ(layerIn(s, other.id, other.layers[0].id)->name, "Elsewhere");
    EXPECT_FALSE(layerIn(s, other.id, first.id));
    EXPECT_FALSE(selectedPresetLayer(s, other.layers[0].id));
}

TEST_F(ProjectionTest, SelectLayerActionGoesToThePresetSelectedWhenItIsUsed) {
    auto a = makePreset("A", {makeLayer("a")});
    auto b = makePreset("B", {makeLayer("b")});
    add(a, false);
    add(b);
    auto action = selectLayerAction(*store, b.layers[0]);
    ASSERT_NE(action, nullptr);
    send(*action);
    EXPECT_EQ(selectedLayer(state())->name, "b");
    auto none = selectLayerAction(*store, std::nullopt);
    send(*none);
    EXPECT_FALSE(selected().selectedLayerID());
}

// ---- Preset and layer projections ----

TEST_F(ProjectionTest, SelectedPresetAndLayersWithoutPresetsHoldsItsDefaults) {
    const SelectedPresetAndLayersProjection p(*store, state());
    EXPECT_FALSE(p.presetID);
    EXPECT_FALSE(p.layerName);
    EXPECT_FALSE(p.layerEnabled);
    EXPECT_EQ(p.outputType, std::optional<std::string>(""));
    EXPECT_TRUE(p.orderedLayerIDs.empty());
    EXPECT_TRUE(p.hasSCKitPermission && p.hasCameraPermission && p.hasMicrophonePermission);
}

TEST_F(ProjectionTest, SelectedPresetAndLayersReadsItsLayerExactly) {
    auto layer = makeLayer("Cam", {{"enabled", "TRUE"}, {"avfCameraPermissionGranted", "true"}});
    auto preset = makePreset("A", {layer});
    add(preset);
    const SelectedPresetAndLayersProjection noLayer(*store, state());
    EXPECT_TRUE(noLayer.hasSCKitPermission);
    selectLayer(selected(), layer);
    const SelectedPresetAndLayersProjection p(*store, state());
    EXPECT_EQ(p.layerID, layer.id);
    EXPECT_EQ(p.layerName, "Cam");
    EXPECT_FALSE(p.layerEnabled);        // "TRUE" is not "true"
    EXPECT_FALSE(p.hasSCKitPermission);  // missing
    EXPECT_TRUE(p.hasCameraPermission);
    EXPECT_EQ(p.orderedLayerIDs, std::vector<QUuid>{layer.id});
}

TEST_F(ProjectionTest, LayerTypeProjectionConnectionAndImageLocation) {
    struct Row {
        std::optional<std::string> isConnected;
        bool connected;
    };
    for (const Row& r : {Row{std::nullopt, false}, Row{"true", true}, Row{"false", false}, Row{"yes", true}}) {
        auto layer = makeLayer("L");
        if (r.isConnected) layer.specification.mutableState().setParameter("isConnected", *r.isConnected);
        const PresetLayerTypeProjection p(*store, makePreset("P", {layer}), layer);
        EXPECT_EQ(p.connected, r.connected) << r.isConnected.value_or("(none)");
    }
    qtr::testing::LogCapture log(loggers::app());
    auto notBase64 = makeLayer("img", {{"bookmark", "%%% not base64 %%%"}});
    EXPECT_FALSE(PresetLayerTypeProjection(*store, makePreset("P", {notBase64}), notBase64).url);
    EXPECT_EQ(log.count("Could not read image URL, "), 0u);
    auto corrupt = makeLayer("img", {{"bookmark", coding::base64("not an archive")}});
    EXPECT_FALSE(PresetLayerTypeProjection(*store, makePreset("P", {corrupt}), corrupt).url);
    EXPECT_EQ(log.count("Could not read image URL, "), 1u);
}

TEST_F(ProjectionTest, PresetProjectionCaptureTypeMatchesExactly) {
    struct Row {
        std::optional<std::string> type;
        SimpleModeCaptureType expected;
    };
    for (const Row& r : {Row{"application", SimpleModeCaptureType::application},
                         Row{"Application", SimpleModeCaptureType::screenOrArea},
                         Row{"audioOnly", SimpleModeCaptureType::audioOnly},
                         Row{std::nullopt, SimpleModeCaptureType::screenOrArea}}) {
        auto preset = makePreset("S", {}, PresetMode::simple);
        preset.simpleModeState.parameters.erase("type");
        if (r.type) preset.simpleModeState.parameters["type"] = *r.type;
        EXPECT_EQ(PresetProjection(*store, preset).presetSimpleType, r.expected) << r.type.value_or("(none)");
    }
    EXPECT_FALSE(PresetProjection::selected(state(), *store));
}

// ---- Preset list ----

TEST_F(ProjectionTest, RenamingALayerChangesItsPresetsLayersHash) {
    auto layer = makeLayer("Camera");
    add(makePreset("A", {layer}));
    const PresetListProjection before(*store, state());
    send(PresetStoreAction::layer(selected(), layer, PresetLayerAction::ChangeNameAndSetEdited{"Renamed", true}));
    const PresetListProjection after(*store, state());
    ASSERT_EQ(after.presets.size(), 1u);
    EXPECT_EQ(after.presets[0].name, before.presets[0].name);
    EXPECT_NE(after.presets[0].layersHash, before.presets[0].layersHash);
    EXPECT_NE(after, before);
}

TEST_F(ProjectionTest, ModeListMayNameASelectedPresetItDoesNotList) {
    add(makePreset("Pro", {}), false);
    add(makePreset("Simple", {}, PresetMode::simple));
    const PresetListProjection pro(*store, state(), PresetMode::advanced);
    ASSERT_EQ(pro.presets.size(), 1u);
    EXPECT_EQ(pro.presets[0].name, "Pro");
    EXPECT_EQ(pro.presetName, "Simple");
}

TEST_F(ProjectionTest, RemoveAndDuplicatePresetAreOneStepEachAndUndo) {
    add(makePreset("Keep", {}), false);
    add(makePreset("Target", {makeLayer("x")}));
    const PresetListProjection list(*store, state());
    onMain([&] { EXPECT_TRUE(list.duplicatePreset("Duplicate Preset")); });
    EXPECT_EQ(state().presets.presets.size(), 3u);
    onMain([&] { EXPECT_TRUE(list.removePreset("Remove Preset")); });
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Duplicate Preset", "Remove Preset"}));
    EXPECT_EQ(state().presets.presets.size(), 2u);
    onMain([&] { undo->undo(); });
    ASSERT_EQ(state().presets.presets.size(), 3u);
    EXPECT_EQ(state().presets.presets[1].name, "Target");
}

TEST_F(ProjectionTest, RemovingAPresetDeletedElsewhereCallsTheFallbackOnce) {
    auto target = makePreset("Target", {});
    add(target);
    const PresetListProjection list(*store, state());
    send(PresetStoreAction(PresetStoreAction::Remove{target}));
    undo->removeAllActions();
    int fallbacks = 0;
    onMain([&] {
        EXPECT_FALSE(list.removePreset("Remove Preset", [&] { ++fallbacks; }));
        EXPECT_FALSE(list.duplicatePreset("Duplicate Preset", [&] { ++fallbacks; }));
    });
    EXPECT_EQ(fallbacks, 2);
    EXPECT_FALSE(undo->canUndo());
}

// ---- Preset and video settings ----

TEST_F(ProjectionTest, PresetAndVideoSettingsCountsOnlyExactlyEnabledLayers) {
    const PresetAndVideoSettingsProjection empty(*store, state());
    EXPECT_FALSE(empty.presetID || empty.presetName || empty.videoSettings);
    EXPECT_EQ(empty.timerSettings, TimerSettings{});
    EXPECT_EQ(empty.numberOfEnabledLayers, 0);
    add(makePreset("A", {makeLayer("1", {{"enabled", "true"}}), makeLayer("2", {{"enabled", "TRUE"}}),
                         makeLayer("3", {{"enabled", "1"}}), makeLayer("4"), makeLayer("5", {{"enabled", "true"}})}));
    const PresetAndVideoSettingsProjection p(*store, state());
    EXPECT_EQ(p.numberOfEnabledLayers, 2);
    EXPECT_EQ(p.presetName, "A");
}

TEST_F(ProjectionTest, DispatchOnADeletedPresetSendsNothing) {
    auto preset = makePreset("A", {});
    add(preset);
    const PresetAndVideoSettingsProjection p(*store, state());
    onMain([&] { EXPECT_TRUE(dispatchOnPreset(p, PresetAction::ChangePresetName{"B"}, "Rename Preset")); });
    EXPECT_EQ(selected().name, "B");
    send(PresetStoreAction(PresetStoreAction::Remove{selected()}));
    undo->removeAllActions();
    onMain([&] { EXPECT_FALSE(dispatchOnPreset(p, PresetAction::ChangePresetName{"C"}, "Rename Preset")); });
    EXPECT_FALSE(undo->canUndo());
    EXPECT_FALSE(presetInStore(p));
}

// ---- Observables ----

TEST_F(ProjectionTest, ObservableIsSeededAtOnceAndSilentOnAnEqualState) {
    add(makePreset("A", {}));
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto observed = observableValue<PresetAndVideoSettingsProjection>(*store, 10, clock);
    EXPECT_EQ(observed->current().presetName, "A");
    int changes = 0;
    auto sub = observed->objectDidChange.sink([&](const auto&) { ++changes; });
    send(UIAction(UIAction::ShowErrorToUser{"unrelated"}));
    clock->advance(20ms);
    main.queue().runUntilIdle();
    EXPECT_EQ(changes, 0);
}

TEST_F(ProjectionTest, ObservableShowsTheNewestOfOneIntervalAndTheOldValueRightAfterADispatch) {
    add(makePreset("A", {}));
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto observed = observableValue<PresetAndVideoSettingsProjection>(*store, 10, clock);
    std::vector<std::string> seen;
    auto sub = observed->objectDidChange.sink([&](const auto& c) { seen.push_back(c.now.presetName.value_or("")); });
    onMain([&] {
        for (const char* name : {"B", "C", "D"})
            store->dispatch(PresetStoreAction::preset(selected(), PresetAction::ChangePresetName{name}));
        EXPECT_EQ(observed->current().presetName, "A");  // not during the dispatch
    });
    clock->runPending();
    main.queue().runUntilIdle();
    EXPECT_EQ(seen, std::vector<std::string>{"B"});  // the first passes at once
    clock->advance(10ms);
    main.queue().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "D"}));  // C never seen
}

TEST_F(ProjectionTest, ValuesQueuedForAReleasedObservableAreDropped) {
    add(makePreset("A", {}));
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto observed = observableValue<PresetAndVideoSettingsProjection>(*store, 10, clock);
    int changes = 0;
    auto sub = observed->objectDidChange.sink([&](const auto&) { ++changes; });
    onMain([&] { store->dispatch(PresetStoreAction::preset(selected(), PresetAction::ChangePresetName{"B"})); });
    clock->runPending();  // the value is on the main queue now
    std::weak_ptr<ObservableValue<PresetAndVideoSettingsProjection>> weak = observed;
    observed.reset();
    EXPECT_TRUE(weak.expired());
    main.queue().runUntilIdle();
    EXPECT_EQ(changes, 0);
}

TEST_F(ProjectionTest, ALayerObservableFollowsTheSelectedPresetOnly) {
    auto a = makePreset("A", {makeLayer("a")});
    auto b = makePreset("B", {});
    add(a, false);
    add(b);
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto observed = selectedPresetAndLayersObservable(*store, a.layers[0].id, clock);
    EXPECT_FALSE(observed->current());
    send(PresetStoreAction(PresetStoreAction::Select{a}));
    clock->advance(10ms);
    main.queue().runUntilIdle();
    ASSERT_TRUE(observed->current());
    EXPECT_EQ(observed->current()->layerName, "a");
}

TEST_F(ProjectionTest, PresetListObservablePublishesARename) {
    auto layer = makeLayer("Camera");
    add(makePreset("A", {layer}));
    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto observed = presetListObservable(*store, std::nullopt, clock);
    const auto before = observed->current().presets.at(0).layersHash;
    send(PresetStoreAction::layer(selected(), layer, PresetLayerAction::ChangeNameAndSetEdited{"Renamed", true}));
    clock->advance(10ms);
    main.queue().runUntilIdle();
    EXPECT_NE(observed->current().presets.at(0).layersHash, before);
}

// ---- Specification bindings ----

TEST_F(ProjectionTest, VolumePercentWritesTheClampedFraction) {
    auto layer = makeLayer("Mic", {{"audioVolume", "0.5"}});
    add(makePreset("A", {layer}));
    auto volume = undoableSpecBinding(*store, layer.id, specpaths::audioVolumePercent(), 100.0, "Change Volume");
    EXPECT_DOUBLE_EQ(volume->value(), 50.0);
    struct Row {
        double written;
        std::string stored;
    };
    for (const Row& r : {Row{250, "2.0"}, Row{-10, "0.0"}, Row{2.5, "0.025"}, Row{150, "1.5"}}) {
        onMain([&] { volume->setValue(r.written); });
        EXPECT_EQ(selected().layers[0].state().parameter("audioVolume"), r.stored) << r.written;
    }
    EXPECT_EQ(undo->undoNames().size(), 4u);
    auto silent = makeLayer("Silent");
    silent.specification.mutableState().setParameter("audioVolume", std::nullopt);
    add(makePreset("B", {silent}));
    EXPECT_DOUBLE_EQ(undoableSpecBinding(*store, silent.id, specpaths::audioVolumePercent(), 100.0, "V")->value(), 0.0);
}

TEST_F(ProjectionTest, SpecBindingsFollowTheSelectedPresetOnly) {
    auto inA = makeLayer("Mic", {{"audioVolume", "0.5"}});
    auto inB = inA;  // the same layer id in another preset
    inB.specification.mutableState().setParameter("audioVolume", "0.25");
    auto a = makePreset("A", {inA});
    auto b = makePreset("B", {inB});
    add(a, false);
    add(makePreset("C", {}));
    auto volume = undoableSpecBinding(*store, inA.id, specpaths::audioVolumePercent(), 100.0, "Change Volume");
    EXPECT_DOUBLE_EQ(volume->value(), 100.0);  // not in the selected preset: the default
    onMain([&] { volume->setValue(30); });
    EXPECT_EQ(state().presets.presets[0].layers[0].state().parameter("audioVolume"), "0.5");
    EXPECT_FALSE(undo->canUndo());
    add(b);
    main.queue().runUntilIdle();
    EXPECT_DOUBLE_EQ(volume->value(), 25.0);
    onMain([&] { volume->setValue(40); });
    EXPECT_EQ(selected().layers[0].state().parameter("audioVolume"), "0.4");
    EXPECT_EQ(state().presets.presets[0].layers[0].state().parameter("audioVolume"), "0.5");
}

TEST_F(ProjectionTest, ActiveAudioNeedsTheLayerEnabledAndWritesOnlyAudioEnabled) {
    auto layer = makeLayer("Cam", {{"audioEnabled", "false"}, {"enabled", "false"}});
    add(makePreset("A", {layer}));
    auto on = undoableSpecBinding(*store, layer.id, specpaths::hasActiveAudio(), false, "Toggle Audio");
    onMain([&] { on.set(true); });
    EXPECT_EQ(selected().layers[0].state().parameter("audioEnabled"), "true");
    EXPECT_EQ(selected().layers[0].state().parameter("enabled"), "false");
    EXPECT_FALSE(on.get());
    const auto uuid = selected().layers[0].specification.stateUUID();
    onMain([&] { on.set(true); });  // the same value again: dispatched, a step, content unchanged
    EXPECT_EQ(selected().layers[0].specification.stateUUID(), uuid);
    EXPECT_EQ(undo->undoNames(), (std::vector<std::string>{"Toggle Audio", "Toggle Audio"}));
}

TEST_F(ProjectionTest, AppAudioVolumeIsNotClampedButNonFiniteValuesWriteNothing) {
    add(makePreset("A", {}));
    auto volume = undoableAudioSettingsBinding(*store, audiopaths::sckitVolumePercent(), 100.0, "Change Volume");
    onMain([&] { volume->setValue(150); });
    EXPECT_DOUBLE_EQ(selected().renderSettings.audioSettings.sckitVolume, 1.5);
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        onMain([&] { volume->setValue(bad); });
        EXPECT_DOUBLE_EQ(selected().renderSettings.audioSettings.sckitVolume, 1.5);
    }
    Dovovo6AudioSettings settings;
    settings.sckitVolume = 0.5;
    settings.setSCKitVolumePercent(std::nan(""));
    EXPECT_DOUBLE_EQ(settings.sckitVolume, 0.5);
    EXPECT_NO_THROW((void)state().toJSON().dump());
}
