// Geometry of the layer model (y up, points): the shared points, sizes and rectangles, and
// the 2D affine transform a layer applies about its anchor point.
#pragma once

#include <algorithm>
#include <cmath>

#include "QTRShared2/Geometry/Geometry.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

// The shared geometry types (CG rules: null and infinite rectangles, absolute width and
// height); the layer model uses them as they are.
using Point = ::qtr::Point;
using Size = ::qtr::Size;
using Rect = ::qtr::Rect;

// x' = a*x + c*y + tx, y' = b*x + d*y + ty (the column-vector convention of 2D graphics).
struct QTR_PLATFORM_LAYERTREE_EXPORT AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // Negative factors flip.
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Counter-clockwise in y-up space, radians.
    static AffineTransform rotation(double radians) {
        const double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }

    // (*this) after `first`: apply `first`, then this.
    AffineTransform after(const AffineTransform& first) const {
        return {a * first.a + c * first.b,
                b * first.a + d * first.b,
                a * first.c + c * first.d,
                b * first.c + d * first.d,
                a * first.tx + c * first.ty + tx,
                b * first.tx + d * first.ty + ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    double determinant() const { return a * d - b * c; }
    bool isInvertible() const { return std::isfinite(determinant()) && std::abs(determinant()) > 1e-12; }
    AffineTransform inverted() const {
        const double det = determinant();
        if (!isInvertible()) return {};
        const double ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(ia * tx + ic * ty), -(ib * tx + id * ty)};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool isFinite() const {
        return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d) &&
               std::isfinite(tx) && std::isfinite(ty);
    }
    // The bounding box of a transformed rectangle.
    Rect applyToRect(const Rect& r) const {
        const Point p[4] = {apply({r.minX(), r.minY()}), apply({r.maxX(), r.minY()}),
                            apply({r.minX(), r.maxY()}), apply({r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const auto& q : p) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace qtr::platform
