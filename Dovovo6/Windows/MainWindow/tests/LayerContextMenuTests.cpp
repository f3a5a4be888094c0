// The layers' context menus with the application's command groups, over a store of the panels'
// fixture.
#include <gtest/gtest.h>

#include <algorithm>

#include <QMenu>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"
#include "Dovovo6/Views/Properties/tests/PanelFixture.h"
#include "Dovovo6/Windows/MainWindow/ArrangeCommands.h"
#include "Dovovo6/Windows/MainWindow/LayerContextMenuCommands.h"

namespace dovovo {
namespace {

using namespace paneltest;

class LayerContextMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        qtr::uitest::ensureApplication();
        installLayerCommandGroups();
    }
};

// A context whose application store is the fixture's, for one test (the command groups act on it).
struct GlobalStore {
    explicit GlobalStore(StoreFixture& f) {
        context.install(std::shared_ptr<Dovovo6Store>(f.store.get(), [](Dovovo6Store*) {}));
    }
    ~GlobalStore() { context.install(nullptr); }
    ApplicationContext context;
};

QStringList outline(QMenu* menu) {
    QStringList out;
    for (auto* a : menu->actions()) out << (a->isSeparator() ? "---" : a->menu() ? a->text() + ">" : a->text());
    return out;
}

TEST_F(LayerContextMenuTest, ContextMenuHasTheGroupsInOrderAndDiscoveryOnlyForLayersThatCanDiscover) {
    auto image = makeLayer(keypress::newKeypressState(), 0, "keys");
    auto camera = makeLayer(device::makeDeviceState(paneltest::camera(), *paneltest::devices()), 1, "camera");
    camera.specification.mutableState().setParameter("discoveryState", "0");
    image.specification.mutableState().setParameter("discoveryState", std::nullopt);
    StoreFixture f({image, camera});
    ApplicationContext context;
    std::unique_ptr<QMenu> plain(contextMenuForLayer(context.storeHolder(), f.preset(), f.layer(0)));
    const QStringList groups{"Position...>", "Size...>", "Fit to Canvas", "---", "Reset Position", "Reset Scale",
                             "Reset All", "---", "Move Forward", "Move Backward", "Move To Front", "Move To Back"};
    EXPECT_EQ(outline(plain.get()), groups);
    std::unique_ptr<QMenu> discovering(contextMenuForLayer(context.storeHolder(), f.preset(), f.layer(1)));
    EXPECT_EQ(outline(discovering.get()), groups + (QStringList{"---", "Discover Frame Size"}));
    EXPECT_EQ(plain->actions().at(0)->menu()->actions().size(), 9);
    EXPECT_EQ(plain->actions().at(1)->menu()->actions().size(), sizeItems().size());
}

TEST_F(LayerContextMenuTest, ContextMenuChoicesAreNamedStepsOnTheLayerAsItIsNow) {
    StoreFixture f({makeLayer(keypress::newKeypressState(), 0, "a"), makeLayer(keypress::newKeypressState(), 1, "b")});
    GlobalStore global(f);
    const auto b = f.layer(1);
    std::unique_ptr<QMenu> menu(layerContextMenu(global.context.storeHolder(), f.preset(), b));
    auto item = [&](const QString& title) {
        for (auto* a : menu->actions())
            if (a->text() == title) return a;
        return static_cast<QAction*>(nullptr);
    };
    auto orders = [&] {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& l : f.preset().layers) out.emplace_back(l.name, l.order);
        std::sort(out.begin(), out.end(), [](auto& x, auto& y) { return x.second < y.second; });
        return out;
    };
    const auto before = orders();
    item("Move To Back")->trigger();
    EXPECT_EQ(f.undo->undoActionName(), "Move To Back");
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_NE(orders(), before);
    f.undo->undo();
    EXPECT_EQ(orders(), before);
    item("Fit to Canvas")->trigger();
    EXPECT_EQ(f.undo->undoActionName(), "Fit to Canvas");
}

}  // namespace
}  // namespace dovovo
