// The application's windows, the recording menus and the tray item, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QMenuBar>
#include <QMessageBox>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTest>

#include "Dovovo6/App/tests/ShellTestSupport.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Views/Recording/ControlPopover.h"
#include "Dovovo6/Views/Recording/RecordingHistoryViews.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Windows/AboutCommand.h"
#include "Dovovo6/Windows/ApplicationWindows.h"
#include "Dovovo6/Windows/MenuBarExtra.h"
#include "Dovovo6/Windows/RecordingMenu.h"
#include "Dovovo6/Windows/ShellMenus.h"
#include "Dovovo6/Views/Settings/SettingsWindow.h"
#include "QTRShared2/AskPermissions/AskPermissionUI.h"
#include "QTRShared2/AskPermissions/tests/EndPermissionProbes.h"
#include "QTRShared2/Views/Kit/Windows.h"
#include "QTRShared2/Views/WindowHelpers.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRShared2/Utils/Statistics.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"
#include "QTRVideo2/Writing/Views/TrimView.h"

namespace dovovo::testing {
namespace {

class WindowsTest : public ShellTest {
protected:
    // The windows deliver in real time.
    WindowsTest() : ShellTest(Clock::realTime) {}
    void SetUp() override {
        ShellTest::SetUp();
        defaults = std::make_unique<qtr::UserDefaults>(std::filesystem::path(dir.path().toStdString()) / "defaults.json");
        prefs = std::make_unique<Preferences>(*defaults);
        context.optionalStore()->setUndoManager(std::make_shared<UndoManager>());
    }
    void TearDown() override {
        windows.reset();
        settle();
        prefs.reset();
        defaults.reset();
        ShellTest::TearDown();
    }
    ApplicationWindows& makeWindows() {
        windows = std::make_unique<ApplicationWindows>(windowSources(context), *prefs, ApplicationWindows::Options{false});
        return *windows;
    }
    // Runs the deletions and posted work queued, and what that queues in turn, to the end.
    void settle() { EXPECT_TRUE(qtr::uitest::drain()) << "the main queue never ran dry"; }
    // A two-second 320x180 movie in the test's folder.
    QString makeClip() {
        const QString source = dir.filePath("clip.mp4");
        const int rc = QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30",
                                                    "-t", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", source});
        return rc == 0 ? source : QString();
    }
    // Opens the trim window on a movie, waits for its player to hold it, sets the range and
    // returns the view and its export button (null when either is missing).
    struct OpenTrim {
        qtr::TrimView* view = nullptr;
        QPushButton* exportButton = nullptr;
    };
    OpenTrim openTrim(ApplicationWindows& w, const QString& source, double inSeconds, double outSeconds) {
        OpenTrim open;
        w.showTrimWindow(source);
        if (!w.trimWindowController) return open;
        open.view = w.trimWindowController->window()->findChild<qtr::TrimView*>();
        if (!open.view || !waitFor([&] { return open.view->player()->hasMovie(); })) return open;
        open.view->model().setInPoint(qtr::platform::MediaTime::fromSeconds(inSeconds));
        open.view->model().setOutPoint(qtr::platform::MediaTime::fromSeconds(outSeconds));
        for (auto* b : open.view->findChildren<QPushButton*>())
            if (b->objectName() == "Export Trimmed Video") open.exportButton = b;
        return open;
    }
    static std::vector<QWidget*> windowsTitled(const QString& title, bool visibleOnly) {
        std::vector<QWidget*> found;
        for (auto* w : QApplication::topLevelWidgets())
            if (w->windowTitle() == title && (!visibleOnly || w->isVisible())) found.push_back(w);
        return found;
    }
    void setStatus(RecordingStatus s) {
        context.optionalGlobalRecordingStore()->dispatch(
            V6RecordingAction(V6RecordingAction::RecordStateChanged{s}));
    }

    std::unique_ptr<qtr::UserDefaults> defaults;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<ApplicationWindows> windows;
};

TEST(WindowTagsTest, TagsComeFromTheirRawValuesOnly) {
    const std::vector<std::pair<int, std::optional<WindowTags>>> cases{
        {0, WindowTags::mainAppWindow}, {1, WindowTags::controlPanel},  {2, WindowTags::recordingPreview},
        {3, WindowTags::statistics},    {4, WindowTags::presetDebugging}, {5, std::nullopt},
        {-1, std::nullopt},             {1000, std::nullopt}};
    for (const auto& [raw, tag] : cases) EXPECT_EQ(windowTagFromRawValue(raw), tag) << raw;
}

TEST_F(WindowsTest, ControlPanelKeepsItsLevelAndNeverTakesTheFocus) {
    ControlPanelWindow panel;
    panel.setLevel(3);
    panel.setMovableByWindowBackground(false);
    EXPECT_EQ(panel.level(), 1000);
    EXPECT_TRUE(panel.isMovableByWindowBackground());
    EXPECT_FALSE(panel.canBecomeKey());
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(panel.tag, WindowTags::controlPanel);
}

// Which items each status enables, in the tray menu (the File menu shares the group), the
// Quit item with its help text, and the delegate's validation by tag.
TEST_F(WindowsTest, RecordingItemsFollowTheStatus) {
    struct Row {
        std::optional<RecordingStatus> status;  // none: no recording store yet
        std::vector<int> enabledItems;          // tags among 100, 101, 106, 107, 102
        bool quitEnabled;
        std::vector<int> validTags;             // among 100...108
    };
    using S = RecordingStatus;
    const std::vector<Row> rows{
        {std::nullopt, {100}, true, {100, 101, 102, 103, 104, 105, 106, 107, 108}},
        {S::notRecording, {100}, true, {100, 103, 104, 105, 108}},
        {S::waitingToStart, {101}, true, {101, 103, 104, 105, 108}},
        {S::countdown, {101, 106, 102}, false, {101, 102, 103, 104, 105, 106, 108}},
        {S::starting, {101, 106, 102}, false, {101, 102, 103, 104, 105, 106, 108}},
        {S::recording, {101, 106, 102}, false, {101, 102, 103, 104, 105, 106, 108}},
        {S::paused, {101, 107, 102}, false, {101, 102, 103, 104, 105, 107, 108}},
        {S::finishing, {100}, true, {100, 103, 104, 105, 108}},
    };
    auto store = context.optionalGlobalRecordingStore();
    // What the tray and the validation read: no store for the first row, then the context's.
    std::shared_ptr<V6VideoRecordingStore> recording;
    for (const auto& row : rows) {
        const std::string name = row.status ? caseName(*row.status) : "no store";
        Dovovo6MenuBarExtra tray(context.appDelegate, recording,
                             [this] { SettingsWindow::showShared(context.settingsHost()); }, [] {});
        if (row.status) {
            recording = store;
            tray.recordingState().follow(store);
            setStatus(*row.status);
        } else {
            recording = nullptr;
        }
        ASSERT_TRUE(waitFor([&] { return tray.recordingState().state().recordingState == row.status.value_or(S::notRecording); }))
            << name;
        for (int tag : {100, 101, 106, 107, 102}) {
            const bool expected = std::find(row.enabledItems.begin(), row.enabledItems.end(), tag) != row.enabledItems.end();
            EXPECT_EQ(tray.recordingItems()->item(tag)->isEnabled(), expected) << name << " item " << tag;
        }
        EXPECT_TRUE(tray.recordingItems()->toggleControlPanelItem()->isEnabled()) << name;
        EXPECT_EQ(tray.quitItem()->isEnabled(), row.quitEnabled) << name;
        EXPECT_EQ(tray.quitItem()->toolTip().toStdString(),
                  row.quitEnabled ? "Quit app" : "Please stop recording before quitting app")
            << name;
        for (int tag = 100; tag <= 108; ++tag) {
            const bool expected = std::find(row.validTags.begin(), row.validTags.end(), tag) != row.validTags.end();
            EXPECT_EQ(validateMenuItem(recording, tag), expected) << name << " tag " << tag;
        }
        EXPECT_EQ(tray.symbolName(), statusSymbolName(row.status.value_or(S::notRecording)));
    }
}

TEST_F(WindowsTest, TheGroupHasItsOrderTitlesAndShortcuts) {
    QMenu menu;
    RecordingStateProxy proxy;
    RecordingMenuItems items(context.appDelegate, &menu, proxy);
    QStringList titles;
    for (auto* a : menu.actions()) titles << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(titles.join("|").toStdString(),
              "Start Recording|Stop Recording|-|Pause Recording|Resume Recording|-|Abort Recording|-|"
              "Toggle Control Panel|-");
    EXPECT_EQ(items.item(100)->shortcut(), QKeySequence("Ctrl+Shift+1"));
    EXPECT_EQ(items.item(101)->shortcut(), QKeySequence("Ctrl+Shift+2"));
    EXPECT_TRUE(items.item(102)->shortcut().isEmpty());

    Dovovo6MenuBarExtra tray(context.appDelegate, context.optionalGlobalRecordingStore(),
                             [this] { SettingsWindow::showShared(context.settingsHost()); }, [] {});
    QAction* settings = nullptr;
    for (auto* a : tray.menu()->actions())
        if (qtr::menuTag(a) == menutag::settings) settings = a;
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->text(), "Settings...");
    settings->trigger();
    bool shown = false;
    for (auto* w : QApplication::topLevelWidgets()) shown = shown || (qobject_cast<SettingsWindow*>(w) && w->isVisible());
    EXPECT_TRUE(shown);
    qtr::AskPermissionUI::waitForPendingReads();  // the permission tab's probes end before the test
}

TEST_F(WindowsTest, ItemsSendTheirActionOnlyToADelegateThatExists) {
    addPreset("P");
    auto renderer = installRenderer();
    QMenu menu;
    RecordingStateProxy proxy;
    proxy.follow(context.optionalGlobalRecordingStore());
    RecordingMenuItems items(context.appDelegate, &menu, proxy);
    context.appDelegate = nullptr;
    items.item(menutag::startRecording)->trigger();
    settle();
    EXPECT_TRUE(renderer->events.empty());
    EXPECT_EQ(status(), RecordingStatus::notRecording);

    context.appDelegate = delegate.get();
    items.item(menutag::startRecording)->trigger();
    ASSERT_TRUE(waitFor([&] { return proxy.state().recordingState == RecordingStatus::recording; }));
    ASSERT_TRUE(items.item(menutag::stopRecording)->isEnabled());
    items.item(menutag::stopRecording)->trigger();
    ASSERT_TRUE(waitFor([&] { return status() == RecordingStatus::notRecording; }));
    EXPECT_EQ(renderer->events, (std::vector<std::string>{"enterCountdown", "startRecording", "stopRecording",
                                                          "stopRecording done"}));
}

// The proxy follows only the store given last: a value the earlier store publishes later
// reaches nobody.
TEST_F(WindowsTest, TheProxyFollowsOnlyTheLatestStore) {
    auto first = std::make_shared<V6VideoRecordingStore>();
    auto second = std::make_shared<V6VideoRecordingStore>();
    RecordingStateProxy proxy;
    int changes = 0;
    QObject::connect(&proxy, &RecordingStateProxy::stateChanged, [&] { ++changes; });
    proxy.follow(first);
    first->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::recording}));
    ASSERT_TRUE(waitFor([&] { return proxy.state().recordingState == RecordingStatus::recording; }));
    proxy.follow(second);
    ASSERT_TRUE(waitFor([&] { return proxy.state().recordingState == RecordingStatus::notRecording; }));
    const int before = changes;
    first->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::paused}));
    settle();
    EXPECT_EQ(proxy.state().recordingState, RecordingStatus::notRecording);
    EXPECT_EQ(changes, before);
    second->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{RecordingStatus::paused}));
    ASSERT_TRUE(waitFor([&] { return proxy.state().recordingState == RecordingStatus::paused; }));
}

TEST(StatusImageTest, LabelTimesWhileRecordingPausedAndWaiting) {
    using T = MediaTime;
    V6VideoRecordingState s;
    const T start{10'000, 1000};
    auto label = [](const T& t) { return qtr::MediaTimeExtensions::hhmmssLabel(t); };
    // No start yet: an invalid time.
    EXPECT_EQ(label(statusLabelTime(s, T{500'000, 1000}, std::nullopt)), "00:00");

    s.recordingState = RecordingStatus::recording;
    s.recordingStartedAtTime = start;
    s.recordingTotalPauseTime = T{5'000, 1000};
    EXPECT_EQ(label(statusLabelTime(s, T{100'000, 1000}, std::nullopt)), "01:25");

    // Paused 65 s in: the time stands still however late it is read.
    s.recordingState = RecordingStatus::paused;
    s.recordingIsPaused = true;
    s.recordingPausedAtTime = T{80'000, 1000};
    for (std::int64_t now : {80'000, 200'000, 9'000'000})
        EXPECT_EQ(label(statusLabelTime(s, T{now, 1000}, std::nullopt)), "01:05") << now;

    s = V6VideoRecordingState{};
    s.recordingState = RecordingStatus::waitingToStart;
    EXPECT_EQ(label(statusLabelTime(s, T{1, 1}, 42)), "00:42");
    EXPECT_EQ(label(statusLabelTime(s, T{1, 1}, 3725)), "01:02:05");
    EXPECT_EQ(label(statusLabelTime(s, T{1, 1}, std::nullopt)), "00:00");
}

// The image holds the symbol of its status in the symbol's place, and the two lines of text.
TEST(StatusImageTest, EachStatusDrawsItsSymbol) {
    qtr::testing::ensureApp();
    using S = RecordingStatus;
    const std::vector<std::pair<S, std::string>> table{
        {S::notRecording, "circle"},          {S::waitingToStart, "timer.circle"},
        {S::countdown, "ellipsis.circle.fill"}, {S::starting, "circle.circle.fill"},
        {S::recording, "circle.circle.fill"}, {S::paused, "pause.circle.fill"},
        {S::finishing, "recordingtape.circle"}};
    const QRect place = statusImageSymbolRect();
    QImage notRecording;
    for (const auto& [status, symbol] : table) {
        EXPECT_EQ(statusSymbolName(status), symbol);
        const QImage image = makeStatusImage(MediaTime{61, 1}, status);
        ASSERT_EQ(image.size(), QSize(65, 22));
        const QImage expected =
            qtr::SymbolRegistry::shared().image(symbol, place.width(), Qt::black).convertToFormat(image.format());
        const QImage drawn = image.copy(place);
        int different = 0;
        for (int y = 0; y < place.height(); ++y)
            for (int x = 0; x < place.width(); ++x)
                different += std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(expected.pixel(x, y))) > 8;
        EXPECT_LE(different, 2) << symbol;
        if (status == S::notRecording) notRecording = drawn;
        if (symbol != "circle") {
            EXPECT_NE(drawn, notRecording) << symbol;
        }
        // Text left of the symbol, in both lines.
        auto inked = [&](QRect r) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    if (qAlpha(image.pixel(x, y)) > 64) return true;
            return false;
        };
        EXPECT_TRUE(inked(QRect(5, 1, 40, 10))) << "product name";
        EXPECT_TRUE(inked(QRect(5, 12, 40, 10))) << "time";
    }
    // An invalid time draws as "00:00": the same picture as zero.
    EXPECT_EQ(makeStatusImage(MediaTime::invalid(), S::recording), makeStatusImage(MediaTime{0, 1}, S::recording));
    EXPECT_NE(makeStatusImage(MediaTime{61, 1}, S::recording), makeStatusImage(MediaTime{0, 1}, S::recording));
}

TEST_F(WindowsTest, TogglingTheControlPanelTwiceLeavesItHiddenAndMakesANewOneNextTime) {
    auto& w = makeWindows();
    w.toggleControlPanel();
    ASSERT_TRUE(w.controlPanelWindowController);
    QPointer<QWidget> first = w.controlPanelWindowController->window();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->windowTitle(), "Dovovo v6 Control Panel");
    EXPECT_TRUE(prefs->controlPanelIsShowing());
    w.toggleControlPanel();
    EXPECT_FALSE(w.controlPanelWindowController);
    EXPECT_FALSE(prefs->controlPanelIsShowing());
    settle();
    EXPECT_TRUE(first.isNull());
    w.toggleControlPanel();
    ASSERT_TRUE(w.controlPanelWindowController);
    EXPECT_TRUE(w.controlPanelWindowController->window()->isVisible());
    EXPECT_EQ(windowsTitled("Dovovo v6 Control Panel", false).size(), 1u);
}

TEST_F(WindowsTest, ClosingThePreviewOrThePanelTurnsItsPreferenceOff) {
    auto& w = makeWindows();
    w.installObservers();
    prefs->setShowPreviewInSimpleMode(true);
    prefs->setControlPanelIsShowing(true);
    ASSERT_TRUE(w.recordingPreviewWindowController && w.controlPanelWindowController);
    QPointer<QWidget> preview = w.recordingPreviewWindowController->window();
    QPointer<QWidget> panel = w.controlPanelWindowController->window();
    EXPECT_TRUE(preview->close());
    EXPECT_TRUE(panel->close());
    EXPECT_FALSE(prefs->showPreviewInSimpleMode());
    EXPECT_FALSE(prefs->controlPanelIsShowing());
    EXPECT_FALSE(w.recordingPreviewWindowController);
    EXPECT_FALSE(w.controlPanelWindowController);
    settle();
    EXPECT_TRUE(preview.isNull() && panel.isNull());
}

TEST_F(WindowsTest, QuickFlipsOfAWindowPreferenceEndInTheLastStateWithOneWindow) {
    auto& w = makeWindows();
    w.installObservers();
    for (bool last : {true, false}) {
        for (int i = 0; i < 10; ++i) prefs->setControlPanelIsShowing(i % 2 == 0);
        prefs->setControlPanelIsShowing(last);
        settle();
        EXPECT_EQ(prefs->controlPanelIsShowing(), last);
        EXPECT_EQ(windowsTitled("Dovovo v6 Control Panel", true).size(), last ? 1u : 0u);
        EXPECT_EQ(windowsTitled("Dovovo v6 Control Panel", false).size(), last ? 1u : 0u);
        EXPECT_EQ(static_cast<bool>(w.controlPanelWindowController), last);
    }
}

TEST_F(WindowsTest, AdvancedModeClosesAVisiblePreviewAndTurnsItsPreferenceOff) {
    auto& w = makeWindows();
    w.installObservers();
    auto store = context.optionalStore();
    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::simple}));
    prefs->setShowPreviewInSimpleMode(true);
    ASSERT_TRUE(w.recordingPreviewWindowController);
    EXPECT_TRUE(w.recordingPreviewWindowController->window()->isVisible());
    EXPECT_TRUE(store->getState().ui.simpleViewPreviewShowing);

    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::advanced}));
    ASSERT_TRUE(waitFor([&] { return !prefs->showPreviewInSimpleMode(); }));
    EXPECT_FALSE(w.recordingPreviewWindowController);
    EXPECT_TRUE(windowsTitled("Preview & Layout", true).empty());
    EXPECT_TRUE(waitFor([&] { return store->getState().ui.proViewPreviewShowing; }));
    EXPECT_FALSE(store->getState().ui.simpleViewPreviewShowing);

    store->dispatch(PresetStoreAction(PresetStoreAction::SetViewMode{PresetMode::simple}));
    EXPECT_TRUE(waitFor([&] { return !store->getState().ui.proViewPreviewShowing; }));
    EXPECT_TRUE(windowsTitled("Preview & Layout", true).empty());
    EXPECT_FALSE(prefs->showPreviewInSimpleMode());
}

TEST_F(WindowsTest, UndoInThePreviewWindowUndoesTheStoresLastStep) {
    auto& w = makeWindows();
    w.showRecordingPreview(true);
    auto* window = w.recordingPreviewWindowController->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto store = context.optionalStore();
    const auto before = store->getState().presets.presets.size();
    Preset added("Added");
    PresetStoreAction add(PresetStoreAction::Add{added});
    store->performUndoableDispatch(&add, "Add Preset", store->createUndoToken());
    ASSERT_EQ(store->getState().presets.presets.size(), before + 1);
    ASSERT_TRUE(store->undoManager()->canUndo());
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(store->getState().presets.presets.size(), before);
    QTest::keyClick(window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(store->getState().presets.presets.size(), before + 1);
}

TEST_F(WindowsTest, DeveloperWindowsAreReusedAndKeepTheirPreferenceWhenClosed) {
    auto& w = makeWindows();
    w.installObservers();
    prefs->setShowClockDebugging(true);
    ASSERT_TRUE(w.clockDebuggingWindowController);
    QPointer<QWidget> clocks = w.clockDebuggingWindowController->window();
    EXPECT_EQ(clocks->windowTitle(), "Clock Debugging");
    EXPECT_TRUE(clocks->close());  // the close button
    EXPECT_TRUE(prefs->showClockDebugging());
    prefs->setShowClockDebugging(false);
    prefs->setShowClockDebugging(true);
    settle();
    ASSERT_FALSE(clocks.isNull());
    EXPECT_EQ(w.clockDebuggingWindowController->window(), clocks.data());
    EXPECT_TRUE(clocks->isVisible());

    prefs->setShowStatisticsView(true);
    EXPECT_TRUE(qtr::Statistics::shared().enabled.load());
    prefs->setShowStatisticsView(false);
    EXPECT_FALSE(qtr::Statistics::shared().enabled.load());
    ASSERT_TRUE(w.statsWindowController);
    EXPECT_FALSE(w.statsWindowController->window()->isVisible());

    // Under the test runner none of them is made.
    ApplicationWindows quiet(windowSources(context), *prefs, ApplicationWindows::Options{true});
    quiet.showPresetDebuggingWindow();
    quiet.showStoreState();
    EXPECT_FALSE(quiet.presetDebuggingWindowController);
    EXPECT_FALSE(quiet.storeStateWindowController);
}

// Preset Debugging made as narrow as it goes keeps every line and button of its panels above
// the preset's own (scrolling) part at its whole width.
TEST_F(WindowsTest, PresetDebuggingIsNeverNarrowerThanItsTopPanelsLines) {
    auto& w = makeWindows();
    w.showPresetDebuggingWindow();
    ASSERT_TRUE(w.presetDebuggingWindowController);
    QWidget* window = w.presetDebuggingWindowController->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    for (const QSize asked : {QSize(300, 700), QSize(1, 1)}) {
        window->resize(asked);
        settle();
        QWidget* scrolling = nullptr;
        for (auto* area : window->findChildren<QAbstractScrollArea*>())
            if (area->objectName() == "PresetDebuggingView") scrolling = area;
        ASSERT_TRUE(scrolling);
        int checked = 0;
        for (auto* control : window->findChildren<QWidget*>()) {
            auto* label = qobject_cast<QLabel*>(control);
            auto* button = qobject_cast<QAbstractButton*>(control);
            if ((!label && !button) || !control->isVisibleTo(window) || scrolling->isAncestorOf(control)) continue;
            if (label && label->text().isEmpty()) continue;
            const QString text = label ? label->text() : button->text();
            EXPECT_GE(control->width(), control->sizeHint().width()) << text.toStdString() << " at " << window->width();
            EXPECT_LE(control->mapTo(window, QPoint(control->width(), 0)).x(), window->width()) << text.toStdString();
            ++checked;
        }
        EXPECT_GT(checked, 10) << "the top panels' lines are there";
    }
}

TEST_F(WindowsTest, TheAboutBoxIsOneWindowReusedAndCentred) {
    auto& w = makeWindows();
    QMainWindow main;
    auto* help = main.menuBar()->addMenu("&Help");
    help->addAction("Show Countdown Timer");
    auto* about = installAboutCommand(main.menuBar(), [&w] { w.showAboutBox(); });
    EXPECT_EQ(installAboutCommand(main.menuBar(), [] {}), about);
    EXPECT_EQ(about->text(), "About Dovovo v6");
    EXPECT_EQ(help->actions().front(), about);
    int abouts = 0;
    for (auto* a : help->actions()) abouts += a->text().startsWith("About") ? 1 : 0;
    EXPECT_EQ(abouts, 1);

    about->trigger();
    ASSERT_TRUE(w.aboutBoxWindowController);
    QWidget* box = w.aboutBoxWindowController->window();
    EXPECT_EQ(box->windowTitle(), "About Dovovo v6");
    box->move(0, 0);
    about->trigger();
    EXPECT_EQ(w.aboutBoxWindowController->window(), box);
    EXPECT_EQ(windowsTitled("About Dovovo v6", false).size(), 1u);
    const QPoint centre = box->frameGeometry().center(), screen = box->screen()->availableGeometry().center();
    EXPECT_LE((centre - screen).manhattanLength(), 2);
}

TEST_F(WindowsTest, ASuccessfulTrimClosesItsWindowAndListsTheNewMovie) {
    auto& w = makeWindows();
    const QString source = dir.filePath("Recording.mov"), trimmed = dir.filePath("Recording_1.mov");
    w.showTrimWindow(source);
    ASSERT_TRUE(w.trimWindowController);
    QPointer<QWidget> window = w.trimWindowController->window();
    EXPECT_GE(window->minimumWidth(), 1280);
    EXPECT_GE(window->minimumHeight(), 720);
    const auto before = context.recordingHistory()->getState().recordings.size();
    w.trimSucceeded(trimmed);
    EXPECT_FALSE(w.trimWindowController);
    ASSERT_TRUE(waitFor([&] { return context.recordingHistory()->getState().recordings.size() == before + 1; }));
    const auto added = context.recordingHistory()->getState().recordings.back();
    EXPECT_EQ(added.url.url(), QUrl::fromLocalFile(trimmed));
    EXPECT_FALSE(added.requiresResoultion);
    settle();
    EXPECT_TRUE(window.isNull());
    // Its window gone, a notice says that the movie was written, and where; one at a time.
    QPointer<QMessageBox> notice = qobject_cast<QMessageBox*>(w.trimNotice());
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), "The trimmed movie was written");
    EXPECT_EQ(notice->informativeText(), trimmed);
    w.trimSucceeded(dir.filePath("Recording_2.mov"));
    settle();
    EXPECT_TRUE(notice.isNull());
    ASSERT_TRUE(w.trimNotice());
    EXPECT_EQ(qobject_cast<QMessageBox*>(w.trimNotice())->informativeText(), dir.filePath("Recording_2.mov"));
    w.trimNotice()->close();
}

// Escape closes the trim window as its close button does.
TEST_F(WindowsTest, EscapeClosesTheTrimWindow) {
    auto& w = makeWindows();
    w.showTrimWindow(dir.filePath("Recording.mov"));
    ASSERT_TRUE(w.trimWindowController);
    QWidget* window = w.trimWindowController->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(window->isVisible());
}

// Nor over the recording history's popover (opened from the main window's toolbar): it makes
// way while the popover is open over it, and comes back once it has closed.
TEST_F(WindowsTest, TheControlPanelMakesWayForTheHistoryPopoverAndComesBack) {
    auto& w = makeWindows();
    w.showControlPanel();
    ASSERT_TRUE(w.controlPanelWindowController);
    QWidget* panel = w.controlPanelWindowController->window();
    settle();
    const QPoint home = panel->pos();
    RecordingControls controls;
    controls.history = context.recordingHistory();
    QWidget toolbar;
    auto* button = new RecordingHistoryButton(controls, RecordingFileActions{}, true, &toolbar);
    toolbar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&toolbar));
    button->click();
    ASSERT_TRUE(waitFor([&] { return button->popover()->isOpen(); }));
    QWidget* popover = button->popover();
    // Wherever the toolbar went, the popover is then moved over the panel, as one opened
    // from a main window behind the panel lies.
    popover->move(panel->frameGeometry().topLeft());
    ASSERT_TRUE(waitFor([&] { return popover->frameGeometry().intersects(panel->frameGeometry()); }));
    const auto madeWay = [&] {
        return !popover->frameGeometry().intersects(panel->frameGeometry()) ||
               !(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    };
    EXPECT_TRUE(waitFor(madeWay));
    EXPECT_TRUE(panel->isVisible());
    button->popover()->close();
    EXPECT_TRUE(waitFor([&] { return panel->pos() == home && (panel->windowFlags() & Qt::WindowStaysOnTopHint); }));
    EXPECT_TRUE(panel->isVisible());
}

// The control panel does not stay over the trim window: it moves aside, or with no room
// beside it goes below it, and comes back once the trim window is gone.
TEST_F(WindowsTest, TheControlPanelMakesWayForTheTrimWindowAndComesBack) {
    auto& w = makeWindows();
    w.showControlPanel();
    ASSERT_TRUE(w.controlPanelWindowController);
    QWidget* panel = w.controlPanelWindowController->window();
    settle();
    const QPoint home = panel->pos();
    ASSERT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    w.showTrimWindow(dir.filePath("Recording.mov"));
    ASSERT_TRUE(w.trimWindowController);
    QWidget* trim = w.trimWindowController->window();
    ASSERT_TRUE(trim->frameGeometry().intersects(panel->frameGeometry())) << "the trim window opens over the panel";
    const auto madeWay = [&] {
        return !trim->frameGeometry().intersects(panel->frameGeometry()) ||
               !(panel->windowFlags() & Qt::WindowStaysOnTopHint);
    };
    EXPECT_TRUE(waitFor(madeWay));
    EXPECT_TRUE(panel->isVisible());
    w.trimWindowController->close();
    EXPECT_TRUE(waitFor([&] { return panel->pos() == home && (panel->windowFlags() & Qt::WindowStaysOnTopHint); }));
    EXPECT_TRUE(panel->isVisible());
}

// A kept frame off every screen is pulled whole onto the nearest screen with its size; a
// corrupt one is ignored.
TEST_F(WindowsTest, KeptPreviewFramesOffScreenOrCorruptFollowTheKitsRule) {
    auto& standard = qtr::UserDefaults::standard();
    const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
    for (const std::string kept : {"50000 50000 800 600", "not a frame"}) {
        standard.set("NSWindow Frame RecordPreview", kept);
        auto& w = makeWindows();
        w.showRecordingPreview(true);
        ASSERT_TRUE(w.recordingPreviewWindowController);
        const QRect frame = w.recordingPreviewWindowController->window()->geometry();
        if (kept == "not a frame") {
            EXPECT_EQ(frame.size(), QSize(1280, 720)) << kept;
        } else {
            EXPECT_TRUE(primary.contains(frame)) << kept;
            EXPECT_EQ(frame.size(), QSize(800, 600)) << kept;
        }
        w.showRecordingPreview(false);
        windows.reset();
        settle();
    }
    standard.remove("NSWindow Frame RecordPreview");
}

// Without a tray host there is no icon and one info line; the main window's close is then a
// quit request, with a host it only hides the window.
TEST_F(WindowsTest, WithoutATrayHostTheMainWindowsCloseQuits) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    qtr::testing::LogCapture log("ui", qtr::log::Level::info);
    Dovovo6MenuBarExtra tray(context.appDelegate, context.optionalGlobalRecordingStore(),
                             [this] { SettingsWindow::showShared(context.settingsHost()); }, [] {});
    tray.show();
    tray.show();
    EXPECT_FALSE(tray.isShownByHost());
    EXPECT_EQ(log.count("No system tray"), 1u);

    ShellMainWindow main(*delegate, context.appDelegate, context.settingsHost());
    main.setHidesOnClose([&tray] { return tray.isShownByHost(); });
    main.show();
    EXPECT_FALSE(main.close());
    EXPECT_EQ(delegate->quitRequests(), 1);
    bool host = true;
    main.setHidesOnClose([&host] { return host; });
    EXPECT_TRUE(main.close());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(delegate->quitRequests(), 1);
}

// An export that ends after its window was replaced by a second trim window still lists its
// movie, and closes nothing: the second window stays open.
TEST_F(WindowsTest, AnExportOutlivesItsWindowAndClosesOnlyItsOwn) {
    auto& w = makeWindows();
    const QString source = makeClip();
    ASSERT_FALSE(source.isEmpty());
    const OpenTrim open = openTrim(w, source, 0.2, 1.2);
    ASSERT_TRUE(w.trimWindowController);
    EXPECT_EQ(w.trimWindowController->window()->windowTitle(), "Trim");
    ASSERT_TRUE(open.view);
    QPushButton* exportButton = open.exportButton;
    ASSERT_TRUE(exportButton && exportButton->isEnabled());
    const auto before = context.recordingHistory()->getState().recordings.size();
    exportButton->click();
    w.showTrimWindow(source);  // the first window goes while its export runs
    QPointer<QWidget> second = w.trimWindowController->window();
    ASSERT_TRUE(waitFor([&] { return context.recordingHistory()->getState().recordings.size() == before + 1; }, 60000));
    settle();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(w.trimWindowController->window(), second.data());
}

// An export that fails leaves its window open saying why, lists nothing and leaves the source
// movie as it was.
TEST_F(WindowsTest, AFailedTrimKeepsItsWindowOpenAndSaysWhy) {
    auto& w = makeWindows();
    const QString source = makeClip();
    ASSERT_FALSE(source.isEmpty());
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // The movie lasts two seconds: nothing lies between 5 s and 6 s.
    const OpenTrim open = openTrim(w, source, 5, 6);
    ASSERT_TRUE(w.trimWindowController);
    ASSERT_TRUE(open.view);
    qtr::TrimView* view = open.view;
    QPushButton* exportButton = open.exportButton;
    QPointer<QWidget> window = w.trimWindowController->window();
    ASSERT_TRUE(exportButton && exportButton->isEnabled());
    const auto before = context.recordingHistory()->getState().recordings.size();
    exportButton->click();
    ASSERT_TRUE(waitFor([&] { return view->lastError().has_value(); }, 60000));
    settle();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    QLabel* said = nullptr;
    for (auto* l : window->findChildren<QLabel*>())
        if (l->accessibleName() == "Trim Error") said = l;
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisible());
    EXPECT_TRUE(said->text().contains("the range starts at or after the end of the movie")) << said->text().toStdString();
    EXPECT_EQ(context.recordingHistory()->getState().recordings.size(), before);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(QFile::exists(dir.filePath("clip_00_05-00_06.mp4")));
}

// A panel with no kept frame first opens beside the main window on its screen: right of it
// when there is room, else left, else below, else over its bottom-right corner; never over
// the main window's menu bar and toolbar row or its middle third, never off the area.
TEST(FirstPanelPlaceTest, BesideTheMainWindowElseOverItsCornerClearOfItsTopAndMiddle) {
    const QSize panel(300, 200);
    struct Case {
        const char* what;
        QRect area;
        QRect main;
        int bandHeight;  // from the main frame's top to the bottom of its toolbar row
        QPoint expected;
    };
    const std::vector<Case> cases = {
        {"room on the right", {0, 0, 1920, 1080}, {100, 50, 1100, 700}, 90, {1200, 50}},
        {"room on the right only below the area's top", {0, 30, 1920, 1050}, {100, 0, 1100, 700}, 90, {1200, 30}},
        {"room on the left only", {0, 0, 1920, 1080}, {700, 100, 1200, 700}, 90, {400, 100}},
        {"room below only", {0, 0, 1920, 1080}, {0, 0, 1920, 800}, 90, {1620, 800}},
        {"no room around: over the corner", {0, 0, 1280, 800}, {90, 50, 1100, 700}, 90, {874, 534}},
        {"a main window past the area's bottom right", {0, 0, 1280, 800}, {200, 150, 1100, 700}, 90, {980, 600}},
        {"a panel larger than the area", {0, 0, 200, 150}, {0, 0, 200, 150}, 40, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QRect band(c.main.topLeft(), QSize(c.main.width(), c.bandHeight));
        const QPoint at = ApplicationWindows::firstPanelPlace(panel, c.area, c.main, band);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
        const QRect placed(at, panel);
        if (panel.width() > c.area.width() || panel.height() > c.area.height()) {
            EXPECT_EQ(at, c.area.topLeft());
            continue;
        }
        EXPECT_TRUE(c.area.contains(placed)) << "off the area";
        EXPECT_FALSE(placed.intersects(band)) << "over the menu bar or the toolbar row";
        const QRect middle(c.main.left() + c.main.width() / 3, c.main.top() + c.main.height() / 3,
                           c.main.width() / 3, c.main.height() / 3);
        EXPECT_FALSE(placed.intersects(middle)) << "over the middle, where the alerts show";
    }
}

// A real main window with a menu bar and a toolbar row: the control panel opened with no
// kept frame leaves both and the window's middle in view, on the window's screen, and stays
// above it; a kept frame wins over that place.
TEST_F(WindowsTest, TheControlPanelFirstOpensClearOfTheMainWindowsTopAndMiddle) {
    QMainWindow main;
    main.setObjectName("mainAppWindow");
    main.menuBar()->addMenu("File");
    auto* central = new QWidget(&main);
    auto* row = new QWidget(central);
    row->setObjectName("toolRow");
    row->setGeometry(0, 0, 1100, 48);
    main.setCentralWidget(central);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // As wide as the area allows less a little: no room beside it, nor below.
    main.setGeometry(area.left() + 10, area.top() + 10, area.width() - 20, area.height() - 20);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    qtr::UserDefaults::standard().remove(qtr::kit::frameKey("ControlPanel").toStdString());

    auto& w = makeWindows();
    w.showControlPanel();
    ASSERT_TRUE(w.controlPanelWindowController);
    QWidget* panel = w.controlPanelWindowController->window();
    const QRect menuBar(main.menuBar()->mapToGlobal(QPoint(0, 0)), main.menuBar()->size());
    const QRect toolRow(row->mapToGlobal(QPoint(0, 0)), row->size());
    const QRect frame = main.frameGeometry();
    const QRect middle(frame.left() + frame.width() / 3, frame.top() + frame.height() / 3, frame.width() / 3,
                       frame.height() / 3);
    const auto placed = [&] { return panel->frameGeometry(); };
    ASSERT_TRUE(waitFor([&] { return !placed().intersects(menuBar) && !placed().intersects(toolRow); }))
        << placed().x() << "," << placed().y();
    EXPECT_FALSE(placed().intersects(middle));
    EXPECT_TRUE(area.contains(placed())) << "off the screen";
    EXPECT_TRUE(frame.contains(placed())) << "with no room around, over the main window's corner";
    EXPECT_TRUE(panel->windowFlags() & Qt::WindowStaysOnTopHint) << "kept above the main window";

    // Moved by the person, the panel opens there again.
    const QPoint moved = area.topLeft() + QPoint(40, 60);
    panel->move(moved);
    ASSERT_TRUE(waitFor([&] { return panel->frameGeometry().topLeft() == moved; }));
    w.hideControlPanel();
    settle();
    w.showControlPanel();
    ASSERT_TRUE(w.controlPanelWindowController);
    panel = w.controlPanelWindowController->window();
    settle();
    EXPECT_EQ(panel->frameGeometry().topLeft(), moved);
}

}  // namespace
}  // namespace dovovo::testing
