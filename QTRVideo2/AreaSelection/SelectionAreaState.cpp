#include "QTRVideo2/AreaSelection/SelectionAreaState.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

namespace {
bool finite(double v) { return std::isfinite(v); }
bool finite(const Point& p) { return finite(p.x) && finite(p.y); }
bool finite(const Size& s) { return finite(s.width) && finite(s.height); }
bool finite(const Rect& r) { return finite(r.origin) && finite(r.size); }

using H = HorizontalAlignment;
using V = VerticalAlignment;
}  // namespace

std::string UnitPoint::description() const { return fmt::format("UnitPoint(x: {}, y: {})", x, y); }

// ---- Selection ----

Selection Selection::forScreen(const Screen& screen) {
    return {screen, RectWithBacking(screen.frame(), screen.currentScreenScalingFactor(1.0), false)};
}

Selection Selection::forScreen(const Screen& screen, const RectWithBacking& rect) { return {screen, rect}; }

Selection Selection::mainScreen() {
    Selection s;
    const auto screens = Screen::screens();
    if (!screens.empty()) s.screen = screens.front();
    return s;
}

Selection Selection::mainScreenForTesting() {
    Selection s = mainScreen();
    if (!s.screen) return s;
    // Never larger than the screen: a rectangle reaching past its edges would crop off-screen.
    const Rect frame = s.screen->frame();
    const Point c = frame.midPoint();
    const double w = std::min(800.0, frame.size.width), h = std::min(480.0, frame.size.height);
    s.rect = RectWithBacking(Rect(c.x - w / 2, c.y - h / 2, w, h), s.screen->currentScreenScalingFactor(1.0), true);
    return s;
}

std::string Selection::description() const {
    return "Selection(screen: " + (screen ? screen->displayName() : std::string("n/a")) + ", rect: " +
           rect.description() + ")";
}

// ---- SelectionAreaState ----

SelectionAreaState::SelectionAreaState(std::shared_ptr<rx::Scheduler> scheduler)
    : scheduler_(scheduler ? std::move(scheduler) : rx::executorScheduler(mainQueue())) {}

void SelectionAreaState::setWarning(const std::string& text) {
    clearWarningTimer_.reset();  // cancels a pending clearing
    publish(warning_, text);
    if (text.empty()) return;
    // The clearing goes through the main queue: a timer is not cancelled from inside itself.
    std::weak_ptr<bool> alive = alive_;
    const auto generation = ++warningGeneration_;
    clearWarningTimer_ = scheduler_->scheduleAfter(
        Nanoseconds(static_cast<std::int64_t>(kWarningSeconds * 1e9)), [this, alive, generation] {
            mainQueue().post([this, alive, generation] {
                // A warning set since the timer fired has its own 3 s.
                if (alive.lock() && generation == warningGeneration_) setWarning("");
            });
        });
}

Size SelectionAreaState::swiftUIOffsetForResize() const {
    const Size s = viewAtStartOfDragOrResize_.size;
    const Size scale = resizeScale();
    const Size scaled(s.width * scale.width, s.height * scale.height);
    const Size half((s.width - scaled.width) * 0.5, (s.height - scaled.height) * 0.5);
    Size signs(1, 1);
    const auto a = resizeAlignment_;
    if (a.vertical == V::top && a.horizontal == H::leading) signs = {-1, -1};
    else if (a.vertical == V::top && a.horizontal == H::center) signs = {0, -1};
    else if (a.vertical == V::top && a.horizontal == H::trailing) signs = {1, -1};
    else if (a.vertical == V::center && a.horizontal == H::leading) signs = {-1, 0};
    else if (a.vertical == V::bottom && a.horizontal == H::leading) signs = {-1, 1};
    return {half.width * signs.width, half.height * signs.height};
}

void SelectionAreaState::setupFromWorkingSelection(const Selection& selection) {
    auto log = V2Logging::ui();
    if (!selection.screen) {
        QTR_LOG_DEBUG(log, "Selection has no screen - so setting parentContainerFrame to zero");
        parentContainerFrame_ = Rect(0, 0, 0, 0);
        return;
    }
    const Screen& screen = *selection.screen;
    pointsToPixelsScaling_ = screen.currentScreenScalingFactor(1.0);
    const Rect frame = screen.frame();
    if (!Rect(0, 0, frame.size.width, frame.size.height).equalTo(frame, 1.0)) {
        QTR_LOG_DEBUG(log, "State changed to use new screen : {}", screen.displayName());
    }
    parentContainerFrame_ = Rect(0, 0, frame.size.width, frame.size.height);
    const Rect wanted = selection.rect.rectInPoints;
    if (finite(wanted) && !viewFrame().equalTo(wanted, 1.0)) {
        setViewFrame(wanted);
        QTR_LOG_DEBUG(log, "State changed to selection rectangle: {}", viewFrame().descriptionWithAccuracy(0));
    }
    publish(resizeScale_, Size(1, 1));
    setRealtimeTranslationValue(Point(0, 0));
    setMidpointBasedOnViewFrameRect();
}

void SelectionAreaState::setMidpointBasedOnViewFrameRect() {
    const Rect v = viewFrame();
    const Rect p = parentContainerFrame_;
    const Point m(v.origin.x + v.size.width * 0.5 - (p.origin.x + p.size.width * 0.5),
                  v.origin.y + v.size.height * 0.5 - (p.origin.y + p.size.height * 0.5));
    publish(midpointOffset_, m);
    computeDependentState();
    publish(midpointOffsetSwiftUI_, Point(m.x, -m.y));
    computeDependentState();
    publish(midpointOffsetSwiftUIAtStartOfDrag_, midpointOffsetSwiftUI());
    computeDependentState();
}

void SelectionAreaState::computeDependentState() {
    const Point start = midpointOffsetSwiftUIAtStartOfDrag();
    publish(realtimeMidpointOffsetSwiftUI_,
            Size(realtimeTranslationSwiftUI_.x + start.x, realtimeTranslationSwiftUI_.y + start.y));
}

void SelectionAreaState::startRealtimeTranslationDrag() {
    isInDrag_ = true;
    viewAtStartOfDragOrResize_ = viewFrame();
}

void SelectionAreaState::updateRealtimeTranslationDrag(const Size& offset) {
    setRealtimeTranslationValue(Point(offset.width, -offset.height));
}

void SelectionAreaState::setRealtimeTranslationValue(const Point& value) {
    if (!finite(value)) return;  // a non-finite offset keeps the last one
    const Point c = clampRealtimeTranslationToFit(value);
    realtimeTranslation_ = c;
    realtimeTranslationSwiftUI_ = Point(c.x, -c.y);
    computeDependentState();
}

Point SelectionAreaState::clampRealtimeTranslationToFit(const Point& offset) const {
    const Rect p = parentContainerFrame_;
    const Rect v = viewAtStartOfDragOrResize_;
    const double a = p.minX() - v.minX(), b = p.maxX() - v.maxX();
    const double c = p.minY() - v.minY(), d = p.maxY() - v.maxY();
    const double xLow = std::min(a, b), xHigh = std::max(a, b);
    const double yLow = std::min(c, d), yHigh = std::max(c, d);
    Point out = offset;
    // Without finite bounds (no usable container) the offset stands unclamped.
    if (finite(xLow) && finite(xHigh)) out.x = std::clamp(offset.x, xLow, xHigh);
    if (finite(yLow) && finite(yHigh)) out.y = std::clamp(offset.y, yLow, yHigh);
    QTR_LOG_DEBUG(V2Logging::ui(), "PCF: {} - VFS: {} - clamp ranges: w:{}...{}, h:{}...{}. Offset: {}. Clamped: {})",
                  p.descriptionWithAccuracy(0), v.descriptionWithAccuracy(0), xLow, xHigh, yLow, yHigh,
                  offset.descriptionWithAccuracy(0), out.descriptionWithAccuracy(0));
    return out;
}

void SelectionAreaState::endRealtimeTranslationDrag() {
    isInDrag_ = false;
    Rect v = viewFrame();
    v.origin = v.origin + realtimeTranslation_;
    setViewFrame(v);
    QTR_LOG_DEBUG(V2Logging::ui(), "New viewFrame: {}", v.descriptionWithAccuracy(0));
    setMidpointBasedOnViewFrameRect();
    setRealtimeTranslationValue(Point(0, 0));
}

void SelectionAreaState::startRealtimeResize(UnitPoint anchorPoint, Alignment alignment) {
    viewAtStartOfDragOrResize_ = viewFrame();
    resizeAnchorPoint_ = anchorPoint;
    resizeAlignment_ = alignment;
    resizeTranslationModifier_ = alignment.translationModifier();
    isInResize_ = true;
    QTR_LOG_INFO(V2Logging::ui(), "Start resize with anchor: {}, and alignment: {}", anchorPoint.description(),
                 alignment.explain());
}

void SelectionAreaState::computeNewRealtimeResizeScale(const Size& translation, bool maintainAspectRatio) {
    if (!finite(translation)) return;  // keeps the last scale
    const Size s = viewAtStartOfDragOrResize_.size;
    const Size m = resizeTranslationModifier_;
    const Size n(s.width + translation.width * m.width, s.height + translation.height * m.height);
    Size scale;
    if (s.width == 0 && s.height == 0) {
        QTR_LOG_ERROR(V2Logging::ui(), "viewAtStartOfResize is zero! Defaulting to a VERY small scale");
        scale = Size(0.0001, 0.0001);
    } else {
        scale = Size(n.width / s.width, n.height / s.height);
        // One side of zero length keeps its length.
        if (!std::isfinite(scale.width)) scale.width = 1;
        if (!std::isfinite(scale.height)) scale.height = 1;
    }
    if (maintainAspectRatio) scale.height = scale.width;
    publish(resizeScale_, scale);
}

void SelectionAreaState::updateRealtimeResize(const Size& translation, bool maintainAspectRatio) {
    computeNewRealtimeResizeScale(translation, maintainAspectRatio);
    QTR_LOG_DEBUG(V2Logging::ui(), "Translation: {}, live resizeScale: {}", translation.descriptionWithAccuracy(0),
                  resizeScale().descriptionWithAccuracy(3));
}

void SelectionAreaState::endRealtimeResize(const Size& translation, bool maintainAspectRatio) {
    isInResize_ = false;
    computeNewRealtimeResizeScale(translation, maintainAspectRatio);
    const Rect v = viewFrame();
    const Size scale = resizeScale();
    // Past the opposite side the rectangle ends empty rather than inverted.
    const Size n(std::max(0.0, v.size.width * scale.width), std::max(0.0, v.size.height * scale.height));
    QTR_LOG_VERBOSE(V2Logging::ui(), "FINISH RESIZE : Translation: {}, resizeScale: {}",
                    translation.descriptionWithAccuracy(0), scale.descriptionWithAccuracy(3));
    const Size d(n.width - v.size.width, n.height - v.size.height);
    setViewFrame(resizeAlignment_.resize(v, d));
    setMidpointBasedOnViewFrameRect();
    publish(resizeScale_, Size(1, 1));
    setRealtimeTranslationValue(Point(0, 0));
}

}  // namespace qtr
