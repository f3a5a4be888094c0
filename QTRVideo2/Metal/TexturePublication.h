// The holder previews observe: its one published value is the stream of rendered frames that
// is currently to be shown. The rendering owner points it at the current periodic renderer's
// stream (or at a just-once `empty`), so renderers can be replaced without rebuilding views.
//
// The views showing the stream also tell the holder where a screen shows them, so that the
// renderer behind it can rest while none does and knows which parts of the screens are its
// own preview.
//
// Threads: assign on the main executor, where the views live. The holder never subscribes to
// the stream it holds and moves no values between threads. The viewers' areas may be read
// from any thread.
#pragma once

#include "QTRShared2/Runtime/rx/Subjects.h"

#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "QTRShared2/Geometry/Geometry.h"

#include "QTRVideo2/Metal/MetalTextureWrapper.h"
#include "QTRVideo2/QTRVideo2Export.h"

namespace qtr {

class QTR_VIDEO2_EXPORT MetalTexturePublisherObservable {
public:
    using TexturePublisher = rx::Publisher<std::optional<MetalTextureWrapper>>;

    // Holds a publisher that gives each subscriber `MetalTextureWrapper::empty()` once and
    // finishes.
    MetalTexturePublisherObservable();
    // The initial publisher first, then `texturePublisher` assigned like any later value.
    explicit MetalTexturePublisherObservable(TexturePublisher texturePublisher);

    static TexturePublisher emptyOnce();

    TexturePublisher texturePublisher() const { return publishers_.value(); }
    // Announces the change to objectWillChange, then stores the publisher.
    void setTexturePublisher(TexturePublisher publisher);

    // On subscription the publisher held then, afterwards every newly assigned one.
    rx::Publisher<TexturePublisher> texturePublisherStream() const { return publishers_.publisher(); }
    rx::Publisher<std::monostate> objectWillChange() const { return objectWillChange_.publisher(); }

    // A view (by its address) shows the stream at `area` of the screens (global points, top
    // left), or no screen shows it (none). Main executor.
    void setViewerArea(const void* viewer, std::optional<Rect> area);
    // Whether a screen shows any view: now on subscription, then each change.
    rx::Publisher<bool> viewersOnScreen() const { return onScreen_.publisher(); }
    bool anyViewerOnScreen() const { return onScreen_.value(); }
    // Where screens show the views now; any thread.
    std::vector<Rect> viewerAreas() const;

private:
    rx::PassthroughSubject<std::monostate> objectWillChange_;
    rx::CurrentValueSubject<TexturePublisher> publishers_;
    mutable std::mutex areasMutex_;
    std::map<const void*, Rect> areas_;  // under areasMutex_
    rx::CurrentValueSubject<bool> onScreen_{false};
};

}  // namespace qtr
