#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovovo6/Models2/Preset/PresetsFile.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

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
    const auto content = decodePresetsFileText(text);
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

TEST_F(PresetsFixture, OneBrokenLayerFailsTheWholeFileWithItsPath) {
    auto document = Json::parse(readFile(std::string(QTR_TEST_DATA_DIR) + "/presets-fixture.json"));
    document["presets"][1]["layers"][2]["specification"]["layerType"]["image"] = Json::object();
    try {
        decodePresetsFile(document);
        ADD_FAILURE() << "decoded";
    } catch (const ModelDecodingError& e) {
        EXPECT_EQ(e.path(), "presets[1].layers[2].specification.layerType");
        EXPECT_NE(std::string(e.what()).find(kInvalidNumberOfKeys), std::string::npos);
    }
    EXPECT_THROW(decodePresetsFileText("{\"presets\": [1.5e999]}"), ModelDecodingError);
    EXPECT_THROW(decodePresetsFileText("[]"), ModelDecodingError);
}

}  // namespace
}  // namespace dovovo
