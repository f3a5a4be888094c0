// Points, sizes and rectangles with the rules the rest of the system relies on: the null
// rectangle (no position at all), the infinite rectangle, standardisation (a negative width or
// height is folded into the origin), and width and height read as absolute values.
// Arithmetic is IEEE: a NaN input gives a NaN output. Operations whose result would otherwise
// be meaningless for a NaN or non-finite rectangle (intersection, union, keeping a rectangle
// inside bounds, hashing) return a defined value and log a warning on the "geometry" logger.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "QTRShared2/QTRShared2Export.h"

namespace qtr {

struct Size;
struct Rect;
struct DescribedFrameSize;
struct EdgeInsets;
struct AffineTransform;

struct QTR_SHARED2_EXPORT Point {
    double x = 0;
    double y = 0;

    constexpr Point() = default;
    constexpr Point(double x_, double y_) : x(x_), y(y_) {}

    // The unit point (1, 1); a process-wide value that callers may reassign.
    static Point one();
    static void setOne(Point value);
    static constexpr Point zero() { return {}; }

    friend constexpr bool operator==(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

    bool hasNaN() const;
    bool isNaNOrInfinite() const;
    bool isEmpty() const { return x == 0 && y == 0; }
    // False when other is absent or when the tolerance is smaller than |Δx| or |Δy|.
    bool equalTo(const std::optional<Point>& other, double tolerance) const;

    Point add(const Point& q) const { return {x + q.x, y + q.y}; }
    Point add(const Size& s) const;
    Point add(double dx, double dy) const { return {x + dx, y + dy}; }
    Point minus(const Point& q) const { return {x - q.x, y - q.y}; }
    Point subtract(const Point& q) const { return minus(q); }
    Point subtract(const Size& s) const;
    Point multiply(const Point& q) const { return {x * q.x, y * q.y}; }
    Point multiply(double f) const { return {x * f, y * f}; }
    Point divide(const Point& q) const { return {x / q.x, y / q.y}; }
    Point divide(double f) const { return {x / f, y / f}; }
    Point absDifference(const Point& q) const;
    Point abs() const;
    // The smaller of x and y (x when equal).
    double min() const { return y < x ? y : x; }
    Size asSize() const;
    // Each coordinate clamped into [−s, +s] of the matching size component.
    Point clampNegativeOrPositive(const Size& s) const;

    // Quadrant 1 (y up) to quadrant 4 (y down) about the height h, and back (the same flip).
    Point toQuad4(double h) const { return {x, h - y}; }
    static AffineTransform transformToQuadrant4(double h);
    static AffineTransform transformFromQuadrant4(double h);

    // "(" x ", " y ")" with exactly `digits` fraction digits, decimal style.
    std::string descriptionWithAccuracy(int digits) const;
    std::string descriptionAsPoints() const { return descriptionWithAccuracy(0); }

    // x then y into a fresh hasher with seed 0.
    std::int64_t hashValue() const;
};

constexpr Point operator+(const Point& p, const Point& q) { return {p.x + q.x, p.y + q.y}; }
constexpr Point operator-(const Point& p, const Point& q) { return {p.x - q.x, p.y - q.y}; }
constexpr Point operator*(const Point& p, const Point& q) { return {p.x * q.x, p.y * q.y}; }
QTR_SHARED2_EXPORT Point operator+(const Point& p, const Size& s);

struct QTR_SHARED2_EXPORT Size {
    double width = 0;
    double height = 0;

    constexpr Size() = default;
    constexpr Size(double w, double h) : width(w), height(h) {}

    static constexpr Size one() { return {1, 1}; }
    static constexpr Size zero() { return {}; }

    friend constexpr bool operator==(const Size& a, const Size& b) {
        return a.width == b.width && a.height == b.height;
    }

    bool hasNaN() const;
    bool isNaNOrInfinite() const;
    // Both components 0.
    bool isEmpty() const { return width == 0 && height == 0; }
    // Either component 0.
    bool isZero() const { return width == 0 || height == 0; }
    bool equalTo(const std::optional<Size>& other, double tolerance) const;

    Size add(const Size& t) const { return {width + t.width, height + t.height}; }
    Size add(const Point& q) const { return {width + q.x, height + q.y}; }
    Size minus(const Size& t) const { return {width - t.width, height - t.height}; }
    Size subtract(const Size& t) const { return minus(t); }
    Size multiply(const Size& t) const { return {width * t.width, height * t.height}; }
    Size multiply(const Point& q) const { return {width * q.x, height * q.y}; }
    Size multiply(double f) const { return {width * f, height * f}; }
    Size divide(const Size& t) const { return {width / t.width, height / t.height}; }
    Size divide(double f) const { return {width / f, height / f}; }
    Size halfTheDifference(const Size& t) const { return {(width - t.width) * 0.5, (height - t.height) * 0.5}; }
    // Component-wise maximum; a NaN component yields the other side's component.
    Size max(const Size& other) const;
    double midX() const { return width * 0.5; }
    double midWidth() const { return width * 0.5; }
    double midY() const { return height * 0.5; }
    double midHeight() const { return height * 0.5; }
    Point midPoint() const { return {width * 0.5, height * 0.5}; }
    double area() const { return width * height; }
    // width / height; 1 when both are 0.
    double aspectRatio() const;
    Rect asRect() const;
    Point asPoint() const { return {width, height}; }
    // Width rounded down to a multiple of n; a non-positive n leaves the size unchanged.
    Size roundWidthToMultiple(std::int64_t n) const;
    // (left, bottom, width − right, height − top).
    Rect insetWidthHeightBy(const EdgeInsets& insets) const;

    // width "x" height; sets only the shared formatter's maximum fraction digits first.
    std::string descriptionWithAccuracy(int digits) const;
    std::string descriptionAsPoints() const { return descriptionWithAccuracy(0); }
    // "n/a" when both components are 0.
    std::string descriptionAsPointsOrEmpty() const;
    // width "x" height with the shared formatter's current settings.
    std::string asString() const;
    // The first named frame size within 1 in both width and height.
    std::optional<DescribedFrameSize> closestDescribedFrameSize() const;
    // The closest named frame size's description, else asString().
    std::string humanReadableString() const;

    // width·37 then height into the hasher; hashValue is the integer part of width·37 + height
    // when that is finite and inside the signed 64-bit range, else a hash of the bit patterns
    // (with a warning).
    std::int64_t hashValue() const;
};

constexpr Size operator+(const Size& a, const Size& b) { return {a.width + b.width, a.height + b.height}; }
constexpr Size operator-(const Size& a, const Size& b) { return {a.width - b.width, a.height - b.height}; }
constexpr Size operator*(const Size& a, const Size& b) { return {a.width * b.width, a.height * b.height}; }
constexpr Size operator/(const Size& a, double f) { return {a.width / f, a.height / f}; }

struct QTR_SHARED2_EXPORT EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend constexpr bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct QTR_SHARED2_EXPORT Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}
    constexpr Rect(double x, double y, double w, double h) : origin(x, y), size(w, h) {}
    constexpr Rect(double x, double y, Size s) : origin(x, y), size(s) {}

    // (+∞, +∞, 0, 0): the rectangle of no position; the result of disjoint intersections.
    static Rect null();
    // (−DBL_MAX/2, −DBL_MAX/2, DBL_MAX, DBL_MAX).
    static Rect infinite();
    static constexpr Rect zero() { return {}; }

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    // Absolute values of the stored size.
    double width() const;
    double height() const;
    double minX() const;
    double midX() const;
    double maxX() const;
    double minY() const;
    double midY() const;
    double maxY() const;

    bool isNull() const;
    bool isInfinite() const;
    // Null, or width or height 0.
    bool isEmpty() const;
    Rect standardized() const;

    // Equal when both are null or their standardised forms are equal.
    friend QTR_SHARED2_EXPORT bool operator==(const Rect& a, const Rect& b);

    // The common part; null when the rectangles do not meet. A NaN-bearing or non-finite
    // (other than the infinite rectangle) operand counts as null, with a warning.
    Rect intersection(const Rect& other) const;
    // The smallest rectangle holding both; a null operand is ignored.
    Rect unionWith(const Rect& other) const;
    bool intersects(const Rect& other) const;
    // Half-open on the max edges.
    bool contains(const Point& p) const;
    bool contains(const Rect& other) const;
    Rect insetBy(double dx, double dy) const;
    Rect offsetBy(double dx, double dy) const;

    bool hasNaN() const;
    // x or y NaN or infinite, the size NaN or infinite, or the infinite rectangle.
    bool isNaNOrInfinite() const;
    // False when the tolerance is smaller than |Δwidth|, |Δheight|, |Δx| or |Δy|.
    bool equalTo(const Rect& other, double tolerance) const;

    Rect withZeroOrigin() const { return {0, 0, size.width, size.height}; }
    // From the stored size.
    Point midPoint() const { return {origin.x + size.width * 0.5, origin.y + size.height * 0.5}; }
    Point topLeft() const { return {origin.x, origin.y + size.height}; }
    double area() const { return width() * height(); }
    Rect addSize(const Size& s) const;
    Rect divide(const Size& s) const;
    Rect multiplyWidthHeight(double f) const;
    Rect multiplyWidthBy(double f) const;
    Rect multiplyBy(const Size& s) const;
    Rect multiplyAllBy(const Size& s) const;
    Rect scaleBy(double f) const;
    Rect scaleBy(const Point& p) const;
    // Width rounded down to a multiple of n; a non-positive n leaves the rectangle unchanged.
    Rect roundWidthToMultiple(std::int64_t n) const;
    Rect clippedToOurBounds(const Rect& clipRect) const { return intersection(clipRect); }
    // Moved, and shrunk if it must, to lie inside the bounds. A NaN-bearing, null or
    // non-finite operand (the infinite rectangle excepted) leaves it unchanged, with a warning.
    Rect ensureRectIsInside(const Rect& bounds) const;

    // Quadrant conversions about a screen frame S.
    Rect toQuad1(const Rect& screenFrame) const;
    Rect toQuad1Relative(const Rect& screenFrame) const;
    Rect toQuad4RelativeFromQuad1Absolute(const Rect& owningScreenRect) const;

    // "(" x "x" y ", " width "x" height ")"; sets the shared formatter's minimum and maximum
    // fraction digits first.
    std::string descriptionWithAccuracy(int digits) const;
    std::string descriptionAsPoints() const { return descriptionWithAccuracy(0); }
    std::string descriptionAsPointsOrEmpty() const;
    // "[" x "x" y " - " width "x" height "]" with the shared formatter's current settings.
    std::string asString() const;

    // Origin as a point, then size as a size, into a fresh hasher with seed 0 (the standardised
    // form, so that equal rectangles hash alike).
    std::int64_t hashValue() const;
};

// A 2×3 affine transform mapping (x, y) to (m11·x + m21·y + tX, m12·x + m22·y + tY).
struct QTR_SHARED2_EXPORT AffineTransform {
    double m11 = 1, m12 = 0, m21 = 0, m22 = 1, tX = 0, tY = 0;
    friend constexpr bool operator==(const AffineTransform&, const AffineTransform&) = default;
    Point apply(const Point& p) const { return {m11 * p.x + m21 * p.y + tX, m12 * p.x + m22 * p.y + tY}; }
    // The inverse; the identity for a singular transform.
    AffineTransform inverted() const;
};

}  // namespace qtr

template <>
struct std::hash<qtr::Point> {
    std::size_t operator()(const qtr::Point& p) const noexcept { return static_cast<std::size_t>(p.hashValue()); }
};
template <>
struct std::hash<qtr::Size> {
    std::size_t operator()(const qtr::Size& s) const noexcept;
};
template <>
struct std::hash<qtr::Rect> {
    std::size_t operator()(const qtr::Rect& r) const noexcept { return static_cast<std::size_t>(r.hashValue()); }
};
