// One X screen split into two monitors of unequal heights, the right one without an output
// of its own: the screen list, the capture session and the application's Qt screens must
// name each monitor alike, so that a display chosen from the list records that monitor and
// what is shown for it (the countdown) appears on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "platform/screens/ScreenSource.h"
#include "platform/screencapture/tests/PrivateXServer.h"
#include "platform/screencapture/tests/TestWindow.h"

using namespace qtr;
using qtr::testing::PrivateXServer;
using qtr::testing::TestWindow;

namespace {

constexpr std::uint32_t leftColour = 0xC03020, rightColour = 0x2040D0;

// The server, its split and the application on it, once for the process: Qt reads the
// monitors when its application starts.
class SplitDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<PrivateXServer>("640x240x24");
        ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
        ASSERT_TRUE(server->xrandr("--setmonitor LEFT 320/85x240/64+0+0 screen"));
        ASSERT_TRUE(server->xrandr("--setmonitor RIGHT 320/85x160/43+320+0 none"));
        left = std::make_unique<TestWindow>(0, 0, 320, 240, leftColour, "qtr left", server->display().c_str());
        right = std::make_unique<TestWindow>(320, 0, 320, 160, rightColour, "qtr right", server->display().c_str());
        setenv("DISPLAY", server->display().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "split-screens";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        Screen::setScreenSource(platform::makeX11ScreenSource(server->display()));
        CaptureSystem::setDisplayName(server->display());
    }
    void TearDown() override {
        CaptureSystem::setDisplayName(std::nullopt);
        Screen::setScreenSource(nullptr);
        app.reset();
        left.reset();
        right.reset();
        server.reset();
    }
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<TestWindow> left, right;
    std::unique_ptr<QGuiApplication> app;
};

SplitDisplay* split = nullptr;
[[maybe_unused]] const auto* registered = ::testing::AddGlobalTestEnvironment(split = new SplitDisplay);

bool isLeft(const Screen& screen) { return screen.frame().origin.x == 0; }

// The colour at the middle of the first frame of a capture of the display.
std::optional<std::uint32_t> middleColour(const SCDisplay& display) {
    auto system = CaptureSystem::make(false, false);
    auto sequence = system->startAsyncStream(display);
    auto frame = sequence.nextBlocking();
    system->stop();
    if (!frame) return std::nullopt;
    const auto& surface = *frame->surface;
    const std::uint8_t* p = surface.data() + static_cast<std::size_t>(surface.height() / 2) * surface.stride() +
                            static_cast<std::size_t>(surface.width() / 2) * 4;
    return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

}  // namespace

TEST(SplitScreen, EachListedMonitorRecordsItsOwnPicture) {
    const auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_NE(screens[0].displayID(), screens[1].displayID());
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.displayName());
        // Each by the name it was set up with (the left one's output names the whole screen).
        EXPECT_EQ(screen.displayName(), isLeft(screen) ? "LEFT" : "RIGHT");
        const SCDisplay display = CaptureSystem::findDisplayForScreen(screen);
        EXPECT_EQ(display.displayID, screen.displayID());
        EXPECT_EQ(display.name, screen.displayName());
        EXPECT_EQ(display.rootX, isLeft(screen) ? 0 : 320);
        EXPECT_EQ(display.frame.height, isLeft(screen) ? 240 : 160);
        EXPECT_EQ(middleColour(display), isLeft(screen) ? leftColour : rightColour);
    }
}

TEST(SplitScreen, EachMonitorIsShownOnItsOwnQtScreenWhateverItsHeight) {
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    for (const auto& screen : screens) {
        SCOPED_TRACE(screen.displayName());
        QScreen* shown = Screen::qtScreenWithDisplayId(screen.displayID());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->name().toStdString(), screen.displayName());
        EXPECT_EQ(shown->geometry(), isLeft(screen) ? QRect(0, 0, 320, 240) : QRect(320, 0, 320, 160));
    }
    EXPECT_EQ(Screen::qtScreenWithDisplayId(0x7FFFFFF), nullptr);
}

TEST(SplitScreen, AMonitorRemovedAfterListingRecordsNothingRatherThanAnother) {
    std::optional<Screen> right;
    for (const auto& screen : Screen::screens())
        if (!isLeft(screen)) right = screen;
    ASSERT_TRUE(right);
    const SCDisplay display = CaptureSystem::findDisplayForScreen(*right);
    ASSERT_TRUE(split->server->xrandr("--delmonitor RIGHT"));
    struct Restore {
        ~Restore() { split->server->xrandr("--setmonitor RIGHT 320/85x160/43+320+0 none"); }
    } restore;

    auto system = CaptureSystem::make(false, false);
    auto sequence = system->startAsyncStream(display);
    // Refused at the start when the list has already seen it go, else ended by the stream
    // when it looks for the monitor: never a frame of the other one.
    try {
        const auto frame = sequence.nextBlocking();
        FAIL() << "a gone monitor delivered " << (frame ? "a frame" : "an empty end");
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::cannotStart);
    } catch (const platform::ScreenCaptureError& e) {
        EXPECT_EQ(e.kind(), platform::ScreenCaptureError::Kind::noSuchDisplay);
    }
    // The lists hear of it through the server's notifications.
    QElapsedTimer waited;
    waited.start();
    const auto listed = [&] {
        return Screen::findScreenWithCGDisplayId(right->displayID()) || Screen::qtScreenWithDisplayId(right->displayID());
    };
    while (listed() && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(Screen::findScreenWithCGDisplayId(right->displayID()));
    EXPECT_EQ(Screen::qtScreenWithDisplayId(right->displayID()), nullptr);
    try {
        CaptureSystem::findDisplayForScreen(*right);
        FAIL() << "a gone monitor was found";
    } catch (const CaptureError& e) {
        EXPECT_EQ(e.kind(), CaptureError::Kind::noDisplayWithDisplayID);
    }
}
