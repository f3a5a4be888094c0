#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "QTRVideo2/Layout3/Layout3Logging.h"
#include "QTRVideo2/Layout3/LayoutFitting.h"

namespace qtr {

using layout::defaultText;

namespace {
constexpr double kZeroSideScale = 0.00001;

double guardedQuotient(double numerator, double denominator) {
    return denominator == 0 ? kZeroSideScale : numerator / denominator;
}

void hashCombine(std::size_t& seed, double value) {
    if (value == 0) value = 0;  // negative zero hashes as zero
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    seed ^= std::hash<std::uint64_t>{}(bits) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
}  // namespace

double aspectRatioOf(layout::Size size) {
    if (size.height == 0) return 1.0;
    return size.width / size.height;
}

ResponsiveLayerLayout3Transform::ResponsiveLayerLayout3Transform(Size size, double scaleX, double scaleY)
    : scale_{scaleX, scaleY}, initialSize_(size), initialAspectRatio_(aspectRatioOf(size)) {}

ResponsiveLayerLayout3Transform::ResponsiveLayerLayout3Transform(Size size)
    : ResponsiveLayerLayout3Transform(size, 1, 1) {}

const ResponsiveLayerLayout3Transform& ResponsiveLayerLayout3Transform::identity() {
    static const ResponsiveLayerLayout3Transform value(Size{0, 0}, 1, 1);
    return value;
}

ResponsiveLayerLayout3Transform& ResponsiveLayerLayout3Transform::zero() {
    static ResponsiveLayerLayout3Transform value(Size{0, 0}, 1, 1);
    return value;
}

std::string ResponsiveLayerLayout3Transform::idText() const {
    return id_.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

bool ResponsiveLayerLayout3Transform::isIdentity() const {
    return offsetInPoints_ == Point{0, 0} && scale_ == layout::Point::one();
}

bool ResponsiveLayerLayout3Transform::hasOnlyFiniteValues() const {
    for (double v : {offsetInPoints_.x, offsetInPoints_.y, scale_.x, scale_.y, initialSize_.width, initialSize_.height,
                     initialAspectRatio_, rotation_, realtimeOffsetInPoints_.x, realtimeOffsetInPoints_.y,
                     realtimeScale_.x, realtimeScale_.y, realtimeSizeAtStartOfResize_.width,
                     realtimeSizeAtStartOfResize_.height})
        if (!std::isfinite(v)) return false;
    return true;
}

layout::Size ResponsiveLayerLayout3Transform::sizeBasedOnScale() const {
    return {initialSize_.width * scale_.x * realtimeScale_.x, initialSize_.height * scale_.y * realtimeScale_.y};
}

layout::Size ResponsiveLayerLayout3Transform::pointBasedOutputSizeForSource(Size) const { return sizeBasedOnScale(); }

layout::Point ResponsiveLayerLayout3Transform::offsetFromCenterOfCanvas() const {
    return realtimeOffsetInPoints_.add(offsetInPoints_);
}

layout::Point ResponsiveLayerLayout3Transform::centerPositionInCanvas(Size canvasSize) const {
    return centerPositionInCanvasFor(*this, canvasSize);
}

layout::Point ResponsiveLayerLayout3Transform::centerPositionInCanvasFor(const ResponsiveLayerLayout3Transform& source,
                                                                       Size inTargetOfSize) {
    const Point offset = source.offsetFromCenterOfCanvas();
    return {inTargetOfSize.width * 0.5 + offset.x, inTargetOfSize.height * 0.5 + offset.y};
}

layout::Rect ResponsiveLayerLayout3Transform::computeLayerRectForTransform(Size canvasSize) const {
    const Size size = sizeBasedOnScale();
    const Point centre = centerPositionInCanvas(canvasSize);
    const Size half = size.multiply(0.5);
    return layout::Rect(centre.x - half.width, centre.y - half.height, size.width, size.height);
}

double ResponsiveLayerLayout3Transform::scaleFromSize(Size from, Size to) {
    return guardedQuotient(to.width, from.width);
}

void ResponsiveLayerLayout3Transform::recomputeAspectRatio() { initialAspectRatio_ = aspectRatioOf(initialSize_); }

void ResponsiveLayerLayout3Transform::setScale(Point newScale, const Size* newInitialSize) {
    QTR_LOG_DEBUG(layout::logs::transforms(), "set scale from {} -> {} (_setScale)", defaultText(scale_),
                  defaultText(newScale));
    scale_ = newScale;
    realtimeOffsetInPoints_ = {0, 0};
    if (newInitialSize) initialSize_ = *newInitialSize;
    recomputeAspectRatio();
    QTR_LOG_DEBUG(layout::logs::transforms(), "reset realtimeSizeAtStartOfResize to .zero (_setScale)");
    realtimeSizeAtStartOfResize_ = {0, 0};
}

void ResponsiveLayerLayout3Transform::resetTransform() {
    realtimeOffsetInPoints_ = {0, 0};
    offsetInPoints_ = {0, 0};
    setScale(layout::Point::one(), nullptr);
}

void ResponsiveLayerLayout3Transform::resetTranslation() {
    realtimeOffsetInPoints_ = {0, 0};
    offsetInPoints_ = {0, 0};
}

void ResponsiveLayerLayout3Transform::resetScale() { setScale(layout::Point::one(), nullptr); }

void ResponsiveLayerLayout3Transform::resetScale(const Size* andInitialSize) {
    setScale(layout::Point::one(), andInitialSize);
}

void ResponsiveLayerLayout3Transform::adjustTransform(double factor) {
    if (!std::isfinite(factor)) {
        QTR_LOG_ERROR(layout::logs::transforms(), "Refusing to adjust transform {} by a non-finite factor {}",
                      idText(), defaultText(factor));
        return;
    }
    const Point newScale = scale_.multiply(factor);
    const Point newOffset = offsetInPoints_.multiply(factor);
    QTR_LOG_INFO(layout::logs::transforms(),
                 " - changing scale from {} -> {}, and position from {} -> {} for {}",
                 scale_.descriptionWithAccuracy(4), newScale.descriptionWithAccuracy(4),
                 offsetInPoints_.descriptionWithAccuracy(0), newOffset.descriptionWithAccuracy(0), idText());
    scale_ = newScale;
    offsetInPoints_ = newOffset;
}

void ResponsiveLayerLayout3Transform::takeValuesFrom(const ResponsiveLayerLayout3Transform& other) {
    QTR_LOG_DEBUG(layout::logs::undo(), " - taking values from {}", other.description());
    offsetInPoints_ = other.offsetInPoints_;
    QTR_LOG_DEBUG(layout::logs::transforms(), "set scale from {} -> {} (takeValuesFrom)", defaultText(scale_),
                  defaultText(other.scale_));
    scale_ = other.scale_;
    initialSize_ = other.initialSize_;
    initialAspectRatio_ = other.initialAspectRatio_;
    realtimeScale_ = other.realtimeScale_;
    realtimeOffsetInPoints_ = other.realtimeOffsetInPoints_;
    QTR_LOG_DEBUG(layout::logs::transforms(), "reset realtimeSizeAtStartOfResize to {} (takeValuesFrom)",
                  defaultText(other.realtimeSizeAtStartOfResize_));
    realtimeSizeAtStartOfResize_ = other.realtimeSizeAtStartOfResize_;
}

void ResponsiveLayerLayout3Transform::setScaleToUniformFromOrigin(double fraction, Size canvasSize) {
    double k = kZeroSideScale;
    if (initialSize_.width != 0) k = std::clamp(fraction, 0.0, 1.0) * canvasSize.width / initialSize_.width;
    setScale({k, k}, nullptr);
}

void ResponsiveLayerLayout3Transform::setPositionToUniformFromOrigin(Point fromOrigin, Size canvasSize) {
    const Size d = canvasSize.subtract(sizeBasedOnScale());
    offsetInPoints_ = {fromOrigin.x * d.width, fromOrigin.y * d.height};
    realtimeOffsetInPoints_ = {0, 0};
}

void ResponsiveLayerLayout3Transform::rescaleTransformToFitPrevious(Size newInitialSize, Size) {
    const Size previous = sizeBasedOnScale();
    auto ratio = [](Size s) { return (s.width == 0 && s.height == 0) ? 1.0 : s.width / s.height; };
    const double a = ratio(previous);
    const double b = ratio(newInitialSize);
    initialSize_ = newInitialSize;
    initialAspectRatio_ = aspectRatioOf(newInitialSize);
    // A zero side of the new size would make the factor infinite; keep it finite, as the
    // other zero-size paths do, so the transform can still be stored.
    const double k = b > a ? guardedQuotient(previous.width, newInitialSize.width)
                           : guardedQuotient(previous.height, newInitialSize.height);
    setScale({k, k}, nullptr);
}

void ResponsiveLayerLayout3Transform::fitToCanvas(Size canvasSize, bool respectAspect) {
    realtimeOffsetInPoints_ = {0, 0};
    offsetInPoints_ = {0, 0};
    setScale(layout::Point::one(), nullptr);
    Point newScale;
    if (respectAspect) {
        const double k = layout::linearScaleNeededToFitSource(initialSize_, canvasSize);
        newScale = {k, k};
    } else if (initialSize_.width == 0 || initialSize_.height == 0) {
        newScale = {kZeroSideScale, kZeroSideScale};
    } else {
        newScale = {canvasSize.width / initialSize_.width, canvasSize.height / initialSize_.height};
    }
    setScale(newScale, nullptr);
}

void ResponsiveLayerLayout3Transform::forceToWidth(int width) {
    scale_.x = guardedQuotient(width, initialSize_.width);
    scale_.y = initialAspectRatio_ == 0 ? kZeroSideScale
                                        : guardedQuotient(width / initialAspectRatio_, initialSize_.height);
}

void ResponsiveLayerLayout3Transform::setRealtimeDragOffset(Point realtimeOffsetInRenderPoints) {
    realtimeOffsetInPoints_ = realtimeOffsetInRenderPoints;
}

void ResponsiveLayerLayout3Transform::addToOffsetAndResetRealtimeDragging(Point sizeInRenderPoints) {
    realtimeOffsetInPoints_ = {0, 0};
    offsetInPoints_ = offsetInPoints_.add(sizeInRenderPoints);
}

void ResponsiveLayerLayout3Transform::startRealtimeResize() {
    realtimeScale_ = layout::Point::one();
    realtimeOffsetInPoints_ = {0, 0};
    realtimeSizeAtStartOfResize_ = initialSize_.multiply(scale_);
    QTR_LOG_DEBUG(layout::logs::ui(), "starting realtime resize: {}", defaultText(realtimeSizeAtStartOfResize_));
}

void ResponsiveLayerLayout3Transform::setRealtimeResizeScale(Size newScale, Size resizeAlignmentSigns) {
    realtimeScale_ = {newScale.width, newScale.height};
    const Size newSize = newScale.multiply(scale_).multiply(initialSize_);
    const Size half = realtimeSizeAtStartOfResize_.halfTheDifference(newSize);
    realtimeOffsetInPoints_ = {half.width, half.height};
    QTR_LOG_DEBUG(layout::logs::ui(), "resize: {} using alignment: {}. At start: {}. New: {} ",
                  defaultText(realtimeOffsetInPoints_), defaultText(resizeAlignmentSigns),
                  defaultText(realtimeSizeAtStartOfResize_), defaultText(newSize));
    realtimeOffsetInPoints_ = {realtimeOffsetInPoints_.x * resizeAlignmentSigns.width,
                               realtimeOffsetInPoints_.y * resizeAlignmentSigns.height};
}

void ResponsiveLayerLayout3Transform::endRealtimeResize(Point renderOffset, Size renderScale) {
    const Point newScale{renderScale.width * scale_.x, renderScale.height * scale_.y};
    const Point newOffset = renderOffset.add(offsetInPoints_);
    QTR_LOG_DEBUG(layout::logs::transforms(), "set scale from {} -> {} (_setScaleAndOffset)", defaultText(scale_),
                  defaultText(newScale));
    scale_ = newScale;
    offsetInPoints_ = newOffset;
    QTR_LOG_DEBUG(layout::logs::transforms(), "reset realtimeSizeAtStartOfResize to .zero (_setScaleAndOffset)");
    realtimeScale_ = layout::Point::one();
    realtimeOffsetInPoints_ = {0, 0};
    QTR_LOG_DEBUG(layout::logs::ui(), "reset realtimeSizeAtStartOfResize to .zero (endRealtimeResize)");
    realtimeSizeAtStartOfResize_ = {0, 0};
}

bool ResponsiveLayerLayout3Transform::hasSameStateAs(const ResponsiveLayerLayout3Transform& o, double t) const {
    // Written as "no difference is greater", so a NaN difference does not make them unequal.
    const double diffs[] = {offsetInPoints_.x - o.offsetInPoints_.x,
                            offsetInPoints_.y - o.offsetInPoints_.y,
                            initialSize_.width - o.initialSize_.width,
                            initialSize_.height - o.initialSize_.height,
                            realtimeOffsetInPoints_.x - o.realtimeOffsetInPoints_.x,
                            realtimeOffsetInPoints_.y - o.realtimeOffsetInPoints_.y,
                            scale_.x - o.scale_.x,
                            scale_.y - o.scale_.y,
                            initialAspectRatio_ - o.initialAspectRatio_,
                            rotation_ - o.rotation_};
    return std::none_of(std::begin(diffs), std::end(diffs), [t](double d) { return std::fabs(d) > t; });
}

std::size_t ResponsiveLayerLayout3Transform::hashValue() const {
    std::size_t seed = 0;
    for (double v : {offsetInPoints_.x, offsetInPoints_.y, initialSize_.width, initialSize_.height,
                     realtimeOffsetInPoints_.x, realtimeOffsetInPoints_.y, scale_.x, scale_.y, initialAspectRatio_,
                     rotation_}) {
        hashCombine(seed, v);
    }
    return seed;
}

std::string ResponsiveLayerLayout3Transform::description() const {
    return "ResponsiveLayerLayout3Transform(offset: " + offsetInPoints_.descriptionWithAccuracy(1) +
           ", scale: " + scale_.descriptionWithAccuracy(2) + ", initialSize: " + defaultText(initialSize_) +
           ", rot: " + defaultText(rotation_) + ")";
}

std::string ResponsiveLayerLayout3Transform::debugTextFor(const std::string& name) const {
    const std::string text = idText();
    return "Name: " + name + ", ID: " + text.substr(text.size() - 6);
}

layout::Json ResponsiveLayerLayout3Transform::toJson() const {
    layout::Json j = layout::Json::object();
    j["offsetInPoints"] = layout::pointJson(offsetInPoints_, "offsetInPoints");
    j["scale"] = layout::pointJson(scale_, "scale");
    j["rotation"] = settings_json::finiteForWriting(rotation_, "rotation");
    j["initialSize"] = layout::sizeJson(initialSize_, "initialSize");
    j["initialAspectRatio"] = settings_json::finiteForWriting(initialAspectRatio_, "initialAspectRatio");
    return j;
}

}  // namespace qtr
