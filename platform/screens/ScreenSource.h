// The displays of the X server, as RandR describes them, and the one conversion between
// X11's top-left pixel space and the model's global space (origin at the bottom left of
// the main display, y up, in points).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/screens/Edid.h"

namespace qtr::platform {

// A rectangle in X11 root-window pixels (origin top left, y down).
struct QTR_SHARED2_EXPORT X11Rect {
    std::int32_t x = 0, y = 0;
    std::int32_t width = 0, height = 0;
    friend bool operator==(const X11Rect&, const X11Rect&) = default;
};

// A rectangle in the model's global space: points, origin at the bottom left of the main
// display, y up.
struct QTR_SHARED2_EXPORT GlobalRect {
    double x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const GlobalRect&, const GlobalRect&) = default;
};

struct QTR_SHARED2_EXPORT DisplayRecord {
    std::uint32_t displayID = 0;  // x11::monitorDisplayID: the output id, or the tagged name atom without one
    std::string outputName;       // "HDMI-1", "screen" on Xvfb; a monitor set up by hand: its own name
    X11Rect bounds;
    std::uint32_t widthMillimetres = 0, heightMillimetres = 0;
    bool primary = false;
    EdidIdentity edid;
};

class QTR_SHARED2_EXPORT ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // The active displays, primary first when the server names one; empty when the
    // server cannot be reached.
    virtual std::vector<DisplayRecord> displays() = 0;
};

// The X server named by `displayName` ($DISPLAY when empty), over RandR 1.5 monitors.
QTR_SHARED2_EXPORT std::shared_ptr<ScreenSource> makeX11ScreenSource(const std::string& displayName = {});

// A fixed list, for tests.
class QTR_SHARED2_EXPORT FakeScreenSource final : public ScreenSource {
public:
    explicit FakeScreenSource(std::vector<DisplayRecord> records) : records_(std::move(records)) {}
    std::vector<DisplayRecord> displays() override { return records_; }
    void setDisplays(std::vector<DisplayRecord> records) { records_ = std::move(records); }

private:
    std::vector<DisplayRecord> records_;
};

// The display the global space is anchored to: the primary one, else the one at the
// root's origin, else the first. Nothing for an empty list.
QTR_SHARED2_EXPORT std::optional<DisplayRecord> mainDisplay(const std::vector<DisplayRecord>& records);

// X11 pixels to global points and back, about the main display's bounds; `scale` is
// pixels per point.
QTR_SHARED2_EXPORT GlobalRect toGlobal(const X11Rect& rect, const X11Rect& mainBounds, double scale);
QTR_SHARED2_EXPORT X11Rect toX11(const GlobalRect& rect, const X11Rect& mainBounds, double scale);

}  // namespace qtr::platform
