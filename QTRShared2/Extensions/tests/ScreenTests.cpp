#include <gtest/gtest.h>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "platform/screens/ScreenSource.h"
#include "platform/screens/tests/DisplayRecords.h"

namespace qtr {
namespace {

using platform::DisplayRecord;

DisplayRecord record(std::uint32_t id, platform::X11Rect bounds, std::uint32_t serial, bool primary = false,
                     std::string name = "") {
    return platform::testing::displayRecord(id, bounds, serial, primary, std::move(name));
}

// Two side by side: main 1920×1080 at the root's origin, a taller one to its right.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<platform::FakeScreenSource>(std::vector<DisplayRecord>{
            record(71, {1920, 0, 1280, 1440}, 555, false, "DELL U2720Q"), record(70, {0, 360, 1920, 1080}, 444, true)});
        Screen::setScreenSource(source);
    }
    void TearDown() override { Screen::setScreenSource(nullptr); }
    std::shared_ptr<platform::FakeScreenSource> source;
};

TEST_F(Screens, MainDisplayFirstInGlobalSpace) {
    const auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].displayID(), 70u);
    EXPECT_EQ(screens[0].frame(), Rect(0, 0, 1920, 1080));
    // Its top edge is 360 px above the main display's top: y up from the main bottom.
    EXPECT_EQ(screens[1].frame(), Rect(1920, 0, 1280, 1440));
    EXPECT_EQ(screens[1].displayName(), "DELL U2720Q");
    EXPECT_EQ(screens[0].displayName(), "OUT-70");
    EXPECT_EQ(screens[0].humanReadableDescription(), "screen 0, sRGB IEC61966-2.1, {{0, 0}, {1920, 1080}}");
    EXPECT_EQ(screens[1].uniqueID(), "71");
    EXPECT_EQ(Screen::reference()->displayID(), 70u);
    EXPECT_EQ(Screen::allScreensFrame(), Rect(0, 0, 3200, 1440));
    EXPECT_EQ(screens[0].currentScreenScalingFactor(), std::optional<double>(1.0));
}

TEST_F(Screens, OwnershipByLargestArea) {
    struct Case { Rect area; std::optional<std::uint32_t> owner; };
    for (const Case& c : {Case{{100, 100, 200, 200}, 70u}, Case{{2000, 1200, 50, 50}, 71u},
                          Case{{1820, 100, 200, 100}, 70u},          // half on each: the first listed wins
                          Case{{1800, 100, 200, 100}, 70u}, Case{{1900, 100, 200, 100}, 71u},
                          Case{{5000, 5000, 10, 10}, std::nullopt},   // off every screen
                          Case{{0, 1080, 100, 50}, std::nullopt},      // touches the main top edge only
                          Case{{-50, 10, 50, 50}, std::nullopt}}) {
        auto owner = Screen::screenThatOwnsMostOf(c.area);
        EXPECT_EQ(owner ? std::optional<std::uint32_t>(owner->displayID()) : std::nullopt, c.owner)
            << c.area.descriptionAsPoints();
    }
    EXPECT_EQ(Screen::screenThatOwns(Point(2500, 10))->displayID(), 71u);
    EXPECT_EQ(toQuad1Relative(Rect(2000, 100, 10, 10)), std::optional<Rect>(Rect(80, 100, 10, 10)));
    EXPECT_EQ(toQuad1Relative(Rect(9000, 100, 10, 10)), std::nullopt);
    EXPECT_EQ(toQuad4RelativeFromQuad1Absolute(Rect(2000, 100, 10, 10)), std::optional<Rect>(Rect(80, 1330, 10, 10)));
}

TEST_F(Screens, StoredDescriptionsFindTheirScreen) {
    const auto screens = Screen::screens();
    for (const auto& screen : screens) {
        EXPECT_EQ(Screen::findScreenMatchingInfo(screen.screenInfo())->displayID(), screen.displayID());
        // The dictionary holds texts for frame and number, so those read as defaults;
        // the serial still finds the screen.
        const ScreenInfo fromDict(screen.screenInfoDictionary());
        EXPECT_EQ(fromDict.frame, Rect::zero());
        EXPECT_EQ(fromDict.screenNumber, 0u);
        EXPECT_EQ(fromDict.serialNumber, screen.serialNumber());
        EXPECT_EQ(Screen::findScreenMatchingInfo(screen.screenInfoDictionary())->displayID(), screen.displayID());
    }
    EXPECT_EQ(Screen::findScreenMatchingInfo(ScreenInfo("x", Rect(), 70, 0, 999, 0)), std::nullopt);
    EXPECT_EQ(Screen::findScreenWithCGDisplayId(71)->frame(), Rect(1920, 0, 1280, 1440));
    EXPECT_EQ(Screen::findScreenWithCGDisplayId(99), std::nullopt);
}

TEST_F(Screens, SharedOrUnknownSerialsFallBackToTheDisplayId) {
    source->setDisplays({record(80, {0, 0, 1920, 1080}, 0, true), record(81, {1920, 0, 1920, 1080}, 0)});
    const auto screens = Screen::screens();
    EXPECT_EQ(Screen::findScreenMatchingInfo(screens[1].screenInfo())->displayID(), 81u);
    // A description from another session (other ids): the frame decides, then the first.
    ScreenInfo moved = screens[1].screenInfo();
    moved.screenNumber = 12345;
    moved.name = "other";
    EXPECT_EQ(Screen::findScreenMatchingInfo(moved)->displayID(), 81u);
    moved.frame = Rect(7, 7, 7, 7);
    EXPECT_EQ(Screen::findScreenMatchingInfo(moved)->displayID(), 80u);
    // It names neither: the first stands in for it, but is not the display it describes.
    EXPECT_EQ(Screen::findScreenNamedByInfo(screens, moved), std::nullopt);
    EXPECT_EQ(Screen::findScreenNamedByInfo(screens, screens[1].screenInfo())->displayID(), 81u);
}

TEST_F(Screens, SendableScreens) {
    EXPECT_EQ(SendableScreen{71}.toScreen()->displayID(), 71u);
    EXPECT_EQ(SendableScreen{4242}.toScreen()->displayID(), 70u);
    EXPECT_EQ(SendableScreen::firstScreen(), std::optional<SendableScreen>(SendableScreen{70}));
    source->setDisplays({});
    EXPECT_EQ(SendableScreen{71}.toScreen(), std::nullopt);
    EXPECT_EQ(Screen::reference(), std::nullopt);
    EXPECT_EQ(Screen::allScreensFrame(), Rect::zero());
}

TEST(ScreenInfo, CodedFormRoundTripsAndIsStrict) {
    const ScreenInfo info("screen 0, sRGB IEC61966-2.1, {{0, 0}, {1512, 982}}", Rect(0, 0, 1512, 982), 1, 2, 3,
                          4294967295u);
    const nlohmann::json json = info.toJSON();
    EXPECT_EQ(json.at("frame"), nlohmann::json::parse("[[0,0],[1512,982]]"));
    EXPECT_EQ(ScreenInfo::fromJSON(json), info);
    EXPECT_EQ(ScreenInfo::fromJSON(nlohmann::json::parse(json.dump())), info);
    for (const char* key : {"name", "frame", "screenNumber", "modelNumber", "serialNumber", "vendorNumber"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(ScreenInfo::fromJSON(missing), ScreenInfoDecodingError) << key;
    }
    for (const auto& [key, bad] : std::vector<std::pair<std::string, nlohmann::json>>{
             {"name", 5}, {"frame", "{{0, 0}, {1, 1}}"}, {"frame", nlohmann::json::parse("[[0,0],[1]]")},
             {"serialNumber", -1}, {"serialNumber", 4294967296LL}, {"vendorNumber", 1.5}, {"modelNumber", "3"}}) {
        nlohmann::json mistyped = json;
        mistyped[key] = bad;
        EXPECT_THROW(ScreenInfo::fromJSON(mistyped), ScreenInfoDecodingError) << key << " " << bad.dump();
    }
    EXPECT_THROW(ScreenInfo::fromJSON(nlohmann::json::array()), ScreenInfoDecodingError);
}

TEST_F(Screens, PublisherSendsNowAndAfterEachChange) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    std::vector<std::size_t> counts;
    auto subscription = Screen::screensPublisher().sink([&](const std::vector<Screen>& list) { counts.push_back(list.size()); });
    ASSERT_EQ(counts.size(), 1u);
    source->setDisplays({record(90, {0, 0, 800, 600}, 1, true)});
    NotificationCenter::defaultCenter().post(kScreenParametersChangedNotification);
    main->runUntilIdle();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts.back(), 1u);
    subscription.cancel();
    setMainQueue(nullptr);
}

TEST(OSConstants, RadiusBeforeAndAfterSharedIsMade) {
    EXPECT_EQ(OSConstants::Highlighting::windowRadius, 5.0);
    OSConstants::shared();
    EXPECT_EQ(OSConstants::Highlighting::windowRadius, 10.0);
}

}  // namespace
}  // namespace qtr
