#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <typeinfo>
#include <thread>
#include <vector>

#include "Dovovo6/Models/RenderSettings.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "Dovovo6/Rendering/RenderingExternalsForDovovo.h"
#include "Dovovo6/Rendering/tests/RenderingTestSupport.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

// Counts what an observable tells its views after it was made.
template <class T>
struct Emissions {
    explicit Emissions(const std::shared_ptr<ObservableValue<T>>& observable)
        : sub(observable->objectDidChange.sink([this](const auto& change) { values.push_back(change.now); })) {}
    std::vector<T> values;
    qtr::rx::Cancellable sub;
};

SynchronizationChanges syncResult(const Preset& preset, std::int64_t number, std::int64_t changedHash = 0) {
    SynchronizationChanges changes{preset, number, {}};
    if (changedHash) changes.changeSummary.changed[ChangeDetectionIdentifiers::requiresRepaint] = changedHash;
    return changes;
}

class RenderingStoreTest : public ::testing::Test {
protected:
    void TearDown() override { main.queue().runUntilIdle(); }

    void setRenderer(std::shared_ptr<RendererForPreset> renderer) {
        store->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{std::move(renderer)}));
    }
    void setSync(SynchronizationChanges changes) {
        store->dispatch(RenderingStoreAction(RenderingStoreAction::SetLastSyncState{std::move(changes)}));
    }
    std::shared_ptr<RendererForPreset> storeRenderer() const { return store->getState().rendererForPreset; }
    Rendering& owner() const { return *store->getState().rendering; }
    void select(const std::optional<Preset>& preset) {
        feed.currentPreset.send(preset);
        main.queue().runUntilIdle();
    }

    MainQueueScope main;
    ExternalsFeed feed;
    std::shared_ptr<RenderingStore> store = std::make_shared<RenderingStore>(GlobalRenderingState(feed.externals()));
};

TEST_F(RenderingStoreTest, ANewStoreHasNoRendererAndThePlaceholderSynchronisation) {
    EXPECT_EQ(store->rendererForPresetObservable()->current(), nullptr);
    const auto sync = store->lastSyncStateObservable()->current();
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->syncNumber, 0);
    EXPECT_EQ(sync->changeSummary, ChangeHashes{});
    const Preset& p = sync->preset;
    EXPECT_EQ(p.name, "empty");
    EXPECT_TRUE(p.layers.empty());
    EXPECT_EQ(p.mode, PresetMode::advanced);
    EXPECT_FALSE(p.isDovovoDefault);
    EXPECT_EQ(p.renderSettings, RenderSettings::defaultSettings());
    EXPECT_EQ(p.simpleModeState.parameters, (std::map<std::string, std::string>{{"type", "screenOrArea"}}));
    EXPECT_TRUE(p.lastSeenPermissions.empty());
    EXPECT_FALSE(p.selectedLayerID());
    EXPECT_FALSE(p.executeOnLayerAfterLayoutComplete);
    EXPECT_NE(p.id, GlobalRenderingState::placeholderSyncState().preset.id) << "each placeholder is a new preset";

    EXPECT_EQ(store->renderingObservable()->current(), store->getState().rendering);
    const Rendering& r = owner();
    EXPECT_EQ(r.rendererForPreset(), nullptr);
    EXPECT_EQ(r.numberOfCreatedPublishers(), 0);
    EXPECT_FALSE(r.lastSetupPresetID());
    EXPECT_EQ(r.description(), "Have RFP: false");
    const std::set<qtr::FPSCounter*> counters{r.renderingFPSCounter().get(), r.renderRequestFPSCounter().get(),
                                              r.postThrottleRenderFpsCounter().get(), r.writerVideoRate().get()};
    EXPECT_EQ(counters.size(), 4u);
    EXPECT_FALSE(counters.contains(nullptr));
}

TEST_F(RenderingStoreTest, TheRendererObservableEmitsOnlyForARendererOfAnotherClassOrIdentifier) {
    auto observable = store->rendererForPresetObservable();
    Emissions emitted(observable);
    const QUuid id = QUuid::createUuid();
    auto first = std::make_shared<FakeRenderer>(std::nullopt, id);
    main.onMain([&] {
        setRenderer(first);
        setRenderer(first);                                                 // the same object
        setRenderer(std::make_shared<FakeRenderer>(std::nullopt, id));      // same class and id
        setRenderer(std::make_shared<OtherRenderer>(std::nullopt, id));     // another class
        setRenderer(std::make_shared<OtherRenderer>(std::nullopt));         // another id
    });
    ASSERT_EQ(emitted.values.size(), 3u);
    EXPECT_EQ(emitted.values[0], first);
    EXPECT_EQ(typeid(*emitted.values[1]), typeid(OtherRenderer));
    EXPECT_EQ(emitted.values[1]->id(), id);
    EXPECT_NE(emitted.values[2]->id(), id);
    EXPECT_EQ(store->stateCount(), 5);
}

TEST_F(RenderingStoreTest, TheSynchronisationObservableEmitsOnlyForADifferentResult) {
    auto observable = store->lastSyncStateObservable();
    Emissions emitted(observable);
    const Preset preset("P");
    Preset renamed = preset;
    renamed.name = "Q";
    main.onMain([&] {
        setSync(store->getState().lastSyncState);  // equal to the placeholder
        setSync(syncResult(preset, 1));
        setSync(syncResult(preset, 1));            // equal
        setSync(syncResult(preset, 2));            // another number
        setSync(syncResult(preset, 2, 77));        // another summary
        setSync(syncResult(renamed, 2, 77));       // another preset
    });
    EXPECT_EQ(store->stateCount(), 6) << "every dispatch publishes";
    ASSERT_EQ(emitted.values.size(), 4u);
    EXPECT_EQ(emitted.values[0]->syncNumber, 1);
    EXPECT_EQ(emitted.values[3]->preset.name, "Q");
}

TEST_F(RenderingStoreTest, AnActionOfAnotherFamilyPublishesAnEqualStateAndNoObservableEmits) {
    auto renderer = store->rendererForPresetObservable();
    auto sync = store->lastSyncStateObservable();
    auto rendering = store->renderingObservable();
    Emissions r(renderer);
    Emissions s(sync);
    Emissions o(rendering);
    std::vector<GlobalRenderingState> published;
    auto sub = store->stateChanged.sink([&](const GlobalRenderingState& st) { published.push_back(st); });
    const auto before = store->getState();
    main.onMain([&] { store->dispatch(Note("elsewhere")); });
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0], before);
    EXPECT_TRUE(r.values.empty());
    EXPECT_TRUE(s.values.empty());

    // Nothing replaces the owner, so the owner observable never tells of a change.
    main.onMain([&] {
        setRenderer(std::make_shared<FakeRenderer>(std::nullopt));
        setSync(syncResult(Preset("P"), 3));
    });
    EXPECT_TRUE(o.values.empty());
    EXPECT_EQ(rendering->current(), store->getState().rendering);
}

TEST_F(RenderingStoreTest, ASetRendererWithoutARendererIsIgnoredWithAnErrorLine) {
    qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
    auto renderer = std::make_shared<FakeRenderer>(std::nullopt);
    setRenderer(renderer);
    setRenderer(nullptr);
    EXPECT_EQ(storeRenderer(), renderer);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("setRendererForPreset without a renderer"), std::string::npos);
}

TEST_F(RenderingStoreTest, TwoThreadsDispatchingLoseNothing) {
    qtr::testing::LogCapture log(storelog::state(), qtr::log::Level::error);
    auto observable = store->lastSyncStateObservable();
    constexpr int kEach = 500;
    const Preset preset("P");
    std::vector<std::shared_ptr<RendererForPreset>> renderers;
    for (int i = 0; i < kEach; ++i) renderers.push_back(std::make_shared<FakeRenderer>(std::nullopt));
    std::atomic<bool> done{false};
    std::thread synchroniser([&] {
        for (int i = 1; i <= kEach; ++i) setSync(syncResult(preset, i));
    });
    std::thread owner([&] {
        for (const auto& r : renderers) setRenderer(r);
    });
    // Each state the reader sees is a whole one: the synchronisation number and the
    // renderer only move forward, in the order their one sender dispatched them.
    std::map<const RendererForPreset*, int> order;
    for (int i = 0; i < kEach; ++i) order[renderers[static_cast<std::size_t>(i)].get()] = i;
    std::thread reader([&] {
        std::int64_t lastSync = 0;
        int lastRenderer = -1;
        while (!done.load()) {
            auto state = store->getState();
            const std::int64_t sync = state.lastSyncState.syncNumber;
            EXPECT_GE(sync, lastSync);
            EXPECT_LE(sync, kEach);
            lastSync = sync;
            if (state.rendererForPreset) {
                const auto found = order.find(state.rendererForPreset.get());
                ASSERT_NE(found, order.end()) << "a renderer nobody set";
                EXPECT_GE(found->second, lastRenderer);
                lastRenderer = found->second;
            }
        }
    });
    synchroniser.join();
    owner.join();
    done = true;
    reader.join();
    EXPECT_EQ(store->stateCount(), 2 * kEach);
    EXPECT_EQ(store->getState().lastSyncState.syncNumber, kEach);
    EXPECT_EQ(storeRenderer(), renderers.back());
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    main.queue().runUntilIdle();
    EXPECT_EQ(observable->current()->syncNumber, kEach);
}

// ---- The rendering owner that the state holds ----

TEST_F(RenderingStoreTest, NothingRendersBeforeStartUpCompletesThenTheLastSelectionIsSetUp) {
    const Preset a("A"), b("B");
    select(a);
    select(b);
    EXPECT_TRUE(feed.built.empty());
    EXPECT_EQ(storeRenderer(), nullptr);

    std::vector<std::string> announcements;
    auto sub = owner().objectWillChange().sink([&](auto) { announcements.push_back(owner().description()); });
    int texturePublishers = 0;
    auto textures = owner().texturePublisher()->texturePublisherStream().sink([&](const auto&) { ++texturePublishers; });
    feed.startupComplete.send(true);
    main.queue().runUntilIdle();
    ASSERT_EQ(feed.built, std::vector<std::string>{"B"});
    const auto& renderer = feed.renderers.at(0);
    EXPECT_EQ(owner().rendererForPreset(), renderer);
    EXPECT_EQ(storeRenderer(), renderer);
    EXPECT_EQ(owner().lastSetupPresetID(), b.id);
    EXPECT_EQ(owner().numberOfCreatedPublishers(), 1);
    EXPECT_EQ(owner().renderingFPSCounter(), renderer->renderFpsCounter);
    EXPECT_EQ(owner().renderRequestFPSCounter(), renderer->renderRequestFpsCounter);
    EXPECT_EQ(owner().postThrottleRenderFpsCounter(), renderer->postThrottleRenderFpsCounter);
    EXPECT_EQ(owner().writerVideoRate(), renderer->writerVideoRate);
    EXPECT_EQ(texturePublishers, 2) << "the publisher held at subscription, then the renderer's";
    EXPECT_EQ(announcements, std::vector<std::string>{"Have RFP: false"}) << "announced before the change";
}

TEST_F(RenderingStoreTest, EditingTheSelectedPresetKeepsItsRenderer) {
    Preset a("A");
    feed.startupComplete.send(true);
    select(a);
    a.name = "A edited";
    select(a);
    EXPECT_EQ(feed.built, std::vector<std::string>{"A"});
    EXPECT_FALSE(feed.renderers.at(0)->tornDown);
}

TEST_F(RenderingStoreTest, AnotherSelectionTearsTheRendererDownAndPassesThroughTheEmptyOne) {
    auto observable = store->rendererForPresetObservable();
    Emissions shown(observable);
    feed.startupComplete.send(true);
    select(Preset("A"));
    select(Preset("B"));
    ASSERT_EQ(feed.built, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(feed.renderers[0]->tornDown);
    EXPECT_FALSE(feed.renderers[1]->tornDown);
    ASSERT_EQ(shown.values.size(), 3u);
    EXPECT_EQ(shown.values[0], feed.renderers[0]);
    EXPECT_FALSE(shown.values[1]->preset());
    EXPECT_TRUE(std::dynamic_pointer_cast<NoOpPresetLayerSynchronization>(shown.values[1]->layerSynchronizer()))
        << "the empty renderer";
    EXPECT_EQ(shown.values[2], feed.renderers[1]);
    EXPECT_EQ(owner().renderingFPSCounter(), feed.renderers[1]->renderFpsCounter);
}

TEST_F(RenderingStoreTest, NoSelectionStopsRenderingAndSelectingTheSamePresetAgainRestartsIt) {
    const Preset a("A");
    feed.startupComplete.send(true);
    select(a);
    auto first = feed.renderers.at(0);
    select(std::nullopt);
    EXPECT_TRUE(first->tornDown);
    EXPECT_EQ(owner().rendererForPreset(), nullptr);
    ASSERT_NE(storeRenderer(), nullptr) << "the store holds the empty renderer, never none again";
    EXPECT_TRUE(std::dynamic_pointer_cast<NoOpPresetLayerSynchronization>(storeRenderer()->layerSynchronizer()));
    EXPECT_NE(owner().renderingFPSCounter(), first->renderFpsCounter);
    EXPECT_NE(owner().renderRequestFPSCounter(), first->renderRequestFpsCounter);
    EXPECT_NE(owner().postThrottleRenderFpsCounter(), first->postThrottleRenderFpsCounter);
    EXPECT_EQ(owner().writerVideoRate(), first->writerVideoRate) << "the writer's rate stays";

    select(a);
    EXPECT_EQ(feed.built, (std::vector<std::string>{"A", "A"}));
    EXPECT_EQ(storeRenderer(), feed.renderers.at(1));
}

TEST_F(RenderingStoreTest, AFailedSetUpIsReportedAndTheNextValueOfTheSamePresetTriesAgain) {
    std::vector<RendererError> errors;
    auto sub = owner().errors().sink([&](const RendererError& e) { errors.push_back(e); });
    qtr::testing::LogCapture log(qtr::Logging::loggerWithID("app"), qtr::log::Level::error);
    Preset bad("Bad");
    feed.failFor = {"Bad"};
    feed.startupComplete.send(true);
    select(bad);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].description(), "cannot render Bad");
    EXPECT_FALSE(errors[0].platformError);
    EXPECT_FALSE(errors[0].symbols.empty());
    EXPECT_FALSE(owner().lastSetupPresetID());
    EXPECT_EQ(owner().rendererForPreset(), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("Cannot start/stop rendering on preset change: cannot render Bad"), std::string::npos);

    feed.failFor.clear();
    select(bad);
    EXPECT_EQ(feed.built, (std::vector<std::string>{"Bad", "Bad"}));
    EXPECT_EQ(storeRenderer(), feed.renderers.at(0));
}

TEST(RenderingOwner, WithoutARendererBuilderTheSelectionReportsAnError) {
    MainQueueScope main;
    ExternalsFeed feed;
    auto externals = feed.externals();
    externals.makeRenderer = nullptr;
    RenderingStore store{GlobalRenderingState(externals)};
    std::vector<RendererError> errors;
    auto sub = store.getState().rendering->errors().sink([&](const RendererError& e) { errors.push_back(e); });
    feed.startupComplete.send(true);
    feed.currentPreset.send(Preset("A"));
    main.queue().runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].description().find("No renderer builder"), std::string::npos);
}

}  // namespace

namespace dovovo {
namespace {

// Where a layer's picture lies in the editing view: its sublayer's frame scaled by the widths
// alone; a canvas of no width gives a near-zero rectangle; a layer with no sublayer none,
// with a warning.
TEST(LayerViewRect, ScaledByTheWidthsAndNearZeroForACanvasOfNoWidth) {
    PresetLayer layer(QUuid::createUuid(), 0, "Camera", false, InputSpecification(InputSpecificationState(LayerType::image())), {});
    auto root = qtr::platform::Layer::make();
    auto decoy = qtr::platform::Layer::make();
    std::string lower = uuidText(layer.id);
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    decoy->setName(lower);  // another case is another name
    decoy->setFrame(qtr::platform::Rect(0, 0, 10, 10));
    root->addSublayer(decoy);
    auto sub = qtr::platform::Layer::make();
    sub->setName(uuidText(layer.id));
    sub->setFrame(qtr::platform::Rect(100, 50, 640, 360));
    root->addSublayer(sub);
    struct Case {
        qtr::Size canvas, view;
        qtr::Rect expected;
    } cases[] = {{{1920, 1080}, {960, 540}, {50, 25, 320, 180}},
                 {{1920, 1080}, {960, 600}, {50, 25, 320, 180}},  // the height does not enter
                 {{1920, 1080}, {1920, 1080}, {100, 50, 640, 360}},
                 {{0, 1080}, {960, 540}, {0.001, 0.0005, 0.0064, 0.0036}}};
    for (const auto& c : cases) {
        const auto rect = viewRectOfLayer(*root, c.canvas, layer, c.view, "comp");
        ASSERT_TRUE(rect) << c.canvas.width;
        EXPECT_NEAR(rect->origin.x, c.expected.origin.x, 1e-9) << c.canvas.width << " " << c.view.height;
        EXPECT_NEAR(rect->origin.y, c.expected.origin.y, 1e-9);
        EXPECT_NEAR(rect->size.width, c.expected.size.width, 1e-9);
        EXPECT_NEAR(rect->size.height, c.expected.size.height, 1e-9) << c.canvas.width << " " << c.view.height;
    }
    qtr::testing::LogCapture log("ui", qtr::log::Level::warning);
    PresetLayer other(QUuid::createUuid(), 1, "Other", false, InputSpecification(InputSpecificationState(LayerType::image())), {});
    EXPECT_FALSE(viewRectOfLayer(*root, {1920, 1080}, other, {960, 540}, "comp"));
    EXPECT_EQ(log.count("No associated CALayer for Other:" + uuidText(other.id)), 1u);
}

}  // namespace
}  // namespace dovovo
