#include <gtest/gtest.h>

#include "QTRVideo2/Capture2/PickerResult.h"

using namespace qtr;

TEST(ScreenCaptureKind, RawValuesOrderAndTexts) {
    EXPECT_FALSE(screenCaptureKindFromRaw(-1));
    EXPECT_FALSE(screenCaptureKindFromRaw(4));
    EXPECT_EQ(screenCaptureKindFromRaw(3), ScreenCaptureKind::cropRectOnScreen);
    std::vector<int> order;
    for (auto k : allCasesSortedBySanity()) order.push_back(rawValue(k));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(description(ScreenCaptureKind::cropRectOnScreen), "Selected Area");
    EXPECT_TRUE(requiresDiscovery(ScreenCaptureKind::singleWindow));
    EXPECT_FALSE(requiresDiscovery(ScreenCaptureKind::applications));

    EXPECT_EQ(isNotConnectedText(ScreenCaptureKind::entireScreen), "Starting...");
    DefaultStrings::setDefaultIsNotConnectedText("Waiting");
    for (auto k : {ScreenCaptureKind::entireScreen, ScreenCaptureKind::applications, ScreenCaptureKind::cropRectOnScreen})
        EXPECT_EQ(isNotConnectedText(k), "Waiting");
    EXPECT_EQ(isNotConnectedText(ScreenCaptureKind::singleWindow), "Please select a window to capture");
    DefaultStrings::setDefaultIsNotConnectedText("Starting...");
}

TEST(PickerResult, WritesAllFourKeysInOrderAndReadsBack) {
    PickerResult apps{ScreenCaptureKind::applications, {}, {}, {"org.example.A", "org.example.B"}};
    auto json = apps.toJson();
    EXPECT_EQ(json.dump(), R"({"kind":2,"windowIds":[],"windowTitles":[],"applicationIds":["org.example.A","org.example.B"]})");
    EXPECT_EQ(PickerResult::fromJson(json), apps);
    EXPECT_EQ(PickerResult::fromJson(nlohmann::json::parse(json.dump())), apps);

    PickerResult swapped{ScreenCaptureKind::applications, {}, {}, {"org.example.B", "org.example.A"}};
    EXPECT_NE(swapped, apps);
    PickerResult window{ScreenCaptureKind::singleWindow, {4294967295u}, {""}, {""}};
    EXPECT_EQ(PickerResult::fromJson(window.toJson()), window);
    EXPECT_EQ(std::hash<PickerResult>{}(PickerResult::fromJson(window.toJson())), std::hash<PickerResult>{}(window));

    auto area = PickerResult::fromJson(nlohmann::ordered_json::parse(
        R"({"applicationIds":[],"extra":true,"windowTitles":[],"windowIds":[],"kind":3})"));
    EXPECT_EQ(area.kind, ScreenCaptureKind::cropRectOnScreen);
}

TEST(PickerResult, BadStoredFormsAreDecodeErrors) {
    const char* cases[] = {
        R"({"kind":4,"windowIds":[],"windowTitles":[],"applicationIds":[]})",
        R"({"kind":-1,"windowIds":[],"windowTitles":[],"applicationIds":[]})",
        R"({"kind":"0","windowIds":[],"windowTitles":[],"applicationIds":[]})",
        R"({"kind":0,"windowIds":[-1],"windowTitles":[""],"applicationIds":[""]})",
        R"({"kind":0,"windowIds":[4294967296],"windowTitles":[""],"applicationIds":[""]})",
        R"({"kind":0,"windowIds":[1.5],"windowTitles":[""],"applicationIds":[""]})",
        R"({"windowIds":[],"windowTitles":[],"applicationIds":[]})",
        R"({"kind":0,"windowTitles":[],"applicationIds":[]})",
        R"({"kind":0,"windowIds":[],"applicationIds":[]})",
        R"({"kind":0,"windowIds":[],"windowTitles":[]})",
        R"({"kind":0,"windowIds":[],"windowTitles":[3],"applicationIds":[]})",
        R"({"kind":0,"windowIds":{},"windowTitles":[],"applicationIds":[]})",
        R"([])",
    };
    for (const char* text : cases)
        EXPECT_THROW(PickerResult::fromJson(nlohmann::ordered_json::parse(text)), PickerResultDecodingError) << text;
}
