#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dovovo6/Models/Specifications/JSONText.h"
#include "QtrTestPaths.h"

namespace dovovo {
namespace {

// What Json::parse makes of the text: the value, or the error's type and message.
struct Outcome {
    std::string dumped;  // the value written back, members in their order
    std::string error;
    bool operator==(const Outcome&) const = default;
};

template <class Parse>
Outcome outcome(Parse parse, const std::string& text) {
    try {
        const Json value = parse(text);
        // Number kinds are kept apart: 1 and 1.0 and 2^63 are written differently.
        return {value.dump(), ""};
    } catch (const Json::parse_error& e) {
        return {"", std::string("parse_error ") + e.what()};
    } catch (const Json::out_of_range& e) {
        return {"", std::string("out_of_range ") + e.what()};
    } catch (const Json::exception& e) {
        return {"", std::string("exception ") + e.what()};
    }
}

TEST(JSONText, ReadsEveryTextAsTheLibrarysParserDoes) {
    const std::string texts[] = {
        R"({"b": 1, "a": [1, 1.0, -1, 18446744073709551615, 9223372036854775808, 1e300, true, null, "x"]})",
        R"({"k": 1, "j": 2, "k": 3})",  // a repeated key: first place, last value
        R"({"a":{"b":{"c":[[[]]],"d":{}}},"e":[{"f":"\u00e9\ud83d\ude00\n"}]})",
        R"("just a string")",
        R"(  42  )",
        R"([])",
        R"({"x": 1} trailing)",
        R"({"x": 1,})",
        R"({"x": 1e999})",
        R"({"x": nan})",
        R"([1, 2)",
        R"(// a comment
        {})",
        "",
        "{\"a\": \"\xff\"}",
    };
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(outcome([](const std::string& t) { return coding::parseJSONText(t); }, text),
                  outcome([](const std::string& t) { return Json::parse(t); }, text));
    }
    // Many members, past the point where repeated keys are found through an index.
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += "\"k" + std::to_string(i % 30) + "\": " + std::to_string(i) + ",";
    many += "\"last\": []}";
    EXPECT_EQ(coding::parseJSONText(many).dump(), Json::parse(many).dump());
    EXPECT_EQ(coding::parseJSONText(many).size(), 31u);
}

TEST(JSONText, ReadsThePresetsFixtureAsTheLibrarysParserDoes) {
    std::ifstream file(std::string(QTR_TEST_DATA_DIR) + "/presets-fixture.json", std::ios::binary);
    std::stringstream buffer;
    buffer << file.rdbuf();
    const auto text = buffer.str();
    ASSERT_FALSE(text.empty());
    const Json mine = coding::parseJSONText(text);
    EXPECT_EQ(mine, Json::parse(text));
    EXPECT_EQ(mine.dump(2) + "\n", text);
}

}  // namespace
}  // namespace dovovo
