// What a screen-capture layer's stream captures, built from its stored display, applications
// or picked window against the current shareable content: one window on its own, a display
// without this application's windows, or only the listed applications on a display.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screens/ScreenSource.h"

namespace dovovo {

struct DOVOVO6_EXPORT ContentFilter {
    enum class Kind { nothing, desktopIndependentWindow, displayExcludingApplications, displayIncludingApplications };
    Kind kind = Kind::nothing;
    std::optional<qtr::platform::CaptureWindow> window;
    std::optional<qtr::platform::CaptureDisplay> display;
    std::vector<qtr::platform::CaptureApplication> applications;

    // Same kind, window, display and application identities.
    friend DOVOVO6_EXPORT bool operator==(const ContentFilter& a, const ContentFilter& b);
    // Agrees with ==: the kind, the window's and the display's identifiers, the applications.
    std::int64_t hashValue() const;
};

struct DOVOVO6_EXPORT ScreenContentFilter {
    struct FilterHashState {
        std::vector<std::string> appIDs;
        std::vector<std::uint32_t> windowIDs;
        friend bool operator==(const FilterHashState&, const FilterHashState&) = default;
    };
    ContentFilter filter;
    std::string description;
    std::optional<qtr::Size> estimatedSize;
    FilterHashState hashState;

    friend bool operator==(const ScreenContentFilter&, const ScreenContentFilter&) = default;
    static ScreenContentFilter emptyFilter();
};

class DOVOVO6_EXPORT ConfigurationError : public std::runtime_error {
public:
    enum class Kind { cannotFindSpecifiedWindow, cannotReturnFilterForType, cannotFindScreen, noWindowInfoInSpecification,
                      canOnlyDealWithOneWindow };
    ConfigurationError(Kind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Where the current shareable content comes from: the X server by default, a fixed value in
// tests. Throws what the content query throws.
using ShareableContentSource = std::function<qtr::platform::ShareableContent()>;
DOVOVO6_EXPORT ShareableContentSource defaultShareableContentSource();

// The displays of the shareable content made from the screen list's records (same ids,
// frames and places in pixels): what a session lists whose screens the application reads
// itself.
DOVOVO6_EXPORT std::vector<qtr::platform::CaptureDisplay> captureDisplaysOf(
    const std::vector<qtr::platform::DisplayRecord>& records);
// On Qt's native Wayland platform (no X server to ask, or only XWayland's view), the screens
// and the shareable content's displays come from the application's own Qt screens, with
// their scale. Interface thread, once at start; elsewhere nothing changes.
DOVOVO6_EXPORT void listApplicationScreensOnNativeWayland();

// The window of the content that a stored pick names: same owning application as the pick's
// first application id and the same title as its first title (with partial matching also a
// title whose first word agrees, ignoring case). None when the pick has no application id or
// no title.
std::optional<qtr::platform::CaptureWindow> windowMatchingPick(const qtr::platform::ShareableContent& content,
                                                               const qtr::PickerResult& pick, bool partialMatching);

// The layer's filter. Throws ConfigurationError (not a capture layer; display not found) and
// the content source's errors. A missing pick or a window that is gone gives a filter that
// captures nothing.
DOVOVO6_EXPORT ScreenContentFilter contentFilter(const InputSpecificationState& s,
                                  const ShareableContentSource& source = defaultShareableContentSource());

// The automatic name of a capture layer: the picked window's application (else its title),
// the display's name, the running applications ("Mail + 1 other"), "Rectangle on <display>"
// ("Rectangle on screen" when the display is gone). None when nothing better is known. Never
// throws: content that cannot be read counts as no window and no running application.
DOVOVO6_EXPORT std::optional<std::string> captureLayerName(const InputSpecificationState& s,
                                            const ShareableContentSource& source = defaultShareableContentSource());

// computeNonCaptureLayerName for other layers (their devices found in `devices`),
// captureLayerName for capture layers.
DOVOVO6_EXPORT std::optional<std::string> computeLayerName(const InputSpecificationState& s,
                                            const CaptureDeviceDirectory& devices,
                                            const ShareableContentSource& source = defaultShareableContentSource());

}  // namespace dovovo
