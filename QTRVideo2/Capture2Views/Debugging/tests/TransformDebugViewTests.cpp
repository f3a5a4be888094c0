#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/Task.h"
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

// The texts the view shows now, top to bottom.
std::vector<std::string> shownTexts(const QWidget& view) {
    std::vector<std::string> out;
    for (const QLabel* label : view.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
        out.push_back(label->text().toStdString());
    return out;
}

bool shows(const QWidget& view, const std::string& text) {
    const auto texts = shownTexts(view);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Runs the event loop until `done` holds or two seconds pass.
template <typename F>
bool pumpUntil(F done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(TransformDebugView, RedrawsByItselfWhenTheStoreOrTheLayoutAnnounceAChange) {
    uitest::ensureApplication();
    auto layout = ResponsiveLayerLayout3::make();
    auto store = Layout3TransformsStore::make();
    TransformDebugView view(layout, store);
    EXPECT_EQ(view.redrawCount(), 1) << "drawn once when made";
    EXPECT_TRUE(shows(view, "# Transforms [0]"));

    // A transform added to the store appears without anyone asking the view.
    spawn(mainQueue(), store->add("cam", ResponsiveLayerLayout3Transform(layout::Size(320, 180), 1, 1)));
    EXPECT_TRUE(pumpUntil([&] { return shows(view, "Name: cam"); })) << "the store's change was not shown";
    EXPECT_TRUE(shows(view, "# Transforms [1]"));

    // Each of the layout's announcements redraws; several at once make one redraw.
    for (const char* name : {ResponsiveLayerLayout3::layoutPerformed, ResponsiveLayerLayout3::layoutModified,
                             ResponsiveLayerLayout3::layerFrameUpdated}) {
        const auto before = view.redrawCount();
        for (int i = 0; i < 3; ++i) NotificationCenter::defaultCenter().post(name);
        EXPECT_TRUE(pumpUntil([&] { return view.redrawCount() > before; })) << name << " did not redraw";
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(view.redrawCount(), before + 1) << name;
    }
}

TEST(TransformDebugView, StopsListeningWhenItGoes) {
    uitest::ensureApplication();
    auto layout = ResponsiveLayerLayout3::make();
    auto store = Layout3TransformsStore::make();
    const auto observers = NotificationCenter::defaultCenter().observerCount(ResponsiveLayerLayout3::layoutPerformed);
    {
        TransformDebugView view(layout, store);
        EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(ResponsiveLayerLayout3::layoutPerformed),
                  observers + 1);
    }
    EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(ResponsiveLayerLayout3::layoutPerformed), observers);
    // An announcement after the view went reaches nothing.
    NotificationCenter::defaultCenter().post(ResponsiveLayerLayout3::layoutPerformed);
    spawn(mainQueue(), store->add("late", ResponsiveLayerLayout3Transform(layout::Size(10, 10), 1, 1)));
    for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

}  // namespace
}  // namespace qtr
