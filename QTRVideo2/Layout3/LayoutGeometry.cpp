#include "QTRVideo2/Layout3/LayoutGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace qtr::layout {

Point add(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point subtract(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Size multiply(Size s, double factor) { return {s.width * factor, s.height * factor}; }
Size multiply(Size s, Size other) { return {s.width * other.width, s.height * other.height}; }
Size multiply(Size s, Point factors) { return {s.width * factors.x, s.height * factors.y}; }
Point multiply(Point p, double factor) { return {p.x * factor, p.y * factor}; }
Point multiply(Point p, Point factors) { return {p.x * factors.x, p.y * factors.y}; }
Size subtract(Size a, Size b) { return {a.width - b.width, a.height - b.height}; }

Size divideGuarded(Size a, Size b) {
    return {b.width == 0 ? 0.0 : a.width / b.width, b.height == 0 ? 0.0 : a.height / b.height};
}

Size halfTheDifference(Size a, Size b) { return multiply(subtract(a, b), 0.5); }
bool isFinite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }
bool isFinite(Size s) { return std::isfinite(s.width) && std::isfinite(s.height); }

Rect nullRect() {
    const double inf = std::numeric_limits<double>::infinity();
    return makeRect(inf, inf, 0, 0);
}

Rect infiniteRect() { return makeRect(-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX); }

bool isNull(const Rect& r) {
    return std::isinf(r.origin.x) && r.origin.x > 0 && std::isinf(r.origin.y) && r.origin.y > 0;
}

bool isInfinite(const Rect& r) { return r == infiniteRect(); }

bool isEmpty(const Rect& r) { return isNull(r) || r.size.width == 0 || r.size.height == 0; }

bool isNaNOrInfinite(const Rect& r) {
    return !isFinite(r.origin) || !isFinite(r.size) || isInfinite(r);
}

Rect standardized(const Rect& r) {
    if (isNull(r)) return r;
    Rect out = r;
    if (out.size.width < 0) {
        out.origin.x += out.size.width;
        out.size.width = -out.size.width;
    }
    if (out.size.height < 0) {
        out.origin.y += out.size.height;
        out.size.height = -out.size.height;
    }
    return out;
}

double width(const Rect& r) { return std::fabs(r.size.width); }
double height(const Rect& r) { return std::fabs(r.size.height); }
double minX(const Rect& r) { return standardized(r).origin.x; }
double minY(const Rect& r) { return standardized(r).origin.y; }
double maxX(const Rect& r) { return minX(r) + width(r); }
double maxY(const Rect& r) { return minY(r) + height(r); }
double midX(const Rect& r) { return minX(r) + width(r) * 0.5; }
double midY(const Rect& r) { return minY(r) + height(r) * 0.5; }

bool contains(const Rect& r, Point p) {
    if (isEmpty(r)) return false;
    return p.x >= minX(r) && p.x < maxX(r) && p.y >= minY(r) && p.y < maxY(r);
}

bool equalToRect(const Rect& a, const Rect& b) {
    if (isNull(a) || isNull(b)) return isNull(a) && isNull(b);
    return standardized(a) == standardized(b);
}

bool equalTo(const Rect& a, const Rect& b, double tolerance) {
    // A NaN difference is never greater than the tolerance, as the comparisons are written.
    if (tolerance < std::fabs(width(a) - width(b))) return false;
    if (tolerance < std::fabs(height(a) - height(b))) return false;
    if (tolerance < std::fabs(a.origin.x - b.origin.x)) return false;
    if (tolerance < std::fabs(a.origin.y - b.origin.y)) return false;
    return true;
}

Rect scaleBy(const Rect& r, double factor) {
    return makeRect(r.origin.x * factor, r.origin.y * factor, width(r) * factor, height(r) * factor);
}

Rect multiplyWidthHeight(const Rect& r, double factor) {
    return makeRect(r.origin.x, r.origin.y, width(r) * factor, height(r) * factor);
}

Rect intersection(const Rect& a, const Rect& b) {
    if (isNull(a) || isNull(b)) return nullRect();
    const double x0 = std::max(minX(a), minX(b));
    const double y0 = std::max(minY(a), minY(b));
    const double x1 = std::min(maxX(a), maxX(b));
    const double y1 = std::min(maxY(a), maxY(b));
    if (x1 < x0 || y1 < y0) return nullRect();
    return makeRect(x0, y0, x1 - x0, y1 - y0);
}

std::string defaultText(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string defaultText(Point p) { return "(" + defaultText(p.x) + ", " + defaultText(p.y) + ")"; }
std::string defaultText(Size s) { return "(" + defaultText(s.width) + ", " + defaultText(s.height) + ")"; }
std::string defaultText(const Rect& r) { return "(" + defaultText(r.origin) + ", " + defaultText(r.size) + ")"; }

std::string fixedText(double value, int digits) {
    digits = std::clamp(digits, 0, 17);
    std::string text = fmt::format("{:.{}f}", value, digits);
    if (text == "-0" || (text.rfind("-0.", 0) == 0 && text.find_first_not_of("-0.") == std::string::npos)) {
        text.erase(0, 1);  // "-0.00" reads as "0.00", as a decimal formatter writes it
    }
    return text;
}

std::string descriptionWithAccuracy(Point p, int digits) {
    return "(" + fixedText(p.x, digits) + ", " + fixedText(p.y, digits) + ")";
}

namespace {
// At most `digits` fraction digits, of the single-precision value.
std::string atMostDigits(double value, int digits) {
    std::string text = fixedText(static_cast<float>(value), digits);
    if (text.find('.') != std::string::npos && std::isfinite(value)) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}
}  // namespace

std::string descriptionWithAccuracy(Size s, int digits) {
    return atMostDigits(s.width, digits) + "x" + atMostDigits(s.height, digits);
}

std::string descriptionWithAccuracy(const Rect& r, int digits) {
    auto f = [digits](double v) { return fixedText(static_cast<float>(v), digits); };
    return "(" + f(r.origin.x) + "x" + f(r.origin.y) + ", " + f(width(r)) + "x" + f(height(r)) + ")";
}

}  // namespace qtr::layout
