#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Settings/Debugging/DebuggingSettingsPane.h"
#include "Dovovo6/Views/tests/PreferencesFixture.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

class DebuggingSettings : public viewtest::PreferencesTest {
protected:
    static QCheckBox* box(const DebuggingSettingsPane& pane, const char* title) {
        auto* found = pane.switchTitled(title);
        EXPECT_TRUE(found) << title;
        return found;
    }
};

TEST_F(DebuggingSettings, DependentSwitchesAreEnabledOnlyWithWhatTheyNeedAndKeepTheirValues) {
    prefs.setOpenAuditLogsAfterRecordingOnlyIfImportantEvents(true);
    DebuggingSettingsPane pane(prefs);
    pane.show();
    EXPECT_EQ(pane.findChildren<QCheckBox*>().size(), 25);
    auto* open = box(pane, "Open recording audit logs after recording");
    auto* important = box(pane, "Only for important events");
    auto* dump = box(pane, "Dump all the video frame timings");
    EXPECT_FALSE(open->isEnabled());
    EXPECT_FALSE(important->isEnabled());
    EXPECT_FALSE(dump->isEnabled());
    EXPECT_TRUE(important->isChecked()) << "disabled, it keeps its stored value";
    box(pane, "Create recording audit logs")->click();
    EXPECT_TRUE(open->isEnabled());
    EXPECT_TRUE(dump->isEnabled());
    EXPECT_FALSE(important->isEnabled()) << "it also needs the logs to open";
    open->click();
    EXPECT_TRUE(important->isEnabled());
    box(pane, "Create recording audit logs")->click();
    EXPECT_FALSE(important->isEnabled());
    EXPECT_TRUE(prefs.openAuditLogsAfterRecording());

    auto* save = box(pane, "Save found frames to ~/Desktop/PLR");
    EXPECT_FALSE(save->isEnabled());
    box(pane, "Check for frames with excessive 'clear' color")->click();
    EXPECT_TRUE(save->isEnabled());

    const char* traced[] = {"Emit Actions in Trace", "Emit Rendered Frames in Trace", "Emit Audio Frames in Trace"};
    for (const char* t : traced) EXPECT_FALSE(box(pane, t)->isEnabled()) << t;
    box(pane, "Emit Trace")->click();
    for (const char* t : traced) EXPECT_TRUE(box(pane, t)->isEnabled()) << t;
}

TEST_F(DebuggingSettings, ThePortFieldStoresThePortItsTextNames) {
    DebuggingSettingsPane pane(prefs);
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"", 4317},   {"+8080", 8080},   {"-0", 0}, {"-1", 4317}, {"80a", 4317}, {"99999999999999999999", 4317},
        {"70000", 70000}, {"5000", 5000},
    };
    for (const auto& [text, port] : cases) {
        prefs.setTracePort(1);
        pane.tracePortField()->setText(text);
        emit pane.tracePortField()->textEdited(text);  // as typing it does
        EXPECT_EQ(prefs.tracePort(), port) << "\"" << text << "\"";
    }
    QTest::keyClicks(pane.traceHostField(), "x");
    EXPECT_EQ(prefs.traceHost(), pane.traceHostField()->text().toStdString());
}

TEST_F(DebuggingSettings, TheWidthMenuShowsTheStoredMultipleAndTheDropSliderStoresWholePercentages) {
    prefs.setMakeWidthMultipleOfValue(8);
    DebuggingSettingsPane pane(prefs);
    EXPECT_EQ(pane.widthMultipleMenu()->text(), "8");
    pane.widthMultipleMenu()->menu()->actions().at(1)->trigger();
    EXPECT_EQ(prefs.makeWidthMultipleOfValue(), 32);
    EXPECT_EQ(pane.widthMultipleMenu()->text(), "32");

    const std::pair<double, std::uint64_t> drops[] = {{100, 100}, {99.99, 99}, {37.9, 37}, {0, 0}, {250, 100}, {-3, 0}};
    for (const auto& [value, stored] : drops) {
        emit pane.dropSlider()->valueEdited(value);
        EXPECT_EQ(prefs.percentageOfAudioFramesToDrop(), stored) << value;
    }
    // The slider's end.
    pane.show();
    auto* slider = pane.dropSlider()->slider();
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(prefs.percentageOfAudioFramesToDrop(), 100u);
}

TEST_F(DebuggingSettings, RestartNotesComeAndGoWithTheirSettings) {
    DebuggingSettingsPane pane(prefs);
    pane.show();
    EXPECT_FALSE(pane.tracingNoteShown());
    box(pane, "Emit Trace")->click();
    EXPECT_TRUE(pane.tracingNoteShown());
    box(pane, "Emit Trace")->click();
    EXPECT_FALSE(pane.tracingNoteShown());

    const double start = prefs.defaultABLPoolSize();
    EXPECT_FALSE(pane.poolSizeNoteShown());
    prefs.setDefaultABLPoolSize(start + 20);
    EXPECT_TRUE(pane.poolSizeNoteShown());
    prefs.setDefaultABLPoolSize(start);
    EXPECT_FALSE(pane.poolSizeNoteShown());

    EXPECT_FALSE(pane.streamsNoteShown());
    box(pane, "Gather and show circular buffer statistics")->click();
    EXPECT_TRUE(pane.streamsNoteShown());
    box(pane, "Gather and show circular buffer statistics")->click();
    EXPECT_FALSE(pane.streamsNoteShown());
}

}  // namespace
}  // namespace dovovo
