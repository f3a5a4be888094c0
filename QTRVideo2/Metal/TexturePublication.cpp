#include "QTRVideo2/Metal/TexturePublication.h"

#include "platform/media/MediaTime.h"

namespace qtr {

MetalTextureWrapper& MetalTextureWrapper::empty() {
    static MetalTextureWrapper value{static_cast<double>(platform::hostTimeNanoseconds()) / 1e9, nullptr};
    return value;
}

MetalTexturePublisherObservable::TexturePublisher MetalTexturePublisherObservable::emptyOnce() {
    return rx::just<std::optional<MetalTextureWrapper>>(MetalTextureWrapper::empty());
}

MetalTexturePublisherObservable::MetalTexturePublisherObservable() : publishers_(emptyOnce()) {}

MetalTexturePublisherObservable::MetalTexturePublisherObservable(TexturePublisher texturePublisher)
    : MetalTexturePublisherObservable() {
    setTexturePublisher(std::move(texturePublisher));
}

void MetalTexturePublisherObservable::setTexturePublisher(TexturePublisher publisher) {
    objectWillChange_.send(std::monostate{});
    publishers_.send(std::move(publisher));
}

}  // namespace qtr
