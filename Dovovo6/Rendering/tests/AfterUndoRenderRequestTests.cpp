#include <gtest/gtest.h>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/store/tests/StoreTestSupport.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Rendering/tests/RenderingTestSupport.h"

using namespace dovovo;
using namespace dovovo::testing;

namespace {

class AfterUndoRenderRequestTest : public ModelTest {
protected:
    // Adds a preset with one layer (selected), then undoes a second layer: the undo's
    // follow-up rediscovers the first layer and may ask for a frame.
    void editAndUndo() {
        main.onMain([&] {
            store->dispatch(PresetStoreAction(PresetStoreAction::Add{Preset("A")}));
            store->addLayerUndoable(layer("One"), selected());
            store->addLayerUndoable(layer("Two"), selected());
            undo->undo();
        });
    }
    static PresetLayer layer(std::string name) {
        return PresetLayer(QUuid::createUuid(), 0, std::move(name), false,
                           InputSpecification(InputSpecificationState(LayerType::avfDevice("usb-0000:00:14.0-1"))),
                           qtr::ResponsiveLayerLayout3Transform(qtr::layout::Size{640, 360}));
    }
    Preset selected() const { return *store->getState().presets.selectedPreset(); }

    MainQueueScope main;
    std::shared_ptr<UndoManager> undo = std::make_shared<UndoManager>();
    std::unique_ptr<Dovovo6Store> store;
    ExternalsFeed feed;
};

TEST_F(AfterUndoRenderRequestTest, AStoreThatGoesAfterANewerOneTookOverLeavesTheNewerOnesRediscovery) {
    auto older = std::make_unique<Dovovo6Store>();
    store = std::make_unique<Dovovo6Store>();
    store->setUndoManager(undo);
    older.reset();

    editAndUndo();
    EXPECT_EQ(selected().layers.at(0).state().parameter("needsDiscovery"), std::optional<std::string>("true"))
        << "the undo's follow-up still rediscovers the selected layer";
}

TEST_F(AfterUndoRenderRequestTest, OnlyARendererWithASynchroniserIsAskedForAFrame) {
    enum class Holding { noRenderingStore, noRenderer, emptyRenderer, renderer };
    for (auto holding : {Holding::noRenderingStore, Holding::noRenderer, Holding::emptyRenderer, Holding::renderer}) {
        SCOPED_TRACE(static_cast<int>(holding));
        store.reset();  // the after-undo hook is process-wide: the old store gives it up first
        store = std::make_unique<Dovovo6Store>();
        store->setUndoManager(undo = std::make_shared<UndoManager>());
        auto rendering = std::make_shared<RenderingStore>(GlobalRenderingState(feed.externals()));
        auto renderer = std::make_shared<FakeRenderer>(std::nullopt);
        if (holding == Holding::emptyRenderer)
            rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{Rendering::makeEmpty()}));
        if (holding == Holding::renderer)
            rendering->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{renderer}));
        if (holding != Holding::noRenderingStore) store->setRenderingStore(rendering);

        editAndUndo();
        const PresetLayer one = selected().layers.at(0);
        EXPECT_EQ(one.name, "One");
        EXPECT_EQ(one.state().parameter("needsDiscovery"), std::optional<std::string>("true"));
        const int requests = static_cast<CountingSynchronizer&>(*renderer->layerSynchronizer()).requests;
        EXPECT_EQ(requests, holding == Holding::renderer ? 1 : 0);
        EXPECT_TRUE(undo->canRedo()) << "the follow-up adds no undo step";
    }
}

}  // namespace
