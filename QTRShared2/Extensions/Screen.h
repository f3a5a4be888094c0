// Screens: identity, the persistent ScreenInfo description, lookups by area, display id
// and stored description, scale, coordinate conversions that need a screen, and the
// publisher of screen changes. Frames are in the global space (points, origin at the
// bottom left of the main display, y up); the X11 side is converted in platform/screens.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "QTRShared2/Extensions/Error.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/QTRShared2Export.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

class QScreen;

namespace qtr {

namespace platform {
class ScreenSource;
}

class Screen;

// Keys of a screen's information dictionary.
namespace ScreenInfoKeys {
QTR_SHARED2_EXPORT inline constexpr const char* name = "name";
inline constexpr const char* frame = "frame";
inline constexpr const char* screenNumber = "screenNumber";
inline constexpr const char* modelNumber = "modelNumber";
inline constexpr const char* serialNumber = "serialNumber";
inline constexpr const char* vendorNumber = "vendorNumber";
}  // namespace ScreenInfoKeys

using ScreenInfoValue = std::variant<std::string, std::uint32_t, Rect>;
using ScreenInfoDictionary = std::map<std::string, ScreenInfoValue>;

// The persistent description of one display, stored (as JSON, Base64-encoded) in presets.
struct QTR_SHARED2_EXPORT ScreenInfo {
    std::string name;
    Rect frame;
    std::uint32_t screenNumber = 0;
    std::uint32_t modelNumber = 0;
    std::uint32_t serialNumber = 0;
    std::uint32_t vendorNumber = 0;

    ScreenInfo() = default;
    ScreenInfo(std::string name, Rect frame, std::uint32_t screenNumber, std::uint32_t modelNumber,
               std::uint32_t serialNumber, std::uint32_t vendorNumber);
    explicit ScreenInfo(const Screen& screen);
    // Each field from its key when the entry has the field's exact type; else its default.
    explicit ScreenInfo(const ScreenInfoDictionary& dict);

    // {"name", "frame": [[x, y], [w, h]], "screenNumber", "modelNumber", "serialNumber", "vendorNumber"}
    nlohmann::json toJSON() const;
    // All six keys are required with their types; throws ScreenInfoDecodingError.
    static ScreenInfo fromJSON(const nlohmann::json& json);

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

class QTR_SHARED2_EXPORT ScreenInfoDecodingError : public Error {
public:
    explicit ScreenInfoDecodingError(const std::string& message) : Error("QTR.ScreenInfo", 1, message) {}
};

struct SendableScreen;

class QTR_SHARED2_EXPORT Screen {
public:
    Screen() = default;
    Screen(std::uint32_t displayID, std::string displayName, Rect frame, double backingScaleFactor,
           std::uint32_t modelNumber, std::uint32_t serialNumber, std::uint32_t vendorNumber, int index);

    std::uint32_t displayID() const { return displayID_; }
    std::uint32_t modelNumber() const { return modelNumber_; }
    std::uint32_t serialNumber() const { return serialNumber_; }
    std::uint32_t vendorNumber() const { return vendorNumber_; }
    // The display id as decimal text.
    std::string uniqueID() const { return std::to_string(displayID_); }
    // The monitor's own name (EDID), else the output name.
    const std::string& displayName() const { return displayName_; }
    // "screen <index>, <colour space>, {{x, y}, {w, h}}"
    std::string humanReadableDescription() const;
    static std::string colorSpaceName() { return "sRGB IEC61966-2.1"; }
    Rect frame() const { return frame_; }
    double backingScaleFactor() const { return backingScale_; }
    int index() const { return index_; }

    ScreenInfo screenInfo() const { return ScreenInfo(*this); }
    // name → description, frame → "{{x, y}, {w, h}}", screenNumber → uniqueID (texts), and
    // the three numbers as numbers.
    ScreenInfoDictionary screenInfoDictionary() const;
    // The frame with all four components multiplied by the backing scale.
    Rect frameInPoints() const;
    // Pixels per point of the current mode: Qt's device pixel ratio of this screen.
    std::optional<double> currentScreenScalingFactor() const { return backingScale_; }
    double currentScreenScalingFactor(double defaultValue) const {
        return currentScreenScalingFactor().value_or(defaultValue);
    }
    Rect convertRectToBackingUsingCurrentScreenScalingFactor(const Rect& rect) const;
    Rect convertRectFromBackingUsingCurrentScreenScalingFactor(const Rect& rect) const;
    SendableScreen makeSendable() const;

    friend bool operator==(const Screen&, const Screen&) = default;

    // The screens now, main display first.
    static std::vector<Screen> screens();
    // The main display's screen.
    static std::optional<Screen> reference();
    static std::optional<Screen> reference(const std::vector<Screen>& screens);
    // The union of all frames, started from the zero rectangle.
    static Rect allScreensFrame();
    static Rect allScreensFrame(const std::vector<Screen>& screens);
    // The screen showing most of the rectangle; ties keep the earlier screen; touching an
    // edge is not owning.
    static std::optional<Screen> screenThatOwnsMostOf(const Rect& areaInQuad1Coordinates);
    static std::optional<Screen> screenThatOwnsMostOf(const std::vector<Screen>& screens, const Rect& area);
    static std::optional<Screen> screenThatOwns(const Point& point);
    // The screen a stored description names: its serial number when that is non-zero and
    // unique; otherwise, among the screens with that serial, the one with the stored
    // display id, then name, then frame, then the first.
    static std::optional<Screen> findScreenMatchingInfo(const ScreenInfo& info);
    static std::optional<Screen> findScreenMatchingInfo(const std::vector<Screen>& screens, const ScreenInfo& info);
    static std::optional<Screen> findScreenMatchingInfo(const ScreenInfoDictionary& keys);
    // The screen a stored description names, and no other: as findScreenMatchingInfo, but
    // without the first screen as the last resort. Nothing when the display it describes is
    // gone, though others share its serial (0 for every display without an EDID, such as a
    // monitor set up without an output).
    static std::optional<Screen> findScreenNamedByInfo(const std::vector<Screen>& screens, const ScreenInfo& info);
    static std::optional<Screen> findScreenWithCGDisplayId(std::uint32_t displayID);
    static std::optional<Screen> findScreenWithCGDisplayId(const std::vector<Screen>& screens, std::uint32_t displayID);
    // The application's Qt screen showing the display of that id (the same monitor's X
    // pixels), or null when no display or no Qt screen has it. Interface thread only.
    static QScreen* qtScreenWithDisplayId(std::uint32_t displayID);

    // The list of screens now, then again after every screen-parameters notification,
    // delivered on the main queue.
    static rx::Publisher<std::vector<Screen>> screensPublisher();

    // Where screens() reads from: the X server by default.
    static void setScreenSource(std::shared_ptr<platform::ScreenSource> source);

private:
    std::uint32_t displayID_ = 0;
    std::string displayName_;
    Rect frame_;
    double backingScale_ = 1.0;
    std::uint32_t modelNumber_ = 0, serialNumber_ = 0, vendorNumber_ = 0;
    int index_ = 0;
};

// Posted on the default notification centre when the display configuration changes.
inline constexpr const char* kScreenParametersChangedNotification = "QTRScreenParametersChanged";

// A screen's identity for handing between tasks.
struct QTR_SHARED2_EXPORT SendableScreen {
    std::uint32_t displayID = 0;
    static std::optional<SendableScreen> firstScreen();
    // The screen with this id, else the first screen; nothing when there are none.
    std::optional<Screen> toScreen() const;
    friend bool operator==(const SendableScreen&, const SendableScreen&) = default;
};

// The platform's text form of a rectangle: "{{x, y}, {w, h}}".
QTR_SHARED2_EXPORT std::string rectText(const Rect& rect);

// Conversions that look up screens (the pure forms are on Rect).
// About the main display's frame.
QTR_SHARED2_EXPORT Rect toQuad1(const Rect& rect);
// Relative to the owning screen's origin; nothing when no screen owns any of it.
QTR_SHARED2_EXPORT std::optional<Rect> toQuad1Relative(const Rect& rect);
QTR_SHARED2_EXPORT std::optional<Rect> toQuad4RelativeFromQuad1Absolute(const Rect& rect);

struct QTR_SHARED2_EXPORT OSConstants {
    // Created once; sets the highlight radius for the running system.
    static OSConstants& shared();
    struct Highlighting {
        static double windowRadius;
    };
};

}  // namespace qtr
