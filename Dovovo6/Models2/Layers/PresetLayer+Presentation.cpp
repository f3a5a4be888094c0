// Read-only questions the drawing code asks about a layer.
#include <cmath>
#include <limits>

#include <QFontDatabase>

#include "Dovovo6/Models2/Layers/TransientRenderState.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/CapturedFrame+Layer.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Preset/PresetLayerLookups.h"

namespace dovovo {

namespace {

bool deviceHasVideo(const InputSpecificationState& s, const CaptureDeviceDirectory& devices) {
    auto device = layerDevice(s, "avDeviceID", devices);
    return device && (device->hasVideo || device->hasMuxed);
}

QColor toQColor(const Color& colour) {
    const auto rgb = CodableColor(colour).genericRGBColor().components;
    auto unit = [](double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(unit(rgb[0]), unit(rgb[1]), unit(rgb[2]), unit(rgb[3]));
}

}  // namespace

bool PresetLayer::hasVideo(const CaptureDeviceDirectory& devices) const { return dovovo::hasVideo(state(), devices); }

bool PresetLayer::isVisible(bool presenterModeActive, const CaptureDeviceDirectory& devices) const {
    const auto& s = state();
    const auto connected = s.parameter("isConnected");
    const bool shown = s.boolParameter("enabled") && connected && *connected != "false";
    if (!shown || !presenterModeActive) return shown;
    if (s.layerType().isAVFDevice() && deviceHasVideo(s, devices)) {
        const auto inOverlay = s.parameter("includedInPresenterOverlay");
        if (!inOverlay || *inOverlay == "true") return false;
    }
    return shown;
}

std::int64_t PresetLayer::fittedTextFontSize() const {
    const double height = transform.initialSize().height * transform.scale().y * transform.realtimeScale().y;
    const double padding = state().doubleParameter("textFontPaddingPercent").value_or(0.3);
    const double factor = padding > 1 ? 0.0 : (padding < 0 ? 1.0 : 1.0 - padding);
    const double size = std::trunc(height * factor);
    // A transform that went non-finite or absurd must not turn into a garbage font size.
    if (!std::isfinite(size)) return 0;
    constexpr double kMax = 9.0e18;
    if (size > kMax) return static_cast<std::int64_t>(kMax);
    if (size < -kMax) return static_cast<std::int64_t>(-kMax);
    return static_cast<std::int64_t>(size);
}

std::optional<TextAttributes> PresetLayer::textAttributes() const {
    const auto& s = state();
    if (s.layerType().kindOfCase() != LayerType::Case::keypress) return std::nullopt;
    TextAttributes attributes;
    const std::string family = keypress::textFontName(s);
    const auto size = keypress::textFontSize(s);
    if (size > 0 && QFontDatabase::hasFamily(QString::fromStdString(family))) {
        attributes.font = QFont(QString::fromStdString(family));
        attributes.font.setPointSizeF(static_cast<double>(size));
    } else {
        attributes.font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        attributes.font.setPointSizeF(80);
    }
    const auto type = s.parameter("textRenderType").value_or("filled");
    const double width = s.doubleParameter("textStrokeWidth").value_or(0);
    attributes.strokeWidth = type == "stroked" ? width : (type == "both" ? -width : 0.0);
    attributes.foregroundColor = toQColor(keypress::textFillColor(s));
    attributes.strokeColor = toQColor(keypress::textStrokeColor(s));
    return attributes;
}

std::optional<qtr::RectWithBacking> onScreenRect(const qtr::CapturedFrame& frame, const PresetLayer& layer) {
    const auto& s = layer.state();
    if (!s.boolParameter("enabled") || !s.layerType().isSCKit()) return std::nullopt;
    std::optional<qtr::RectWithBacking> result;
    const auto kind = sckit::captureKind(s);
    switch (kind) {
        case qtr::ScreenCaptureKind::singleWindow: result = frame.onScreenRect; break;
        case qtr::ScreenCaptureKind::entireScreen:
        case qtr::ScreenCaptureKind::cropRectOnScreen: {
            auto screen = sckit::decodeScreen(s);
            if (!screen) return std::nullopt;
            const double scale = screen->currentScreenScalingFactor(1.0);
            const auto display = screen->frame();
            if (auto area = appearance::cropArea(s); area && area->isCropAreaDeletable()) {
                auto r = area->cropRect.rectInPoints;
                r.origin.x += display.origin.x;
                r.origin.y += display.origin.y;
                result = qtr::RectWithBacking(r, area->cropRect.backingScale, area->cropRect.isInQuadrant4);
            } else {
                result = qtr::RectWithBacking(display, scale, false);
            }
            break;
        }
        case qtr::ScreenCaptureKind::applications: {
            auto screen = sckit::decodeScreen(s);
            if (!screen) return std::nullopt;
            const double scale = screen->currentScreenScalingFactor(1.0);
            const auto display = screen->frame();
            if (sckit::appIDs(s).empty()) {
                result = qtr::RectWithBacking(display, scale, false);
            } else if (!frame.inSurfaceRect) {
                return std::nullopt;
            } else {
                const auto r = frame.inSurfaceRect->rectInPoints.scaleBy(frame.inSurfaceRect->backingScale);
                const qtr::Rect global(display.origin.x + r.origin.x,
                                       display.origin.y + display.size.height - r.origin.y - r.size.height, r.size.width,
                                       r.size.height);
                result = qtr::RectWithBacking(global, scale, false);
            }
            break;
        }
    }
    if (!result || !s.boolParameter("zoomEnabled")) return result;
    const auto zoom = TransientRenderState::shared().value(layer.id);
    if (!zoom.zoomActive) return result;
    double amount = s.doubleParameter("zoomAmount").value_or(2.0);
    // A zero or negative amount would divide by zero or flip the rectangle: no zoom then.
    if (!(amount > 0) || !std::isfinite(amount)) return result;
    const qtr::Size size{result->rectInPoints.size.width / amount, result->rectInPoints.size.height / amount};
    const auto& m = zoom.mouseInGlobalQuad1AtStartOfZoom;
    return qtr::RectWithBacking(qtr::Rect(m.x - size.width / 2, m.y - size.height / 2, size.width, size.height),
                                result->backingScale, false);
}

}  // namespace dovovo
