// One captured picture (or a text) on its way from a capture source to whatever shows or
// records it. A frame is a plain value: it refers to its pixel buffer and its sample and
// never copies pixels, so it can be handed between threads freely.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRVideo2/Capture2/FrameInfo.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/media/CaptureSample.h"
#include "platform/media/PixelBuffer.h"

namespace qtr {

namespace platform {
class Layer;
}

struct QTR_VIDEO2_EXPORT CapturedFrame {
    platform::PixelBufferRef surface;
    platform::CaptureSampleRef originalSampleBuffer;
    FrameInfo contentInfo = FrameInfo::empty();
    // Where the content lies on the screens (screen capture only), quadrant 4.
    std::optional<RectWithBacking> onScreenRect;
    // The content's bounding rectangle inside the surface (screen capture only).
    std::optional<RectWithBacking> inSurfaceRect;
    std::optional<std::string> text;
    // What a layer shows for this frame: a PixelBufferRef, a std::string, or nothing.
    // Producers may replace it; it may be called from any thread.
    std::function<std::any()> contentsAccessor = [] { return std::any(); };

    // The empty frame.
    CapturedFrame() = default;
    // A text frame; its accessor answers the text.
    explicit CapturedFrame(std::string text);
    // A picture frame. A null surface is a programming error (std::logic_error
    // "initialize a frame with no surface or no original buffer").
    CapturedFrame(platform::PixelBufferRef surface, Rect contentRectInPoints, double contentScale, double scaleFactor,
                  platform::CaptureSampleRef originalSampleBuffer, std::optional<RectWithBacking> onScreenRect,
                  std::optional<RectWithBacking> inSurfaceRect);

    // A frame from a screen-capture sample: none unless the sample is complete and carries
    // pixels, a content rectangle, a content scale and a scale factor.
    static std::optional<CapturedFrame> fromSCKitSampleBuffer(const platform::CaptureSampleRef& sample);
    // A frame from a device sample: the whole buffer, scale 1.
    static std::optional<CapturedFrame> fromAVFSampleBuffer(const platform::CaptureSampleRef& sample);

    Size sizeInPixels() const { return contentInfo.sizeInPixels(); }
    // contentInfo with the crop as its clip, when the crop is a usable rectangle.
    FrameInfo contentInfoWithCropRect(const RectWithBacking& cropArea) const;

    const std::map<std::string, std::any>& properties() const { return properties_; }
    void storeProperty(std::any value, const std::string& key) { properties_[key] = std::move(value); }
    void removeProperty(const std::string& name) { properties_.erase(name); }

    // Text frames go to a base layer that accepts text; everything else becomes the
    // contents of `layer` (nothing for text on a plain base layer and for empty frames).
    // `animation` is accepted and not used: the caller decides about transactions.
    void setLayerContents(platform::Layer& baseLayer, platform::Layer& layer, bool animation) const;

    std::string description() const;

private:
    std::map<std::string, std::any> properties_;
};

// Diagnostic samples of a frame's pixels.
class QTR_VIDEO2_EXPORT FramePointSample {
public:
    explicit FramePointSample(std::vector<int> values) : values(std::move(values)) {}
    virtual ~FramePointSample() = default;
    std::vector<int> values;
    friend QTR_VIDEO2_EXPORT bool operator==(const FramePointSample& a, const FramePointSample& b);
    std::size_t hashValue() const;
    std::string description() const;  // "FrameSample(values: [1, 2, 3])"
    // Element-wise difference over the shorter length.
    friend QTR_VIDEO2_EXPORT std::shared_ptr<FramePointSample> operator-(const FramePointSample& a, const FramePointSample& b);
};

struct QTR_VIDEO2_EXPORT FramePointSampleDifference {
    std::shared_ptr<FramePointSample> first, second;
    std::shared_ptr<FramePointSample> difference() const { return std::shared_ptr<FramePointSample>(*first - *second); }
    std::string description() const;
};

struct QTR_VIDEO2_EXPORT FrameCheckerSample {
    Size size;
    std::vector<Point> points;
    std::map<std::pair<double, double>, std::shared_ptr<FramePointSample>> samples;
    std::string description() const;
};

}  // namespace qtr
