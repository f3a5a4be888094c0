// The look of every layer that shows a picture: on/off, opacity, border, corners, shadow,
// mirroring, zoom, background and mask fills, crop area and person masking. Getters never
// fail; missing or unreadable entries give the defaults.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/FrameSources/SubjectLiftingQuality.h"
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
double opacityPercent(const InputSpecificationState& s);
// Stored as a fraction clamped to 0...1.
void setOpacityPercent(InputSpecificationState& s, double percent);

double borderWidth(const InputSpecificationState& s);
void setBorderWidth(InputSpecificationState& s, double value);
double cornerRadius(const InputSpecificationState& s);
Color borderColour(const InputSpecificationState& s);  // white when missing
void setBorderColour(InputSpecificationState& s, const Color& colour);
double shadowRadius(const InputSpecificationState& s);
void setShadowRadius(InputSpecificationState& s, double value);
double shadowDistance(const InputSpecificationState& s);
void setShadowDistance(InputSpecificationState& s, double value);
Color shadowColor(const InputSpecificationState& s);  // black when missing
void setShadowColor(InputSpecificationState& s, const Color& colour);
// Degrees in [0, 360); stored as the unit vector (cos r, -sin r), r = (angle - 90) in radians.
double shadowAngle(const InputSpecificationState& s);
void setShadowAngle(InputSpecificationState& s, double degrees);
double shadowOpacity(const InputSpecificationState& s);  // clamped 0...100
void setShadowOpacity(InputSpecificationState& s, double value);
bool flipVertical(const InputSpecificationState& s);
bool flipHorizontal(const InputSpecificationState& s);
bool zoomEnabled(const InputSpecificationState& s);
double zoomAmount(const InputSpecificationState& s);  // 2.0 when missing
void setZoomAmount(InputSpecificationState& s, double value);

ColourURLGradientOrSymbol background(const InputSpecificationState& s);
void setBackground(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill);
ColourURLGradientOrSymbol backgroundMask(const InputSpecificationState& s);
void setBackgroundMask(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill);

// Only entire-screen and selected-area captures have a crop area; any other layer reads
// none without looking at the entry, and so does an unreadable entry.
std::optional<qtr::CropAreaState> cropArea(const InputSpecificationState& s);
// No area, or one that cannot be encoded, removes the key.
void setCropArea(InputSpecificationState& s, const std::optional<qtr::CropAreaState>& area);

bool doSubjectLifting(const InputSpecificationState& s);
SubjectLiftingQuality subjectLiftQuality(const InputSpecificationState& s);
double subjectLiftSmoothing(const InputSpecificationState& s);  // 5.0 when missing

// Generic colour and fill entries (Base64 of their JSON); a colour entry holding JSON null
// reads as the default; a value that cannot be encoded removes the key.
Color colorParameter(const InputSpecificationState& s, const std::string& key, const Color& fallback);
void setColorParameter(InputSpecificationState& s, const Color& colour, const std::string& key);
ColourURLGradientOrSymbol fillParameter(const InputSpecificationState& s, const std::string& key);
void setFillParameter(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill, const std::string& key);

}  // namespace appearance
}  // namespace dovovo
