// The renderer of one preset, as the rendering owner and the stores see it. The preset
// renderer derives from it; a renderer made without arguments is the empty renderer, which
// stands in the rendering store while nothing renders: no preset, the synchroniser that does
// nothing, and a texture stream of the single empty texture.
//
// Two renderers are equal when they are the same object, or objects of the same class with
// the same `id`.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QUuid>

#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Metal/TexturePublication.h"

namespace dovovo {

// Threads: made and torn down on the main executor; the synchroniser is read from any thread
// (render and capture callbacks ask for it) and swapped when a torn-down renderer starts again,
// so `synchronizerMutex_` guards `layerSynchronizer_`. Identity and preset never change.
class RendererForPreset {
public:
    RendererForPreset();
    RendererForPreset(QUuid id, std::optional<Preset> preset, std::shared_ptr<PresetLayerSynchronization> synchronizer);
    virtual ~RendererForPreset() = default;
    RendererForPreset(const RendererForPreset&) = delete;
    RendererForPreset& operator=(const RendererForPreset&) = delete;

    const QUuid& id() const { return id_; }
    const std::optional<Preset>& preset() const { return preset_; }
    // The do-nothing synchroniser for the empty renderer.
    std::shared_ptr<PresetLayerSynchronization> layerSynchronizer() const {
        std::lock_guard lock(synchronizerMutex_);
        return layerSynchronizer_;
    }

    // Made with the renderer, interval 1 s; the owner shows them while this renderer runs.
    const std::shared_ptr<qtr::FPSCounter> renderFpsCounter;
    const std::shared_ptr<qtr::FPSCounter> renderRequestFpsCounter;
    const std::shared_ptr<qtr::FPSCounter> postThrottleRenderFpsCounter;
    const std::shared_ptr<qtr::FPSCounter> writerVideoRate;

    // The rendered textures for the preview.
    virtual qtr::MetalTexturePublisherObservable::TexturePublisher metalTexturePublisher() const;
    // Stops capture and rendering and releases what the renderer made.
    virtual qtr::Task<void> teardown();
    virtual std::string description() const;

    friend bool operator==(const RendererForPreset& a, const RendererForPreset& b);

protected:
    // A renderer that starts again after a teardown gets a new synchroniser.
    void setLayerSynchronizer(std::shared_ptr<PresetLayerSynchronization> synchronizer) {
        std::lock_guard lock(synchronizerMutex_);
        layerSynchronizer_ = std::move(synchronizer);
    }

private:
    QUuid id_;
    std::optional<Preset> preset_;
    mutable std::mutex synchronizerMutex_;
    std::shared_ptr<PresetLayerSynchronization> layerSynchronizer_;
};

// The renderer equality over possibly absent renderers (both absent: equal).
bool sameRenderer(const std::shared_ptr<RendererForPreset>& a, const std::shared_ptr<RendererForPreset>& b);

}  // namespace dovovo
