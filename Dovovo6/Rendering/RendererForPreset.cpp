#include "Dovovo6/Rendering/RendererForPreset.h"

#include <typeinfo>

#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"

namespace dovovo {

namespace {
std::shared_ptr<qtr::FPSCounter> newCounter() { return qtr::FPSCounter::make(1.0, std::nullopt, false); }
}  // namespace

RendererForPreset::RendererForPreset()
    : RendererForPreset(QUuid::createUuid(), std::nullopt, std::make_shared<NoOpPresetLayerSynchronization>()) {}

RendererForPreset::RendererForPreset(QUuid id, std::optional<Preset> preset,
                                     std::shared_ptr<PresetLayerSynchronization> synchronizer)
    : renderFpsCounter(newCounter()),
      renderRequestFpsCounter(newCounter()),
      postThrottleRenderFpsCounter(newCounter()),
      writerVideoRate(newCounter()),
      id_(id),
      preset_(std::move(preset)),
      layerSynchronizer_(std::move(synchronizer)) {}

void RendererForPreset::followPreviews(std::shared_ptr<qtr::MetalTexturePublisherObservable>) {}

qtr::MetalTexturePublisherObservable::TexturePublisher RendererForPreset::metalTexturePublisher() const {
    return qtr::MetalTexturePublisherObservable::emptyOnce();
}

qtr::Task<void> RendererForPreset::teardown() { co_return; }

std::string RendererForPreset::description() const {
    return "RendererForPreset(id: " + uuidText(id_) + ", preset: " + (preset_ ? preset_->name : std::string("none")) +
           ")";
}

bool operator==(const RendererForPreset& a, const RendererForPreset& b) {
    return &a == &b || (typeid(a) == typeid(b) && a.id_ == b.id_);
}

bool sameRenderer(const std::shared_ptr<RendererForPreset>& a, const std::shared_ptr<RendererForPreset>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

}  // namespace dovovo
