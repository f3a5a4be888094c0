#include "QTRVideo2/Capture2/SCKit/CaptureSystem.h"

#include <algorithm>
#include <cmath>
#include <semaphore>

#include "QTRVideo2/Capture2/SCKit/RenderedStreamObservable.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {
namespace {

std::mutex gDisplayNameMutex;
std::optional<std::string> gDisplayName;

platform::ShareableContent readContent() {
    platform::ContentQuery query;
    {
        std::lock_guard lock(gDisplayNameMutex);
        query.displayName = gDisplayName;
    }
    return platform::currentShareableContent(query);
}

std::optional<std::string> displayName() {
    std::lock_guard lock(gDisplayNameMutex);
    return gDisplayName;
}

const char* kindText(CaptureError::Kind kind) {
    switch (kind) {
        case CaptureError::Kind::noDisplayNamed: return "noDisplayNamed";
        case CaptureError::Kind::noDisplayWithDisplayID: return "noDisplayWithDisplayID";
        case CaptureError::Kind::cannotStart: return "cannotStart";
        case CaptureError::Kind::noMainDisplay: return "noMainDisplay";
        case CaptureError::Kind::cannotStartStream: return "cannotStartStream";
    }
    return "?";
}

std::string displayText(const SCDisplay& d) {
    return "SCDisplay(id: " + std::to_string(d.displayID) + ", name: " + d.name + ", " +
           std::to_string(static_cast<int>(d.frame.width)) + "x" + std::to_string(static_cast<int>(d.frame.height)) + ")";
}

}  // namespace

CaptureError::CaptureError(Kind kind, std::string name, std::uint32_t id)
    : kind_(kind), name_(std::move(name)), displayID_(id) {
    text_ = kindText(kind);
    if (kind == Kind::noDisplayNamed) text_ += "(" + name_ + ")";
    if (kind == Kind::noDisplayWithDisplayID) text_ += "(" + std::to_string(id) + ")";
}

void CapturedFrameSequence::Feed::finish(std::exception_ptr error) const {
    if (continuation.isTerminated()) return;
    if (error && !*failure) *failure = error;
    continuation.finish();
}

std::pair<CapturedFrameSequence, CapturedFrameSequence::Feed> CapturedFrameSequence::make(std::size_t bufferedFrames) {
    auto [stream, continuation] = AsyncStream<CapturedFrame>::make(Buffering::newest(bufferedFrames));
    auto failure = std::make_shared<std::exception_ptr>();
    return {CapturedFrameSequence(std::move(stream), failure), Feed{continuation, failure}};
}

Task<std::optional<CapturedFrame>> CapturedFrameSequence::next() {
    auto frame = co_await stream_.next();
    if (!frame && *failure_) std::rethrow_exception(*failure_);
    co_return frame;
}

std::optional<CapturedFrame> CapturedFrameSequence::nextBlocking() { return syncWait(next()); }

std::shared_ptr<CaptureSystem> CaptureSystem::make(bool fpsLogging, bool periodicLogging) {
    return std::shared_ptr<CaptureSystem>(new CaptureSystem(fpsLogging, periodicLogging));
}

CaptureSystem::CaptureSystem(bool fpsLogging, bool periodicLogging)
    : frameLog_(std::make_shared<FrameLog>()) {
    frameLog_->fpsCounter = FPSCounter::make(0.25, "CaptureSystem", fpsLogging);
    frameLog_->periodicLogging = periodicLogging;
    frameLog_->lastFrameCountOutput = platform::hostTimeNanoseconds();
}

CaptureSystem::~CaptureSystem() {
    QTR_LOG_INFO(V2Logging::capture(), "Bye bye!");
    // The stream is this object's output: it must not outlive it.
    std::shared_ptr<platform::DisplayStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    if (stream) stream->stop();
    if (continuation_) continuation_->finish();
}

void CaptureSystem::setDisplayName(std::optional<std::string> name) {
    std::lock_guard lock(gDisplayNameMutex);
    gDisplayName = std::move(name);
}

std::vector<SCRunningApplication> CaptureSystem::resolveApplicationIdsToApps(const std::vector<std::string>& appIDs) {
    auto content = readContent();
    std::vector<SCRunningApplication> result;
    for (const auto& app : content.applications) {
        if (std::find(appIDs.begin(), appIDs.end(), app.applicationID) == appIDs.end()) continue;
        if (std::find(result.begin(), result.end(), app) != result.end()) continue;
        result.push_back(app);
    }
    return result;
}

SCDisplay CaptureSystem::findDisplayForScreen(const Screen& screen) {
    auto content = readContent();
    if (const auto* d = content.displayWithID(screen.displayID())) return *d;
    throw CaptureError::noDisplayWithDisplayID(screen.displayID());
}

SCDisplay CaptureSystem::findDisplayForScreen(const SendableScreen& sendable) {
    auto screen = sendable.toScreen();
    if (!screen) throw CaptureError::noDisplayWithDisplayID(sendable.displayID);
    return findDisplayForScreen(*screen);
}

std::optional<SCWindow> CaptureSystem::resolveWindowIDToScWindow(std::uint32_t windowID) {
    auto content = readContent();
    if (const auto* w = content.windowWithID(windowID)) return *w;
    return std::nullopt;
}

SCDisplay CaptureSystem::findDisplayNamed(const std::string& name, std::optional<SCDisplay> orUse) {
    std::optional<Screen> screen;
    for (const auto& s : Screen::screens())
        if (s.displayName() == name) {
            screen = s;
            break;
        }
    if (!screen) {
        if (orUse) return *orUse;
        throw CaptureError::noDisplayNamed(name);
    }
    auto content = readContent();
    if (const auto* d = content.displayWithID(screen->displayID())) return *d;
    if (orUse) return *orUse;
    throw CaptureError::noDisplayWithDisplayID(screen->displayID());
}

SCDisplay CaptureSystem::mainDisplay() {
    auto content = readContent();
    if (const auto* d = content.mainDisplay()) return *d;
    throw CaptureError::noMainDisplay();
}

CapturedFrameSequence CaptureSystem::startAsyncStream(const SCDisplay& display,
                                                     std::optional<platform::MediaTime> minimumFrameInterval) {
    platform::StreamConfiguration config;
    config.showsCursor = true;
    config.minimumFrameInterval = platform::MediaTime{1, 60};
    if (minimumFrameInterval && minimumFrameInterval->isValid() && minimumFrameInterval->seconds() > 1.0 / 60)
        config.minimumFrameInterval = *minimumFrameInterval;
    std::optional<CaptureError> refusal;
    auto screen = Screen::findScreenWithCGDisplayId(display.displayID);
    if (!screen) {
        refusal = CaptureError::cannotStart();
    } else {
        double width = display.frame.width, height = display.frame.height;
        if (auto factor = screen->currentScreenScalingFactor()) {
            // The whole-number part only: a 1.5 factor captures at the point size.
            width *= std::trunc(*factor);
            height *= std::trunc(*factor);
        }
        config.width = static_cast<int>(width);
        config.height = static_cast<int>(height);
    }
    // The sequence holds a few frames and the consumer one or two more.
    config.queueDepth = static_cast<int>(CapturedFrameSequence::kBufferedFrames) + 2;
    QTR_LOG_INFO(V2Logging::capture(), "Capture {} at {}x{} using interval: {}", displayText(display), config.width,
                 config.height, config.minimumFrameInterval.description());
    return startCapture(platform::CaptureFilter::display(display.displayID), config, displayText(display), refusal);
}

CapturedFrameSequence CaptureSystem::startAsyncStream(const SCWindow& window) {
    platform::StreamConfiguration config;
    config.showsCursor = false;
    config.queueDepth = static_cast<int>(CapturedFrameSequence::kBufferedFrames) + 2;
    return startCapture(platform::CaptureFilter::window(window.windowID), config,
                        "SCWindow(id: " + std::to_string(window.windowID) + ")", std::nullopt);
}

CapturedFrameSequence CaptureSystem::startCapture(platform::CaptureFilter filter, platform::StreamConfiguration config,
                                                  std::string description, std::optional<CaptureError> refusal) {
    // A capture still running is stopped (and its sequence ended) before the new one:
    // dropping it would leave its thread capturing into nowhere.
    stop();
    auto [sequence, feed] = CapturedFrameSequence::make();
    auto stream = std::make_shared<platform::DisplayStream>(filter, config, displayName());
    {
        std::lock_guard lock(mutex_);
        continuation_ = feed;
        stream_ = stream;
    }
    QTR_LOG_INFO(V2Logging::capture(), "Start capture system...");
    try {
        if (refusal) throw *refusal;
        stream->setSampleHandler([log = frameLog_, feed](const platform::CaptureSampleRef& sample) {
            auto frame = CapturedFrame::fromSCKitSampleBuffer(sample);
            if (!frame) return;
            log->internalLogging(*frame);
            feed.yield(*frame);
        });
        stream->setStopHandler([feed](const platform::ScreenCaptureError& error) {
            QTR_LOG_ERROR(V2Logging::capture(), "Capture stopped: {}", error.what());
            feed.finish(std::make_exception_ptr(error));
        });
        QTR_LOG_INFO(V2Logging::capture(), "Adding video stream to {}", stream->description());
        QTR_LOG_INFO(V2Logging::capture(), "Starting capture...");
        stream->start();
        QTR_LOG_INFO(V2Logging::capture(), "Starting capture... DONE.  {} of {}", stream->description(), description);
    } catch (...) {
        auto error = std::current_exception();
        try {
            throw;
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(V2Logging::capture(), "CANNOT Start capture system: {}", e.what());
        }
        feed.finish(error);
    }
    return std::move(sequence);
}

void CaptureSystem::FrameLog::internalLogging(const CapturedFrame& frame) {
    QTR_LOG_VERBOSE(V2Logging::capture(), "Received Frame: {}", frame.description());
    fpsCounter->anotherFrame();
    const std::int64_t now = platform::hostTimeNanoseconds();
    std::int64_t last = lastFrameCountOutput.load();
    if (periodicLogging && std::llabs(now - last) > 5'000'000'000LL && lastFrameCountOutput.compare_exchange_strong(last, now))
        QTR_LOG_INFO(V2Logging::capture(), "Captured {} frames", fpsCounter->totalFrameCount());
}

void CaptureSystem::startRenderedStream_BLOCKING_CALL(const SCDisplay& display, RenderedStreamAdapter& adapter) {
    auto sequence = startAsyncStream(display);
    QTR_LOG_INFO(V2Logging::capture(), "Consuming frames from capture system, from {}", displayText(display));
    try {
        while (auto frame = sequence.nextBlocking()) adapter.sendFrame(*frame);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(V2Logging::capture(), "Could not start rendering stream to adapter: {}", e.what());
        throw;
    }
}

void CaptureSystem::pause(bool pause) {
    QTR_LOG_INFO(V2Logging::capture(), "Capture system is {}", pause ? "pausing" : "unpausing");
    std::lock_guard lock(mutex_);
    if (stream_) stream_->setPaused(pause);
}

void CaptureSystem::stop() {
    QTR_LOG_INFO(V2Logging::capture(), "Stopping CaptureSystem");
    std::shared_ptr<platform::DisplayStream> stream;
    std::optional<CapturedFrameSequence::Feed> feed;
    {
        std::lock_guard lock(mutex_);
        stream = stream_;
        feed = continuation_;
    }
    if (stream) stream->stop();
    if (feed) feed->finish();
}

std::optional<platform::StreamStatistics> CaptureSystem::streamStatistics() const {
    std::lock_guard lock(mutex_);
    if (!stream_) return std::nullopt;
    return stream_->statistics();
}

std::optional<platform::StreamConfiguration> CaptureSystem::streamConfiguration() const {
    std::lock_guard lock(mutex_);
    if (!stream_) return std::nullopt;
    return stream_->configuration();
}

CaptureSystemObservable::CaptureSystemObservable(bool fpsLogging, bool periodicLogging)
    : renderedStreamAdapter_(std::make_shared<RenderedStreamAdapter>()) {
    QTR_LOG_INFO(V2Logging::capture(), "Initialize Capture");
    captureSystem_ = CaptureSystem::make(fpsLogging, periodicLogging);
    renderingObservable = RenderedStreamObservable::make(renderedStreamAdapter_);
}

CaptureSystemObservable::~CaptureSystemObservable() {
    QTR_LOG_INFO(V2Logging::capture(), "Bye");
    stopRenderedStream();
}

void CaptureSystemObservable::startAsRenderedStream(SendableScreen screen) {
    stopRenderedStream();
    auto system = captureSystem_;
    auto adapter = renderedStreamAdapter_;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    cancelled_ = cancelled;
    feeder_ = std::thread([system, adapter, screen, cancelled] {
        QTR_LOG_INFO(V2Logging::capture(), "Start rendered stream adapter");
        try {
            auto display = CaptureSystem::findDisplayForScreen(screen);
            if (cancelled->load()) return;
            auto sequence = system->startAsyncStream(display);
            // A stop that came while the capture was starting has missed it: stop it now.
            if (cancelled->load()) system->stop();
            while (auto frame = sequence.nextBlocking()) adapter->sendFrame(*frame);
            QTR_LOG_INFO(V2Logging::capture(), "Start rendered stream adapter ... started");
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(V2Logging::capture(), "Cannot start as rendered stream: {}", e.what());
        }
    });
}

void CaptureSystemObservable::stopRenderedStream() {
    if (cancelled_) cancelled_->store(true);
    try {
        captureSystem_->stop();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(V2Logging::capture(), "Cannot stop rendered stream: {}", e.what());
    }
    if (feeder_.joinable()) feeder_.join();
}

}  // namespace qtr
