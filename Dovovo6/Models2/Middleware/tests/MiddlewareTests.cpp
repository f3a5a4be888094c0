#include <algorithm>

#include <gtest/gtest.h>

#include "Dovovo6/Discovery/tests/DiscoveryTestSupport.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/SimpleModeLayerSync.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"

using namespace dovovo;
using namespace dovovo::testing;
using namespace std::chrono_literals;

namespace {

class MiddlewareTest : public AppStoreWithMiddlewareTest {
protected:
    PresetLayer rawLayer(const std::string& name, LayerType type = LayerType::keypress()) {
        auto layer = buildLayer(InputSpecificationState(type), name, {100, 100});
        discovery::setDiscoveryState(layer.specification.mutableState(), DiscoveryState::complete);
        return layer;
    }
    void addRaw(const PresetLayer& layer) { store->dispatch(PresetStoreAction::preset(preset(), PresetAction::AddLayer{layer})); }
};

TEST_F(MiddlewareTest, RenderSizeFollowsTheSelectedPresetWithTheWidthMultiple) {
    struct Case {
        qtr::Size target;
        std::optional<double> multiple;
        qtr::Size expected;
    };
    for (const auto& c : std::vector<Case>{{{1910, 1080}, 16, {1904, 1080}},
                                           {{1920, 1080}, 16, {1920, 1080}},
                                           {{1910, 1080}, std::nullopt, {1910, 1080}},
                                           {{1910, 1080}, 0.5, {1910, 1080}},   // below 1: unchanged
                                           {{1910, 1080}, 0, {1910, 1080}}}) {
        widthMultiple = c.multiple;
        addPreset("P", c.target);
        main.queue().runUntilIdle();
        EXPECT_EQ(store->getState().ui.currentRenderSizeInPixels, c.expected)
            << c.target.width << " multiple " << c.multiple.value_or(-1);
    }
}

// Every layer's view update in one dispatch, in list order: one copy of the layer list for
// the resize, not one for each layer (a preset of n layers made n copies of n layers).
TEST_F(MiddlewareTest, OneViewUpdateOfEveryLayerInOneDispatchAfterCanvasResizeAndAfterUndo) {
    addPreset("P");
    main.queue().runUntilIdle();
    for (auto name : {"A", "B", "C"}) addRaw(rawLayer(name));
    main.queue().runUntilIdle();
    // The view updates, as "the layers' places in the preset: u for each view update" for each
    // batch in order.
    std::vector<std::string> batches;
    auto chain = store->middleware();
    chain.insert(chain.begin(), [&](DispatchFunction, Dovovo6Store::GetState) {
        return [&](DispatchFunction next) {
            return DispatchFunction([&, next](const Action& a) {
                const auto* psa = actionAs<PresetStoreAction>(a);
                const auto* on = psa ? std::get_if<PresetStoreAction::OnPreset>(&psa->action) : nullptr;
                const auto* all = on ? std::get_if<PresetAction::Layers>(&on->action.action) : nullptr;
                if (all) {
                    std::string text;
                    const auto& layers = preset().layers;
                    for (const auto& l : all->layers)
                        for (std::size_t i = 0; i < layers.size(); ++i)
                            if (layers[i].id == l.id) text += std::to_string(i);
                    text += ":";
                    for (const auto& la : all->actions)
                        text += std::holds_alternative<PresetLayerAction::UpdateLayerInViewSpace>(la.action) ? " u" : " ?";
                    batches.push_back(text);
                }
                next(a);
            });
        };
    });
    store->setMiddleware(chain);
    log.clear();
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{1280, 720}}));
    EXPECT_EQ(batches, std::vector<std::string>{"012: u u u"});
    EXPECT_TRUE(layerActionsNamed({"updateLayerInViewSpace"}).empty()) << "no update of its own per layer";

    // No selected preset: nothing.
    auto token = store->createUndoToken();
    store->performUndoableDispatch(nullptr, "Rename", token);
    store->dispatch(PresetStoreAction::preset(preset(), PresetAction::ChangePresetName{"Q"}));
    auto t2 = store->createUndoToken();
    auto rename = PresetStoreAction::preset(preset(), PresetAction::ChangePresetName{"R"});
    store->performUndoableDispatch(&rename, "Rename", t2);
    log.clear();
    batches.clear();
    undo->undo();
    main.queue().runUntilIdle();
    std::string seen;
    for (const auto& entry : log) seen += entry + " | ";
    // The undo's own updates come first, in one batch. The undo also rediscovers the
    // selected layer, which adds one more update of its own after "setDiscoveryComplete"
    // when discovery answers before the queue runs dry (it answers from its own thread).
    ASSERT_FALSE(batches.empty()) << seen;
    EXPECT_EQ(batches.front(), "012: u u u") << seen;
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().starts_with("preset:layers")) << seen;
    const auto complete = std::find(log.begin(), log.end(), "setDiscoveryComplete");
    EXPECT_EQ(std::count(log.begin(), complete, "updateLayerInViewSpace"), 0)
        << "no update between the undo's own and the end of discovery: " << seen;
}

TEST_F(MiddlewareTest, EveryPermissionValueRepublishesTheUnchangedStateWithoutAnUndoStep) {
    addPreset("P");
    main.queue().runUntilIdle();
    const auto before = store->getState();
    const auto steps = undo->undoCount();
    int published = 0;
    auto watch = store->stateChanged.sink([&](const Dovovo6State&) { ++published; });
    qtr::rx::PassthroughSubject<bool> granted;
    store->setupSubscriptions(granted.publisher());
    for (bool value : {true, true, false}) granted.send(value);
    EXPECT_EQ(published, 0) << "delivered on the main executor, not inline";
    main.queue().runUntilIdle();
    EXPECT_EQ(published, 3);
    EXPECT_TRUE(store->getState() == before);
    EXPECT_EQ(undo->undoCount(), steps);

    // A store that is gone is not dispatched into by a late value.
    granted.send(true);
    store.reset();
    main.queue().runUntilIdle();
}

// Calls `onRequest` at each frame request.
class CallingSynchronizer final : public NoOpPresetLayerSynchronization {
public:
    explicit CallingSynchronizer(std::function<void()> onRequest) : onRequest_(std::move(onRequest)) {}
    void requestForcedFrameRender() override { onRequest_(); }

private:
    std::function<void()> onRequest_;
};

TEST_F(MiddlewareTest, AFrameIsRequestedOnceDuringTheDispatchBeforeSubscribersSeeTheState) {
    addPreset("P");
    main.queue().runUntilIdle();
    // The application store, whose chain the fixture has read and set again with a link of
    // its own, and a store with no middleware of a caller's.
    auto plain = std::make_shared<Dovovo6Store>();
    for (Dovovo6Store* s : {store.get(), plain.get()}) {
        SCOPED_TRACE(s == plain.get() ? "plain store" : "application store");
        int published = 0;
        bool dispatching = false;
        struct Request {
            int publishedBefore;
            bool duringDispatch;
            bool operator==(const Request&) const = default;
        };
        std::vector<Request> requests;
        auto sync = std::make_shared<CallingSynchronizer>([&] { requests.push_back({published, dispatching}); });
        auto watch = s->stateChanged.sink([&](const Dovovo6State&) { ++published; });
        const auto before = s->getState();
        dispatching = true;
        s->dispatch(PleaseRenderAFrame(sync));
        dispatching = false;
        EXPECT_EQ(requests, (std::vector<Request>{{0, true}}));
        EXPECT_GE(published, 1) << "the dispatch publishes, after the request";
        EXPECT_TRUE(s->getState() == before) << "a frame request changes no state";
        main.queue().runUntilIdle();
        EXPECT_EQ(requests.size(), 1u) << "nothing asks again later";
    }
}

TEST_F(MiddlewareTest, TheApplicationReducerAloneRequestsNoFrame) {
    int requests = 0;
    auto sync = std::make_shared<CallingSynchronizer>([&] { ++requests; });
    const auto state = store->getState();
    const auto next = Dovovo6AppStateReducer(PleaseRenderAFrame(sync), state);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(next == state);
}

TEST_F(MiddlewareTest, CanvasResizeWithoutSelectionDispatchesNothing) {
    log.clear();
    store->dispatch(UIAction(UIAction::SetViewCanvasSize{{1280, 720}}));
    EXPECT_TRUE(layerActionsNamed({"updateLayerInViewSpace"}).empty());
}

TEST_F(MiddlewareTest, DragEndAsksForAHighSpeedRenderOfTheCarriedPreset) {
    addPreset("P");
    addRaw(rawLayer("A"));
    std::vector<std::string> highSpeed;
    auto chain = store->middleware();
    chain.insert(chain.begin(), [&](DispatchFunction, Dovovo6Store::GetState) {
        return [&](DispatchFunction next) {
            return DispatchFunction([&, next](const Action& a) {
                if (const auto* h = actionAs<ComputeHighSpeedRenderForSelectedAction>(a)) highSpeed.push_back(h->preset.name);
                next(a);
            });
        };
    });
    store->setMiddleware(chain);
    const auto layer = preset().layers[0];
    auto carried = preset();
    carried.name = "Carried";
    store->dispatch(PresetStoreAction::layer(carried, layer, PresetLayerAction::EndRealtimeDrag{preset(), layer.transform, {}, {1280, 720}}));
    store->dispatch(PresetStoreAction::layer(preset(), layer, PresetLayerAction::ResetTransform{}));
    EXPECT_EQ(highSpeed, std::vector<std::string>{"Carried"});
}

TEST_F(MiddlewareTest, SelectedPresetsApplicationsReachTheMonitor) {
    std::vector<std::set<std::string>> seen;
    store->presetLayerMiddleware->setRunningApplicationsSink([&](const std::set<std::string>& ids) { seen.push_back(ids); });
    store->dispatch(UIAction(UIAction::SetRenderSize{{1, 1}}));
    main.queue().runUntilIdle();
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(seen.back().empty());
    store->presetLayerMiddleware->setRunningApplicationsSink(nullptr);
}

// Two application stores, each selecting a preset that captures an application of its own:
// an action in one tells that store's sink its applications, and the other's nothing.
TEST_F(MiddlewareTest, SelectedPresetsApplicationsReachTheStoresOwnSink) {
    auto capturing = [](const std::string& application) {
        auto state = sckit::makeCaptureState(qtr::ScreenCaptureKind::applications);
        state.setParameter("appIDs", application);
        Preset preset("Apps " + application);
        preset.layers.push_back(buildLayer(state, application, {100, 100}));
        Dovovo6State s;
        s.presets.presets = {preset};
        s.presets.selectedPresetID = preset.id;
        return s;
    };
    std::map<std::string, std::vector<std::set<std::string>>> seen;
    auto storeTelling = [&](const std::string& sink, const std::string& application) {
        ApplicationStoreOptions options;
        options.runningApplicationsSink = [&seen, sink](const std::set<std::string>& ids) { seen[sink].push_back(ids); };
        return makeApplicationStore(capturing(application), std::move(options));
    };
    auto first = storeTelling("first", "org.first");
    auto second = storeTelling("second", "org.second");
    main.queue().runUntilIdle();
    seen.clear();
    first->dispatch(UIAction(UIAction::SetRenderSize{{1, 1}}));
    main.queue().runUntilIdle();
    ASSERT_FALSE(seen["first"].empty());
    EXPECT_EQ(seen["first"].back(), (std::set<std::string>{"org.first"}));
    EXPECT_TRUE(seen["second"].empty());
    const auto told = seen["first"].size();
    second->dispatch(UIAction(UIAction::SetRenderSize{{1, 1}}));
    main.queue().runUntilIdle();
    ASSERT_FALSE(seen["second"].empty());
    EXPECT_EQ(seen["second"].back(), (std::set<std::string>{"org.second"}));
    EXPECT_EQ(seen["first"].size(), told);
}

TEST_F(MiddlewareTest, TypeChangeQueuesRediscoveryWithItsOperationsAfterTheDispatch) {
    FakeDiscovery fake(store.get());
    fake.discovery->enabled = false;
    addPreset("P");
    addRaw(rawLayer("A"));
    main.queue().runUntilIdle();
    log.clear();
    const std::vector<PendingActionOperation> ops{PendingActionOperation{PendingActionOperation::Center{}}};
    store->dispatch(PresetStoreAction::layer(preset(), preset().layers[0],
                                             PresetLayerAction::ChangeLayerType{LayerType::image(), ops}));
    EXPECT_TRUE(layerActionsNamed({"mergePendingOperations"}).empty()) << "deferred to a later turn";
    main.queue().runUntilIdle();
    EXPECT_EQ(layerActionsNamed({"mergePendingOperations", "setDiscoveryIncomplete", "setNeedsDiscovery"}),
              (std::vector<std::string>{"mergePendingOperations", "setDiscoveryIncomplete", "setNeedsDiscovery"}));
    EXPECT_EQ(discovery::pendingActions(preset().layers[0].specification.state()), ops);
}

TEST_F(MiddlewareTest, NamingFollowsContentUnlessTheUserNamedTheLayer) {
    auto presets = presetMiddlewareOf(*store);
    ASSERT_TRUE(presets);
    presets->setLayerNamer([](const InputSpecificationState& s) -> std::optional<std::string> {
        if (s.layerType().kindOfCase() == LayerType::Case::keypress) return std::string("Keys");
        return std::nullopt;
    });
    addPreset("P");
    auto named = rawLayer("Mine");
    named.userHasEditedName = true;
    addRaw(rawLayer("Auto"));
    addRaw(named);
    main.queue().runUntilIdle();
    const auto layers = preset().layers;
    std::set<std::string> names;
    for (const auto& l : layers) names.insert(l.name);
    EXPECT_EQ(names, (std::set<std::string>{"Keys", "Mine"}));
    for (const auto& l : layers) EXPECT_EQ(l.userHasEditedName, l.name == "Mine");
}

TEST_F(MiddlewareTest, ExpensiveResourceCheckRunsOnlyWhenTheHashMoves) {
    auto presets = presetMiddlewareOf(*store);
    addPreset("P");
    log.clear();
    addRaw(rawLayer("A"));
    EXPECT_EQ(layerActionsNamed({"preset:computeExpensiveResources"}).size(), 1u);
    const auto first = presets->lastHashes().at(preset().id);
    log.clear();
    // Renaming changes nothing captured.
    store->dispatch(PresetStoreAction::layer(preset(), preset().layers[0], PresetLayerAction::SetAVDeviceID{""}));
    EXPECT_EQ(layerActionsNamed({"preset:computeExpensiveResources"}).size(), 0u);
    addRaw(rawLayer("B"));
    EXPECT_EQ(layerActionsNamed({"preset:computeExpensiveResources"}).size(), 1u);
    EXPECT_NE(presets->lastHashes().at(preset().id), first);
}

// ---- simple-mode queue ----

class SimpleModeQueueTest : public AppStoreWithMiddlewareTest {
protected:
    void SetUp() override {
        AppStoreWithMiddlewareTest::SetUp();
        presets = presetMiddlewareOf(*store);
        presets->setSimpleModeSynchronizer([this](Dovovo6Store&, const Preset& p, const std::string&) {
            synced.push_back(p.name);
            if (p.name == "Bad") throw std::runtime_error("cannot");
            if (onSync) onSync(p);
        });
    }
    Preset simplePreset(const std::string& name) {
        Preset p(name);
        p.mode = PresetMode::simple;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        return p;
    }
    std::vector<std::string> synced;
    std::function<void(const Preset&)> onSync;
    std::shared_ptr<QTR_PresetMiddleware> presets;
};

TEST_F(SimpleModeQueueTest, QueueHasNoDuplicatesRunsOneBatchAtATimeAndSkipsDeletedPresets) {
    auto a = simplePreset("A");
    auto b = simplePreset("B");
    auto bad = simplePreset("Bad");
    auto gone = simplePreset("Gone");
    // The adds were queued as one batch, taken at the first; the rest wait.
    EXPECT_TRUE(presets->isSyncing());
    presets->syncSimpleStatePropertiesForPreset(*store->getState().presets.findPreset(a.id), "again", false);
    presets->syncSimpleStatePropertiesForPreset(*store->getState().presets.findPreset(a.id), "again", false);
    store->dispatch(PresetStoreAction(PresetStoreAction::Remove{*store->getState().presets.findPreset(gone.id)}));
    main.queue().runUntilIdle();
    EXPECT_FALSE(presets->isSyncing());
    // First batch: A (the view mode's first value asks for the selection, A). Second: A
    // (asked again by its add, after the first batch took it), B, Bad (throws, the batch
    // goes on); the two later requests for A found it waiting; Gone was removed meanwhile.
    EXPECT_EQ(synced, (std::vector<std::string>{"A", "A", "B", "Bad"}));
}

TEST_F(SimpleModeQueueTest, AdvancedViewModeQueuesNothing) {
    auto a = simplePreset("A");
    main.queue().runUntilIdle();
    synced.clear();
    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::advanced}));
    store->dispatch(PresetStoreAction::preset(*store->getState().presets.findPreset(a.id),
                                              PresetAction::SetSimpleModeType{SimpleModeCaptureType{}}));
    main.queue().runUntilIdle();
    EXPECT_TRUE(synced.empty());
    EXPECT_TRUE(presets->pendingPresets().empty());
}

// ---- simple mode and the capture devices ----

// The real layer sync on a simple-mode selection whose microphone (and camera) appear only
// after start-up, as when the sound server answered late.
class SimpleModeDevicesTest : public AppStoreWithMiddlewareTest {
protected:
    // These tests look at no layer size; a discovery still reading the screens on the pool
    // as the process ended corrupted its heap.
    SimpleModeDevicesTest() { discoversLayers = false; }
    void SetUp() override {
        AppStoreWithMiddlewareTest::SetUp();
        setDevices({});
        presetMiddlewareOf(*store)->setSimpleModeSynchronizer(
            [this](Dovovo6Store& s, const Preset& p, const std::string& reason) {
                ++runs;
                synchronizeSimpleModePropsToLayers(s, p, p, reason, devices);
            });
        presetMiddlewareOf(*store)->followCaptureDevices(ids.publisher());
    }
    // The devices the model knows from now on, announced as the discovery does.
    void devicesAppear(std::vector<CaptureDeviceInfo> list) {
        std::vector<std::string> uids;
        for (const auto& d : list) uids.push_back(d.uniqueID);
        setDevices(list);
        ids.send(uids);
    }
    std::optional<std::string> firstWith(bool audio) const {
        for (const auto& d : deviceDirectory->devices())
            if (audio ? d.hasAudio : d.hasVideo) return d.uniqueID;
        return std::nullopt;
    }
    Preset selectSimplePreset() {
        Preset p("Simple");
        p.mode = PresetMode::simple;
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{p}));
        main.queue().runUntilIdle();
        return preset();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& layer : preset().layers) out.push_back(layer.name);
        std::sort(out.begin(), out.end());
        return out;
    }

    SimpleModeDevices devices{[this] { return firstWith(false); }, [this] { return firstWith(true); }};
    qtr::rx::PassthroughSubject<std::vector<std::string>> ids;
    int runs = 0;
};

TEST_F(SimpleModeDevicesTest, DevicesThatAppearLaterGetTheirLayersOnceWithoutAnUndoStep) {
    selectSimplePreset();
    // Nothing to capture sound or pictures from yet: only the display.
    ASSERT_EQ(names(), std::vector<std::string>{"Display"});
    const auto display = preset().layerWithName("Display")->id;

    devicesAppear({{"mic", "Mic", true, false, false}});
    main.queue().runUntilIdle();
    ASSERT_EQ(names(), (std::vector<std::string>{"Audio Input", "Display"}));
    const auto mic = *preset().layerWithName("Audio Input");
    EXPECT_EQ(mic.specification.layerType(), LayerType::avfDevice("mic"));
    EXPECT_FALSE(undo->canUndo()) << undo->undoActionName();

    // Another microphone later, then the same list again: the layer that exists is neither
    // made again nor moved to the newcomer.
    devicesAppear({{"mic2", "Mic 2", true, false, false}, {"mic", "Mic", true, false, false}});
    main.queue().runUntilIdle();
    const int before = runs;
    ids.send({"mic2", "mic"});
    main.queue().runUntilIdle();
    EXPECT_EQ(runs, before) << "a repeated list is no change";
    EXPECT_EQ(names(), (std::vector<std::string>{"Audio Input", "Display"}));
    EXPECT_EQ(preset().layerWithName("Audio Input")->id, mic.id);
    EXPECT_EQ(preset().layerWithName("Audio Input")->specification.layerType(), LayerType::avfDevice("mic"));
    EXPECT_EQ(preset().layerWithName("Display")->id, display);
    EXPECT_FALSE(undo->canUndo()) << undo->undoActionName();
}

// A later start: the devices are found before the stored presets are loaded, and the load
// (simple view, a simple-mode preset selected) changes no view mode.
TEST_F(SimpleModeDevicesTest, DevicesFoundBeforeThePresetsLoadGetTheirLayersOnceTheLoadedSelectionIsThere) {
    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::advanced}));
    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::simple}));
    devicesAppear({{"mic", "Mic", true, false, false}});
    main.queue().runUntilIdle();
    ASSERT_EQ(runs, 0) << "nothing to bring in line yet";

    Preset stored("Simple");
    stored.mode = PresetMode::simple;
    auto presets = store->getState().presets;
    presets.presets.push_back(stored);
    presets.selectPreset(stored.id);
    ASSERT_EQ(presets.viewMode, PresetMode::simple);
    store->dispatch(SetPresetsStateOntoStore(presets));
    main.queue().runUntilIdle();
    ASSERT_EQ(names(), (std::vector<std::string>{"Audio Input", "Display"}));
    EXPECT_EQ(preset().layerWithName("Audio Input")->specification.layerType(), LayerType::avfDevice("mic"));

    // Asked once: later changes of the store ask nothing more.
    const int after = runs;
    store->dispatch(PresetStoreAction::preset(preset(), PresetAction::ChangePresetName{"Renamed"}));
    main.queue().runUntilIdle();
    EXPECT_EQ(runs, after);
}

TEST_F(SimpleModeDevicesTest, AnAdvancedSelectionIsLeftAlone) {
    addPreset("Advanced");
    main.queue().runUntilIdle();
    const int before = runs;
    devicesAppear({{"mic", "Mic", true, false, false}});
    main.queue().runUntilIdle();
    EXPECT_EQ(runs, before);
    EXPECT_TRUE(preset().layers.empty());
}

}  // namespace
