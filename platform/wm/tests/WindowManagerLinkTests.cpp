// The window manager as the link reads it, on this folder's own display (PrivateDisplay.cpp:
// no window manager runs there, the test sets what one would, on windows of its own), or on
// a display of the test's own where pixels count.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screencapture/tests/PrivateXServer.h"
#include "platform/wm/WindowManagerLink.h"
#include "platform/wm/tests/TestDisplay.h"

namespace {

using qtr::platform::WindowArea;
using qtr::platform::WindowManagerLink;
using qtr::platform::WindowShowing;
using qtr::testing::Display;

// The link reads its events as the application's event loop runs. A test turns the loop
// until what it expects has come (at most five seconds, however busy the machine); a test
// that expects nothing turns it a moment, which can only let a fault pass, never fail.
bool turnLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
void turnLoopAMoment() { turnLoopUntil([] { return false; }, std::chrono::milliseconds(100)); }

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "WindowManagerLinkTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// What a window manager says of a window, and what the link makes of it.
TEST(WindowManagerLink, ReadsAWindowAsTheWindowManagerShowsIt) {
    application();
    Display d;
    ASSERT_FALSE(xcb_connection_has_error(d.c));
    WindowManagerLink link;
    ASSERT_TRUE(link.isOpen());
    const xcb_atom_t wmState = d.atom("WM_STATE");
    struct Case {
        const char* what;
        bool mapped;
        std::optional<std::uint32_t> iconic;  // WM_STATE: 1 normal, 3 iconic
        bool hiddenState;                     // _NET_WM_STATE_HIDDEN
        WindowShowing expected;
        bool otherStates = false;  // _NET_WM_STATE names more states, around the hidden one
        xcb_atom_t wmStateType = XCB_ATOM_NONE;  // WM_STATE's type when not WM_STATE
    } cases[] = {
        {"mapped, no state", true, std::nullopt, false, WindowShowing::shown},
        {"mapped, Normal", true, 1u, false, WindowShowing::shown},
        {"mapped, Iconic (mutter's minimised window)", true, 3u, false, WindowShowing::minimised},
        {"mapped, _NET_WM_STATE_HIDDEN", true, 1u, true, WindowShowing::minimised},
        {"mapped, Normal, other states (above, sticky)", true, 1u, false, WindowShowing::shown, true},
        {"mapped, _NET_WM_STATE_HIDDEN among others", true, 1u, true, WindowShowing::minimised, true},
        {"mapped, an Iconic WM_STATE of another type (not the manager's)", true, 3u, false, WindowShowing::shown, false,
         XCB_ATOM_CARDINAL},
        {"unmapped, Iconic (openbox's, KWin's)", false, 3u, false, WindowShowing::minimised},
        {"unmapped, withdrawn", false, std::nullopt, false, WindowShowing::unmapped},
    };
    for (const Case& c : cases) {
        const xcb_window_t w = d.window(10, 10, 50, 50, c.mapped);
        if (c.iconic) d.set32(w, "WM_STATE", c.wmStateType ? c.wmStateType : wmState, {*c.iconic, 0});
        std::vector<std::uint32_t> states;
        if (c.otherStates) states.push_back(d.atom("_NET_WM_STATE_ABOVE"));
        if (c.hiddenState) states.push_back(d.atom("_NET_WM_STATE_HIDDEN"));
        if (c.otherStates) states.push_back(d.atom("_NET_WM_STATE_STICKY"));
        if (!states.empty()) d.set32(w, "_NET_WM_STATE", XCB_ATOM_ATOM, states);
        EXPECT_EQ(link.showing(w), c.expected) << c.what;
        xcb_destroy_window(d.c, w);
        d.sync();
        EXPECT_EQ(link.showing(w), WindowShowing::gone) << c.what << ", destroyed";
    }
    EXPECT_EQ(link.showing(0), WindowShowing::gone);
}

// The window that had the keyboard before ours: the latest active window that is not ours
// and still on the screen, whatever came between.
TEST(WindowManagerLink, KnowsTheWindowThatHadTheKeyboardBeforeOurs) {
    application();
    Display d;
    WindowManagerLink link;
    const xcb_window_t terminal = d.window(0, 0, 40, 40, true), editor = d.window(50, 0, 40, 40, true),
                       ours = d.window(100, 0, 40, 40, true), gone = d.window(150, 0, 40, 40, true);
    const auto activate = [&](xcb_window_t w) {
        d.set32(d.screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {w});
        EXPECT_TRUE(turnLoopUntil([&] { return link.activeWindow() == w; })) << "activating " << w;
    };
    for (xcb_window_t w : {terminal, editor, ours, gone, ours}) activate(w);
    xcb_destroy_window(d.c, gone);
    d.sync();
    EXPECT_EQ(link.activeWindow(), ours);
    EXPECT_EQ(link.previousActiveWindow({ours}), editor) << "the editor had it last, the closed window aside";
    xcb_unmap_window(d.c, editor);
    d.sync();
    EXPECT_EQ(link.previousActiveWindow({ours}), terminal) << "the editor went off the screen";
    xcb_unmap_window(d.c, terminal);
    d.sync();
    EXPECT_EQ(link.previousActiveWindow({ours}), 0u) << "none left: the desktop's turn";
    for (xcb_window_t w : {terminal, editor, ours}) xcb_destroy_window(d.c, w);
    d.set32(d.screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW, {0});
}

// Drawing where our windows were counts; drawing elsewhere, or inside a window of ours that
// stays, does not. The server's time moves on.
TEST(WindowManagerLink, NotesChangesOfTheScreenOnlyWhereOurWindowsWere) {
    application();
    // Its own server: windows that the tests sharing the test display draw would count as
    // changes of the screen.
    const qtr::testing::PrivateXServer server("640x480x24");
    ASSERT_FALSE(server.display().empty()) << "no private X server";
    Display d(server.display().c_str());
    ASSERT_FALSE(xcb_connection_has_error(d.c));
    WindowManagerLink link(server.display().c_str());
    ASSERT_TRUE(link.isOpen());
    const int left = d.screen->width_in_pixels - 400, top = d.screen->height_in_pixels - 300;
    const xcb_window_t canvas = d.window(left, top, 400, 300, true);
    const WindowArea where{left + 100, top + 100, 100, 100}, panel{left + 300, top, 100, 100};
    link.watchScreenChanges({where}, {panel});
    turnLoopAMoment();
    EXPECT_EQ(link.screenChangesSeen(), 0) << "nothing drawn yet";
    struct Case {
        const char* what;
        int x, y, w, h;
        bool counts;
    } cases[] = {
        {"far from it", 0, 250, 40, 40, false},
        {"inside the panel that stays", 310, 10, 50, 50, false},
        {"overlapping its edge", 80, 80, 40, 40, true},
        {"inside it", 120, 120, 20, 20, true},
    };
    int seen = 0;
    for (const Case& c : cases) {
        d.fill(canvas, c.x, c.y, c.w, c.h);
        if (c.counts) {
            ++seen;
            turnLoopUntil([&] { return link.screenChangesSeen() > 0; });
        } else {
            turnLoopAMoment();
        }
        EXPECT_EQ(link.screenChangesSeen() > 0, seen > 0) << c.what;
        if (c.counts) {
            EXPECT_LT(link.sinceLastScreenChange(), std::chrono::seconds(1)) << c.what;
        }
    }
    link.watchScreenChanges({});
    d.fill(canvas, 120, 120, 20, 20);
    turnLoopAMoment();
    EXPECT_EQ(link.screenChangesSeen(), 0) << "no watch, no changes";

    const std::uint32_t first = link.serverTime();
    EXPECT_TRUE(turnLoopUntil([&] { return link.serverTime() > first; })) << "the server's time stood still";
    xcb_destroy_window(d.c, canvas);
    d.sync();
}

// Whether a window manager runs, and whether it says it would minimise a window of ours:
// told by what a manager leaves on the display (its selection, its check window, the
// actions it allows the window).
TEST(WindowManagerLink, KnowsWhetherAManagerRunsAndWouldMinimiseAWindow) {
    application();
    Display d;
    ASSERT_FALSE(xcb_connection_has_error(d.c));
    WindowManagerLink link;
    ASSERT_TRUE(link.isOpen());
    const xcb_window_t root = d.screen->root, ours = d.window(0, 0, 50, 50, true);
    const xcb_atom_t check = d.atom("_NET_SUPPORTING_WM_CHECK"), supported = d.atom("_NET_SUPPORTED"),
                     allowed = d.atom("_NET_WM_ALLOWED_ACTIONS"), minimise = d.atom("_NET_WM_ACTION_MINIMIZE"),
                     close = d.atom("_NET_WM_ACTION_CLOSE"), selection = d.atom("WM_S0");
    enum class Check { none, left, live };
    struct Case {
        const char* what;
        bool selection;
        Check check;
        bool allowedSupported;
        std::optional<std::vector<xcb_atom_t>> actions;
        bool runs;
        std::optional<bool> canMinimise;
    } cases[] = {
        {"no manager", false, Check::none, false, std::nullopt, false, false},
        {"the check window a manager that ended left", false, Check::left, false, std::nullopt, false, false},
        {"a manager's live check window (i3's way)", false, Check::live, false, std::nullopt, true, std::nullopt},
        {"a manager holding the selection only", true, Check::none, false, std::nullopt, true, std::nullopt},
        {"allowed actions kept, none on the window yet", true, Check::live, true, std::nullopt, true, std::nullopt},
        {"minimising allowed", true, Check::live, true, std::vector<xcb_atom_t>{close, minimise}, true, true},
        {"minimising not allowed", true, Check::live, true, std::vector<xcb_atom_t>{close}, true, false},
        {"actions on the window of a manager that keeps none", true, Check::live, false,
         std::vector<xcb_atom_t>{close}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const xcb_window_t manager = d.window(-10, -10, 1, 1, false);
        if (c.selection) xcb_set_selection_owner(d.c, manager, selection, XCB_CURRENT_TIME);
        if (c.check != Check::none) d.set32(root, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {manager});
        if (c.check == Check::live) d.set32(manager, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, {manager});
        if (c.allowedSupported) d.set32(root, "_NET_SUPPORTED", XCB_ATOM_ATOM, {check, allowed});
        if (c.actions) d.set32(ours, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM, *c.actions);
        d.sync();
        EXPECT_EQ(link.managerRuns(), c.runs) << c.what;
        EXPECT_EQ(link.canMinimise(ours), c.canMinimise) << c.what;
        for (const xcb_atom_t name : {check, supported}) xcb_delete_property(d.c, root, name);
        xcb_delete_property(d.c, ours, allowed);
        // A manager that ended leaves its check window named on the root, not itself.
        if (c.check == Check::left) xcb_delete_property(d.c, manager, check);
        xcb_destroy_window(d.c, manager);  // gives up the selection
        d.sync();
    }
    EXPECT_FALSE(WindowManagerLink("-").managerRuns()) << "no display";
}

// Where a window of ours comes over the watched place after the watch began (the control
// panel, shown for the take): its drawing there is no change of the screen from then on, and
// what was noted before stays.
TEST(WindowManagerLink, ChangesInsideAnAreaIgnoredLaterNoLongerCount) {
    application();
    Display d;
    ASSERT_FALSE(xcb_connection_has_error(d.c));
    WindowManagerLink link;
    const xcb_window_t canvas = d.window(0, 0, 200, 200, true);
    link.watchScreenChanges({{0, 0, 200, 200}});
    d.fill(canvas, 10, 10, 20, 20);
    ASSERT_TRUE(turnLoopUntil([&] { return link.screenChangesSeen() == 1; }));
    link.ignoreScreenChangesIn({{100, 100, 100, 100}});
    d.fill(canvas, 120, 120, 20, 20);
    turnLoopAMoment();
    EXPECT_EQ(link.screenChangesSeen(), 1) << "drawn inside the window of ours";
    d.fill(canvas, 10, 120, 20, 20);
    EXPECT_TRUE(turnLoopUntil([&] { return link.screenChangesSeen() == 2; })) << "drawn beside it";
    link.watchScreenChanges({});
}

TEST(WindowManagerLink, WithoutADisplayEverythingIsGone) {
    application();
    WindowManagerLink link("-");
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(link.showing(1), WindowShowing::gone);
    EXPECT_EQ(link.activeWindow(), 0u);
    EXPECT_FALSE(link.activate(1, qtr::platform::ActivationSource::application, 0));
    link.handKeyboardTo(1, 0);
}

}  // namespace
