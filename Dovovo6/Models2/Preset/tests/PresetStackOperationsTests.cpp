#include <gtest/gtest.h>

#include <algorithm>

#include "QTRShared2/Runtime/tests/LogCapture.h"

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;

using testing::makeLayer;

// A preset whose stack reads `names` front to back, renumbered.
Preset stack(const std::vector<std::string>& names) {
    Preset p("Main");
    for (const auto& n : names) p.layers.push_back(makeLayer(n));
    p.regenerateZPositions();
    return p;
}

std::vector<std::string> names(const Preset& p) {
    std::vector<std::string> result;
    for (const auto& l : p.layers) result.push_back(l.name);
    return result;
}

std::vector<std::int64_t> orders(const Preset& p) {
    std::vector<std::int64_t> result;
    for (const auto& l : p.layers) result.push_back(l.order);
    return result;
}

std::vector<std::int64_t> descendingOrders(std::size_t n) {
    std::vector<std::int64_t> result;
    for (std::size_t i = 0; i < n; ++i) result.push_back(static_cast<std::int64_t>(n - 1 - i));
    return result;
}

std::optional<std::string> selectedName(const Preset& p) {
    auto s = p.selectedLayer();
    return s ? std::optional<std::string>(s->name) : std::nullopt;
}

class PresetStackTest : public testing::ModelTest {};

TEST_F(PresetStackTest, AddingPutsTheLayerInFrontSelected) {
    Preset p("Main");
    p.addLayer(makeLayer("A"));
    ASSERT_EQ(p.layers.size(), 1u);
    EXPECT_EQ(p.layers[0].order, 0);
    EXPECT_TRUE(p.layers[0].selected);
    EXPECT_EQ(selectedName(p), "A");

    p.addLayer(makeLayer("B"));
    p.addLayer(makeLayer("C"));
    EXPECT_EQ(names(p), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(orders(p), (std::vector<std::int64_t>{2, 1, 0}));
    EXPECT_EQ(selectedName(p), "C");
    EXPECT_TRUE(p.layers[0].selected);
    EXPECT_FALSE(p.layers[1].selected);
    EXPECT_FALSE(p.layers[2].selected);
}

TEST_F(PresetStackTest, RemovingAdjustsTheSelection) {
    struct Case {
        const char* what;
        std::vector<std::string> stack;
        std::optional<std::size_t> selected;
        std::size_t removed;
        std::vector<std::string> after;
        std::optional<std::string> selectedAfter;
        bool result;
    } cases[] = {
        {"selected middle: the one behind it", {"A", "B", "C"}, 1, 1, {"A", "C"}, "C", true},
        {"selected last: the new last", {"A", "B", "C"}, 2, 2, {"A", "B"}, "B", true},
        {"the only layer", {"A"}, 0, 0, {}, std::nullopt, false},
        {"unselected keeps the selection", {"A", "B", "C"}, 0, 2, {"A", "B"}, "A", true},
        {"unselected with nothing selected", {"A", "B"}, std::nullopt, 0, {"B"}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto p = stack(c.stack);
        if (c.selected) p.selectLayer(&p.layers[*c.selected]);
        const auto victim = p.layers[c.removed];
        EXPECT_EQ(p.removeLayer(victim), c.result) << c.what;
        EXPECT_EQ(names(p), c.after) << c.what;
        EXPECT_EQ(selectedName(p), c.selectedAfter) << c.what;
        EXPECT_EQ(orders(p), descendingOrders(p.layers.size())) << c.what;
        for (const auto& l : p.layers) EXPECT_EQ(l.selected, c.selectedAfter == l.name) << c.what;
    }
}

TEST_F(PresetStackTest, RemovingAMissingLayerChangesNothingButTheNumbers) {
    auto p = stack({"A", "B"});
    p.layers[0].order = 7;  // a stale order is renumbered even when nothing is removed
    p.selectLayer(&p.layers[1]);
    EXPECT_TRUE(p.removeLayer(makeLayer("stranger")));
    EXPECT_EQ(names(p), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(orders(p), (std::vector<std::int64_t>{1, 0}));
    EXPECT_EQ(selectedName(p), "B");
}

TEST_F(PresetStackTest, RemovingACropLayerRestoresTheCanvasOnlyForADeletableArea) {
    const auto screen = qtr::Screen::screens().front();
    const qtr::Size before{1000, 500};
    struct Case {
        const char* what;
        std::optional<qtr::CropAreaState> area;
        qtr::Size expected;
    } cases[] = {
        {"deletable area", qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect(10, 10, 400, 300), 1, false), QUuid::createUuid(),
                                              qtr::Size{1920, 1080}, qtr::ResponsiveLayerLayout3Transform()),
         qtr::Size{1920, 1080}},
        {"deletable area whose canvas cannot be recorded",
         qtr::CropAreaState(qtr::RectWithBacking(qtr::Rect(10, 10, 400, 300), 1, false), QUuid::createUuid(), qtr::Size{0, 0},
                            qtr::ResponsiveLayerLayout3Transform()),
         before},
        {"no area", std::nullopt, before},
        {"area that is no set request", qtr::CropAreaState(), before},
    };
    for (const auto& c : cases) {
        Preset p("Main");
        p.renderSettings.videoSettings.setTargetFrameSize(before);
        auto state = sckit::makeCaptureState(screen, ScreenCaptureKind::cropRectOnScreen);
        appearance::setCropArea(state, c.area);
        p.addLayer(makeLayer("Area", state));
        p.removeLayer(p.layers[0]);
        EXPECT_EQ(p.renderSettings.videoSettings.targetFrameSize(), c.expected) << c.what;
    }
}

TEST_F(PresetStackTest, RemovingAnElementOfTheListItselfReportsThatLayer) {
    // The layer passed in is the list's own element, which the removal destroys; the
    // report must still name it, not the layer that moved into its place.
    Preset p("Main");
    p.addLayer(makeLayer("Back layer, with a name longer than a short string"));
    p.addLayer(makeLayer("Front layer, with a name longer than a short string"));
    qtr::testing::LogCapture log(loggers::preset(), qtr::log::Level::debug);
    p.removeLayer(p.layers[0]);
    ASSERT_EQ(p.layers.size(), 1u);
    EXPECT_EQ(p.layers[0].name, "Back layer, with a name longer than a short string");
    const auto lines = log.lines();
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return l.rfind("Removed layer ", 0) == 0; });
    ASSERT_NE(line, lines.end());
    EXPECT_EQ(line->rfind("Removed layer PresetLayer: Front layer, with a name longer than a short string from", 0), 0u)
        << *line;
}

TEST_F(PresetStackTest, MoveSwapsWithTheNeighbourOrRefuses) {
    struct Case {
        std::size_t index;
        std::int64_t direction;
        std::vector<std::string> after;
    } cases[] = {
        {2, +1, {"A", "C", "B", "D"}},  // towards the user: trades with the one in front only
        {1, -1, {"A", "C", "B", "D"}},
        {0, +1, {"A", "B", "C", "D"}},  // already in front
        {3, -1, {"A", "B", "C", "D"}},  // already at the back
        {3, +5, {"D", "B", "C", "A"}},  // a big step is held to the front, still one swap
    };
    for (const auto& c : cases) {
        auto p = stack({"A", "B", "C", "D"});
        p.move(p.layers[c.index], c.direction);
        EXPECT_EQ(names(p), c.after) << c.index << " " << c.direction;
        EXPECT_EQ(orders(p), descendingOrders(4));
    }
    auto p = stack({"A", "B"});
    p.move(makeLayer("stranger"), 1);
    EXPECT_EQ(names(p), (std::vector<std::string>{"A", "B"}));
}

TEST_F(PresetStackTest, FrontBackAndCollectionMoves) {
    auto p = stack({"A", "B", "C"});
    p.moveLayerToBack(p.layers[0]);
    EXPECT_EQ(names(p), (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(orders(p), (std::vector<std::int64_t>{2, 1, 0}));
    p.moveLayerToFront(p.layers[2]);
    EXPECT_EQ(names(p), (std::vector<std::string>{"A", "B", "C"}));

    struct Case {
        std::set<std::size_t> indexes;
        std::size_t offset;
        std::vector<std::string> after;
    } cases[] = {
        {{0, 2}, 4, {"B", "D", "A", "C"}},
        {{3}, 0, {"D", "A", "B", "C"}},
        {{1, 2}, 1, {"A", "B", "C", "D"}},
        {{0}, 2, {"B", "A", "C", "D"}},
        // Out-of-range requests: invalid indexes are dropped, the offset held to the count.
        {{1, 9}, 99, {"A", "C", "D", "B"}},
        {{}, 0, {"A", "B", "C", "D"}},
    };
    for (const auto& c : cases) {
        auto q = stack({"A", "B", "C", "D"});
        q.moveLayer(c.indexes, c.offset);
        EXPECT_EQ(names(q), c.after) << c.offset;
        EXPECT_EQ(orders(q), descendingOrders(4));
    }
}

TEST_F(PresetStackTest, SwapChecksItsIndexes) {
    auto p = stack({"A", "B", "C"});
    p.swapLayer(0, 2);
    EXPECT_EQ(names(p), (std::vector<std::string>{"C", "B", "A"}));
    for (auto [from, to] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-1, 0}, {3, 0}, {0, -1}, {0, 3}}) {
        p.swapLayer(from, to);
        EXPECT_EQ(names(p), (std::vector<std::string>{"C", "B", "A"}));
    }
    Preset empty("Empty");
    empty.swapLayer(0, 0);
    empty.regenerateZPositions();
    EXPECT_TRUE(empty.layers.empty());
}

TEST_F(PresetStackTest, SpecificZOrderMovesTowardsTheClampedOffset) {
    struct Case {
        std::size_t index;
        std::int64_t order;
        std::vector<std::string> after;
    } cases[] = {
        {3, 0, {"D", "A", "B", "C"}},
        {0, 2, {"B", "A", "C", "D"}},   // offset 2: just before the layer that stood at 2
        {3, -5, {"D", "A", "B", "C"}},  // clamped to 0
        {0, 99, {"B", "C", "A", "D"}},  // clamped to count - 1
        {2, 2, {"A", "B", "C", "D"}},   // already there: no move
    };
    for (const auto& c : cases) {
        auto p = stack({"A", "B", "C", "D"});
        p.setSpecificZOrder(p.layers[c.index], c.order);
        EXPECT_EQ(names(p), c.after) << c.index << " -> " << c.order;
        EXPECT_EQ(orders(p), descendingOrders(4));
    }
    auto p = stack({"A", "B", "C"});
    const std::vector<PresetLayer> managed{p.layers[2], p.layers[1]};
    p.setSpecificZOrders(managed, {0});  // a short orders list: the rest is left alone
    EXPECT_EQ(names(p), (std::vector<std::string>{"C", "A", "B"}));
    p.setSpecificZOrder(makeLayer("stranger"), 0);
    EXPECT_EQ(names(p), (std::vector<std::string>{"C", "A", "B"}));
}

TEST_F(PresetStackTest, OnlyOneCropRectangleLayer) {
    const auto screen = qtr::Screen::screens().front();
    const LayerTypeInstance area{LayerTypeInstance::SCKitRectOnScreen{screen, std::nullopt}};
    const LayerTypeInstance areaType{LayerTypeInstance::Type{LayerType::scKit(ScreenCaptureKind::cropRectOnScreen)}};
    const LayerTypeInstance whole{LayerTypeInstance::SCKitEntireScreen{screen}};
    const LayerTypeInstance image{LayerTypeInstance::Type{LayerType::image()}};
    const LayerTypeInstance empty{LayerTypeInstance::Empty{}};
    Preset p("Main");
    EXPECT_FALSE(p.cannotAddReason(area));
    p.addLayer(makeLayer("Screen", sckit::makeCaptureState(screen, ScreenCaptureKind::entireScreen)));
    EXPECT_FALSE(p.cannotAddReason(area));
    p.addLayer(makeLayer("Area", sckit::makeCaptureState(screen, ScreenCaptureKind::cropRectOnScreen)));
    for (const auto* refused : {&area, &areaType})
        EXPECT_EQ(p.cannotAddReason(*refused), "There is already a layer of this type in the preset.");
    for (const auto* allowed : {&whole, &image, &empty})
        EXPECT_FALSE(p.cannotAddReason(*allowed));
}

}  // namespace
}  // namespace dovovo
