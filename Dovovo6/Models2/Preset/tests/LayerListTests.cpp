#include <gtest/gtest.h>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Preset/LayerList.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {
namespace {

class LayerListTest : public testing::ModelTest {};

PresetLayer layerNamed(const std::string& name) {
    return PresetLayer(QUuid::createUuid(), 0, name, false, InputSpecification(InputSpecificationState()),
                       qtr::ResponsiveLayerLayout3Transform());
}

LayerList threeLayers() { return LayerList({layerNamed("A"), layerNamed("B"), layerNamed("C")}); }

std::vector<std::string> names(const LayerList& list) {
    std::vector<std::string> out;
    for (const auto& l : list) out.push_back(l.name);
    return out;
}

std::int64_t plainHash(const std::vector<PresetLayer>& layers) {
    qtr::Hasher hasher;
    hasher.combine(static_cast<std::uint64_t>(layers.size()));
    for (const auto& layer : layers) layer.hashInto(hasher);
    return hasher.finalize();
}

// Sealed, a copy shares the layers; whichever side writes, through any writing accessor,
// changes its own layers only.
TEST_F(LayerListTest, CopiesOfASealedListShareUntilOneSideWrites) {
    using Write = void (*)(LayerList&);
    const std::pair<const char*, Write> writes[] = {
        {"operator[]", [](LayerList& l) { l[1].name = "X"; }},
        {"at", [](LayerList& l) { l.at(1).name = "X"; }},
        {"begin", [](LayerList& l) { (l.begin() + 1)->name = "X"; }},
        {"back", [](LayerList& l) { l.back().name = "X"; }},
        {"push_back", [](LayerList& l) { l.push_back(layerNamed("X")); }},
        {"erase", [](LayerList& l) { l.erase(l.cbegin()); }},
        {"mutableVector", [](LayerList& l) { l.mutableVector().clear(); }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        LayerList original = threeLayers();
        original.seal();
        LayerList copy = original;
        EXPECT_TRUE(copy.sharesStorageWith(original));
        EXPECT_TRUE(copy.isSealed());
        write(copy);
        EXPECT_FALSE(copy.sharesStorageWith(original));
        EXPECT_EQ(names(original), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_NE(names(copy), names(original));
        // And the other way round.
        LayerList second = original;
        write(original);
        EXPECT_EQ(names(second), (std::vector<std::string>{"A", "B", "C"}));
    }
}

std::size_t countOf(const std::vector<PresetLayer>& layers) { return layers.size(); }

// Handing a list that is not const to a function that reads a vector, or reading its
// layers by value, is no write: a copy of a sealed list keeps sharing, and stays sealed so
// that its own copies share too.
TEST_F(LayerListTest, ReadingACopyAsAVectorKeepsItShared) {
    LayerList original = threeLayers();
    original.seal();
    LayerList copy = original;
    EXPECT_EQ(countOf(copy), 3u);
    const std::vector<PresetLayer> values = copy;
    EXPECT_EQ(values.size(), 3u);
    EXPECT_TRUE(copy.sharesStorageWith(original));
    EXPECT_TRUE(copy.isSealed());
    LayerList third = copy;
    EXPECT_TRUE(third.sharesStorageWith(original));
}

// A list written since it was sealed (or never sealed) copies its layers, as a vector does:
// a reference taken before the copy writes into the original only.
TEST_F(LayerListTest, AnUnsealedListIsCopiedWhole) {
    LayerList list = threeLayers();
    list.seal();
    PresetLayer& first = list[0];  // unseals
    LayerList copy = list;
    EXPECT_FALSE(copy.sharesStorageWith(list));
    first.name = "Z";
    EXPECT_EQ(list[0].name, "Z");
    EXPECT_EQ(copy.front().name, "A");
}

TEST_F(LayerListTest, PositionsFromBeforeTheListTookItsOwnStorageStillCount) {
    LayerList original = threeLayers();
    original.seal();
    LayerList copy = original;
    const LayerList& reading = copy;
    auto second = reading.begin() + 1;  // into the shared storage
    copy.insert(second, layerNamed("new"));
    EXPECT_EQ(names(copy), (std::vector<std::string>{"A", "new", "B", "C"}));
    LayerList other = original;
    const LayerList& view = other;
    other.erase(view.begin() + 1, view.end());
    EXPECT_EQ(names(other), std::vector<std::string>{"A"});
    EXPECT_EQ(names(original), (std::vector<std::string>{"A", "B", "C"}));
}

TEST_F(LayerListTest, TheHashIsThatOfTheLayersAndFollowsEveryWrite) {
    LayerList list = threeLayers();
    EXPECT_EQ(list.hashValue(), plainHash(list.vector()));
    list.seal();
    const auto sealedHash = list.hashValue();
    EXPECT_EQ(sealedHash, list.hashValue());  // remembered
    list[2].name = "renamed";                 // the only holder: written in place
    EXPECT_NE(list.hashValue(), sealedHash);
    EXPECT_EQ(list.hashValue(), plainHash(list.vector()));
    list.seal();
    EXPECT_EQ(list.hashValue(), plainHash(list.vector()));
    EXPECT_EQ(LayerList().hashValue(), plainHash({}));
}

TEST_F(LayerListTest, EqualityComparesLayersWhetherSharedOrNot) {
    LayerList a = threeLayers();
    LayerList b = a;  // unsealed: a copy of its own
    EXPECT_FALSE(b.sharesStorageWith(a));
    EXPECT_EQ(a, b);
    b[0].name = "other";
    EXPECT_FALSE(a == b);
    EXPECT_EQ(LayerList(), LayerList(std::vector<PresetLayer>{}));
}

// The states the store keeps share their presets' layers with every copy read from it, and
// a change made on a copy reaches neither the store nor other copies.
TEST_F(LayerListTest, TheStoresStatesShareLayersWithTheirCopies) {
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    {
        Dovovo6Store store;
        Preset preset("P");
        preset.layers = threeLayers();
        main->post([&] {
            store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
            store.dispatch(PresetStoreAction::layer(preset, preset.layers[0],
                                                    PresetLayerAction::ChangeNameAndSetEdited{"renamed", true}));
        });
        main->runUntilIdle();
        const auto one = store.getState();
        auto two = store.getState();
        ASSERT_EQ(one.presets.presets.size(), 1u);
        EXPECT_TRUE(one.presets.presets[0].layers.sharesStorageWith(two.presets.presets[0].layers));
        EXPECT_EQ(one.presets.presets[0].layers[0].name, "renamed");
        two.presets.presets[0].layers[1].name = "mine";
        EXPECT_EQ(store.getState().presets.presets[0].layers[1].name, "B");
        EXPECT_EQ(one.presets.presets[0].layers[1].name, "B");
    }
    main->runUntilIdle();
    qtr::setMainQueue(nullptr);
}

}  // namespace
}  // namespace dovovo
