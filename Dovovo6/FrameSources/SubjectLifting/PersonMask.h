// Shows only the person in a rendered layer: the frames the layer shows go to a subject
// lifter, and each mask it makes is applied to the layer's content through a blend-with-mask
// filter (the lifted frame where the mask is white, clear where it is black), so the fills
// and layers below show through around the person. The people the lifter finds are kept as
// one rectangle, and as its offset from the layer's centre for centring a fill on them.
//
//   auto mask = PersonMask::make(renderedLayer, actors);
//   mask->setupPersonMask(qtr::Size(1280, 720));       // lifter, filter, two streams
//   mask->frameShown(frame);                            // any thread, per shown frame
//   mask->removePersonMask();                           // the content is shown whole again
//
// Threads: the lifting, the mask application and the people run on the v6RenderActor of the
// mask's actor factory, one at a time; only the newest frame waits for the lifter and only
// the newest mask set for application, so a slow lifter drops frames and never holds up the
// frame hand-over or the renderer. Set-up and removal run on the caller's thread inside the layer's render-safety
// lock. The state below is guarded by one small lock, taken after render-safety and before
// the layer tree lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/SubjectLifting/SubjectLifter.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderedStreamLayer.h"

namespace qtr {
class ActorFactory;
}

namespace dovovo {

class InputSpecificationState;

// The serial queue of person masking: the lifting and mask application of every layer whose
// mask was made with `actors` ("com.qtr.V6RenderActor" of `actors`).
DOVOVO6_EXPORT qtr::SerialQueue& v6RenderActor(qtr::ActorFactory& actors);

class DOVOVO6_EXPORT PersonMask : public std::enable_shared_from_this<PersonMask> {
public:
    using UnitRect = qtr::platform::vision::UnitRect;
    // The people's rectangle in the layer's points and its centre, each time they move.
    using PlacementHandler = std::function<void(const qtr::Rect&, const qtr::Point&)>;

    // Starts the frame-lifting loop, which lasts as long as the mask, on the render actor of
    // `actors` (none: the process default).
    static std::shared_ptr<PersonMask> make(std::weak_ptr<qtr::RenderedStreamLayer> layer,
                                            std::shared_ptr<qtr::ActorFactory> actors = nullptr);
    ~PersonMask();
    PersonMask(const PersonMask&) = delete;
    PersonMask& operator=(const PersonMask&) = delete;

    // Records the frame size; when masking is off, makes the lifter, installs the filter
    // (which shows the content unmasked until the first mask), starts following the
    // lifter's masks and people, and lifts the picture the layer shows now (a still source
    // may never send another). With masking on, only the size changes.
    void setupPersonMask(std::optional<qtr::Size> sizeHint);
    // Ends the lifter's streams, drops the lifter and the filter, and forgets the people and
    // the last lifted frame. The frame-lifting loop keeps running (it has nothing to lift).
    void removePersonMask();
    bool isOn() const;
    std::shared_ptr<SubjectLifter> subjectLifter() const;
    // The factory whose v6RenderActor the mask's steps run on; never null.
    const std::shared_ptr<qtr::ActorFactory>& actorFactory() const { return actors_; }

    // A frame the layer has just shown; it waits for the lifter (replacing one that waits)
    // while masking is on. Any thread.
    void frameShown(const qtr::CapturedFrame& frame);

    // ---- read by the renderer and the debug views ----
    // The union of the people's boxes in unit picture coordinates (origin lower left).
    std::optional<UnitRect> humansRectangleFrameUniform() const;
    // The centre of the people minus the centre of the layer, in layer points.
    std::optional<qtr::Point> humanRectOffsetFromCenterOfLayer() const;
    std::optional<qtr::Size> lastSeenFrameSize() const;
    void setPlacementHandler(PlacementHandler handler);
    // Called on the mask's v6RenderActor after each mask has been applied: whoever draws the layer
    // draws it again (a still source sends no frame that would).
    void setMaskAppliedHandler(std::function<void()> handler);

    // ---- the steps of the pipeline, on the mask's v6RenderActor ----
    // Hands one frame to the lifter; the lifted picture (a copy) becomes the filter's input.
    void performSubjectLifting(qtr::CapturedFrame frame);
    // Applies the first mask of the set to the last lifted picture (blurred by the lifter's
    // smoothing at the fast level).
    void setPersonMask(const std::optional<MaskBuffers>& masks);
    void setHumans(const std::vector<HumanObservation>& humans);

private:
    PersonMask(std::weak_ptr<qtr::RenderedStreamLayer> layer, qtr::AsyncStream<qtr::CapturedFrame>::Continuation feed,
               std::shared_ptr<qtr::ActorFactory> actors);
    // A copy of `picture` from the mask's own pool; on the render actor only.
    qtr::platform::PixelBufferRef copyPicture(const qtr::platform::PixelBuffer& picture);

    const std::weak_ptr<qtr::RenderedStreamLayer> layer_;
    const std::shared_ptr<qtr::ActorFactory> actors_;
    const qtr::AsyncStream<qtr::CapturedFrame>::Continuation frameFeed_;
    qtr::rx::CancellableSet subscriptions_;
    mutable std::mutex mutex_;  // guards the fields below
    std::shared_ptr<SubjectLifter> lifter_;
    qtr::platform::PixelBufferRef lastLifted_;
    std::optional<UnitRect> humansUniform_;
    std::optional<qtr::Point> humansOffset_;
    std::optional<qtr::Size> lastSeenFrameSize_;
    PlacementHandler placement_;
    std::function<void()> maskApplied_;
    std::shared_ptr<qtr::platform::PixelBufferPool> copies_;  // the render actor only
};

// Sets person masking up, updates its quality and smoothing, or removes it, after the layer's
// "doSubjectLifting", "subjectLiftQuality", "subjectLiftSmoothing" and "nativeFrameSize".
void applyPersonMaskSettings(PersonMask& mask, const InputSpecificationState& state);

// The masks of rendered layers live beside the layers, made when a layer first asks for
// masking (with the actor factory of whoever asks) and dropped when it stops asking, is
// cleaned up or is gone. The application's
// rendered layer (v6RenderedStreamLayer) hands its shown frames over through its frame hook
// and shows the people with its diagnostic shape; any other layer's frames are handed over
// with personMaskFrameShown.
//   updatePersonMask(rendered, layer.state(), redraw, actors);  // each visual-properties pass
//   personMaskFrameShown(*rendered, frame);              // after each shown frame
DOVOVO6_EXPORT std::shared_ptr<PersonMask> personMaskOf(const qtr::RenderedStreamLayer& layer);
// `maskApplied` becomes the mask's handler of applied masks; a mask made here runs on the
// render actor of `actors` (none: the process default).
DOVOVO6_EXPORT void updatePersonMask(const std::shared_ptr<qtr::RenderedStreamLayer>& layer, const InputSpecificationState& state,
                      std::function<void()> maskApplied = {}, std::shared_ptr<qtr::ActorFactory> actors = nullptr);
DOVOVO6_EXPORT void personMaskFrameShown(const qtr::RenderedStreamLayer& layer, const qtr::CapturedFrame& frame);
// Removes the layer's masking (the layer is being torn down).
DOVOVO6_EXPORT void removePersonMaskOf(const qtr::RenderedStreamLayer& layer);

}  // namespace dovovo
