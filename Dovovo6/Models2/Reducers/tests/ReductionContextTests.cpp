#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/tests/AppStoreFixture.h"

using namespace dovovo;
using L = PresetLayerAction;

namespace {

PresetLayer layerOf(LayerType type, qtr::Size initial) {
    return PresetLayer(QUuid::createUuid(), 0, "L", false, InputSpecification(InputSpecificationState(type)),
                       qtr::ResponsiveLayerLayout3Transform(initial, 1, 1));
}

// Screens that are not the fixture's connected ones (70 and 71), so a reduction that asks
// the system instead of its context places the layer elsewhere.
qtr::Screen screen(std::uint32_t id, double x) {
    return qtr::Screen(id, "Screen " + std::to_string(id), qtr::Rect{{x, 0}, {1920, 1080}}, 1, 0x1234, id * 10, 0x10AC,
                       0);
}

std::optional<std::uint32_t> storedDisplayID(const PresetLayer& layer) {
    auto info = sckit::decodeScreenInfo(layer.state());
    if (!info) return std::nullopt;
    return info->screenNumber;
}

ReductionContext withScreens(std::vector<qtr::Screen> screens) {
    ReductionContext context;
    context.screens = [screens] { return screens; };
    return context;
}

class ReductionContextTest : public dovovo::testing::AppStoreFixture {};

TEST_F(ReductionContextTest, LayersArePlacedOnTheContextsScreens) {
    const auto s80 = screen(80, 0), s81 = screen(81, 1920);
    const auto toCapture = L::ChangeLayerType{LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {}};
    auto onScreen = [](const qtr::Screen& display) {
        auto layer = layerOf(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {1920, 1080});
        sckit::setDisplay(layer.specification.mutableState(), display, false);
        discovery::setDiscoveryState(layer.specification.mutableState(), DiscoveryState::complete);
        return layer;
    };
    auto crop = [](const PresetLayer& owner, const qtr::Screen& display) {
        return L::SetCropAreaAndDisplay{qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect{{100, 100}, {800, 450}}, 1, false),
                                                           owner.id, qtr::Size{1920, 1080}, owner.transform),
                                        display};
    };
    struct Row {
        std::string name;
        std::vector<qtr::Screen> screens;
        PresetLayer layer;
        L::Case action;
        std::optional<std::uint32_t> display;
        bool restartsDiscovery;
    };
    const auto image = layerOf(LayerType::image(), {640, 360});
    const std::vector<Row> rows{
        {"a new capture goes on the main display", {s80, s81}, image, toCapture, 80, false},
        {"the main display is the first listed", {s81, s80}, image, toCapture, 81, false},
        {"no screens: no display", {}, image, toCapture, std::nullopt, false},
        {"a connected stored display is kept", {s80, s81}, onScreen(s81), toCapture, 81, false},
        {"a stored display not connected is replaced", {s80}, onScreen(s81), toCapture, 80, false},
        {"a crop on the connected stored display", {s80, s81}, onScreen(s81), crop(onScreen(s81), s81), 81, false},
        {"a crop on another display", {s80, s81}, onScreen(s81), crop(onScreen(s81), s80), 80, true},
        {"a crop whose stored display is not connected", {s80}, onScreen(s81), crop(onScreen(s81), s81), 81, true},
    };
    for (const auto& row : rows) {
        const auto out = qtrPresetLayerReducer(L(row.action), row.layer, withScreens(row.screens));
        EXPECT_EQ(storedDisplayID(out), row.display) << row.name;
        if (std::holds_alternative<L::ChangeLayerType>(row.action))
            EXPECT_EQ(out.state().boolParameter("isConnected"), row.display.has_value()) << row.name;
        else
            EXPECT_EQ(discovery::discoveryState(out.state()) == DiscoveryState::incomplete, row.restartsDiscovery)
                << row.name;
    }
}

TEST_F(ReductionContextTest, TheStoreReducesWithTheScreensItsOwnerGives) {
    main.onMain([&] {
        Preset p("Main");
        const auto layer = layerOf(LayerType::image(), {640, 360});
        p.layers.push_back(layer);
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        const auto change = PresetStoreAction::layer(
            p, layer, L::ChangeLayerType{LayerType::scKit(qtr::ScreenCaptureKind::entireScreen), {}});

        store->dispatch(change);
        EXPECT_EQ(storedDisplayID(*store->layer(p.id, layer.id)), 70u);  // the connected main display

        store->setScreensProvider([s = screen(81, 0)] { return std::vector<qtr::Screen>{s}; });
        store->dispatch(PresetStoreAction::layer(p, layer, L::ChangeLayerType{LayerType::image(), {}}));
        store->dispatch(change);
        EXPECT_EQ(storedDisplayID(*store->layer(p.id, layer.id)), 81u);
    });
}

TEST_F(ReductionContextTest, TwoStoresOnTwoThreadsSizeTheSameActionToTheirOwnRenderSizes) {
    Preset p("Main");
    const auto layer = layerOf(LayerType::image(), {640, 360});
    p.layers.push_back(layer);
    Dovovo6Store wide, narrow;
    main.onMain([&] {
        for (auto* s : {&wide, &narrow}) s->dispatch(PresetStoreAction(PresetStoreAction::Add{p}));
        wide.dispatch(UIAction(UIAction::SetRenderSize{{1920, 1080}}));
        narrow.dispatch(UIAction(UIAction::SetRenderSize{{1280, 720}}));
    });

    // Both reductions are inside the layer reducer together: each waits there for the other
    // before the layer is sized.
    std::barrier both(2);
    const auto action = PresetStoreAction::preset(
        p, PresetAction::Layers{{layer, layer},
                                {L(L::ExternalLayerReducer{"meet", [&](PresetLayer&) { both.arrive_and_wait(); }}),
                                 L(L::SetSizeToPercent{0.5})}});
    auto reduceOnThisThread = [&](Dovovo6Store& store) {
        // This thread stands in for the store's main thread.
        qtr::detail::ExecutorScope onMain(&qtr::mainQueue(), &main.queue(), "com.qtr.main");
        store.dispatch(action);
    };
    std::thread first(reduceOnThisThread, std::ref(wide));
    std::thread second(reduceOnThisThread, std::ref(narrow));
    first.join();
    second.join();

    // Half the render width over the layer's 640 points.
    EXPECT_DOUBLE_EQ(wide.layer(p.id, layer.id)->transform.scale().x, 0.5 * 1920 / 640);
    EXPECT_DOUBLE_EQ(narrow.layer(p.id, layer.id)->transform.scale().x, 0.5 * 1280 / 640);
}

}  // namespace
