#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"

namespace dovovo {

void InputSpecificationState::applyLayerType(const LayerType& type) {
    std::string name;
    switch (type.kindOfCase()) {
        case LayerType::Case::avfDevice: {
            parameters_["avDeviceID"] = type.deviceID();
            name = "AVF Device " + type.deviceID();
            if (auto device = CaptureDeviceDirectory::current()->deviceFor(type.deviceID())) name = device->localizedName;
            break;
        }
        case LayerType::Case::scKit: {
            const bool keepDisplay = !parameters_.empty() && sckit::decodeScreen(*this).has_value();
            if (!keepDisplay) {
                const auto screens = qtr::Screen::screens();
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
            name = qtr::displayName(type.captureKind());
            break;
        }
        default: name = type.description(); break;
    }
    parameters_["computedLayerName"] = name;
}

std::optional<std::string> computedLayerName(const InputSpecificationState& s) { return s.parameter("computedLayerName"); }

}  // namespace dovovo
