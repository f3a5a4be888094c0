// Animations of layer properties, evaluated when a renderer snapshots the tree at a
// time on the host clock (seconds of CLOCK_MONOTONIC).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "platform/layertree/LayerGeometry.h"
#include "platform/layertree/PlatformLayertreeExport.h"

namespace qtr::platform {

// A cubic timing curve from (0,0) to (1,1) through two control points.
struct QTR_PLATFORM_LAYERTREE_EXPORT TimingFunction {
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;

    static TimingFunction linear() { return {0, 0, 1, 1}; }
    static TimingFunction easeIn() { return {0.42, 0, 1, 1}; }
    static TimingFunction easeOut() { return {0, 0, 0.58, 1}; }
    static TimingFunction easeInEaseOut() { return {0.42, 0, 0.58, 1}; }
    // The eased progress for a linear progress in 0...1.
    double evaluate(double progress) const;
};

// Seconds on the host clock (CLOCK_MONOTONIC).
QTR_PLATFORM_LAYERTREE_EXPORT double hostTimeSeconds();

struct QTR_PLATFORM_LAYERTREE_EXPORT LayerAnimation {
    using Value = std::variant<double, Point, AffineTransform>;

    // "opacity" (double), "anchorPoint" or "position" (Point), "transform" (AffineTransform).
    std::string keyPath;
    Value from;
    Value to;
    double beginTime = 0;  // host seconds; 0 = when added
    double duration = 0.25;
    TimingFunction timing = TimingFunction::linear();
    bool autoreverses = false;
    double repeatCount = 1;
    bool removedOnCompletion = true;
    // Called once each, outside the tree lock, on the thread that snapshots the tree.
    std::function<void()> didStart;
    std::function<void(bool finished)> didStop;

    // Total active time (both directions and every repeat).
    double activeDuration() const;
    // The animated value at `time`, or nothing before the start.
    std::optional<Value> valueAt(double time) const;
    bool isFinishedAt(double time) const { return time >= beginTime + activeDuration(); }
};

LayerAnimation::Value interpolate(const LayerAnimation::Value& from, const LayerAnimation::Value& to, double t);

}  // namespace qtr::platform
