#include "QTRVideo2/Capture2/CapturedFrame.h"

#include <stdexcept>
#include <typeinfo>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayerAcceptingText.h"
#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "platform/layertree/Layer.h"

namespace qtr {
namespace {

Rect toRect(const platform::SampleRect& r) { return Rect(r.x, r.y, r.width, r.height); }

}  // namespace

CapturedFrame::CapturedFrame(std::string frameText) : text(std::move(frameText)) {
    contentsAccessor = [t = *text] { return std::any(t); };
}

CapturedFrame::CapturedFrame(platform::PixelBufferRef frameSurface, Rect contentRectInPoints, double contentScale,
                             double scaleFactor, platform::CaptureSampleRef sample,
                             std::optional<RectWithBacking> onScreen, std::optional<RectWithBacking> inSurface)
    : surface(std::move(frameSurface)), originalSampleBuffer(std::move(sample)), onScreenRect(onScreen),
      inSurfaceRect(inSurface) {
    if (!surface) throw std::logic_error("initialize a frame with no surface or no original buffer");
    contentInfo = FrameInfo::fromNativeSize(Size(surface->width(), surface->height()), contentRectInPoints,
                                            contentScale, scaleFactor);
    contentsAccessor = [s = surface] { return std::any(s); };
}

std::optional<CapturedFrame> CapturedFrame::fromSCKitSampleBuffer(const platform::CaptureSampleRef& sample) {
    namespace key = platform::FrameInfoKey;
    if (!sample || sample->frameInfo.empty()) return std::nullopt;
    const auto* status = sample->attachment<std::int64_t>(key::status);
    if (!status || *status != static_cast<std::int64_t>(platform::CaptureFrameStatus::complete)) return std::nullopt;

    std::optional<RectWithBacking> onScreen;
    if (const auto* screenRect = sample->attachment<platform::SampleRect>(key::screenRect)) {
        // The sample's rectangle has its origin at the top left; screens are looked up in the
        // bottom-left space, so it is turned over first (with screens of different heights
        // the unconverted rectangle would pick the wrong screen).
        const Rect quad4 = toRect(*screenRect);
        if (auto screen = Screen::screenThatOwnsMostOf(qtr::toQuad1(quad4)))
            onScreen = RectWithBacking(quad4, screen->currentScreenScalingFactor(1.0), true);
    }
    if (!sample->pixels) return std::nullopt;
    const auto* contentRect = sample->attachment<platform::SampleRect>(key::contentRect);
    const auto* contentScale = sample->attachment<double>(key::contentScale);
    const auto* scaleFactor = sample->attachment<double>(key::scaleFactor);
    if (!contentRect || !contentScale || !scaleFactor) return std::nullopt;
    std::optional<RectWithBacking> inSurface;
    if (const auto* bounding = sample->attachment<platform::SampleRect>(key::boundingRect))
        inSurface = RectWithBacking(toRect(*bounding), 1.0 / *contentScale, true);
    return CapturedFrame(sample->pixels, toRect(*contentRect), *contentScale, *scaleFactor, sample, onScreen, inSurface);
}

std::optional<CapturedFrame> CapturedFrame::fromAVFSampleBuffer(const platform::CaptureSampleRef& sample) {
    if (!sample || !sample->pixels) return std::nullopt;
    const double w = sample->pixels->width(), h = sample->pixels->height();
    return CapturedFrame(sample->pixels, Rect(0, 0, w, h), 1.0, 1.0, sample, std::nullopt, std::nullopt);
}

FrameInfo CapturedFrame::contentInfoWithCropRect(const RectWithBacking& cropArea) const {
    if (cropArea.rectInPoints.isEmpty() || cropArea.rectInPoints.isNaNOrInfinite()) return contentInfo;
    FrameInfo info = contentInfo;
    info.clipRect = cropArea;
    return info;
}

void CapturedFrame::setLayerContents(platform::Layer& baseLayer, platform::Layer& layer, bool /*animation*/) const {
    std::any value = contentsAccessor ? contentsAccessor() : std::any();
    if (const auto* frameText = std::any_cast<std::string>(&value)) {
        if (auto* accepting = dynamic_cast<RenderedStreamLayerAcceptingText*>(&baseLayer)) {
            accepting->setText(*frameText);
            return;
        }
        layer.clearContents();  // a layer draws no text
        return;
    }
    if (const auto* pixels = std::any_cast<platform::PixelBufferRef>(&value); pixels && *pixels) {
        layer.setContents(*pixels);
        return;
    }
    layer.clearContents();
}

std::string CapturedFrame::description() const {
    std::string s = "CapturedFrame(";
    if (text) s += "text: \"" + *text + "\", ";
    if (surface) s += "surface: " + std::to_string(surface->width()) + "x" + std::to_string(surface->height()) + ", ";
    s += contentInfo.description() + ")";
    return s;
}

bool operator==(const FramePointSample& a, const FramePointSample& b) {
    if (&a == &b) return true;
    return typeid(a) == typeid(b) && a.values == b.values;
}

std::size_t FramePointSample::hashValue() const {
    std::size_t seed = typeid(*this).hash_code();
    auto mix = [&](std::size_t v) { seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(values.size());
    for (int v : values) mix(std::hash<int>{}(v));
    return seed;
}

std::string FramePointSample::description() const {
    std::string s = "FrameSample(values: [";
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + std::to_string(values[i]);
    return s + "])";
}

std::shared_ptr<FramePointSample> operator-(const FramePointSample& a, const FramePointSample& b) {
    std::vector<int> d;
    for (std::size_t i = 0; i < std::min(a.values.size(), b.values.size()); ++i) d.push_back(a.values[i] - b.values[i]);
    return std::make_shared<FramePointSample>(std::move(d));
}

std::string FramePointSampleDifference::description() const {
    return "first: " + first->description() + ", second: " + second->description() +
           ", difference: " + difference()->description();
}

std::string FrameCheckerSample::description() const {
    std::string s = "FrameCheckerSample(size: " + layout::defaultText(size) + ", points: [";
    for (std::size_t i = 0; i < points.size(); ++i) s += (i ? ", " : "") + layout::defaultText(points[i]);
    return s + "])";
}

}  // namespace qtr
