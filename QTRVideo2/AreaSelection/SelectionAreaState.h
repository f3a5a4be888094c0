// The on-screen area selection's model: which screen and rectangle are selected
// (`Selection`), and the observable state the overlay's view, its size panel and the
// controller share (`SelectionAreaState`): the rectangle, the live offset of a drag, the
// live scale of a resize, the offsets the view draws with and a short-lived warning.
//
// Screen space: points, origin at the bottom left of the selection's screen, y up. Values
// named ...ViewCoords / ...SwiftUI are the same quantity with y negated (view offsets grow
// downwards). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Layout3/RectWithBacking.h"
#include "QTRVideo2/Layout3/ResizeAlignment.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

// A point in a view's unit square, (0, 0) top leading.
struct QTR_VIDEO2_EXPORT UnitPoint {
    double x = 0.5, y = 0.5;
    friend bool operator==(const UnitPoint&, const UnitPoint&) = default;
    std::string description() const;
};

struct QTR_VIDEO2_EXPORT Selection {
    std::optional<Screen> screen;
    RectWithBacking rect{Rect(0, 0, 0, 0), 1.0, true};

    // The whole screen as the platform reports its frame (global space).
    static Selection forScreen(const Screen& screen);
    static Selection forScreen(const Screen& screen, const RectWithBacking& rect);
    // The first screen, a zero rectangle; no screen when there is none.
    static Selection mainScreen();
    // The first screen with an 800x480 rectangle centred on its frame (each side at most the
    // screen's).
    static Selection mainScreenForTesting();
    std::string description() const;
};

// How the size panel reports to the controller.
class QTR_VIDEO2_EXPORT SelectionAreaChangeDelegate {
public:
    virtual ~SelectionAreaChangeDelegate() = default;
    // A standard or typed size, in pixels.
    virtual void setNewArea(const Size& pixels) = 0;
    virtual void textHasFocus(bool hasFocus) = 0;
};

class QTR_VIDEO2_EXPORT SelectionAreaState : public ObservableObject {
public:
    // `scheduler` runs the warning's clearing (the main queue's by default).
    explicit SelectionAreaState(std::shared_ptr<rx::Scheduler> scheduler = nullptr);

    static constexpr double kWarningSeconds = 3.0;

    // ---- state ----
    bool isInDrag() const { return isInDrag_; }
    bool isInResize() const { return isInResize_; }
    std::string warning() const { return warning_.value(); }
    // Shows a warning for 3 s after the last time it was set; "" clears it.
    void setWarning(const std::string& text);
    Size resizeScale() const { return resizeScale_.value(); }
    double pointsToPixelsScaling() const { return pointsToPixelsScaling_; }
    Rect viewFrame() const { return viewFrame_.value(); }
    Point midpointOffset() const { return midpointOffset_.value(); }
    Point midpointOffsetSwiftUI() const { return midpointOffsetSwiftUI_.value(); }
    Point midpointOffsetSwiftUIAtStartOfDrag() const { return midpointOffsetSwiftUIAtStartOfDrag_.value(); }
    Size realtimeMidpointOffsetSwiftUI() const { return realtimeMidpointOffsetSwiftUI_.value(); }
    Rect viewAtStartOfDragOrResize() const { return viewAtStartOfDragOrResize_; }
    UnitPoint resizeAnchorPoint() const { return resizeAnchorPoint_; }
    Alignment resizeAlignment() const { return resizeAlignment_; }
    Size resizeTranslationModifier() const { return resizeTranslationModifier_; }
    Rect parentContainerFrame() const { return parentContainerFrame_; }
    Point realtimeTranslation() const { return realtimeTranslation_; }

    rx::Publisher<Rect> viewFramePublisher() const { return viewFrame_.publisher(); }
    rx::Publisher<std::string> warningPublisher() const { return warning_.publisher(); }
    rx::Publisher<Size> resizeScalePublisher() const { return resizeScale_.publisher(); }

    // ---- derived ----
    bool isViewEmpty() const { return viewFrame().isEmpty(); }
    // What the view shifts the live-scaled rectangle by so that the anchor stays put.
    Size swiftUIOffsetForResize() const;

    // ---- operations ----
    void setupFromWorkingSelection(const Selection& selection);
    void startRealtimeTranslationDrag();
    // A drag translation in view coordinates (y down).
    void updateRealtimeTranslationDrag(const Size& offset);
    void setRealtimeTranslationValue(const Point& value);
    void endRealtimeTranslationDrag();
    void startRealtimeResize(UnitPoint anchorPoint, Alignment alignment);
    void updateRealtimeResize(const Size& translation, bool maintainAspectRatio);
    // Ends with a size of at least 0 in each direction: a handle dragged past the opposite
    // side leaves an empty rectangle, which cannot be confirmed.
    void endRealtimeResize(const Size& translation, bool maintainAspectRatio);
    void setMidpointBasedOnViewFrameRect();
    void computeDependentState();

private:
    void computeNewRealtimeResizeScale(const Size& translation, bool maintainAspectRatio);
    Point clampRealtimeTranslationToFit(const Point& offset) const;
    template <class T>
    void publish(rx::CurrentValueSubject<T>& subject, const T& value) {
        sendObjectWillChange();
        subject.send(value);
    }
    void setViewFrame(const Rect& r) { publish(viewFrame_, r); }

    std::shared_ptr<rx::Scheduler> scheduler_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::uint64_t warningGeneration_ = 0;
    bool isInDrag_ = false;
    bool isInResize_ = false;
    rx::CurrentValueSubject<std::string> warning_{std::string()};
    std::optional<rx::Cancellable> clearWarningTimer_;
    rx::CurrentValueSubject<Size> resizeScale_{Size(1, 1)};
    Point realtimeTranslation_{0, 0};
    Point realtimeTranslationSwiftUI_{0, 0};
    double pointsToPixelsScaling_ = 1.0;
    rx::CurrentValueSubject<Rect> viewFrame_{Rect(0, 0, 0, 0)};
    rx::CurrentValueSubject<Point> midpointOffset_{Point(0, 0)};
    rx::CurrentValueSubject<Point> midpointOffsetSwiftUI_{Point(0, 0)};
    rx::CurrentValueSubject<Point> midpointOffsetSwiftUIAtStartOfDrag_{Point(0, 0)};
    rx::CurrentValueSubject<Size> realtimeMidpointOffsetSwiftUI_{Size(0, 0)};
    Rect viewAtStartOfDragOrResize_{0, 0, 0, 0};
    UnitPoint resizeAnchorPoint_{};
    Alignment resizeAlignment_{};
    Size resizeTranslationModifier_{1, 1};
    Rect parentContainerFrame_{0, 0, 0, 0};
};

}  // namespace qtr
