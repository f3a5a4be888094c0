// The area-selection overlay under Qt's display scales, on a server of its own with two
// monitors (the second at an offset): the overlay covers its monitor's X pixels, and a drag
// moves the stored area by the points dragged. Qt reads its scale once per process, so each
// scale runs in a child process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScreen>
#include <xcb/xcb.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/AreaSelection/SelectionWindowController.h"
#include "platform/screencapture/tests/PrivateXServer.h"

namespace qtr {
namespace {

// The monitors in X pixels: sizes that every tested scale divides into whole points.
const QRect leftPixels(0, 0, 1200, 720), rightPixels(1200, 120, 600, 480);

// Where the X server has the window, in root pixels.
QRect serverGeometry(xcb_connection_t* c, xcb_window_t window) {
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return {};
    auto* onRoot = xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr);
    QRect r;
    if (onRoot) r = QRect(onRoot->dst_x, onRoot->dst_y, geometry->width, geometry->height);
    std::free(onRoot);
    std::free(geometry);
    return r;
}

// One selection on each monitor at the scale of the environment; gtest's failures of this
// process say the outcome.
void selectOnEveryMonitor(const std::string& display) {
    static int argc = 1;
    static char name[] = "scaled-overlay";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    auto clock = std::make_shared<rx::VirtualTimeScheduler>();
    xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
    const auto screens = Screen::screens();
    ASSERT_EQ(screens.size(), 2u);
    for (const auto& screen : screens) {
        const bool left = screen.frame().origin.x == 0;
        SCOPED_TRACE(left ? "left monitor" : "right monitor");
        const double scale = screen.backingScaleFactor();
        EXPECT_EQ(scale, qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
        auto controller = std::make_shared<SelectionWindowController>(
            Highlighter::make([](const HighlighterOwner&) { return nullptr; }, {}, clock));
        std::optional<Selection> confirmed;
        Selection start;
        start.screen = screen;
        start.rect = RectWithBacking(Rect(40, 60, 200, 100), scale, false);
        controller->beginAreaSelection(Binding<Selection>::constant(start),
                                       [&](const Selection& s) { confirmed = s; }, [] {});
        SelectionWindow* overlay = controller->overlayWindow();
        ASSERT_TRUE(overlay);
        const QRect expected = left ? leftPixels : rightPixels;
        QElapsedTimer waited;
        waited.start();
        QRect onServer;
        while (waited.elapsed() < 5000) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            xcb_flush(probe);
            onServer = serverGeometry(probe, static_cast<xcb_window_t>(overlay->winId()));
            if (onServer == expected) break;
        }
        EXPECT_EQ(onServer, expected) << "the overlay covers its monitor";
        ASSERT_EQ(controller->overlayWindow(), overlay) << "the overlay stays on the monitor the pointer was put on";

        // The rectangle (40, 60, 200, 100), y up, on a screen of this height in points: its
        // middle in the overlay, then dragged 30 points right and 20 down.
        const double height = screen.frame().size.height;
        const QPointF from(140, height - 110);
        const QPointF to = from + QPointF(30, 20);
        auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent e(type, at, overlay->mapToGlobal(at), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(overlay, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        main->runUntilIdle();
        QApplication::processEvents();
        EXPECT_TRUE(controller->handleKey(Qt::Key_Return, false));
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(confirmed->rect.rectInPoints, Rect(70, 40, 200, 100)) << "the stored area moved by the drag";
        EXPECT_EQ(confirmed->screen->displayID(), screen.displayID());
        controller.reset();
        main->runUntilIdle();
        QApplication::processEvents();
    }
    xcb_disconnect(probe);
    setMainQueue(nullptr);
}

TEST(ScaledOverlay, CoversItsMonitorAndMovesTheAreaByTheDragAtEveryScale) {
    testing::PrivateXServer server("1800x720x24");
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(server.xrandr("--setmonitor LEFT 1200/320x720/190+0+0 screen"));
    ASSERT_TRUE(server.xrandr("--setmonitor RIGHT 600/160x480/130+1200+120 none"));
    for (const char* scale : {"1", "1.5", "2"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("DISPLAY", server.display().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("QT_SCALE_FACTOR", scale, 1);
            selectOnEveryMonitor(server.display());
            std::fflush(nullptr);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "its failures are printed above";
    }
}

}  // namespace
}  // namespace qtr
