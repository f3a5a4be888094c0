#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"

#include <mutex>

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

std::mutex servicesMutex;
// Replaced whole, never changed in place: a reader's copy stays valid.
std::shared_ptr<const NativeSizingServices>& installed() {
    static auto* services =
        new std::shared_ptr<const NativeSizingServices>(std::make_shared<NativeSizingServices>(NativeSizingServices::defaults()));
    return *services;
}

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

std::shared_ptr<const NativeSizingServices> NativeSizingServices::current() {
    std::lock_guard lock(servicesMutex);
    return installed();
}

void NativeSizingServices::setCurrent(NativeSizingServices services) {
    auto defaults = NativeSizingServices::defaults();
    if (!services.screens) services.screens = defaults.screens;
    if (!services.resolveWindow) services.resolveWindow = defaults.resolveWindow;
    if (!services.deviceFormatSize) services.deviceFormatSize = defaults.deviceFormatSize;
    if (!services.imageSize) services.imageSize = defaults.imageSize;
    auto replacement = std::make_shared<const NativeSizingServices>(std::move(services));
    std::shared_ptr<const NativeSizingServices> previous;  // released outside the lock
    std::lock_guard lock(servicesMutex);
    previous = std::exchange(installed(), std::move(replacement));
}

std::optional<qtr::Size> deriveFrameSizeFromSCCaptureType(const InputSpecificationState& s) {
    const auto services = NativeSizingServices::current();
    if (s.parameters().empty()) return std::nullopt;
    if (s.boolParameter("useSelected")) {
        // decodeScreenInfo logs a description that does not decode.
        auto info = sckit::decodeScreenInfo(s);
        if (!info) throw CannotFindScreenError();
        auto screen = qtr::Screen::findScreenMatchingInfo(services->screens(), *info);
        if (!screen) throw CannotFindScreenError();
        return scaled(screen->frame().size, screen->currentScreenScalingFactor());
    }
    if (!s.parameter("singleWindowInfo")) return std::nullopt;
    auto pick = sckit::singleWindowInfo(s);
    if (!pick) return std::nullopt;
    const bool partial = s.boolParameter("partialMatching");
    auto frame = services->resolveWindow(*pick, partial);
    if (!frame) {
        QTR_LOG_ERROR(loggers::layers(), "Could not find a window matching: {}", pick->toJson().dump());
        return std::nullopt;
    }
    auto owner = qtr::Screen::screenThatOwnsMostOf(services->screens(), *frame);
    if (!owner) return frame->size;
    return scaled(frame->size, owner->currentScreenScalingFactor());
}

std::optional<qtr::Size> deviceNativeFrameSize(const std::string& uniqueID) {
    auto device = CaptureDeviceDirectory::current()->deviceFor(uniqueID);
    if (!device) return std::nullopt;
    // Phones report muxed media under the model "iOS Device"; no Linux device does, so the
    // portrait phone size is never chosen here.
    if (device->hasVideo || device->hasMuxed) {
        auto size = NativeSizingServices::current()->deviceFormatSize(uniqueID);
        if (size && (size->width != 0 || size->height != 0)) return size;
    }
    if (device->hasAudio && !device->hasVideo && !device->hasMuxed) return qtr::Size{0, 0};
    return std::nullopt;
}

std::optional<qtr::Size> deriveNativeFrameSize(const InputSpecificationState& s) {
    const auto& type = s.layerType();
    switch (type.kindOfCase()) {
        case LayerType::Case::scKit:
            return deriveFrameSizeFromSCCaptureType(s);
        case LayerType::Case::avfDevice: {
            auto id = device::avDeviceID(s);
            if (!id) return std::nullopt;
            return deviceNativeFrameSize(*id);
        }
        case LayerType::Case::image: {
            auto url = image::url(s);  // logs an unreadable bookmark
            if (!url) return std::nullopt;
            return NativeSizingServices::current()->imageSize(*url);
        }
        default:
            return std::nullopt;
    }
}

qtr::Size deriveNativeFrameSizeOrDefault(const InputSpecificationState& s) {
    switch (s.layerType().kindOfCase()) {
        case LayerType::Case::keypress:
            return keypressNativeFrameSize;
        case LayerType::Case::uiSeparator:
        case LayerType::Case::uiSeparator2:
        case LayerType::Case::uiSeparator3:
            return {0, 0};
        default:
            return deriveNativeFrameSize(s).value_or(defaultNativeFrameSize);
    }
}

bool layerTypeRequiresDiscovery(const LayerType& type) {
    if (type.isSCKit()) return qtr::requiresDiscovery(type.captureKind());
    if (!type.isAVFDevice()) return false;
    auto device = CaptureDeviceDirectory::current()->deviceFor(type.deviceID());
    return !device || device->hasVideo || device->hasMuxed;
}

}  // namespace dovovo
