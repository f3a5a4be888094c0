#include <gtest/gtest.h>

#include "Dovovo6/ScreenHighlighting/HighlightLayersOnScreens.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/MainQueue.h"

using namespace dovovo;
using namespace std::chrono_literals;

namespace {

class NoWindow final : public qtr::HighlightWindow {
public:
    void showWithFrame(const qtr::Rect&) override { visible_ = true; }
    void close() override { visible_ = false; }
    bool isVisible() const override { return visible_; }

private:
    bool visible_ = false;
};

struct Provider final : HighlightLayersOnScreensExternalState {
    bool show = true;
    std::optional<std::map<QUuid, qtr::RectWithBacking>> overrides = std::map<QUuid, qtr::RectWithBacking>{};
    bool shouldShowHighlights() const override { return show; }
    std::optional<std::map<QUuid, qtr::RectWithBacking>> currentRectOverrides() const override { return overrides; }
};

class HighlightLayersTest : public ::testing::Test {
protected:
    std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock = std::make_shared<qtr::rx::VirtualTimeScheduler>();
    std::shared_ptr<qtr::Highlighter> highlighter = qtr::Highlighter::make(
        [](const qtr::HighlighterOwner&) { return std::make_unique<NoWindow>(); },
        [] { return std::vector<qtr::Screen>{}; }, clock);
    Provider provider;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
};

TEST_F(HighlightLayersTest, AreasAreMadeMovedHiddenAndGoneASecondAfterTheirLayer) {
    HighlightLayersOnScreens highlights(&provider, highlighter, clock);
    EXPECT_EQ(highlights.colorForNewAreas(), qtr::highlightAccentColor());
    provider.overrides = std::map<QUuid, qtr::RectWithBacking>{{a, {qtr::Rect(10, 20, 300, 200), 1, false}},
                                                              {b, {qtr::Rect(0, 0, 50, 50), 1, false}}};
    highlights.synchronize();
    ASSERT_EQ(highlights.layersHighlighted().size(), 2u);
    auto areaA = highlights.layersHighlighted().at(a);
    EXPECT_EQ(areaA->quad1Rect(), qtr::Rect(10, 20, 300, 200));
    EXPECT_EQ(areaA->thickness(), 5);
    EXPECT_EQ(areaA->inset(), 5);
    EXPECT_EQ(highlighter->areas().size(), 2u);

    // Moved and hidden: the same area.
    provider.show = false;
    provider.overrides->at(a) = {qtr::Rect(40, 20, 300, 200), 1, false};
    highlights.synchronize();
    EXPECT_EQ(highlights.layersHighlighted().at(a), areaA);
    EXPECT_EQ(areaA->quad1Rect(), qtr::Rect(40, 20, 300, 200));

    // An absent answer changes nothing.
    provider.overrides.reset();
    highlights.synchronize();
    EXPECT_EQ(highlights.layersHighlighted().size(), 2u);

    // b is no longer reported: out of the list at once, unregistered 1 s later.
    provider.overrides = std::map<QUuid, qtr::RectWithBacking>{{a, {qtr::Rect(40, 20, 300, 200), 1, false}}};
    highlights.synchronize();
    EXPECT_EQ(highlights.layersHighlighted().count(b), 0u);
    EXPECT_EQ(highlighter->areas().size(), 2u);
    clock->advance(999ms);
    EXPECT_EQ(highlighter->areas().size(), 2u);
    clock->advance(1ms);
    ASSERT_EQ(highlighter->areas().size(), 1u);
    EXPECT_EQ(highlighter->areas().front(), areaA);
}

// The corners follow the area's rectangle: square over a whole screen, rounded elsewhere,
// for a new area as for one that moves.
TEST_F(HighlightLayersTest, AWholeScreenAreaHasSquareCornersAndASmallerOneRoundCorners) {
    const auto screens = qtr::Screen::screens();
    ASSERT_FALSE(screens.empty()) << "the test display";
    const qtr::Rect whole = screens.front().frame();
    // The synchroniser runs on the main queue, as in the application.
    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    HighlightLayersOnScreens highlights(&provider, highlighter, clock);
    auto synchronizeOnMain = [&] {
        main->post([&] { highlights.synchronize(); });
        main->runUntilIdle();
    };
    provider.overrides = std::map<QUuid, qtr::RectWithBacking>{{a, {whole, 1, false}},
                                                              {b, {qtr::Rect(whole.minX() + 40, whole.minY() + 40, 200, 100), 1, false}}};
    synchronizeOnMain();
    EXPECT_EQ(highlights.layersHighlighted().at(a)->radius(), 0) << "a new area over the whole screen";
    EXPECT_EQ(highlights.layersHighlighted().at(b)->radius(), 5);
    provider.overrides->at(a) = {qtr::Rect(whole.minX() + 40, whole.minY() + 40, 200, 100), 1, false};
    provider.overrides->at(b) = {whole, 1, false};
    synchronizeOnMain();
    EXPECT_EQ(highlights.layersHighlighted().at(a)->radius(), 5);
    EXPECT_EQ(highlights.layersHighlighted().at(b)->radius(), 0) << "moved over the whole screen";
    qtr::setMainQueue(nullptr);
}

TEST_F(HighlightLayersTest, ColourGoesToExistingAndNewAreas) {
    HighlightLayersOnScreens highlights(&provider, highlighter, clock);
    provider.overrides = std::map<QUuid, qtr::RectWithBacking>{{a, {qtr::Rect(0, 0, 10, 10), 1, false}}};
    highlights.synchronize();
    highlights.setColor(QColor(255, 0, 0));
    EXPECT_EQ(highlights.layersHighlighted().at(a)->color(), QColor(255, 0, 0));
    provider.overrides->emplace(b, qtr::RectWithBacking{qtr::Rect(0, 0, 10, 10), 1, false});
    highlights.synchronize();
    EXPECT_EQ(highlights.layersHighlighted().at(b)->color(), QColor(255, 0, 0));
}

TEST_F(HighlightLayersTest, ADestroyedSynchroniserLeavesNoRemovalBehind) {
    {
        HighlightLayersOnScreens highlights(&provider, highlighter, clock);
        provider.overrides = std::map<QUuid, qtr::RectWithBacking>{{a, {qtr::Rect(0, 0, 10, 10), 1, false}}};
        highlights.synchronize();
        provider.overrides->clear();
        highlights.synchronize();
    }
    clock->advance(2s);  // the cancelled removal does not run on a destroyed object
    EXPECT_EQ(highlighter->areas().size(), 1u);
}

}  // namespace
