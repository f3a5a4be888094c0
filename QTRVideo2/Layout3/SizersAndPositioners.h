// Small layout objects that compute a frame for some content inside a source area: sizers
// say how big, positioners say where (upward vertical axis), and SizerAndPositioner
// combines one of each.
#pragma once

#include <memory>

#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT Sizer {
public:
    virtual ~Sizer() = default;
    // The rectangle (at the origin) that content derived from a source of that size fills.
    virtual layout::Rect destSizeForSource(layout::Size source) const = 0;
};

class QTR_VIDEO2_EXPORT Positioner {
public:
    virtual ~Positioner() = default;
    virtual layout::Point originFor(layout::Size someSize, layout::Size inCanvasOfSize) const = 0;
};

class QTR_VIDEO2_EXPORT FixedSizing : public Sizer {
public:
    FixedSizing(double width, double height) : size{width, height} {}
    // Height = width / aspectRatio; a zero or non-finite ratio gives height 0.
    static FixedSizing withAspectRatio(double width, double aspectRatio);
    layout::Rect destSizeForSource(layout::Size source) const override;

    layout::Size size;
};

class QTR_VIDEO2_EXPORT RelativeSizer : public Sizer {
public:
    explicit RelativeSizer(double relativeScale = 1.0) : relativeScale(relativeScale) {}
    layout::Rect destSizeForSource(layout::Size source) const override;

    double relativeScale = 1.0;
};

class QTR_VIDEO2_EXPORT RelativePositioner : public RelativeSizer, public Positioner {
public:
    RelativePositioner(layout::Point position, layout::Point anchorPoint);
    RelativePositioner(double relativeScale, layout::Point position);
    RelativePositioner(double relativeScale, layout::Point position, layout::Point anchorPoint);

    // The content's anchor point (a fraction of its size) lands on `position` (a fraction of
    // the canvas).
    layout::Point originFor(layout::Size someSize, layout::Size inCanvasOfSize) const override;
    layout::Rect relativeTo(layout::Size source) const;

    layout::Point anchorPoint{0.5, 0.5};
    layout::Point position{0.5, 0.5};
};

class QTR_VIDEO2_EXPORT EdgeBoundPositioner : public Positioner {
public:
    enum class Edges { defaultEdges, center, top, topRight, right, bottomRight, bottom, bottomLeft, left, topLeft };

    explicit EdgeBoundPositioner(Edges edges) : edges(edges) {}
    EdgeBoundPositioner(layout::EdgeInsets padding, Edges edges) : padding(padding), edges(edges) {}
    layout::Point originFor(layout::Size someSize, layout::Size inCanvasOfSize) const override;

    layout::EdgeInsets padding;
    Edges edges = Edges::topRight;
};

class QTR_VIDEO2_EXPORT SizerAndPositioner {
public:
    SizerAndPositioner() = default;
    SizerAndPositioner(std::shared_ptr<const Sizer> sizer, std::shared_ptr<const Positioner> positioner)
        : sizer(std::move(sizer)), positioner(std::move(positioner)) {}
    layout::Rect frameForSource(layout::Size source) const;

    std::shared_ptr<const Sizer> sizer;
    std::shared_ptr<const Positioner> positioner;
};

}  // namespace qtr
