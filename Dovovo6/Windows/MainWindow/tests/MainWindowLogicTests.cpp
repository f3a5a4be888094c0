#include <gtest/gtest.h>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/Windows/MainWindow/MainWindowLogic.h"
#include "Dovovo6/Models2/store/MappingWithAction.h"
#include "Dovovo6/Rendering/RenderingExternalsForDovovo.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

using V = UIToShow;

TEST(StartupGate, TransitionTable) {
    struct Row {
        V from;
        bool C, T, N, W;
        V to;
    };
    const std::vector<Row> rows{
        {V::app, false, true, false, true, V::starting},
        {V::permssions, false, true, true, true, V::starting},
        {V::starting, true, false, false, false, V::app},
        {V::starting, true, true, true, false, V::app},
        {V::starting, true, false, false, true, V::checkingPermissions},
        {V::checkingPermissions, true, false, true, true, V::checkingPermissions},
        {V::permssions, true, false, true, true, V::permssions},
        {V::starting, true, true, false, true, V::app},
        {V::checkingPermissions, true, true, false, true, V::app},
        {V::permssions, true, true, false, true, V::app},
        {V::starting, true, true, true, true, V::permssions},
        {V::checkingPermissions, true, true, true, true, V::permssions},
        {V::permssions, true, true, true, true, V::permssions},
        {V::checkingPermissions, true, true, true, false, V::app},
        {V::permssions, true, true, true, false, V::app},
        {V::app, true, true, true, true, V::app},
        {V::app, true, false, false, false, V::app},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(workOutNextView(r.from, r.C, r.W, {r.T, r.N}), r.to)
            << caseName(r.from) << " C=" << r.C << " T=" << r.T << " N=" << r.N << " W=" << r.W;
    }
}

TEST(StartupGate, LogLines) {
    {
        qtr::testing::LogCapture log("permissions", qtr::log::Level::verbose);
        workOutNextView(V::app, false, true, {true, true});
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Not ready, return .starting, because: App startup is NOT complete"}));
    }
    {
        qtr::testing::LogCapture log("permissions", qtr::log::Level::verbose);
        workOutNextView(V::checkingPermissions, true, true, {true, true});
        EXPECT_EQ(log.lines(),
                  (std::vector<std::string>{
                      "Permissions have been tested (need setup?: true), seeing if we need to show the permission UI...",
                      "Permissions are NOT OK (needsSetting: true, showing the permission UI",
                      "Next view to show: permssions"}));
    }
    {
        qtr::testing::LogCapture log("permissions", qtr::log::Level::verbose);
        workOutNextView(V::starting, true, false, {false, false});
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "Starting up, and now good to go, checking permissions",
                                   "User doesn't want to see the dialog, so skipping the permissions view",
                                   "Next view to show: app"}));
    }
    {
        qtr::testing::LogCapture log("permissions", qtr::log::Level::verbose);
        workOutNextView(V::permssions, true, true, {true, false});
        EXPECT_EQ(log.count("Permissions are OK, moving on to app"), 1u);
    }
}

TEST(PresetPicker, OrderAndDivider) {
    using M = PresetMode;
    const auto a = QUuid::createUuid();
    auto sorted = sortedPickerEntries({{"beta", QUuid::createUuid(), M::advanced},
                                       {"Alpha", a, M::advanced},
                                       {"alpha2", QUuid::createUuid(), M::advanced},
                                       {"zed", QUuid::createUuid(), M::simple},
                                       {kPresetDividerName, QUuid::createUuid(), M::advanced},
                                       {"ALPHA", QUuid::createUuid(), M::advanced}});
    std::vector<std::string> names;
    for (const auto& e : sorted) names.push_back(e.name);
    // Simple first; equal lower-cased names keep their order (Alpha before ALPHA).
    EXPECT_EQ(names, (std::vector<std::string>{"zed", kPresetDividerName, "Alpha", "ALPHA", "alpha2", "beta"}));
    EXPECT_TRUE(sorted[1].isDivider());
    EXPECT_EQ(sorted[2].uuid, a);
}

TEST(WaitingToStart, Texts) {
    V6VideoRecordingState state = V6VideoRecordingState::initial();
    EXPECT_FALSE(waitingToStartText(state, 65));
    state.recordingState = RecordingStatus::waitingToStart;
    struct Case {
        std::optional<std::int64_t> seconds;
        std::string text;
    };
    for (const auto& c : std::vector<Case>{{65, "Starting in 01:05"},
                                           {3725, "Starting in 01:02:05"},
                                           {3599, "Starting in 59:59"},
                                           {3600, "Starting in 01:00:00"},
                                           {0, "Starting ..."},
                                           {-4, "Starting ..."},
                                           {std::nullopt, "Starting ..."}})
        EXPECT_EQ(waitingToStartText(state, c.seconds), c.text);
}

TEST(WindowTitle, FollowsThePresetControlsPlacement) {
    EXPECT_EQ(mainWindowTitle(false, std::string("Screen")), "Dovovo \u2014 Screen");
    EXPECT_EQ(mainWindowTitle(false, std::nullopt), "Dovovo \u2014 Untitled");
    EXPECT_EQ(mainWindowTitle(true, std::string("Screen")), "");
}

TEST(RenderingExternals, TheRecordingRule) {
    using S = RecordingStatus;
    for (auto s : {S::countdown, S::starting, S::recording, S::paused}) EXPECT_TRUE(isRecordingStatusActive(s));
    for (auto s : {S::notRecording, S::waitingToStart, S::finishing}) EXPECT_FALSE(isRecordingStatusActive(s));
}

class MainWindowStoreTest : public CommandTest {};

TEST_F(MainWindowStoreTest, DeleteIsOneStepAndNothingSelectedLogs) {
    load(presetOf("P", {sizedLayer("A", {10, 10}), sizedLayer("B", {10, 10})}, "B"));
    deleteSelectedLayer(store.get());
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
    ASSERT_EQ(undo->undoCount(), 1u);
    EXPECT_EQ(undo->undoActionName(), "Delete Layer");
    undo->undo();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));

    store->dispatch(PresetStoreAction::preset(selected(), PresetAction::Select{std::nullopt}));
    undo->removeAllActions();
    qtr::testing::LogCapture app("app", qtr::log::Level::info);
    deleteSelectedLayer(store.get());
    EXPECT_EQ(app.count("BAD! No selected preset/layer in store! Can't delete something not selected"), 1u);
    EXPECT_EQ(undo->undoCount(), 0u);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
}

TEST_F(MainWindowStoreTest, ChoosingAPresetIsOneStepSelectPreset) {
    const auto first = presetOf("First", {}, "");
    load(first);
    load(presetOf("Second", {}, ""));
    selectPreset(store.get(), first.id);
    EXPECT_EQ(selected().name, "First");
    EXPECT_EQ(undo->undoActionName(), "Select Preset");
    undo->undo();
    EXPECT_EQ(selected().name, "Second");
    selectPreset(nullptr, first.id);  // no store: nothing
}

TEST_F(MainWindowStoreTest, ViewRectNeedsACanvasAndARenderer) {
    load(presetOf("P", {sizedLayer("A", {10, 10})}, "A"));
    {
        qtr::testing::LogCapture ui("ui", qtr::log::Level::warning);
        EXPECT_FALSE(viewRectForLayer(*store, nullptr, selected(), layerNamed("A")));
        EXPECT_EQ(ui.count("] - layer: A, canvas size is zero. Returning nil frame"), 1u);
    }
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{0, 200}}));
    {
        qtr::testing::LogCapture ui("ui", qtr::log::Level::warning);
        EXPECT_FALSE(viewRectForLayer(*store, nullptr, selected(), layerNamed("A")));
        EXPECT_EQ(ui.count("] - layer: A, no RendererForPreset. Returning nil frame"), 1u);
    }
}

// ---------------------------------------------------------------- the application context

class GlobalsTest : public CommandTest {
public:
    void SetUp() override {
        CommandTest::SetUp();
        context.reset();
    }
};

TEST_F(GlobalsTest, StartUpMakesEachObjectOnceInOrder) {
    auto& g = context;
    AppDelegate::Hooks hooks;
    AppDelegate delegate(g, hooks);
    g.appDelegate = &delegate;
    bool sawStoreInOrder = false;
    auto sub = g.optionalStorePublisher.publisher().sink([&](const std::shared_ptr<Dovovo6Store>& s) {
        if (!s) return;
        sawStoreInOrder = g.recordingHistory() && !g.appState() && !g.optionalGlobalRecordingStore() && !g.rendering();
    });
    g.startUp();
    EXPECT_TRUE(sawStoreInOrder);
    ASSERT_TRUE(g.optionalStore() && g.appState() && g.optionalGlobalRecordingStore() && g.rendering() && g.recordingHistory());
    EXPECT_EQ(g.launchExtrasRuns(), 1);
    EXPECT_EQ(g.viewSizeService(), g.optionalStore().get());

    const auto store = g.optionalStore();
    const auto rendering = g.rendering();
    const auto state = g.appState();
    g.startUp();
    EXPECT_EQ(g.optionalStore(), store);
    EXPECT_EQ(g.rendering(), rendering);
    EXPECT_EQ(g.appState(), state);
    EXPECT_EQ(g.launchExtrasRuns(), 1);
    g.appDelegate = nullptr;
    g.reset();
}

TEST_F(GlobalsTest, SetupGlobalsRunsOnceAndCompletesWithoutADelegate) {
    auto& g = context;
    g.startUp();
    qtr::testing::LogCapture app("app", qtr::log::Level::info);
    g.completeStartUp();
    g.completeStartUp();
    EXPECT_EQ(app.count("App init done & is ready to show it's UI"), 1u);
    EXPECT_TRUE(g.appStartupComplete.value());
    EXPECT_TRUE(g.doneFirstTimeAppTasks());
}

TEST_F(GlobalsTest, SelectedPresetChangedEmitsOnlyRealChanges) {
    auto& g = context;
    context.install(store);
    std::vector<std::string> seen;
    auto sub = g.selectedPresetChanged.publisher().sink(
        [&](const std::optional<Preset>& p) { seen.push_back(p ? p->name : "none"); });
    const auto first = presetOf("First", {}, "");
    load(first);
    load(presetOf("Second", {}, ""));
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{1, 1}}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Select{first}));
    store->dispatch(PresetStoreAction(PresetStoreAction::Remove{first}));
    EXPECT_EQ(seen, (std::vector<std::string>{"none", "First", "Second", "First", "Second"}));
}

}  // namespace

namespace {

TEST(OptionSetContains, CheckBoxOfAMember) {
    std::int64_t value = 0b0001;
    int writes = 0;
    auto member = optionSetContains<std::int64_t>([&] { return value; },
                                                  [&](std::int64_t v) {
                                                      value = v;
                                                      ++writes;
                                                  },
                                                  0b0110);
    EXPECT_FALSE(member.isOn());
    value = 0b0011;  // one of the two bits
    EXPECT_FALSE(member.isOn());
    member.setOn(true);
    EXPECT_EQ(value, 0b0111);
    EXPECT_TRUE(member.isOn());
    member.setOn(false);
    EXPECT_EQ(value, 0b0001);
    // Clearing a member that shares no bit writes the value back unchanged.
    writes = 0;
    member.setOn(false);
    EXPECT_EQ(value, 0b0001);
    EXPECT_EQ(writes, 1);
}

}  // namespace
