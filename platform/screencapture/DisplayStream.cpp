#include "platform/screencapture/DisplayStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/screencapture/ApplicationAudio.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/FrameRequests.h"
#include "platform/screencapture/PixelComposing.h"
#include "platform/screencapture/XcbSession.h"
#include "platform/screencapture/wayland/PortalCapture.h"

namespace qtr::platform {

using x11::Reply;
using x11::XcbSession;
using Kind = ScreenCaptureError::Kind;
using namespace pixels;

namespace {

// A window that is a child of the root (the window manager's frame when one runs).
struct TopWindow {
    xcb_window_t id = 0;
    PixelRect outer;     // root coordinates, border included (the extent of its pixmap)
    int depth = 24;
    std::int32_t processID = 0;
    bool drawn = false;  // belongs to the picture
    friend bool operator==(const TopWindow&, const TopWindow&) = default;
};

}  // namespace

class DisplayStream::Engine {
public:
    Engine(const CaptureFilter& filter, const StreamConfiguration& configuration,
           const std::optional<std::string>& displayName)
        : filter_(filter), configuration_(configuration), session_(displayName) {
        setUp();
    }

    ~Engine() {
        xcb_connection_t* c = session_.connection();
        if (!session_.hasError()) {
            if (damage_) xcb_damage_destroy(c, damage_);
            if (region_) xcb_xfixes_destroy_region(c, region_);
            for (auto& slot : slots_) xcb_shm_detach(c, slot.segment);
            for (auto& [window, damage] : windowDamages_) xcb_damage_destroy(c, damage);
            if (windowPixmap_) xcb_free_pixmap(c, windowPixmap_);
            if (shmSeg_) xcb_shm_detach(c, shmSeg_);
            xcb_flush(c);
        }
        if (shmAddress_) shmdt(shmAddress_);
    }

    // Frees the server objects of the window list (the connection stays).
    void dropWindowDamages() {
        xcb_connection_t* c = session_.connection();
        if (!session_.hasError())
            for (auto& [window, damage] : windowDamages_) xcb_damage_destroy(c, damage);
        windowDamages_.clear();
    }

    int fileDescriptor() const { return xcb_get_file_descriptor(session_.connection()); }
    const StreamConfiguration& configuration() const { return configuration_; }

    // Handles pending events. Throws when the source has gone.
    void drainEvents() {
        xcb_connection_t* c = session_.connection();
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            Reply<xcb_generic_event_t> event(raw);
            std::uint8_t type = event->response_type & 0x7F;
            if (type == 0) {
                auto* error = reinterpret_cast<xcb_generic_error_t*>(event.get());
                damageLost_ = true;  // whatever failed, the damage read next is not to be trusted
                changedBehind();     // nor a place composed before
                if (filter_.kind == CaptureFilter::Kind::window &&
                    (error->error_code == XCB_WINDOW || error->error_code == XCB_DRAWABLE) && !windowExists())
                    throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID));
                continue;
            }
            if (type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
                // The root's damage is read and emptied when a frame is taken (each buffer
                // keeps what changed since it was filled); the others are emptied now so
                // that the next change is reported again.
                auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
                if (e->damage != damage_ || filter_.kind == CaptureFilter::Kind::window)
                    xcb_damage_subtract(c, e->damage, XCB_NONE, XCB_NONE);
                if (e->damage != damage_) drawnWindowChanged(e->drawable);
                dirty_ = true;
                continue;
            }
            if (randrEvent_ && (type == *randrEvent_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == *randrEvent_ + XCB_RANDR_NOTIFY)) {
                displaysChanged_ = true;
                continue;
            }
            if (fixesEvent_ && type == *fixesEvent_ + XCB_XFIXES_CURSOR_NOTIFY) {
                cursorShapeChanged_ = true;
                continue;
            }
            switch (type) {
                case XCB_DESTROY_NOTIFY: {
                    auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event.get());
                    if (filter_.kind == CaptureFilter::Kind::window && e->window == filter_.windowID)
                        throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID) + " was destroyed");
                    if (filter_.composes()) {
                        pidCache_.erase(e->window);
                        windowDamages_.erase(e->window);  // went with the window
                        topsStale_ = true;
                        dirty_ = true;
                    }
                    break;
                }
                case XCB_CONFIGURE_NOTIFY:
                case XCB_MAP_NOTIFY:
                case XCB_REPARENT_NOTIFY:
                    windowGeometryChanged_ = true;
                    topsStale_ = true;
                    dirty_ = true;
                    break;
                case XCB_PROPERTY_NOTIFY: {
                    // A wallpaper setter names its new picture: used from the next frame on.
                    auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
                    if (e->window != session_.root() ||
                        std::find(std::begin(wallpaperAtoms_), std::end(wallpaperAtoms_), e->atom) ==
                            std::end(wallpaperAtoms_))
                        break;
                    wallpaperStale_ = true;
                    changedBehind();
                    if (filter_.kind == CaptureFilter::Kind::display && (topsStale_ || excludedWindowOverlaps()))
                        dirty_ = true;
                    break;
                }
                case XCB_CREATE_NOTIFY:
                case XCB_UNMAP_NOTIFY:
                case XCB_CIRCULATE_NOTIFY:
                    // Only composed pictures follow the root's children.
                    if (filter_.composes()) {
                        topsStale_ = true;
                        dirty_ = true;
                    }
                    break;
                default: break;
            }
        }
        xcb_flush(c);
        session_.checkConnection();
        if (displaysChanged_) {
            displaysChanged_ = false;
            refreshDisplay();
        }
        if (windowGeometryChanged_) {
            windowGeometryChanged_ = false;
            refreshWindow();
        }
    }

    bool isDirty() const { return dirty_; }

    // Frees no pixmap: the server answers with an error event.
    void sendRefusedRequest() {
        xcb_free_pixmap(session_.connection(), XCB_NONE);
        xcb_flush(session_.connection());
    }

    // One round trip: every event the server sent before it has arrived.
    void syncWithServer() {
        xcb_connection_t* c = session_.connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        session_.checkConnection();
    }

    // Watches the pointer; a move or a new shape counts as a change of the picture.
    void trackCursor() {
        if (!configuration_.showsCursor) return;
        xcb_connection_t* c = session_.connection();
        Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, session_.root()), nullptr));
        if (pointer && (pointer->root_x != pointerX_ || pointer->root_y != pointerY_)) {
            pointerX_ = pointer->root_x;
            pointerY_ = pointer->root_y;
            dirty_ = true;
        }
        if (cursorShapeChanged_ || !cursorFetched_) {
            cursorShapeChanged_ = false;
            cursorFetched_ = true;
            fetchCursorImage();
            dirty_ = true;
        }
    }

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
    CaptureSampleRef grab(StreamStatistics& stats) {
        if (sourceWidth_ <= 0 || sourceHeight_ <= 0) return nullptr;
        ensureSlots();
        Slot* slot = freeSlot();
        if (!slot) {
            ++stats.framesDroppedNoBuffer;
            return nullptr;
        }
        PixelBuffer& buffer = *slot->memory->buffer;
        const bool direct = buffer.width() == sourceWidth_ && buffer.height() == sourceHeight_;
        if (needsComposing(direct)) {
            dirty_ = false;
            takeDamage();
            slot->known = false;
            ensureShm();
            // Composed straight into the buffer when no scaling follows: one pass less over
            // the picture.
            if (direct) {
                target_ = reinterpret_cast<std::uint32_t*>(buffer.data());
                targetStride_ = buffer.stride() / 4;
            } else {
                canvas_.resize(static_cast<std::size_t>(sourceWidth_) * static_cast<std::size_t>(sourceHeight_));
                target_ = canvas_.data();
                targetStride_ = static_cast<std::size_t>(sourceWidth_);
            }
            if (!compose()) {
                session_.checkConnection();
                ++stats.grabFailures;
                dirty_ = true;
                return nullptr;
            }
            // Applications keep the background's transparency; a display stays opaque.
            return finish(*slot, reinterpret_cast<const std::uint8_t*>(target_),
                          filter_.kind == CaptureFilter::Kind::applications, hostTimeNanoseconds(), stats, false);
        }
        const bool window = filter_.kind == CaptureFilter::Kind::window;
        xcb_drawable_t drawable = window ? windowPixmap_ : session_.root();
        if (!drawable) {
            ++stats.grabFailures;
            return nullptr;
        }
        dirty_ = false;  // changes that arrive from now on belong to the next frame
        if (!window) takeDamage();
        const bool tracked = !window && direct;
        const std::int64_t startedAt = hostTimeNanoseconds();
        const std::vector<PixelRect> places = tracked ? leftOutPlaces() : std::vector<PixelRect>{};
        std::vector<PixelRect> rects;
        bool whole = true;
        if (tracked && slot->known && startedAt - slot->wholeAt < wholeGrabInterval) {
            slot->pending.add(slot->cursor);  // the pointer drawn there last time
            // Composed there: read again wherever no place lies now.
            if (slot->places != places)
                for (const auto& place : slot->places) slot->pending.add(place);
            slot->pending.removeInside(places);
            if (!slot->pending.whole()) {
                rects = slot->pending.rects();
                std::int64_t area = 0;
                for (const auto& r : rects) area += static_cast<std::int64_t>(r.width) * r.height;
                whole = rects.size() > maxGrabRects ||
                        area * 5 > static_cast<std::int64_t>(sourceWidth_) * sourceHeight_ * 3;
            }
        }
        slot->known = false;
        int depth = 0;
        const std::uint8_t* src = buffer.data();
        if (!whole) {
            depth = readRects(drawable, rects, buffer);
            if (depth > 0) ++stats.partialGrabs;
        } else if (direct) {
            depth = readSegment(drawable, {sourceX_, sourceY_, sourceWidth_, sourceHeight_}, slot->segment, 0);
            // The places are composed again whole, opaque.
            if (depth > 0 && depth != 32) makeBufferOpaque(buffer, places);
            if (depth > 0) depth_ = depth;
        } else {
            ensureShm();
            depth = readSegment(drawable, {sourceX_, sourceY_, sourceWidth_, sourceHeight_}, shmSeg_, 0);
            src = static_cast<const std::uint8_t*>(shmAddress_);
        }
        std::int64_t grabbedAt = hostTimeNanoseconds();
        if (depth <= 0) {
            session_.checkConnection();
            ++stats.grabFailures;
            dirty_ = true;
            if (window) {
                if (!windowExists()) throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID));
                windowGeometryChanged_ = true;  // resized or re-parented: name the pixmap again
            }
            return nullptr;
        }
        if (tracked) {
            if (!places.empty() || !slot->places.empty()) composePlaces(*slot, places, rects, whole);
            slot->pending.clear();
            slot->known = true;
            if (whole) slot->wholeAt = startedAt;
        }
        return finish(*slot, src, depth == 32, grabbedAt, stats, tracked);
    }

private:
    // The changed areas of a picture in tiles of 64x64 pixels, or all of it.
    class TileRegion {
    public:
        static constexpr int tile = 64;
        // Sized for a picture, all of it changed.
        void resize(int width, int height) {
            width_ = width;
            height_ = height;
            columns_ = (width + tile - 1) / tile;
            rows_ = (height + tile - 1) / tile;
            tiles_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
            whole_ = true;
        }
        bool whole() const { return whole_; }
        void addWhole() { whole_ = true; }
        void add(const PixelRect& rect) {
            if (whole_) return;
            const PixelRect r = rect.intersected({0, 0, width_, height_});
            if (r.isEmpty()) return;
            const int first = r.x / tile, last = (r.x + r.width - 1) / tile;
            for (int ty = r.y / tile; ty <= (r.y + r.height - 1) / tile; ++ty)
                std::fill_n(tiles_.begin() + static_cast<std::ptrdiff_t>(ty) * columns_ + first, last - first + 1, 1);
        }
        void clear() {
            whole_ = false;
            std::fill(tiles_.begin(), tiles_.end(), 0);
        }
        // Drops the tiles that lie wholly inside one of the rectangles.
        void removeInside(const std::vector<PixelRect>& rects) {
            if (whole_) return;
            for (const auto& rect : rects) {
                const PixelRect r = rect.intersected({0, 0, width_, height_});
                if (r.isEmpty()) continue;
                for (int ty = (r.y + tile - 1) / tile; ty < rows_ && ty * tile >= r.y; ++ty) {
                    if (std::min((ty + 1) * tile, height_) > r.y + r.height) break;
                    for (int tx = (r.x + tile - 1) / tile; tx < columns_; ++tx) {
                        if (std::min((tx + 1) * tile, width_) > r.x + r.width) break;
                        tiles_[static_cast<std::size_t>(ty) * columns_ + tx] = 0;
                    }
                }
            }
        }
        // The changed tiles as rectangles that do not overlap: runs along each row of tiles,
        // each joined to the run above it when both span the same columns.
        std::vector<PixelRect> rects() const {
            if (whole_) return {{0, 0, width_, height_}};
            std::vector<PixelRect> out;
            std::vector<std::size_t> above, current;
            for (int ty = 0; ty < rows_; ++ty) {
                current.clear();
                const int top = ty * tile, height = std::min(top + tile, height_) - top;
                for (int tx = 0; tx < columns_;) {
                    if (!tiles_[static_cast<std::size_t>(ty) * columns_ + tx]) {
                        ++tx;
                        continue;
                    }
                    const int start = tx;
                    while (tx < columns_ && tiles_[static_cast<std::size_t>(ty) * columns_ + tx]) ++tx;
                    const PixelRect run{start * tile, top, std::min(tx * tile, width_) - start * tile, height};
                    auto joined = std::find_if(above.begin(), above.end(), [&](std::size_t i) {
                        return out[i].x == run.x && out[i].width == run.width;
                    });
                    if (joined != above.end()) {
                        out[*joined].height += run.height;
                        current.push_back(*joined);
                    } else {
                        out.push_back(run);
                        current.push_back(out.size() - 1);
                    }
                }
                std::swap(above, current);
            }
            return out;
        }

    private:
        int width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;
        std::vector<std::uint8_t> tiles_;
        bool whole_ = true;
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
    bool needsComposing(bool direct) {
        if (!filter_.composes()) return false;
        if (filter_.kind == CaptureFilter::Kind::applications) return true;
        if (topsStale_) refreshTops();
        return !direct && excludedWindowOverlaps();
    }

    // Whether a window left out of the display lies over the area (by the window list as it is).
    bool excludedWindowOverlaps() const { return !placesOnRoot(tops_).empty(); }

    // Where the display's left-out windows lie over the area (root coordinates; they may overlap).
    std::vector<PixelRect> placesOnRoot(const std::vector<TopWindow>& tops) const {
        std::vector<PixelRect> out;
        if (filter_.kind != CaptureFilter::Kind::display || !filter_.composes()) return out;
        const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
        for (const auto& top : tops)
            if (!top.drawn && top.outer.intersects(area)) out.push_back(top.outer.intersected(area));
        return out;
    }

    // The places of the left-out windows in buffer coordinates, not overlapping.
    std::vector<PixelRect> leftOutPlaces() const {
        auto places = disjointUnion(placesOnRoot(tops_));
        for (auto& place : places) place = place.translated(-sourceX_, -sourceY_);
        return places;
    }

    // A drawn window's picture changed: behind a left-out window's place, where the window
    // lies (a move since the list was made is noted when the list is made again).
    void drawnWindowChanged(xcb_window_t window) {
        if (filter_.kind != CaptureFilter::Kind::display) return;
        const auto it = std::find_if(tops_.begin(), tops_.end(), [&](const TopWindow& top) { return top.id == window; });
        if (it == tops_.end()) return changedBehind();
        const auto places = placesOnRoot(tops_);
        if (topsStale_ ||
            std::any_of(places.begin(), places.end(), [&](const PixelRect& place) { return place.intersects(it->outer); }))
            changedBehind(it->outer);
    }

    // Something changed behind the places: there (root coordinates), or anywhere.
    void changedBehind(std::optional<PixelRect> where = std::nullopt) {
        ++behindChanges_;
        behindLog_.emplace_back(behindChanges_, where);
        if (behindLog_.size() > behindLogLength) behindLog_.pop_front();
    }

    // Where something changed behind the places since `count` changes (root coordinates);
    // none: anywhere, or since longer ago than the log goes back.
    std::optional<std::vector<PixelRect>> changedBehindSince(std::uint64_t count) const {
        std::vector<PixelRect> out;
        if (count == behindChanges_) return out;
        if (behindLog_.empty() || behindLog_.front().first > count + 1) return std::nullopt;
        for (const auto& [at, where] : behindLog_) {
            if (at <= count) continue;
            if (!where) return std::nullopt;
            out.push_back(*where);
        }
        return out;
    }

    // Composes the places of a buffer just read (buffer coordinates) again where what it holds
    // there may be stale: wholly when the place is new or moved, the buffer was read whole or
    // what changed behind it is not known; else where something behind it changed since it
    // was composed, something was read into it or the pointer was drawn into it. What is left
    // standing does not count as changed; what is composed anew does, and the damage wholly
    // inside the places does not.
    void composePlaces(Slot& slot, const std::vector<PixelRect>& places, const std::vector<PixelRect>& read, bool whole) {
        const auto behind = changedBehindSince(slot.behindCount);
        const std::uint64_t composedAt = behindChanges_;
        std::vector<PixelRect> again;
        for (const auto& place : places) {
            const PixelRect onRoot = place.translated(sourceX_, sourceY_);
            if (whole || !behind || std::find(slot.places.begin(), slot.places.end(), place) == slot.places.end()) {
                again.push_back(onRoot);
                continue;
            }
            std::vector<PixelRect> stale;
            const auto add = [&](const PixelRect& r) {
                if (const auto in = r.intersected(onRoot); !in.isEmpty()) stale.push_back(in);
            };
            for (const auto& r : *behind) add(r);
            add(slot.cursor.translated(sourceX_, sourceY_));
            for (const auto& r : read) add(r.translated(sourceX_, sourceY_));
            for (const auto& r : disjointUnion(stale)) again.push_back(r);
        }
        if (!again.empty()) {
            ensureShm();
            PixelBuffer& buffer = *slot.memory->buffer;
            target_ = reinterpret_cast<std::uint32_t*>(buffer.data());
            targetStride_ = buffer.stride() / 4;
            composeBehind(again);
        }
        slot.places = places;
        // A change met while composing (a wallpaper gone) has the whole of it composed at the next fill.
        slot.behindCount = composedAt;
        sinceDelivered_.removeInside(places);
        for (const auto& r : again) sinceDelivered_.add(r.translated(-sourceX_, -sourceY_));
    }

    // The root's background as wallpaper setters publish it: a pixmap named by a property of
    // the root, kept by the server after its client has gone. Used when it has the root's
    // depth and covers the area; otherwise none (the background colour stands in for it).
    void refreshWallpaper() {
        wallpaperStale_ = false;
        wallpaper_ = 0;
        xcb_connection_t* c = session_.connection();
        const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
        for (const xcb_atom_t property : wallpaperAtoms_) {
            if (property == XCB_ATOM_NONE) continue;
            const auto values = session_.cardinalListProperty(session_.root(), property, XCB_ATOM_PIXMAP);
            if (values.empty() || values.front() == XCB_NONE) continue;
            xcb_generic_error_t* error = nullptr;
            Reply<xcb_get_geometry_reply_t> geometry(
                xcb_get_geometry_reply(c, xcb_get_geometry(c, values.front()), &error));
            std::free(error);
            if (!geometry || geometry->root != session_.root() || geometry->depth != session_.screen()->root_depth ||
                geometry->width < area.x + area.width || geometry->height < area.y + area.height || area.x < 0 ||
                area.y < 0)
                continue;
            wallpaper_ = values.front();
            return;
        }
    }

    // Fills a place of the composed display (root coordinates) with what lies behind every
    // window: the wallpaper, else the background colour. A wallpaper that cannot be read
    // (freed by its owner, which sends no event) is given up until its property changes, and
    // the places composed with it are composed again.
    void fillBehindWindows(const PixelRect& r, const PixelRect& area) {
        if (wallpaperStale_) refreshWallpaper();
        if (wallpaper_ && readInto(wallpaper_, r, {r.x - area.x, r.y - area.y}, session_.screen()->root_depth)) return;
        if (wallpaper_) changedBehind();
        wallpaper_ = 0;
        fillRect(target_, targetStride_, {r.x - area.x, r.y - area.y, r.width, r.height},
                 configuration_.backgroundColor | 0xFF000000u);
    }

    // Empties the root's damage into every record of what changed: each buffer's and the
    // one since the last delivered frame. Damage that cannot be read (no XFixes, an error,
    // a burst of too many rectangles, an error event since the last read) counts as all.
    void takeDamage() {
        xcb_connection_t* c = session_.connection();
        std::vector<PixelRect> rects;
        bool known = false;
        if (region_) {
            xcb_damage_subtract(c, damage_, XCB_NONE, region_);
            xcb_generic_error_t* error = nullptr;
            Reply<xcb_xfixes_fetch_region_reply_t> reply(
                xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region_), &error));
            std::free(error);
            if (reply) {
                const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
                const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(reply.get());
                if (count <= maxDamageRects) {
                    known = true;
                    rects.reserve(static_cast<std::size_t>(count));
                    for (int i = 0; i < count; ++i)
                        rects.push_back({r[i].x - sourceX_, r[i].y - sourceY_, r[i].width, r[i].height});
                }
            }
        } else {
            xcb_damage_subtract(c, damage_, XCB_NONE, XCB_NONE);
        }
        if (damageLost_) known = false;
        damageLost_ = false;
        auto addTo = [&](TileRegion& region) {
            if (!known) return region.addWhole();
            for (const auto& r : rects) region.add(r);
        };
        for (auto& slot : slots_) addTo(slot.pending);
        addTo(sinceDelivered_);
    }

    // Reads `area` (source coordinates) of the drawable into a segment at `offset`. Returns
    // the picture's depth, or 0 when the read failed.
    int readSegment(xcb_drawable_t drawable, const PixelRect& area, xcb_shm_seg_t segment, std::uint32_t offset) {
        xcb_connection_t* c = session_.connection();
        auto cookie = xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(area.x), static_cast<std::int16_t>(area.y),
                                        static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(area.height),
                                        ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment, offset);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &error));
        std::free(error);
        return reply ? std::max<int>(reply->depth, 1) : 0;
    }

    // Reads the rectangles (buffer coordinates) through the shared segment, all requests
    // sent before the first reply is awaited, and copies them into the buffer's rows.
    int readRects(xcb_drawable_t drawable, const std::vector<PixelRect>& rects, PixelBuffer& buffer) {
        ensureShm();
        xcb_connection_t* c = session_.connection();
        std::vector<xcb_shm_get_image_cookie_t> cookies;
        std::vector<std::size_t> offsets;
        std::size_t offset = 0;
        for (const auto& r : rects) {
            cookies.push_back(xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(sourceX_ + r.x),
                                                static_cast<std::int16_t>(sourceY_ + r.y),
                                                static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height),
                                                ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, static_cast<std::uint32_t>(offset)));
            offsets.push_back(offset);
            offset += static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height) * 4;
        }
        int depth = 0;
        bool failed = depth_ <= 0;
        for (auto& cookie : cookies) {
            xcb_generic_error_t* error = nullptr;
            Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &error));
            std::free(error);
            if (!reply) failed = true;
            else depth = reply->depth;
        }
        if (failed) return 0;
        if (rects.empty()) return depth_;  // nothing changed that the buffer shows
        depth_ = depth;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const PixelRect& r = rects[i];
            const auto* in = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(shmAddress_) + offsets[i]);
            for (int y = 0; y < r.height; ++y, in += r.width) {
                auto* out = reinterpret_cast<std::uint32_t*>(buffer.data() + static_cast<std::size_t>(r.y + y) * buffer.stride()) + r.x;
                copyRow(in, out, r.width, depth == 32);
            }
        }
        return depth;
    }

    // A row as it is (a picture with alpha) or made opaque.
    static void copyRow(const std::uint32_t* in, std::uint32_t* out, int count, bool keepAlpha) {
        if (keepAlpha) std::memcpy(out, in, static_cast<std::size_t>(count) * 4);
        else copyOpaque(in, out, count);
    }

    // Every pixel of the buffer but those in `except` (rectangles inside it that do not
    // overlap), which are written opaque afterwards.
    static void makeBufferOpaque(PixelBuffer& buffer, const std::vector<PixelRect>& except = {}) {
        std::vector<std::pair<int, int>> skipped;  // columns [from, to) of the row left alone
        for (int y = 0; y < buffer.height(); ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(buffer.data() + static_cast<std::size_t>(y) * buffer.stride());
            skipped.clear();
            for (const auto& r : except)
                if (y >= r.y && y < r.y + r.height) skipped.emplace_back(r.x, r.x + r.width);
            std::sort(skipped.begin(), skipped.end());
            int x = 0;
            for (const auto& [from, to] : skipped) {
                makeOpaque(row + x, from - x);
                x = to;
            }
            makeOpaque(row + x, buffer.width() - x);
        }
    }

    // Copies (or scales) a picture of the source's size into the slot's buffer (unless it is
    // there already), draws the cursor and wraps it as a sample. `tracked`: the buffer holds
    // a plain read of the source, so what changed since the previous frame is known.
    CaptureSampleRef finish(Slot& slot, const std::uint8_t* src, bool keepAlpha, std::int64_t grabbedAt,
                            StreamStatistics& stats, bool tracked) {
        PixelBuffer& buffer = *slot.memory->buffer;
        const std::size_t srcStride = static_cast<std::size_t>(sourceWidth_) * 4;
        if (src == buffer.data()) {
            // Read or composed in place.
        } else if (buffer.width() == sourceWidth_ && buffer.height() == sourceHeight_) {
            // One pass: copy and, for pictures without alpha, make every pixel opaque.
            for (int y = 0; y < sourceHeight_; ++y)
                copyRow(reinterpret_cast<const std::uint32_t*>(src + y * srcStride),
                        reinterpret_cast<std::uint32_t*>(buffer.data() + static_cast<std::size_t>(y) * buffer.stride()),
                        sourceWidth_, keepAlpha);
        } else {
            libyuv::ARGBScale(src, static_cast<int>(srcStride), sourceWidth_, sourceHeight_, buffer.data(),
                              static_cast<int>(buffer.stride()), buffer.width(), buffer.height(), libyuv::kFilterBilinear);
            if (!keepAlpha) makeBufferOpaque(buffer);
        }
        PixelRect cursorRect;
        if (configuration_.showsCursor && !cursor_.argb.empty()) {
            double sx = static_cast<double>(buffer.width()) / sourceWidth_;
            double sy = static_cast<double>(buffer.height()) / sourceHeight_;
            int left = static_cast<int>((pointerX_ - cursor_.xhot - sourceRootX_) * sx);
            int top = static_cast<int>((pointerY_ - cursor_.yhot - sourceRootY_) * sy);
            drawCursor(buffer, cursor_, left, top);
            cursorRect = PixelRect{left, top, cursor_.width, cursor_.height}.intersected({0, 0, buffer.width(), buffer.height()});
        }
        buffer.setColorSpace(ColorSpace::srgb);
        buffer.markModified();

        auto sample = std::make_shared<CaptureSample>();
        // What changed since the previous frame: the damage since then and the pointer's
        // old and new places; unknown after a picture that was not a plain read.
        // The buffer carries the same record (ContentChange), naming the buffer delivered
        // before, so that it follows the pixels wherever they are handed on.
        std::optional<ContentChange> bufferChange;
        if (tracked) {
            sinceDelivered_.add(lastCursor_);
            sinceDelivered_.add(cursorRect);
            if (!sinceDelivered_.whole()) {
                std::vector<SampleRect> changed;
                ContentChange record{lastDelivered_.first, lastDelivered_.second, {}};
                for (const auto& r : sinceDelivered_.rects()) {
                    changed.push_back({static_cast<double>(r.x), static_cast<double>(r.y), static_cast<double>(r.width),
                                       static_cast<double>(r.height)});
                    record.rects.push_back({r.x, r.y, r.width, r.height});
                }
                sample->changedRects = std::move(changed);
                if (lastDelivered_.first != 0) bufferChange = std::move(record);
            }
        }
        buffer.setContentChange(std::move(bufferChange));
        lastDelivered_ = {buffer.identity(), buffer.generation()};
        sinceDelivered_.clear();
        if (!tracked) sinceDelivered_.addWhole();
        lastCursor_ = cursorRect;
        slot.cursor = cursorRect;
        slot.filled = ++fills_;
        // Handed out as the slot's own buffer (its identity stays), owned through a token
        // that frees the slot when the last holder lets go.
        slot.memory->held.store(true, std::memory_order_relaxed);
        std::shared_ptr<SlotMemory> token(slot.memory.get(), [keep = slot.memory](SlotMemory* memory) {
            memory->held.store(false, std::memory_order_release);
        });
        sample->pixels = PixelBufferRef(token, slot.memory->buffer.get());
        sample->presentationTime = MediaTime::fromHostNanoseconds(grabbedAt);
        const double contentScale = std::min(static_cast<double>(buffer.width()) / sourceWidth_,
                                             static_cast<double>(buffer.height()) / sourceHeight_);
        sample->frameInfo[FrameInfoKey::status] = static_cast<std::int64_t>(CaptureFrameStatus::complete);
        sample->frameInfo[FrameInfoKey::contentRect] =
            SampleRect{0, 0, static_cast<double>(buffer.width()), static_cast<double>(buffer.height())};
        sample->frameInfo[FrameInfoKey::contentScale] = contentScale;
        sample->frameInfo[FrameInfoKey::scaleFactor] = 1.0;
        sample->frameInfo[FrameInfoKey::screenRect] = SampleRect{screenRect_.x, screenRect_.y, screenRect_.width, screenRect_.height};
        sample->frameInfo[FrameInfoKey::boundingRect] =
            SampleRect{0, 0, static_cast<double>(buffer.width()), static_cast<double>(buffer.height())};
        ++stats.framesDelivered;
        return sample;
    }

    // The windows that are children of the root, bottom first, with their processes.
    void refreshTops() {
        topsStale_ = false;
        xcb_connection_t* c = session_.connection();
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, session_.root()), nullptr));
        session_.checkConnection();
        std::vector<TopWindow> tops = listTops(tree.get());
        // A drawn window keeps its damage from the time it is first listed (one made anew
        // would report the whole window as changed).
        std::map<xcb_window_t, xcb_damage_damage_t> damages;
        for (const auto& top : tops) {
            if (!top.drawn) continue;
            if (auto it = windowDamages_.find(top.id); it != windowDamages_.end()) {
                damages.insert(*it);
                windowDamages_.erase(it);
                continue;
            }
            // Changes of drawn windows count even where others cover them.
            const xcb_damage_damage_t damage = xcb_generate_id(c);
            xcb_damage_create(c, damage, top.id, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            damages[top.id] = damage;
        }
        dropWindowDamages();
        windowDamages_ = std::move(damages);
        // What the left-out windows' places show changes with the windows over any of them,
        // before or now.
        auto places = placesOnRoot(tops_), now = placesOnRoot(tops);
        places.insert(places.end(), now.begin(), now.end());
        const auto inPlaces = [&](const std::vector<TopWindow>& list) {
            std::vector<TopWindow> out;
            for (const auto& top : list)
                if (std::any_of(places.begin(), places.end(), [&](const PixelRect& p) { return p.intersects(top.outer); }))
                    out.push_back(top);
            return out;
        };
        // The same windows in the same order changed behind the places only where one of them
        // lay or lies.
        const auto before = inPlaces(tops_), after = inPlaces(tops);
        const auto sameWindow = [](const TopWindow& a, const TopWindow& b) { return a.id == b.id; };
        if (!std::equal(before.begin(), before.end(), after.begin(), after.end(), sameWindow))
            changedBehind();
        else
            for (std::size_t i = 0; i < before.size(); ++i)
                if (before[i] != after[i]) changedBehind(before[i].outer), changedBehind(after[i].outer);
        tops_ = std::move(tops);
        xcb_flush(c);
    }

    // The viewable windows of a query of the root's children, bottom first.
    std::vector<TopWindow> listTops(const xcb_query_tree_reply_t* tree) {
        std::vector<TopWindow> tops;
        if (!tree) return tops;
        xcb_connection_t* c = session_.connection();
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(count));
        std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            attributes[static_cast<std::size_t>(i)] = xcb_get_window_attributes(c, children[i]);
            geometries[static_cast<std::size_t>(i)] = xcb_get_geometry(c, children[i]);
        }
        const auto selection = ApplicationAudioSelection::processes(filter_.processIDs, {});
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c, attributes[static_cast<std::size_t>(i)], nullptr));
            Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometries[static_cast<std::size_t>(i)], nullptr));
            if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
            TopWindow top;
            top.id = children[i];
            top.outer = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
            top.depth = g->depth;
            top.processID = processOf(top.id);
            const bool listed = selectionIncludes(selection, top.processID);
            top.drawn = filter_.kind == CaptureFilter::Kind::applications ? listed : !listed;
            tops.push_back(top);
        }
        return tops;
    }

    // _NET_WM_PID of the window or of the client inside it (two levels down for frames).
    std::int32_t processOf(xcb_window_t window) {
        if (auto it = pidCache_.find(window); it != pidCache_.end()) return it->second;
        std::vector<xcb_window_t> level{window};
        std::int32_t pid = 0;
        for (int depth = 0; depth < 3 && pid == 0 && !level.empty(); ++depth) {
            std::vector<xcb_window_t> next;
            for (auto w : level) {
                auto values = session_.cardinalListProperty(w, netWmPid_, XCB_ATOM_CARDINAL);
                if (!values.empty() && values.front() > 0) {
                    pid = static_cast<std::int32_t>(values.front());
                    break;
                }
                xcb_connection_t* c = session_.connection();
                Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
                if (!tree) continue;
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
            }
            level = std::move(next);
        }
        pidCache_[window] = pid;
        return pid;
    }

    // Composes the source area into target_: the chosen applications' windows over the
    // background, or the screen with the excluded windows' places drawn again without them.
    bool compose() {
        if (topsStale_) refreshTops();
        const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
        if (filter_.kind == CaptureFilter::Kind::applications) {
            fillRect(target_, targetStride_, {0, 0, sourceWidth_, sourceHeight_}, configuration_.backgroundColor);
            drawWindowsOver({area}, 0);
            return true;
        }
        if (!readInto(session_.root(), area, {0, 0}, 24)) return false;
        composeBehind(disjointUnion(placesOnRoot(tops_)));
        return true;
    }

    // Draws into the places (root coordinates, not overlapping) what lies behind the left-out
    // windows: the wallpaper, then the drawn windows in stacking order. A place that an opaque
    // drawn window covers wholly shows that window and those above it alone: what lies below
    // is neither filled nor read, unless that window cannot be read.
    void composeBehind(const std::vector<PixelRect>& places) {
        const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
        std::vector<PixelRect> uncovered;
        for (const auto& place : places) {
            const auto covers = [&](const TopWindow& top) {
                return top.drawn && top.depth != 32 && top.outer.intersected(place) == place;
            };
            const auto top = std::find_if(tops_.rbegin(), tops_.rend(), covers);
            const auto cover = static_cast<std::size_t>(tops_.rend() - top) - 1;  // its index, when found
            if (top != tops_.rend() && drawWindow(*top, {place})) drawWindowsOver({place}, cover + 1);
            else uncovered.push_back(place);
        }
        for (const auto& place : uncovered) fillBehindWindows(place, area);
        drawWindowsOver(uncovered, 0);
    }

    // Draws the drawn windows from the `from`th up, bottom first, into the regions (root
    // coordinates) of target_.
    void drawWindowsOver(const std::vector<PixelRect>& regions, std::size_t from) {
        for (std::size_t i = from; i < tops_.size(); ++i)
            if (tops_[i].drawn) drawWindow(tops_[i], regions);
    }

    // Draws a window from its Composite pixmap into the regions (root coordinates) of
    // target_. Returns whether every read succeeded: a window gone since the list was made
    // fails its read and is left out.
    bool drawWindow(const TopWindow& top, const std::vector<PixelRect>& regions) {
        const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
        xcb_connection_t* c = session_.connection();
        xcb_pixmap_t pixmap = 0;
        bool read = true;
        for (const auto& region : regions) {
            const auto r = top.outer.intersected(region);
            if (r.isEmpty()) continue;
            if (!pixmap) {
                pixmap = xcb_generate_id(c);
                xcb_composite_name_window_pixmap(c, top.id, pixmap);
            }
            read = readInto(pixmap, {r.x - top.outer.x, r.y - top.outer.y, r.width, r.height}, {r.x - area.x, r.y - area.y},
                            top.depth) && read;
        }
        if (pixmap) xcb_free_pixmap(c, pixmap);
        return read;
    }

    // Reads `from` of the drawable through the shared segment and draws it into target_ at
    // `to`: pictures with alpha (depth 32) over what is there, others opaque.
    bool readInto(xcb_drawable_t drawable, const PixelRect& from, std::pair<int, int> to, int depth) {
        xcb_connection_t* c = session_.connection();
        auto cookie = xcb_shm_get_image(c, drawable, static_cast<std::int16_t>(from.x), static_cast<std::int16_t>(from.y),
                                        static_cast<std::uint16_t>(from.width), static_cast<std::uint16_t>(from.height),
                                        ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &error));
        if (!reply) {
            std::free(error);
            return false;
        }
        const auto* src = static_cast<const std::uint32_t*>(shmAddress_);
        for (int y = 0; y < from.height; ++y) {
            const std::uint32_t* in = src + static_cast<std::size_t>(y) * from.width;
            std::uint32_t* out = target_ + static_cast<std::size_t>(to.second + y) * targetStride_ + to.first;
            if (depth != 32) {
                copyOpaque(in, out, from.width);
                continue;
            }
            for (int x = 0; x < from.width; ++x) {
                const std::uint32_t s = in[x], a = s >> 24;
                if (a == 0xFF) {
                    out[x] = s;
                    continue;
                }
                std::uint32_t d = out[x], v = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    v |= std::min<std::uint32_t>(sc + (dc * (255 - a) + 127) / 255, 255) << shift;
                }
                out[x] = v;
            }
        }
        return true;
    }

    void setUp() {
        xcb_connection_t* c = session_.connection();
        auto shm = session_.extensionEventBase("MIT-SHM");
        auto damage = session_.extensionEventBase("DAMAGE");
        if (!shm) throw ScreenCaptureError(Kind::missingExtension, "MIT-SHM");
        if (!damage) throw ScreenCaptureError(Kind::missingExtension, "DAMAGE");
        damageEvent_ = *damage;
        Reply<xcb_damage_query_version_reply_t>(
            xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        const auto fixes = session_.extensionEventBase("XFIXES");
        std::uint32_t fixesVersion = 0;
        if (fixes) {
            Reply<xcb_xfixes_query_version_reply_t> version(
                xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
            if (version) fixesVersion = version->major_version;
        }
        if (configuration_.showsCursor && fixes) {
            fixesEvent_ = fixes;
            xcb_xfixes_select_cursor_input(c, session_.root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        }
        randrEvent_ = session_.extensionEventBase("RANDR");
        if (randrEvent_)
            xcb_randr_select_input(c, session_.root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        if (configuration_.queueDepth < 1 || configuration_.queueDepth > 8 || configuration_.width < 0 ||
            configuration_.height < 0 || configuration_.width > 16384 || configuration_.height > 16384)
            throw ScreenCaptureError(Kind::invalidConfiguration, "size or queue depth out of range");

        if (filter_.kind != CaptureFilter::Kind::window) {
            refreshDisplay();
            damage_ = xcb_generate_id(c);
            xcb_damage_create(c, damage_, session_.root(), XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            // Regions (XFixes 2) say which parts of the root changed; without them every
            // frame is read whole.
            if (fixesVersion >= 2) {
                region_ = xcb_generate_id(c);
                xcb_xfixes_create_region(c, region_, 0, nullptr);
            }
            if (filter_.composes()) {
                if (!session_.hasExtension("Composite")) throw ScreenCaptureError(Kind::missingExtension, "Composite");
                Reply<xcb_composite_query_version_reply_t>(
                    xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
                xcb_composite_redirect_subwindows(c, session_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
                netWmPid_ = session_.atom("_NET_WM_PID");
                std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
                if (filter_.kind == CaptureFilter::Kind::display) {
                    // The wallpaper shows where the left-out windows lie; its properties are
                    // watched so that a new one is used at once.
                    wallpaperAtoms_[0] = session_.atom("_XROOTPMAP_ID");
                    wallpaperAtoms_[1] = session_.atom("ESETROOT_PMAP_ID");
                    mask |= XCB_EVENT_MASK_PROPERTY_CHANGE;
                }
                xcb_change_window_attributes(c, session_.root(), XCB_CW_EVENT_MASK, &mask);
                topsStale_ = true;
            }
        } else {
            if (!session_.hasExtension("Composite")) throw ScreenCaptureError(Kind::missingExtension, "Composite");
            Reply<xcb_composite_query_version_reply_t>(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
            if (!windowExists()) throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID));
            // Keep covered windows readable: their contents go to off-screen pixmaps for as
            // long as this connection lives (the server drops the redirection with it).
            xcb_composite_redirect_subwindows(c, session_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, filter_.windowID, XCB_CW_EVENT_MASK, &mask);
            refreshWindow();
        }
        xcb_flush(c);
        session_.checkConnection();
        dirty_ = true;
    }

    bool windowExists() {
        xcb_connection_t* c = session_.connection();
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, filter_.windowID), nullptr));
        session_.checkConnection();
        return a != nullptr;
    }

    void refreshDisplay() {
        if (filter_.kind == CaptureFilter::Kind::window) return;
        auto displays = x11::readDisplays(session_);
        auto it = std::find_if(displays.begin(), displays.end(),
                               [&](const CaptureDisplay& d) { return d.displayID == filter_.displayID; });
        if (it == displays.end())
            throw ScreenCaptureError(Kind::noSuchDisplay, std::to_string(filter_.displayID));
        sourceX_ = sourceRootX_ = it->rootX;
        sourceY_ = sourceRootY_ = it->rootY;
        sourceWidth_ = static_cast<int>(it->frame.width);
        sourceHeight_ = static_cast<int>(it->frame.height);
        screenRect_ = it->frame;
        if (it->refreshRate > 1.0) refreshRate_ = it->refreshRate;
        wallpaperStale_ = true;  // it must cover the new area
        forgetContents();
        dirty_ = true;
    }

    void refreshWindow() {
        if (filter_.kind != CaptureFilter::Kind::window) return;
        xcb_connection_t* c = session_.connection();
        // The top-level ancestor (the window manager's frame when one runs) owns the
        // Composite pixmap; the client area is cropped out of it.
        xcb_window_t top = filter_.windowID;
        for (;;) {
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
            if (!tree) throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID));
            if (tree->parent == tree->root || tree->parent == XCB_NONE) break;
            top = tree->parent;
        }
        auto clientGeometryCookie = xcb_get_geometry(c, filter_.windowID);
        auto topGeometryCookie = xcb_get_geometry(c, top);
        auto offsetCookie = xcb_translate_coordinates(c, filter_.windowID, top, 0, 0);
        auto rootCookie = xcb_translate_coordinates(c, filter_.windowID, session_.root(), 0, 0);
        Reply<xcb_get_geometry_reply_t> client(xcb_get_geometry_reply(c, clientGeometryCookie, nullptr));
        Reply<xcb_get_geometry_reply_t> topGeometry(xcb_get_geometry_reply(c, topGeometryCookie, nullptr));
        Reply<xcb_translate_coordinates_reply_t> offset(xcb_translate_coordinates_reply(c, offsetCookie, nullptr));
        Reply<xcb_translate_coordinates_reply_t> onRoot(xcb_translate_coordinates_reply(c, rootCookie, nullptr));
        if (!client || !topGeometry || !offset || !onRoot)
            throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID));
        if (windowPixmap_) xcb_free_pixmap(c, windowPixmap_);
        windowPixmap_ = xcb_generate_id(c);
        auto nameCookie = xcb_composite_name_window_pixmap_checked(c, top, windowPixmap_);
        if (xcb_generic_error_t* error = xcb_request_check(c, nameCookie)) {
            // An unmapped window has no pixmap; wait for it to be mapped again.
            std::free(error);
            windowPixmap_ = 0;
        }
        if (damage_) xcb_damage_destroy(c, damage_);
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, top, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
        if (top != topWindow_ && top != filter_.windowID) {
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, top, XCB_CW_EVENT_MASK, &mask);
        }
        topWindow_ = top;
        // The pixmap includes the frame's border; the client's origin is inside it.
        sourceX_ = offset->dst_x + topGeometry->border_width;
        sourceY_ = offset->dst_y + topGeometry->border_width;
        sourceWidth_ = client->width;
        sourceHeight_ = client->height;
        sourceRootX_ = onRoot->dst_x;
        sourceRootY_ = onRoot->dst_y;
        double mainX = 0, mainY = 0;
        try {
            for (const auto& d : x11::readDisplays(session_))
                if (d.isMain) {
                    mainX = d.rootX;
                    mainY = d.rootY;
                }
        } catch (const ScreenCaptureError&) {
        }
        screenRect_ = {sourceRootX_ - mainX, sourceRootY_ - mainY, static_cast<double>(sourceWidth_),
                       static_cast<double>(sourceHeight_)};
        forgetContents();
        dirty_ = true;
    }

    // The buffers fit the configured size (or the source's): otherwise they are let go
    // (their holders keep theirs) and made anew.
    void ensureSlots() {
        const int width = configuration_.width > 0 ? configuration_.width : sourceWidth_;
        const int height = configuration_.height > 0 ? configuration_.height : sourceHeight_;
        if (width == slotWidth_ && height == slotHeight_) return;
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
            throw ScreenCaptureError(Kind::invalidConfiguration, "cannot make buffers of that size");
        dropSlots();
        slotWidth_ = width;
        slotHeight_ = height;
        forgetContents();
    }

    void dropSlots() {
        xcb_connection_t* c = session_.connection();
        if (!session_.hasError())
            for (auto& slot : slots_) xcb_shm_detach(c, slot.segment);
        slots_.clear();
        slotWidth_ = slotHeight_ = 0;
    }

    // Nothing known of what the buffers hold: each is read whole at its next fill.
    void forgetContents() {
        for (auto& slot : slots_) {
            slot.known = false;
            slot.pending.resize(sourceWidth_, sourceHeight_);
        }
        sinceDelivered_.resize(sourceWidth_, sourceHeight_);
    }

    // The free buffer filled last (the least to read again), or a new one while fewer than
    // the queue depth exist; null when the consumer holds them all.
    Slot* freeSlot() {
        Slot* best = nullptr;
        for (auto& slot : slots_)
            if (!slot.memory->held.load(std::memory_order_acquire) && (!best || slot.filled > best->filled)) best = &slot;
        if (best || slots_.size() >= static_cast<std::size_t>(configuration_.queueDepth)) return best;
        const std::size_t stride = static_cast<std::size_t>(slotWidth_) * 4;
        auto [segment, address] = attachSegment(stride * static_cast<std::size_t>(slotHeight_));
        auto memory = std::make_shared<SlotMemory>();
        memory->buffer = PixelBuffer::wrap(slotWidth_, slotHeight_, PixelFormat::bgra8, static_cast<std::uint8_t*>(address),
                                           stride, [address] { shmdt(address); });
        if (!memory->buffer) {
            xcb_shm_detach(session_.connection(), segment);
            shmdt(address);
            throw ScreenCaptureError(Kind::invalidConfiguration, "cannot make buffers of that size");
        }
        slots_.reserve(8);
        Slot& slot = slots_.emplace_back();
        slot.memory = std::move(memory);
        slot.segment = segment;
        slot.pending.resize(sourceWidth_, sourceHeight_);
        return &slot;
    }

    // A shared memory segment of `size` bytes attached on both sides (marked for removal:
    // it goes away once both have detached). Throws when the server refuses it.
    std::pair<xcb_shm_seg_t, void*> attachSegment(std::size_t size) {
        xcb_connection_t* c = session_.connection();
        int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) throw ScreenCaptureError(Kind::captureFailed, "shmget failed");
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            throw ScreenCaptureError(Kind::captureFailed, "shmat failed");
        }
        const xcb_shm_seg_t segment = xcb_generate_id(c);
        auto cookie = xcb_shm_attach_checked(c, segment, static_cast<std::uint32_t>(id), 0);
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        shmctl(id, IPC_RMID, nullptr);
        if (error) {
            std::free(error);
            shmdt(address);
            throw ScreenCaptureError(Kind::missingExtension, "MIT-SHM attach refused (remote server?)");
        }
        return {segment, address};
    }

    // The segment for reads that are copied, composed or scaled afterwards.
    void ensureShm() {
        std::size_t needed = static_cast<std::size_t>(sourceWidth_) * static_cast<std::size_t>(sourceHeight_) * 4;
        if (shmAddress_ && shmSize_ >= needed) return;
        xcb_connection_t* c = session_.connection();
        if (shmSeg_) {
            xcb_shm_detach(c, shmSeg_);
            shmSeg_ = 0;
        }
        if (shmAddress_) {
            shmdt(shmAddress_);
            shmAddress_ = nullptr;
        }
        std::tie(shmSeg_, shmAddress_) = attachSegment(needed);
        shmSize_ = needed;
    }

    void fetchCursorImage() {
        if (!fixesEvent_) return;
        xcb_connection_t* c = session_.connection();
        Reply<xcb_xfixes_get_cursor_image_reply_t> reply(
            xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr));
        if (!reply) return;
        cursor_.width = reply->width;
        cursor_.height = reply->height;
        cursor_.xhot = reply->xhot;
        cursor_.yhot = reply->yhot;
        cursor_.serial = reply->cursor_serial;
        const std::uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
        int count = xcb_xfixes_get_cursor_image_cursor_image_length(reply.get());
        cursor_.argb.assign(pixels, pixels + std::min(count, cursor_.width * cursor_.height));
        if (static_cast<int>(cursor_.argb.size()) < cursor_.width * cursor_.height) cursor_.argb.clear();
        pointerX_ = reply->x;
        pointerY_ = reply->y;
    }

    CaptureFilter filter_;
    StreamConfiguration configuration_;
    XcbSession session_;
    std::uint8_t damageEvent_ = 0;
    std::optional<std::uint8_t> randrEvent_, fixesEvent_;
    xcb_damage_damage_t damage_ = 0;
    xcb_pixmap_t windowPixmap_ = 0;
    xcb_window_t topWindow_ = 0;
    xcb_shm_seg_t shmSeg_ = 0;
    void* shmAddress_ = nullptr;
    std::size_t shmSize_ = 0;
    std::vector<Slot> slots_;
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
    CursorImage cursor_;
    // Composed pictures.
    xcb_atom_t netWmPid_ = XCB_ATOM_NONE;
    bool topsStale_ = true;
    std::vector<TopWindow> tops_;
    std::map<xcb_window_t, std::int32_t> pidCache_;
    std::map<xcb_window_t, xcb_damage_damage_t> windowDamages_;
    // Changes of what lies behind the left-out windows: a drawn window's damage over one of
    // their places, the windows there, the wallpaper, an error.
    std::uint64_t behindChanges_ = 0;
    static constexpr std::size_t behindLogLength = 64;
    std::deque<std::pair<std::uint64_t, std::optional<PixelRect>>> behindLog_;  // the last changes behind, in order
    xcb_atom_t wallpaperAtoms_[2] = {XCB_ATOM_NONE, XCB_ATOM_NONE};  // in the order they are consulted
    xcb_pixmap_t wallpaper_ = 0;                                     // not ours: never freed here
    bool wallpaperStale_ = true;
    std::vector<std::uint32_t> canvas_;  // composed pictures that are scaled afterwards
    // Where compose() draws: the pool buffer itself or canvas_; rows targetStride_ pixels apart.
    std::uint32_t* target_ = nullptr;
    std::size_t targetStride_ = 0;
};

DisplayStream::DisplayStream(CaptureFilter filter, StreamConfiguration configuration,
                             std::optional<std::string> displayName)
    : filter_(filter), configuration_(configuration), displayName_(std::move(displayName)) {}

DisplayStream::~DisplayStream() {
    stop();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void DisplayStream::setSampleHandler(SampleHandler handler) { sampleHandler_ = std::move(handler); }
void DisplayStream::setStopHandler(StopHandler handler) { stopHandler_ = std::move(handler); }

std::string DisplayStream::description() const {
    const auto f = filter();
    switch (f.kind) {
        case CaptureFilter::Kind::display: return "DisplayStream(display " + std::to_string(f.displayID) + ")";
        case CaptureFilter::Kind::window: return "DisplayStream(window " + std::to_string(f.windowID) + ")";
        case CaptureFilter::Kind::applications:
            return "DisplayStream(applications on display " + std::to_string(f.displayID) + ")";
    }
    return "DisplayStream";
}

CaptureFilter DisplayStream::filter() const {
    std::lock_guard lock(settingsMutex_);
    return filter_;
}

StreamConfiguration DisplayStream::configuration() const {
    std::lock_guard lock(settingsMutex_);
    return configuration_;
}

void DisplayStream::updateConfiguration(const StreamConfiguration& configuration) { apply(filter(), configuration); }
void DisplayStream::updateContentFilter(const CaptureFilter& filter) { apply(filter, configuration()); }

void DisplayStream::apply(const CaptureFilter& filter, const StreamConfiguration& configuration) {
    std::lock_guard lock(lifecycle_);
    if (!configuration.minimumFrameInterval.isValid() || configuration.minimumFrameInterval.seconds() < 0)
        throw ScreenCaptureError(Kind::invalidConfiguration, "minimum frame interval");
    if (portal_ && running_.load()) {
        portal_->update(filter, configuration);
        liveUpdates_++;
    }
    std::unique_ptr<Engine> engine;
    // Set up here, off the capture thread: a refused change leaves the running engine alone.
    if (running_.load() && !portal_) engine = std::make_unique<Engine>(filter, configuration, displayName_);
    {
        std::lock_guard settings(settingsMutex_);
        filter_ = filter;
        configuration_ = configuration;
        pendingEngine_ = std::move(engine);
    }
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
}

void DisplayStream::start() {
    std::lock_guard lock(lifecycle_);
    if (running_) return;
    if (thread_.joinable()) thread_.join();
    const auto initialFilter = filter();
    const auto initialConfiguration = configuration();
    if (!initialConfiguration.minimumFrameInterval.isValid() || initialConfiguration.minimumFrameInterval.seconds() < 0)
        throw ScreenCaptureError(Kind::invalidConfiguration, "minimum frame interval");
    if (sessionCaptureBackend() == CaptureBackend::portal) {
        portal_.reset();
        stopRequested_ = false;
        portal_ = std::make_unique<PortalCapture>(
            initialFilter, initialConfiguration, PortalCaptureOptions{}, sampleHandler_,
            [this](const ScreenCaptureError& error) {
                running_ = false;
                if (!stopRequested_.load() && stopHandler_) stopHandler_(error);
            });
        portal_->setPaused(paused_.load());
        portal_->start();
        running_ = true;
        return;
    }
    engine_ = std::make_unique<Engine>(initialFilter, initialConfiguration, displayName_);
    {
        std::lock_guard settings(settingsMutex_);
        pendingEngine_.reset();
    }
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] {
        captureThread_ = std::this_thread::get_id();
        // While a frame grid leads, frames are taken when it asks for them.
        FrameRequests::Follower follower(FrameRequests::shared(), [fd = wakeFd_] {
            std::uint64_t one = 1;
            [[maybe_unused]] auto n = write(fd, &one, sizeof one);
        });
        StreamStatistics local;
        std::int64_t lastFrame = 0;
        std::optional<ScreenCaptureError> failure;
        try {
            while (!stopRequested_.load()) {
                {
                    // A live change: the new engine takes over; the old one goes with its connection.
                    std::unique_ptr<Engine> next;
                    {
                        std::lock_guard settings(settingsMutex_);
                        next = std::move(pendingEngine_);
                    }
                    if (next) {
                        engine_ = std::move(next);
                        liveUpdates_++;
                    }
                }
                Engine& engine = *engine_;
                if (provokeError_.exchange(false)) engine.sendRefusedRequest();
                const std::int64_t configured = engine.configuration().minimumFrameInterval.nanoseconds();
                const auto wanted = follower.wanted();
                const bool led = follower.led();
                // For a request, a round trip first: the damage of everything drawn before it
                // is then among the events drained.
                if (wanted) engine.syncWithServer();
                engine.drainEvents();
                // When led, the pointer matters only at a request.
                if (wanted || !led) engine.trackCursor();
                const std::int64_t interval =
                    std::max<std::int64_t>(configured, static_cast<std::int64_t>(1e9 / engine.refreshRate()));
                std::int64_t now = hostTimeNanoseconds();
                int timeoutMs = 100;
                if (wanted) {
                    // A frame now when the picture changed, unless the stream's own limit
                    // forbids one so soon (a quarter of it spared for the jitter of the asking
                    // clock). Answered either way: the grid renders once every follower has.
                    if (engine.isDirty() && !paused_.load() && now - lastFrame >= interval - interval / 4) {
                        if (auto sample = engine.grab(local)) {
                            lastFrame = now;
                            if (sampleHandler_) sampleHandler_(sample);
                        }
                    }
                    follower.answer(*wanted);
                } else if (!led && engine.isDirty() && !paused_.load()) {
                    if (now - lastFrame >= interval) {
                        if (auto sample = engine.grab(local)) {
                            lastFrame = now;
                            if (sampleHandler_) sampleHandler_(sample);
                            // The next frame is due an interval after this one began, not
                            // after it was delivered.
                            timeoutMs = millisecondsUntilNextFrame(hostTimeNanoseconds(), lastFrame, interval);
                        } else {
                            timeoutMs = static_cast<int>(interval / 1'000'000);  // no buffer free: try later
                        }
                    } else {
                        timeoutMs = millisecondsUntilNextFrame(now, lastFrame, interval);
                    }
                }
                // On its own clock the pointer is looked at every frame.
                if (!led && engine.configuration().showsCursor)
                    timeoutMs = std::min<int>(timeoutMs, static_cast<int>(interval / 1'000'000) + 1);
                {
                    std::lock_guard statsLock(statsMutex_);
                    statistics_ = local;
                }
                pollfd fds[2] = {{engine_->fileDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
                poll(fds, 2, std::max(timeoutMs, 1));
                if (fds[1].revents & POLLIN) {
                    std::uint64_t value;
                    [[maybe_unused]] auto n = read(wakeFd_, &value, sizeof value);
                }
            }
        } catch (const ScreenCaptureError& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = ScreenCaptureError(Kind::captureFailed, error.what());
        }
        running_ = false;
        if (failure && !stopRequested_.load() && stopHandler_) stopHandler_(*failure);
        captureThread_ = std::thread::id{};  // an ended thread's id may be given to another
    });
}

int DisplayStream::millisecondsUntilNextFrame(std::int64_t now, std::int64_t lastFrame, std::int64_t interval) {
    const std::int64_t left = lastFrame + interval - now;
    if (left <= 0) return 1;
    return static_cast<int>(std::min<std::int64_t>((left + 999'999) / 1'000'000, 1000));
}

void DisplayStream::stop() {
    if (portal_) {
        // The portal's stream tells a call from its own handler apart.
        stopRequested_ = true;
        portal_->stop();
        running_ = false;
        return;
    }
    if (std::this_thread::get_id() == captureThread_.load()) {
        // From a handler: the loop ends by itself. No lock: the owner may hold it while it
        // waits for this thread in its own stop().
        stopRequested_ = true;
        return;
    }
    std::unique_lock lock(lifecycle_);
    stopRequested_ = true;
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    engine_.reset();
    running_ = false;
}

void DisplayStream::provokeServerErrorForTesting() {
    provokeError_ = true;
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
}

void DisplayStream::setPaused(bool paused) {
    paused_ = paused;
    if (portal_) portal_->setPaused(paused);
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    }
}

StreamStatistics DisplayStream::statistics() const {
    if (portal_) return portal_->statistics();
    std::lock_guard lock(statsMutex_);
    return statistics_;
}

}  // namespace qtr::platform
