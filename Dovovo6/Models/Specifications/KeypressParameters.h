// The parameters of a keypress (text) layer: captions, drawing on the canvas, font,
// padding, stroke and fill colours, render type and text options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/CodableColor.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"

namespace dovovo {

const std::vector<std::string>& keypressPropertyKeys();

enum class TextRenderType { filled, stroked, both };
DOVOVO6_EXPORT std::string rawValue(TextRenderType type);
std::optional<TextRenderType> textRenderTypeFromRawValue(const std::string& text);

struct DOVOVO6_EXPORT TextRenderOptions {
    std::int64_t rawValue = 0;
    static constexpr std::int64_t ignoreDuplicates = 1, forceToUpperCase = 2, restrictToSingleChar = 4,
                                  useWordyModifiers = 8, alwaysShowModifiers = 16;
    bool contains(std::int64_t bit) const { return (rawValue & bit) != 0; }
    // Display names of the members joined by the separator; "None" for the empty set.
    std::string description(const std::string& separator) const;
    friend bool operator==(const TextRenderOptions&, const TextRenderOptions&) = default;
};

namespace keypress {

bool composeOntoCanvas(const InputSpecificationState& s);
DOVOVO6_EXPORT void setComposeOntoCanvas(InputSpecificationState& s, bool value);
bool emitCaptionFile(const InputSpecificationState& s);
DOVOVO6_EXPORT void setEmitCaptionFile(InputSpecificationState& s, bool value);
DOVOVO6_EXPORT std::string textFontName(const InputSpecificationState& s);  // "Helvetica" when missing
DOVOVO6_EXPORT void setTextFontName(InputSpecificationState& s, const std::string& name);
DOVOVO6_EXPORT std::int64_t textFontSize(const InputSpecificationState& s);  // 120 when missing or unreadable
// Percent (the stored fraction × 100); 30 when missing.
DOVOVO6_EXPORT double textFontPaddingPercent(const InputSpecificationState& s);
DOVOVO6_EXPORT void setTextFontPaddingPercent(InputSpecificationState& s, double percent);
// The stored fraction, 0.3 when missing or unreadable.
double textFontPaddingFraction(const InputSpecificationState& s);
DOVOVO6_EXPORT Color textStrokeColor(const InputSpecificationState& s);  // white when missing
DOVOVO6_EXPORT void setTextStrokeColor(InputSpecificationState& s, const Color& colour);
DOVOVO6_EXPORT Color textFillColor(const InputSpecificationState& s);  // white when missing
DOVOVO6_EXPORT void setTextFillColor(InputSpecificationState& s, const Color& colour);
double textStrokeWidth(const InputSpecificationState& s);
void setTextStrokeWidth(InputSpecificationState& s, double width);
DOVOVO6_EXPORT TextRenderType textRenderType(const InputSpecificationState& s);
DOVOVO6_EXPORT void setTextRenderType(InputSpecificationState& s, TextRenderType type);
DOVOVO6_EXPORT TextRenderOptions textRenderOptions(const InputSpecificationState& s);
DOVOVO6_EXPORT void setTextRenderOptions(InputSpecificationState& s, TextRenderOptions options);
// Reads the set, sets or clears one bit, writes the set back.
DOVOVO6_EXPORT void setTextRenderOption(InputSpecificationState& s, std::int64_t bit, bool on);

// A new keypress layer's state: its name, opacity, on, no audio, drawn on the canvas, no
// captions.
DOVOVO6_EXPORT InputSpecificationState newKeypressState();

}  // namespace keypress
}  // namespace dovovo
