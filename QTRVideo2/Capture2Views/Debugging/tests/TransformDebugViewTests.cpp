#include <gtest/gtest.h>

#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Capture2Views/Debugging/TransformDebugView.h"

namespace qtr {
namespace {

using Line = TransformDebugView::Line;

TEST(TransformDebugView, ProviderLinesBecomeDividersHeadingsOrText) {
    struct Case {
        const char* text;
        Line expected;
    };
    const Case cases[] = {
        {"-", {Line::Kind::divider, ""}},
        {"heading: Crop", {Line::Kind::heading, "Crop"}},
        {"before heading: Mask", {Line::Kind::heading, "Mask"}},
        {"--", {Line::Kind::plain, "--"}},
        {"plain words", {Line::Kind::plain, "plain words"}},
    };
    for (const auto& c : cases) EXPECT_EQ(TransformDebugView::lineForText(c.text), c.expected) << c.text;
}

TEST(TransformDebugView, ListsTheLayoutThenEveryTransformByName) {
    uitest::ensureApplication();
    auto layout = ResponsiveLayerLayout3::make();
    auto lines = TransformDebugView::layoutLines(*layout);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), (Line{Line::Kind::heading, "Layout"}));
    EXPECT_EQ(lines.back(), (Line{Line::Kind::plain, "Scale TT.ar: 0.0000"}));  // no tracking transform

    // Without a store only the layout section and its divider.
    TransformDebugView alone(layout, nullptr);
    EXPECT_EQ(alone.lines().size(), lines.size() + 1);

    const ResponsiveLayerLayout3Transform t(layout::Size(320, 180), 1, 1);
    auto more = TransformDebugView::transformLines("cam", t, *layout, [](const ResponsiveLayerLayout3Transform&) {
        return std::vector<std::string>{"-", "heading: Extra"};
    });
    EXPECT_EQ(more.front(), (Line{Line::Kind::plain, "Name: cam"}));
    EXPECT_EQ(more.back(), (Line{Line::Kind::heading, "Extra"}));
    EXPECT_NE(std::find(more.begin(), more.end(), Line{Line::Kind::plain, "Initial Size: " + layout::Size(320, 180).descriptionWithAccuracy(0)}), more.end());
}

}  // namespace
}  // namespace qtr
