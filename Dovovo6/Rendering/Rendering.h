// The rendering owner: keeps one renderer for the selected preset and replaces it when
// another preset is selected, and republishes for the views what they show of it (the
// renderer, the texture stream of the preview, four frame-rate counters, renderer errors).
// One exists per process, made by the rendering store's state; every renderer it adopts,
// and the empty renderer after a stop, it announces to the store that holds it.
//
//   auto owner = Rendering::make(externals);      // starts following externals.currentPreset
//   owner->objectWillChange().sink(...);          // announced before each published change
//
// Threads: the owner works on the main queue; the renderer and `rendererForPreset()` may
// be read from any thread, the other published values on the main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Rendering/RendererError.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Rendering/RenderingExternals.h"
#include "QTRShared2/Extensions/PublisherExtensions.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

// Setting up the renderer of a preset failed before a renderer existed.
class DOVOVO6_EXPORT RendererSetupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DOVOVO6_EXPORT Rendering : public qtr::ObservableObject, public std::enable_shared_from_this<Rendering> {
public:
    // Sets the published values to their initial state and starts following the selected
    // preset: once start-up is complete, a selection starts rendering for that preset and no
    // selection stops rendering.
    static std::shared_ptr<Rendering> make(RenderingExternals externals);
    Rendering(const Rendering&) = delete;
    Rendering& operator=(const Rendering&) = delete;

    std::shared_ptr<RendererForPreset> rendererForPreset() const;
    const std::shared_ptr<qtr::MetalTexturePublisherObservable>& texturePublisher() const { return texturePublisher_; }
    qtr::rx::Publisher<RendererError> errors() const { return errors_; }
    const std::shared_ptr<qtr::FPSCounter>& renderingFPSCounter() const { return renderingFPSCounter_; }
    const std::shared_ptr<qtr::FPSCounter>& renderRequestFPSCounter() const { return renderRequestFPSCounter_; }
    const std::shared_ptr<qtr::FPSCounter>& postThrottleRenderFpsCounter() const { return postThrottleRenderFpsCounter_; }
    const std::shared_ptr<qtr::FPSCounter>& writerVideoRate() const { return writerVideoRate_; }
    std::int64_t numberOfCreatedPublishers() const { return numberOfCreatedPublishers_; }
    const RenderingExternals& externals() const { return externals_; }
    const std::optional<QUuid>& lastSetupPresetID() const { return lastSetupPresetID_; }

    // Where adopted renderers go: the rendering store holding this owner sets it.
    using RendererAnnouncer = std::function<void(std::shared_ptr<RendererForPreset>)>;
    void setRendererAnnouncer(RendererAnnouncer announcer) { announcer_ = std::move(announcer); }

    // Main queue. Nothing when rendering was last set up for this preset; otherwise stops
    // the current renderer and adopts a new one. Throws when no renderer can be made.
    qtr::Task<void> startRenderingFor(Preset preset);
    // Main queue. Tears the current renderer down and announces the empty renderer.
    qtr::Task<void> stopAndCleanupRendering();
    static std::shared_ptr<RendererForPreset> makeEmpty();

    // "Have RFP: true" or "Have RFP: false".
    std::string description() const;
    // The same object, or owners of the same class with equal renderers.
    friend DOVOVO6_EXPORT bool operator==(const Rendering& a, const Rendering& b);

private:
    explicit Rendering(RenderingExternals externals);
    void listenToTheCurrentPreset();
    void receive(std::optional<Preset> preset, bool startupComplete);
    static qtr::Task<void> followSelection(std::weak_ptr<Rendering> weak);
    qtr::Task<void> applySelection(std::optional<Preset> preset);
    void adoptRenderer(std::shared_ptr<RendererForPreset> renderer);
    void resetToEmptyRenderer();
    void announce(std::shared_ptr<RendererForPreset> renderer);

    mutable std::mutex rendererMutex_;
    std::shared_ptr<RendererForPreset> rendererForPreset_;
    std::shared_ptr<qtr::MetalTexturePublisherObservable> texturePublisher_;
    std::shared_ptr<qtr::FPSCounter> renderingFPSCounter_;
    std::shared_ptr<qtr::FPSCounter> renderRequestFPSCounter_;
    std::shared_ptr<qtr::FPSCounter> postThrottleRenderFpsCounter_;
    std::shared_ptr<qtr::FPSCounter> writerVideoRate_;
    std::int64_t numberOfCreatedPublishers_ = 0;
    qtr::rx::PassthroughSubject<RendererError> errorsSubject_;
    qtr::rx::Publisher<RendererError> errors_;
    qtr::rx::CancellableSet subscribers_;
    RenderingExternals externals_;
    std::optional<QUuid> lastSetupPresetID_;
    RendererAnnouncer announcer_;

    // Selections are applied one at a time on the main queue; while one is applied only the
    // newest waiting selection is kept.
    struct Selection {
        std::optional<Preset> preset;
        bool startupComplete = false;
    };
    std::optional<Selection> waitingSelection_;
    bool followingSelection_ = false;
};

// The owner equality over possibly absent owners (both absent: equal).
DOVOVO6_EXPORT bool sameRendering(const std::shared_ptr<Rendering>& a, const std::shared_ptr<Rendering>& b);

}  // namespace dovovo
