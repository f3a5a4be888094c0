// The native frame size of a layer derived from its specification alone, without capturing:
// a display's size in pixels, a picked window's size on the screen holding most of it, a
// camera's active format, an image's pixels, fixed sizes for keypress and separator layers.
//
//   auto size = deriveNativeFrameSizeOrDefault(layer.specification.state(), *store.captureDeviceDirectory());
//
// The services that answer for screens, windows, devices and images are an argument: each
// store has its own (Dovovo6Store::setNativeSizing; tests give fixed ones), and the system's
// (NativeSizingServices::system()) ask the X server, the camera and the file. Which capture
// devices there are is the directory the caller gives (its store's).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QUrl>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/Capture2/PickerResult.h"

namespace dovovo {

inline constexpr qtr::Size defaultNativeFrameSize{1920, 1080};
inline constexpr qtr::Size defaultPhoneFrameSize{1080, 1920};
inline constexpr qtr::Size keypressNativeFrameSize{1800, 220};

// The stored display is missing, unreadable or not connected.
class DOVOVO6_EXPORT CannotFindScreenError : public std::runtime_error {
public:
    CannotFindScreenError() : std::runtime_error("cannotFindScreen") {}
};

struct DOVOVO6_EXPORT NativeSizingServices {
    std::function<std::vector<qtr::Screen>()> screens;
    // The picked window's frame in points (global, top-left origin); none when it is gone.
    // May throw (the window list could not be read).
    std::function<std::optional<qtr::Rect>(const qtr::PickerResult&, bool partialMatching)> resolveWindow;
    // The device's active format in pixels; none when unknown or not connected.
    std::function<std::optional<qtr::Size>(const std::string& uniqueID)> deviceFormatSize;
    // The image's size in pixels; throws ImageLoadError.
    std::function<qtr::Size(const QUrl&)> imageSize;

    static NativeSizingServices defaults();
    // The system's (the defaults), made once and never replaced.
    static const NativeSizingServices& system();
    // `services` with each empty member taken from the system's.
    static NativeSizingServices completed(NativeSizingServices services);
};

// None when nothing can be derived; throws CannotFindScreenError and image loading errors.
DOVOVO6_EXPORT std::optional<qtr::Size> deriveNativeFrameSize(
    const InputSpecificationState& s, const CaptureDeviceDirectory& devices,
    const NativeSizingServices& services = NativeSizingServices::system());
// Always a size: the fixed sizes above stand in where nothing is derived. Throws as above.
DOVOVO6_EXPORT qtr::Size deriveNativeFrameSizeOrDefault(
    const InputSpecificationState& s, const CaptureDeviceDirectory& devices,
    const NativeSizingServices& services = NativeSizingServices::system());
// The rule of screen-capture layers.
std::optional<qtr::Size> deriveFrameSizeFromSCCaptureType(const InputSpecificationState& s,
                                                          const NativeSizingServices& services);
// The rule of a capture device: phone portrait, active format, 0 by 0 for audio only.
std::optional<qtr::Size> deviceNativeFrameSize(const std::string& uniqueID, const CaptureDeviceDirectory& devices,
                                               const NativeSizingServices& services);

// Whether the layer's size can only be learnt from a first frame: a single window, or a
// capture device that is not connected or delivers pictures (found in `devices`).
DOVOVO6_EXPORT bool layerTypeRequiresDiscovery(const class LayerType& type, const CaptureDeviceDirectory& devices);

}  // namespace dovovo
