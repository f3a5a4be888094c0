#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "QTRShared2/Runtime/ThreadPool.h"

#include <unistd.h>

#include <cmath>

#include <fmt/ranges.h>

#include "Dovovo6/Models/Audio/SCStream+Extensions.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/ScreenHighlighting/PresetToHighlighterBridge.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Utils/Statistics.h"
#include "platform/permissions/ScreenCastConsent.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/StreamSharing.h"
#include "platform/screencapture/wayland/PortalCapture.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"
#include "Dovovo6/Models/Preferences/Preferences.h"

namespace dovovo {

using qtr::platform::CaptureFilter;
using qtr::platform::DisplayStream;
using qtr::platform::MediaTime;
using qtr::platform::StreamConfiguration;

namespace {
// What the person is told when a capture cannot go on without them: the desktop refused,
// nothing can capture on this session, or its pictures cannot be read. Other errors (a
// window or display gone) show as the layer not being connected.
std::optional<std::pair<std::string, std::string>> refusalAlert(const qtr::platform::ScreenCaptureError& error,
                                                                const std::string& layerName) {
    using Kind = qtr::platform::ScreenCaptureError::Kind;
    std::string title;
    switch (error.kind()) {
        case Kind::declined: title = "Screen Recording permission not granted"; break;
        case Kind::serviceUnavailable: title = "Screen recording is not available"; break;
        case Kind::unsupportedFormat: title = "The screen's pictures cannot be read"; break;
        default: return std::nullopt;
    }
    // The error's text without its kind's name in front.
    std::string detail = error.what();
    const std::string prefix = std::string(qtr::platform::ScreenCaptureError::kindName(error.kind())) + ": ";
    if (detail.rfind(prefix, 0) == 0) detail.erase(0, prefix.size());
    return std::pair{title, "The layer \"" + layerName + "\" records nothing: " + detail + "."};
}

// Layers of one source with one configuration read one capture (one connection, thread and
// pool of shared-memory buffers), however many of them there are.
class X11StreamFactory final : public CaptureStreamFactory {
public:
    std::shared_ptr<DisplayStream> makeStream(const CaptureFilter& filter, const StreamConfiguration& config) override {
        return std::make_shared<DisplayStream>(filter, config, std::nullopt, sharing_);
    }

private:
    const std::shared_ptr<qtr::platform::StreamSharing> sharing_ = std::make_shared<qtr::platform::StreamSharing>();
};

std::set<std::int32_t> processesOf(const std::vector<qtr::platform::CaptureApplication>& apps) {
    std::set<std::int32_t> pids;
    for (const auto& app : apps)
        if (app.processID > 0) pids.insert(app.processID);
    return pids;
}
}  // namespace

std::shared_ptr<CaptureStreamFactory> CaptureStreamFactory::x11() {
    // One for the process, so that the layers of every preset share their captures.
    static const std::shared_ptr<CaptureStreamFactory> factory = std::make_shared<X11StreamFactory>();
    return factory;
}

std::optional<CaptureFilter> SCKitFrameSource::captureFilterFor(const ContentFilter& filter) {
    switch (filter.kind) {
        case ContentFilter::Kind::nothing:
            return std::nullopt;
        case ContentFilter::Kind::desktopIndependentWindow:
            if (!filter.window) return std::nullopt;
            return CaptureFilter::window(filter.window->windowID);
        case ContentFilter::Kind::displayExcludingApplications:
            if (!filter.display) return std::nullopt;
            return CaptureFilter::display(filter.display->displayID, processesOf(filter.applications));
        case ContentFilter::Kind::displayIncludingApplications:
            if (!filter.display) return std::nullopt;
            return CaptureFilter::applications(filter.display->displayID, processesOf(filter.applications));
    }
    return std::nullopt;
}

std::uint32_t SCKitFrameSource::backgroundColor(const InputSpecificationState& state) {
    const auto fill = appearance::background(state);
    if (fill.contentType != ColourURLGradientOrSymbol::ContentType::Colour || !fill.colour) return 0;
    const auto rgba = fill.colour->genericRGBColor().components;
    if (rgba.size() < 4) return 0;
    auto channel = [](double v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 1.0) * 255));
    };
    const double a = std::clamp(std::isfinite(rgba[3]) ? rgba[3] : 1.0, 0.0, 1.0);
    return channel(a) << 24 | channel(rgba[0] * a) << 16 | channel(rgba[1] * a) << 8 | channel(rgba[2] * a);
}

SCKitFrameSource::SCKitFrameSource(PresetLayer layer, SCKitAudioSyncInfo info, ShareableContentSource content,
                                   std::shared_ptr<CaptureStreamFactory> streams, ApplicationSoundCaptureFactory sound,
                                   std::shared_ptr<PresetToHighlighterBridge> highlights,
                                   std::shared_ptr<qtr::ActorFactory> actors)
    : FrameSource(std::move(layer), std::move(actors)), layerID_(layerCopy().id), content_(std::move(content)),
      streams_(std::move(streams)), sound_(std::move(sound)), highlights_(std::move(highlights)),
      useOldSafeMethodToStartStop_(Preferences::shared().useSafeSCKitStartStop()),
      useNewSCKitAudioMethod_(Preferences::shared().useNewSCKitAudioMethod()), scKitSyncInfo_(std::move(info)) {
    if (useNewSCKitAudioMethod_)
        audioSource_ = std::make_shared<SCKitFrameSource_Audio>("SCKit Audio for " + layerCopy().name, layerID_);
}

SCKitFrameSource::~SCKitFrameSource() {
    QTR_LOG_INFO(loggers::app(), "SCKitFrameSource deinit");
    if (const auto listener = chooseAgainListener_.load()) qtr::platform::stopChooseAgain(listener);
    if (audioCapture_) audioCapture_->stop();
    if (audioSource_) LayerAudioSources::shared().remove(layerID_, audioSource_.get());
}

std::string SCKitFrameSource::audioInputName() const { return "SCKit Audio " + layerCopy().name; }

qtr::Task<std::shared_ptr<SCKitFrameSource>> SCKitFrameSource::create(Preset preset, PresetLayer layer,
                                                                      ShareableContentSource content,
                                                                      std::shared_ptr<CaptureStreamFactory> streams,
                                                                      ApplicationSoundCaptureFactory sound,
                                                                      std::shared_ptr<PresetToHighlighterBridge> highlights,
                                                                      std::shared_ptr<qtr::ActorFactory> actors) {
    actors = qtr::ActorFactory::keptOrDefault(std::move(actors));
    SCKitAudioSyncInfo info;
    info.audioContributors = preset.layersWithScreen();
    info.resolution =
        co_await SCKitAudioStreamResolver::shared().audioReconfigurationResponse(info.audioContributors, *actors);
    co_return FrameSource::create<SCKitFrameSource>(std::move(layer), std::move(info), std::move(content),
                                                    std::move(streams), std::move(sound), std::move(highlights),
                                                    std::move(actors));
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
    if (!useNewSCKitAudioMethod_) return false;
    std::lock_guard lock(mutex_);
    return layerCopy().isSCKitAudioOwner(scKitSyncInfo_.audioContributors, scKitSyncInfo_.resolution.recordAllAudio);
}

SCKitFrameSource::Setup SCKitFrameSource::createFilterAndConfiguration(const qtr::VideoRenderSettings& settings,
                                                                      std::optional<TracingContext> span) {
    const auto layer = layerCopy();
    QTR_LOG_DEBUG(loggers::layers(), "Creating the content filter");
    if (!layer.layerType().isSCKit())
        throw ConfigurationError(ConfigurationError::Kind::cannotReturnFilterForType, "cannotReturnFilterForType");
    Setup setup;
    setup.filter = withTracingSpanIfEnabled(TracingSwitch::emitTracing, "create content filter", span,
                                            [&] { return contentFilter(layer.state(), content_); });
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
        withTracingSpanIfEnabled(TracingSwitch::emitTracing, "create SC config", span, [&] {
            auto [config, description] = streamConfiguration(layer.state(), *size);
            config.minimumFrameInterval = minimumFrameInterval(settings.targetFrameRate());
            config.backgroundColor = backgroundColor(layer.state());
            setup.configuration = config;
            setup.configurationDescription = description;
        });
        return setup;
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(loggers::layers(), "Failed to apply stream & filter: {}", e.what());
        throw;
    }
}

std::int64_t SCKitFrameSource::configurationHash(const Setup& s) const {
    auto hasher = qtr::Hasher::processSeeded();
    const auto& c = s.configuration;
    hasher.combine(static_cast<std::int64_t>(c.backgroundColor));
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
        made->setResting(captureResting());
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
    co_await qtr::on(scKitStreamActor(actors()));
    listenForChooseAgain();
    makeStream(createFilterAndConfiguration(settings));
}

void SCKitFrameSource::listenForChooseAgain() {
    if (qtr::platform::sessionCaptureBackend() != qtr::platform::CaptureBackend::portal || chooseAgainListener_.load()) return;
    std::weak_ptr<SCKitFrameSource> weak = std::static_pointer_cast<SCKitFrameSource>(shared_from_this());
    const std::string subject = layerID_.toString(QUuid::WithoutBraces).toStdString();
    chooseAgainListener_ = qtr::platform::onChooseAgain([weak, subject](const std::string& asked) {
        if (asked != subject) return;
        auto self = weak.lock();
        if (!self) return;
        qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<SCKitFrameSource> self) -> qtr::Task<void> {
            co_await qtr::on(scKitStreamActor(self->actors()));
            std::optional<CaptureFilter> filter;
            if (auto last = self->lastSCFilter()) filter = captureFilterFor(last->filter);
            if (filter) qtr::platform::ScreenCastTokens().setToken(qtr::platform::PortalCapture::sourceKey(*filter), std::nullopt);
            // The person's own asking: a refusal before it holds no more.
            qtr::platform::forgetRefusal(self->refusalName());
            QTR_LOG_INFO(loggers::layers(), "The capture of layer {} is chosen anew", self->layerCopy().name);
            if (self->layerCopy().state().parameter("enabled") == std::optional<std::string>("true"))
                co_await self->startFrameSource(true);
        }(std::move(self)));
    });
}

qtr::Task<void> SCKitFrameSource::startFrameSource(bool force) {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor(actors()));
    std::shared_ptr<DisplayStream> stream;
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        started = haveStartedStream_;
        stream = stream_;
    }
    if (useOldSafeMethodToStartStop_) {
        // Every start starts the stream (one already running is left alone); nothing is recorded.
        if (stream) {
            const auto failure = co_await startStreamIgnoringAlreadyStartedWarning(*stream, actors());
            if (!stream->isRunning()) reportNotConnected();
            if (failure) reportIfRefused(*failure);
        }
    } else if (!started || force) {
        if (qtr::platform::refusedSinceLastAsk(refusalName())) co_return;
        if (stream) {
            if (force && stream->isRunning()) stream->stop();
            std::optional<qtr::platform::ScreenCaptureError> failure;
            try {
                stream->start();
            } catch (const qtr::platform::ScreenCaptureError& e) {
                failure = e;
            } catch (const std::exception& e) {
                failure = qtr::platform::ScreenCaptureError(qtr::platform::ScreenCaptureError::Kind::captureFailed, e.what());
            }
            if (failure) {
                QTR_LOG_ERROR(loggers::layers(), "Failed to start stream: {}", failure->what());
                {
                    std::lock_guard lock(mutex_);
                    haveStartedStream_ = false;
                }
                reportNotConnected();
                if (failure->kind() == qtr::platform::ScreenCaptureError::Kind::declined) waitForThePersonsNextAsk();
                reportIfRefused(*failure);
                co_return;
            }
        }
        std::lock_guard lock(mutex_);
        haveStartedStream_ = true;
    }
    updateAudioOutput();
    setClockLater(layerCopy().name);
}

qtr::Task<void> SCKitFrameSource::setCaptureResting(bool resting) {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor(actors()));
    std::shared_ptr<DisplayStream> stream;
    {
        std::lock_guard lock(mutex_);
        captureResting_ = resting;
        stream = stream_;
    }
    if (stream) stream->setResting(resting);
}

bool SCKitFrameSource::captureResting() const {
    std::lock_guard lock(mutex_);
    return captureResting_;
}

void SCKitFrameSource::setClockLater(std::optional<std::string> name) {
    {
        std::lock_guard lock(mutex_);
        // Frames are stamped on the host clock: that is the stream's clock.
        wantedClock_.reset();
        if (name) wantedClock_ = qtr::NamedClock(std::move(*name), stream_ ? qtr::MediaClock::hostTimeClock() : nullptr);
    }
    // Not awaited: the announcement goes round the main queue, which the capture's own
    // steps must not wait for. A clearing does not need the source: it also happens when
    // the source is gone by then.
    if (!name) {
        startSetNamedClock(std::nullopt);
        return;
    }
    std::weak_ptr<SCKitFrameSource> weak = std::static_pointer_cast<SCKitFrameSource>(shared_from_this());
    qtr::spawn(qtr::globalQueue(), [](std::weak_ptr<SCKitFrameSource> weak) -> qtr::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        std::optional<qtr::NamedClock> wanted;
        {
            std::lock_guard lock(self->mutex_);
            wanted = self->wantedClock_;
        }
        auto change = self->setNamedClock(std::move(wanted));
        self.reset();  // the change holds what it needs, not the source
        co_await std::move(change);
    }(weak));
}

qtr::Task<void> SCKitFrameSource::stopFrameSource() {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor(actors()));
    std::shared_ptr<DisplayStream> stream;
    bool started = false;
    {
        std::lock_guard lock(mutex_);
        stream = stream_;
        started = std::exchange(haveStartedStream_, false);
    }
    if (started) {
        if (highlights_) highlights_->clearOverride(layerID_);
        stopAudio();
        if (stream) stream->stop();
    }
    // The base's stop, but the clock is let go of without waiting: its announcement goes
    // round the main queue, and a discovery stops its source from there and waits.
    setClockLater(std::nullopt);
    co_await qtr::on(PLSActor::of(actors()));
    dropSubscriptions();
}

qtr::Task<void> SCKitFrameSource::updateUsing(PresetLayer layer, SCKitAudioSyncInfo info,
                                              qtr::VideoRenderSettings settings) {
    auto self = shared_from_this();
    co_await FrameSource::updateUsing(layer, info, settings);
    co_await qtr::on(scKitStreamActor(actors()));
    bool forceStart = false;
    std::int64_t lastHash = 0;
    {
        std::lock_guard lock(mutex_);
        scKitSyncInfo_ = std::move(info);
        forceStart = previousUpdateYieldedEmptySingleWindowType_;
        lastHash = lastConfigHash_;
    }
    reportedConnected_ = false;
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "update sckit source", std::nullopt,
                                           [&](const TracingContext& span) -> qtr::Task<void> {
                                               co_await applyUpdate(layer, settings, forceStart, lastHash, span);
                                           });
    setClockLater("SCKit Audio " + layer.name);
}

qtr::Task<void> SCKitFrameSource::applyUpdate(const PresetLayer& layer, const qtr::VideoRenderSettings& settings,
                                              bool forceStart, std::int64_t lastHash, TracingContext span) {
    Setup setup = createFilterAndConfiguration(settings, span);
    const std::int64_t hash = configurationHash(setup);
    auto stream = this->stream();
    const auto target = captureFilterFor(setup.filter.filter);
    if (!stream || !target) {
        // No stream yet, or a filter that captures nothing (its window is gone): a new
        // stream, or none until the content is back.
        withTracingSpanIfEnabled(TracingSwitch::emitTracing, "create stream and add output", span,
                                 [&] { makeStream(setup); });
        // A chosen window that is no longer there (closed while the layer was hidden or its
        // stream stopped): the layer is not connected, whatever it was before; its last
        // picture must not show again.
        if (!target && layer.layerType().captureKind() == qtr::ScreenCaptureKind::singleWindow &&
            sckit::singleWindowInfo(layer.state()) && discovery::isConnected(layer.state()))
            reportNotConnected();
    } else {
        std::vector<std::string> changes;
        if (hash != lastHash) {
            changes.push_back("config: " + setup.configurationDescription);
            QTR_LOG_DEBUG(loggers::layers(), "Updating configuration: {}", layer.name);
            withTracingSpanIfEnabled(TracingSwitch::emitTracing, "update configuration", span,
                                     [&] { stream->updateConfiguration(setup.configuration); });
            std::lock_guard lock(mutex_);
            lastSCConfig_ = setup.configuration;
        }
        changes.push_back("filter: (" + setup.filter.description + ")");
        QTR_LOG_DEBUG(loggers::layers(), "Updating content filter..");
        withTracingSpanIfEnabled(TracingSwitch::emitTracing, "update content filter", span,
                                 [&] { stream->updateContentFilter(*target); });
        QTR_LOG_DEBUG(loggers::layers(), "Updating stream {}", fmt::format("{}", fmt::join(changes, " & ")));
    }
    updateAudioOutput();
    QTR_LOG_DEBUG(loggers::layers(), "Starting the frame source (just in case its not started)");
    co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "start source", span, [&]() -> qtr::Task<void> {
        if (layer.state().parameter("enabled") == std::optional<std::string>("true"))
            co_await startFrameSource(forceStart);
    });
    std::lock_guard lock(mutex_);
    previousUpdateYieldedEmptySingleWindowType_ = setup.isEmptySingleWindow;
    lastConfigHash_ = hash;
}

qtr::Task<void> SCKitFrameSource::cleanupForDestruction() {
    auto self = shared_from_this();
    co_await qtr::on(scKitStreamActor(actors()));
    // The base's clean-up, the clock let go of without waiting (as at a stop).
    setClockLater(std::nullopt);
    sendFrame(std::nullopt);
    dropSubscriptions();
    co_await qtr::on(scKitStreamActor(actors()));
    std::shared_ptr<DisplayStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::exchange(stream_, nullptr);
        haveStartedStream_ = false;
    }
    stopAudio();
    if (audioSource_) LayerAudioSources::shared().remove(layerID_, audioSource_.get());
    // Normally stopped already by the synchroniser; a stream is never left running.
    if (stream) stream->stop();
}

void SCKitFrameSource::updateAudioOutput() {
    if (!audioSource_) return;
    const bool owner = shouldCaptureAudio();
    if (!owner) {
        stopAudio();
        LayerAudioSources::shared().remove(layerID_, audioSource_.get());
        return;
    }
    LayerAudioSources::shared().add(layerID_, audioSource_);
    auto stream = this->stream();
    const auto filter = lastSCFilter();
    const bool capturing = stream && stream->isRunning() && filter;
    if (!capturing) {
        stopAudio();
        return;
    }
    const auto selection = selectionForFilter(filter->filter, static_cast<std::int32_t>(::getpid()));
    if (audioCapture_ && audioCapture_->isRunning()) {
        audioCapture_->setSelection(selection);
        return;
    }
    // First start, or the last capture failed or lost its server: a new one.
    audioCapture_ = sound_();
    audioCapture_->setSampleHandler(
        [source = audioSource_](const qtr::platform::AudioSampleBuffer& buffer) { source->storeBuffer(buffer); });
    try {
        audioCapture_->start(selection);
    } catch (const std::exception& e) {
        if (!std::exchange(loggedNoSound_, true))
            QTR_LOG_ERROR(loggers::layers(), "No sound for layer {}: {}", layerCopy().name, e.what());
        audioCapture_.reset();
    }
}

void SCKitFrameSource::stopAudio() {
    if (!audioCapture_) return;
    audioCapture_->stop();
    audioCapture_.reset();
}

bool SCKitFrameSource::isCapturingAudio() const {
    // Read on the capture actor by its callers (tools and tests after an awaited step).
    return audioCapture_ && audioCapture_->isRunning();
}

qtr::Task<void> SCKitFrameSource::setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) {
    co_await qtr::on(PLSActor::of(actors()));
    setEventsHandler(std::move(handler));
    // The first start runs before the synchroniser listens: a refusal then reaches the
    // person now, once, and the layer shows as not connected.
    std::optional<qtr::platform::ScreenCaptureError> refusal;
    {
        std::lock_guard lock(mutex_);
        refusal = std::exchange(unheardRefusal_, std::nullopt);
    }
    if (refusal) {
        reportNotConnected();
        reportIfRefused(*refusal);
    }
}

void SCKitFrameSource::handleSample(const qtr::platform::CaptureSampleRef& sample) {
    auto frame = qtr::CapturedFrame::fromSCKitSampleBuffer(sample);
    if (!frame) return;  // idle or incomplete buffers carry no picture
    const auto shared = sharedLayer();  // read, never copied, on every frame
    const PresetLayer& layer = shared->layer;
    if (!reportedConnected_.exchange(true)) {
        auto handler = eventsHandler();
        if (layer.state().parameter("isConnected") != std::optional<std::string>("true")) {
            if (handler) handler->screenConnectionChanged(layer.id);
        }
        // The window's size now, which may not be the one stored with the layer (a preset
        // saved while the window had another size).
        if (layer.layerType().captureKind() == qtr::ScreenCaptureKind::singleWindow && handler)
            if (auto filter = lastSCFilter(); filter && filter->estimatedSize)
                handler->windowFound(layer.id, *filter->estimatedSize);
    }
    // The captured area's place on the screens, for the on-screen highlighting: an area of a
    // display is its crop (kept with the upward axis of the captured picture) on that display.
    if (auto onScreen = frame->onScreenRect; onScreen && highlights_)
        highlights_->setOverride(layerID_, visibleOnScreenRect(*shared, *onScreen));
    auto& statistics = qtr::Statistics::shared();
    if (!statistics.enabled.load(std::memory_order_relaxed)) {
        sendFrame(*frame);
        return;
    }
    statistics.timeCallInNanoseconds("L: " + layer.name + "-SCKit", [&] { sendFrame(*frame); });
}

qtr::RectWithBacking SCKitFrameSource::visibleOnScreenRect(const FrameSourceLayer& shared,
                                                           const qtr::RectWithBacking& onScreen) {
    if (shared.layer.layerType().captureKind() != qtr::ScreenCaptureKind::cropRectOnScreen || !onScreen.isInQuadrant4)
        return onScreen;
    const auto& crop = shared.crop();
    if (!crop || crop->cropRect.isEmpty()) return onScreen;
    // The crop has the upward axis of the captured picture.
    const auto r = crop->cropRect.rectInPoints;
    const auto d = onScreen.rectInPoints;
    return qtr::RectWithBacking(qtr::Rect(d.origin.x + r.origin.x, d.origin.y + d.size.height - r.origin.y - r.size.height,
                                          r.size.width, r.size.height),
                                onScreen.backingScale, true);
}

MouseLocationAndSizeOfContent SCKitFrameSource::mouseMapping(const qtr::RectWithBacking& onScreen, double mainHeight) {
    // A global point p lies at (p.x, mainHeight - p.y) from the top left; in the content that
    // is ((p.x - x) s, (y + h - mainHeight + p.y) s) from its bottom left.
    const auto& r = onScreen.rectInPoints;
    const double s = onScreen.backingScale;
    MouseLocationAndSizeOfContent mapping;
    mapping.mouseTransform.m11 = s;
    mapping.mouseTransform.m22 = s;
    mapping.mouseTransform.tX = -s * r.origin.x;
    mapping.mouseTransform.tY = s * (r.origin.y + r.size.height - mainHeight);
    mapping.contentRect = onScreen;
    return mapping;
}

std::optional<MouseLocationAndSizeOfContent> SCKitFrameSource::globalToContentTransform(
    const std::optional<qtr::RectWithBacking>& windowRect) const {
    const PresetLayer layer = layerCopy();
    const auto& state = layer.state();
    const auto& type = state.layerType();
    if (!type.isSCKit()) return std::nullopt;
    const auto kind = type.captureKind();
    const bool window = kind == qtr::ScreenCaptureKind::singleWindow;
    // A window rectangle in global points with the upward axis.
    std::optional<qtr::Rect> windowInQuad1;
    if (windowRect && !windowRect->isEmpty())
        windowInQuad1 = windowRect->isInQuadrant4 ? qtr::toQuad1(windowRect->rectInPoints) : windowRect->rectInPoints;
    // The layer's screen; a window's is the one holding most of it.
    auto screen = sckit::decodeScreen(state);
    if (window && windowInQuad1) screen = qtr::Screen::screenThatOwnsMostOf(*windowInQuad1);
    if (!screen) return std::nullopt;

    // A global point made relative to `origin`, then multiplied by `scale`.
    auto mapping = [](qtr::Point origin, double scale, qtr::RectWithBacking content) {
        MouseLocationAndSizeOfContent m;
        m.mouseTransform.m11 = scale;
        m.mouseTransform.m22 = scale;
        m.mouseTransform.tX = -scale * origin.x;
        m.mouseTransform.tY = -scale * origin.y;
        m.contentRect = content;
        return m;
    };
    if (window) {
        if (!windowInQuad1) return std::nullopt;
        return mapping(windowInQuad1->origin, windowRect->backingScale, *windowRect);
    }
    // The whole screen, or the area of it the layer's crop shows (whatever the capture kind:
    // the crop clips every layer's picture).
    const auto frame = screen->frame();
    const double scale = screen->currentScreenScalingFactor(1.0);
    qtr::Point origin = frame.origin;
    qtr::RectWithBacking content(qtr::Rect(0, 0, frame.size.width, frame.size.height), scale, false);
    if (auto area = appearance::cropArea(state); area && area->isCropAreaDeletable()) {
        qtr::Rect crop = area->cropRect.rectInPoints;
        if (area->cropRect.isInQuadrant4) crop = crop.toQuad1(qtr::Rect(0, 0, frame.size.width, frame.size.height));
        origin = {origin.x + crop.origin.x, origin.y + crop.origin.y};
        content = area->cropRect;
    }
    return mapping(origin, scale, content);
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
    reportIfRefused(error);
}

std::string SCKitFrameSource::sourceKeyOf(const std::optional<ScreenContentFilter>& filter) {
    if (!filter) return {};
    const auto target = captureFilterFor(filter->filter);
    return target ? qtr::platform::PortalCapture::sourceKey(*target) : std::string();
}

std::string SCKitFrameSource::refusalName() const {
    return layerID_.toString(QUuid::WithoutBraces).toStdString() + " " + sourceKeyOf(lastSCFilter());
}

void SCKitFrameSource::waitForThePersonsNextAsk() {
    qtr::platform::rememberRefusal(refusalName());
    std::weak_ptr<SCKitFrameSource> weak = std::static_pointer_cast<SCKitFrameSource>(shared_from_this());
    qtr::platform::onNextPersonAsk([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->layerCopy().state().parameter("enabled") != std::optional<std::string>("true")) return;
        QTR_LOG_INFO(loggers::layers(), "The capture of layer {} asks again", self->layerCopy().name);
        // Under way from the person's action on: the take it began waits for the answer.
        auto asking = std::make_shared<qtr::platform::ScreenCastAskUnderWay>();
        qtr::spawn(qtr::globalQueue(), [](std::shared_ptr<SCKitFrameSource> self,
                                          std::shared_ptr<qtr::platform::ScreenCastAskUnderWay>) -> qtr::Task<void> {
            co_await self->startFrameSource(false);
        }(std::move(self), std::move(asking)));
    });
}

// The name the person knows the layer by. The simple mode's capture layer keeps the name
// "Display" whatever it captures; chosen as "Application" it is named so.
std::string SCKitFrameSource::nameForThePerson(const PresetLayer& layer) {
    if (layer.name == "Display" && layer.layerType().isSCKit() &&
        layer.layerType().captureKind() == qtr::ScreenCaptureKind::applications)
        return "Application";
    return layer.name;
}

void SCKitFrameSource::reportIfRefused(const qtr::platform::ScreenCaptureError& error) {
    const auto alert = refusalAlert(error, nameForThePerson(layerCopy()));
    if (!alert) return;
    if (auto handler = eventsHandler()) {
        handler->captureRefused(layerCopy().id, alert->first, alert->second);
        return;
    }
    std::lock_guard lock(mutex_);
    unheardRefusal_ = error;
}

void SCKitFrameSource::reportNotConnected() {
    // As when a running stream loses its source: the layer is not connected, and its last
    // picture must not stay on the canvas as if it were live.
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
