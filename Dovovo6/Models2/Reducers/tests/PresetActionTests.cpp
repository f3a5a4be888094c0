#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "Dovovo6/Models2/Preset/SimpleModeCaptureType.h"
#include "Dovovo6/Models2/store/tests/FakeTracer.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Runtime/UserDefaults.h"

using namespace dovovo;
using dovovo::testing::makeLayer;
using qtr::AskPermissionResponse;
using qtr::AskPermissionTarget;
using A = PresetAction;

namespace {

PresetLayer screenLayer(const std::string& name) {
    return makeLayer(name, InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen)));
}

// Front to back: "Front", "Middle", "Back"; "Front" selected.
Preset threeLayers() {
    Preset p("Main");
    p.layers = {makeLayer("Front"), makeLayer("Middle"), makeLayer("Back")};
    p.regenerateZPositions();
    p.setSelectedLayerID(p.layers[0].id);
    return p;
}

std::vector<std::string> names(const Preset& p) {
    std::vector<std::string> out;
    for (const auto& l : p.layers) out.push_back(l.name);
    return out;
}

std::vector<std::int64_t> orders(const Preset& p) {
    std::vector<std::int64_t> out;
    for (const auto& l : p.layers) out.push_back(l.order);
    return out;
}

const PresetLayer& named(const Preset& p, const std::string& name) {
    for (const auto& l : p.layers)
        if (l.name == name) return l;
    throw std::runtime_error("no layer " + name);
}

std::vector<std::string> selectedFlags(const Preset& p) {
    std::vector<std::string> out;
    for (const auto& l : p.layers)
        if (l.selected) out.push_back(l.name);
    return out;
}

// What the value equality of a preset leaves out but undo must still restore.
std::string pendingCommand(const Preset& p) {
    if (!p.executeOnLayerAfterLayoutComplete) return "none";
    const auto& c = *p.executeOnLayerAfterLayoutComplete;
    std::string kind = std::holds_alternative<ExecuteAfterLayoutComplete::FitToCanvasSize>(c.action) ? "fit" : "restore";
    return kind + " " + c.layer.name + " at " + coding::sizeText(c.whenAtSize);
}

class PresetReducerTest : public dovovo::testing::ModelTest {
protected:
    // Reduced on the connected screens (the fixture's, asked at each reduction) and the
    // fixture's capture devices, as the application's store reduces; a chosen output is
    // resolved with `outputs`.
    Preset reduce(const Preset& p, A::Case c, std::shared_ptr<const OutputDeviceResolver> outputs = nullptr) const {
        ReductionContext context;
        context.screens = [] { return qtr::Screen::screens(); };
        context.captureDevices = deviceDirectory;
        context.outputDevices = std::move(outputs);
        return qtrPresetReducer(PresetAction(std::move(c)), p, context);
    }
};

}  // namespace

TEST(SimpleModeCaptureTypeTest, RawTextsAreTheCaseNamesAndReadBackExactly) {
    struct Row {
        SimpleModeCaptureType type;
        const char* text;
    };
    for (const Row& r : {Row{SimpleModeCaptureType::screenOrArea, "screenOrArea"},
                         Row{SimpleModeCaptureType::application, "application"},
                         Row{SimpleModeCaptureType::audioOnly, "audioOnly"}}) {
        EXPECT_EQ(rawValue(r.type), r.text);
        EXPECT_EQ(simpleModeCaptureTypeFromRawValue(r.text), r.type);
    }
    for (const char* other : {"Application", "audioonly", "", "screen"})
        EXPECT_EQ(simpleModeCaptureTypeFromRawValue(other), std::nullopt) << other;
}

TEST_F(PresetReducerTest, StackCasesFollowTheWorkedExamples) {
    const Preset p = threeLayers();
    const PresetLayer& front = p.layers[0];
    const PresetLayer& middle = p.layers[1];
    const PresetLayer& back = p.layers[2];
    struct Row {
        const char* what;
        A::Case action;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"towards user at the front", A::MoveTowardsUser{front}, {"Front", "Middle", "Back"}},
        {"away from user at the back", A::MoveAwayFromUser{back}, {"Front", "Middle", "Back"}},
        {"towards user", A::MoveTowardsUser{middle}, {"Middle", "Front", "Back"}},
        {"away from user", A::MoveAwayFromUser{middle}, {"Front", "Back", "Middle"}},
        {"back to front", A::MoveToFront{back}, {"Back", "Front", "Middle"}},
        {"front to back", A::MoveToBack{front}, {"Middle", "Back", "Front"}},
        {"drag to the end", A::Move{{0}, 3}, {"Middle", "Back", "Front"}},
        {"z-order of back to the front", A::SetSpecificZOrder{back, 0}, {"Back", "Front", "Middle"}},
        {"z-order beyond the stack clamps", A::SetSpecificZOrder{back, -5}, {"Back", "Front", "Middle"}},
        {"z-order where it stands", A::SetSpecificZOrder{middle, 1}, {"Front", "Middle", "Back"}},
        {"z-orders pair by position", A::SetSpecificZOrders{{back, middle}, {0, 1}}, {"Back", "Middle", "Front"}},
        {"z-orders stop at the shorter list", A::SetSpecificZOrders{{back, middle}, {0}}, {"Back", "Front", "Middle"}},
        {"absent layer to the front", A::MoveToFront{makeLayer("Stranger")}, {"Front", "Middle", "Back"}},
        {"absent layer z-order", A::SetSpecificZOrder{makeLayer("Stranger"), 0}, {"Front", "Middle", "Back"}},
        {"absent layer removed", A::RemoveLayer{makeLayer("Stranger")}, {"Front", "Middle", "Back"}},
    };
    for (const auto& r : rows) {
        const Preset out = reduce(p, r.action);
        EXPECT_EQ(names(out), r.expected) << r.what;
        EXPECT_EQ(orders(out), (std::vector<std::int64_t>{2, 1, 0})) << r.what;
    }

    // A layer whose id is already present is added again, in front and selected.
    const Preset twice = reduce(p, A::AddLayer{back});
    EXPECT_EQ(names(twice), (std::vector<std::string>{"Back", "Front", "Middle", "Back"}));
    EXPECT_EQ(twice.layers[0].id, twice.layers[3].id);
    EXPECT_EQ(twice.selectedLayerID(), back.id);
}

TEST_F(PresetReducerTest, RemovingALayerReportsTheLayerThatWasRemoved) {
    // Names longer than a short string's inline buffer, so a read of a destroyed layer
    // touches freed memory rather than a stale copy.
    Preset p("Main");
    for (const char* n : {"Front layer of the stack, long enough", "Middle layer of the stack, long enough",
                          "Back layer of the stack, long enough"})
        p.layers.push_back(makeLayer(n));
    p.regenerateZPositions();
    p.setSelectedLayerID(p.layers[0].id);
    for (std::size_t i = 0; i < p.layers.size(); ++i) {
        const std::string removed = p.layers[i].name;
        qtr::testing::LogCapture log(loggers::preset(), qtr::log::Level::debug);
        const Preset out = reduce(p, A::RemoveLayer{p.layers[i]});
        const auto left = names(out);
        ASSERT_EQ(left.size(), 2u) << removed;
        EXPECT_EQ(std::find(left.begin(), left.end(), removed), left.end()) << removed;
        const auto lines = log.lines();
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("Removed layer ", 0) == 0; });
        ASSERT_NE(line, lines.end()) << removed;
        EXPECT_EQ(line->rfind("Removed layer PresetLayer: " + removed + " from the preset: Main", 0), 0u) << *line;
    }
}

TEST_F(PresetReducerTest, ActionsForALayerThePresetDoesNotHoldChangeNothingAndLog) {
    const Preset p = threeLayers();
    const PresetLayer stranger = makeLayer("Stranger");
    const std::vector<A::Case> cases = {
        A::RemoveLayer{stranger},          A::MoveTowardsUser{stranger},
        A::MoveAwayFromUser{stranger},     A::MoveToFront{stranger},
        A::MoveToBack{stranger},           A::SetSpecificZOrder{stranger, 0},
        A::ToggleSelect{stranger},         A::SelectOrToggle{stranger},
        A::SetupForOneToOne{stranger, {640, 480}},
        A::UndoFromSetOneToOne{stranger, {640, 480}, stranger.transform},
    };
    for (const auto& c : cases) {
        const std::string what = PresetAction(c).description();
        qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::warning);
        const Preset out = reduce(p, c);
        EXPECT_EQ(out, p) << what;
        EXPECT_EQ(out.selectedLayerID(), p.selectedLayerID()) << what;
        EXPECT_FALSE(out.executeOnLayerAfterLayoutComplete) << what;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << what;
        EXPECT_NE(lines[0].find(coding::uuidText(stranger.id)), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(what), std::string::npos) << lines[0];
    }
}

TEST_F(PresetReducerTest, SelectionCasesTouchOnlyTheSelectionAndItsFlags) {
    const Preset p = threeLayers();  // Front selected
    const PresetLayer stranger = makeLayer("Stranger");
    struct Row {
        const char* what;
        Preset start;
        std::vector<A::Case> actions;
        std::vector<std::string> selected;
    };
    Preset none = p;
    none.setSelectedLayerID(std::nullopt);
    const std::vector<Row> rows = {
        {"select an absent layer clears", p, {A::Select{stranger}}, {}},
        {"select nothing clears", p, {A::Select{std::nullopt}}, {}},
        {"select the selected keeps it", p, {A::Select{p.layers[0]}}, {"Front"}},
        {"select another", p, {A::Select{p.layers[2]}}, {"Back"}},
        {"toggle twice from none", none, {A::ToggleSelect{p.layers[1]}, A::ToggleSelect{p.layers[1]}}, {}},
        {"toggle an absent layer keeps", p, {A::ToggleSelect{stranger}}, {"Front"}},
        {"select-or-toggle from none", none, {A::SelectOrToggle{p.layers[1]}}, {"Middle"}},
        {"select-or-toggle the selected", p, {A::SelectOrToggle{p.layers[0]}}, {}},
        {"select-or-toggle another", p, {A::SelectOrToggle{p.layers[2]}}, {"Back"}},
        {"deselect all", p, {A::DeselectAllLayers{}}, {}},
    };
    for (const auto& r : rows) {
        Preset out = r.start;
        for (const auto& a : r.actions) out = reduce(out, a);
        EXPECT_EQ(selectedFlags(out), r.selected) << r.what;
        if (r.selected.empty()) {
            EXPECT_EQ(out.selectedLayerID(), std::nullopt) << r.what;
        } else {
            EXPECT_EQ(out.selectedLayerID(), named(out, r.selected[0]).id) << r.what;
        }
        EXPECT_EQ(names(out), names(p)) << r.what;
    }
}

TEST_F(PresetReducerTest, OneToOneSetsTheRoundedCanvasAndLeavesTheExactSizeInTheCommand) {
    Preset p = threeLayers();
    // The sender's copy may be stale: the command carries the preset's own layer.
    PresetLayer stale = p.layers[1];
    stale.name = "Old Name";

    Preset out = reduce(p, A::SetupForOneToOne{stale, {1279.5, 719.5}});
    EXPECT_EQ(out.renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1280, 720}));
    ASSERT_TRUE(out.executeOnLayerAfterLayoutComplete);
    EXPECT_EQ(out.executeOnLayerAfterLayoutComplete->layer.name, "Middle");
    EXPECT_EQ(out.executeOnLayerAfterLayoutComplete->whenAtSize, (qtr::Size{1279.5, 719.5}));
    const auto* fit = std::get_if<ExecuteAfterLayoutComplete::FitToCanvasSize>(&out.executeOnLayerAfterLayoutComplete->action);
    ASSERT_NE(fit, nullptr);
    EXPECT_EQ(fit->renderCanvasSize, (qtr::Size{1279.5, 719.5}));

    // The inverse replaces the pending command with one that restores the transform.
    qtr::ResponsiveLayerLayout3Transform original(qtr::Size{640, 480});
    original.setPositionToUniformFromOrigin({0.25, 0.75}, {1920, 1080});
    out = reduce(out, A::UndoFromSetOneToOne{p.layers[1], {1919.5, -1080.5}, original});
    EXPECT_EQ(out.renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1920, -1081}));
    ASSERT_TRUE(out.executeOnLayerAfterLayoutComplete);
    EXPECT_EQ(out.executeOnLayerAfterLayoutComplete->whenAtSize, (qtr::Size{1919.5, -1080.5}));
    const auto* restore =
        std::get_if<ExecuteAfterLayoutComplete::RestoreTransform>(&out.executeOnLayerAfterLayoutComplete->action);
    ASSERT_NE(restore, nullptr);
    EXPECT_EQ(restore->transform, original);

    out = reduce(out, A::ClearExecuteOnLayerCommand{});
    EXPECT_FALSE(out.executeOnLayerAfterLayoutComplete);
    EXPECT_FALSE(reduce(out, A::ClearExecuteOnLayerCommand{}).executeOnLayerAfterLayoutComplete);

    // Neither half acts for a layer the preset does not hold.
    for (const A::Case& c : std::vector<A::Case>{A::SetupForOneToOne{makeLayer("Stranger"), {100, 100}},
                                                 A::UndoFromSetOneToOne{makeLayer("Stranger"), {100, 100}, original}}) {
        const Preset untouched = reduce(p, c);
        EXPECT_EQ(untouched, p);
        EXPECT_FALSE(untouched.executeOnLayerAfterLayoutComplete);
    }
}

TEST_F(PresetReducerTest, CanvasSizeAndRateAreStoredAsGivenButNeverAsNonFiniteNumbers) {
    const Preset p = threeLayers();
    EXPECT_EQ(reduce(p, A::ChangeTargetFrameSize{{1919.4, 1080.6}}).renderSettings.videoSettings.targetFrameSize(),
              (qtr::Size{1919, 1081}));
    EXPECT_EQ(reduce(p, A::ChangeTargetFrameRate{0.5}).renderSettings.videoSettings.targetFrameRate(), 0.5);

    // Such a value could not be written to the presets file; the preset keeps its own.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    qtr::testing::LogCapture log(storelog::state());
    for (const A::Case& c : std::vector<A::Case>{A::ChangeTargetFrameSize{{nan, 1080}},
                                                 A::ChangeTargetFrameRate{inf},
                                                 A::SetupForOneToOne{p.layers[0], {1920, inf}},
                                                 A::UndoFromSetOneToOne{p.layers[0], {nan, nan}, {}}}) {
        const Preset out = reduce(p, c);
        EXPECT_EQ(out, p) << PresetAction(c).description();
        EXPECT_FALSE(out.executeOnLayerAfterLayoutComplete);
        EXPECT_NO_THROW(out.toJSON());
    }
    EXPECT_EQ(log.count(qtr::log::Level::error), 4u);
}

TEST_F(PresetReducerTest, SimpleModeCasesWriteTheTypeAndRunTheCodeOnce) {
    Preset p = threeLayers();
    p.simpleModeState.parameters["other"] = "kept";
    Preset out = reduce(p, A::SetSimpleModeType{SimpleModeCaptureType::application});
    EXPECT_EQ(out.simpleModeState.parameters,
              (std::map<std::string, std::string>{{"type", "application"}, {"other", "kept"}}));
    EXPECT_EQ(out.simpleModeState.uuid, p.simpleModeState.uuid);

    int runs = 0;
    out = reduce(out, A::ExecuteChangeToSimpleMode{[&](PresetSimpleModeState& s) {
                     ++runs;
                     s.parameters.erase("other");
                 }});
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(out.simpleModeState.parameters, (std::map<std::string, std::string>{{"type", "application"}}));
    EXPECT_EQ(names(out), names(p));
}

TEST_F(PresetReducerTest, PermissionsAreStoredSortedAndRecordedInEveryLayer) {
    Preset p("Main");
    p.layers = {screenLayer("Desktop"), makeLayer("Logo")};
    const std::vector<AskPermissionResponse> given = {AskPermissionResponse::authorized(AskPermissionTarget::screen),
                                                      {AskPermissionTarget::microphone, qtr::AskAuthorizationStatus{2}}};
    Preset out = reduce(p, A::PropagatePermissions{given});
    ASSERT_EQ(out.lastSeenPermissions.size(), 2u);
    EXPECT_EQ(out.lastSeenPermissions[0].type, AskPermissionTarget::microphone);
    EXPECT_EQ(out.lastSeenPermissions[1].type, AskPermissionTarget::screen);
    EXPECT_TRUE(out.layers[0].state().boolParameter("scKitPermissionGranted"));

    // A layer added later takes the permissions the preset last saw.
    out = reduce(out, A::AddLayer{screenLayer("Second")});
    EXPECT_TRUE(out.layers[0].state().boolParameter("scKitPermissionGranted"));
    out = reduce(out, A::PropagatePermissions{{}});
    EXPECT_TRUE(out.lastSeenPermissions.empty());
    EXPECT_FALSE(out.layers[0].state().boolParameter("scKitPermissionGranted"));
    EXPECT_FALSE(out.layers[1].state().boolParameter("scKitPermissionGranted"));
}

// A layer that comes to capture a microphone after it was added (the device chosen in a
// menu, or its type changed) takes the grants the preset last saw, alone or in a batch.
TEST_F(PresetReducerTest, ALayerWhoseDeviceChangesTakesTheLastSeenPermissions) {
    using LA = PresetLayerAction;
    const std::string mic = "alsa_input.usb-mic";
    struct Row {
        const char* what;
        std::vector<AskPermissionResponse> seen;
        std::function<A::Case(const PresetLayer&)> change;
        std::optional<std::string> granted;  // the layer's microphone mark afterwards
    };
    const std::vector<AskPermissionResponse> allowed = {AskPermissionResponse::authorized(AskPermissionTarget::microphone)};
    const std::vector<AskPermissionResponse> denied = {{AskPermissionTarget::microphone, qtr::AskAuthorizationStatus{2}}};
    const LA toMic{LA::ChangeLayerType{LayerType::avfDevice(mic), {}}};
    const auto changeType = [&](const PresetLayer& l) -> A::Case { return A::Layer{l, toMic}; };
    const auto setDevice = [&](const PresetLayer& l) -> A::Case { return A::Layer{l, LA{LA::SetAVDeviceID{mic}}}; };
    const auto batch = [&](const PresetLayer& l) -> A::Case { return A::Layers{{l}, {toMic}}; };
    const std::vector<Row> rows = {
        {"type changed, granted", allowed, changeType, "true"},
        {"device set, granted", allowed, setDevice, "true"},
        {"in a batch, granted", allowed, batch, "true"},
        {"type changed, refused", denied, changeType, "false"},
        {"nothing seen yet", {}, changeType, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Preset p("Main");
        p.lastSeenPermissions = row.seen;
        // Made while its device was not known: no microphone, so no mark.
        p = reduce(p, A::AddLayer{makeLayer("Audio Input", InputSpecificationState(LayerType::avfDevice("")))});
        ASSERT_EQ(p.layers[0].state().parameter("avfMicrophonePermissionGranted"), std::nullopt);
        Preset out = reduce(p, row.change(p.layers[0]));
        EXPECT_EQ(out.layers[0].state().parameter("avDeviceID"), mic);
        EXPECT_EQ(out.layers[0].state().parameter("avfMicrophonePermissionGranted"), row.granted);
    }
}

TEST_F(PresetReducerTest, RenderSettingsCasesReplaceOnlyTheirOwnPart) {
    outputs->devices.push_back({"other_out", "Other Output"});
    const Preset p = threeLayers();

    Preset out = reduce(p, A::SetAudioOutputDevice{"other_out"}, outputs);
    EXPECT_EQ(out.renderSettings.audioSettings.selectedOutputID, "other_out");
    EXPECT_EQ(out.renderSettings.audioSettings.selectedOutput, (OutputDeviceRef{"other_out", "Other Output"}));
    for (const char* fallsBack : {"", "unplugged"}) {
        out = reduce(out, A::SetAudioOutputDevice{fallsBack}, outputs);
        EXPECT_EQ(out.renderSettings.audioSettings.selectedOutputID, fallsBack);
        EXPECT_EQ(out.renderSettings.audioSettings.selectedOutput, outputs->defaultDevice) << fallsBack;
    }

    auto video = p.renderSettings.videoSettings;
    video.setTargetFrameRate(24);
    video.setTargetFrameSize({1280, 720});
    video.setRecordVideo(false);
    auto audio = p.renderSettings.audioSettings;
    audio.sckitVolume = 0.25;
    audio.recordAudio = false;
    TimerSettings timer;
    timer.start.type = TimerInstruction::TimeType::atTime;
    timer.start.date = 787123456.5;

    out = reduce(reduce(reduce(p, A::ChangeVideoSettings{video}), A::ChangeAudioSettings{audio}),
                 A::ChangeTimerSettings{timer});
    EXPECT_EQ(out.renderSettings.videoSettings, video);
    EXPECT_EQ(out.renderSettings.audioSettings, audio);
    EXPECT_EQ(out.renderSettings.timerSettings, timer);
    Preset expected = p;
    expected.renderSettings = out.renderSettings;
    EXPECT_EQ(out, expected);
}

TEST_F(PresetReducerTest, LayerDelegationLogsAbsentLayersAndAppliesPairsInOrder) {
    const Preset p = threeLayers();
    const PresetLayer stranger = makeLayer("Stranger");
    auto rename = [](std::string to) {
        return PresetLayerAction(PresetLayerAction::ChangeNameAndSetEdited{std::move(to), true});
    };
    qtr::testing::LogCapture log(storelog::state());

    EXPECT_EQ(names(reduce(p, A::Layer{stranger, rename("X")})), names(p));
    ASSERT_EQ(log.count(qtr::log::Level::emergency), 1u);
    EXPECT_EQ(log.lines().back().rfind("*** COULD NOT FIND PRESETLAYER WITH ID: " + coding::uuidText(stranger.id) +
                                           ", attempting to execute: ",
                                       0),
              0u)
        << log.lines().back();

    Preset out = reduce(p, A::Layers{{p.layers[0], stranger, p.layers[2]}, {rename("F"), rename("S"), rename("B")}});
    EXPECT_EQ(names(out), (std::vector<std::string>{"F", "Middle", "B"}));
    ASSERT_EQ(log.count(qtr::log::Level::emergency), 2u);
    EXPECT_EQ(log.lines().back().rfind("*** (2) COULD NOT FIND PRESETLAYER WITH ID: ", 0), 0u) << log.lines().back();

    // Two pairs for one layer: the second sees the first's result.
    PresetLayerAction appendToName(PresetLayerAction::ExternalLayerReducer{"append", [](PresetLayer& l) { l.name += "+"; }});
    out = reduce(p, A::Layers{{p.layers[1], p.layers[1]}, {appendToName, appendToName}});
    EXPECT_EQ(out.layers[1].name, "Middle++");

    // A shorter action list stops the pairing there.
    out = reduce(p, A::Layers{{p.layers[0], p.layers[1]}, {rename("Only")}});
    EXPECT_EQ(names(out), (std::vector<std::string>{"Only", "Middle", "Back"}));
    EXPECT_EQ(log.count(qtr::log::Level::emergency), 2u);
}

TEST_F(PresetReducerTest, ResettingTranslationsVisitsEveryLayerFrontToBack) {
    qtr::testing::LogCapture log(loggers::ui());
    const Preset empty("Empty");
    EXPECT_EQ(reduce(empty, A::ResetAllLayerTranslations{}), empty);
    EXPECT_TRUE(log.lines().empty());

    Preset p = threeLayers();
    for (auto& l : p.layers) {
        l.transform.setPositionToUniformFromOrigin({0.2, 0.3}, {1920, 1080});
        l.uiState.realtimeTranslation = {5, 6};
    }
    const Preset out = reduce(p, A::ResetAllLayerTranslations{});
    for (const auto& l : out.layers) {
        EXPECT_EQ(l.transform.offsetInPoints(), (qtr::Point{0, 0})) << l.name;
        EXPECT_EQ(l.uiState.realtimeTranslation, (qtr::Point{0, 0})) << l.name;
    }
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Reset translation for Front", "Reset translation for Middle",
                                                     "Reset translation for Back"}));
}

TEST_F(PresetReducerTest, ChangeHashesAreRecomputedAfterEveryCase) {
    Preset p("Main");
    p.layers = {screenLayer("Desktop")};
    p.layers[0].hashes.clear();
    // Even a case that changes nothing refreshes them.
    const Preset out = reduce(p, A::SetMode{PresetMode::advanced});
    EXPECT_EQ(out.layers[0].hashes.size(), 6u);
}

// After a preset action every layer holds the hashes it would get computed afresh, whatever
// changed meanwhile in the layer or on the machine; a layer whose hashes come out the same
// is not written, so an action that touches no layer leaves the layers shared.
TEST_F(PresetReducerTest, ChangeHashesStayExactWhenUnchangedLayersAreNotRehashed) {
    using Id = ChangeDetectionIdentifiers;
    auto microphone = InputSpecificationState(LayerType::avfDevice("alsa_input.usb-mic"));
    microphone.setParameter("avDeviceID", "alsa_input.usb-mic");
    auto display = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
    sckit::setDisplay(display, qtr::Screen::screens().front(), false);
    struct Row {
        const char* what;
        std::function<void(Preset&)> between;  // after the first action, before the second
    };
    const Row rows[] = {
        {"nothing", [](Preset&) {}},
        {"showSelfInRecording turned on",
         [](Preset&) { qtr::UserDefaults::standard().set("showSelfInRecording", true); }},
        {"a hash written over", [](Preset& p) { p.layers[0].hashes[Id::requiresRepaint] = 42; }},
        {"a parameter written directly",
         [](Preset& p) { p.layers[1].specification.mutableState().setParameter("opacity", "0.25"); }},
        {"the order written", [](Preset& p) { p.layers[1].order = 7; }},
        {"a drag begun", [](Preset& p) { p.layers[0].uiState.isInDrag = true; }},
        {"the transform moved", [](Preset& p) { p.layers[1].transform.addToOffsetAndResetRealtimeDragging({5, 5}); }},
        {"the microphone unplugged", [this](Preset&) { setDevices({}); }},
        {"the displays gone", [this](Preset&) { removeAllScreens(); }},
    };
    for (const Row& row : rows) {
        SetUp();
        qtr::UserDefaults::standard().remove("showSelfInRecording");
        Preset p("Main");
        p.layers = {makeLayer("Image"), makeLayer("Other"), makeLayer("Mic", microphone), makeLayer("Screen", display)};
        Preset first = reduce(p, A::ChangePresetName{"Hashed"});
        row.between(first);
        const Preset out = reduce(first, A::ChangePresetName{"Again"});
        for (const auto& layer : out.layers)
            for (auto id : kAllChangeDetectionIdentifiers)
                EXPECT_EQ(layer.hashes.at(id), layer.changeHash(id, *deviceDirectory))
                    << row.what << ": " << layer.name;
        qtr::UserDefaults::standard().remove("showSelfInRecording");
        TearDown();
    }
    SetUp();
    // Layers that read nothing of the machine and did not change are left as they were.
    Preset p("Main");
    p.layers = {makeLayer("Image"), makeLayer("Other")};
    // (sealed, as the store seals the states it keeps, so copies share the layers)
    const Preset first = reduce(p, A::ChangePresetName{"Hashed"});
    first.layers.seal();
    EXPECT_TRUE(reduce(first, A::ChangePresetName{"Again"}).layers.sharesStorageWith(first.layers));
    // One that does (the display it captures) is hashed again; while the display is the same
    // its hashes come out the same and the list stays shared, once it is gone it is written.
    p.layers = {makeLayer("Image"), makeLayer("Screen", display)};
    const Preset withScreen = reduce(p, A::ChangePresetName{"Hashed"});
    withScreen.layers.seal();
    EXPECT_TRUE(reduce(withScreen, A::ChangePresetName{"Again"}).layers.sharesStorageWith(withScreen.layers));
    removeAllScreens();
    const Preset gone = reduce(withScreen, A::ChangePresetName{"Again"});
    EXPECT_FALSE(gone.layers.sharesStorageWith(withScreen.layers));
    EXPECT_NE(gone.layers[1].hashes, withScreen.layers[1].hashes);
    for (auto id : kAllChangeDetectionIdentifiers)
        EXPECT_EQ(gone.layers[1].hashes.at(id), gone.layers[1].changeHash(id, *deviceDirectory));
}

TEST_F(PresetReducerTest, OtherActionFamiliesLeaveThePresetAlone) {
    const Preset p = threeLayers();
    EXPECT_EQ(qtrPresetReducer(NoOp(), p), p);
    EXPECT_EQ(qtrPresetReducer(ComputeIfPresetHasVideoAndAudio(), p), p);
}

TEST_F(PresetReducerTest, DescriptionsUseTheActionLogTexts) {
    Preset p = threeLayers();
    const PresetLayer& front = p.layers[0];
    const PresetLayer& back = p.layers[2];
    struct Row {
        A::Case action;
        std::string text;
    };
    const std::vector<Row> rows = {
        {A::AddLayer{front}, "addLayer(PresetLayer: Front)"},
        {A::MoveToBack{front}, "moveToBack(PresetLayer: Front)"},
        {A::SetSpecificZOrder{back, 2}, "setSpecificZOrder(Back, 2)"},
        {A::SetSpecificZOrders{{back, front}, {2, 0}}, "setSpecificZOrders([\"Back\", \"Front\"], [2, 0])"},
        {A::SetMode{PresetMode::simple}, "setMode(simple)"},
        {A::SetSimpleModeType{SimpleModeCaptureType::audioOnly}, "setSimpleModeType(audioOnly)"},
        {A::ExecuteChangeToSimpleMode{}, "executeChangeToSimpleMode((Function))"},
        {A::PropagatePermissions{{AskPermissionResponse::authorized(AskPermissionTarget::camera)}},
         "propagatePermissions([AskPermissionResponse(type: camera, result: 3)])"},
        {A::Select{std::nullopt}, "select(nil)"},
        {A::Select{front}, "select(Optional(" + coding::uuidText(front.id) + "))"},
        {A::SetupForOneToOne{front, {1279.5, 719.5}}, "setupForOneToOne(Front, (1279.5, 719.5))"},
        {A::ChangePresetName{"Talk"}, "changePresetName(Talk)"},
        {A::ChangeTargetFrameRate{30}, "changeTargetFrameRate(30.0)"},
        {A::ChangeTargetFrameSize{{1920, 1080}}, "changeTargetFrameSizeAndResizeComposition((1920.0, 1080.0))"},
        {A::SetAudioOutputDevice{"test_out"}, "setAudioOutputDevice(test_out)"},
        {A::ChangeTimerSettings{{}}, "changeTimerSettings(TimerSettings(start: Not Set, end: Not Set))"},
        {A::Layers{{front}, {PresetLayerAction(PresetLayerAction::ResetTransform{})}},
         "layers([\"Front\"], [\"" + PresetLayerAction(PresetLayerAction::ResetTransform{}).description() + "\"])"},
        {A::ClearExecuteOnLayerCommand{}, "setupForOneToOneComplete"},
    };
    for (const auto& r : rows) EXPECT_EQ(PresetAction(r.action).description(), r.text);
    EXPECT_EQ(PresetAction(A::UndoFromSetOneToOne{front, {640, 360}, front.transform}).description(),
              "undoFromSetOneToOne(Front, (640.0, 360.0), " + front.transform.description() + ")");
    EXPECT_EQ(PresetAction(A::ChangeAudioSettings{p.renderSettings.audioSettings}).description(),
              "changeAudioSettings(" + p.renderSettings.audioSettings.description() + ")");
    EXPECT_EQ(PresetAction(A::ChangeVideoSettings{p.renderSettings.videoSettings}).description().rfind(
                  "changeVideoSettings(VideoRenderSettings: ", 0),
              0u);
}

// ---- Through the application store ----

namespace {

class PresetActionStoreTest : public dovovo::testing::AppStoreFixture {
protected:
    void SetUp() override {
        AppStoreFixture::SetUp();
        outputs->devices.push_back({"other_out", "Other Output"});
    }
    // Loads one preset (selected) and returns it as stored.
    Preset load(Preset p) {
        QTRPresetsState s;
        s.presets.push_back(p);
        s.selectedPresetID = p.id;
        store->dispatch(SetPresetsStateOntoStore(s));
        return preset();
    }
    // Everything undo must put back: the value, its file form and the pending layout command.
    std::string snapshot() const {
        const auto& s = store->getState().presets;
        std::string text = s.toJSON().dump();
        for (const auto& p : s.presets) text += "|" + pendingCommand(p) + "|" + std::to_string(p.hashValue());
        return text;
    }
};

}  // namespace

TEST_F(PresetActionStoreTest, EveryUndoableCaseIsOneStepThatUndoAndRedoReverseExactly) {
    main.onMain([&] {
        Preset start = threeLayers();
        start.layers.push_back(screenLayer("Desktop"));
        start.layers.back().transform.setPositionToUniformFromOrigin({0.1, 0.9}, {1920, 1080});
        start.regenerateZPositions();
        start.executeOnLayerAfterLayoutComplete =
            ExecuteAfterLayoutComplete{start.layers[0], {100, 100}, ExecuteAfterLayoutComplete::FitToCanvasSize{{100, 100}}};

        auto video = start.renderSettings.videoSettings;
        video.setTargetFrameRate(25);
        auto audio = start.renderSettings.audioSettings;
        audio.sckitVolume = 0.5;
        TimerSettings timer;
        timer.end.type = TimerInstruction::TimeType::afterDuration;
        timer.end.durationComponents = DateComponents{};
        timer.end.durationComponents->minute = 5;
        qtr::ResponsiveLayerLayout3Transform moved(qtr::Size{640, 480});
        moved.setPositionToUniformFromOrigin({0.5, 0.5}, {1920, 1080});

        using L = PresetLayerAction;
        struct Row {
            std::string undoName;
            std::function<A::Case(const Preset&)> action;
        };
        const std::vector<Row> rows = {
            {"Add Layer", [](const Preset&) { return A::AddLayer{makeLayer("New")}; }},
            {"Delete Layer", [](const Preset& p) { return A::RemoveLayer{named(p, "Middle")}; }},
            {"Move Forward", [](const Preset& p) { return A::MoveTowardsUser{named(p, "Middle")}; }},
            {"Move Backward", [](const Preset& p) { return A::MoveAwayFromUser{named(p, "Middle")}; }},
            {"Bring to Front", [](const Preset& p) { return A::MoveToFront{named(p, "Back")}; }},
            {"Send to Back", [](const Preset& p) { return A::MoveToBack{named(p, "Front")}; }},
            {"Move Layers", [](const Preset&) { return A::Move{{0, 1}, 4}; }},
            {"Set Z-Order", [](const Preset& p) { return A::SetSpecificZOrder{named(p, "Desktop"), 0}; }},
            {"Set Z-Orders",
             [](const Preset& p) { return A::SetSpecificZOrders{{named(p, "Desktop"), named(p, "Back")}, {0, 1}}; }},
            {"Change Mode", [](const Preset&) { return A::SetMode{PresetMode::simple}; }},
            {"Change Capture Type", [](const Preset&) { return A::SetSimpleModeType{SimpleModeCaptureType::audioOnly}; }},
            {"Change Simple Mode",
             [](const Preset&) {
                 return A::ExecuteChangeToSimpleMode{[](PresetSimpleModeState& s) { s.parameters["type"] = "application"; }};
             }},
            {"Run Code", [](const Preset&) { return A::ExecuteCode{[](Preset& p) { p.isDovovoDefault = true; }}; }},
            {"Permissions",
             [](const Preset&) {
                 return A::PropagatePermissions{{AskPermissionResponse::authorized(AskPermissionTarget::screen)}};
             }},
            {"Select Layer", [](const Preset& p) { return A::Select{named(p, "Back")}; }},
            {"Toggle Selection", [](const Preset& p) { return A::ToggleSelect{named(p, "Front")}; }},
            {"Select Layer", [](const Preset& p) { return A::SelectOrToggle{named(p, "Middle")}; }},
            {"Set Canvas 1:1", [](const Preset& p) { return A::SetupForOneToOne{named(p, "Middle"), {1279.5, 719.5}}; }},
            {"Undo Set Canvas 1:1",
             [&](const Preset& p) { return A::UndoFromSetOneToOne{named(p, "Middle"), {1280, 720}, moved}; }},
            {"Rename Preset", [](const Preset&) { return A::ChangePresetName{"Renamed"}; }},
            {"Change Frame Rate", [](const Preset&) { return A::ChangeTargetFrameRate{50}; }},
            {"Set Output Device", [](const Preset&) { return A::SetAudioOutputDevice{"other_out"}; }},
            {"Change Video Settings", [&](const Preset&) { return A::ChangeVideoSettings{video}; }},
            {"Change Monitoring Enabled", [&](const Preset&) { return A::ChangeAudioSettings{audio}; }},
            {"Change Timer", [&](const Preset&) { return A::ChangeTimerSettings{timer}; }},
            {"Rename Layer",
             [](const Preset& p) { return A::Layer{named(p, "Back"), PresetLayerAction(L::ChangeNameAndSetEdited{"B", true})}; }},
            {"Rename Layers",
             [](const Preset& p) {
                 return A::Layers{{named(p, "Front"), named(p, "Back")},
                                  {PresetLayerAction(L::ChangeNameAndSetEdited{"F", true}),
                                   PresetLayerAction(L::SetCornerRadius{12})}};
             }},
            {"Deselect", [](const Preset&) { return A::DeselectAllLayers{}; }},
            {"Layout Done", [](const Preset&) { return A::ClearExecuteOnLayerCommand{}; }},
            {"Reset Positions", [](const Preset&) { return A::ResetAllLayerTranslations{}; }},
        };

        for (const auto& r : rows) {
            const Preset loaded = load(start);
            const std::string before = snapshot();
            auto action = PresetStoreAction::preset(loaded, r.action(loaded));
            const std::string what = action.description();
            step(action, r.undoName);
            const std::string after = snapshot();
            EXPECT_NE(after, before) << what;
            ASSERT_EQ(undo->undoNames(), std::vector<std::string>{r.undoName}) << what;

            undo->undo();
            EXPECT_EQ(snapshot(), before) << "undo of " << what;
            EXPECT_EQ(undo->redoActionName(), r.undoName);
            undo->redo();
            EXPECT_EQ(snapshot(), after) << "redo of " << what;
            EXPECT_EQ(undo->undoNames(), std::vector<std::string>{r.undoName}) << what;
            EXPECT_FALSE(undo->canRedo());
        }
    });
}

TEST_F(PresetActionStoreTest, DuplicateDisplaysAreMarkedAsOneUndoStep) {
    main.onMain([&] {
        Preset p("Main");
        p.layers = {screenLayer("Front Desktop"), screenLayer("Back Desktop")};
        p.regenerateZPositions();
        const Preset loaded = load(p);
        auto action = PresetStoreAction::preset(loaded, A::ComputeExpensiveResources{});
        step(action, "Check Resources");
        EXPECT_TRUE(preset().layers[0].duplicatesExpensiveResource);
        EXPECT_FALSE(preset().layers[1].duplicatesExpensiveResource);
        undo->undo();
        EXPECT_FALSE(preset().layers[0].duplicatesExpensiveResource);
        undo->redo();
        EXPECT_TRUE(preset().layers[0].duplicatesExpensiveResource);
    });
}

TEST_F(PresetActionStoreTest, CanvasSizeChangesAreNeverUndoSteps) {
    main.onMain([&] {
        const Preset loaded = load(threeLayers());
        auto action = PresetStoreAction::preset(loaded, A::ChangeTargetFrameSize{{1280, 720}});
        step(action, "Canvas Size");
        EXPECT_EQ(preset().renderSettings.videoSettings.targetFrameSize(), (qtr::Size{1280, 720}));
        EXPECT_FALSE(undo->canUndo());
    });
}

TEST_F(PresetActionStoreTest, AnActionForAMissingPresetChangesNothingAndLogs) {
    main.onMain([&] {
        const Preset loaded = load(threeLayers());
        const Preset elsewhere("Elsewhere");
        qtr::testing::LogCapture log(storelog::state());
        const std::string before = snapshot();
        for (const A::Case& c : std::vector<A::Case>{A::SetSimpleModeType{SimpleModeCaptureType::application},
                                                     A::SetupForOneToOne{loaded.layers[0], {640, 480}},
                                                     A::ChangeTimerSettings{{}}, A::SetAudioOutputDevice{"other_out"}}) {
            const auto lines = log.lines().size();
            store->dispatch(PresetStoreAction::preset(elsewhere, c));
            EXPECT_EQ(snapshot(), before) << PresetAction(c).description();
            EXPECT_GT(log.lines().size(), lines) << PresetAction(c).description();
        }
    });
}

TEST_F(PresetActionStoreTest, VideoAndAudioFlagsFollowTheSelectedPresetsLayers) {
    main.onMain([&] {
        Preset micOnly("Podcast");
        PresetLayer mic = makeLayer("Mic", InputSpecificationState(LayerType::avfDevice("alsa_input.usb-mic")));
        micOnly.layers = {mic};
        micOnly.renderSettings.videoSettings.setRecordVideo(true);
        micOnly.renderSettings.audioSettings.recordAudio = false;
        Preset other("Other");
        other.renderSettings.videoSettings.setRecordVideo(true);

        QTRPresetsState s;
        s.presets = {other, micOnly};
        const QTRPresetsState unselected = s;
        store->dispatch(SetPresetsStateOntoStore(unselected));
        store->dispatch(ComputeIfPresetHasVideoAndAudio());
        EXPECT_EQ(store->getState().presets, unselected);

        s.selectedPresetID = QUuid::createUuid();  // names no preset
        store->dispatch(SetPresetsStateOntoStore(s));
        store->dispatch(ComputeIfPresetHasVideoAndAudio());
        EXPECT_EQ(store->getState().presets, s);

        s.selectedPresetID = micOnly.id;
        store->dispatch(SetPresetsStateOntoStore(s));
        store->dispatch(ComputeIfPresetHasVideoAndAudio());
        const auto& presets = store->getState().presets.presets;
        EXPECT_FALSE(presets[1].renderSettings.videoSettings.recordVideo());
        EXPECT_TRUE(presets[1].renderSettings.audioSettings.recordAudio);
        EXPECT_EQ(presets[0], other);  // only the selected preset
        EXPECT_FALSE(undo->canUndo());
        EXPECT_FALSE(Dovovo6Store::isUndoable(ComputeIfPresetHasVideoAndAudio()));
    });
}

TEST_F(PresetActionStoreTest, RecomputingTheFlagsIsTracedWithTheGeneralSwitchAlone) {
    dovovo::testing::TracingSwitches switches;
    auto tracer = std::make_shared<dovovo::testing::FakeTracer>();
    installTracer(tracer);
    main.onMain([&] {
        load(threeLayers());
        struct Row {
            bool emitTracing, emitTracingActions;
            std::vector<std::string> events;
        };
        const std::vector<std::string> span = {"start ComputeIfPresetHasVideoAndAudio",
                                               "end ComputeIfPresetHasVideoAndAudio"};
        for (const Row& r : {Row{false, true, {}}, Row{true, false, span}, Row{true, true, span}}) {
            switches.set(r.emitTracing, r.emitTracingActions);
            tracer->clear();
            store->dispatch(ComputeIfPresetHasVideoAndAudio());
            EXPECT_EQ(tracer->events(), r.events) << r.emitTracing << r.emitTracingActions;
        }
        // No selected preset: nothing to recompute, no span.
        store->dispatch(SetPresetsStateOntoStore(QTRPresetsState{}));
        tracer->clear();
        store->dispatch(ComputeIfPresetHasVideoAndAudio());
        EXPECT_TRUE(tracer->events().empty());
    });
    installTracer(nullptr);
}
