// The engine of a display stream: what its capture thread runs, on an X connection of its
// own. Private to the stream; its parts live in files of their own:
//   DisplayStreamEngine.cpp     the connection, the source's set-up, its events and the pointer
//   DisplayStreamFrames.cpp     reading a frame (whole or where it changed) and wrapping it
//   DisplayStreamSlots.cpp      the pool of shared-memory buffers the server reads into
//   DisplayStreamComposing.cpp  pictures composed window by window
//   TileRegion.cpp              the record of what changed, in tiles
// The stream itself (its thread, lifecycle and live changes) is DisplayStream.cpp.
#pragma once

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/PixelComposing.h"
#include "platform/screencapture/ScreenMemory.h"
#include "platform/screencapture/TileRegion.h"
#include "platform/screencapture/XcbSession.h"
#include "platform/x11/WindowManagerState.h"

namespace qtr::platform {

class DisplayStream::Engine {
    using PixelRect = pixels::PixelRect;
    using TileRegion = pixels::TileRegion;

public:
    Engine(const CaptureFilter& filter, const StreamConfiguration& configuration,
           const std::optional<std::string>& displayName);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Frees the server objects of the window list (the connection stays).
    void dropWindowDamages();

    int fileDescriptor() const { return xcb_get_file_descriptor(session_.connection()); }
    const StreamConfiguration& configuration() const { return configuration_; }

    // Handles pending events. Throws when the source has gone.
    void drainEvents();

    bool isDirty() const { return dirty_; }
    // The next turn takes a frame, as after a change.
    void markChanged() { dirty_ = true; }
    // Buffers that may be made beyond the queue depth when every one is held: a capture read
    // by several streams lets each pin one of its own (its last frame) without starving the others.
    void allowExtraBuffers(int count) { extraBuffers_ = std::max(count, 0); }

    // Frees no pixmap: the server answers with an error event.
    void sendRefusedRequest();

    // One round trip: every event the server sent before it has arrived.
    void syncWithServer();

    // Watches the pointer; a move or a new shape counts as a change of the picture.
    void trackCursor();

    double refreshRate() const { return refreshRate_; }

    // Reads one frame into a buffer of the stream's own. Returns null when no buffer is free
    // or the read failed (the picture stays marked as changed so the next tick tries again).
    //
    // A display's buffers are filled with only what changed: each one keeps the picture it
    // was last filled with and the root's damage since (in tiles), and only those tiles and
    // the pointer's old place are read again. Read whole: a buffer's first frame, after a
    // size change, a lost or overflowing damage report, an error, a composed or scaled
    // picture, once every couple of seconds, and always for windows. A display that leaves
    // windows out is read the same way; the tiles inside their places are not read, and the
    // places are composed again on top only where the buffer's composed picture may be stale.
    CaptureSampleRef grab(StreamStatistics& stats);

private:
    // A window that is a child of the root (the window manager's frame when one runs).
    struct TopWindow {
        xcb_window_t id = 0;
        PixelRect outer;     // root coordinates, border included (the extent of its pixmap)
        // The part of it that shows (root coordinates): a compositing manager's frame may lie
        // wider than the decorations it draws, with invisible borders round them, where the
        // frame's picture holds nothing that is on the screen (the manager draws the shadow
        // there). The outer rectangle where no compositing manager runs, or for a window not
        // drawn into the places.
        PixelRect visible;
        int depth = 24;
        std::int32_t processID = 0;
        bool drawn = false;  // belongs to the picture
        friend bool operator==(const TopWindow&, const TopWindow&) = default;
    };

    // Shared memory that the server writes into, handed out as a pixel buffer; free again
    // once every holder has let go (on any thread). It outlives the engine while held.
    struct SlotMemory {
        PixelBufferRef buffer;  // its release detaches the memory
        std::atomic<bool> held{false};
    };

    struct Slot {
        std::shared_ptr<SlotMemory> memory;
        xcb_shm_seg_t segment = 0;
        bool known = false;    // holds a plain read of the source, changed since in `pending`
        TileRegion pending;
        PixelRect cursor;      // where the pointer was drawn into it
        std::int64_t wholeAt = 0;
        std::uint64_t filled = 0;  // when it was filled, in fills
        // A display leaving windows out: where it holds the picture composed without them
        // (buffer coordinates), as it was at `behindCount` changes behind them.
        std::vector<PixelRect> places;
        std::uint64_t behindCount = 0;
    };

    static constexpr std::int64_t wholeGrabInterval = 2'000'000'000;
    static constexpr std::size_t maxGrabRects = 256;
    static constexpr int maxDamageRects = 1024;

    // Whether the picture must be composed whole: always for applications; for a display
    // leaving processes out, only while one of their windows lies over the area and the
    // picture is scaled (else it is read as it is and only their places are composed).
    bool needsComposing(bool direct);

    // Whether a window left out of the display lies over the area (by the window list as it is).
    bool excludedWindowOverlaps() const { return !placesOnRoot(tops_).empty(); }

    // How far round a window a compositing manager may draw its shadow. Under one, a
    // left-out window's place takes that much beside it too (its shadow is left out with it).
    static constexpr int shadowMargin = 64;
    int placeMargin() const { return compositing_ ? shadowMargin : 0; }

    // Where the display's left-out windows lie over the area, each widened by `margin`
    // (root coordinates; they may overlap).
    std::vector<PixelRect> placesOnRoot(const std::vector<TopWindow>& tops, int margin) const;
    std::vector<PixelRect> placesOnRoot(const std::vector<TopWindow>& tops) const { return placesOnRoot(tops, placeMargin()); }

    // The places of the left-out windows in buffer coordinates, not overlapping.
    std::vector<PixelRect> leftOutPlaces() const;

    // A drawn window's picture changed: behind a left-out window's place, where the window
    // lies (a move since the list was made is noted when the list is made again).
    void drawnWindowChanged(xcb_window_t window);

    // Something changed behind the places: there (root coordinates), or anywhere.
    void changedBehind(std::optional<PixelRect> where = std::nullopt);

    // Where something changed behind the places since `count` changes (root coordinates);
    // none: anywhere, or since longer ago than the log goes back.
    std::optional<std::vector<PixelRect>> changedBehindSince(std::uint64_t count) const;

    // Composes the places of a buffer just read (buffer coordinates) again where what it holds
    // there may be stale: wholly when the place is new or moved, the buffer was read whole or
    // what changed behind it is not known; else where something behind it changed since it
    // was composed, something was read into it or the pointer was drawn into it. What is left
    // standing does not count as changed; what is composed anew does, and the damage wholly
    // inside the places does not.
    void composePlaces(Slot& slot, const std::vector<PixelRect>& places, const std::vector<PixelRect>& read, bool whole);

    // The root's background as wallpaper setters publish it: a pixmap named by a property of
    // the root, kept by the server after its client has gone. Used when it has the root's
    // depth and covers the area; otherwise none (the background colour stands in for it).
    void refreshWallpaper();

    // Fills a place of the composed display (root coordinates) with what lies behind every
    // window. Without a compositing manager that is what the server paints there: the
    // wallpaper, else the root's own background, else the background colour. Under one, the
    // desktop is the manager's own picture: the screen as last seen there without the
    // left-out windows (memory_), and where it never was, the wallpaper, else the background
    // colour. A wallpaper that cannot be read (freed by its owner, which sends no event) is
    // given up until its property changes, and the places composed with it are composed again.
    void fillBehindWindows(const PixelRect& r, const PixelRect& area);

    // The wallpaper, else the root's own background (when `rootBackground`), else the
    // background colour.
    void fillFromServer(const PixelRect& r, const PixelRect& area, bool rootBackground);

    // Draws the root's own background (its colour or tile, as the server paints it) into a
    // place of target_ (root coordinates), through a backdrop: a window of ours over the
    // place, below every window, whose background is its parent's, so that the server paints
    // the root's background into its picture. It lives for the one batch of requests that
    // reads it (made, redirected, read and destroyed before the server turns to anyone else),
    // and its redirection is automatic: a compositing manager starting meanwhile needs every
    // child of the root redirected for itself alone (manually), which any manual redirection
    // by another client refuses it. False when it cannot be read.
    bool drawRootBackground(const PixelRect& r, const PixelRect& area);

    // Keeps in memory_ what the screen shows where it changed since the last time, outside
    // the left-out windows' places, from a picture of the area just read (`stride` pixels a
    // row; the buffer a tracked read fills holds the screen outside the places wherever it
    // was read since). Beside a left-out window, where its shadow may lie, only what was read
    // into `read` (the whole area when null) and only where nothing is known yet. Nothing is
    // kept while a window may have moved, mapped or been shown since the list was made: what
    // was read may show a left-out window outside the places known.
    void rememberScreen(const std::uint32_t* picture, std::size_t stride, const std::vector<PixelRect>* read);

    // Whether the window list may be out of date: events that change it have come in since
    // (kept for drainEvents).
    bool windowsChangedSinceListed();

    // A display leaving windows out has the server keep a picture of its own only for the
    // windows that may show in their places (the drawn windows over any of them); every
    // other window is drawn on the screen as it is and read from there. Applications keep
    // every window redirected.
    void redirectUnderPlaces(const std::vector<TopWindow>& tops);

    // The part of a frame that shows: its client with the decorations the manager says it
    // drew round it (_NET_FRAME_EXTENTS); the whole frame when it says nothing. Kept per
    // frame while its size stays.
    PixelRect visiblePart(const TopWindow& top);

    // Whether the picture of the `index`th window, just redirected, is still the screen's
    // where a left-out window above it lies (the server painted no background there).
    bool holdsTheScreenUnderPlaces(const std::vector<TopWindow>& tops, std::size_t index);

    // Empties the root's damage into every record of what changed: each buffer's and the
    // one since the last delivered frame. Damage that cannot be read (no XFixes, an error,
    // a burst of too many rectangles, an error event since the last read) counts as all.
    void takeDamage();

    // Reads `area` (source coordinates) of the drawable into a segment at `offset`. Returns
    // the picture's depth, or 0 when the read failed.
    int readSegment(xcb_drawable_t drawable, const PixelRect& area, xcb_shm_seg_t segment, std::uint32_t offset);

    // Reads the rectangles (buffer coordinates) through the shared segment, all requests
    // sent before the first reply is awaited, and copies them into the buffer's rows.
    int readRects(xcb_drawable_t drawable, const std::vector<PixelRect>& rects, PixelBuffer& buffer);

    // A row as it is (a picture with alpha) or made opaque.
    static void copyRow(const std::uint32_t* in, std::uint32_t* out, int count, bool keepAlpha);

    // Every pixel of the buffer but those in `except` (rectangles inside it that do not
    // overlap), which are written opaque afterwards.
    static void makeBufferOpaque(PixelBuffer& buffer, const std::vector<PixelRect>& except = {});

    // Copies (or scales) a picture of the source's size into the slot's buffer (unless it is
    // there already), draws the cursor and wraps it as a sample. `tracked`: the buffer holds
    // a plain read of the source, so what changed since the previous frame is known.
    CaptureSampleRef finish(Slot& slot, const std::uint8_t* src, bool keepAlpha, std::int64_t grabbedAt,
                            StreamStatistics& stats, bool tracked);

    // The windows that are children of the root, bottom first, with their processes.
    void refreshTops();

    // The viewable windows of a query of the root's children, bottom first.
    std::vector<TopWindow> listTops(const xcb_query_tree_reply_t* tree);

    // _NET_WM_PID of the window or of the client inside it (two levels down for frames).
    std::int32_t processOf(xcb_window_t window);

    // Whether the window manager shows a mapped top-level window, by the process's one rule
    // (x11::managerShowing) on its client: the window with WM_STATE, itself or up to two
    // levels down. A compositing manager may keep a minimised window mapped and draw nothing
    // of it; the screen there shows what lies behind, and so must the capture (never our
    // windows' places filled from beneath). Kept per window, read again when WM_STATE or
    // _NET_WM_STATE changes on any window looked into for the client (all watched, so that a
    // client marked only after the listing is seen) or a client is taken in.
    bool shownByManager(xcb_window_t window);

    // A property of a top-level window or of a window inside it changed: its shown state is
    // read again with the next window list. True when it is one the list follows.
    bool managerStateChanged(xcb_window_t window);

    // A window was reparented (into `parent` or out of it): the states it may change are
    // read again.
    void clientTakenIn(xcb_window_t window, xcb_window_t parent);

    // Composes the source area into target_: the chosen applications' windows over the
    // background, or the screen with the excluded windows' places drawn again without them.
    bool compose();

    // Draws into the places (root coordinates, not overlapping) what lies behind the left-out
    // windows: the wallpaper, then the drawn windows in stacking order. A place that an opaque
    // drawn window covers wholly shows that window and those above it alone: what lies below
    // is neither filled nor read, unless that window cannot be read.
    void composeBehind(const std::vector<PixelRect>& places);

    // A window of the list that the places show: drawn, and not redirected since the last frame.
    bool shownInPlaces(const TopWindow& top) const;

    // Draws the drawn windows from the `from`th up, bottom first, into the regions (root
    // coordinates) of target_.
    void drawWindowsOver(const std::vector<PixelRect>& regions, std::size_t from);

    // Draws a window from its Composite pixmap into the regions (root coordinates) of
    // target_. Returns whether every read succeeded: a window gone since the list was made
    // fails its read and is left out.
    bool drawWindow(const TopWindow& top, const std::vector<PixelRect>& regions);

    // Reads `from` of the drawable through the shared segment and draws it into target_ at
    // `to`: pictures with alpha (depth 32) over what is there, others opaque.
    bool readInto(xcb_drawable_t drawable, const PixelRect& from, std::pair<int, int> to, int depth);
    // readInto in two halves: the request, and (after any other requests sent in between)
    // its answer drawn.
    xcb_shm_get_image_cookie_t requestRead(xcb_drawable_t drawable, const PixelRect& from);
    bool drawRead(xcb_shm_get_image_cookie_t cookie, const PixelRect& from, std::pair<int, int> to, int depth);

    // The backdrop an event of the root's children is about (its making, mapping, stacking
    // or going), or 0.
    xcb_window_t backdropOf(const xcb_generic_event_t& event) const;

    // The next event: one kept by windowsChangedSinceListed, else one from the connection.
    x11::Reply<xcb_generic_event_t> nextEvent();

    void setUp();

    bool windowExists();

    void refreshDisplay();

    // The memory takes the root's size.
    void fitMemory();

    void refreshWindow();

    // The buffers fit the configured size (or the source's): otherwise they are let go
    // (their holders keep theirs) and made anew.
    void ensureSlots();

    void dropSlots();

    // Nothing known of what the buffers hold: each is read whole at its next fill.
    void forgetContents();

    // The free buffer filled last (the least to read again), or a new one while fewer than
    // the queue depth exist; null when the consumer holds them all.
    Slot* freeSlot();

    // A shared memory segment of `size` bytes attached on both sides (marked for removal:
    // it goes away once both have detached). Throws when the server refuses it.
    std::pair<xcb_shm_seg_t, void*> attachSegment(std::size_t size);

    // The segment for reads that are copied, composed or scaled afterwards.
    void ensureShm();

    void fetchCursorImage();

    CaptureFilter filter_;
    StreamConfiguration configuration_;
    x11::XcbSession session_;
    std::uint8_t damageEvent_ = 0;
    std::optional<std::uint8_t> randrEvent_, fixesEvent_;
    std::optional<std::uint8_t> selectionEvent_;  // a compositing manager's selection changed hands
    xcb_damage_damage_t damage_ = 0;
    xcb_pixmap_t windowPixmap_ = 0;
    xcb_window_t topWindow_ = 0;
    xcb_shm_seg_t shmSeg_ = 0;
    void* shmAddress_ = nullptr;
    std::size_t shmSize_ = 0;
    std::vector<Slot> slots_;
    int extraBuffers_ = 0;
    int slotWidth_ = 0, slotHeight_ = 0;
    TileRegion sinceDelivered_;  // the root's damage since the last delivered frame
    PixelRect lastCursor_;       // where the pointer was drawn into it
    std::pair<std::uint64_t, std::uint64_t> lastDelivered_{0, 0};  // its buffer's identity and generation
    std::uint64_t fills_ = 0;
    xcb_xfixes_region_t region_ = 0;  // receives the root's damage
    bool damageLost_ = false;         // an error since the damage was last read
    int depth_ = 0;                   // of the last read into a buffer
    int sourceX_ = 0, sourceY_ = 0, sourceWidth_ = 0, sourceHeight_ = 0;
    double sourceRootX_ = 0, sourceRootY_ = 0;
    CaptureRect screenRect_;
    double refreshRate_ = 60.0;
    bool dirty_ = true;
    bool displaysChanged_ = false;
    bool windowGeometryChanged_ = false;
    bool cursorShapeChanged_ = false;
    bool cursorFetched_ = false;
    int pointerX_ = 0, pointerY_ = 0;
    pixels::CursorImage cursor_;
    // Composed pictures.
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
    bool topsStale_ = true;
    std::vector<TopWindow> tops_;
    std::map<xcb_window_t, std::int32_t> pidCache_;
    struct ManagerState {
        xcb_window_t client = 0;  // the window carrying WM_STATE; 0 when none was found
        std::vector<xcb_window_t> watched;  // the windows looked into for it, the top first
        bool shown = true;
    };
    std::map<xcb_window_t, ManagerState> managerStates_;  // by top-level window
    std::unique_ptr<x11::WindowManagerAtoms> managerAtoms_;  // while composing
    std::map<xcb_window_t, xcb_damage_damage_t> windowDamages_;
    // Changes of what lies behind the left-out windows: a drawn window's damage over one of
    // their places, the windows there, the wallpaper, an error.
    std::uint64_t behindChanges_ = 0;
    static constexpr std::size_t behindLogLength = 64;
    std::deque<std::pair<std::uint64_t, std::optional<PixelRect>>> behindLog_;  // the last changes behind, in order
    std::vector<xcb_window_t> redirected_;  // by us, one by one: the windows that may show in the places
    // Redirected since the places were last composed with pictures that are a copy of the
    // screen where our windows lay (a client that leaves its background to the server draws
    // it there on the exposure that follows): one frame shows what lies behind them there.
    std::vector<xcb_window_t> fresh_;
    xcb_atom_t netFrameExtents_ = XCB_ATOM_NONE;
    std::map<xcb_window_t, std::pair<PixelRect, PixelRect>> frameParts_;  // by frame: its size, the part that shows in it
    std::vector<xcb_window_t> backdrops_;    // made, not yet seen destroyed: their events change nothing
    bool backdropFailed_ = false;            // the server refused one: the background colour stands in
    xcb_atom_t backdropAtom_ = XCB_ATOM_NONE;  // marks the backdrops of every stream, left out of the window lists
    // Whether a compositing manager holds the screen's selection: the desktop is then its
    // own picture, in no X window, and shadows may lie beside windows.
    bool compositing_ = false;
    std::shared_ptr<ScreenMemory> memory_;  // a display leaving windows out
    std::string server_;                    // the display name the connection was made with
    TileRegion toRecord_;                   // the root's damage not yet kept in memory_
    std::deque<x11::Reply<xcb_generic_event_t>> keptEvents_;  // taken in by windowsChangedSinceListed
    xcb_atom_t wallpaperAtoms_[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};  // in the order they are consulted
    xcb_pixmap_t wallpaper_ = 0;                                     // not ours: never freed here
    bool wallpaperStale_ = true;
    std::vector<std::uint32_t> canvas_;  // composed pictures that are scaled afterwards
    // Where compose() draws: the pool buffer itself or canvas_; rows targetStride_ pixels apart.
    std::uint32_t* target_ = nullptr;
    std::size_t targetStride_ = 0;
};

}  // namespace qtr::platform
