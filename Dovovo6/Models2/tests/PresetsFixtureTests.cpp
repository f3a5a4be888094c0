#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/PresetsFile.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"
#include "QtrTestPaths.h"

namespace dovovo {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    return buffer.str();
}

class PresetsFixture : public testing::ModelTest {};

// The hand-written file holds one layer of every type and every stored parameter form;
// reading and writing it back must reproduce it byte for byte.
TEST_F(PresetsFixture, RoundTripIsByteForByte) {
    const std::string text = readFile(std::string(QTR_TEST_DATA_DIR) + "/presets-fixture.json");
    ASSERT_FALSE(text.empty());
    const auto content = decodePresetsFileText(text, *deviceDirectory, outputs.get());
    ASSERT_EQ(content.presets.size(), 2u);
    EXPECT_EQ(content.reencoded().dump(2) + "\n", text);

    const auto& main = content.presets[0];
    std::set<LayerType::Case> cases;
    for (const auto& p : content.presets)
        for (const auto& l : p.layers) cases.insert(l.layerType().kindOfCase());
    EXPECT_EQ(cases.size(), 8u);
    EXPECT_EQ(summaryLine(main), "Every kind of layer\tmode=advanced\tlayers=8\t"
                                 "types=[keypress, image, avfDevice, scKit(0), scKit(2), scKit(3), scKit(1), empty]");
    EXPECT_TRUE(main.layers[2].selected);
    EXPECT_EQ(main.renderSettings.timerSettings.end.durationComponents->minute, 30);
    EXPECT_EQ(main.renderSettings.audioSettings.selectedOutput->description, "Test Output");
}

// Every structured parameter form in the fixture decodes through its accessor, and writing
// the decoded value back stores exactly the text that was read.
TEST_F(PresetsFixture, EveryStructuredParameterFormReencodesToTheSameText) {
    const auto content = decodePresetsFileText(readFile(std::string(QTR_TEST_DATA_DIR) + "/presets-fixture.json"),
                                               *deviceDirectory, outputs.get());
    const auto& layers = content.presets[0].layers;
    using Rewrite = std::function<void(const InputSpecificationState&, InputSpecificationState&)>;
    struct Case {
        std::size_t layer;
        const char* key;
        Rewrite rewrite;
    };
    const Case cases[] = {
        {0, "textFillColor", [](auto& in, auto& out) { keypress::setTextFillColor(out, keypress::textFillColor(in)); }},
        {0, "textStrokeColor", [](auto& in, auto& out) { keypress::setTextStrokeColor(out, keypress::textStrokeColor(in)); }},
        {0, "shadowColor", [](auto& in, auto& out) { appearance::setShadowColor(out, appearance::shadowColor(in)); }},
        {0, "shadowOffset", [](auto& in, auto& out) { appearance::setShadowAngle(out, appearance::shadowAngle(in)); }},
        {0, "textFontPaddingPercent",
         [](auto& in, auto& out) { keypress::setTextFontPaddingPercent(out, keypress::textFontPaddingPercent(in)); }},
        {0, "textRenderOptions", [](auto& in, auto& out) { keypress::setTextRenderOptions(out, keypress::textRenderOptions(in)); }},
        {1, "background", [](auto& in, auto& out) { appearance::setBackground(out, appearance::background(in)); }},
        {1, "borderColour", [](auto& in, auto& out) { appearance::setBorderColour(out, appearance::borderColour(in)); }},
        {2, "background", [](auto& in, auto& out) { appearance::setBackground(out, appearance::background(in)); }},
        {2, "backgroundMask", [](auto& in, auto& out) { appearance::setBackgroundMask(out, appearance::backgroundMask(in)); }},
        {2, "pendingActions", [](auto& in, auto& out) { discovery::setPendingActions(out, discovery::pendingActions(in)); }},
        {2, "lastPendingActionRun",
         [](auto& in, auto& out) { discovery::setLastPendingActionRun(out, discovery::lastPendingActionRun(in)); }},
        {3, "singleWindowInfo", [](auto& in, auto& out) { sckit::setSingleWindowInfo(out, *sckit::singleWindowInfo(in)); }},
        {3, "windowIDs", [](auto& in, auto& out) { sckit::setWindowIDs(out, sckit::windowIDs(in)); }},
        {5, "cropArea", [](auto& in, auto& out) { appearance::setCropArea(out, appearance::cropArea(in)); }},
        {5, "backgroundMask", [](auto& in, auto& out) { appearance::setBackgroundMask(out, appearance::backgroundMask(in)); }},
        {6, "screen", [](auto& in, auto& out) { sckit::storeScreenInfo(out, *sckit::decodeScreenInfo(in)); }},
        {6, "displayStack", [](auto& in, auto& out) { sckit::setDisplayStack(out, sckit::displayStack(in)); }},
        {6, "leftClickAnimationSettings",
         [](auto& in, auto& out) { sckit::setLeftClickAnimationSettings(out, sckit::leftClickAnimationSettings(in)); }},
        {6, "rightClickAnimationSettings",
         [](auto& in, auto& out) { sckit::setRightClickAnimationSettings(out, sckit::rightClickAnimationSettings(in)); }},
        {6, "nativeFrameSize", [](auto& in, auto& out) { sckit::setNativeFrameSize(out, sckit::nativeFrameSize(in)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " of layer " + std::to_string(c.layer));
        const auto& in = layers.at(c.layer).state();
        const auto stored = in.parameter(c.key);
        ASSERT_TRUE(stored);
        InputSpecificationState out;
        c.rewrite(in, out);
        EXPECT_EQ(out.parameter(c.key), stored);
    }
    // The decoded values are the ones written by hand, not defaults.
    EXPECT_EQ(appearance::background(layers[2].state()).gradientColorStops, (std::vector<double>{0.0, 0.6, 1.0}));
    EXPECT_EQ(appearance::backgroundMask(layers[2].state()).centerOverPerson, 12345);
    EXPECT_EQ(discovery::pendingActions(layers[2].state()).size(), 6u);
    EXPECT_EQ(sckit::leftClickAnimationSettings(layers[6].state()).name, "Left");
    EXPECT_EQ(appearance::cropArea(layers[5].state())->originalCanvasSize, (qtr::Size{1920, 1080}));
    EXPECT_EQ(appearance::shadowAngle(layers[0].state()), 90.0);
    EXPECT_EQ(sckit::singleWindowInfo(layers[3].state())->windowTitles.at(0), "Notes \u2014 draft.txt");
}

TEST_F(PresetsFixture, OneBrokenLayerFailsTheWholeFileWithItsPath) {
    auto document = Json::parse(readFile(std::string(QTR_TEST_DATA_DIR) + "/presets-fixture.json"));
    document["presets"][1]["layers"][2]["specification"]["layerType"]["image"] = Json::object();
    try {
        decodePresetsFile(document, *deviceDirectory, outputs.get());
        ADD_FAILURE() << "decoded";
    } catch (const ModelDecodingError& e) {
        EXPECT_EQ(e.path(), "presets[1].layers[2].specification.layerType");
        EXPECT_NE(std::string(e.what()).find(kInvalidNumberOfKeys), std::string::npos);
    }
    EXPECT_THROW(decodePresetsFileText("{\"presets\": [1.5e999]}", *deviceDirectory), ModelDecodingError);
    EXPECT_THROW(decodePresetsFileText("[]", *deviceDirectory), ModelDecodingError);
}

}  // namespace
}  // namespace dovovo
