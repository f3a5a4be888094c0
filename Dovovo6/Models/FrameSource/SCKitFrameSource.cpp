#include "Dovovo6/Models/FrameSource/SCKitFrameSource.h"

#include <cmath>

#include "Dovovo6/Models/Audio/SCStream+Extensions.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Rendering/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "QTRShared2/Geometry/Hasher.h"

namespace dovovo {

using qtr::platform::CaptureFilter;
using qtr::platform::DisplayStream;
using qtr::platform::MediaTime;
using qtr::platform::StreamConfiguration;

namespace {
class X11StreamFactory final : public CaptureStreamFactory {
public:
    std::shared_ptr<DisplayStream> makeStream(const CaptureFilter& filter, const StreamConfiguration& config) override {
        return std::make_shared<DisplayStream>(filter, config);
    }
};

std::optional<CaptureFilter> captureFilterFor(const ContentFilter& filter) {
    switch (filter.kind) {
        case ContentFilter::Kind::nothing:
            return std::nullopt;
        case ContentFilter::Kind::desktopIndependentWindow:
            if (!filter.window) return std::nullopt;
            return CaptureFilter::window(filter.window->windowID);
        case ContentFilter::Kind::displayExcludingApplications:
        case ContentFilter::Kind::displayIncludingApplications:
            if (!filter.display) return std::nullopt;
            return CaptureFilter::display(filter.display->displayID);
    }
    return std::nullopt;
}
}  // namespace

std::shared_ptr<CaptureStreamFactory> CaptureStreamFactory::x11() { return std::make_shared<X11StreamFactory>(); }

SCKitFrameSource::SCKitFrameSource(PresetLayer layer, SCKitAudioSyncInfo info, ShareableContentSource content,
                                   std::shared_ptr<CaptureStreamFactory> streams)
    : FrameSource(std::move(layer)), layerID_(layerCopy().id), content_(std::move(content)),
      streams_(std::move(streams)), scKitSyncInfo_(std::move(info)) {}

qtr::Task<std::shared_ptr<SCKitFrameSource>> SCKitFrameSource::create(Preset preset, PresetLayer layer,
                                                                      ShareableContentSource content,
                                                                      std::shared_ptr<CaptureStreamFactory> streams) {
    SCKitAudioSyncInfo info;
    info.audioContributors = preset.layersWithScreen();
    info.resolution = co_await SCKitAudioStreamResolver::shared().audioReconfigurationResponse(info.audioContributors);
    co_return FrameSource::create<SCKitFrameSource>(std::move(layer), std::move(info), std::move(content),
                                                    std::move(streams));
}

MediaTime SCKitFrameSource::minimumFrameInterval(double targetFrameRate) {
    double fps = targetFrameRate;
    if (!std::isfinite(fps) || fps < 1 || fps > 120) {
        const double clamped = std::isfinite(fps) ? std::clamp(fps, 1.0, 120.0) : 60.0;
        QTR_LOG_WARNING(loggers::layers(), "Capture frame rate {} is outside 1…120; using {}", fps, clamped);
        fps = clamped;
    }
    return MediaTime{1, static_cast<std::int32_t>(fps * 1.05)};
}

bool SCKitFrameSource::shouldCaptureAudio() const {
    std::lock_guard lock(mutex_);
    return layerCopy().isSCKitAudioOwner(scKitSyncInfo_.audioContributors, scKitSyncInfo_.resolution.recordAllAudio);
}

SCKitFrameSource::Setup SCKitFrameSource::createFilterAndConfiguration(const qtr::VideoRenderSettings& settings) {
    const auto layer = layerCopy();
    QTR_LOG_DEBUG(loggers::layers(), "Creating the content filter");
    if (!layer.layerType().isSCKit())
        throw ConfigurationError(ConfigurationError::Kind::cannotReturnFilterForType, "cannotReturnFilterForType");
    Setup setup;
    setup.filter = contentFilter(layer.state(), content_);
    {
        std::lock_guard lock(mutex_);
        lastSCFilter_ = setup.filter;
    }
    try {
        QTR_LOG_DEBUG(loggers::layers(), "Getting native size of the layer");
        auto size = discovery::nativeFrameSize(layer.state());
        if (!size) throw FrameSourceError(FrameSourceError::Code::noNativeFrameSizeInSpec);
        if (layer.layerType().captureKind() == qtr::ScreenCaptureKind::singleWindow) {
            if (setup.filter.estimatedSize)
                size = setup.filter.estimatedSize;
            else
                setup.isEmptySingleWindow = true;
        }
        QTR_LOG_DEBUG(loggers::layers(), "Creating the SCConfiguration (frame size: ({:.0f}, {:.0f})", size->width,
                      size->height);
        auto [config, description] = streamConfiguration(layer.state(), *size);
        config.minimumFrameInterval = minimumFrameInterval(settings.targetFrameRate());
        setup.configuration = config;
        setup.configurationDescription = description;
        return setup;
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(loggers::layers(), "Failed to apply stream & filter: {}", e.what());
        throw;
    }
}

std::int64_t SCKitFrameSource::configurationHash(const Setup& s) const {
    auto hasher = qtr::Hasher::processSeeded();
    const auto& c = s.configuration;
    hasher.combine(shouldCaptureAudio());
    hasher.combine(c.showsCursor);
    hasher.combine(static_cast<std::int64_t>(c.minimumFrameInterval.value));
    hasher.combine(static_cast<std::int64_t>(c.minimumFrameInterval.timescale));
    hasher.combine(static_cast<std::int64_t>(c.width));
    hasher.combine(static_cast<std::int64_t>(c.height));
    return hasher.finalize();
}

void SCKitFrameSource::makeStream(const Setup& setup) {
    std::shared_ptr<DisplayStream> old, made;
    if (auto filter = captureFilterFor(setup.filter.filter)) {
        made = streams_->makeStream(*filter, setup.configuration);
        std::weak_ptr<FrameSource> weak = weak_from_this();
        made->setSampleHandler([weak](const qtr::platform::CaptureSampleRef& sample) {
            if (auto self = std::static_pointer_cast<SCKitFrameSource>(weak.lock())) self->handleSample(sample);
        });
        made->setStopHandler([weak](const qtr::platform::ScreenCaptureError& error) {
            if (auto self = std::static_pointer_cast<SCKitFrameSource>(weak.lock())) self->handleStop(error);
        });
    }
    const auto hash = configurationHash(setup);
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(stream_, made);
        lastSCConfig_ = setup.configuration;
        lastConfigHash_ = hash;
        previousUpdateYieldedEmptySingleWindowType_ = setup.isEmptySingleWindow;
        haveStartedStream_ = false;
    }
    if (old) old->stop();
    QTR_LOG_DEBUG(loggers::layers(), "Creating stream with filter: {} and config: {}, added video output",
                  setup.filter.description, setup.configurationDescription);
}

qtr::Task<void> SCKitFrameSource::prepare(qtr::VideoRenderSettings settings) {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor());
    makeStream(createFilterAndConfiguration(settings));
}

qtr::Task<void> SCKitFrameSource::startFrameSource(bool force) {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor());
    std::shared_ptr<DisplayStream> stream;
    {
        std::lock_guard lock(mutex_);
        if (haveStartedStream_ && !force) co_return;
        stream = stream_;
    }
    if (!stream) co_return;
    if (force && stream->isRunning()) stream->stop();
    try {
        stream->start();
        std::lock_guard lock(mutex_);
        haveStartedStream_ = true;
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(loggers::layers(), "Failed to start stream: {}", e.what());
        std::lock_guard lock(mutex_);
        haveStartedStream_ = false;
    }
}

qtr::Task<void> SCKitFrameSource::stopFrameSource() {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor());
    std::shared_ptr<DisplayStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = stream_;
        haveStartedStream_ = false;
    }
    if (stream) stream->stop();
    PresetToHighlighterBridge::shared().clearOverride(layerID_);
    co_await FrameSource::stopFrameSource();
}

qtr::Task<void> SCKitFrameSource::updateUsing(PresetLayer layer, SCKitAudioSyncInfo info,
                                              qtr::VideoRenderSettings settings) {
    auto self = shared_from_this();
    co_await FrameSource::updateUsing(layer, info, settings);
    co_await qtr::on(scKitStreamActor());
    bool wasStarted = false, stoppedByItself = false;
    {
        std::lock_guard lock(mutex_);
        scKitSyncInfo_ = std::move(info);
        wasStarted = haveStartedStream_;
        stoppedByItself = stream_ && wasStarted && !stream_->isRunning();
    }
    reportedConnected_ = false;
    Setup setup = createFilterAndConfiguration(settings);
    // A new stream for another target (window, display), another configuration, or one that
    // ended by itself; otherwise the running stream stays untouched.
    auto stream = this->stream();
    const auto target = captureFilterFor(setup.filter.filter);
    const bool sameTarget = stream && target && target->kind == stream->filter().kind &&
                            target->windowID == stream->filter().windowID &&
                            target->displayID == stream->filter().displayID;
    std::int64_t lastHash = 0;
    {
        std::lock_guard lock(mutex_);
        lastHash = lastConfigHash_;
    }
    const bool rebuilt = !sameTarget || configurationHash(setup) != lastHash || stoppedByItself;
    if (rebuilt) makeStream(setup);
    if ((rebuilt && (wasStarted || stoppedByItself)) && layer.state().boolParameter("enabled"))
        co_await startFrameSource(true);
}

qtr::Task<void> SCKitFrameSource::cleanupForDestruction() {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor());
    std::shared_ptr<DisplayStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::exchange(stream_, nullptr);
        haveStartedStream_ = false;
    }
    if (stream) stream->stop();
    co_await FrameSource::cleanupForDestruction();
}

qtr::Task<void> SCKitFrameSource::setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) {
    co_await qtr::on(PLSActor::shared());
    setEventsHandler(std::move(handler));
}

void SCKitFrameSource::handleSample(const qtr::platform::CaptureSampleRef& sample) {
    auto frame = qtr::CapturedFrame::fromSCKitSampleBuffer(sample);
    if (!frame) return;  // idle or incomplete buffers carry no picture
    if (!reportedConnected_.exchange(true)) {
        const auto layer = layerCopy();
        if (layer.state().parameter("isConnected") != std::optional<std::string>("true")) {
            if (auto handler = eventsHandler()) handler->screenConnectionChanged(layer.id);
        }
    }
    // The captured area's place on the screens, for the on-screen highlighting.
    if (frame->onScreenRect) PresetToHighlighterBridge::shared().setOverride(layerID_, *frame->onScreenRect);
    sendFrame(*frame);
}

void SCKitFrameSource::handleStop(const qtr::platform::ScreenCaptureError& error) {
    QTR_LOG_WARNING(loggers::layers(), "Capture stream stopped by itself: {}", error.what());
    stopsByItself_++;
    {
        std::lock_guard lock(mutex_);
        haveStartedStream_ = false;
    }
    reportedConnected_ = false;
    if (auto handler = eventsHandler()) handler->screenDisconnected(layerCopy().id);
}

std::optional<ScreenContentFilter> SCKitFrameSource::lastSCFilter() const {
    std::lock_guard lock(mutex_);
    return lastSCFilter_;
}
std::optional<StreamConfiguration> SCKitFrameSource::currentConfiguration() const {
    std::lock_guard lock(mutex_);
    return lastSCConfig_;
}
bool SCKitFrameSource::haveStartedStream() const {
    std::lock_guard lock(mutex_);
    return haveStartedStream_;
}
bool SCKitFrameSource::previousUpdateYieldedEmptySingleWindowType() const {
    std::lock_guard lock(mutex_);
    return previousUpdateYieldedEmptySingleWindowType_;
}
std::shared_ptr<DisplayStream> SCKitFrameSource::stream() const {
    std::lock_guard lock(mutex_);
    return stream_;
}

}  // namespace dovovo
