// Displays and windows of the capture content in the other coordinate conventions
// (bottom-left origin, pixels), the display cache that main-thread code reads, and the
// windows a user can pick.
//
// Frames of displays and windows have their origin at the top left of the main display
// with y growing downward; quadrant 1 has it at the bottom left with y upward. Pixels are
// points times the scaling factor of the display's screen (1 when none is reported).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT SCDisplayExtensionErrors : public std::runtime_error {
public:
    explicit SCDisplayExtensionErrors(std::uint32_t displayID)
        : std::runtime_error("cannotFindScreenForDisplay(" + std::to_string(displayID) + ")"), displayID(displayID) {}
    std::uint32_t displayID;
};

// The displays of the last successful read, for main-thread code. It reads again on every
// screen-parameters notification (one read per notification).
class QTR_VIDEO2_EXPORT SCDisplayCache {
public:
    static SCDisplayCache& shared();
    static void eagerInit() { shared(); }

    const std::vector<SCDisplay>& displays() const { return displays_; }
    // One value after every successful refresh, also when nothing changed.
    rx::PassthroughSubject<std::monostate> displaysUpdated;
    // Main thread. A failed read is logged and keeps the previous list.
    void refresh();

    // Where the content comes from (tests); null restores the X server.
    static void setContentReader(std::function<platform::ShareableContent()> reader);

private:
    SCDisplayCache();
    std::vector<SCDisplay> displays_;
    rx::Cancellable subscription_;
};

namespace SCDisplayGeometry {
Rect frameInQuad1Points(const SCDisplay& display);
// Nothing when no screen has the display's id.
QTR_VIDEO2_EXPORT std::optional<Rect> frameInPixels(const SCDisplay& display);
// Throws SCDisplayExtensionErrors when no screen has the display's id.
QTR_VIDEO2_EXPORT Rect frameInQuad1Pixels(const SCDisplay& display);
// The first cached display whose quadrant-1 pixel frame contains the point. Main thread.
QTR_VIDEO2_EXPORT std::optional<SCDisplay> displayForGlobalNSPoint(Point globalCoords);
}  // namespace SCDisplayGeometry

namespace SCWindowGeometry {
Rect frameInQuad1Points(const SCWindow& window);
// The first cached display whose frame meets the window's. Main thread.
QTR_VIDEO2_EXPORT std::optional<SCDisplay> findOwnerSCDisplay(const SCWindow& window);
QTR_VIDEO2_EXPORT std::optional<Rect> frameInPixels(const SCWindow& window);
QTR_VIDEO2_EXPORT std::optional<Rect> frameInQuad1Pixels(const SCWindow& window);
}  // namespace SCWindowGeometry

struct QTR_VIDEO2_EXPORT WindowsOnDesktop {
    // The ordinary on-screen windows, without the helper windows titled exactly
    // "StatusIndicator" of about 10 x 18 and "Window" of about 52 x 20 (each side within 2
    // points), ordered by owning application's name (none sorts as "") and then by title
    // (none as ""), stable. Throws platform::ScreenCaptureError.
    static std::vector<SCWindow> visibleWindowsOnDesktop();
    // The ordering alone, for lists read elsewhere.
    static void sortWindows(std::vector<SCWindow>& windows);
};

// Opens the URL with the application of a desktop-file id (started with an argument
// vector, never a shell). Returns without calling `completion` when no such application is
// installed; otherwise calls it with the started process id or an error text.
QTR_VIDEO2_EXPORT void openApp(const std::string& url, const std::string& applicationID,
             std::function<void(std::optional<std::int64_t> pid, std::optional<std::string> error)> completion);

}  // namespace qtr
