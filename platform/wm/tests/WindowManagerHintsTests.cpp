// The hints the application gives the window manager about its own top-level windows, as
// a window manager reads them, on this folder's own display (PrivateDisplay.cpp), where no
// window manager runs: the test takes the manager's part.
#include <gtest/gtest.h>

#include <poll.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/wm/WindowManagerHints.h"
#include "platform/wm/tests/TestDisplay.h"

namespace {

using qtr::testing::Display;

// A compositing manager is whoever owns the screen's _NET_WM_CM_S selection: this folder's
// display has none until a window of this test takes the selection, and none again once
// that window is gone.
TEST(CompositingManager, IsTheOwnerOfTheScreensSelection) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(c));
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    ASSERT_TRUE(it.rem);
    EXPECT_FALSE(qtr::platform::compositingManagerRunning());

    Display d;
    const xcb_window_t owner = d.window(0, 0, 1, 1, false);
    xcb_set_selection_owner(d.c, owner, d.atom("_NET_WM_CM_S" + std::to_string(screenNumber)), XCB_CURRENT_TIME);
    d.sync();
    EXPECT_TRUE(qtr::platform::compositingManagerRunning());

    xcb_destroy_window(d.c, owner);
    d.sync();
    EXPECT_FALSE(qtr::platform::compositingManagerRunning());
    xcb_disconnect(c);

    EXPECT_FALSE(qtr::platform::compositingManagerRunning("-")) << "no display: no compositor";
}

// A window kept out of the application's group names itself as its group and its client
// leader, keeps what Qt set in WM_HINTS (input, initial state) and, when asked, is no longer
// transient for the group's leader.
TEST(WindowManagerHints, AWindowKeptOutOfTheApplicationsGroupIsAGroupOfItsOwn) {
    Display d;
    const xcb_window_t leader = d.window(0, 0, 10, 10, false);
    struct Case {
        const char* what;
        std::vector<std::uint32_t> hints;  // as Qt set them; none: no WM_HINTS
        bool dropTransient;
        std::vector<std::uint32_t> expected;  // flags, input, initial state, ..., window group (the window: 0)
    };
    constexpr std::uint32_t input = 1, state = 2, group = 1u << 6, normal = 1;
    const Case cases[] = {
        {"Qt's hints, in the application's group", {input | state | group, 1, normal, 0, 0, 0, 0, 0, leader}, false,
         {input | state | group, 1, normal, 0, 0, 0, 0, 0, 0}},
        {"Qt's hints, transience dropped", {input | state | group, 1, normal, 0, 0, 0, 0, 0, leader}, true,
         {input | state | group, 1, normal, 0, 0, 0, 0, 0, 0}},
        {"no hints", {}, true, {group, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t w = d.window(20, 20, 50, 50, false);
        if (!c.hints.empty()) d.set32(w, "WM_HINTS", XCB_ATOM_WM_HINTS, c.hints);
        d.set32(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {leader});
        d.set32(w, "WM_CLIENT_LEADER", XCB_ATOM_WINDOW, {leader});
        ASSERT_TRUE(qtr::platform::keepOutOfApplicationGroup(w, c.dropTransient));
        auto expected = c.expected;
        expected[8] = w;
        EXPECT_EQ(d.get32(w, "WM_HINTS", XCB_ATOM_WM_HINTS), expected);
        EXPECT_EQ(d.get32(w, "WM_CLIENT_LEADER", XCB_ATOM_WINDOW), std::vector<std::uint32_t>{w});
        EXPECT_EQ(d.get32(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW),
                  c.dropTransient ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{leader});
        xcb_destroy_window(d.c, w);
    }
    EXPECT_FALSE(qtr::platform::keepOutOfApplicationGroup(0, true));
    xcb_destroy_window(d.c, leader);
    d.sync();
}

// The client messages about `window` that reach `manager` (type and the first four values
// of each), until `count` have come or five seconds passed.
std::vector<std::vector<std::uint32_t>> clientMessages(Display& manager, xcb_window_t window, std::size_t count) {
    std::vector<std::vector<std::uint32_t>> messages;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (messages.size() < count && std::chrono::steady_clock::now() < end) {
        pollfd fd{xcb_get_file_descriptor(manager.c), POLLIN, 0};
        xcb_generic_event_t* event = xcb_poll_for_event(manager.c);
        if (!event) {
            poll(&fd, 1, 100);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (m->window == window && m->format == 32)
                messages.push_back({m->type, m->data.data32[0], m->data.data32[1], m->data.data32[2], m->data.data32[3]});
        }
        std::free(event);
    }
    return messages;
}

// A window shown on every desktop and kept out of the task bar and pager: the properties a
// manager reads when it maps the window (what Qt put in the state kept, ours named once
// however often it is asked; left to the manager once it holds the window), and the
// requests a manager that already holds it receives (on the root, taken here as a manager
// takes them).
TEST(WindowManagerHints, AWindowOnEveryDesktopOutOfTheTaskbarIsToldToTheManager) {
    Display d;
    Display manager;
    const std::uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(manager.c, manager.screen->root, XCB_CW_EVENT_MASK, &redirect);
    manager.sync();
    const xcb_atom_t above = d.atom("_NET_WM_STATE_ABOVE"), focused = d.atom("_NET_WM_STATE_FOCUSED"),
                     sticky = d.atom("_NET_WM_STATE_STICKY"), skipTaskbar = d.atom("_NET_WM_STATE_SKIP_TASKBAR"),
                     skipPager = d.atom("_NET_WM_STATE_SKIP_PAGER"), netState = d.atom("_NET_WM_STATE"),
                     netDesktop = d.atom("_NET_WM_DESKTOP"), wmState = d.atom("WM_STATE");
    struct Case {
        const char* what;
        bool managed;  // WM_STATE Normal: a manager holds it
        std::vector<std::uint32_t> states, expectedStates;
    };
    const Case cases[] = {
        {"withdrawn, Qt's state", false, {above}, {above, sticky, skipTaskbar, skipPager}},
        {"withdrawn, ours already there", false, {sticky, above, skipPager}, {sticky, above, skipPager, skipTaskbar}},
        {"held by its manager", true, {focused}, {focused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const xcb_window_t w = d.window(20, 20, 50, 50, false);
        d.set32(w, "_NET_WM_STATE", XCB_ATOM_ATOM, c.states);
        if (c.managed) d.set32(w, "WM_STATE", wmState, {1, 0});
        for (int time = 0; time < 2; ++time) ASSERT_TRUE(qtr::platform::setOnAllDesktopsOutOfTaskbar(w));
        // Three requests each time, in order: every desktop, sticky and out of the task bar,
        // out of the pager (an addition, from an application). The last one in, the
        // properties written before them are too.
        const auto requests = clientMessages(manager, w, 6);
        const std::vector<std::uint32_t> desktop{netDesktop, 0xFFFFFFFF, 1, 0, 0},
            first{netState, 1, sticky, skipTaskbar, 1}, second{netState, 1, skipPager, 0, 1};
        EXPECT_EQ(requests, (std::vector<std::vector<std::uint32_t>>{desktop, first, second, desktop, first, second}));
        EXPECT_EQ(d.get32(w, "_NET_WM_STATE", XCB_ATOM_ATOM), c.expectedStates);
        EXPECT_EQ(d.get32(w, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL), std::vector<std::uint32_t>{0xFFFFFFFF});
        xcb_destroy_window(d.c, w);
    }
    EXPECT_FALSE(qtr::platform::setOnAllDesktopsOutOfTaskbar(0));
}

}  // namespace
