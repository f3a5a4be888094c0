#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Interface/Projections/SettingsProjections.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::projections;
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

// ---- Selected preset properties and the capture-type binding ----

namespace {

PresetLayer typedLayer(const std::string& name, LayerType type, std::map<std::string, std::string> parameters = {}) {
    InputSpecificationState state(std::move(type));
    for (auto& [k, v] : parameters) state.setParameter(k, v);
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(std::move(state)),
                       qtr::ResponsiveLayerLayout3Transform());
}

}  // namespace

TEST_F(ProjectionTest, SelectedPresetPropertiesWithoutPresetsOrWithAStaleLayerIdHoldEmpty) {
    SelectedPresetProperties none(*store, state());
    EXPECT_EQ(none.layerType, LayerType::empty());
    EXPECT_FALSE(none.presetID || none.layerID || none.presetName || none.url);
    EXPECT_FALSE(none.producesAudio || none.producesVideo);

    auto preset = makePreset("A", {typedLayer("Screen", LayerType::scKit(qtr::ScreenCaptureKind::entireScreen))});
    const auto stale = QUuid::createUuid();
    preset.setSelectedLayerID(stale);
    add(preset);
    ASSERT_EQ(selected().selectedLayerID(), stale);
    SelectedPresetProperties p(*store, state());
    EXPECT_EQ(p.presetID, preset.id);
    EXPECT_EQ(p.layerID, stale);  // as stored, though no layer has it
    EXPECT_EQ(p.layerType, LayerType::empty());
    EXPECT_FALSE(p.producesAudio || p.producesVideo);
}

TEST_F(ProjectionTest, SelectedPresetPropertiesSoundAndPictureByLayerType) {
    store->setCaptureDeviceDirectory(std::make_shared<FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{{"mic", "Mic", true, false, false}, {"cam", "Cam", false, true, false}}));
    struct Row {
        LayerType type;
        std::map<std::string, std::string> parameters;
        bool audio;
        bool video;
    };
    const Row rows[] = {
        {LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), {}, true, true},
        {LayerType::avfDevice("mic"), {{"avDeviceID", "mic"}, {"isConnected", "true"}}, true, false},
        {LayerType::avfDevice("cam"), {{"avDeviceID", "cam"}, {"isConnected", "true"}}, false, true},
        {LayerType::keypress(), {}, false, false},
    };
    for (const auto& row : rows) {
        auto layer = typedLayer("L", row.type, row.parameters);
        auto preset = makePreset("P " + row.type.caseName(), {layer});
        add(preset);
        selectLayer(preset, layer);
        SelectedPresetProperties p(*store, state());
        SCOPED_TRACE(row.type.caseName() + " " + row.type.deviceID());
        EXPECT_EQ(p.layerType, row.type);
        EXPECT_EQ(p.layerID, layer.id);
        EXPECT_EQ(p.producesAudio, row.audio);
        EXPECT_EQ(p.producesVideo, row.video);
    }
}

TEST_F(ProjectionTest, CaptureTypeBindingIsOneStepForAChangeAndNothingForTheSameType) {
    auto preset = makePreset("S", {}, PresetMode::simple);
    add(preset);
    auto binding = captureTypeBinding(*store, preset);
    EXPECT_EQ(binding->value(), SimpleModeCaptureType::screenOrArea);
    const auto before = state().number;
    onMain([&] { binding->setValue(SimpleModeCaptureType::screenOrArea); });
    EXPECT_EQ(state().number, before);
    EXPECT_FALSE(undo->canUndo());

    onMain([&] { binding->setValue(SimpleModeCaptureType::application); });
    EXPECT_EQ(presetSimpleType(selected()), SimpleModeCaptureType::application);
    EXPECT_EQ(binding->value(), SimpleModeCaptureType::application);
    EXPECT_EQ(undo->undoActionName(), "Change Capture Type");
    onMain([&] { undo->undo(); });
    EXPECT_EQ(presetSimpleType(selected()), SimpleModeCaptureType::screenOrArea);
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(ProjectionTest, CaptureTypeBindingOfADeletedPresetReadsScreenOrArea) {
    auto preset = makePreset("S", {}, PresetMode::simple);
    add(preset);
    onMain([&] {
        store->dispatch(PresetStoreAction::preset(preset, PresetAction::SetSimpleModeType{SimpleModeCaptureType::audioOnly}));
    });
    auto binding = captureTypeBinding(*store, selected());
    EXPECT_EQ(binding->value(), SimpleModeCaptureType::audioOnly);
    send(PresetStoreAction(PresetStoreAction::Remove{preset}));
    EXPECT_EQ(binding->value(), SimpleModeCaptureType::screenOrArea);
}

// ---- Audio and video settings ----

TEST_F(ProjectionTest, AudioSettingsWithoutAPresetAreTheDefaults) {
    AudioSettingsProjection p(*store, state());
    EXPECT_FALSE(p.presetID);
    EXPECT_TRUE(p.audioSettings.recordAudio);
    EXPECT_EQ(p.audioSettings.selectedOutputID, "");
    EXPECT_FALSE(p.audioSettings.selectedOutput);
    EXPECT_TRUE(p.audioSettings.sckitAudioEnabled);
    EXPECT_EQ(p.audioSettings.sckitVolume, 1.0);
    EXPECT_EQ(p.audioSettings.sckitMonitoring, qtr::MonitoringOptions::outputOnly);
}

TEST_F(ProjectionTest, AudioSettingsIgnoreTheOutputDeviceObjectButNotTheStoredSettings) {
    auto preset = makePreset("A", {});
    add(preset);
    AudioSettingsProjection a(*store, state());
    EXPECT_EQ(a.presetID, preset.id);
    auto b = a;
    b.audioSettings.selectedOutput = OutputDeviceRef{"other", "Other Speakers"};
    EXPECT_EQ(a, b);
    auto c = a;
    c.audioSettings.sckitVolume = 0.5;
    EXPECT_NE(a, c);

    auto clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    auto observed = observableValue<AudioSettingsProjection>(*store, 10, clock);
    int changes = 0;
    auto sub = observed->objectDidChange.sink([&](const auto&) { ++changes; });
    auto settings = selected().renderSettings.audioSettings;
    settings.selectedOutput = OutputDeviceRef{"other", "Other Speakers"};
    send(PresetStoreAction::preset(selected(), PresetAction::ChangeAudioSettings{settings}));
    clock->advance(20ms);
    main.queue().runUntilIdle();
    EXPECT_EQ(changes, 0);
    settings.sckitVolume = 0.25;
    send(PresetStoreAction::preset(selected(), PresetAction::ChangeAudioSettings{settings}));
    clock->advance(20ms);
    main.queue().runUntilIdle();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(observed->current().audioSettings.sckitVolume, 0.25);
}

namespace {

// A crop of 400 x 300 points asked for on a canvas of `w` x `h`.
qtr::CropAreaState cropRequest(double w, double h) {
    return qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect(100, 100, 400, 300), 1, false), QUuid::createUuid(),
                              qtr::Size{w, h}, {});
}

std::string base64Of(const qtr::CropAreaState& crop) { return *crop.base64JSON(); }

}  // namespace

TEST_F(ProjectionTest, VideoSettingsProjectionNamesTheLayerThatCrops) {
    SelectedPresetVideoSettingsProjection none(*store, state());
    EXPECT_FALSE(none.presetID || none.presetName || none.videoSettings || none.layerThatIsProvidingCrop);

    auto uncropped = typedLayer("Area", LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen));
    add(makePreset("A", {uncropped}));
    EXPECT_FALSE(SelectedPresetVideoSettingsProjection(*store, state()).layerThatIsProvidingCrop);
    auto cropped = typedLayer("Area", LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen),
                              {{"cropArea", base64Of(cropRequest(1920, 1080))}});
    add(makePreset("B", {cropped}));
    SelectedPresetVideoSettingsProjection p(*store, state());
    EXPECT_EQ(p.presetName, "B");
    ASSERT_TRUE(p.layerThatIsProvidingCrop);
    EXPECT_EQ(p.layerThatIsProvidingCrop->id, cropped.id);
    EXPECT_EQ(p.videoSettings, selected().renderSettings.videoSettings);
}

TEST_F(ProjectionTest, VideoAndCropTakesTheDisplaysRequestedCanvasInSimpleModeOnly) {
    using Info = VideoAndCropProjection::UndoInfo;
    EXPECT_FALSE(VideoAndCropProjection::make(Info{state(), false, false}));

    const qtr::Size own{1280, 720};
    struct Row {
        const char* name;
        PresetMode mode;
        std::optional<std::string> cropParameter;
        qtr::Size size;
    };
    const qtr::CropAreaState deleteRequest =
        qtr::CropAreaState::deleteAndRevertTo(qtr::Size{1919.5, 1079.4}, QUuid::createUuid(), {});
    const Row rows[] = {
        {"simple, a set request", PresetMode::simple, base64Of(cropRequest(1919.5, 1079.4)), {1920, 1079}},
        {"advanced, a set request", PresetMode::advanced, base64Of(cropRequest(1919.5, 1079.4)), own},
        {"simple, a delete request", PresetMode::simple, base64Of(deleteRequest), own},
        {"simple, not Base64", PresetMode::simple, std::string("%%%"), own},
        {"simple, no parameter", PresetMode::simple, std::nullopt, own},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::map<std::string, std::string> parameters;
        if (row.cropParameter) parameters["cropArea"] = *row.cropParameter;
        auto display = typedLayer("Display", LayerType::scKit(qtr::ScreenCaptureKind::singleWindow), parameters);
        auto preset = makePreset(row.name, {display}, row.mode);
        preset.renderSettings.videoSettings.setTargetFrameSize(own);
        add(preset);
        auto p = VideoAndCropProjection::make(Info{state(), false, false});
        ASSERT_TRUE(p);
        EXPECT_EQ(p->videoSettings.targetFrameSize(), row.size);
        EXPECT_FALSE(p->cropSettings);
        EXPECT_EQ(p->preset.id, preset.id);
    }
}

TEST_F(ProjectionTest, VideoAndCropTakesTheCropOfTheCroppingLayerAndComparesWithoutThePreset) {
    const auto crop = cropRequest(1920, 1080);
    auto area = typedLayer("Area", LayerType::scKit(qtr::ScreenCaptureKind::cropRectOnScreen),
                           {{"cropArea", base64Of(crop)}});
    auto other = makeLayer("Other");
    add(makePreset("A", {area, other}));
    using Info = VideoAndCropProjection::UndoInfo;
    auto first = VideoAndCropProjection::make(Info{state(), false, false});
    ASSERT_TRUE(first && first->cropSettings);
    EXPECT_EQ(*first->cropSettings, crop);
    send(PresetStoreAction::layer(selected(), other, PresetLayerAction::ChangeNameAndSetEdited{"Renamed", true}));
    auto renamed = VideoAndCropProjection::make(Info{state(), false, false});
    EXPECT_EQ(*first, *renamed);
    EXPECT_EQ(first->hashValue(), renamed->hashValue());
    auto undone = VideoAndCropProjection::make(Info{state(), true, false});
    EXPECT_NE(*first, *undone);
    EXPECT_TRUE(undone->isUndoOperation);
    EXPECT_NE(*undone, *VideoAndCropProjection::make(Info{state(), true, true}));
}

TEST_F(ProjectionTest, VideoAndCropDescription) {
    add(makePreset("A", {}));
    auto p = VideoAndCropProjection::make({state(), false, true});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->description(), "vs: " + std::to_string(p->videoSettings.hashValue()) + ", cs: nil, isUndo: false");
    auto undone = VideoAndCropProjection::make({state(), true, false});
    EXPECT_TRUE(undone->description().ends_with(", isUndo: true"));
}

TEST_F(ProjectionTest, FrameRateOfTheSelectedPreset) {
    EXPECT_FALSE(selectedPresetFrameRate(state()));
    add(makePreset("A", {}));
    EXPECT_EQ(selectedPresetFrameRate(state()), selected().renderSettings.videoSettings.targetFrameRate());
}

TEST(UuidTextTest, IsTheUpperCaseDashedTextOfTheSixteenBytes) {
    std::vector<QUuid> ids = {QUuid(), QUuid("{00112233-4455-6677-8899-aabbccddeeff}"),
                              QUuid("{ffffffff-ffff-ffff-ffff-ffffffffffff}")};
    for (int i = 0; i < 50; ++i) ids.push_back(QUuid::createUuid());
    for (const auto& id : ids)
        EXPECT_EQ(coding::uuidText(id), id.toString(QUuid::WithoutBraces).toUpper().toStdString());
}
