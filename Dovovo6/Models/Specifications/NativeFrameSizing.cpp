#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/LayerType.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "platform/avcapture/VideoDeviceSource.h"

namespace dovovo {

namespace {

// The active format of the camera behind a device identifier.
std::optional<qtr::Size> v4l2FormatSize(const std::string& uniqueID) {
    auto source = qtr::platform::VideoDeviceSource::system();
    if (!source) return std::nullopt;
    const auto size = qtr::platform::activeFormatSize(*source, uniqueID);
    if (!size) return std::nullopt;
    return qtr::Size{static_cast<double>(size->width), static_cast<double>(size->height)};
}

qtr::Size scaled(qtr::Size size, std::optional<double> factor) {
    if (!factor) return size;
    return {size.width * *factor, size.height * *factor};
}

}  // namespace

NativeSizingServices NativeSizingServices::defaults() {
    NativeSizingServices s;
    s.screens = [] { return qtr::Screen::screens(); };
    s.resolveWindow = [](const qtr::PickerResult& pick, bool partial) -> std::optional<qtr::Rect> {
        auto content = defaultShareableContentSource()();
        auto window = windowMatchingPick(content, pick, partial);
        if (!window) return std::nullopt;
        return qtr::Rect{window->frame.x, window->frame.y, window->frame.width, window->frame.height};
    };
    s.deviceFormatSize = v4l2FormatSize;
    s.imageSize = [](const QUrl& url) { return image::loadImageSize(url); };
    return s;
}

const NativeSizingServices& NativeSizingServices::system() {
    // Never destroyed: sizing may run on other threads while the process ends.
    static const auto* services = new NativeSizingServices(defaults());
    return *services;
}

NativeSizingServices NativeSizingServices::completed(NativeSizingServices services) {
    const auto& system = NativeSizingServices::system();
    if (!services.screens) services.screens = system.screens;
    if (!services.resolveWindow) services.resolveWindow = system.resolveWindow;
    if (!services.deviceFormatSize) services.deviceFormatSize = system.deviceFormatSize;
    if (!services.imageSize) services.imageSize = system.imageSize;
    return services;
}

std::optional<qtr::Size> deriveFrameSizeFromSCCaptureType(const InputSpecificationState& s,
                                                          const NativeSizingServices& services) {
    if (s.parameters().empty()) return std::nullopt;
    if (s.boolParameter("useSelected")) {
        // decodeScreenInfo logs a description that does not decode.
        auto info = sckit::decodeScreenInfo(s);
        if (!info) throw CannotFindScreenError();
        auto screen = qtr::Screen::findScreenMatchingInfo(services.screens(), *info);
        if (!screen) throw CannotFindScreenError();
        return scaled(screen->frame().size, screen->currentScreenScalingFactor());
    }
    if (!s.parameter("singleWindowInfo")) return std::nullopt;
    auto pick = sckit::singleWindowInfo(s);
    if (!pick) return std::nullopt;
    const bool partial = s.boolParameter("partialMatching");
    auto frame = services.resolveWindow(*pick, partial);
    if (!frame) {
        QTR_LOG_ERROR(loggers::layers(), "Could not find a window matching: {}", pick->toJson().dump());
        return std::nullopt;
    }
    auto owner = qtr::Screen::screenThatOwnsMostOf(services.screens(), *frame);
    if (!owner) return frame->size;
    return scaled(frame->size, owner->currentScreenScalingFactor());
}

std::optional<qtr::Size> deviceNativeFrameSize(const std::string& uniqueID, const CaptureDeviceDirectory& devices,
                                               const NativeSizingServices& services) {
    auto device = devices.deviceFor(uniqueID);
    if (!device) return std::nullopt;
    // Phones report muxed media under the model "iOS Device"; no Linux device does, so the
    // portrait phone size is never chosen here.
    if (device->hasVideo || device->hasMuxed) {
        auto size = services.deviceFormatSize(uniqueID);
        if (size && (size->width != 0 || size->height != 0)) return size;
    }
    if (device->hasAudio && !device->hasVideo && !device->hasMuxed) return qtr::Size{0, 0};
    return std::nullopt;
}

std::optional<qtr::Size> deriveNativeFrameSize(const InputSpecificationState& s, const CaptureDeviceDirectory& devices,
                                               const NativeSizingServices& services) {
    const auto& type = s.layerType();
    switch (type.kindOfCase()) {
        case LayerType::Case::scKit:
            return deriveFrameSizeFromSCCaptureType(s, services);
        case LayerType::Case::avfDevice: {
            auto id = device::avDeviceID(s);
            if (!id) return std::nullopt;
            return deviceNativeFrameSize(*id, devices, services);
        }
        case LayerType::Case::image: {
            auto url = image::url(s);  // logs an unreadable bookmark
            if (!url) return std::nullopt;
            return services.imageSize(*url);
        }
        default:
            return std::nullopt;
    }
}

qtr::Size deriveNativeFrameSizeOrDefault(const InputSpecificationState& s, const CaptureDeviceDirectory& devices,
                                         const NativeSizingServices& services) {
    switch (s.layerType().kindOfCase()) {
        case LayerType::Case::keypress:
            return keypressNativeFrameSize;
        case LayerType::Case::uiSeparator:
        case LayerType::Case::uiSeparator2:
        case LayerType::Case::uiSeparator3:
            return {0, 0};
        default:
            return deriveNativeFrameSize(s, devices, services).value_or(defaultNativeFrameSize);
    }
}

bool layerTypeRequiresDiscovery(const LayerType& type, const CaptureDeviceDirectory& devices) {
    return type.requiresDiscovery(devices);
}

}  // namespace dovovo
