#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models/Specifications/Stack.h"
#include "Dovovo6/Models2/tests/ModelTestSupport.h"

namespace dovovo {
namespace {

// A small codable element, to see the container without the screens around it.
struct Letter {
    std::string text;
    nlohmann::json toJSON() const { return text; }
    static Letter fromJSON(const nlohmann::json& j) { return {j.get<std::string>()}; }
    friend bool operator==(const Letter&, const Letter&) = default;
};

std::vector<std::string> walk(const Stack<Letter>& stack) {
    std::vector<std::string> out;
    for (const auto& l : stack) out.push_back(l.text);
    return out;
}

TEST(StackTest, IteratesTopFirstAndLeavesTheStackAsItWas) {
    Stack<Letter> stack{{{"A"}, {"B"}, {"C"}}};
    EXPECT_EQ(walk(stack), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(walk(stack), (std::vector<std::string>{"C", "B", "A"}));
    EXPECT_EQ(stack.array, (std::vector<Letter>{{"A"}, {"B"}, {"C"}}));
    EXPECT_TRUE(walk(Stack<Letter>{}).empty());

    // Two iterations of one stack run independently of each other.
    auto first = stack.begin();
    auto second = stack.begin();
    ++first;
    EXPECT_EQ(first->text, "B");
    EXPECT_EQ(second->text, "C");
}

TEST(StackTest, CodesAsAnObjectWithTheOneKeyArrayBottomFirst) {
    Stack<Letter> stack{{{"bottom"}, {"top"}}};
    const auto json = stack.toJSON<nlohmann::json>();
    EXPECT_EQ(json, nlohmann::json::parse(R"({"array": ["bottom", "top"]})"));
    EXPECT_EQ(Stack<Letter>::fromJSON(json), stack);
}

TEST(StackTest, DecodingNeedsTheArrayAndIgnoresOtherKeys) {
    struct Case {
        const char* json;
        bool decodes;
    };
    for (const auto& c : {Case{R"({"array": ["x"], "extra": 3, "more": {"array": 1}})", true},
                          Case{R"({"items": ["x"]})", false}, Case{R"({})", false}, Case{R"({"array": "x"})", false},
                          Case{R"(["x"])", false}, Case{R"(3)", false}}) {
        SCOPED_TRACE(c.json);
        const auto json = nlohmann::json::parse(c.json);
        if (c.decodes) EXPECT_EQ(Stack<Letter>::fromJSON(json).array, std::vector<Letter>{{"x"}});
        else EXPECT_THROW(Stack<Letter>::fromJSON(json), StackDecodingError);
    }
}

class DisplayStackParameter : public testing::ModelTest {};

std::vector<std::uint32_t> numbers(const std::vector<qtr::ScreenInfo>& stack) {
    std::vector<std::uint32_t> out;
    for (const auto& info : stack) out.push_back(info.screenNumber);
    return out;
}

TEST_F(DisplayStackParameter, ReadsTheStackFormAndTheBareListOfEarlierBuilds) {
    const auto screens = qtr::Screen::screens();
    ASSERT_GE(screens.size(), 2u);
    const auto a = screens[0].screenInfo().toJSON();
    const auto b = screens[1].screenInfo().toJSON();
    struct Case {
        const char* what;
        std::string stored;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"stack form", coding::base64(nlohmann::json{{"array", {a, b}}}.dump()), {70, 71}},
        {"stack form, extra key", coding::base64(nlohmann::json{{"array", {b}}, {"note", 1}}.dump()), {71}},
        {"bare list", coding::base64(nlohmann::json::array({b, a}).dump()), {71, 70}},
        {"neither form", coding::base64(R"({"list": []})"), {}},
        {"not JSON", coding::base64("nope"), {}},
        {"not Base64", "!!*not base64*!!", {}},
        {"an element that is no screen", coding::base64(R"({"array": [{"name": 5}]})"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto s = sckit::makeCaptureState(screens[0], qtr::ScreenCaptureKind::entireScreen);
        s.setParameter("displayStack", c.stored);
        EXPECT_EQ(numbers(sckit::displayStack(s)), c.expected);
    }
}

TEST_F(DisplayStackParameter, SettingADisplayStoresTheStackFormWithThatDisplayOnTop) {
    const auto screens = qtr::Screen::screens();
    auto s = sckit::makeCaptureState(screens[0], qtr::ScreenCaptureKind::entireScreen);
    // A preset of an earlier build: the bare list.
    s.setParameter("displayStack", coding::base64(nlohmann::json::array({screens[0].screenInfo().toJSON()}).dump()));
    sckit::setDisplay(s, screens[1], true);
    const auto stored = nlohmann::json::parse(*coding::fromBase64(*s.parameter("displayStack")));
    ASSERT_TRUE(stored.is_object());
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored["array"].size(), 2u);
    EXPECT_EQ(stored["array"][0]["screenNumber"], 70);
    EXPECT_EQ(stored["array"][1]["screenNumber"], 71);
    EXPECT_EQ(numbers(sckit::displayStack(s)), (std::vector<std::uint32_t>{70, 71}));
}

}  // namespace
}  // namespace dovovo
