#include "QTRShared2/Extensions/Appearance.h"

#include <gtest/gtest.h>

#include "QTRShared2/Extensions/tests/TestSupport.h"

namespace qtr {
namespace {

QPalette paletteWithWindow(const QColor& window) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

TEST(Appearance, DarkWhenTheWindowColourIsDark) {
    EXPECT_TRUE(Appearance::isDarkMode(paletteWithWindow(QColor(30, 30, 30))));
    EXPECT_FALSE(Appearance::isDarkMode(paletteWithWindow(QColor(240, 240, 240))));
}

TEST(Appearance, SubscribersHearOnlyLaterChanges) {
    auto& app = testing::ensureApp();
    const QPalette original = QGuiApplication::palette();
    std::vector<Appearance> heard;
    auto subscription = Appearance::appearanceChanged().sink([&](const Appearance& a) { heard.push_back(a); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.empty());
    app.setPalette(paletteWithWindow(QColor(20, 20, 20)));
    QCoreApplication::processEvents();
    ASSERT_FALSE(heard.empty());
    EXPECT_TRUE(heard.back().dark);
    EXPECT_TRUE(Appearance::isDarkModeNow());
    app.setPalette(paletteWithWindow(QColor(250, 250, 250)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard.back().dark);
    app.setPalette(original);
}

}  // namespace
}  // namespace qtr
