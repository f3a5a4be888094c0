#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Highlighter/Highlighter.h"
#include "platform/screens/ScreenSource.h"

namespace qtr {
namespace {

using platform::DisplayRecord;

DisplayRecord display(std::uint32_t id, platform::X11Rect bounds, bool primary) {
    DisplayRecord r;
    r.displayID = id;
    r.outputName = "OUT-" + std::to_string(id);
    r.bounds = bounds;
    r.primary = primary;
    return r;
}

struct FakeWindow final : HighlightWindow {
    explicit FakeWindow(std::vector<std::string>* log, std::string id) : log(log), id(std::move(id)) {}
    void showWithFrame(const Rect& f) override {
        visible = true;
        frame = f;
        log->push_back("show " + id + " " + rectText(f));
    }
    void close() override {
        visible = false;
        log->push_back("close " + id);
    }
    bool isVisible() const override { return visible; }
    std::vector<std::string>* log;
    std::string id;
    bool visible = false;
    Rect frame;
};

// Main display A (1440x900, id 70) and B (1280x1024, id 71) to its right, tops aligned:
// in the global space A is (0, 0, 1440, 900) and B (1440, -124, 1280, 1024).
class HighlighterModel : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<platform::FakeScreenSource>(
            std::vector<DisplayRecord>{display(70, {0, 0, 1440, 900}, true), display(71, {1440, 0, 1280, 1024}, false)});
        Screen::setScreenSource(source);
        setMainQueue(main);
        highlighter = Highlighter::make(
            [this](const HighlighterOwner& owner) { return std::make_unique<FakeWindow>(&log, owner.id); }, {}, clock);
        updatesSub = highlighter->updates().sink([this](const std::shared_ptr<HighlighterArea>&) { ++passes; });
    }
    void TearDown() override {
        updatesSub.cancel();
        highlighter.reset();
        main->runUntilIdle();
        setMainQueue(nullptr);
        Screen::setScreenSource(nullptr);
    }
    void pump() { main->runUntilIdle(); }
    void advance(double seconds) {
        clock->advance(Nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
        pump();
    }
    FakeWindow* window(const std::string& id) {
        auto s = highlighter->sublistFor(id);
        return s ? static_cast<FakeWindow*>(s->associatedWindow()) : nullptr;
    }

    std::shared_ptr<platform::FakeScreenSource> source;
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    std::shared_ptr<rx::VirtualTimeScheduler> clock = std::make_shared<rx::VirtualTimeScheduler>();
    std::shared_ptr<Highlighter> highlighter;
    std::vector<std::string> log;
    rx::Cancellable updatesSub;
    int passes = 0;
};

TEST_F(HighlighterModel, AreaIsPlacedOnTheDisplayShowingMostOfIt) {
    auto area = highlighter->registerArea(QColor(Qt::green), 5, 5);
    pump();
    EXPECT_EQ(highlighter->sublistCount(), 0u) << "a new area has no rectangle and belongs nowhere";
    EXPECT_FALSE(highlighter->ownerOf(*area));

    area->setQuad1Rect({1400, 100, 200, 100});  // 40 on A, 160 on B
    pump();
    ASSERT_TRUE(window("71"));
    EXPECT_EQ(area->inSublist(), highlighter->sublistFor("71"));
    EXPECT_EQ(log, std::vector<std::string>{"show 71 {{1440, -124}, {1280, 1024}}"});
    EXPECT_EQ(highlighter->ownerOf(*area)->id, "71");
    EXPECT_EQ(passes, 1);
}

TEST_F(HighlighterModel, MovingToAnotherDisplayClosesTheOldWindowFiveSecondsLater) {
    auto area = highlighter->registerArea(5, 5);
    area->setQuad1Rect({100, 100, 200, 100});
    pump();
    area->setQuad1Rect({1600, 100, 200, 100});
    pump();
    EXPECT_TRUE(highlighter->sublistFor("70")->areas().empty());
    ASSERT_EQ(highlighter->sublistFor("71")->areas().size(), 1u);
    EXPECT_TRUE(window("71")->visible);
    EXPECT_TRUE(window("70")->visible);
    advance(4.9);
    EXPECT_TRUE(window("70")->visible);
    advance(0.2);
    EXPECT_FALSE(window("70")->visible);
    EXPECT_TRUE(window("71")->visible);
}

TEST_F(HighlighterModel, InvisibleThenVisibleWithinTheDelayKeepsTheWindow) {
    auto area = highlighter->registerArea(5, 5);
    area->setQuad1Rect({100, 100, 200, 100});
    pump();
    area->makeInvisible();
    pump();
    advance(3);
    area->makeVisible();
    pump();
    advance(10);
    EXPECT_TRUE(window("70")->visible) << "becoming visible again cancels the close";

    area->makeInvisible();
    pump();
    advance(5.5);
    EXPECT_FALSE(window("70")->visible);
    area->makeVisible();
    pump();
    EXPECT_TRUE(window("70")->visible) << "the same window comes back";
    EXPECT_EQ(std::count(log.begin(), log.end(), "close 70"), 1);
}

TEST_F(HighlighterModel, RectanglesNearAWholeDisplayShrinkByTheThickness) {
    struct Case {
        Rect given, stored;
    };
    for (const Case& c : {Case{{0, 0, 1440, 900}, {5, 5, 1430, 890}},
                          Case{{9, 9, 1422, 882}, {14, 14, 1412, 872}},    // every edge less than 10 inside
                          Case{{-20, -20, 1480, 940}, {-15, -15, 1470, 930}},  // beyond the display
                          Case{{10, 10, 1420, 880}, {10, 10, 1420, 880}},  // exactly 10 inside: unchanged
                          Case{{0, 0, 1440, 800}, {0, 0, 1440, 800}}}) {   // one edge far inside
        auto area = highlighter->registerArea(5, 5);
        area->setQuad1Rect(c.given);
        EXPECT_EQ(area->quad1Rect(), c.stored) << rectText(c.given);
    }
}

TEST_F(HighlighterModel, SameRectangleTwiceIsOnePassAndNonFiniteIsIgnored) {
    auto area = highlighter->registerArea(5, 5);
    area->setQuad1Rect({100, 100, 200, 100});
    pump();
    area->setQuad1Rect({100, 100, 200, 100});
    pump();
    EXPECT_EQ(passes, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    area->setQuad1Rect({nan, 100, 200, 100});
    area->setQuad1Rect({0, 0, std::numeric_limits<double>::infinity(), 100});
    pump();
    EXPECT_EQ(area->quad1Rect(), Rect(100, 100, 200, 100));
    EXPECT_EQ(passes, 1);
}

TEST_F(HighlighterModel, UnregisteredAreaStopsTriggeringAndStaysOffEveryDisplay) {
    auto kept = highlighter->registerArea(5, 5);
    auto area = highlighter->registerArea(5, 5);
    kept->setQuad1Rect({100, 100, 50, 50});
    area->setQuad1Rect({300, 100, 50, 50});
    pump();
    const int before = passes;
    highlighter->unregisterArea(area);
    pump();
    EXPECT_EQ(area->opacity(), 0.0);
    EXPECT_EQ(highlighter->areas().size(), 1u);
    EXPECT_EQ(highlighter->sublistFor("70")->areas().size(), 1u);
    area->setQuad1Rect({1600, 100, 50, 50});
    area->setThickness(9);
    pump();
    EXPECT_EQ(passes, before) << "no pass for an unregistered area's changes";
    EXPECT_FALSE(highlighter->sublistFor("71"));
    highlighter->unregisterAllAreas();
    pump();
    EXPECT_TRUE(highlighter->areas().empty());
    advance(5.1);
    EXPECT_FALSE(window("70")->visible);
}

TEST_F(HighlighterModel, WindowsFollowADisplayThatChangedGeometry) {
    auto area = highlighter->registerArea(5, 5);
    area->setQuad1Rect({1600, 100, 200, 100});
    pump();
    // B becomes 1920x1080 and its top moves down by 56: global (1440, -180, 1920, 1080).
    source->setDisplays({display(70, {0, 0, 1440, 900}, true), display(71, {1440, 0, 1920, 1080}, false)});
    highlighter->screensChanged();
    pump();
    EXPECT_EQ(highlighter->sublistFor("71")->owner().quad1Rect, Rect(1440, -180, 1920, 1080));
    EXPECT_EQ(window("71")->frame, Rect(1440, -180, 1920, 1080));
}

TEST_F(HighlighterModel, ForcedVisibleRechecksAndRadiusFollowsWholeScreen) {
    auto area = highlighter->registerArea(5, 5);
    area->setQuad1Rect({0, 0, 1440, 900});
    pump();
    window("70")->visible = false;  // as if closed behind the model's back
    area->makeVisible(false);
    EXPECT_FALSE(window("70")->visible) << "already at opacity 1: nothing to do";
    area->makeVisible(true);
    EXPECT_TRUE(window("70")->visible);

    area->setRadiusOnlyIfNotCloseToWholeScreen(8, 10);
    pump();
    EXPECT_EQ(area->radius(), 0.0);
    area->setQuad1Rect({100, 100, 300, 300});
    area->setRadiusOnlyIfNotCloseToWholeScreen(8, 10);
    pump();
    EXPECT_EQ(area->radius(), 8.0);
}

}  // namespace
}  // namespace qtr

#include "QTRVideo2/AreaSelection/tests/OffscreenApp.h"
#include "QTRVideo2/Highlighter/HighlightWindows.h"

namespace qtr {
namespace {

TEST(HighlightBands, GeometryOnTheDisplay) {
    // Display (0, 0, 1440, 900): quad1 y = 700 is 100 from the top for a 100-tall rectangle.
    const Rect display(0, 0, 1440, 900);
    auto area = [](double thickness, double inset, double opacity, Rect r) {
        auto a = std::make_shared<HighlighterArea>(QColor(Qt::red), thickness, inset, 0, opacity);
        a->setQuad1Rect(r);
        return a;
    };
    const auto bands = highlightBands({area(5, 5, 1, {100, 700, 200, 100}), area(-5, 5, 1, {100, 700, 200, 100}),
                                       area(4, 0, 1, {100, 700, 200, 100}), area(5, 5, 0, {100, 700, 200, 100}),
                                       area(5, 5, 1, {0, 0, 0, 0})},
                                      display);
    ASSERT_EQ(bands.size(), 3u) << "invisible and empty areas draw nothing";
    EXPECT_EQ(bands[0].outer, QRectF(95, 95, 210, 110));
    EXPECT_EQ(bands[0].lineWidth, 5);
    EXPECT_EQ(bands[1].outer, bands[0].outer);
    EXPECT_EQ(bands[1].lineWidth, 5) << "a negative thickness draws the same band";
    EXPECT_EQ(bands[2].outer, QRectF(100, 100, 200, 100)) << "inset 0: the band lies just inside";
    const QPainterPath band = bands[0].path();
    EXPECT_TRUE(band.contains(QPointF(97, 150)));
    EXPECT_FALSE(band.contains(QPointF(101, 150))) << "the area itself is not covered";
    EXPECT_FALSE(band.contains(QPointF(93, 150)));
}

// A highlight window covers its display in pixels at any scale: the toolkit places windows in
// its own (scaled) pixels, so the X11 pixels are divided by the scale once.
TEST(HighlightWindowGeometry, CoversTheDisplayInPixelsAtAnyScale) {
    struct Case {
        const char* what;
        Rect display;  // quad1, global points
        platform::X11Rect main;
        double ratio;
        QRect expected;  // toolkit pixels
    };
    const std::vector<Case> cases{
        {"scale 1", Rect(0, 0, 1280, 800), {0, 0, 1280, 800}, 1.0, QRect(0, 0, 1280, 800)},
        {"scale 2", Rect(0, 0, 640, 400), {0, 0, 1280, 800}, 2.0, QRect(0, 0, 640, 400)},
        {"scale 2, a display to the right", Rect(640, 0, 960, 540), {0, 0, 1280, 800}, 2.0, QRect(640, -140, 960, 540)},
        {"no scale", Rect(0, 0, 1280, 800), {0, 0, 1280, 800}, 0.0, QRect(0, 0, 1280, 800)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(highlightWindowGeometry(c.display, c.main, c.ratio), c.expected) << c.what;
}

// In a widgets application, a highlighter given no factory while none is installed makes
// the toolkit's windows: their library names them as it loads.
TEST(HighlighterWindows, AWidgetsApplicationGetsTheToolkitsWindowsByDefault) {
    testing::offscreenApp();
    Screen::setScreenSource(std::make_shared<platform::FakeScreenSource>(
        std::vector<DisplayRecord>{display(70, {0, 0, 1440, 900}, true)}));
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    Highlighter::setDefaultWindowFactory({});
    auto highlighter = Highlighter::make({}, {}, std::make_shared<rx::VirtualTimeScheduler>());
    auto area = highlighter->registerArea(5, 5);
    area->setQuad1Rect({100, 100, 200, 100});
    main->runUntilIdle();
    auto sublist = highlighter->sublistFor("70");
    ASSERT_TRUE(sublist);
    EXPECT_TRUE(dynamic_cast<HighlightWindow_Qt*>(sublist->associatedWindow()))
        << "the frames are placeholders, not windows";
    highlighter->unregisterAllAreas();
    highlighter.reset();
    main->runUntilIdle();
    setMainQueue(nullptr);
    Screen::setScreenSource(nullptr);
}

}  // namespace
}  // namespace qtr
