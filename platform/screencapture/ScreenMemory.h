// What an X screen was last seen to show without the windows that display captures leave
// out. Under a compositing manager the desktop is drawn by the manager in no X window, so
// that where such a window lies the only picture of what lies beneath it is the screen's own,
// from before the window covered that place. The display streams keep it from what they read
// anyway (outside the places of the windows they leave out and of those windows' shadows),
// and the application seeds it once at launch, before its first window maps.
//
// One memory per X screen and set of processes left out, shared by every stream of the
// process that leaves out those processes there, for as long as one of them (or a seed's
// holder) holds it. Any thread: one lock, held while pixels are copied in or out (what
// changed, or what a place needs).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/screencapture/PixelComposing.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

class QTR_PLATFORM_SCREENCAPTURE_EXPORT ScreenMemory {
public:
    using PixelRect = pixels::PixelRect;

    // The memory of the screen that the display name `server` (as the connection was made
    // with it) names, for captures leaving out `leftOut`; made when no one holds it.
    static std::shared_ptr<ScreenMemory> of(const std::string& server, const std::set<std::int32_t>& leftOut);

    // Reads the screen of `displayName` (DISPLAY when none) as it is now, while a compositing
    // manager draws it, into the memory of captures leaving out `leftOut`: called before any
    // window of theirs maps, it gives every place they will cover a picture of what lay there.
    // Kept while the answer is held. Null when no X display can be reached (a Wayland
    // session's).
    static std::shared_ptr<ScreenMemory> seed(const std::optional<std::string>& displayName,
                                              const std::set<std::int32_t>& leftOut);

    ScreenMemory() = default;
    ScreenMemory(const ScreenMemory&) = delete;
    ScreenMemory& operator=(const ScreenMemory&) = delete;

    // The root's size: what lies outside it is dropped, the rest kept.
    void resize(int width, int height);

    // Keeps what `picture` shows in the rectangles (root coordinates). The picture covers
    // `area` of the root, its rows `stride` pixels apart. `intoUnknown`: only where nothing
    // is known yet.
    void record(const std::vector<PixelRect>& rects, const std::uint32_t* picture, std::size_t stride,
                const PixelRect& area, bool intoUnknown = false);

    // Copies (opaque) what is known of `r` (root coordinates) into `picture`, laid out as
    // record()'s; answers the parts of `r` that are not known.
    std::vector<PixelRect> recall(const PixelRect& r, std::uint32_t* picture, std::size_t stride,
                                  const PixelRect& area) const;

    // What lies beneath the windows changed at server time `time` (a new wallpaper, another
    // compositing manager), wherever it is covered: nothing recorded before is known any more.
    // Every stream that sees the change calls it; only the first call of a change forgets.
    void forget(std::uint32_t time);

    // A left-out window went, was hidden, moved or changed its size at host time `now`: a
    // compositing manager may go on drawing it where it was for a moment (its effects, or a
    // frame it has not drawn anew yet), which is no picture of what lies beneath it. Nothing
    // is to be recorded for a while.
    void windowsChanged(std::int64_t now) { quietUntil_.store(now + quietAfterChange, std::memory_order_relaxed); }
    // Whether what is read at host time `now` may be recorded.
    bool recordsAt(std::int64_t now) const { return now >= quietUntil_.load(std::memory_order_relaxed); }
    static constexpr std::int64_t quietAfterChange = 1'000'000'000;

private:
    std::atomic<std::int64_t> quietUntil_{0};
    mutable std::mutex mutex_;
    int width_ = 0, height_ = 0;
    // The root's size, made with the first record. A pixel seen is opaque; one never seen
    // (or forgotten) has an alpha of 0.
    std::vector<std::uint32_t> pixels_;
    std::optional<std::uint32_t> forgotAt_;
};

}  // namespace qtr::platform
