// The Help menu: its items with the debugging preference off and on, the audio diagnostic
// window, the continuous renderer tests started and stopped from the menu, and the stress
// test's start and stop failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/App/ClockMoviePlayer.h"
#include "Dovovo6/Windows/MainWindow/HelpMenuCommands.h"
#include "Dovovo6/Views/tests/CommandTestSupport.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Windows/AudioDiagnosticWindow.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Writing/Views/PlayerView.h"

namespace dovovo {
namespace {

using testing::CommandTest;

class HelpMenuTest : public CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        for (const auto* key : {"showDebuggingMenuItemsInHelp", "showStatisticsView", "showClockDebugging",
                                 "feedbackServerURL", "feedbackAddress"})
            saved.emplace_back(key, qtr::UserDefaults::standard().object(key));
        auto& prefs = Preferences::shared();
        prefs.setShowStatisticsView(false);
        prefs.setShowClockDebugging(false);
        menu = std::make_unique<HelpMenu>(helpMenuCommands(context));
    }
    void TearDown() override {
        if (renderer && !renderer->isContinuousTestMode().isIdle()) {
            bool done = false;
            qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<RendererForPreset> r, bool* d) -> qtr::Task<void> {
                co_await RendererForPreset::stopContinuousTesting(r);
                *d = true;
            }(renderer, &done));
            waitFor([&] { return done; });
        }
        settle(300);  // a clock test in flight frees its last clock
        if (capturing) ::testing::internal::GetCapturedStdout();
        AppDelegate::isStressTesting = false;
        context.appDelegate = nullptr;
        for (const auto& [key, value] : saved) {
            if (value) qtr::UserDefaults::standard().set(key, *value);
            else qtr::UserDefaults::standard().remove(key);
        }
        menu.reset();
        CommandTest::TearDown();
    }
    void debugItems(bool on) {
        Preferences::shared().setShowDebuggingMenuItemsInHelp(on);
        menu->rebuild();
    }
    // The items in order; a separator is "-".
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (auto* a : menu->actions()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
        return out;
    }
    void choose(const char* title) {
        auto* item = menu->item(title);
        ASSERT_NE(item, nullptr) << title;
        item->trigger();
    }
    template <class F>
    static bool waitFor(F done, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }
    static void settle(int ms) {
        waitFor([] { return false; }, ms);
    }
    // A rendering store whose renderer is the empty renderer (it renders and records nothing).
    void installRenderer() {
        context.setRendering(std::make_shared<RenderingStore>(GlobalRenderingState()));
        renderer = std::make_shared<RendererForPreset>();
        context.rendering()->dispatch(
            RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{renderer}));
    }
    void captureOutput() {
        ::testing::internal::CaptureStdout();
        capturing = true;
    }
    std::string output() {
        capturing = false;
        return ::testing::internal::GetCapturedStdout();
    }

    std::unique_ptr<HelpMenu> menu;
    std::shared_ptr<RendererForPreset> renderer;
    std::vector<std::pair<std::string, std::optional<nlohmann::json>>> saved;
    bool capturing = false;
};

TEST_F(HelpMenuTest, TheDebuggingPreferenceAddsTheDeveloperItems) {
    debugItems(false);
    EXPECT_EQ(titles(), (std::vector<std::string>{"-", "See online help...", "See videos for Dovovo V6...",
                                                  "Send Feedback to Rivuzov", "-", "Show Audio Diagnostic",
                                                  "Show Statistics Debug View"}));
    debugItems(true);
    EXPECT_EQ(titles(),
              (std::vector<std::string>{"-", "See online help...", "See videos for Dovovo V6...", "Send Feedback to Rivuzov",
                                        "-", "Show Audio Diagnostic", "Toggle Show Transform Debug", "-",
                                        "Toggle View Debug Layers", "Show Preset Debug View", "Show Clocks Debug View",
                                        "Show Statistics Debug View", "Show Instance Debug View",
                                        "Show Store State Debug View", "Show Countdown Timer", "-",
                                        "Continuous Preset Test (5s)", "Continuous NamedClock test (100usec)",
                                        "Continuous recording test (10s)", "Continuous recording test (1m)",
                                        "Continuous recording test (10m)"}));
    EXPECT_EQ(menu->item("Show Audio Diagnostic")->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_A));
    EXPECT_EQ(menu->item("Continuous Preset Test (5s)")->shortcut(),
              QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_R));
    EXPECT_TRUE(menu->item("Continuous recording test (1m)")->shortcut().isEmpty());
    debugItems(false);
    EXPECT_EQ(menu->item("Continuous recording test (1m)"), nullptr);
}

TEST_F(HelpMenuTest, TheFeedbackItemNeedsAServerAndOpensTheFeedbackWindow) {
    auto& defaults = qtr::UserDefaults::standard();
    defaults.remove("feedbackServerURL");
    // The old mail address no longer enables anything.
    defaults.set("feedbackAddress", "mailto:someone@example.org");
    menu->rebuild();
    auto* item = menu->item("Send Feedback to Rivuzov");
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_F));
    defaults.set("feedbackServerURL", "https://feedback.example.org");
    menu->rebuild();
    item = menu->item("Send Feedback to Rivuzov");
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    QWidget* window = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Send Feedback") window = w;
        return window != nullptr;
    }));
    window->close();
    settle(50);
}

TEST_F(HelpMenuTest, ShowAudioDiagnosticTwiceLeavesTheNewerWindowAlone) {
    auto visibleDiagnostics = [] {
        std::vector<QWidget*> out;
        for (auto* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == "Audio Diagnostic") out.push_back(w);
        return out;
    };
    auto& diagnostic = AudioDiagnosticWindow::shared();
    int closes = 0;
    diagnostic.onCloseHandler = [&](ViewAsWindow&) { ++closes; };
    choose("Show Audio Diagnostic");
    QPointer<QWidget> first = diagnostic.window();
    ASSERT_TRUE(first);
    const QWidget* firstAddress = first.data();
    choose("Show Audio Diagnostic");
    QPointer<QWidget> second = diagnostic.window();
    settle(100);
    ASSERT_TRUE(second);
    EXPECT_NE(second.data(), firstAddress);
    EXPECT_TRUE(first.isNull());  // closed and destroyed
    EXPECT_EQ(visibleDiagnostics(), std::vector<QWidget*>{second.data()});
    EXPECT_EQ(closes, 0);  // replacing is no close by the user
    EXPECT_TRUE(second->findChild<QWidget*>("audioGraph"));
    EXPECT_TRUE(second->findChild<QWidget*>("inputDevices"));
    EXPECT_TRUE(second->findChild<QWidget*>("outputDevices"));
    // Another window closing means nothing to it.
    QWidget other;
    other.show();
    other.close();
    EXPECT_EQ(diagnostic.window(), second.data());
    // The user closes it: the controller forgets it; the next show is like the first.
    second->close();
    settle(50);
    EXPECT_EQ(diagnostic.window(), nullptr);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(visibleDiagnostics().empty());
    choose("Show Audio Diagnostic");
    ASSERT_NE(diagnostic.window(), nullptr);
    EXPECT_EQ(visibleDiagnostics().size(), 1u);
    diagnostic.window()->close();
    diagnostic.onCloseHandler = nullptr;
}

TEST_F(HelpMenuTest, TheDiagnosticWindowComesBackWhereTheUserLeftIt) {
    const auto key = "NSWindow Frame AudioDiagnosticWindow";
    const auto before = qtr::UserDefaults::standard().object(key);
    auto& diagnostic = AudioDiagnosticWindow::shared();
    choose("Show Audio Diagnostic");
    ASSERT_NE(diagnostic.window(), nullptr);
    const QRect moved(diagnostic.window()->x() + 37, diagnostic.window()->y() + 21, diagnostic.window()->width() + 50,
                      diagnostic.window()->height());
    diagnostic.window()->setGeometry(moved);
    settle(50);
    diagnostic.window()->close();
    settle(50);
    choose("Show Audio Diagnostic");
    ASSERT_NE(diagnostic.window(), nullptr);
    EXPECT_EQ(diagnostic.window()->geometry(), moved);
    diagnostic.window()->close();
    if (before) qtr::UserDefaults::standard().set(key, *before);
    else qtr::UserDefaults::standard().remove(key);
}

TEST_F(HelpMenuTest, TheContinuousItemsDoNothingWithoutARenderer) {
    debugItems(true);
    captureOutput();
    for (auto* title : {"Continuous NamedClock test (100usec)", "Continuous recording test (10s)",
                        "Continuous recording test (1m)", "Continuous recording test (10m)"}) {
        context.setRendering(nullptr);  // no rendering store
        choose(title);
        settle(50);
        context.setRendering(std::make_shared<RenderingStore>(GlobalRenderingState()));  // no renderer yet
        choose(title);
        settle(50);
    }
    EXPECT_EQ(output(), "");
}

TEST_F(HelpMenuTest, EachContinuousItemStartsItsOwnMode) {
    debugItems(true);
    installRenderer();
    captureOutput();
    const std::vector<std::pair<const char*, ContinuousTestMode>> cases = {
        {"Continuous recording test (10s)", ContinuousTestMode::recordContinously(10.0)},
        {"Continuous recording test (1m)", ContinuousTestMode::recordContinously(60.0)},
        {"Continuous recording test (10m)", ContinuousTestMode::recordContinously(600.0)},
        {"Continuous NamedClock test (100usec)", ContinuousTestMode::createAndFreeNamedClocks(100)},
    };
    for (const auto& [title, mode] : cases) {
        choose(title);
        ASSERT_TRUE(waitFor([&] { return !renderer->isContinuousTestMode().isIdle(); })) << title;
        EXPECT_EQ(renderer->isContinuousTestMode(), mode) << title;
        if (auto* recording = mode.as<ContinuousTestMode::RecordContinously>()) {
            EXPECT_EQ(renderer->continuousTestState().interval, recording->interval) << title;
        }
        choose(title);
        ASSERT_TRUE(waitFor([&] { return renderer->isContinuousTestMode().isIdle(); })) << title;
    }
    const auto out = output();
    EXPECT_NE(out.find("Starting continuous testing"), std::string::npos);
    EXPECT_NE(out.find("Stopping continuous recording"), std::string::npos);
    EXPECT_NE(out.find("Stopping continuous clock creation"), std::string::npos);
}

TEST_F(HelpMenuTest, AnItemChosenWhileATestRunsStopsItAndTheNextChoiceStartsItsOwn) {
    debugItems(true);
    installRenderer();
    captureOutput();
    choose("Continuous NamedClock test (100usec)");
    ASSERT_TRUE(waitFor([&] { return !renderer->isContinuousTestMode().isIdle(); }));
    settle(100);
    choose("Continuous recording test (1m)");
    ASSERT_TRUE(waitFor([&] { return renderer->isContinuousTestMode().isIdle(); }));
    settle(200);
    EXPECT_TRUE(renderer->isContinuousTestMode().isIdle());  // no recording test started
    auto out = output();
    EXPECT_NE(out.find("Stopping continuous clock creation"), std::string::npos);
    EXPECT_EQ(out.find("Stopping continuous recording"), std::string::npos);
    EXPECT_EQ(out.find("Starting continuous testing", out.find("Stopping continuous clock creation")), std::string::npos);
    choose("Continuous recording test (1m)");
    ASSERT_TRUE(waitFor([&] { return !renderer->isContinuousTestMode().isIdle(); }));
    EXPECT_EQ(renderer->isContinuousTestMode(), ContinuousTestMode::recordContinously(60.0));
}

// The stress test with a delegate; its clock movie comes from a folder of the test's own.
class StressTestItemTest : public HelpMenuTest {
protected:
    void SetUp() override {
        HelpMenuTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("help-stress-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        context.clockMovieFolder = folder;
        context.appDelegate = &delegate;
        debugItems(true);
    }
    void TearDown() override {
        if (auto* w = ClockMoviePlayer::window()) {
            w->removeEventFilter(&refuser);
            ClockMoviePlayer::quit();
        }
        HelpMenuTest::TearDown();
        std::filesystem::remove_all(folder);
    }
    // Keeps a window open when it is asked to close.
    struct CloseRefuser : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() != QEvent::Close) return false;
            event->ignore();
            return true;
        }
    } refuser;
    AppDelegate delegate{context, AppDelegate::Hooks{}};
    std::filesystem::path folder;
};

TEST_F(StressTestItemTest, AMissingClockMovieIsLoggedAndTheTestDoesNotStart) {
    qtr::testing::LogCapture log("app", qtr::log::Level::verbose);
    choose("Continuous Preset Test (5s)");
    ASSERT_TRUE(waitFor([&] { return log.count("Cannot start stress test: ") > 0; }));
    EXPECT_EQ(log.count("Cannot start stress test: cannotFindInfiniteClock"), 1u);
    EXPECT_FALSE(AppDelegate::isStressTesting);
    EXPECT_EQ(ClockMoviePlayer::window(), nullptr);
}

TEST_F(StressTestItemTest, AStopThatCannotCloseTheMovieLeavesTheTestRunningUntilTheNextChoice) {
    const auto movie = folder / ClockMoviePlayer::kMovieFileName;
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=10 -t 1 -pix_fmt yuv420p '" + movie.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ClockMoviePlayer::openAndPlay(folder);
    auto* window = ClockMoviePlayer::window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Infinite Clock.mp4");
    AppDelegate::isStressTesting = true;
    window->installEventFilter(&refuser);
    qtr::testing::LogCapture log("app", qtr::log::Level::verbose);
    choose("Continuous Preset Test (5s)");
    EXPECT_EQ(log.count("Failed to stop stress test: the clock movie window refused to close"), 1u);
    EXPECT_TRUE(AppDelegate::isStressTesting);
    EXPECT_EQ(ClockMoviePlayer::window(), window);
    // The next choice tries the stop again.
    window->removeEventFilter(&refuser);
    choose("Continuous Preset Test (5s)");
    EXPECT_FALSE(AppDelegate::isStressTesting);
    EXPECT_EQ(ClockMoviePlayer::window(), nullptr);
    EXPECT_EQ(log.count("Failed to stop stress test"), 1u);
}

TEST_F(StressTestItemTest, TheClockMoviePlaysOverAndOver) {
    const auto movie = folder / ClockMoviePlayer::kMovieFileName;
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x90:rate=10 -t 1 -pix_fmt yuv420p '" + movie.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ClockMoviePlayer::openAndPlay(folder);
    auto* view = dynamic_cast<qtr::PlayerView*>(ClockMoviePlayer::window());
    ASSERT_NE(view, nullptr);
    // The position climbs to the end of the one-second movie and starts again from the top.
    double highest = 0;
    bool wrapped = false;
    waitFor(
        [&] {
            const double at = view->player().position();
            if (highest > 0.6 && at < highest - 0.4) wrapped = true;
            highest = std::max(highest, at);
            return wrapped;
        },
        6000);
    EXPECT_TRUE(wrapped) << "highest position " << highest;
    ClockMoviePlayer::quit();
    EXPECT_EQ(ClockMoviePlayer::window(), nullptr);
}

}  // namespace
}  // namespace dovovo
