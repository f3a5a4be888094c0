// Change hashes, their implications and the detection of one preset against the last one.
#include <gtest/gtest.h>

#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "Dovovo6/Synchronization/PresetChangeDetection.h"
#include "Dovovo6/Synchronization/SynchronizationChanges.h"

namespace dovovo {
namespace {

using ID = ChangeDetectionIdentifiers;
using IDs = std::vector<ID>;

PresetLayer makeLayer(const std::string& name, LayerType type, std::int64_t order) {
    InputSpecificationState state(type);
    state.setParameter("enabled", "true");
    PresetLayer layer(QUuid::createUuid(), order, name, false, InputSpecification(state), {});
    return layer;
}

PresetLayer hashed(PresetLayer layer, const CaptureDeviceDirectory& devices) {
    layer.updateChangeDetectionHashes(devices);
    return layer;
}

TEST(ChangeDetectionIdentifiersTest, RawValuesRoundTripAndSortByteWise) {
    for (auto id : kAllChangeDetectionIdentifiers) EXPECT_EQ(changeDetectionIdentifierFromRawValue(rawValue(id)), id);
    EXPECT_EQ(changeDetectionIdentifierFromRawValue("affectssource"), std::nullopt);
    IDs all(kAllChangeDetectionIdentifiers.begin(), kAllChangeDetectionIdentifiers.end());
    sortByRawValue(all);
    EXPECT_EQ(identifiersText(all),
              "[affectsSCKitAudio, affectsSource, audioVolumeOrMix, connectionChange, requiresRelayout, requiresRepaint]");
}

TEST(ChangeHashesTest, ComparisonReportsNewAndDifferentHashesOnly) {
    ChangeHashes c({{ID::affectsSource, 1}, {ID::requiresRepaint, 2}, {ID::connectionChange, 9}},
                   {{ID::affectsSource, 1}, {ID::requiresRepaint, 3}, {ID::requiresRelayout, 4}});
    EXPECT_EQ(c.changed, (ChangeHashMap{{ID::requiresRepaint, 3}, {ID::requiresRelayout, 4}}));
    EXPECT_TRUE(ChangeHashes({{ID::affectsSource, 1}}, {}).changed.empty());  // only in previous: not reported
    EXPECT_EQ(ChangeHashes({}, {{ID::affectsSource, 7}}).changed, (ChangeHashMap{{ID::affectsSource, 7}}));
}

// Each row: what was changed, what the implication rule leaves (with its values).
TEST(ChangeHashesTest, ImplicationTable) {
    struct Row {
        ChangeHashMap changed;
        ChangeHashMap implied;
    };
    const std::vector<Row> rows = {
        {{{ID::affectsSource, 5}},
         {{ID::affectsSource, 5}, {ID::affectsSCKitAudio, 0}, {ID::requiresRelayout, 0}, {ID::requiresRepaint, 0}}},
        {{{ID::requiresRelayout, 5}}, {{ID::requiresRelayout, 5}, {ID::requiresRepaint, 0}}},
        {{{ID::requiresRepaint, 5}}, {{ID::requiresRepaint, 5}}},
        {{{ID::connectionChange, 5}},
         {{ID::connectionChange, 5}, {ID::requiresRepaint, 0}, {ID::audioVolumeOrMix, 0}}},
        {{{ID::audioVolumeOrMix, 5}}, {{ID::audioVolumeOrMix, 5}}},
        {{{ID::affectsSCKitAudio, 5}}, {{ID::affectsSCKitAudio, 5}}},
        {{}, {}},
    };
    for (const auto& row : rows) {
        ChangeHashes c;
        c.changed = row.changed;
        c.addImpliedChanges();
        EXPECT_EQ(c.changed, row.implied) << c.description();
        c.addImpliedChanges();  // idempotent
        EXPECT_EQ(c.changed, row.implied);
    }
}

TEST(ChangeHashesTest, MarkingSetsOneAndListsSortedByRawValue) {
    ChangeHashes c;
    c.markChanged({ID::affectsSource, ID::requiresRelayout});
    EXPECT_EQ(c.changedIdentifiers(), (IDs{ID::affectsSCKitAudio, ID::affectsSource, ID::requiresRelayout, ID::requiresRepaint}));
    EXPECT_EQ(c.changed.at(ID::affectsSource), 1);
    EXPECT_EQ(c.changed.at(ID::affectsSCKitAudio), 0);
    EXPECT_EQ(c.description(), "Changed([affectsSCKitAudio: 0, affectsSource: 1, requiresRelayout: 1, requiresRepaint: 0])");
    ChangeHashes before = c;
    c.markChanged({});
    EXPECT_EQ(c, before);
    EXPECT_EQ(ChangeHashes().description(), "Changed([:])");
}

TEST(ChangeHashesTest, SynchronizationChangesText) {
    SynchronizationChanges s{Preset("P"), 3, {}};
    s.changeSummary.markChanged({ID::requiresRepaint});
    EXPECT_EQ(s.description(), "SynchronizationChanges(#: 3, Changed([requiresRepaint: 1]))");
}

class PresetChangeDetectionTest : public testing::ModelTest {
protected:
    Preset preset{"Detect"};
    void SetUp() override {
        ModelTest::SetUp();
        preset.layers = {hashed(makeLayer("image", LayerType::image(), 1), *deviceDirectory),
                         hashed(makeLayer("keys", LayerType::keypress(), 0), *deviceDirectory)};
    }
};

TEST_F(PresetChangeDetectionTest, FirstDetectionReportsEveryFilledLayerAndBothPresetHashes) {
    PresetChangeDetection first(preset, std::nullopt, *deviceDirectory);
    EXPECT_EQ(first.changedLayerIDs, (std::set<QUuid>{preset.layers[0].id, preset.layers[1].id}));
    ASSERT_EQ(first.asLayers.size(), 2u);
    EXPECT_EQ(first.asLayers[0].name, "image");
    EXPECT_EQ(first.changeSummary.changed.size(), 6u);
    EXPECT_EQ(first.presetChanges.changedIdentifiers(), (IDs{ID::affectsSource, ID::audioVolumeOrMix}));
    EXPECT_TRUE(first.changeSummary.previous.empty());
    EXPECT_TRUE(first.changeSummary.current.empty());
}

TEST_F(PresetChangeDetectionTest, UnchangedPresetGivesEmptyDetectionAndStaysEqual) {
    PresetChangeDetection first(preset, std::nullopt, *deviceDirectory);
    PresetChangeDetection second(preset, first, *deviceDirectory);
    EXPECT_TRUE(second.changeSummary.changed.empty());
    EXPECT_TRUE(second.changedLayerIDs.empty());
    EXPECT_TRUE(second.presetChanges.changed.empty());
    EXPECT_EQ(PresetChangeDetection(preset, second, *deviceDirectory), second);
}

TEST_F(PresetChangeDetectionTest, LayersWithoutHashesReportOnlyPresetChangesAndTheAudioDevice) {
    setDevices({{"mic-1", "Mic", true, false, false}});
    Preset bare("Bare");
    bare.layers = {makeLayer("image", LayerType::image(), 1), makeLayer("mic", LayerType::avfDevice("mic-1"), 0)};
    bare.layers[1].specification.mutableState().setParameter("avDeviceID", "mic-1");
    PresetChangeDetection first(bare, std::nullopt, *deviceDirectory);
    EXPECT_EQ(first.changeSummary.changed,
              (ChangeHashMap{{ID::affectsSource, 1}, {ID::audioVolumeOrMix, 1}, {ID::affectsSCKitAudio, 0},
                             {ID::requiresRelayout, 0}, {ID::requiresRepaint, 0}}));
    EXPECT_EQ(first.changedLayerIDs, std::set<QUuid>{bare.layers[1].id});
}

TEST_F(PresetChangeDetectionTest, PresetLevelChanges) {
    PresetChangeDetection first(preset, std::nullopt, *deviceDirectory);
    Preset louder = preset;
    louder.renderSettings.audioSettings.sckitVolume += 0.25;
    PresetChangeDetection audio(louder, first, *deviceDirectory);
    EXPECT_EQ(audio.changeSummary.changedIdentifiers(), IDs{ID::audioVolumeOrMix});
    EXPECT_TRUE(audio.changedLayerIDs.empty());  // no audio-capable device layer

    Preset faster = preset;
    faster.renderSettings.videoSettings.setTargetFrameRate(faster.renderSettings.videoSettings.targetFrameRate() + 30);
    PresetChangeDetection rate(faster, first, *deviceDirectory);
    EXPECT_EQ(rate.changeSummary.changedIdentifiers(),
              (IDs{ID::affectsSCKitAudio, ID::affectsSource, ID::requiresRelayout, ID::requiresRepaint}));
    EXPECT_TRUE(rate.changedLayerIDs.empty());
}

TEST_F(PresetChangeDetectionTest, ReorderAndConnectionChangesReachTheRightLayer) {
    PresetChangeDetection first(preset, std::nullopt, *deviceDirectory);
    Preset reordered = preset;
    std::swap(reordered.layers[0].order, reordered.layers[1].order);
    for (auto& l : reordered.layers) l.updateChangeDetectionHashes(*deviceDirectory);
    PresetChangeDetection moved(reordered, first, *deviceDirectory);
    EXPECT_EQ(moved.layerChanges.at(preset.layers[0].id).changedIdentifiers(), (IDs{ID::requiresRelayout, ID::requiresRepaint}));
    EXPECT_EQ(moved.changedLayerIDs.size(), 2u);

    Preset unplugged = preset;
    unplugged.layers[0].specification.mutableState().setParameter("isConnected", "true");
    unplugged.layers[0].updateChangeDetectionHashes(*deviceDirectory);
    PresetChangeDetection connection(unplugged, first, *deviceDirectory);
    EXPECT_EQ(connection.layerChanges.at(preset.layers[0].id).changedIdentifiers(),
              (IDs{ID::affectsSource, ID::connectionChange, ID::requiresRepaint}));
    EXPECT_EQ(connection.changeSummary.changed.size(), 6u);
    EXPECT_EQ(connection.changedLayerIDs, std::set<QUuid>{preset.layers[0].id});
}

TEST_F(PresetChangeDetectionTest, AnotherPresetIsComparedAgainstNothing) {
    PresetChangeDetection first(preset, std::nullopt, *deviceDirectory);
    Preset other("Other");
    other.layers = {hashed(makeLayer("image", LayerType::image(), 0), *deviceDirectory)};
    PresetChangeDetection switched(other, first, *deviceDirectory);
    EXPECT_EQ(switched.changedLayerIDs, std::set<QUuid>{other.layers[0].id});
    EXPECT_EQ(switched.layerChanges.at(other.layers[0].id).changed.size(), 6u);
}

}  // namespace
}  // namespace dovovo
