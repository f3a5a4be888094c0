// Operations on the layer model's points, sizes and rectangles (in points) with the rules the
// persisted presets were written under (null rectangle, infinite rectangle, emptiness,
// standardised extents). Values only; every operation returns a new value.
#pragma once

#include <string>

#include "platform/layertree/LayerGeometry.h"

namespace qtr::layout {

using Point = platform::Point;
using Size = platform::Size;
using Rect = platform::Rect;

inline Rect makeRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
};

inline constexpr Point kUnitPoint{1, 1};
inline constexpr Size kUnitSize{1, 1};

// Component-wise arithmetic the transforms are written in.
Point add(Point a, Point b);
Point subtract(Point a, Point b);
Size multiply(Size s, double factor);
Size multiply(Size s, Size other);
Size multiply(Size s, Point factors);
Point multiply(Point p, double factor);
Point multiply(Point p, Point factors);
Size subtract(Size a, Size b);
// Component-wise a / b; a zero side of b gives 0 on that side instead of an infinity,
// so the result can always be stored.
Size divideGuarded(Size a, Size b);
// (a - b) * 0.5 per component.
Size halfTheDifference(Size a, Size b);
bool isFinite(Point p);
bool isFinite(Size s);

// The null rectangle (what disjoint rectangles intersect to) and the infinite one.
Rect nullRect();
Rect infiniteRect();
bool isNull(const Rect& r);
bool isInfinite(const Rect& r);
// Null, or zero width or height (the stored sign does not matter).
bool isEmpty(const Rect& r);
// A NaN or infinite component, or the infinite rectangle.
bool isNaNOrInfinite(const Rect& r);
Rect standardized(const Rect& r);
double width(const Rect& r);   // |stored width|
double height(const Rect& r);  // |stored height|
double minX(const Rect& r);
double minY(const Rect& r);
double maxX(const Rect& r);
double maxY(const Rect& r);
double midX(const Rect& r);
double midY(const Rect& r);
// Minimum edges inclusive, maximum edges exclusive; never true for a null or empty rect.
bool contains(const Rect& r, Point p);
// Equal when both are null, or when their standardised forms are equal.
bool equalToRect(const Rect& a, const Rect& b);
// Each of width, height, x, y differs by at most `tolerance`.
bool equalTo(const Rect& a, const Rect& b, double tolerance);
// Origin times factor; width and height are the absolute extents times factor.
Rect scaleBy(const Rect& r, double factor);
// Same origin; absolute extents times factor.
Rect multiplyWidthHeight(const Rect& r, double factor);
Rect intersection(const Rect& a, const Rect& b);

// Text forms used in log lines and descriptions.
// The shortest text that reads back to the same double, with at least one decimal.
std::string defaultText(double value);
std::string defaultText(Point p);  // "(x, y)"
std::string defaultText(Size s);   // "(w, h)"
std::string defaultText(const Rect& r);
std::string fixedText(double value, int digits);
std::string descriptionWithAccuracy(Point p, int digits);        // "(x, y)"
std::string descriptionWithAccuracy(Size s, int digits);         // "wxh", at most `digits`
std::string descriptionWithAccuracy(const Rect& r, int digits);  // "(xxy, wxh)"

}  // namespace qtr::layout
