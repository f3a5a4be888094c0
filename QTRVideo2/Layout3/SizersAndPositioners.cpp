#include "QTRVideo2/Layout3/SizersAndPositioners.h"

#include <cmath>

namespace qtr {

FixedSizing FixedSizing::withAspectRatio(double width, double aspectRatio) {
    const bool usable = aspectRatio != 0 && std::isfinite(aspectRatio);
    return FixedSizing(width, usable ? width / aspectRatio : 0.0);
}

layout::Rect FixedSizing::destSizeForSource(layout::Size) const { return layout::Rect{{0, 0}, size}; }

layout::Rect RelativeSizer::destSizeForSource(layout::Size source) const {
    return layout::Rect{{0, 0}, source}.multiplyWidthHeight(relativeScale);
}

RelativePositioner::RelativePositioner(layout::Point position, layout::Point anchorPoint)
    : RelativeSizer(1.0), anchorPoint(anchorPoint), position(position) {}

RelativePositioner::RelativePositioner(double relativeScale, layout::Point position)
    : RelativeSizer(relativeScale), position(position) {}

RelativePositioner::RelativePositioner(double relativeScale, layout::Point position, layout::Point anchorPoint)
    : RelativeSizer(relativeScale), anchorPoint(anchorPoint), position(position) {}

layout::Point RelativePositioner::originFor(layout::Size s, layout::Size c) const {
    return {c.width * position.x - s.width * anchorPoint.x, c.height * position.y - s.height * anchorPoint.y};
}

layout::Rect RelativePositioner::relativeTo(layout::Size source) const {
    const layout::Size size = destSizeForSource(source).size;
    return layout::Rect(source.width * position.x - anchorPoint.x * size.width,
                        source.height * position.y - anchorPoint.y * size.height, size.width, size.height);
}

layout::Point EdgeBoundPositioner::originFor(layout::Size s, layout::Size c) const {
    const layout::Rect canvas = layout::Rect(0, 0, c.width, c.height);
    const double centreX = canvas.midX() - s.width * 0.5;
    const double centreY = canvas.midY() - s.height * 0.5;
    const double rightX = canvas.maxX() - (s.width + padding.right);
    const double leftX = canvas.minX() + padding.left;
    const double topY = canvas.maxY() - (s.height + padding.top);
    const double bottomY = canvas.minY() + padding.bottom;
    switch (edges) {
        case Edges::defaultEdges:
        case Edges::center: return {centreX, centreY};
        case Edges::top: return {centreX, topY};
        case Edges::topRight: return {rightX, topY};
        case Edges::right: return {rightX, centreY};
        case Edges::bottomRight: return {rightX, bottomY};
        case Edges::bottom: return {centreX, bottomY};
        case Edges::bottomLeft: return {leftX, bottomY};
        case Edges::left: return {leftX, centreY};
        case Edges::topLeft: return {leftX, topY};
    }
    return {centreX, centreY};
}

layout::Rect SizerAndPositioner::frameForSource(layout::Size source) const {
    layout::Rect frame = sizer ? sizer->destSizeForSource(source) : layout::Rect{{0, 0}, source};
    if (positioner) frame.origin = positioner->originFor(frame.size, source);
    return frame;
}

}  // namespace qtr
