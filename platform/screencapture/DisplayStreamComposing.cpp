#include "platform/screencapture/DisplayStreamEngine.h"

#include <xcb/composite.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>

#include "platform/screencapture/ApplicationAudio.h"

namespace qtr::platform {

using x11::Reply;
using Kind = ScreenCaptureError::Kind;
using namespace pixels;

bool DisplayStream::Engine::needsComposing(bool direct) {
    if (!filter_.composes()) return false;
    if (filter_.kind == CaptureFilter::Kind::applications) return true;
    if (topsStale_) refreshTops();
    return !direct && excludedWindowOverlaps();
}

std::vector<PixelRect> DisplayStream::Engine::placesOnRoot(const std::vector<TopWindow>& tops, int margin) const {
    std::vector<PixelRect> out;
    if (filter_.kind != CaptureFilter::Kind::display || !filter_.composes()) return out;
    const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
    for (const auto& top : tops) {
        if (top.drawn) continue;
        const PixelRect place{top.outer.x - margin, top.outer.y - margin, top.outer.width + 2 * margin,
                              top.outer.height + 2 * margin};
        if (place.intersects(area)) out.push_back(place.intersected(area));
    }
    return out;
}

std::vector<PixelRect> DisplayStream::Engine::leftOutPlaces() const {
    auto places = disjointUnion(placesOnRoot(tops_));
    for (auto& place : places) place = place.translated(-sourceX_, -sourceY_);
    return places;
}

void DisplayStream::Engine::drawnWindowChanged(xcb_window_t window) {
    if (filter_.kind != CaptureFilter::Kind::display) return;
    const auto it = std::find_if(tops_.begin(), tops_.end(), [&](const TopWindow& top) { return top.id == window; });
    if (it == tops_.end()) return changedBehind();
    const auto places = placesOnRoot(tops_);
    if (topsStale_ ||
        std::any_of(places.begin(), places.end(), [&](const PixelRect& place) { return place.intersects(it->outer); }))
        changedBehind(it->outer);
}

void DisplayStream::Engine::changedBehind(std::optional<PixelRect> where) {
    ++behindChanges_;
    behindLog_.emplace_back(behindChanges_, where);
    if (behindLog_.size() > behindLogLength) behindLog_.pop_front();
}

std::optional<std::vector<PixelRect>> DisplayStream::Engine::changedBehindSince(std::uint64_t count) const {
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

void DisplayStream::Engine::composePlaces(Slot& slot, const std::vector<PixelRect>& places, const std::vector<PixelRect>& read, bool whole) {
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

void DisplayStream::Engine::refreshWallpaper() {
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

void DisplayStream::Engine::fillBehindWindows(const PixelRect& r, const PixelRect& area) {
    if (!compositing_ || !memory_) return fillFromServer(r, area, true);
    for (const auto& unseen : memory_->recall(r, target_, targetStride_, area)) fillFromServer(unseen, area, false);
}

void DisplayStream::Engine::fillFromServer(const PixelRect& r, const PixelRect& area, bool rootBackground) {
    if (wallpaperStale_) refreshWallpaper();
    if (wallpaper_ && readInto(wallpaper_, r, {r.x - area.x, r.y - area.y}, session_.screen()->root_depth)) return;
    if (wallpaper_) changedBehind();
    wallpaper_ = 0;
    if (rootBackground && drawRootBackground(r, area)) return;
    fillRect(target_, targetStride_, {r.x - area.x, r.y - area.y, r.width, r.height},
             configuration_.backgroundColor | 0xFF000000u);
}

bool DisplayStream::Engine::drawRootBackground(const PixelRect& r, const PixelRect& area) {
    if (filter_.kind != CaptureFilter::Kind::display || backdropFailed_ || r.isEmpty()) return false;
    xcb_connection_t* c = session_.connection();
    const xcb_screen_t* screen = session_.screen();
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_PARENT_RELATIVE, 1};
    // Every request naming the window is checked (its error, when it was not made, is no
    // event that would have the places composed again, and the backdrop made again).
    const auto made = xcb_create_window_checked(
        c, screen->root_depth, window, session_.root(), static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
        static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        screen->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    const auto redirected = xcb_composite_redirect_window_checked(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    std::vector<xcb_void_cookie_t> others;
    const std::uint32_t marker = 1;
    others.push_back(
        xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, window, backdropAtom_, XCB_ATOM_CARDINAL, 32, 1, &marker));
    // No pointer event is meant for it, wherever it lies.
    if (region_) {
        const xcb_xfixes_region_t none = xcb_generate_id(c);
        xcb_xfixes_create_region(c, none, 0, nullptr);
        others.push_back(xcb_xfixes_set_window_shape_region_checked(c, window, XCB_SHAPE_SK_INPUT, 0, 0, none));
        xcb_xfixes_destroy_region(c, none);
    }
    const std::uint32_t below = XCB_STACK_MODE_BELOW;
    others.push_back(xcb_configure_window_checked(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &below));
    others.push_back(xcb_map_window_checked(c, window));
    // Painted anew at each read: the root's background may have been changed since, which
    // the server tells nobody.
    others.push_back(xcb_clear_area_checked(c, 0, window, 0, 0, 0, 0));
    const PixelRect whole{0, 0, r.width, r.height};
    const auto read = requestRead(window, whole);
    // Gone before the server paints it on the screen (which it does once it has nothing
    // left to read from us), or hands the screen to a compositing manager.
    others.push_back(xcb_destroy_window_checked(c, window));
    backdrops_.push_back(window);
    xcb_flush(c);
    const bool drawn = drawRead(read, whole, {r.x - area.x, r.y - area.y}, screen->root_depth);
    for (const auto cookie : {made, redirected})
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            std::free(error);
            backdropFailed_ = true;
        }
    for (const auto cookie : others) xcb_discard_reply(c, cookie.sequence);
    // Made or not, no event of it is to come: the list of those to pass over stays short.
    if (backdrops_.size() > 16) backdrops_.erase(backdrops_.begin());
    return drawn && !backdropFailed_;
}

void DisplayStream::Engine::rememberScreen(const std::uint32_t* picture, std::size_t stride,
                                           const std::vector<PixelRect>* read) {
    if (!memory_ || !compositing_ || !memory_->recordsAt(hostTimeNanoseconds())) return;
    if (windowsChangedSinceListed()) return;
    const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
    auto changed = toRecord_.rects();
    for (auto& r : changed) r = r.translated(sourceX_, sourceY_);
    const auto places = placesOnRoot(tops_);
    memory_->record(difference(changed, places), picture, stride, area);
    // Beside the windows: what the screen showed there, where nothing else is known.
    std::vector<PixelRect> beside = difference(intersection(changed, places), placesOnRoot(tops_, 0));
    if (read) {
        std::vector<PixelRect> readOnRoot = *read;
        for (auto& r : readOnRoot) r = r.translated(sourceX_, sourceY_);
        beside = intersection(beside, readOnRoot);
    }
    memory_->record(beside, picture, stride, area, true);
    toRecord_.clear();
}

void DisplayStream::Engine::redirectUnderPlaces(const std::vector<TopWindow>& tops) {
    if (filter_.kind != CaptureFilter::Kind::display) return;
    const auto places = placesOnRoot(tops);
    std::vector<xcb_window_t> wanted;
    for (const auto& top : tops)
        if (top.drawn && std::any_of(places.begin(), places.end(), [&](const PixelRect& p) { return p.intersects(top.outer); }))
            wanted.push_back(top.id);
    xcb_connection_t* c = session_.connection();
    for (const xcb_window_t window : redirected_)
        if (std::find(wanted.begin(), wanted.end(), window) == wanted.end())
            xcb_composite_unredirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const xcb_window_t window = tops[i].id;
        if (std::find(wanted.begin(), wanted.end(), window) == wanted.end() ||
            std::find(redirected_.begin(), redirected_.end(), window) != redirected_.end())
            continue;
        xcb_composite_redirect_window(c, window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
        changedBehind();
        // What lay under a window of ours was never kept: the server fills the new picture
        // there with its background, or, where it has none, with a copy of the screen (ours
        // included) until its client draws it again on the exposure that follows.
        if (holdsTheScreenUnderPlaces(tops, i)) fresh_.push_back(window);
    }
    redirected_ = std::move(wanted);
}

bool DisplayStream::Engine::holdsTheScreenUnderPlaces(const std::vector<TopWindow>& tops, std::size_t index) {
    const TopWindow& top = tops[index];
    const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
    xcb_connection_t* c = session_.connection();
    ensureShm();
    std::vector<std::uint32_t> screen;
    for (std::size_t j = index + 1; j < tops.size(); ++j) {
        if (tops[j].drawn) continue;
        const PixelRect r = tops[j].outer.intersected(top.outer).intersected(area);
        if (r.isEmpty()) continue;
        const auto* shm = static_cast<const std::uint32_t*>(shmAddress_);
        const std::size_t count = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
        if (readSegment(session_.root(), r, shmSeg_, 0) <= 0) return true;
        screen.assign(shm, shm + count);
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_composite_name_window_pixmap(c, top.id, pixmap);
        const int depth = readSegment(pixmap, r.translated(-top.outer.x, -top.outer.y), shmSeg_, 0);
        xcb_free_pixmap(c, pixmap);
        if (depth <= 0) return true;
        bool same = true;
        for (std::size_t k = 0; k < count && same; ++k) same = ((screen[k] ^ shm[k]) & 0xFFFFFFu) == 0;
        if (same) return true;
    }
    return false;
}

void DisplayStream::Engine::refreshTops() {
    topsStale_ = false;
    xcb_connection_t* c = session_.connection();
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, session_.root()), nullptr));
    session_.checkConnection();
    std::vector<TopWindow> tops = listTops(tree.get());
    redirectUnderPlaces(tops);
    if (compositing_)
        for (auto& top : tops)
            if (top.drawn && std::find(redirected_.begin(), redirected_.end(), top.id) != redirected_.end())
                top.visible = visiblePart(top);
    // A drawn window keeps its damage from the time it is first listed (one made anew
    // would report the whole window as changed). A display follows only those that may
    // show in the places.
    std::map<xcb_window_t, xcb_damage_damage_t> damages;
    for (const auto& top : tops) {
        if (!top.drawn) continue;
        if (filter_.kind == CaptureFilter::Kind::display &&
            std::find(redirected_.begin(), redirected_.end(), top.id) == redirected_.end())
            continue;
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
    if (memory_ && compositing_)
        for (const auto& top : tops_) {
            if (top.drawn) continue;
            const auto now = std::find_if(tops.begin(), tops.end(), [&](const TopWindow& t) { return t.id == top.id; });
            if (now == tops.end() || now->outer != top.outer) memory_->windowsChanged(hostTimeNanoseconds());
        }
    if (!std::equal(before.begin(), before.end(), after.begin(), after.end(), sameWindow))
        changedBehind();
    else
        for (std::size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i]) changedBehind(before[i].outer), changedBehind(after[i].outer);
    tops_ = std::move(tops);
    xcb_flush(c);
}

std::vector<DisplayStream::Engine::TopWindow> DisplayStream::Engine::listTops(const xcb_query_tree_reply_t* tree) {
    std::vector<TopWindow> tops;
    if (!tree) return tops;
    xcb_connection_t* c = session_.connection();
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> attributes(static_cast<std::size_t>(count));
    std::vector<xcb_get_geometry_cookie_t> geometries(static_cast<std::size_t>(count));
    std::vector<xcb_get_property_cookie_t> markers(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        attributes[static_cast<std::size_t>(i)] = xcb_get_window_attributes(c, children[i]);
        geometries[static_cast<std::size_t>(i)] = xcb_get_geometry(c, children[i]);
        markers[static_cast<std::size_t>(i)] = xcb_get_property(c, 0, children[i], backdropAtom_, XCB_ATOM_CARDINAL, 0, 1);
    }
    const auto selection = ApplicationAudioSelection::processes(filter_.processIDs, {});
    for (int i = 0; i < count; ++i) {
        Reply<xcb_get_window_attributes_reply_t> a(
            xcb_get_window_attributes_reply(c, attributes[static_cast<std::size_t>(i)], nullptr));
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, geometries[static_cast<std::size_t>(i)], nullptr));
        Reply<xcb_get_property_reply_t> marker(xcb_get_property_reply(c, markers[static_cast<std::size_t>(i)], nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) continue;
        // A backdrop (of any stream) is never on the screen, nor a window its manager hides.
        if (marker && marker->type != XCB_ATOM_NONE) continue;
        if (!shownByManager(children[i])) continue;
        TopWindow top;
        top.id = children[i];
        top.outer = {g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
        top.visible = top.outer;
        top.depth = g->depth;
        top.processID = processOf(top.id);
        const bool listed = selectionIncludes(selection, top.processID);
        top.drawn = filter_.kind == CaptureFilter::Kind::applications ? listed : !listed;
        tops.push_back(top);
    }
    return tops;
}

PixelRect DisplayStream::Engine::visiblePart(const TopWindow& top) {
    const PixelRect size{0, 0, top.outer.width, top.outer.height};
    if (const auto it = frameParts_.find(top.id); it != frameParts_.end() && it->second.first == size)
        return it->second.second.translated(top.outer.x, top.outer.y);
    xcb_connection_t* c = session_.connection();
    PixelRect shown = size;
    std::vector<xcb_window_t> level;
    {
        Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top.id), nullptr));
        if (tree) level.assign(xcb_query_tree_children(tree.get()), xcb_query_tree_children(tree.get()) + xcb_query_tree_children_length(tree.get()));
    }
    bool found = false;
    for (int depth = 0; depth < 2 && !found && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (const xcb_window_t w : level) {
            const auto extents = session_.cardinalListProperty(w, netFrameExtents_, XCB_ATOM_CARDINAL);
            if (extents.size() >= 4) {
                Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
                Reply<xcb_translate_coordinates_reply_t> at(
                    xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, session_.root(), 0, 0), nullptr));
                if (g && at) {
                    const auto extent = [&](std::size_t i) { return static_cast<int>(std::min<std::uint32_t>(extents[i], 4096)); };
                    const PixelRect onRoot{at->dst_x - extent(0), at->dst_y - extent(2), g->width + extent(0) + extent(1),
                                           g->height + extent(2) + extent(3)};
                    const PixelRect inFrame = onRoot.translated(-top.outer.x, -top.outer.y).intersected(size);
                    if (!inFrame.isEmpty()) shown = inFrame;
                }
                found = true;
                break;
            }
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
            if (tree)
                next.insert(next.end(), xcb_query_tree_children(tree.get()),
                            xcb_query_tree_children(tree.get()) + xcb_query_tree_children_length(tree.get()));
        }
        level = std::move(next);
    }
    frameParts_[top.id] = {size, shown};
    return shown.translated(top.outer.x, top.outer.y);
}

std::int32_t DisplayStream::Engine::processOf(xcb_window_t window) {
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

bool DisplayStream::Engine::shownByManager(xcb_window_t window) {
    if (const auto it = managerStates_.find(window); it != managerStates_.end()) return it->second.shown;
    if (!managerAtoms_ || !managerAtoms_->isReady()) return true;
    xcb_connection_t* c = session_.connection();
    const xcb_atom_t wmState = managerAtoms_->wmState();
    ManagerState state;
    // Each window looked into is watched before it is read, so that no change falls between
    // the read and the watch: a manager may mark its client (or take one in) only after the
    // frame was listed. One gone meanwhile is no error of the stream's.
    const std::uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::vector<xcb_window_t> level{window};
    for (int depth = 0; depth < 3 && !state.client && !level.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> marks;
        std::vector<xcb_query_tree_cookie_t> trees;
        for (const xcb_window_t w : level) {
            xcb_discard_reply(c, xcb_change_window_attributes_checked(c, w, XCB_CW_EVENT_MASK, &watch).sequence);
            marks.push_back(xcb_get_property(c, 0, w, wmState, wmState, 0, 2));
            trees.push_back(xcb_query_tree(c, w));
        }
        state.watched.insert(state.watched.end(), level.begin(), level.end());
        std::vector<xcb_window_t> next;
        for (std::size_t i = 0; i < level.size(); ++i) {
            Reply<xcb_get_property_reply_t> mark(xcb_get_property_reply(c, marks[i], nullptr));
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, trees[i], nullptr));
            if (!state.client && x11::readWmState(mark.get(), wmState)) state.client = level[i];
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
            }
        }
        level = std::move(next);
    }
    // The frame is viewable (the list holds no other).
    if (state.client)
        state.shown = x11::managerShowing(*managerAtoms_, x11::askManagerShowing(*managerAtoms_, state.client), true) ==
                      x11::ManagerShowing::shown;
    managerStates_[window] = std::move(state);
    return managerStates_[window].shown;
}

bool DisplayStream::Engine::managerStateChanged(xcb_window_t window) {
    return std::erase_if(managerStates_, [&](const auto& entry) {
               const auto& watched = entry.second.watched;
               return entry.first == window || std::find(watched.begin(), watched.end(), window) != watched.end();
           }) > 0;
}

void DisplayStream::Engine::clientTakenIn(xcb_window_t window, xcb_window_t parent) {
    managerStateChanged(parent);
    managerStateChanged(window);
    // Into a window not looked into (made after its frame was listed): the frames without a
    // client yet are looked into again.
    std::erase_if(managerStates_, [](const auto& entry) { return entry.second.client == 0; });
}

bool DisplayStream::Engine::compose() {
    if (topsStale_) refreshTops();
    const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
    if (filter_.kind == CaptureFilter::Kind::applications) {
        fillRect(target_, targetStride_, {0, 0, sourceWidth_, sourceHeight_}, configuration_.backgroundColor);
        drawWindowsOver({area}, 0);
        return true;
    }
    if (!readInto(session_.root(), area, {0, 0}, 24)) return false;
    rememberScreen(target_, targetStride_, nullptr);
    composeBehind(disjointUnion(placesOnRoot(tops_)));
    return true;
}

bool DisplayStream::Engine::shownInPlaces(const TopWindow& top) const {
    return top.drawn && std::find(fresh_.begin(), fresh_.end(), top.id) == fresh_.end();
}

void DisplayStream::Engine::composeBehind(const std::vector<PixelRect>& places) {
    const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
    std::vector<PixelRect> uncovered;
    for (const auto& place : places) {
        const auto covers = [&](const TopWindow& top) {
            return shownInPlaces(top) && top.depth != 32 && top.visible.intersected(place) == place;
        };
        const auto top = std::find_if(tops_.rbegin(), tops_.rend(), covers);
        const auto cover = static_cast<std::size_t>(tops_.rend() - top) - 1;  // its index, when found
        if (top != tops_.rend() && drawWindow(*top, {place})) drawWindowsOver({place}, cover + 1);
        else uncovered.push_back(place);
    }
    for (const auto& place : uncovered) fillBehindWindows(place, area);
    drawWindowsOver(uncovered, 0);
    if (!fresh_.empty()) {
        // Their clients have had the exposure: the next frame shows them there.
        fresh_.clear();
        changedBehind();
        dirty_ = true;
    }
}

void DisplayStream::Engine::drawWindowsOver(const std::vector<PixelRect>& regions, std::size_t from) {
    for (std::size_t i = from; i < tops_.size(); ++i)
        if (shownInPlaces(tops_[i])) drawWindow(tops_[i], regions);
}

bool DisplayStream::Engine::drawWindow(const TopWindow& top, const std::vector<PixelRect>& regions) {
    const PixelRect area{sourceX_, sourceY_, sourceWidth_, sourceHeight_};
    xcb_connection_t* c = session_.connection();
    xcb_pixmap_t pixmap = 0;
    bool read = true;
    for (const auto& region : regions) {
        const auto r = top.visible.intersected(region);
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

bool DisplayStream::Engine::readInto(xcb_drawable_t drawable, const PixelRect& from, std::pair<int, int> to, int depth) {
    return drawRead(requestRead(drawable, from), from, to, depth);
}

xcb_shm_get_image_cookie_t DisplayStream::Engine::requestRead(xcb_drawable_t drawable, const PixelRect& from) {
    return xcb_shm_get_image(session_.connection(), drawable, static_cast<std::int16_t>(from.x),
                             static_cast<std::int16_t>(from.y), static_cast<std::uint16_t>(from.width),
                             static_cast<std::uint16_t>(from.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, shmSeg_, 0);
}

bool DisplayStream::Engine::drawRead(xcb_shm_get_image_cookie_t cookie, const PixelRect& from, std::pair<int, int> to,
                                     int depth) {
    xcb_connection_t* c = session_.connection();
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

}  // namespace qtr::platform
