#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/wm/WindowManagerHints.h"

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const std::string& name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
                                        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

}  // namespace

// A compositing manager is whoever owns the screen's _NET_WM_CM_S selection: the test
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

    const xcb_window_t owner = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, owner, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = internAtom(c, "_NET_WM_CM_S" + std::to_string(screenNumber));
    xcb_set_selection_owner(c, owner, selection, XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // the server has it
    EXPECT_TRUE(qtr::platform::compositingManagerRunning());

    xcb_destroy_window(c, owner);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    EXPECT_FALSE(qtr::platform::compositingManagerRunning());
    xcb_disconnect(c);

    EXPECT_FALSE(qtr::platform::compositingManagerRunning("-")) << "no display: no compositor";
}
