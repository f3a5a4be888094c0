#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"

namespace dovovo {

void InputSpecificationState::applyLayerType(const LayerType& type, const ScreensQuery& connectedScreens,
                                             const CaptureDeviceDirectory& devices) {
    std::string name;
    switch (type.kindOfCase()) {
        case LayerType::Case::avfDevice: {
            parameters_["avDeviceID"] = type.deviceID();
            name = "AVF Device " + type.deviceID();
            if (auto device = devices.deviceFor(type.deviceID())) name = device->localizedName;
            break;
        }
        case LayerType::Case::scKit: {
            // The stored display is kept while it is connected; else the main display is taken.
            const auto screens = connectedScreens ? connectedScreens() : std::vector<qtr::Screen>{};
            const auto stored = parameters_.empty() ? std::nullopt : sckit::decodeScreenInfo(*this);
            const bool keepDisplay = stored && qtr::Screen::findScreenMatchingInfo(screens, *stored).has_value();
            if (!keepDisplay) {
                if (!screens.empty()) {
                    sckit::storeScreenInfo(*this, screens.front().screenInfo());
                    applyDefaultCaptureParameters();
                } else {
                    // No display at all (a headless session): the layer keeps no display and
                    // reads as disconnected until a display appears.
                    QTR_LOG_WARNING(loggers::layers(), "No connected display for a screen-capture layer");
                    applyDefaultCaptureParameters();
                    parameters_["isConnected"] = "false";
                }
            }
            sckit::setCaptureKind(*this, type.captureKind());
            name = qtr::description(type.captureKind());
            break;
        }
        default: name = type.description(devices); break;
    }
    parameters_["computedLayerName"] = name;
}

std::optional<std::string> computedLayerName(const InputSpecificationState& s) { return s.parameter("computedLayerName"); }

}  // namespace dovovo

#include <QFileInfo>

#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"

namespace dovovo {

bool hasVideo(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    switch (s.layerType().kindOfCase()) {
        case LayerType::Case::scKit:
        case LayerType::Case::image: return true;
        case LayerType::Case::avfDevice: return device::isVideoDevice(s, devices);
        case LayerType::Case::keypress: return keypress::composeOntoCanvas(s);
        default: return false;
    }
}

bool hasAudio(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    if (s.layerType().isSCKit()) return true;
    if (s.layerType().isAVFDevice()) return device::devicesHaveAudio(device::avDevices(s, devices));
    return false;
}

bool isShownOnCanvas(const InputSpecificationState& s) {
    auto sizeKnown = [&] {
        auto size = discovery::nativeFrameSize(s);
        return size && (size->width != 0 || size->height != 0);
    };
    const auto& type = s.layerType();
    switch (type.kindOfCase()) {
        case LayerType::Case::scKit:
            return type.captureKind() == qtr::ScreenCaptureKind::entireScreen || sizeKnown();
        case LayerType::Case::avfDevice: return sizeKnown();
        case LayerType::Case::image: return true;
        case LayerType::Case::keypress: return keypress::composeOntoCanvas(s);
        default: return false;
    }
}

bool hasCaptureOrImageSource(const InputSpecificationState& s) {
    switch (s.layerType().kindOfCase()) {
        case LayerType::Case::scKit:
        case LayerType::Case::avfDevice: return true;
        case LayerType::Case::image: return image::url(s).has_value();
        default: return false;
    }
}

std::optional<std::string> computeNonCaptureLayerName(const InputSpecificationState& s,
                                                      const CaptureDeviceDirectory& devices) {
    switch (s.layerType().kindOfCase()) {
        case LayerType::Case::avfDevice: {
            std::string name;
            if (hasVideo(s, devices)) name = "Video";
            if (device::devicesHaveAudio(device::avDevices(s, devices))) name += name.empty() ? "Audio" : "&Audio";
            return name;
        }
        case LayerType::Case::image: {
            auto location = image::url(s);
            if (!location) return std::string("Empty");
            return QFileInfo(location->path()).completeBaseName().toStdString();
        }
        case LayerType::Case::keypress: return std::string("Keypress Animation");
        default: return std::nullopt;
    }
}

}  // namespace dovovo
