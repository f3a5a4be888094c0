#include "Dovovo6/Discovery/LayerDiscovery.h"

#include "Dovovo6/Discovery/FrameSourceDiscovery.h"
#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "QTRShared2/Runtime/ActorFactory.h"

namespace dovovo {

namespace {

qtr::SerialQueue& discoveryActor(qtr::ActorFactory& actors) {
    return actors.actor("DiscoveryActor");
}

}  // namespace

std::string DiscoveryResult::description() const {
    return "DiscoveryResult(layer: " + layer.name + ", size: " + platformSizeText(size) + ")";
}

LayerDiscoveryError::LayerDiscoveryError(Kind kind)
    : std::runtime_error(kind == Kind::couldNotCreateFrameSource ? "couldNotCreateFrameSource" : "timedOut"),
      kind_(kind) {}

// ---------------------------------------------------------------- process

DiscoveryProcess::DiscoveryProcess(std::weak_ptr<LayerDiscovery> owner, qtr::VideoRenderSettings settings,
                                   Preset preset, PresetLayer layer, DiscoveryHandler handler,
                                   std::shared_ptr<const NativeSizingServices> sizing,
                                   std::shared_ptr<const CaptureDeviceDirectory> devices)
    : owner_(std::move(owner)), settings_(std::move(settings)), preset_(std::move(preset)), layer_(std::move(layer)),
      handler_(std::move(handler)), sizing_(std::move(sizing)),
      devices_(devices ? std::move(devices) : CaptureDeviceDirectory::none()), queue_("DiscoveryProcess") {}

DiscoveryProcess::~DiscoveryProcess() {
    timeout_.cancel();
    subscription_.cancel();
    if (source_) source_->stop();
}

PresetLayer DiscoveryProcess::layer() const {
    std::lock_guard lock(layerMutex_);
    return layer_;
}

void DiscoveryProcess::start() {
    const auto current = layer();
    const auto& state = current.specification.state();
    if (!layerTypeRequiresDiscovery(state.layerType(), *devices_)) {
        try {
            const auto size = deriveNativeFrameSizeOrDefault(state, *devices_,
                                                             sizing_ ? *sizing_ : NativeSizingServices::system());
            QTR_LOG_INFO(loggers::discovery(),
                         "Layer: {} does not require discovery. Has a 'guessed' nativeSize of {}", current.name,
                         platformSizeText(size));
            deliver({DiscoveryResult{current, size}, nullptr});
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::discovery(), "Could not discover for layer: {}, error: {}", current.name,
                          error.what());
            if (auto text = state.parameter("nativeFrameSize")) {
                const auto size = coding::parseSizeText(*text).value_or(qtr::Size{0, 0});
                QTR_LOG_WARNING(loggers::discovery(),
                                "Defaulting to existing nativeSize: {}, which is likely not what you want",
                                platformSizeText(size));
                deliver({DiscoveryResult{current, size}, nullptr});
            } else {
                QTR_LOG_ERROR(loggers::discovery(),
                              "Layer has no nativeSize!!! Defaulting to 1080p, which is almost guaranteed to be "
                              "wrong, but will at least show something");
                deliver({DiscoveryResult{current, defaultNativeFrameSize}, nullptr});
            }
        }
        finish();
        return;
    }
    startSource();
}

void DiscoveryProcess::startSource() {
    subscription_.cancel();
    stopSource();
    auto owner = owner_.lock();
    source_ = owner && owner->factory() ? owner->factory()(preset_, layer()) : nullptr;
    if (!source_) {
        deliver({std::nullopt, std::make_exception_ptr(LayerDiscoveryError(LayerDiscoveryError::Kind::couldNotCreateFrameSource))});
        finish();
        return;
    }
    try {
        source_->prepare(settings_);
    } catch (...) {
        deliver({std::nullopt, std::current_exception()});
        finish();
        return;
    }
    std::weak_ptr<DiscoveryProcess> weak = weak_from_this();
    subscription_ = source_->subscribeFrames(
        [weak](std::optional<qtr::Size> size) {
            auto self = weak.lock();
            if (!self) return;
            self->queue_.async([weak, size] {
                if (auto process = weak.lock()) process->frameArrived(size);
            });
        },
        [] { QTR_LOG_DEBUG(loggers::discovery(), "Discovery stream cancelled (via receiveCompletion:)"); });
    // A source that never shows a usable frame must not stay registered with its capture running.
    timeout_ = qtr::Timer::oneShot(queue_, owner ? owner->timeout() : LayerDiscovery::kDefaultTimeout, [weak] {
        auto self = weak.lock();
        if (!self || self->delivered_ || self->finished_) return;
        QTR_LOG_WARNING(loggers::discovery(), "Discovery for {} saw no usable frame in time; giving up",
                        self->layer().name);
        self->deliver({std::nullopt, std::make_exception_ptr(LayerDiscoveryError(LayerDiscoveryError::Kind::timedOut))});
        self->finish();
    });
    try {
        source_->start(false);
    } catch (...) {
        deliver({std::nullopt, std::current_exception()});
        finish();
    }
}

void DiscoveryProcess::frameArrived(std::optional<qtr::Size> size) {
    if (delivered_ || finished_) return;
    const auto current = layer();
    QTR_LOG_DEBUG(loggers::discovery(), "Discovery sees {} for layer: {}))",
                  size ? "Optional(" + platformSizeText(*size) + ")" : std::string("nil"), current.name);
    // An absent or empty first frame (a window still mapping, a camera warming up) says
    // nothing: wait for the next one until the time-out.
    if (!size || (size->width == 0 && size->height == 0)) return;
    QTR_LOG_INFO(loggers::discovery(), "Discovery for {}, got size: {}", current.name, platformSizeText(*size));
    deliver({DiscoveryResult{current, *size}, nullptr});
    finish();
}

void DiscoveryProcess::updateSource(const PresetLayer& layer, const qtr::VideoRenderSettings& settings) {
    {
        std::lock_guard lock(layerMutex_);
        layer_ = layer;
    }
    if (!source_) return;
    source_->update(layer, settings);
}

void DiscoveryProcess::deliver(const DiscoveryOutcome& outcome) {
    if (delivered_) return;
    delivered_ = true;
    if (handler_) handler_(outcome);
}

void DiscoveryProcess::stopSource() {
    if (!source_) return;
    source_->stop();
    source_.reset();
}

void DiscoveryProcess::finish() {
    if (finished_) return;
    finished_ = true;
    timeout_.cancel();
    subscription_.cancel();
    stopSource();
    if (auto owner = owner_.lock()) owner->discoveryComplete(shared_from_this());
}

void DiscoveryProcess::abandon() {
    finished_ = true;
    timeout_.cancel();
    subscription_.cancel();
    stopSource();
}

// ---------------------------------------------------------------- registry

LayerDiscovery::LayerDiscovery(DiscoverySourceFactory factory, std::chrono::nanoseconds timeout,
                               std::shared_ptr<qtr::ActorFactory> actors)
    : factory_(std::move(factory)), timeout_(timeout),
      actors_(qtr::ActorFactory::keptOrDefault(std::move(actors))), actor_(discoveryActor(*actors_)) {}

std::shared_ptr<LayerDiscovery> LayerDiscovery::overFrameSources(std::shared_ptr<PresetToHighlighterBridge> highlights,
                                                                 std::shared_ptr<qtr::ActorFactory> actors) {
    actors = qtr::ActorFactory::keptOrDefault(std::move(actors));
    return std::make_shared<LayerDiscovery>(frameSourceDiscoveryFactory(std::move(highlights), actors), kDefaultTimeout,
                                            actors);
}

void LayerDiscovery::initiateDiscoveryFor(const Preset& preset, const PresetLayer& layer, DiscoveryHandler handler,
                                          std::function<void(std::shared_ptr<DiscoveryProcess>)> started,
                                          std::shared_ptr<const NativeSizingServices> sizing,
                                          std::shared_ptr<const CaptureDeviceDirectory> devices) {
    auto self = shared_from_this();
    actor_.async([self, preset, layer, handler = std::move(handler), started = std::move(started),
                  sizing = std::move(sizing), devices = std::move(devices)] {
        if (!self->enabled.load()) {
            QTR_LOG_WARNING(loggers::discovery(),
                            "DISCOVERY for {} IGNORED - DISCOVERY IS NOT ENABLED (this is OK in a test)", layer.name);
            if (started) started(nullptr);
            return;
        }
        if (self->processes_.contains(layer.id)) {
            try {
                self->updateDiscoveryStreamFor(preset, layer);
                QTR_LOG_INFO(loggers::discovery(), "Updated the discovery source for: {}", layer.name);
            } catch (const std::exception& error) {
                QTR_LOG_INFO(loggers::discovery(), "Unable to update the discovery source for: {}, error: {}",
                             layer.name, error.what());
            }
            QTR_LOG_INFO(loggers::discovery(), "Request for discovery, for layer: {} ignored - discovery already in progress",
                         layer.name);
            if (started) started(nullptr);
            return;
        }
        QTR_LOG_INFO(loggers::discovery(), "Initiate Discovery for layer: {}", layer.name);
        auto process = std::make_shared<DiscoveryProcess>(self, preset.renderSettings.videoSettings, preset, layer,
                                                          handler, sizing, devices);
        self->processes_[layer.id] = process;
        process->queue().sync([&] { process->start(); });
        if (started) started(process);
    });
}

bool LayerDiscovery::updateDiscoveryStreamFor(const Preset& preset, const PresetLayer& layer) {
    QTR_DCHECK_ON(actor_);
    auto it = processes_.find(layer.id);
    if (it == processes_.end()) return false;
    QTR_LOG_INFO(loggers::discovery(), "Update discovery stream for layer: {}", layer.name);
    auto process = it->second;
    std::exception_ptr error;
    process->queue().sync([&] {
        try {
            process->updateSource(layer, preset.renderSettings.videoSettings);
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
    return true;
}

void LayerDiscovery::discoveryComplete(const std::shared_ptr<DiscoveryProcess>& process) {
    const auto layer = process->layer();
    QTR_LOG_INFO(loggers::discovery(), "Initiate completed for layer: {}", layer.name);
    auto self = shared_from_this();
    // Called on the process's queue (possibly inside start(), which the registry's queue
    // waits for): the removal is posted, never waited for.
    const QUuid id = layer.id;
    std::weak_ptr<DiscoveryProcess> weak = process;
    actor_.async([self, id, weak] {
        auto it = self->processes_.find(id);
        if (it != self->processes_.end() && it->second == weak.lock()) self->processes_.erase(it);
    });
}

void LayerDiscovery::removeDiscoveryProcess(const QUuid& layerID) {
    auto self = shared_from_this();
    actor_.async([self, layerID] {
        auto it = self->processes_.find(layerID);
        if (it == self->processes_.end()) return;
        auto process = it->second;
        self->processes_.erase(it);
        process->queue().async([process] { process->abandon(); });
    });
}

std::vector<QUuid> LayerDiscovery::runningLayerIDs() {
    return actor_.sync([this] {
        std::vector<QUuid> ids;
        for (const auto& [id, process] : processes_) ids.push_back(id);
        return ids;
    });
}

void LayerDiscovery::barrier() {
    actor_.sync([] {});
}

}  // namespace dovovo
