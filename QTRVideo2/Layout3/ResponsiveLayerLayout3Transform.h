// Where one layer sits on the canvas and how large it is: the offset of its centre from the
// canvas centre, a per-axis scale of its initial (native) size, and the temporary offset and
// scale of a drag or resize in progress. Lengths are canvas points; the layout decides the
// axis direction.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <QUuid>

#include "QTRVideo2/Layout3/LayoutGeometry.h"
#include "QTRVideo2/Layout3/LayoutJson.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT ResponsiveLayerLayout3Transform {
public:
    using Point = layout::Point;
    using Size = layout::Size;
    using Rect = layout::Rect;

    ResponsiveLayerLayout3Transform() = default;
    ResponsiveLayerLayout3Transform(Size size, double scaleX, double scaleY);
    explicit ResponsiveLayerLayout3Transform(Size size);

    // Made once; never changes.
    static const ResponsiveLayerLayout3Transform& identity();
    // A shared value callers may replace (main executor only).
    static ResponsiveLayerLayout3Transform& zero();

    const QUuid& id() const { return id_; }
    std::string idText() const;  // upper-case, hyphenated

    Point offsetInPoints() const { return offsetInPoints_; }
    Point scale() const { return scale_; }
    Size initialSize() const { return initialSize_; }
    double initialAspectRatio() const { return initialAspectRatio_; }
    double rotation() const { return rotation_; }
    Point realtimeOffsetInPoints() const { return realtimeOffsetInPoints_; }
    Point realtimeScale() const { return realtimeScale_; }
    Size realtimeSizeAtStartOfResize() const { return realtimeSizeAtStartOfResize_; }

    bool isIdentity() const;
    // False when any number of the transform (committed or realtime) is NaN or infinite:
    // such a transform cannot be written and must not enter a layer.
    bool hasOnlyFiniteValues() const;

    // Geometry.
    Size sizeBasedOnScale() const;
    Size pointBasedOutputSizeForSource(Size source) const;
    Point offsetFromCenterOfCanvas() const;
    Point centerPositionInCanvas(Size canvasSize) const;
    static Point centerPositionInCanvasFor(const ResponsiveLayerLayout3Transform& source, Size inTargetOfSize);
    Rect computeLayerRectForTransform(Size canvasSize) const;
    // to.width / from.width; 0.00001 for a zero `from` width.
    static double scaleFromSize(Size from, Size to);

    // Committed state.
    void resetTransform();
    void resetTranslation();
    void resetScale();
    void resetScale(const Size* andInitialSize);
    // Scale and offset times `factor`; a non-finite factor is refused (logged, no change).
    void adjustTransform(double factor);
    void takeValuesFrom(const ResponsiveLayerLayout3Transform& other);
    void setScaleToUniformFromOrigin(double fraction, Size canvasSize);
    void setPositionToUniformFromOrigin(Point fromOrigin, Size canvasSize);
    void rescaleTransformToFitPrevious(Size newInitialSize, Size canvasSize);
    void fitToCanvas(Size canvasSize, bool respectAspect);
    void forceToWidth(int width);

    // Interactive drag and resize.
    void setRealtimeDragOffset(Point realtimeOffsetInRenderPoints);
    void addToOffsetAndResetRealtimeDragging(Point sizeInRenderPoints);
    void startRealtimeResize();
    void setRealtimeResizeScale(Size newScale, Size resizeAlignmentSigns);
    void endRealtimeResize(Point renderOffset, Size renderScale);

    // Equal within 0.001 on the geometry (id, realtime scale and resize start ignored).
    friend bool operator==(const ResponsiveLayerLayout3Transform& a, const ResponsiveLayerLayout3Transform& b) {
        return a.hasSameStateAs(b, 0.001);
    }
    bool hasSameStateAs(const ResponsiveLayerLayout3Transform& other, double tolerance) const;
    // Exact: equal transforms can hash differently, so never key a hash table by them.
    std::size_t hashValue() const;

    std::string description() const;
    std::string debugTextFor(const std::string& name) const;

    // The persisted form: "offsetInPoints", "scale", "rotation", "initialSize",
    // "initialAspectRatio". Throws layout::JsonWriteError for non-finite values.
    layout::Json toJson() const;
    // Throws layout::JsonReadError; the result has a new id and no realtime state.
    template <class J>
    static ResponsiveLayerLayout3Transform fromJson(const J& object);

private:
    void setScale(Point newScale, const Size* newInitialSize);
    void recomputeAspectRatio();

    QUuid id_ = QUuid::createUuid();
    Point offsetInPoints_{0, 0};
    Point scale_ = layout::Point::one();
    Size initialSize_{0, 0};
    double initialAspectRatio_ = 1.0;
    double rotation_ = 0;
    Point realtimeOffsetInPoints_{0, 0};
    Point realtimeScale_ = layout::Point::one();
    Size realtimeSizeAtStartOfResize_{0, 0};
};

// The aspect ratio rule: 1.0 when a side is zero and the width is not (the division would be
// infinite) or when both are zero; else width / height (so (0, h) gives 0).
double aspectRatioOf(layout::Size size);

template <class J>
ResponsiveLayerLayout3Transform ResponsiveLayerLayout3Transform::fromJson(const J& object) {
    const layout::Json& o = layout::asOrdered(object);
    ResponsiveLayerLayout3Transform t;
    t.offsetInPoints_ = layout::readPoint(o, "offsetInPoints");
    t.scale_ = layout::readPoint(o, "scale");
    t.rotation_ = settings_json::readFiniteNumber(o, "rotation");
    t.initialSize_ = layout::readSize(o, "initialSize");
    t.initialAspectRatio_ = settings_json::readFiniteNumber(o, "initialAspectRatio");
    return t;
}

// nlohmann adapters, so the transform can sit inside other persisted values.
template <class J>
void to_json(J& j, const ResponsiveLayerLayout3Transform& t) {
    j = J(t.toJson());
}
template <class J>
void from_json(const J& j, ResponsiveLayerLayout3Transform& t) {
    t = ResponsiveLayerLayout3Transform::fromJson(j);
}

}  // namespace qtr

template <>
struct std::hash<qtr::ResponsiveLayerLayout3Transform> {
    std::size_t operator()(const qtr::ResponsiveLayerLayout3Transform& t) const { return t.hashValue(); }
};
