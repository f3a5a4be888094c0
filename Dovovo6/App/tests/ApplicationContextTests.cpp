#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/FrameSources/RunningApplicationsMonitor.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/AddLayers.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

// Contexts of the test's own beside the shell's: what one context is given reaches its own
// store and no other's.
class TwoContexts : public ShellTest {
protected:
    // A registry that counts the layers it is asked to discover; it makes no sources.
    struct CountingDiscovery {
        std::atomic<int> asked{0};
        std::shared_ptr<LayerDiscovery> discovery = std::make_shared<LayerDiscovery>(
            [this](const Preset&, const PresetLayer&) -> std::shared_ptr<DiscoverySource> {
                ++asked;
                return nullptr;
            });
    };
    // A simple-mode preset "Simple" capturing one application.
    static Preset capturing(const std::string& appID) {
        auto apps = sckit::makeCaptureState(qtr::ScreenCaptureKind::applications);
        apps.setParameter("appIDs", appID);
        Preset simple("Simple");
        simple.mode = PresetMode::simple;
        simple.layers.push_back(buildLayer(apps, "Apps", {100, 100}));
        return simple;
    }
    static Preset selectNew(Dovovo6Store& store, Preset preset) {
        store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        store.dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        return *store.getState().presets.selectedPreset();
    }
};

TEST_F(TwoContexts, EachStoreGetsItsOwnContextsDiscoveryAndNoOneElses) {
    CountingDiscovery firstDiscovery, secondDiscovery;
    ApplicationContext first, second, third;
    first.setDiscovery(firstDiscovery.discovery);
    second.setDiscovery(secondDiscovery.discovery);
    for (auto* c : {&first, &second, &third}) c->startUp();
    EXPECT_EQ(discoveryOf(*first.optionalStore()), firstDiscovery.discovery);
    EXPECT_EQ(discoveryOf(*second.optionalStore()), secondDiscovery.discovery);
    ASSERT_NE(third.discovery(), nullptr) << "start-up makes one when none is given";
    EXPECT_EQ(discoveryOf(*third.optionalStore()), third.discovery());
    EXPECT_NE(third.discovery(), firstDiscovery.discovery);
    EXPECT_NE(third.discovery(), secondDiscovery.discovery);

    // A window layer added to the first store is discovered by the first context's registry.
    const auto preset = selectNew(*first.optionalStore(), Preset("Window"));
    addLayer(*first.optionalStore(), sckit::makeCaptureState(qtr::ScreenCaptureKind::singleWindow), preset, true);
    ASSERT_TRUE(waitFor([&] { return firstDiscovery.asked.load() == 1; }));
    EXPECT_EQ(secondDiscovery.asked.load(), 0);

    // A reset keeps the registry: the next store gets it again.
    first.reset();
    first.startUp();
    EXPECT_EQ(discoveryOf(*first.optionalStore()), firstDiscovery.discovery);
}

TEST_F(TwoContexts, EachStoreTellsOnlyItsOwnContextsSynchronizerAndSink) {
    ApplicationContext first, second;
    std::vector<std::string> synced;
    std::vector<std::pair<std::string, std::set<std::string>>> told;
    for (auto [c, name] : {std::pair<ApplicationContext*, std::string>{&first, "first"}, {&second, "second"}}) {
        c->setSimpleModeSynchronizer([&synced, name](Dovovo6Store&, const Preset& p, const std::string&) {
            synced.push_back(name + ":" + p.name);
        });
        c->setRunningApplicationsSink([&told, name](const std::set<std::string>& ids) { told.emplace_back(name, ids); });
        c->startUp();
    }
    // A simple-mode preset capturing one application, selected in the first store.
    selectNew(*first.optionalStore(), capturing("org.first"));
    const std::pair<std::string, std::set<std::string>> firstTold{"first", {"org.first"}};
    ASSERT_TRUE(waitFor([&] {
        return std::count(synced.begin(), synced.end(), "first:Simple") > 0 &&
               std::count(told.begin(), told.end(), firstTold) > 0;
    }));
    EXPECT_EQ(std::count(synced.begin(), synced.end(), "second:Simple"), 0);
    for (const auto& [name, ids] : told) {
        if (name != "second") continue;
        EXPECT_TRUE(ids.empty()) << "the second store selects nothing";
    }
}

// Given no sink, each context watches its store's captured applications with a monitor of its
// own, and its highlighter asks its own stores; a reset keeps both.
TEST_F(TwoContexts, EachContextHasItsOwnRunningApplicationsMonitorAndHighlighter) {
    ApplicationContext first, second;
    for (auto* c : {&first, &second}) c->startUp();
    ASSERT_TRUE(first.runningApplications() && second.runningApplications());
    ASSERT_TRUE(first.highlighter() && second.highlighter());
    EXPECT_NE(first.runningApplications(), second.runningApplications());
    EXPECT_NE(first.highlighter(), second.highlighter());

    selectNew(*first.optionalStore(), capturing("org.first"));
    const std::set<std::string> watched{"org.first"};
    ASSERT_TRUE(waitFor([&] { return first.runningApplications()->idsToMonitor() == watched; }));
    EXPECT_TRUE(second.runningApplications()->idsToMonitor().empty());
    // Only the first context's store has a selected preset.
    EXPECT_TRUE(first.highlighter()->currentRectOverrides().has_value());
    EXPECT_FALSE(second.highlighter()->currentRectOverrides().has_value());

    const auto monitor = first.runningApplications();
    const auto highlighter = first.highlighter();
    first.reset();
    EXPECT_FALSE(highlighter->currentRectOverrides().has_value()) << "a reset disconnects the stores";
    first.startUp();
    EXPECT_EQ(first.runningApplications(), monitor);
    EXPECT_EQ(first.highlighter(), highlighter);
}

// The stores a context was given before start-up are the ones it starts with; from start-up
// until a reset no setter replaces them (each throws and leaves the store where it was), and
// after a reset they may be set again.
TEST_F(TwoContexts, AStartedContextKeepsItsStoresUntilAReset) {
    ApplicationContext context;
    const auto given = std::make_shared<RecordingHistoryStore>();
    context.setRecordingHistory(given);
    context.startUp();
    ASSERT_TRUE(context.startedUp());
    EXPECT_EQ(context.recordingHistory(), given);
    const auto store = context.optionalStore();
    const auto rendering = context.rendering();
    const auto recording = context.optionalGlobalRecordingStore();
    const auto flags = context.appState();
    ASSERT_TRUE(store && rendering && recording && flags);

    using Refused = ApplicationContext::StartedUpError;
    EXPECT_THROW(context.install(nullptr), Refused);
    EXPECT_THROW(context.install(makeApplicationStore({}, {})), Refused);
    EXPECT_THROW(context.setRendering(nullptr), Refused);
    EXPECT_THROW(context.setOptionalGlobalRecordingStore(std::make_shared<V6VideoRecordingStore>()), Refused);
    EXPECT_THROW(context.setRecordingHistory(nullptr), Refused);
    EXPECT_THROW(context.setAppState(std::make_shared<GlobalApplicationState>()), Refused);
    EXPECT_EQ(context.optionalStore(), store);
    EXPECT_EQ(context.optionalStorePublisher.value(), store);
    EXPECT_EQ(context.rendering(), rendering);
    EXPECT_EQ(context.optionalGlobalRecordingStore(), recording);
    EXPECT_EQ(context.recordingHistory(), given);
    EXPECT_EQ(context.appState(), flags);

    // A second start-up keeps them too.
    context.startUp();
    EXPECT_EQ(context.optionalStore(), store);
    EXPECT_EQ(context.rendering(), rendering);

    context.reset();
    EXPECT_FALSE(context.startedUp());
    EXPECT_EQ(context.optionalStore(), nullptr);
    const auto again = std::make_shared<RecordingHistoryStore>();
    context.setRecordingHistory(again);
    context.startUp();
    EXPECT_EQ(context.recordingHistory(), again);
    EXPECT_NE(context.optionalStore(), store) << "the reset dropped the store, start-up made a new one";
}

// What start-up hands the store it makes cannot be changed behind it: each setter of those is
// refused once started, and what was given stays; after a reset they can be set again.
TEST_F(TwoContexts, AStartedContextRefusesNewDeviceServicesUntilAReset) {
    ApplicationContext context;
    CountingDiscovery counting;
    const auto devices = std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{});
    context.setCaptureDevices(devices);
    context.setDiscovery(counting.discovery);
    context.setRunningApplicationsSink([](const std::set<std::string>&) {});
    context.startUp();
    ASSERT_EQ(discoveryOf(*context.optionalStore()), counting.discovery);

    using Refused = ApplicationContext::StartedUpError;
    const auto other = std::make_shared<FixedCaptureDeviceDirectory>(std::vector<CaptureDeviceInfo>{});
    EXPECT_THROW(context.setCaptureDevices(other), Refused);
    EXPECT_THROW(context.setOutputDevices(nullptr), Refused);
    EXPECT_THROW(context.setNativeSizing(NativeSizingServices{}), Refused);
    EXPECT_THROW(context.setDiscovery(nullptr), Refused);
    EXPECT_THROW(context.setSimpleModeSynchronizer({}), Refused);
    EXPECT_THROW(context.setRunningApplicationsSink({}), Refused);
    EXPECT_EQ(context.discovery(), counting.discovery);
    EXPECT_EQ(context.captureDeviceDirectory(), devices) << "the store keeps the directory it was given";

    context.reset();
    EXPECT_EQ(context.discovery(), counting.discovery) << "a reset keeps what start-up read";
    EXPECT_EQ(context.captureDeviceDirectory(), devices);
    context.setCaptureDevices(other);
    EXPECT_EQ(context.captureDeviceDirectory(), other);
}

}  // namespace
