#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <QTest>

#include "Dovovo6/Models2/Keypress/RecordingShortcuts.h"
#include "Dovovo6/Views/Settings/Shortcuts/ShortcutsSettingsPane.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"

namespace dovovo {
namespace {

// Records what the pane asks; combinations in `held` belong to another application.
class FakeRegistrar final : public ShortcutRegistrar {
public:
    void disable(const std::string& name) override { calls.push_back("disable " + name); }
    std::optional<std::string> enable(const std::string& name) override {
        calls.push_back("enable " + name);
        return std::nullopt;
    }
    std::optional<std::string> heldElsewhere(const QKeySequence& keys) override {
        const auto text = keys.toString(QKeySequence::PortableText).toStdString();
        if (held.count(text)) return text + " is held by another application";
        return std::nullopt;
    }
    std::vector<std::string> calls;
    std::set<std::string> held;
};

class ShortcutsPane : public ::testing::Test {
protected:
    void SetUp() override { qtr::uitest::ensureApplication(); }
    ShortcutRecorder* row(ShortcutsSettingsPane& pane, const std::string& name) {
        for (auto* r : pane.recorders())
            if (r->name() == name) return r;
        return nullptr;
    }
    std::optional<std::string> stored(const std::string& name) {
        auto v = defaults.object(shortcutStorageKey(name));
        if (!v || !v->is_string()) return std::nullopt;
        return v->get<std::string>();
    }
    QTemporaryDir dir;
    qtr::UserDefaults defaults{std::filesystem::path(dir.filePath("defaults.json").toStdString())};
    FakeRegistrar registrar;
};

TEST_F(ShortcutsPane, SixRowsInOrderTheShortcutsAreTakenAwayWhileShownAndGivenBackAfter) {
    ShortcutsSettingsPane pane(&registrar, defaults);
    std::vector<std::string> names;
    for (auto* r : pane.recorders()) names.push_back(r->name());
    const std::vector<std::string> order = {"startRecording",  "stopRecording",   "abortRecording",
                                            "pauseRecording", "resumeRecording", "showControlPanel"};
    EXPECT_EQ(names, order);
    EXPECT_EQ(row(pane, "abortRecording")->text(), "Record Shortcut") << "empty until recorded";
    pane.show();
    std::vector<std::string> expected;
    for (const auto& n : order) expected.push_back("disable " + n);
    EXPECT_EQ(registrar.calls, expected);
    EXPECT_TRUE(pane.shortcutsSuspended());
    registrar.calls.clear();
    pane.hide();
    expected.clear();
    for (const auto& n : order) expected.push_back("enable " + n);
    EXPECT_EQ(registrar.calls, expected);
}

TEST_F(ShortcutsPane, ARecordedCombinationIsStoredEscapeCancelsBackspaceClears) {
    ShortcutsSettingsPane pane(&registrar, defaults);
    pane.show();
    auto* stop = row(pane, "stopRecording");
    stop->click();
    ASSERT_TRUE(stop->isRecording());
    QTest::keyClick(stop, Qt::Key_Escape);
    EXPECT_FALSE(stop->isRecording());
    EXPECT_EQ(stored("stopRecording"), std::nullopt) << "cancelled: nothing stored";
    stop->click();
    QTest::keyClick(stop, Qt::Key_Control, Qt::ControlModifier);  // modifiers alone record nothing yet
    EXPECT_TRUE(stop->isRecording());
    QTest::keyClick(stop, Qt::Key_9, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored("stopRecording"), "Ctrl+Shift+9");
    EXPECT_EQ(pane.assigned("stopRecording"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_9));
    auto* start = row(pane, "startRecording");
    start->click();
    QTest::keyClick(start, Qt::Key_Backspace);
    EXPECT_EQ(stored("startRecording"), "");
    EXPECT_TRUE(pane.assigned("startRecording").isEmpty());
    EXPECT_EQ(start->text(), "Record Shortcut");
}

TEST_F(ShortcutsPane, WithShiftHeldTheKeyIsStoredNotItsShiftedSymbol) {
    ShortcutsSettingsPane pane(&registrar, defaults);
    pane.show();
    auto* stop = row(pane, "stopRecording");
    struct Case {
        Qt::Key reported;
        const char* stored;
    };
    for (const auto& c : std::vector<Case>{{Qt::Key_ParenLeft, "Ctrl+Shift+9"},
                                           {Qt::Key_Exclam, "Ctrl+Shift+1"},
                                           {Qt::Key_Greater, "Ctrl+Shift+."},
                                           {Qt::Key_P, "Ctrl+Shift+P"}}) {
        defaults.set(shortcutStorageKey("startRecording"), "");  // nothing of the six in the way
        defaults.set(shortcutStorageKey("showControlPanel"), "");
        defaults.set(shortcutStorageKey("pauseRecording"), "");
        stop->click();
        QTest::keyClick(stop, c.reported, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(stored("stopRecording"), c.stored) << c.stored;
    }
}

TEST_F(ShortcutsPane, ACombinationOfAnotherRowIsRefusedAndOneHeldElsewhereIsKeptButNamed) {
    registrar.held.insert("Ctrl+Shift+8");
    ShortcutsSettingsPane pane(&registrar, defaults);
    pane.show();
    auto* stop = row(pane, "stopRecording");
    stop->click();
    QTest::keyClick(stop, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);  // "Start Recording" has it
    EXPECT_EQ(stored("stopRecording"), std::nullopt);
    EXPECT_EQ(pane.assigned("stopRecording"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_2)) << "the old one stays";
    EXPECT_TRUE(pane.note("stopRecording")->isVisible());
    EXPECT_TRUE(pane.note("stopRecording")->text().contains("Start Recording"));

    stop->click();
    QTest::keyClick(stop, Qt::Key_8, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored("stopRecording"), "Ctrl+Shift+8");
    EXPECT_TRUE(pane.note("stopRecording")->text().contains("is held by another application"));
}

TEST_F(ShortcutsPane, ARowWhoseStoredCombinationIsHeldElsewhereSaysSoWhenShown) {
    defaults.set(shortcutStorageKey("pauseRecording"), "Ctrl+Shift+P");
    registrar.held.insert("Ctrl+Shift+P");
    ShortcutsSettingsPane pane(&registrar, defaults);
    pane.show();
    EXPECT_TRUE(pane.note("pauseRecording")->isVisible());
    EXPECT_FALSE(pane.note("startRecording")->isVisible());
}

}  // namespace
}  // namespace dovovo
