#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"

using namespace dovovo;

namespace {
class BridgeTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    qtr::UserDefaults store{std::filesystem::path(dir.path().toStdString()) / "defaults.json"};
    Preferences prefs{store};
    double now = 100;
    PresetToHighlighterBridge bridge{prefs, [this] { return now; }};
    std::optional<bool> selected = true, recording = false;
    void wire() {
        bridge.connect([this] { return selected; }, [this] { return recording; });
    }
    static qtr::RectWithBacking rect(double x) { return {qtr::Rect(x, 0, 10, 10), 1.0, false}; }
};
}  // namespace

TEST_F(BridgeTest, OverridesAreCurrentForLessThanOneSecond) {
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    EXPECT_EQ(bridge.currentRectOverrides(), std::nullopt) << "no store";
    wire();
    bridge.setOverride(a, rect(1));
    now = 100.5;
    bridge.setOverride(b, rect(2));
    EXPECT_EQ(bridge.currentRectOverrides()->size(), 2u);
    now = 101.0;  // a is exactly 1.0 s old
    auto current = *bridge.currentRectOverrides();
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(current.begin()->first, b);
    bridge.setOverride(a, rect(3));  // moved: current again
    EXPECT_EQ(bridge.currentRectOverrides()->at(a), rect(3));
    bridge.clearOverride(a);
    EXPECT_EQ(bridge.currentRectOverrides()->count(a), 0u);
    selected = false;
    EXPECT_EQ(bridge.currentRectOverrides(), std::nullopt) << "no selected preset";
    selected = true;
    bridge.clearAllOverrides();
    EXPECT_TRUE(bridge.currentRectOverrides()->empty());
}

TEST_F(BridgeTest, VisibilityFollowsThePreferenceOfTheRecordingStatus) {
    struct Case {
        std::optional<bool> recording;
        bool inPreview, duringRecording, expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, true, false, true}, {std::nullopt, false, true, false}, {false, true, false, true},
        {false, false, true, false},       {true, true, false, false},         {true, false, true, true},
    };
    wire();
    for (const auto& c : cases) {
        recording = c.recording;
        prefs.setShowHighlightInPreview(c.inPreview);
        prefs.setShowHighlightDuringRecording(c.duringRecording);
        EXPECT_EQ(bridge.shouldShowHighlights(), c.expected)
            << "recording " << (c.recording ? (*c.recording ? "active" : "idle") : "unknown");
    }
}

TEST_F(BridgeTest, ColourIsThePreviewOrTheRecordingColour) {
    EXPECT_EQ(bridge.currentColor(), prefs.previewHighlightInterfaceColor());
    wire();
    prefs.setRecordingHighlightInterfaceColor(QColor(0, 0, 255));
    recording = true;
    EXPECT_EQ(bridge.updateColor(), QColor(0, 0, 255));
    recording = false;
    EXPECT_EQ(bridge.updateColor(), prefs.previewHighlightInterfaceColor());
    prefs.setPreviewHighlightColor(QByteArray("broken"));
    EXPECT_EQ(bridge.updateColor(), ColorComponents::previewFallback().color());
}
