#include "Dovovo6/Models2/Preset/PresetsFile.h"

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/JSONText.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "QTRShared2/Runtime/DataFiles.h"

namespace dovovo {

PresetsFileContent decodePresetsFile(const Json& document, const CaptureDeviceDirectory& devices,
                                     const OutputDeviceResolver* outputs) {
    // The presets state's own decoder: a file the store would refuse is refused here too.
    QTRPresetsState state = QTRPresetsState::fromJSON(document, devices, outputs);
    PresetsFileContent content;
    content.document = document;
    content.presets = std::move(state.presets);
    return content;
}

PresetsFileContent decodePresetsFileText(const std::string& text, const CaptureDeviceDirectory& devices,
                                         const OutputDeviceResolver* outputs) {
    Json document;
    try {
        qtr::checkJSONNesting(text, qtr::kDataFileMaxDepth);
        document = coding::parseJSONText(text);
    } catch (const Json::exception& error) {
        throw ModelDecodingError("", std::string("dataCorrupted: the text is not valid JSON: ") + error.what());
    } catch (const qtr::DataFileDepthError& error) {
        throw ModelDecodingError("", std::string("dataCorrupted: ") + error.what());
    }
    return decodePresetsFile(document, devices, outputs);
}

Json PresetsFileContent::reencoded() const {
    Json list = Json::array();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        try {
            list.push_back(presets[i].toJSON());
        } catch (const std::exception& error) {
            throw ModelEncodingError(fmt::format("presets[{}].{}", i, error.what()));
        }
    }
    Json out = document;
    out["presets"] = std::move(list);
    return out;
}

std::string summaryLine(const Preset& preset) {
    std::string types;
    for (std::size_t i = 0; i < preset.layers.size(); ++i) {
        const auto& type = preset.layers[i].layerType();
        if (i) types += ", ";
        types += type.caseName();
        if (type.isSCKit()) types += "(" + std::to_string(qtr::rawValue(type.captureKind())) + ")";
    }
    return fmt::format("{}\tmode={}\tlayers={}\ttypes=[{}]", preset.name, rawValue(preset.mode), preset.layers.size(), types);
}

}  // namespace dovovo
