#include <gtest/gtest.h>

#include <algorithm>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Extensions/SCKitExtensions.h"

using namespace qtr;

namespace {

SCWindow window(std::uint32_t id, std::optional<std::string> app, std::optional<std::string> title,
                platform::CaptureRect frame = {10, 10, 100, 100}) {
    SCWindow w;
    w.windowID = id;
    w.title = std::move(title);
    w.frame = frame;
    w.isOnScreen = true;
    if (app) w.owningApplication = platform::CaptureApplication{*app, *app, 1};
    return w;
}

}  // namespace

TEST(SCDisplayCache, EmptyUntilTheFirstRefreshAndAFailedRefreshKeepsTheList) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    auto real = platform::currentShareableContent();
    bool fail = false;
    SCDisplayCache::setContentReader([&] {
        if (fail) throw platform::ScreenCaptureError(platform::ScreenCaptureError::Kind::noDisplayConnection, "test");
        return real;
    });
    auto& cache = SCDisplayCache::shared();
    int updates = 0;
    auto sub = cache.displaysUpdated.sink([&](const std::monostate&) { ++updates; });
    const SCWindow w = window(1, "app", "t");
    EXPECT_TRUE(cache.displays().empty());
    EXPECT_FALSE(SCDisplayGeometry::displayForGlobalNSPoint(Point(100, 100)));
    EXPECT_FALSE(SCWindowGeometry::findOwnerSCDisplay(w));
    EXPECT_FALSE(SCWindowGeometry::frameInPixels(w));

    main->runUntilIdle();
    ASSERT_EQ(updates, 1);
    ASSERT_FALSE(cache.displays().empty());
    const SCDisplay mainDisplay = *real.mainDisplay();
    EXPECT_EQ(SCDisplayGeometry::displayForGlobalNSPoint(Point(100, 100))->displayID, mainDisplay.displayID);
    EXPECT_FALSE(SCDisplayGeometry::displayForGlobalNSPoint(Point(-5000, -5000)));
    EXPECT_EQ(SCWindowGeometry::findOwnerSCDisplay(w)->displayID, mainDisplay.displayID);
    // The window (10, 10, 100, 100) from the top of a 1080-high main display.
    EXPECT_EQ(*SCWindowGeometry::frameInQuad1Pixels(w), Rect(10, 970, 100, 100));
    EXPECT_EQ(*SCWindowGeometry::frameInPixels(w), Rect(10, 10, 100, 100));
    EXPECT_EQ(SCDisplayGeometry::frameInQuad1Pixels(mainDisplay), Rect(0, 0, 1920, 1080));
    SCDisplay ghost = mainDisplay;
    ghost.displayID = 999999;
    EXPECT_THROW(SCDisplayGeometry::frameInQuad1Pixels(ghost), SCDisplayExtensionErrors);
    EXPECT_FALSE(SCDisplayGeometry::frameInPixels(ghost));

    fail = true;
    NotificationCenter::defaultCenter().post(kScreenParametersChangedNotification);
    main->runUntilIdle();
    EXPECT_EQ(updates, 1) << "a failed refresh sends nothing";
    EXPECT_FALSE(cache.displays().empty()) << "and keeps the old list";
    fail = false;
    NotificationCenter::defaultCenter().post(kScreenParametersChangedNotification);
    main->runUntilIdle();
    EXPECT_EQ(updates, 2);
    SCDisplayCache::setContentReader(nullptr);
    setMainQueue(nullptr);
}

TEST(WindowsOnDesktop, OrderIsByApplicationThenTitleAndOnlyOrdinaryWindowsAreListed) {
    std::vector<SCWindow> windows = {window(1, "B", "a"), window(2, std::nullopt, "m"), window(3, "A", "z"),
                                     window(4, std::nullopt, std::nullopt), window(5, "A", "c"), window(6, "A", "c")};
    WindowsOnDesktop::sortWindows(windows);
    std::vector<std::uint32_t> order;
    for (auto& w : windows) order.push_back(w.windowID);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 2, 5, 6, 3, 1}));

    platform::ShareableContent content;
    auto dock = window(7, "panel", "Dock");
    dock.windowLayer = 1;
    auto hidden = window(8, "A", "hidden");
    hidden.isOnScreen = false;
    content.windows = {dock, hidden, window(9, "A", "shown")};
    SCDisplayCache::setContentReader([&] { return content; });
    auto listed = WindowsOnDesktop::visibleWindowsOnDesktop();
    SCDisplayCache::setContentReader(nullptr);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].windowID, 9u);
}

// The two small helper windows some toolkits leave on screen, a status indicator of
// about 10 x 18 and a bare "Window" of about 52 x 20, are nothing a person picks: each is
// dropped by its exact title and its size within 2 points; anything else is kept.
TEST(WindowsOnDesktop, DropsTheIndicatorAndTheBareWindowByExactTitleAndSize) {
    struct Case {
        std::optional<std::string> title;
        double width, height;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"StatusIndicator", 10, 18, false},   {"StatusIndicator", 11, 17, false},
        {"StatusIndicator", 8, 20, false},    {"StatusIndicator", 12, 16, false},
        {"StatusIndicator", 13, 18, true},    {"StatusIndicator", 10, 20.5, true},
        {"StatusIndicator", 7.5, 18, true},   {"StatusIndicator", 52, 20, true},
        {"Window", 52, 20, false},            {"Window", 50, 22, false},
        {"Window", 54, 18, false},            {"Window", 54.5, 20, true},
        {"Window", 52, 17, true},             {"Window", 10, 18, true},
        {"statusindicator", 10, 18, true},    {"StatusIndicator ", 10, 18, true},
        {"window", 52, 20, true},             {"Window 2", 52, 20, true},
        {"", 10, 18, true},                   {std::nullopt, 52, 20, true},
    };
    platform::ShareableContent content;
    for (std::size_t i = 0; i < cases.size(); ++i)
        content.windows.push_back(window(static_cast<std::uint32_t>(i + 1), "App", cases[i].title,
                                         {100, 100, cases[i].width, cases[i].height}));
    SCDisplayCache::setContentReader([&] { return content; });
    const auto listed = WindowsOnDesktop::visibleWindowsOnDesktop();
    SCDisplayCache::setContentReader(nullptr);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const bool found = std::any_of(listed.begin(), listed.end(),
                                       [&](const SCWindow& w) { return w.windowID == i + 1; });
        EXPECT_EQ(found, cases[i].listed) << "\"" << cases[i].title.value_or("<none>") << "\" " << cases[i].width
                                          << " x " << cases[i].height;
    }
}

TEST(OpenApp, UnknownApplicationReturnsWithoutCallingTheCompletion) {
    bool called = false;
    openApp("file:///tmp/x", "no.such.application.qtr", [&](auto, auto) { called = true; });
    openApp("file:///tmp/x", "../escape", [&](auto, auto) { called = true; });
    EXPECT_FALSE(called);
}
