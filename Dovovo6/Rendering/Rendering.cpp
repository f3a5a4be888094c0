#include "Dovovo6/Rendering/Rendering.h"

#include <typeinfo>
#include <utility>

#include "Dovovo6/Models2/store/StoreCore.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }
std::shared_ptr<qtr::FPSCounter> newCounter() { return qtr::FPSCounter::make(1.0, std::nullopt, false); }
}  // namespace

std::shared_ptr<Rendering> Rendering::make(RenderingExternals externals) {
    auto owner = std::shared_ptr<Rendering>(new Rendering(std::move(externals)));
    owner->listenToTheCurrentPreset();
    return owner;
}

Rendering::Rendering(RenderingExternals externals)
    : texturePublisher_(std::make_shared<qtr::MetalTexturePublisherObservable>()),
      renderingFPSCounter_(newCounter()),
      renderRequestFPSCounter_(newCounter()),
      postThrottleRenderFpsCounter_(newCounter()),
      writerVideoRate_(newCounter()),
      errors_(errorsSubject_.publisher()),
      externals_(std::move(externals)) {}

std::shared_ptr<RendererForPreset> Rendering::rendererForPreset() const {
    std::lock_guard lock(rendererMutex_);
    return rendererForPreset_;
}

void Rendering::listenToTheCurrentPreset() {
    std::weak_ptr<Rendering> weak = weak_from_this();
    qtr::rx::combineLatest(externals_.currentPreset, externals_.appStartupComplete)
        .sink([weak](const std::pair<std::optional<Preset>, bool>& selection) {
            // The owner's fields live on the main queue, whatever thread published.
            qtr::mainQueue().post([weak, selection] {
                if (auto self = weak.lock()) self->receive(selection.first, selection.second);
            });
        })
        .store(subscribers_);
}

void Rendering::receive(std::optional<Preset> preset, bool startupComplete) {
    QTR_DCHECK_ON(qtr::mainQueue());
    waitingSelection_ = Selection{std::move(preset), startupComplete};
    if (followingSelection_) return;
    followingSelection_ = true;
    qtr::spawn(qtr::mainQueue(), followSelection(weak_from_this()));
}

qtr::Task<void> Rendering::followSelection(std::weak_ptr<Rendering> weak) {
    for (;;) {
        auto self = weak.lock();
        if (!self) co_return;
        if (!self->waitingSelection_) {
            self->followingSelection_ = false;
            co_return;
        }
        Selection next = *std::exchange(self->waitingSelection_, std::nullopt);
        if (next.startupComplete) co_await self->applySelection(std::move(next.preset));
    }
}

qtr::Task<void> Rendering::applySelection(std::optional<Preset> preset) {
    std::exception_ptr failure;
    if (preset) {
        failure = (co_await qtr::attempt([&] { return startRenderingFor(std::move(*preset)); })).error();
    } else {
        // Forgotten so that selecting the same preset again renders it again: the stop
        // below leaves nothing running for it.
        lastSetupPresetID_.reset();
        failure = (co_await qtr::attempt([&] { return stopAndCleanupRendering(); })).error();
    }
    if (!qtr::mainQueue().isCurrent()) co_await qtr::on(qtr::mainQueue());
    if (!failure) co_return;
    lastSetupPresetID_.reset();  // the next value for the same preset tries again
    auto report = RendererError::fromNativeError(failure);
    QTR_LOG_ERROR(appLog(), "listenToTheCurrentPreset(): Cannot start/stop rendering on preset change: {}",
                  report.description());
    errorsSubject_.send(report);
}

qtr::Task<void> Rendering::startRenderingFor(Preset preset) {
    if (preset.id == lastSetupPresetID_) {
        QTR_LOG_VERBOSE(appLog(), "startRenderingFor(preset:): Not resetting up RFP - the preset ID hasn't changed");
        co_return;
    }
    QTR_LOG_INFO(appLog(), "startRenderingFor(preset:): Setup RFP, preset is now: {}", preset.name);
    lastSetupPresetID_ = preset.id;
    co_await stopAndCleanupRendering();
    if (!externals_.makeRenderer) throw RendererSetupError("No renderer builder was given to the rendering owner");
    QTR_LOG_INFO(appLog(), "startRenderingFor(preset:): Making new RFP for preset: {}", preset.name);
    const std::string name = preset.name;
    auto renderer = co_await externals_.makeRenderer(std::move(preset));
    if (!qtr::mainQueue().isCurrent()) co_await qtr::on(qtr::mainQueue());
    if (!renderer) throw RendererSetupError("The renderer builder made no renderer for preset " + name);
    adoptRenderer(renderer);
    QTR_LOG_INFO(appLog(), "startRenderingFor(preset:): Rendering RFP set!  (is now: {}", renderer->description());
}

qtr::Task<void> Rendering::stopAndCleanupRendering() {
    auto current = rendererForPreset();
    if (!current) {
        QTR_LOG_DEBUG(appLog(),
                      "stopAndCleanupRendering(): No RFP while cleaning up - OK if this is the first time and no "
                      "rendering in place");
        co_return;
    }
    QTR_LOG_INFO(qtr::Logging::loggerWithID("capture"),
                 "stopAndCleanupRendering(): Stopping rendering (and cleaning up) for: {}", current->description());
    co_await current->teardown();
    if (!qtr::mainQueue().isCurrent()) co_await qtr::on(qtr::mainQueue());
    resetToEmptyRenderer();
}

std::shared_ptr<RendererForPreset> Rendering::makeEmpty() {
    QTR_LOG_INFO(storelog::state(), "makeEmpty(): Create empty RendererForPreset");
    return std::make_shared<RendererForPreset>();
}

void Rendering::adoptRenderer(std::shared_ptr<RendererForPreset> renderer) {
    QTR_DCHECK_ON(qtr::mainQueue());
    sendObjectWillChange();
    {
        std::lock_guard lock(rendererMutex_);
        rendererForPreset_ = renderer;
    }
    renderingFPSCounter_ = renderer->renderFpsCounter;
    renderRequestFPSCounter_ = renderer->renderRequestFpsCounter;
    postThrottleRenderFpsCounter_ = renderer->postThrottleRenderFpsCounter;
    writerVideoRate_ = renderer->writerVideoRate;
    texturePublisher_->setTexturePublisher(renderer->metalTexturePublisher());
    renderer->followPreviews(texturePublisher_);
    numberOfCreatedPublishers_ = 1;
    announce(std::move(renderer));
}

void Rendering::resetToEmptyRenderer() {
    QTR_DCHECK_ON(qtr::mainQueue());
    sendObjectWillChange();
    {
        std::lock_guard lock(rendererMutex_);
        rendererForPreset_.reset();
    }
    // The writer's rate stays: it belongs to the recording, not to the renderer.
    renderingFPSCounter_ = newCounter();
    renderRequestFPSCounter_ = newCounter();
    postThrottleRenderFpsCounter_ = newCounter();
    auto empty = makeEmpty();
    texturePublisher_->setTexturePublisher(qtr::MetalTexturePublisherObservable::emptyOnce());
    announce(std::move(empty));
}

void Rendering::announce(std::shared_ptr<RendererForPreset> renderer) {
    if (!announcer_) {
        QTR_LOG_ERROR(appLog(), "No rendering store holds the rendering owner; {} is not announced",
                      renderer->description());
        return;
    }
    announcer_(std::move(renderer));
}

std::string Rendering::description() const {
    return std::string("Have RFP: ") + (rendererForPreset() ? "true" : "false");
}

bool operator==(const Rendering& a, const Rendering& b) {
    return &a == &b || (typeid(a) == typeid(b) && sameRenderer(a.rendererForPreset(), b.rendererForPreset()));
}

bool sameRendering(const std::shared_ptr<Rendering>& a, const std::shared_ptr<Rendering>& b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

}  // namespace dovovo
