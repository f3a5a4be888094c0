#include "platform/layertree/LayerAnimation.h"
#include "platform/clock/HostClock.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace qtr::platform {

double hostTimeSeconds() { return qtr::monotonicSeconds(); }

double TimingFunction::evaluate(double progress) const {
    const double p = std::clamp(progress, 0.0, 1.0);
    if (x1 == y1 && x2 == y2) return p;
    // Bezier with P0 = (0,0), P3 = (1,1); find the curve parameter whose x is `p`.
    auto coord = [](double t, double c1, double c2) {
        const double u = 1 - t;
        return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
    };
    double lo = 0, hi = 1, t = p;
    for (int i = 0; i < 60; ++i) {
        t = (lo + hi) / 2;
        if (coord(t, x1, x2) < p) lo = t; else hi = t;
    }
    return coord(t, y1, y2);
}

double LayerAnimation::activeDuration() const {
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0;
    const double repeats = std::isfinite(repeatCount) && repeatCount > 0 ? repeatCount : 1;
    return d * repeats * (autoreverses ? 2 : 1);
}

LayerAnimation::Value interpolate(const LayerAnimation::Value& from, const LayerAnimation::Value& to, double t) {
    if (from.index() != to.index()) return t < 1 ? from : to;
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    if (const auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to));
    if (const auto* a = std::get_if<Point>(&from)) {
        const auto& b = std::get<Point>(to);
        return Point{mix(a->x, b.x), mix(a->y, b.y)};
    }
    const auto& a = std::get<AffineTransform>(from);
    const auto& b = std::get<AffineTransform>(to);
    return AffineTransform{mix(a.a, b.a), mix(a.b, b.b), mix(a.c, b.c), mix(a.d, b.d), mix(a.tx, b.tx), mix(a.ty, b.ty)};
}

std::optional<LayerAnimation::Value> LayerAnimation::valueAt(double time) const {
    if (time < beginTime) return std::nullopt;
    const double d = std::isfinite(duration) && duration > 0 ? duration : 0;
    // No duration, or past the end: the final value (the model value takes over once removed).
    if (d == 0 || isFinishedAt(time)) return autoreverses ? from : to;
    const double local = time - beginTime;
    const double cycle = autoreverses ? 2 * d : d;
    double phase = std::fmod(local, cycle);
    double progress = phase / d;
    if (progress > 1) progress = 2 - progress;
    return interpolate(from, to, timing.evaluate(progress));
}

}  // namespace qtr::platform
