#include "platform/screencapture/ScreenMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/XcbSession.h"

namespace qtr::platform {

using x11::Reply;
using pixels::PixelRect;

std::shared_ptr<ScreenMemory> ScreenMemory::of(const std::string& server, const std::set<std::int32_t>& leftOut) {
    static std::mutex registryMutex;
    static std::map<std::pair<std::string, std::set<std::int32_t>>, std::weak_ptr<ScreenMemory>> registry;
    std::lock_guard lock(registryMutex);
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    auto& entry = registry[{server, leftOut}];
    if (auto memory = entry.lock()) return memory;
    auto memory = std::make_shared<ScreenMemory>();
    entry = memory;
    return memory;
}

std::shared_ptr<ScreenMemory> ScreenMemory::seed(const std::optional<std::string>& displayName,
                                                 const std::set<std::int32_t>& leftOut) {
    if (!displayName && sessionCaptureBackend() == CaptureBackend::portal) return nullptr;
    const char* name = displayName ? displayName->c_str() : std::getenv("DISPLAY");
    if (!name || !*name) return nullptr;
    try {
        x11::XcbSession session(displayName);
        auto memory = of(name, leftOut);
        // Without a compositing manager what lies beneath every window is read from the
        // server when it is needed (the root's background).
        if (!session.compositorRuns()) return memory;
        xcb_connection_t* c = session.connection();
        Reply<xcb_get_geometry_reply_t> root(xcb_get_geometry_reply(c, xcb_get_geometry(c, session.root()), nullptr));
        if (!root) return memory;
        const PixelRect area{0, 0, root->width, root->height};
        Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
            c,
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, session.root(), 0, 0, static_cast<std::uint16_t>(area.width),
                          static_cast<std::uint16_t>(area.height), ~0u),
            nullptr));
        if (!image || image->depth < 24 ||
            xcb_get_image_data_length(image.get()) < area.width * area.height * 4)
            return memory;
        memory->resize(area.width, area.height);
        memory->record({area}, reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get())),
                       static_cast<std::size_t>(area.width), area);
        return memory;
    } catch (const ScreenCaptureError&) {
        return nullptr;
    }
}

void ScreenMemory::resize(int width, int height) {
    std::lock_guard lock(mutex_);
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == width_ && height == height_) return;
    if (!pixels_.empty()) {
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        const int keptWidth = std::min(width, width_), keptHeight = std::min(height, height_);
        for (int y = 0; y < keptHeight; ++y)
            std::memcpy(&pixels[static_cast<std::size_t>(y) * width], &pixels_[static_cast<std::size_t>(y) * width_],
                        static_cast<std::size_t>(keptWidth) * 4);
        pixels_ = std::move(pixels);
    }
    width_ = width;
    height_ = height;
}

void ScreenMemory::record(const std::vector<PixelRect>& rects, const std::uint32_t* picture, std::size_t stride,
                          const PixelRect& area, bool intoUnknown) {
    std::lock_guard lock(mutex_);
    if (width_ <= 0 || height_ <= 0) return;
    if (pixels_.empty()) pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
    for (const auto& rect : rects) {
        const PixelRect r = rect.intersected(area).intersected({0, 0, width_, height_});
        for (int y = r.y; y < r.y + r.height; ++y) {
            const std::uint32_t* in = picture + static_cast<std::size_t>(y - area.y) * stride + (r.x - area.x);
            std::uint32_t* out = &pixels_[static_cast<std::size_t>(y) * width_ + r.x];
            if (!intoUnknown) {
                pixels::copyOpaque(in, out, r.width);
                continue;
            }
            for (int x = 0; x < r.width; ++x)
                if (out[x] >> 24 == 0) out[x] = in[x] | 0xFF000000u;
        }
    }
}

std::vector<PixelRect> ScreenMemory::recall(const PixelRect& rect, std::uint32_t* picture, std::size_t stride,
                                            const PixelRect& area) const {
    std::lock_guard lock(mutex_);
    const PixelRect r = rect.intersected(area);
    if (r.isEmpty()) return {};
    if (pixels_.empty()) return {r};
    const PixelRect onScreen = r.intersected({0, 0, width_, height_});
    std::vector<PixelRect> unknown = pixels::difference({r}, {onScreen});
    // Runs of pixels never seen, row by row, each joined to the run of the row above that
    // spans the same columns (a place is mostly known or unknown whole).
    std::vector<std::size_t> above, current;
    for (int y = onScreen.y; y < onScreen.y + onScreen.height; ++y) {
        const std::uint32_t* row = &pixels_[static_cast<std::size_t>(y) * width_];
        std::uint32_t* out = picture + static_cast<std::size_t>(y - area.y) * stride;
        current.clear();
        for (int x = onScreen.x; x < onScreen.x + onScreen.width;) {
            const bool known = row[x] >> 24 != 0;
            const int start = x;
            while (x < onScreen.x + onScreen.width && (row[x] >> 24 != 0) == known) ++x;
            if (known) {
                std::memcpy(out + (start - area.x), row + start, static_cast<std::size_t>(x - start) * 4);
                continue;
            }
            const auto joined = std::find_if(above.begin(), above.end(), [&](std::size_t i) {
                return unknown[i].x == start && unknown[i].width == x - start;
            });
            if (joined != above.end()) {
                ++unknown[*joined].height;
                current.push_back(*joined);
            } else {
                unknown.push_back({start, y, x - start, 1});
                current.push_back(unknown.size() - 1);
            }
        }
        std::swap(above, current);
    }
    return unknown;
}

void ScreenMemory::forget(std::uint32_t time) {
    std::lock_guard lock(mutex_);
    // Server time, in milliseconds, wraps after 49 days.
    if (forgotAt_ && static_cast<std::int32_t>(time - *forgotAt_) <= 0) return;
    forgotAt_ = time;
    for (auto& p : pixels_) p &= 0x00FFFFFFu;
}

}  // namespace qtr::platform
