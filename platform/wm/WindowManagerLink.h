// What the application asks of the X window manager about its top-level windows while a
// recording hides them and brings them back: how a window is shown now, which window had
// the keyboard before ours, the handing of the keyboard to it (or to the desktop), the
// activation the window managers honour (EWMH _NET_ACTIVE_WINDOW with a source and a
// time: mutter ignores a plain map of a minimised window, and its focus-stealing
// prevention refuses a request without a fresh time), and whether the screen over some
// areas still changes (a compositing manager animates a minimised window away).
//
//   qtr::platform::WindowManagerLink wm;              // its own connection to $DISPLAY
//   const auto before = wm.previousActiveWindow(ours);
//   wm.handKeyboardTo(before, wm.serverTime());
//   wm.activate(mainWindow, ActivationSource::application, wm.serverTime());
//
// It follows _NET_ACTIVE_WINDOW from its making, through a QSocketNotifier on the thread
// that makes it (which needs a Qt event loop). Main thread only.
#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "platform/wm/PlatformWmExport.h"

namespace qtr::platform {

// How the window manager shows a window, by the rule the display capture follows too
// (platform/x11/WindowManagerState.h): `minimised` is WM_STATE Iconic or _NET_WM_STATE_HIDDEN
// (mutter keeps such a window mapped and draws nothing of it).
enum class WindowShowing { gone, unmapped, minimised, shown };

// The EWMH source indication of an activation request.
enum class ActivationSource : std::uint32_t { application = 1, pager = 2 };

struct WindowArea {
    int x = 0, y = 0, width = 0, height = 0;
    bool intersects(const WindowArea& o) const;
    bool contains(const WindowArea& o) const;
};

class QTR_PLATFORM_WM_EXPORT WindowManagerLink final : public QObject {
public:
    // `displayName` null is $DISPLAY. Without an X display isOpen() is false and every
    // question answers as for a window that is gone.
    explicit WindowManagerLink(const char* displayName = nullptr, QObject* parent = nullptr);
    ~WindowManagerLink() override;

    bool isOpen() const;
    WindowShowing showing(std::uint32_t window);
    // The window _NET_ACTIVE_WINDOW names now (0: none).
    std::uint32_t activeWindow();
    // The most recently active window outside `ours` that is still shown (0: none): the
    // window that had the keyboard before ours.
    std::uint32_t previousActiveWindow(const std::set<std::uint32_t>& ours);
    // The X server's time now, the time of a request the person makes now.
    std::uint32_t serverTime();
    // Asks the window manager to activate `window` (un-minimise, raise, give it the
    // keyboard). False without a display or a window.
    bool activate(std::uint32_t window, ActivationSource source, std::uint32_t time);
    // Gives the keyboard to `window` when it is shown, else to the desktop's window (one of
    // type _NET_WM_WINDOW_TYPE_DESKTOP), else to the root (the pointer's window).
    void handKeyboardTo(std::uint32_t window, std::uint32_t time);
    // The window's frame on the root (with the window manager's borders); none when gone
    // or unmapped.
    std::optional<WindowArea> frame(std::uint32_t window);

    // Whether the X root is what the screen shows: not under XWayland, whose root nobody
    // sees (the Wayland compositor draws the screen), so that its changes tell nothing.
    bool rootIsTheScreen() const;

    // From now on, notes each change of the screen that touches one of `areas` and is not
    // wholly inside one of `ignored` (windows of ours still on the screen, which redraw).
    // An empty `areas` stops watching.
    void watchScreenChanges(std::vector<WindowArea> areas, std::vector<WindowArea> ignored = {});
    // How long ago the screen last changed there (since the watch began when it did not),
    // and how many changes there were since the watch began.
    std::chrono::steady_clock::duration sinceLastScreenChange();
    int screenChangesSeen();
    // From now on a change wholly inside one of `ignored` is not noted (windows of ours that
    // came or moved since the watch began); what was noted stays.
    void ignoreScreenChangesIn(std::vector<WindowArea> ignored);

    // The window a native event of Qt's xcb platform ("xcb_generic_event_t") sends a key
    // press or release to; none for any other event.
    static std::optional<std::uint32_t> keyEventWindow(const QByteArray& eventType, const void* message);

    // Whether a window manager runs on the screen: one owns the ICCCM selection WM_S<screen>
    // or names itself through a live _NET_SUPPORTING_WM_CHECK window.
    bool managerRuns();
    // Whether the window manager would minimise `window` if asked: no when none runs, or
    // when it keeps the window's allowed actions (EWMH _NET_WM_ALLOWED_ACTIONS) without
    // _NET_WM_ACTION_MINIMIZE among them; none when it does not say (a tiling manager that
    // never minimises, i3, keeps no allowed actions and ignores the request).
    std::optional<bool> canMinimise(std::uint32_t window);

private:
    struct Impl;
    void readEvents();
    std::unique_ptr<Impl> impl_;
};

}  // namespace qtr::platform
