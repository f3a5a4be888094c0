// The synchroniser summary over a real synchroniser with fake sources, its actor and the main
// queue on one hand-pumped loop: the layer section follows the synchroniser's records pass by
// pass, not only the records it had when the view was made.
#include <gtest/gtest.h>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "Dovovo6/Synchronization/tests/SynchronizerFakes.h"
#include "Dovovo6/Views/DebugViews/PresetDebuggingView.h"
#include "QTRShared2/Runtime/tests/VirtualActors.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

class SyncInfoDebugViewTest : public testing::ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        qtr::uitest::ensureApplication();
        Preset preset("Summary");
        const InputSpecificationState image(LayerType::image());
        preset.layers = {testing::enabledLayer("first", image, 0), testing::enabledLayer("second", image, 1)};
        store = testing::storeSelecting(preset);
        sync = PresetLayerSynchronizationReal::make(store, testing::fakeSynchronizerEnvironment(clock, conductor, factory, actors.factory));
        rendering = std::make_shared<RenderingStore>(GlobalRenderingState());
        rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{
            std::make_shared<RendererForPreset>(QUuid::createUuid(), preset, sync)}));
    }
    void TearDown() override {
        view.reset();
        rendering.reset();
        qtr::spawn(qtr::mainQueue(), sync->stopSynchronizer());
        settle();
        sync.reset();
        actors.loop->runUntilIdle();
        testing::waitForSynchronizersToEnd(*actors.loop);
        ModelTest::TearDown();
    }
    void settle() { testing::settle(*actors.loop, *clock); }
    Preset selected() const { return *store->getState().presets.selectedPreset(); }

    qtr::testing::VirtualActors actors;
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    testing::FakeSourceFactory factory;
    std::shared_ptr<testing::RecordingDelegate> delegate = std::make_shared<testing::RecordingDelegate>();
    std::shared_ptr<testing::FakeConductor> conductor = std::make_shared<testing::FakeConductor>();
    qtr::rx::CurrentValueSubject<std::shared_ptr<Audio2Conductor>> conductors{nullptr};
    std::shared_ptr<Dovovo6Store> store;
    std::shared_ptr<PresetLayerSynchronizationReal> sync;
    std::shared_ptr<RenderingStore> rendering;
    std::unique_ptr<SyncInfoDebugView> view;
};

TEST_F(SyncInfoDebugViewTest, TheLayerSectionFollowsTheRecordsOfEachPass) {
    // Made before the synchroniser has recorded anything (the window opened at launch).
    view = std::make_unique<SyncInfoDebugView>(nullptr, rendering);
    settle();
    EXPECT_TRUE(view->layerLines().isEmpty()) << view->layerLines().join(" | ").toStdString();

    qtr::spawn(qtr::mainQueue(), sync->startSynchronizer(conductors.publisher(), delegate));
    settle();
    ASSERT_EQ(sync->syncNumber(), 1);
    const QStringList both = view->layerLines();
    ASSERT_EQ(both.size(), 2) << both.join(" | ").toStdString();
    EXPECT_TRUE(both[0].startsWith("Layer: first - ")) << both[0].toStdString();
    EXPECT_TRUE(both[1].startsWith("Layer: second - ")) << both[1].toStdString();
    EXPECT_TRUE(view->summaryText().startsWith("Synchronization Summary (Sync #: 1,")) << view->summaryText().toStdString();

    // A layer removed: its record goes with the next pass, and so does its line.
    const auto preset = selected();
    const auto second = *preset.layerWithName("second");
    qtr::mainQueue().post([&] { store->dispatch(PresetStoreAction::preset(preset, PresetAction::RemoveLayer{second})); });
    settle();
    ASSERT_GT(sync->syncNumber(), 1);
    const QStringList one = view->layerLines();
    ASSERT_EQ(one.size(), 1) << one.join(" | ").toStdString();
    EXPECT_TRUE(one[0].startsWith("Layer: first - ")) << one[0].toStdString();
}

}  // namespace
}  // namespace dovovo
