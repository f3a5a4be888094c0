#include "Dovovo6/Models/Specifications/AppearanceParameters.h"

#include <cstdint>
#include <string_view>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dovovo {

const std::vector<std::string>& commonVideoPropertyKeys() {
    static const std::vector<std::string> keys = {
        "lastPendingActionRun", "enabled",          "background",     "backgroundMask",       "zoomEnabled",
        "zoomAmount",           "borderWidth",      "borderColour",   "cornerRadius",         "opacity",
        "shadowRadius",         "shadowDistance",   "shadowColor",    "shadowOffset",         "shadowOpacity",
        "flipVertical",         "flipHorizontal",   "cropArea",       "audioEnabled",         "audioMonitoringOption",
        "audioVolume",          "needsDiscovery",   "discoveryState", "nativeFrameSize",      "pendingActions",
        "isConnected",          "computedLayerName", "doSubjectLifting", "subjectLiftQuality", "subjectLiftSmoothing"};
    return keys;
}

bool isCommonVideoPropertyKey(const std::string& key) {
    const auto& keys = commonVideoPropertyKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

namespace appearance {

namespace {
double number(const InputSpecificationState& s, const char* key, double fallback = 0) {
    return s.doubleParameter(key).value_or(fallback);
}
}  // namespace

bool enabled(const InputSpecificationState& s) { return s.boolParameter("enabled"); }

double opacityPercent(const InputSpecificationState& s) { return number(s, "opacity") * 100.0; }
void setOpacityPercent(InputSpecificationState& s, double percent) {
    if (!std::isfinite(percent)) return;
    s.setDoubleParameter("opacity", std::clamp(percent / 100.0, 0.0, 1.0));
}

double borderWidth(const InputSpecificationState& s) { return number(s, "borderWidth"); }
void setBorderWidth(InputSpecificationState& s, double value) { s.setDoubleParameter("borderWidth", value); }
double cornerRadius(const InputSpecificationState& s) { return number(s, "cornerRadius"); }
Color borderColour(const InputSpecificationState& s) { return colorParameter(s, "borderColour", Color::white()); }
void setBorderColour(InputSpecificationState& s, const Color& colour) { setColorParameter(s, colour, "borderColour"); }
double shadowRadius(const InputSpecificationState& s) { return number(s, "shadowRadius"); }
void setShadowRadius(InputSpecificationState& s, double value) { s.setDoubleParameter("shadowRadius", value); }
double shadowDistance(const InputSpecificationState& s) { return number(s, "shadowDistance"); }
void setShadowDistance(InputSpecificationState& s, double value) { s.setDoubleParameter("shadowDistance", value); }
Color shadowColor(const InputSpecificationState& s) { return colorParameter(s, "shadowColor", Color::black()); }
void setShadowColor(InputSpecificationState& s, const Color& colour) { setColorParameter(s, colour, "shadowColor"); }

double shadowAngle(const InputSpecificationState& s) {
    const auto p = s.pointParameter("shadowOffset").value_or(qtr::Point{0, 0});
    double degrees = std::atan2(p.x, p.y) * 180.0 / std::numbers::pi;
    if (degrees < 0) degrees += 360.0;
    return degrees;
}

void setShadowAngle(InputSpecificationState& s, double degrees) {
    if (std::isnan(degrees)) return;
    const double r = degrees > 360.0 ? 3.0 * std::numbers::pi / 2.0 : (std::max(degrees, 0.0) - 90.0) * std::numbers::pi / 180.0;
    s.setPointParameter("shadowOffset", qtr::Point{std::cos(r), -std::sin(r)});
}

double shadowOpacity(const InputSpecificationState& s) { return std::clamp(number(s, "shadowOpacity"), 0.0, 100.0); }
void setShadowOpacity(InputSpecificationState& s, double value) {
    if (std::isnan(value)) return;
    s.setDoubleParameter("shadowOpacity", std::clamp(value, 0.0, 100.0));
}

bool flipVertical(const InputSpecificationState& s) { return s.boolParameter("flipVertical"); }
bool flipHorizontal(const InputSpecificationState& s) { return s.boolParameter("flipHorizontal"); }
bool zoomEnabled(const InputSpecificationState& s) { return s.boolParameter("zoomEnabled"); }
double zoomAmount(const InputSpecificationState& s) { return number(s, "zoomAmount", 2.0); }
void setZoomAmount(InputSpecificationState& s, double value) { s.setDoubleParameter("zoomAmount", value); }

ColourURLGradientOrSymbol background(const InputSpecificationState& s) { return fillParameter(s, "background"); }
void setBackground(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill) { setFillParameter(s, fill, "background"); }
ColourURLGradientOrSymbol backgroundMask(const InputSpecificationState& s) { return fillParameter(s, "backgroundMask"); }
void setBackgroundMask(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill) {
    setFillParameter(s, fill, "backgroundMask");
}

namespace {
bool hasCropArea(const InputSpecificationState& s) {
    const auto& type = s.layerType();
    return type.isSCKit() && (type.captureKind() == qtr::ScreenCaptureKind::entireScreen ||
                              type.captureKind() == qtr::ScreenCaptureKind::cropRectOnScreen);
}
}  // namespace

std::optional<qtr::CropAreaState> cropArea(const InputSpecificationState& s) {
    if (!hasCropArea(s)) return std::nullopt;
    auto text = s.parameter("cropArea");
    if (!text) return std::nullopt;
    return qtr::CropAreaState::fromBase64JSON(*text);
}

DecodedCropArea DecodedCropArea::of(const InputSpecificationState& s, const DecodedCropArea* previous) {
    DecodedCropArea decoded;
    decoded.cropping = hasCropArea(s);
    if (!decoded.cropping) return decoded;
    decoded.text = s.parameter("cropArea");
    if (previous && previous->cropping && previous->text == decoded.text) {
        decoded.area = previous->area;
    } else if (decoded.text) {
        decoded.area = qtr::CropAreaState::fromBase64JSON(*decoded.text);
    }
    return decoded;
}

void setCropArea(InputSpecificationState& s, const std::optional<qtr::CropAreaState>& area) {
    s.setParameter("cropArea", area ? area->base64JSON() : std::nullopt);
}

bool doSubjectLifting(const InputSpecificationState& s) { return s.boolParameter("doSubjectLifting"); }
SubjectLiftingQuality subjectLiftQuality(const InputSpecificationState& s) {
    // Unsigned decimal digits, at most one plus sign before them; anything else is `fast`.
    const auto text = s.parameter("subjectLiftQuality");
    if (!text) return SubjectLiftingQuality::fast;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return SubjectLiftingQuality::fast;
    std::uint64_t raw = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return SubjectLiftingQuality::fast;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (raw > (UINT64_MAX - digit) / 10) return SubjectLiftingQuality::fast;  // too large for 64 bits
        raw = raw * 10 + digit;
    }
    return subjectLiftingQualityFromRaw(raw).value_or(SubjectLiftingQuality::fast);
}
double subjectLiftSmoothing(const InputSpecificationState& s) { return number(s, "subjectLiftSmoothing", 5.0); }

Color colorParameter(const InputSpecificationState& s, const std::string& key, const Color& fallback) {
    auto json = s.jsonParameter(key);
    if (!json || json->is_null()) return fallback;
    try {
        return CodableColor::fromJSON(*json).cgColor();
    } catch (const std::exception&) {
        return fallback;
    }
}

void setColorParameter(InputSpecificationState& s, const Color& colour, const std::string& key) {
    try {
        s.setJSONParameter(key, CodableColor(colour).toJSON());
    } catch (const std::exception&) {
        s.setParameter(key, std::nullopt);
    }
}

ColourURLGradientOrSymbol fillParameter(const InputSpecificationState& s, const std::string& key) {
    auto json = s.jsonParameter(key);
    if (!json) return {};
    try {
        return ColourURLGradientOrSymbol::fromJSON(*json);
    } catch (const std::exception&) {
        return {};
    }
}

void setFillParameter(InputSpecificationState& s, const ColourURLGradientOrSymbol& fill, const std::string& key) {
    try {
        s.setJSONParameter(key, fill.toJSON());
    } catch (const std::exception&) {
        s.setParameter(key, std::nullopt);
    }
}

}  // namespace appearance
}  // namespace dovovo
