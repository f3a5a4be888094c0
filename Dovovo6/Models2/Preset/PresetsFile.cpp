#include "Dovovo6/Models2/Preset/PresetsFile.h"

#include <fmt/format.h>

namespace dovovo {

PresetsFileContent decodePresetsFile(const Json& document) {
    coding::requireObject(document, "the presets file");
    const Json& list = coding::required(document, "presets");
    if (!list.is_array())
        throw ModelDecodingError("presets", std::string("typeMismatch: expected an array, found ") + list.type_name());
    PresetsFileContent content;
    content.document = document;
    for (std::size_t i = 0; i < list.size(); ++i)
        content.presets.push_back(coding::at(fmt::format("presets[{}]", i), [&] { return Preset::fromJSON(list[i]); }));
    return content;
}

PresetsFileContent decodePresetsFileText(const std::string& text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::exception& error) {
        throw ModelDecodingError("", std::string("dataCorrupted: the text is not valid JSON: ") + error.what());
    }
    return decodePresetsFile(document);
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
