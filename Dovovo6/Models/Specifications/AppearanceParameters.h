// The look of every layer that shows a picture: on/off, opacity, border, corners, shadow,
// mirroring, zoom, background and mask fills, crop area and person masking. Getters never
// fail; missing or unreadable entries give the defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/SubjectLiftingQuality.h"
#include "Dovovo6/Models/CodableColor.h"
#include "Dovovo6/Models/ColourURLGradientOrSymbol.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

namespace dovovo {

// The thirty keys shared by picture-showing layers, in declaration order.
const std::vector<std::string>& commonVideoPropertyKeys();
bool isCommonVideoPropertyKey(const std::string& key);

namespace appearance {

bool enabled(const InputSpecificationState& s);
// 0-100: the stored fraction times 100; 0 when missing.
DOVOVO6_EXPORT double opacityPercent(const InputSpecificationState& s);
// Stored as a fraction clamped to 0...1.
DOVOVO6_EXPORT void setOpacityPercent(InputSpecificationState& s, double percent);

DOVOVO6_EXPORT double borderWidth(const InputSpecificationState& s);
void setBorderWidth(InputSpecificationState& s, double value);
DOVOVO6_EXPORT double cornerRadius(const InputSpecificationState& s);
DOVOVO6_EXPORT Color borderColour(const InputSpecificationState& s);  // white when missing
DOVOVO6_EXPORT void setBorderColour(InputSpecificationState& s, const Color& colour);
DOVOVO6_EXPORT double shadowRadius(const InputSpecificationState& s);
DOVOVO6_EXPORT void setShadowRadius(InputSpecificationState& s, double value);
DOVOVO6_EXPORT double shadowDistance(const InputSpecificationState& s);
DOVOVO6_EXPORT void setShadowDistance(InputSpecificationState& s, double value);
DOVOVO6_EXPORT Color shadowColor(const InputSpecificationState& s);  // black when missing
DOVOVO6_EXPORT void setShadowColor(InputSpecificationState& s, const Color& colour);
// Degrees in [0, 360); stored as the unit vector (cos r, -sin r), r = (angle - 90) in radians.
DOVOVO6_EXPORT double shadowAngle(const InputSpecificationState& s);
DOVOVO6_EXPORT void setShadowAngle(InputSpecificationState& s, double degrees);
DOVOVO6_EXPORT double shadowOpacity(const InputSpecificationState& s);  // clamped 0...100
DOVOVO6_EXPORT void setShadowOpacity(InputSpecificationState& s, double value);
bool flipVertical(const InputSpecificationState& s);
bool flipHorizontal(const InputSpecificationState& s);
bool zoomEnabled(const InputSpecificationState& s);
DOVOVO6_EXPORT double zoomAmount(const InputSpecificationState& s);  // 2.0 when missing
DOVOVO6_EXPORT void setZoomAmount(InputSpecificationState& s, double value);

DOVOVO6_EXPORT ColourURLGradientOrSymbol background(const InputSpecificationState& s);
DOVOVO6_EXPORT void setBackground(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill);
DOVOVO6_EXPORT ColourURLGradientOrSymbol backgroundMask(const InputSpecificationState& s);
DOVOVO6_EXPORT void setBackgroundMask(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill);

// Only entire-screen and selected-area captures have a crop area; any other layer reads
// none without looking at the entry, and so does an unreadable entry.
DOVOVO6_EXPORT std::optional<qtr::CropAreaState> cropArea(const InputSpecificationState& s);
// A layer's crop area with the entry it was read from, for records kept per change of a
// layer: a change elsewhere in the layer keeps the area read before instead of decoding
// the same entry again.
struct DOVOVO6_EXPORT DecodedCropArea {
    bool cropping = false;            // an entire-screen or selected-area capture
    std::optional<std::string> text;  // its "cropArea" entry
    std::optional<qtr::CropAreaState> area;
    // As cropArea(s); `previous`'s area when it was read from the same entry of the same kind.
    static DecodedCropArea of(const InputSpecificationState& s, const DecodedCropArea* previous = nullptr);
};
// No area, or one that cannot be encoded, removes the key.
DOVOVO6_EXPORT void setCropArea(InputSpecificationState& s, const std::optional<qtr::CropAreaState>& area);

DOVOVO6_EXPORT bool doSubjectLifting(const InputSpecificationState& s);
DOVOVO6_EXPORT SubjectLiftingQuality subjectLiftQuality(const InputSpecificationState& s);
DOVOVO6_EXPORT double subjectLiftSmoothing(const InputSpecificationState& s);  // 5.0 when missing

// Generic colour and fill entries (Base64 of their JSON); a colour entry holding JSON null
// reads as the default; a value that cannot be encoded removes the key.
Color colorParameter(const InputSpecificationState& s, const std::string& key, const Color& fallback);
void setColorParameter(InputSpecificationState& s, const Color& colour, const std::string& key);
ColourURLGradientOrSymbol fillParameter(const InputSpecificationState& s, const std::string& key);
void setFillParameter(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill, const std::string& key);

}  // namespace appearance
}  // namespace dovovo
