#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/tests/LayerTestSupport.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {
namespace {

using qtr::ScreenCaptureKind;
using Id = ChangeDetectionIdentifiers;

// Which of the six change hashes differ between two layers.
std::set<Id> changed(const PresetLayer& a, const PresetLayer& b, const CaptureDeviceDirectory& devices) {
    std::set<Id> result;
    for (auto id : kAllChangeDetectionIdentifiers)
        if (a.changeHash(id, devices) != b.changeHash(id, devices)) result.insert(id);
    return result;
}

class ChangeDetectionTest : public testing::ModelTest {
protected:
    PresetLayer captureLayer() {
        auto s = sckit::makeCaptureState(qtr::Screen::screens().front(), ScreenCaptureKind::entireScreen);
        s.setBoolParameter("enabled", true);
        return testing::makeLayer("Screen", s);
    }
};

TEST_F(ChangeDetectionTest, UpdateStoresExactlySixEntries) {
    auto layer = captureLayer();
    EXPECT_TRUE(layer.hashes.empty());
    layer.hashes[Id::requiresRepaint] = 42;
    layer.updateChangeDetectionHashes(*deviceDirectory);
    ASSERT_EQ(layer.hashes.size(), 6u);
    for (auto id : kAllChangeDetectionIdentifiers)
        EXPECT_EQ(layer.hashes.at(id), layer.changeHash(id, *deviceDirectory));
}

TEST_F(ChangeDetectionTest, EachChangeMovesExactlyItsHashes) {
    const std::set<Id> layout{Id::requiresRelayout, Id::requiresRepaint};
    struct Row {
        const char* what;
        std::function<void(PresetLayer&)> change;
        std::set<Id> expected;
    } rows[] = {
        {"nothing", [](PresetLayer&) {}, {}},
        {"drag starts", [](PresetLayer& l) { l.uiState.isInDrag = true; }, layout},
        {"resize starts", [](PresetLayer& l) { l.uiState.isInResize = true; }, layout},
        {"order", [](PresetLayer& l) { l.order = 3; }, layout},
        {"transform", [](PresetLayer& l) { l.transform.setPositionToUniformFromOrigin({0.25, 0.25}, {1920, 1080}); }, layout},
        {"opacity text", [](PresetLayer& l) { l.specification.mutableState().setParameter("opacity", "0.5"); },
         {Id::requiresRepaint}},
        {"border colour", [](PresetLayer& l) { appearance::setBorderColour(l.specification.mutableState(), Color::sRGB(1, 0, 0)); },
         {Id::requiresRepaint}},
        {"audio volume", [](PresetLayer& l) { l.specification.mutableState().setParameter("audioVolume", "0.3"); },
         {Id::audioVolumeOrMix}},
        {"audio switched", [](PresetLayer& l) { l.specification.mutableState().setBoolParameter("audioEnabled", false); },
         {Id::audioVolumeOrMix, Id::affectsSCKitAudio}},
        {"cursor", [](PresetLayer& l) { l.specification.mutableState().setBoolParameter("showCursor", false); },
         {Id::affectsSource, Id::requiresRepaint}},
        {"connection", [](PresetLayer& l) { l.specification.mutableState().setParameter("isConnected", "false"); },
         {Id::connectionChange, Id::affectsSource, Id::requiresRepaint}},
        {"native size", [](PresetLayer& l) { l.specification.mutableState().setParameter("nativeFrameSize", "{0, 0}"); },
         layout},
        {"needs discovery", [](PresetLayer& l) { l.specification.mutableState().setBoolParameter("needsDiscovery", true); },
         layout},
        {"flip", [](PresetLayer& l) { l.specification.mutableState().setBoolParameter("flipVertical", true); },
         {Id::affectsSource}},
    };
    const auto base = captureLayer();
    for (const auto& r : rows) {
        auto layer = base;
        r.change(layer);
        EXPECT_EQ(changed(base, layer, *deviceDirectory), r.expected) << r.what;
    }
}

TEST_F(ChangeDetectionTest, EquivalentTextsHashAlike) {
    const auto base = captureLayer();
    struct Row {
        const char* key;
        std::optional<std::string> a, b;
    } rows[] = {
        {"isConnected", "yes", "true"},
        {"isConnected", "false", std::nullopt},
        {"zoomAmount", std::nullopt, "2"},
        {"textRenderType", "outline", "filled"},
        {"enabled", "TRUE", "false"},
    };
    for (const auto& r : rows) {
        auto a = base;
        auto b = base;
        a.specification.mutableState().setParameter(r.key, r.a);
        b.specification.mutableState().setParameter(r.key, r.b);
        EXPECT_TRUE(changed(a, b, *deviceDirectory).empty()) << r.key;
    }
}

TEST_F(ChangeDetectionTest, DisplayComingBackChangesTheDisplayHashes) {
    const auto layer = captureLayer();
    const auto& s = layer.state();
    using namespace change_hashes;
    auto digests = [&](const std::vector<qtr::Screen>& screens) {
        return std::vector<std::int64_t>{sourceHash(s, screens),
                                         layoutHash(s, screens),
                                         propertiesHash(s, screens),
                                         scKitAudioHash(s, screens, *deviceDirectory),
                                         audioMixHash(s, screens, *deviceDirectory),
                                         connectionHash(s, screens)};
    };
    const auto connected = digests(qtr::Screen::screens());
    const auto gone = digests({});
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NE(connected[i], gone[i]) << i;
    EXPECT_EQ(connected[5], gone[5]);
}

TEST_F(ChangeDetectionTest, ShowingTheApplicationInRecordingsAffectsTheSource) {
    auto& defaults = qtr::UserDefaults::standard();
    const bool before = defaults.boolForKey("showSelfInRecording");
    const auto layer = captureLayer();
    const auto source = layer.changeHash(Id::affectsSource, *deviceDirectory);
    const auto repaint = layer.changeHash(Id::requiresRepaint, *deviceDirectory);
    defaults.set("showSelfInRecording", !before);
    EXPECT_NE(layer.changeHash(Id::affectsSource, *deviceDirectory), source);
    EXPECT_EQ(layer.changeHash(Id::requiresRepaint, *deviceDirectory), repaint);
    defaults.set("showSelfInRecording", before);
    EXPECT_EQ(layer.changeHash(Id::affectsSource, *deviceDirectory), source);
}

}  // namespace
}  // namespace dovovo
