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

void MetalTexturePublisherObservable::setViewerArea(const void* viewer, std::optional<Rect> area) {
    bool any = false;
    {
        std::lock_guard lock(areasMutex_);
        if (area) areas_[viewer] = *area;
        else areas_.erase(viewer);
        any = !areas_.empty();
    }
    if (any != onScreen_.value()) onScreen_.send(any);
}

std::vector<Rect> MetalTexturePublisherObservable::viewerAreas() const {
    std::lock_guard lock(areasMutex_);
    std::vector<Rect> areas;
    areas.reserve(areas_.size());
    for (const auto& [viewer, area] : areas_) areas.push_back(area);
    return areas;
}

}  // namespace qtr
