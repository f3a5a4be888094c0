#include <algorithm>
#include <gtest/gtest.h>

#include <QApplication>

#include "QTRVideo2/AreaSelection/tests/OffscreenApp.h"

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/AreaSelection/SizePanel.h"

namespace qtr {
namespace {

void ensureApp() { testing::offscreenApp(); }

struct RecordingDelegate final : SelectionAreaChangeDelegate {
    void setNewArea(const Size& s) override { areas.push_back(s); }
    void textHasFocus(bool f) override { focus.push_back(f); }
    std::vector<Size> areas;
    std::vector<bool> focus;
};

struct Panel {
    Panel() {
        ensureApp();
        setMainQueue(main);
        resolutions = SelectAreaResolutions::make(std::nullopt, devices.publisher());
        main->runUntilIdle();
    }
    ~Panel() {
        main->runUntilIdle();
        setMainQueue(nullptr);
    }
    void select(Rect r, double scale) {
        Selection s;
        s.screen = Screen(1, "S", Rect(0, 0, 4000, 3000), scale, 0, 0, 0, 0);
        s.rect = RectWithBacking(r, scale, false);
        state.setupFromWorkingSelection(s);
    }
    std::shared_ptr<TestMainQueue> main = std::make_shared<TestMainQueue>();
    rx::PassthroughSubject<int> devices;
    std::shared_ptr<SelectAreaResolutions> resolutions;
    SelectionAreaState state{std::make_shared<rx::VirtualTimeScheduler>()};
    RecordingDelegate delegate;
};

TEST(SizePanel, MatchingTextsAndTypedSizes) {
    Panel p;
    SelectionAreaOverlay panel(p.state, p.resolutions, &p.delegate);
    EXPECT_EQ(panel.sizeText().toStdString(), "Empty");
    EXPECT_EQ(panel.settingMatchingViewFrame().name(), "Empty");
    EXPECT_EQ(panel.widthBinding().get(), 0);

    p.select({0, 0, 1919.6, 1080.4}, 1.0);
    EXPECT_EQ(panel.sizeText().toStdString(), "1919x1080 px");
    EXPECT_EQ(panel.settingMatchingViewFrame().targetFrameSize(), Size(1920, 1080)) << "within one pixel";
    EXPECT_EQ(panel.widthBinding().get(), 1919);

    p.select({0, 0, 500.25, 350}, 2.0);  // 1000.5 x 700 pixels
    EXPECT_EQ(panel.settingMatchingViewFrame().descriptionForSelection(), "Custom - 1001x700");

    p.select({0, 0, 1281.7, 720.9}, 1.0);
    panel.widthBinding().set(800);
    ASSERT_EQ(p.delegate.areas.size(), 1u);
    EXPECT_EQ(p.delegate.areas[0], Size(800, 720));

    // The fields' ranges run from 0 to the selection's size in pixels.
    panel.refresh();
    std::vector<StepperRange> ranges;
    for (QWidget* child : panel.findChildren<QWidget*>())
        if (auto* field = dynamic_cast<StepperField*>(child)) ranges.push_back(field->range());
    EXPECT_EQ(ranges, (std::vector<StepperRange>{{0, 1281.7}, {0, 720.9}}));
}

TEST(SizePanel, DimensionsHideAndShowWithTheSetting) {
    Panel p;
    SelectionAreaOverlay panel(p.state, p.resolutions, &p.delegate);
    p.select({0, 0, 1280, 720}, 1.0);
    panel.refresh();
    auto visibleTexts = [&] {
        std::vector<std::string> texts;
        for (auto* label : panel.findChildren<QLabel*>())
            if (label->isVisibleTo(&panel) && !label->text().isEmpty()) texts.push_back(label->text().toStdString());
        return texts;
    };
    auto shows = [&](const std::string& t) {
        const auto texts = visibleTexts();
        return std::find(texts.begin(), texts.end(), t) != texts.end();
    };
    EXPECT_TRUE(panel.showRectDimensionsWhenSelecting()) << "on by default";
    EXPECT_TRUE(shows("1280x720 px"));

    panel.setShowRectDimensionsWhenSelecting(false);
    EXPECT_FALSE(shows("1280x720 px"));
    EXPECT_TRUE(shows("Use the mouse to drag and/or resize the area to record"));
    EXPECT_TRUE(shows("Save the selection")) << "the shortcuts stay";
    int fields = 0;
    for (QWidget* child : panel.findChildren<QWidget*>())
        if (auto* field = dynamic_cast<StepperField*>(child)) {
            ++fields;
            EXPECT_FALSE(field->isVisibleTo(&panel));
        }
    EXPECT_EQ(fields, 2);
    for (auto* menu : panel.findChildren<QToolButton*>()) EXPECT_FALSE(menu->isVisibleTo(&panel));
    EXPECT_FALSE(panel.dimensions()->isVisibleTo(&panel));

    panel.setShowRectDimensionsWhenSelecting(true);
    EXPECT_TRUE(shows("1280x720 px"));
}

TEST(StepperFieldTest, WholeNumbersAndDroppedText) {
    ensureApp();
    double value = 1280.4;
    std::vector<bool> focus;
    StepperField field("Width", Binding<double>{[&] { return value; }, [&](double v) { value = v; }}, false, 60, 60,
                       {0, 1920}, [&](bool f) { focus.push_back(f); });
    EXPECT_EQ(field.field()->text(), StepperField::text(1280));
    EXPECT_EQ(value, 1280.4) << "showing does not round the bound value";
    for (const char* bad : {"abc", "", "nan", "inf"}) {
        field.field()->setText(bad);
        emit field.field()->editingFinished();
        EXPECT_EQ(value, 1280.4) << bad;
    }
    field.field()->setText("99999999");
    emit field.field()->editingFinished();
    EXPECT_EQ(value, 99999999) << "outside any range: passed on unchanged";
    EXPECT_TRUE(focus.empty()) << "making the field reports no focus";
}

}  // namespace
}  // namespace qtr
