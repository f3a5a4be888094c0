#include "Dovovo6/Models/Specifications/KeypressParameters.h"

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"

namespace dovovo {

const std::vector<std::string>& keypressPropertyKeys() {
    static const std::vector<std::string> keys = {
        "keypressEnabled", "keypressSilenceDuration", "keypressEmitCaptionFile", "keypressComposeOntoCanvas",
        "textFontName",    "textFontSize",            "textFontPaddingPercent",  "textStrokeColor",
        "textStrokeWidth", "textFillColor",           "textRenderType",          "textRenderOptions"};
    return keys;
}

std::string rawValue(TextRenderType type) {
    switch (type) {
        case TextRenderType::filled: return "filled";
        case TextRenderType::stroked: return "stroked";
        case TextRenderType::both: return "both";
    }
    return "filled";
}

std::optional<TextRenderType> textRenderTypeFromRawValue(const std::string& text) {
    if (text == "filled") return TextRenderType::filled;
    if (text == "stroked") return TextRenderType::stroked;
    if (text == "both") return TextRenderType::both;
    return std::nullopt;
}

std::string TextRenderOptions::description(const std::string& separator) const {
    static const std::pair<std::int64_t, const char*> names[] = {{ignoreDuplicates, "Ignore Dupes"},
                                                                 {forceToUpperCase, "Force Uppercase"},
                                                                 {restrictToSingleChar, "Single Char"},
                                                                 {useWordyModifiers, "Wordy Modifiers"},
                                                                 {alwaysShowModifiers, "Always Show Modifiers"}};
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!contains(bit)) continue;
        if (!text.empty()) text += separator;
        text += name;
    }
    return text.empty() ? "None" : text;
}

namespace keypress {

bool composeOntoCanvas(const InputSpecificationState& s) { return s.boolParameter("keypressComposeOntoCanvas"); }
void setComposeOntoCanvas(InputSpecificationState& s, bool value) { s.setBoolParameter("keypressComposeOntoCanvas", value); }
bool emitCaptionFile(const InputSpecificationState& s) { return s.boolParameter("keypressEmitCaptionFile"); }
void setEmitCaptionFile(InputSpecificationState& s, bool value) { s.setBoolParameter("keypressEmitCaptionFile", value); }
std::string textFontName(const InputSpecificationState& s) { return s.parameter("textFontName").value_or("Helvetica"); }
void setTextFontName(InputSpecificationState& s, const std::string& name) { s.setParameter("textFontName", name); }
std::int64_t textFontSize(const InputSpecificationState& s) { return s.integerParameter("textFontSize").value_or(120); }
double textFontPaddingFraction(const InputSpecificationState& s) {
    return s.doubleParameter("textFontPaddingPercent").value_or(0.3);
}
double textFontPaddingPercent(const InputSpecificationState& s) { return textFontPaddingFraction(s) * 100.0; }
void setTextFontPaddingPercent(InputSpecificationState& s, double percent) {
    s.setDoubleParameter("textFontPaddingPercent", percent / 100.0);
}
Color textStrokeColor(const InputSpecificationState& s) {
    return appearance::colorParameter(s, "textStrokeColor", Color::white());
}
void setTextStrokeColor(InputSpecificationState& s, const Color& colour) {
    appearance::setColorParameter(s, colour, "textStrokeColor");
}
Color textFillColor(const InputSpecificationState& s) { return appearance::colorParameter(s, "textFillColor", Color::white()); }
void setTextFillColor(InputSpecificationState& s, const Color& colour) {
    appearance::setColorParameter(s, colour, "textFillColor");
}
double textStrokeWidth(const InputSpecificationState& s) { return s.doubleParameter("textStrokeWidth").value_or(0.0); }
void setTextStrokeWidth(InputSpecificationState& s, double width) { s.setDoubleParameter("textStrokeWidth", width); }
TextRenderType textRenderType(const InputSpecificationState& s) {
    auto text = s.parameter("textRenderType");
    return text ? textRenderTypeFromRawValue(*text).value_or(TextRenderType::filled) : TextRenderType::filled;
}
void setTextRenderType(InputSpecificationState& s, TextRenderType type) { s.setParameter("textRenderType", rawValue(type)); }
TextRenderOptions textRenderOptions(const InputSpecificationState& s) {
    return TextRenderOptions{s.integerParameter("textRenderOptions").value_or(0)};
}
void setTextRenderOptions(InputSpecificationState& s, TextRenderOptions options) {
    s.setIntegerParameter("textRenderOptions", options.rawValue);
}
void setTextRenderOption(InputSpecificationState& s, std::int64_t bit, bool on) {
    auto options = textRenderOptions(s);
    options.rawValue = on ? (options.rawValue | bit) : (options.rawValue & ~bit);
    setTextRenderOptions(s, options);
}

InputSpecificationState newKeypressState() {
    InputSpecificationState state;
    state.setLayerTypeWithoutApplying(LayerType::keypress());
    state.setParameters({{"computedLayerName", "Keypress"},
                         {"opacity", "1.0"},
                         {"enabled", "true"},
                         {"audioEnabled", "false"},
                         {"audioVolume", "0.0"},
                         {"keypressComposeOntoCanvas", "true"},
                         {"keypressEmitCaptionFile", "false"}});
    return state;
}

}  // namespace keypress
}  // namespace dovovo
