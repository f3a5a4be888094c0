// The holder previews observe: its one published value is the stream of rendered frames that
// is currently to be shown. The rendering owner points it at the current periodic renderer's
// stream (or at a just-once `empty`), so renderers can be replaced without rebuilding views.
//
// Threads: assign on the main executor, where the views live. The holder never subscribes to
// the stream it holds and moves no values between threads.
#pragma once

#include "QTRShared2/Runtime/rx/Subjects.h"

#include <optional>
#include <variant>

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

private:
    rx::PassthroughSubject<std::monostate> objectWillChange_;
    rx::CurrentValueSubject<TexturePublisher> publishers_;
};

}  // namespace qtr
