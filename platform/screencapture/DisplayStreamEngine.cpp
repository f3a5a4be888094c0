#include "platform/screencapture/DisplayStreamEngine.h"

#include <sys/shm.h>
#include <xcb/composite.h>
#include <xcb/randr.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

namespace qtr::platform {

using x11::Reply;
using Kind = ScreenCaptureError::Kind;
using namespace pixels;

DisplayStream::Engine::Engine(const CaptureFilter& filter, const StreamConfiguration& configuration,
                              const std::optional<std::string>& displayName)
    : filter_(filter), configuration_(configuration), session_(displayName) {
    const char* name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
    server_ = name ? name : "";
    setUp();
}

DisplayStream::Engine::~Engine() {
    xcb_connection_t* c = session_.connection();
    if (!session_.hasError()) {
        if (damage_) xcb_damage_destroy(c, damage_);
        if (region_) xcb_xfixes_destroy_region(c, region_);
        // The windows redirected one by one are let go with the connection.
        for (auto& slot : slots_) xcb_shm_detach(c, slot.segment);
        for (auto& [window, damage] : windowDamages_) xcb_damage_destroy(c, damage);
        if (windowPixmap_) xcb_free_pixmap(c, windowPixmap_);
        if (shmSeg_) xcb_shm_detach(c, shmSeg_);
        xcb_flush(c);
    }
    if (shmAddress_) shmdt(shmAddress_);
}

void DisplayStream::Engine::dropWindowDamages() {
    xcb_connection_t* c = session_.connection();
    if (!session_.hasError())
        for (auto& [window, damage] : windowDamages_) xcb_damage_destroy(c, damage);
    windowDamages_.clear();
}

void DisplayStream::Engine::drainEvents() {
    xcb_connection_t* c = session_.connection();
    while (Reply<xcb_generic_event_t> event = nextEvent()) {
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
        // The root itself configured again (not one of its children, which composed pictures
        // follow below): its monitors may have changed.
        if (type == XCB_CONFIGURE_NOTIFY && filter_.kind != CaptureFilter::Kind::window &&
            reinterpret_cast<xcb_configure_notify_event_t*>(event.get())->window == session_.root()) {
            displaysChanged_ = true;
            continue;
        }
        if (fixesEvent_ && type == *fixesEvent_ + XCB_XFIXES_CURSOR_NOTIFY) {
            cursorShapeChanged_ = true;
            continue;
        }
        if (selectionEvent_ && type == *selectionEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            // A compositing manager came, went or was replaced: the desktop is drawn anew, in
            // another way, wherever it shows, and the shadows beside windows change with it.
            auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event.get());
            compositing_ = e->owner != XCB_NONE;
            if (memory_) memory_->forget(e->timestamp);
            toRecord_.addWhole();
            backdropFailed_ = false;
            changedBehind();
            topsStale_ = true;
            dirty_ = true;
            continue;
        }
        // A backdrop's coming and going changes nothing of the screen.
        if (const auto window = backdropOf(*event)) {
            if (type == XCB_DESTROY_NOTIFY) std::erase(backdrops_, window);
            continue;
        }
        switch (type) {
            case XCB_DESTROY_NOTIFY: {
                auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(event.get());
                if (filter_.kind == CaptureFilter::Kind::window && e->window == filter_.windowID)
                    throw ScreenCaptureError(Kind::noSuchWindow, std::to_string(filter_.windowID) + " was destroyed");
                if (filter_.composes()) {
                    pidCache_.erase(e->window);
                    frameParts_.erase(e->window);
                    managerStates_.erase(e->window);
                    windowDamages_.erase(e->window);  // went with the window
                    std::erase(redirected_, e->window);  // and so did its redirection
                    std::erase(fresh_, e->window);
                    topsStale_ = true;
                    dirty_ = true;
                }
                break;
            }
            case XCB_REPARENT_NOTIFY:
                if (filter_.composes()) {
                    // A client taken into a frame (or out of one): the frame's client is
                    // looked for again.
                    auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(event.get());
                    clientTakenIn(e->window, e->parent);
                }
                [[fallthrough]];
            case XCB_CONFIGURE_NOTIFY:
            case XCB_MAP_NOTIFY:
                windowGeometryChanged_ = true;
                topsStale_ = true;
                dirty_ = true;
                break;
            case XCB_PROPERTY_NOTIFY: {
                auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
                // A window minimised, hidden or shown again by its manager.
                if (e->window != session_.root() && filter_.composes() &&
                    managerAtoms_ && managerAtoms_->tellsShowing(e->atom) && managerStateChanged(e->window)) {
                    topsStale_ = true;
                    dirty_ = true;
                    break;
                }
                // A manager drew other decorations round a client: its frame shows another part.
                if (e->atom == netFrameExtents_ && e->window != session_.root() && filter_.composes()) {
                    frameParts_.clear();
                    topsStale_ = true;
                    dirty_ = true;
                    break;
                }
                // A wallpaper setter names its new picture: used from the next frame on.
                if (e->window != session_.root() ||
                    std::find(std::begin(wallpaperAtoms_), std::end(wallpaperAtoms_), e->atom) ==
                        std::end(wallpaperAtoms_))
                    break;
                wallpaperStale_ = true;
                // What the memory holds where windows cover the desktop shows the old one.
                if (memory_) memory_->forget(e->time);
                toRecord_.addWhole();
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

xcb_window_t DisplayStream::Engine::backdropOf(const xcb_generic_event_t& event) const {
    if (backdrops_.empty()) return 0;
    xcb_window_t window = 0;
    switch (event.response_type & 0x7F) {
        case XCB_CREATE_NOTIFY: window = reinterpret_cast<const xcb_create_notify_event_t&>(event).window; break;
        case XCB_MAP_NOTIFY: window = reinterpret_cast<const xcb_map_notify_event_t&>(event).window; break;
        case XCB_UNMAP_NOTIFY: window = reinterpret_cast<const xcb_unmap_notify_event_t&>(event).window; break;
        case XCB_DESTROY_NOTIFY: window = reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window; break;
        case XCB_CONFIGURE_NOTIFY: window = reinterpret_cast<const xcb_configure_notify_event_t&>(event).window; break;
        default: return 0;
    }
    return std::find(backdrops_.begin(), backdrops_.end(), window) != backdrops_.end() ? window : 0;
}

Reply<xcb_generic_event_t> DisplayStream::Engine::nextEvent() {
    if (keptEvents_.empty()) return Reply<xcb_generic_event_t>(xcb_poll_for_event(session_.connection()));
    auto event = std::move(keptEvents_.front());
    keptEvents_.pop_front();
    return event;
}

bool DisplayStream::Engine::windowsChangedSinceListed() {
    while (xcb_generic_event_t* raw = xcb_poll_for_queued_event(session_.connection())) keptEvents_.emplace_back(raw);
    if (topsStale_) return true;
    return std::any_of(keptEvents_.begin(), keptEvents_.end(), [&](const Reply<xcb_generic_event_t>& event) {
        if (backdropOf(*event)) return false;
        switch (event->response_type & 0x7F) {
            case XCB_MAP_NOTIFY:
            case XCB_CONFIGURE_NOTIFY:
            case XCB_REPARENT_NOTIFY:
            case XCB_CIRCULATE_NOTIFY: return true;
            case XCB_PROPERTY_NOTIFY: {
                const xcb_atom_t atom = reinterpret_cast<xcb_property_notify_event_t*>(event.get())->atom;
                return managerAtoms_ && managerAtoms_->tellsShowing(atom);
            }
            default:
                return selectionEvent_ && (event->response_type & 0x7F) == *selectionEvent_ + XCB_XFIXES_SELECTION_NOTIFY;
        }
    });
}

void DisplayStream::Engine::sendRefusedRequest() {
    xcb_free_pixmap(session_.connection(), XCB_NONE);
    xcb_flush(session_.connection());
}

void DisplayStream::Engine::syncWithServer() {
    xcb_connection_t* c = session_.connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    session_.checkConnection();
}

void DisplayStream::Engine::trackCursor() {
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

void DisplayStream::Engine::setUp() {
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
        // A monitor set or deleted by hand (RandR 1.5) changes no screen, output or crtc: the
        // server tells of it only by configuring the root window again.
        std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        if (filter_.composes()) {
            if (!session_.hasExtension("Composite")) throw ScreenCaptureError(Kind::missingExtension, "Composite");
            Reply<xcb_composite_query_version_reply_t>(
                xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
            // Applications are drawn from the windows' own pictures, wherever others cover
            // them. A display leaving windows out is read from the screen: only the windows
            // that may show where those lie get pictures of their own (redirectUnderPlaces),
            // since the server composes every redirected window onto the screen anew at
            // each change.
            if (filter_.kind == CaptureFilter::Kind::applications)
                xcb_composite_redirect_subwindows(c, session_.root(), XCB_COMPOSITE_REDIRECT_AUTOMATIC);
            netWmPid_ = session_.atom("_NET_WM_PID");
            managerAtoms_ = std::make_unique<x11::WindowManagerAtoms>(c, session_.screenNumber());
            netFrameExtents_ = session_.atom("_NET_FRAME_EXTENTS");
            backdropAtom_ = session_.atom("_QTR_BACKDROP");
            mask |= XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
            if (filter_.kind == CaptureFilter::Kind::display) {
                // The wallpaper shows where the left-out windows lie; its properties are
                // watched so that a new one is used at once.
                wallpaperAtoms_[0] = session_.atom("_XROOTPMAP_ID");
                wallpaperAtoms_[1] = session_.atom("ESETROOT_PMAP_ID");
                mask |= XCB_EVENT_MASK_PROPERTY_CHANGE;
                // Whether a compositing manager draws the desktop, followed as managers come
                // and go (watched before it is asked, so that no change falls in between).
                if (fixes && fixesVersion >= 1) {
                    selectionEvent_ = fixes;
                    xcb_xfixes_select_selection_input(c, session_.root(), session_.compositorSelection(),
                                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
                }
                compositing_ = session_.compositorRuns();
                memory_ = ScreenMemory::of(server_, filter_.processIDs);
                fitMemory();
            }
            topsStale_ = true;
        }
        xcb_change_window_attributes(c, session_.root(), XCB_CW_EVENT_MASK, &mask);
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

bool DisplayStream::Engine::windowExists() {
    xcb_connection_t* c = session_.connection();
    Reply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, filter_.windowID), nullptr));
    session_.checkConnection();
    return a != nullptr;
}

void DisplayStream::Engine::refreshDisplay() {
    if (filter_.kind == CaptureFilter::Kind::window) return;
    auto displays = x11::readDisplays(session_);
    auto it = std::find_if(displays.begin(), displays.end(),
                           [&](const CaptureDisplay& d) { return d.displayID == filter_.displayID; });
    if (it == displays.end())
        throw ScreenCaptureError(Kind::noSuchDisplay, std::to_string(filter_.displayID));
    if (it->refreshRate > 1.0) refreshRate_ = it->refreshRate;
    // Another monitor changed (set, deleted, a mode of another output): this one's area and
    // what the buffers hold of it stand.
    if (sourceWidth_ > 0 && sourceX_ == it->rootX && sourceY_ == it->rootY &&
        sourceWidth_ == static_cast<int>(it->frame.width) && sourceHeight_ == static_cast<int>(it->frame.height) &&
        screenRect_ == it->frame)
        return;
    sourceX_ = sourceRootX_ = it->rootX;
    sourceY_ = sourceRootY_ = it->rootY;
    sourceWidth_ = static_cast<int>(it->frame.width);
    sourceHeight_ = static_cast<int>(it->frame.height);
    screenRect_ = it->frame;
    wallpaperStale_ = true;  // it must cover the new area
    fitMemory();
    forgetContents();
    dirty_ = true;
}

void DisplayStream::Engine::fitMemory() {
    if (!memory_) return;
    xcb_connection_t* c = session_.connection();
    Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, session_.root()), nullptr));
    if (root) memory_->resize(root->width, root->height);
}

void DisplayStream::Engine::refreshWindow() {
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

void DisplayStream::Engine::fetchCursorImage() {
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

}  // namespace qtr::platform
