#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

class PresetListTest : public testing::ModelTest {};

PresetList threePresets() {
    PresetList list;
    for (const char* name : {"A", "B", "C"}) list.push_back(Preset(name));
    return list;
}

std::vector<std::string> names(const PresetList& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p.name);
    return out;
}

// A copy holds the same presets without copying them; whichever side changes a preset,
// through any of the writing accessors, changes its own and nobody else's.
TEST_F(PresetListTest, CopiesShareUntilOneSideChangesAPreset) {
    struct Case {
        const char* how;
        std::function<Preset&(PresetList&)> write;
        std::size_t index;
    };
    const Case cases[] = {
        {"operator[]", [](PresetList& l) -> Preset& { return l[1]; }, 1},
        {"at", [](PresetList& l) -> Preset& { return l.at(2); }, 2},
        {"front", [](PresetList& l) -> Preset& { return l.front(); }, 0},
        {"back", [](PresetList& l) -> Preset& { return l.back(); }, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const PresetList original = threePresets();
        PresetList copy = original;
        for (std::size_t i = 0; i < 3; ++i) EXPECT_TRUE(copy.sharesPresetWith(original, i));
        EXPECT_EQ(copy, original);

        c.write(copy).name = "changed";
        EXPECT_EQ(names(original), (std::vector<std::string>{"A", "B", "C"}));
        EXPECT_EQ(copy[c.index].name, "changed");
        EXPECT_NE(copy, original);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(copy.sharesPresetWith(original, i), i != c.index) << i;

        // A preset the list holds alone is changed in place, not copied again.
        const Preset* before = &std::as_const(copy)[c.index];
        c.write(copy).name = "again";
        EXPECT_EQ(&std::as_const(copy)[c.index], before);
        EXPECT_EQ(original[c.index].name, std::string(1, static_cast<char>('A' + c.index)));
    }
}

TEST_F(PresetListTest, ReadsAndChangesLikeAVector) {
    PresetList list = threePresets();
    const PresetList kept = list;
    list.insert(list.begin() + 1, Preset("X"));
    list.emplace_back("Y");
    EXPECT_EQ(names(list), (std::vector<std::string>{"A", "X", "B", "C", "Y"}));
    list.erase(list.begin());
    EXPECT_EQ(list.eraseIf([](const Preset& p) { return p.name == "C"; }), 1u);
    EXPECT_EQ(names(list), (std::vector<std::string>{"X", "B", "Y"}));
    EXPECT_EQ(names(kept), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(list.sharesPresetWith(kept, 1));  // "B" moved along, still shared
    EXPECT_EQ(std::find_if(list.begin(), list.end(), [](const Preset& p) { return p.name == "Y"; }) - list.begin(), 2);
    EXPECT_EQ(list.end() - list.begin(), 3);
    EXPECT_EQ(list.toVector().size(), 3u);

    // Equality is by value: the same presets made separately are equal, order matters.
    const std::vector<Preset> made = kept.toVector();
    EXPECT_EQ(PresetList(made), kept);
    EXPECT_NE(PresetList({made[1], made[0], made[2]}), kept);
    list.clear();
    EXPECT_TRUE(list.empty());
}

// The presets reducer works on a copy of the state: the state it was given keeps its
// presets, and only the preset the action changed stops being shared.
TEST_F(PresetListTest, ReducingAPresetLeavesTheGivenStateAlone) {
    QTRPresetsState state;
    state.presets = threePresets();
    state.selectPreset(state.presets[0].id);
    const QTRPresetsState before = state;
    const auto next = qtrPresetStoreReducer(
        PresetStoreAction(PresetStoreAction::preset(state.presets[1], PresetAction::ChangeTargetFrameRate{24})), before);
    EXPECT_EQ(before.presets[1].renderSettings.videoSettings.targetFrameRate(),
              state.presets[1].renderSettings.videoSettings.targetFrameRate());
    EXPECT_EQ(next.presets[1].renderSettings.videoSettings.targetFrameRate(), 24);
    EXPECT_TRUE(next.presets.sharesPresetWith(before.presets, 0));
    EXPECT_FALSE(next.presets.sharesPresetWith(before.presets, 1));
    EXPECT_TRUE(next.presets.sharesPresetWith(before.presets, 2));
}

// Lists copied from one another on several threads each change their own presets.
TEST_F(PresetListTest, CopiesOnOtherThreadsChangeOnlyTheirOwn) {
    const PresetList shared = threePresets();
    std::vector<std::thread> threads;
    std::vector<std::string> seen(8);
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 2000; ++round) {
                PresetList mine = shared;
                mine[round % 3].name = "t" + std::to_string(t);
                if (round == 1999) seen[t] = mine[round % 3].name;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(names(shared), (std::vector<std::string>{"A", "B", "C"}));
    for (std::size_t t = 0; t < seen.size(); ++t) EXPECT_EQ(seen[t], "t" + std::to_string(t));
}

}  // namespace
}  // namespace dovovo
