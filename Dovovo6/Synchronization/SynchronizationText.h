// What the synchroniser's files share: its logger and the texts and tests of layers its log
// lines and decisions use.
#pragma once

#include <optional>
#include <string>

#include <fmt/format.h>

#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo::synchronizationtext {

inline qtr::LoggerPtr layerSync() { return qtr::Logging::loggerWithID("layerSync"); }

inline bool isTrue(const PresetLayer& layer, const char* key) { return layer.state().parameter(key) == "true"; }
inline std::string boolText(bool b) { return b ? "true" : "false"; }
// A device layer's type named after its device in `devices` (the store's directory).
inline std::string layerText(const PresetLayer& layer, const CaptureDeviceDirectory& devices) {
    return layer.name + ", type: " + layer.layerType().description(devices);
}

inline bool isDisplayCapture(const PresetLayer& layer) {
    if (!layer.layerType().isSCKit()) return false;
    const auto kind = layer.layerType().captureKind();
    return kind == qtr::ScreenCaptureKind::entireScreen || kind == qtr::ScreenCaptureKind::cropRectOnScreen;
}
inline bool isApplicationCapture(const PresetLayer& layer) {
    if (!layer.layerType().isSCKit()) return false;
    const auto kind = layer.layerType().captureKind();
    return kind == qtr::ScreenCaptureKind::applications || kind == qtr::ScreenCaptureKind::singleWindow;
}

inline std::string sizeText(const std::optional<qtr::Size>& size) {
    if (!size) return "nil";
    return fmt::format("Optional(({}, {}))", size->width, size->height);
}

}  // namespace dovovo::synchronizationtext
