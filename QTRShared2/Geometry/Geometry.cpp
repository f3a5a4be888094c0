#include "QTRShared2/Geometry/Geometry.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <mutex>

#include "QTRShared2/Geometry/DescribedFrameSize.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Geometry/NumberText.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/Executor.h"

namespace qtr {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Bad geometry tends to arrive once per frame; one warning per second per kind is enough to
// find it without flooding the log.
bool shouldWarn(std::atomic<std::uint64_t>& lastWarned) {
    const auto now = static_cast<std::uint64_t>(monotonicNanoseconds());
    std::uint64_t last = lastWarned.load(std::memory_order_relaxed);
    if (last != 0 && now - last < 1'000'000'000ull) return false;
    return lastWarned.compare_exchange_strong(last, now, std::memory_order_relaxed);
}

#define QTR_GEOMETRY_WARNING(...)                                         \
    do {                                                                  \
        static std::atomic<std::uint64_t> qtr_geometry_last_warned_{0};   \
        if (shouldWarn(qtr_geometry_last_warned_))                        \
            QTR_LOG_WARNING(Shared2::geometry(), __VA_ARGS__);            \
    } while (0)

std::mutex& oneMutex() {
    static std::mutex m;
    return m;
}
Point& oneValue() {
    static Point value{1, 1};
    return value;
}

// Finite, or the canonical null or infinite rectangle: the operands the set operations accept.
bool isUsableForSetOperations(const Rect& r) { return r.isNull() || r.isInfinite() || !r.isNaNOrInfinite(); }

float asFloat(double v) { return static_cast<float>(v); }

}  // namespace

// ---- Point ----

Point Point::one() {
    std::lock_guard lock(oneMutex());
    return oneValue();
}

void Point::setOne(Point value) {
    std::lock_guard lock(oneMutex());
    oneValue() = value;
}

bool Point::hasNaN() const { return std::isnan(x) || std::isnan(y); }
bool Point::isNaNOrInfinite() const { return !std::isfinite(x) || !std::isfinite(y); }

bool Point::equalTo(const std::optional<Point>& other, double tolerance) const {
    if (!other) return false;
    if (tolerance < std::fabs(x - other->x)) return false;
    if (tolerance < std::fabs(y - other->y)) return false;
    return true;
}

Point Point::add(const Size& s) const { return {x + s.width, y + s.height}; }
Point Point::subtract(const Size& s) const { return {x - s.width, y - s.height}; }
Point Point::absDifference(const Point& q) const { return {std::fabs(x - q.x), std::fabs(y - q.y)}; }
Point Point::abs() const { return {std::fabs(x), std::fabs(y)}; }
Size Point::asSize() const { return {x, y}; }

Point Point::clampNegativeOrPositive(const Size& s) const {
    return {std::max(-s.width, std::min(s.width, x)), std::max(-s.height, std::min(s.height, y))};
}

AffineTransform Point::transformToQuadrant4(double h) {
    // A translation by (0, h) with a scale of (1, −1) applied to it: (x, y) → (x, h − y).
    AffineTransform t;
    t.m22 = -1;
    t.tY = h;
    return t;
}

AffineTransform Point::transformFromQuadrant4(double h) { return transformToQuadrant4(h).inverted(); }

std::string Point::descriptionWithAccuracy(int digits) const {
    return "(" + qtr::descriptionWithAccuracy(x, digits) + ", " + qtr::descriptionWithAccuracy(y, digits) + ")";
}

std::int64_t Point::hashValue() const {
    Hasher hasher(0);
    hasher.combine(x);
    hasher.combine(y);
    return hasher.finalize();
}

Point operator+(const Point& p, const Size& s) { return p.add(s); }

// ---- Size ----

bool Size::hasNaN() const { return std::isnan(width) || std::isnan(height); }
bool Size::isNaNOrInfinite() const { return !std::isfinite(width) || !std::isfinite(height); }

bool Size::equalTo(const std::optional<Size>& other, double tolerance) const {
    if (!other) return false;
    if (tolerance < std::fabs(width - other->width)) return false;
    if (tolerance < std::fabs(height - other->height)) return false;
    return true;
}

Size Size::max(const Size& other) const { return {std::fmax(width, other.width), std::fmax(height, other.height)}; }

double Size::aspectRatio() const {
    if (width == 0 && height == 0) return 1;
    return width / height;
}

Rect Size::asRect() const { return {0, 0, width, height}; }

Size Size::roundWidthToMultiple(std::int64_t n) const {
    if (n <= 0) {
        QTR_GEOMETRY_WARNING("roundWidthToMultiple: multiple {} is not positive; size left unchanged", n);
        return *this;
    }
    const auto multiple = static_cast<double>(n);
    return {std::floor(width / multiple) * multiple, height};
}

Rect Size::insetWidthHeightBy(const EdgeInsets& insets) const {
    return {insets.left, insets.bottom, width - insets.right, height - insets.top};
}

std::string Size::descriptionWithAccuracy(int digits) const {
    std::string text;
    NumberFormatter::withSharedFormatter([&](NumberFormatter& f) {
        f.maximumFractionDigits = digits;
        text = f.format(asFloat(width)) + "x" + f.format(asFloat(height));
    });
    return text;
}

std::string Size::descriptionAsPointsOrEmpty() const {
    if (width == 0 && height == 0) return "n/a";
    return descriptionAsPoints();
}

std::string Size::asString() const {
    std::string text;
    NumberFormatter::withSharedFormatter(
        [&](NumberFormatter& f) { text = f.format(asFloat(width)) + "x" + f.format(asFloat(height)); });
    return text;
}

std::optional<DescribedFrameSize> Size::closestDescribedFrameSize() const { return DescribedFrameSize::closestTo(*this); }

std::string Size::humanReadableString() const {
    if (auto described = closestDescribedFrameSize()) return described->description();
    return asString();
}

std::int64_t Size::hashValue() const {
    const double value = width * 37 + height;
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (std::isfinite(value) && value < kLimit && value >= -kLimit) return static_cast<std::int64_t>(value);
    QTR_GEOMETRY_WARNING("hash of size {}x{} is outside the integer range; hashing its bit pattern", width, height);
    Hasher hasher(0);
    hasher.combine(width * 37);
    hasher.combine(height);
    return hasher.finalize();
}

// ---- Rect ----

Rect Rect::null() { return {kInf, kInf, 0, 0}; }
Rect Rect::infinite() { return {-DBL_MAX / 2, -DBL_MAX / 2, DBL_MAX, DBL_MAX}; }

bool Rect::isNull() const { return origin.x == kInf || origin.y == kInf; }

bool Rect::isInfinite() const {
    const Rect inf = infinite();
    return origin.x == inf.origin.x && origin.y == inf.origin.y && size.width == inf.size.width &&
           size.height == inf.size.height;
}

bool Rect::isEmpty() const { return isNull() || size.width == 0 || size.height == 0; }

double Rect::width() const { return isNull() ? 0 : std::fabs(size.width); }
double Rect::height() const { return isNull() ? 0 : std::fabs(size.height); }

Rect Rect::standardized() const {
    if (isNull()) return null();
    Rect r = *this;
    if (r.size.width < 0) {
        r.origin.x += r.size.width;
        r.size.width = -r.size.width;
    }
    if (r.size.height < 0) {
        r.origin.y += r.size.height;
        r.size.height = -r.size.height;
    }
    return r;
}

double Rect::minX() const { return standardized().origin.x; }
double Rect::minY() const { return standardized().origin.y; }
double Rect::maxX() const {
    const Rect r = standardized();
    return r.origin.x + r.size.width;
}
double Rect::maxY() const {
    const Rect r = standardized();
    return r.origin.y + r.size.height;
}
double Rect::midX() const {
    const Rect r = standardized();
    return r.origin.x + r.size.width * 0.5;
}
double Rect::midY() const {
    const Rect r = standardized();
    return r.origin.y + r.size.height * 0.5;
}

bool operator==(const Rect& a, const Rect& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    const Rect sa = a.standardized(), sb = b.standardized();
    return sa.origin == sb.origin && sa.size == sb.size;
}

Rect Rect::intersection(const Rect& other) const {
    if (!isUsableForSetOperations(*this) || !isUsableForSetOperations(other)) {
        QTR_GEOMETRY_WARNING("intersection of {} and {}: a rectangle is NaN or not finite; result is the null rectangle",
                             asString(), other.asString());
        return null();
    }
    if (isNull() || other.isNull()) return null();
    if (isInfinite()) return other.standardized();
    if (other.isInfinite()) return standardized();
    const Rect a = standardized(), b = other.standardized();
    const double x1 = std::max(a.minX(), b.minX());
    const double x2 = std::min(a.maxX(), b.maxX());
    const double y1 = std::max(a.minY(), b.minY());
    const double y2 = std::min(a.maxY(), b.maxY());
    if (x2 < x1 || y2 < y1) return null();
    return {x1, y1, x2 - x1, y2 - y1};
}

Rect Rect::unionWith(const Rect& other) const {
    const bool selfUsable = isUsableForSetOperations(*this), otherUsable = isUsableForSetOperations(other);
    if (!selfUsable || !otherUsable) {
        QTR_GEOMETRY_WARNING("union of {} and {}: a rectangle is NaN or not finite and is left out",
                             asString(), other.asString());
        if (!selfUsable && !otherUsable) return null();
        return selfUsable ? standardized() : other.standardized();
    }
    if (isNull()) return other.standardized();
    if (other.isNull()) return standardized();
    if (isInfinite() || other.isInfinite()) return infinite();
    const Rect a = standardized(), b = other.standardized();
    const double x1 = std::min(a.minX(), b.minX());
    const double x2 = std::max(a.maxX(), b.maxX());
    const double y1 = std::min(a.minY(), b.minY());
    const double y2 = std::max(a.maxY(), b.maxY());
    return {x1, y1, x2 - x1, y2 - y1};
}

bool Rect::intersects(const Rect& other) const {
    const Rect common = intersection(other);
    return !common.isNull() && !common.isEmpty();
}

bool Rect::contains(const Point& p) const {
    if (isNull() || hasNaN()) return false;
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& other) const {
    if (isNull() || other.isNull() || hasNaN() || other.hasNaN()) return false;
    return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
}

Rect Rect::insetBy(double dx, double dy) const {
    if (isNull()) return null();
    const Rect r = standardized();
    const Rect inset{r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
    if (inset.size.width < 0 || inset.size.height < 0) return null();
    return inset;
}

Rect Rect::offsetBy(double dx, double dy) const {
    if (isNull()) return null();
    return {origin.x + dx, origin.y + dy, size};
}

bool Rect::hasNaN() const {
    return std::isnan(origin.x) || std::isnan(origin.y) || std::isnan(size.width) || std::isnan(size.height);
}

bool Rect::isNaNOrInfinite() const {
    return !std::isfinite(origin.x) || !std::isfinite(origin.y) || size.isNaNOrInfinite() || isInfinite();
}

bool Rect::equalTo(const Rect& other, double tolerance) const {
    if (tolerance < std::fabs(width() - other.width())) return false;
    if (tolerance < std::fabs(height() - other.height())) return false;
    if (tolerance < std::fabs(origin.x - other.origin.x)) return false;
    if (tolerance < std::fabs(origin.y - other.origin.y)) return false;
    return true;
}

Rect Rect::addSize(const Size& s) const { return {origin, {width() + s.width, height() + s.height}}; }
Rect Rect::divide(const Size& s) const { return {origin, {size.width / s.width, size.height / s.height}}; }
Rect Rect::multiplyWidthHeight(double f) const { return {origin, {width() * f, height() * f}}; }
Rect Rect::multiplyWidthBy(double f) const { return {origin, {width() * f, size.height}}; }
Rect Rect::multiplyBy(const Size& s) const { return {origin, {width() * s.width, height() * s.height}}; }
Rect Rect::multiplyAllBy(const Size& s) const {
    return {origin.x * s.width, origin.y * s.height, width() * s.width, height() * s.height};
}
Rect Rect::scaleBy(double f) const { return {origin.x * f, origin.y * f, width() * f, height() * f}; }
Rect Rect::scaleBy(const Point& p) const { return multiplyAllBy({p.x, p.y}); }

Rect Rect::roundWidthToMultiple(std::int64_t n) const {
    if (n <= 0) {
        QTR_GEOMETRY_WARNING("roundWidthToMultiple: multiple {} is not positive; rectangle left unchanged", n);
        return *this;
    }
    const auto multiple = static_cast<double>(n);
    return {origin, {std::floor(width() / multiple) * multiple, size.height}};
}

Rect Rect::ensureRectIsInside(const Rect& bounds) const {
    if (isNull() || bounds.isNull() || !isUsableForSetOperations(*this) || !isUsableForSetOperations(bounds)) {
        QTR_GEOMETRY_WARNING("ensureRectIsInside: {} inside {}: a rectangle is NaN, null or not finite; left unchanged",
                             asString(), bounds.asString());
        return *this;
    }
    double x = origin.x;
    if (maxX() > bounds.maxX()) x = origin.x - (maxX() - bounds.maxX());
    double y = origin.y;
    if (maxY() > bounds.maxY()) y = origin.y - (maxY() - bounds.maxY());
    if (bounds.minX() > minX()) x = x + (bounds.minX() - minX());
    if (bounds.minY() > minY()) y = y + (bounds.minY() - minY());
    if (x <= bounds.origin.x) x = bounds.origin.x;
    if (y <= bounds.origin.y) y = bounds.origin.y;
    const double w = std::min(bounds.maxX() - x, size.width);
    const double h = std::min(bounds.maxY() - y, size.height);
    return {x, y, w, h};
}

Rect Rect::toQuad1(const Rect& s) const {
    return {origin.x, s.size.height - (origin.y - s.origin.y) - size.height, size.width, size.height};
}

Rect Rect::toQuad1Relative(const Rect& s) const {
    return {origin.x - s.origin.x, origin.y - s.origin.y, size.width, size.height};
}

Rect Rect::toQuad4RelativeFromQuad1Absolute(const Rect& s) const {
    return {origin.x - s.origin.x, s.size.height - (origin.y - s.origin.y) - size.height, size.width, size.height};
}

std::string Rect::descriptionWithAccuracy(int digits) const {
    std::string text;
    NumberFormatter::withSharedFormatter([&](NumberFormatter& f) {
        f.minimumFractionDigits = digits;
        f.maximumFractionDigits = digits;
        text = "(" + f.format(asFloat(origin.x)) + "x" + f.format(asFloat(origin.y)) + ", " +
               f.format(asFloat(width())) + "x" + f.format(asFloat(height())) + ")";
    });
    return text;
}

std::string Rect::descriptionAsPointsOrEmpty() const {
    if (isEmpty()) return "n/a";
    return descriptionAsPoints();
}

std::string Rect::asString() const {
    std::string text;
    NumberFormatter::withSharedFormatter([&](NumberFormatter& f) {
        text = "[" + f.format(asFloat(origin.x)) + "x" + f.format(asFloat(origin.y)) + " - " +
               f.format(asFloat(width())) + "x" + f.format(asFloat(height())) + "]";
    });
    return text;
}

std::int64_t Rect::hashValue() const {
    const Rect r = standardized();
    Hasher hasher(0);
    hasher.combine(r.origin.x);
    hasher.combine(r.origin.y);
    hasher.combine(r.size.width * 37);
    hasher.combine(r.size.height);
    return hasher.finalize();
}

// ---- AffineTransform ----

AffineTransform AffineTransform::inverted() const {
    const double det = m11 * m22 - m12 * m21;
    if (det == 0 || !std::isfinite(det)) return {};
    AffineTransform inv;
    inv.m11 = m22 / det;
    inv.m12 = -m12 / det;
    inv.m21 = -m21 / det;
    inv.m22 = m11 / det;
    inv.tX = (m21 * tY - m22 * tX) / det;
    inv.tY = (m12 * tX - m11 * tY) / det;
    return inv;
}

}  // namespace qtr

std::size_t std::hash<qtr::Size>::operator()(const qtr::Size& s) const noexcept {
    qtr::Hasher hasher(0);
    hasher.combine(s.width * 37);
    hasher.combine(s.height);
    return static_cast<std::size_t>(hasher.finalize());
}
