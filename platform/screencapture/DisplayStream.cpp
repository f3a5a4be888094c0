#include "platform/screencapture/DisplayStream.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/DisplayStreamEngine.h"
#include "platform/screencapture/FrameRequests.h"
#include "platform/screencapture/wayland/PortalCapture.h"

namespace qtr::platform {

using Kind = ScreenCaptureError::Kind;

namespace {

// Wakes the capture thread's poll (none before the first start).
void wake(int fd) {
    if (fd < 0) return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(fd, &one, sizeof one);
}

}  // namespace

DisplayStream::DisplayStream(CaptureFilter filter, StreamConfiguration configuration,
                             std::optional<std::string> displayName)
    : filter_(filter), configuration_(configuration), displayName_(std::move(displayName)) {}

DisplayStream::DisplayStream(CaptureFilter filter, StreamConfiguration configuration,
                             std::optional<std::string> displayName, std::shared_ptr<StreamSharing> sharing)
    : filter_(filter), configuration_(configuration), displayName_(std::move(displayName)), sharing_(std::move(sharing)) {}

DisplayStream::DisplayStream(CaptureFilter filter, StreamConfiguration configuration, PortalCaptureOptions portal)
    : filter_(filter), configuration_(configuration),
      portalOptions_(std::make_shared<const PortalCaptureOptions>(std::move(portal))) {}

DisplayStream::~DisplayStream() {
    stop();
    if (wakeFd_ >= 0) close(wakeFd_);
}

void DisplayStream::setSampleHandler(SampleHandler handler) { sampleHandler_ = std::move(handler); }
void DisplayStream::setStopHandler(StopHandler handler) { stopHandler_ = std::move(handler); }

std::string DisplayStream::description() const {
    const auto f = filter();
    switch (f.kind) {
        case CaptureFilter::Kind::display: return "DisplayStream(display " + std::to_string(f.displayID) + ")";
        case CaptureFilter::Kind::window: return "DisplayStream(window " + std::to_string(f.windowID) + ")";
        case CaptureFilter::Kind::applications:
            return "DisplayStream(applications on display " + std::to_string(f.displayID) + ")";
    }
    return "DisplayStream";
}

CaptureFilter DisplayStream::filter() const {
    std::lock_guard lock(settingsMutex_);
    return filter_;
}

StreamConfiguration DisplayStream::configuration() const {
    std::lock_guard lock(settingsMutex_);
    return configuration_;
}

void DisplayStream::updateConfiguration(const StreamConfiguration& configuration) { apply(filter(), configuration); }
void DisplayStream::updateContentFilter(const CaptureFilter& filter) { apply(filter, configuration()); }

void DisplayStream::apply(const CaptureFilter& filter, const StreamConfiguration& configuration) {
    std::lock_guard lock(lifecycle_);
    if (!configuration.minimumFrameInterval.isValid() || configuration.minimumFrameInterval.seconds() < 0)
        throw ScreenCaptureError(Kind::invalidConfiguration, "minimum frame interval");
    if (portal_ && running_.load()) {
        portal_->update(filter, configuration);
        liveUpdates_++;
    } else if (sharing_ && running_.load()) {
        return applyShared(filter, configuration);
    }
    std::unique_ptr<Engine> engine;
    // Set up here, off the capture thread: a refused change leaves the running engine alone.
    if (running_.load() && !portal_) engine = std::make_unique<Engine>(filter, configuration, displayName_);
    {
        std::lock_guard settings(settingsMutex_);
        filter_ = filter;
        configuration_ = configuration;
        pendingEngine_ = std::move(engine);
    }
    wake(wakeFd_);
}

void DisplayStream::start() {
    std::lock_guard lock(lifecycle_);
    if (running_) return;
    // A Wayland session's streams each go through the portal (no capture shared on X11).
    const bool portal = portalOptions_ || sessionCaptureBackend() == CaptureBackend::portal;
    if (sharing_ && !portal) return startShared();
    if (thread_.joinable()) thread_.join();
    const auto initialFilter = filter();
    const auto initialConfiguration = configuration();
    if (!initialConfiguration.minimumFrameInterval.isValid() || initialConfiguration.minimumFrameInterval.seconds() < 0)
        throw ScreenCaptureError(Kind::invalidConfiguration, "minimum frame interval");
    if (portal) {
        portal_.reset();
        stopRequested_ = false;
        portal_ = std::make_unique<PortalCapture>(
            initialFilter, initialConfiguration, portalOptions_ ? *portalOptions_ : PortalCaptureOptions{}, sampleHandler_,
            [this](const ScreenCaptureError& error) {
                running_ = false;
                if (!stopRequested_.load() && stopHandler_) stopHandler_(error);
            });
        portal_->setPaused(paused_.load());
        portal_->setResting(resting_.load());
        portal_->start();
        running_ = true;
        return;
    }
    engine_ = std::make_unique<Engine>(initialFilter, initialConfiguration, displayName_);
    {
        std::lock_guard settings(settingsMutex_);
        pendingEngine_.reset();
    }
    if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    stopRequested_ = false;
    running_ = true;
    thread_ = std::thread([this] {
        captureThread_ = std::this_thread::get_id();
        // While a frame grid leads, frames are taken when it asks for them.
        FrameRequests::Follower follower(FrameRequests::shared(), [fd = wakeFd_] { wake(fd); });
        StreamStatistics local;
        std::int64_t lastFrame = 0;
        std::optional<ScreenCaptureError> failure;
        try {
            while (!stopRequested_.load()) {
                {
                    // A live change: the new engine takes over; the old one goes with its connection.
                    std::unique_ptr<Engine> next;
                    {
                        std::lock_guard settings(settingsMutex_);
                        next = std::move(pendingEngine_);
                    }
                    if (next) {
                        engine_ = std::move(next);
                        liveUpdates_++;
                    }
                }
                Engine& engine = *engine_;
                if (provokeError_.exchange(false)) engine.sendRefusedRequest();
                if (frameWanted_.exchange(false)) engine.markChanged();
                engine.allowExtraBuffers(extraBuffers_.load());
                const std::int64_t configured = engine.configuration().minimumFrameInterval.nanoseconds();
                const auto wanted = follower.wanted();
                const bool led = follower.led();
                // For a request, a round trip first: the damage of everything drawn before it
                // is then among the events drained.
                if (wanted) engine.syncWithServer();
                engine.drainEvents();
                // When led, the pointer matters only at a request.
                if (wanted || !led) engine.trackCursor();
                const std::int64_t interval =
                    std::max<std::int64_t>(configured, static_cast<std::int64_t>(1e9 / engine.refreshRate()));
                std::int64_t now = hostTimeNanoseconds();
                int timeoutMs = 100;
                if (wanted) {
                    // A frame now when the picture changed, unless the stream's own limit
                    // forbids one so soon (a quarter of it spared for the jitter of the asking
                    // clock). Answered either way: the grid renders once every follower has.
                    if (engine.isDirty() && !paused_.load() && now - lastFrame >= interval - interval / 4) {
                        if (auto sample = engine.grab(local)) {
                            lastFrame = now;
                            if (sampleHandler_) sampleHandler_(sample);
                        }
                    }
                    follower.answer(*wanted);
                } else if (!led && engine.isDirty() && !paused_.load()) {
                    if (now - lastFrame >= interval) {
                        if (auto sample = engine.grab(local)) {
                            lastFrame = now;
                            if (sampleHandler_) sampleHandler_(sample);
                            // The next frame is due an interval after this one began, not
                            // after it was delivered.
                            timeoutMs = millisecondsUntilNextFrame(hostTimeNanoseconds(), lastFrame, interval);
                        } else {
                            timeoutMs = static_cast<int>(interval / 1'000'000);  // no buffer free: try later
                        }
                    } else {
                        timeoutMs = millisecondsUntilNextFrame(now, lastFrame, interval);
                    }
                }
                // On its own clock the pointer is looked at every frame.
                if (!led && engine.configuration().showsCursor)
                    timeoutMs = std::min<int>(timeoutMs, static_cast<int>(interval / 1'000'000) + 1);
                {
                    std::lock_guard statsLock(statsMutex_);
                    statistics_ = local;
                }
                pollfd fds[2] = {{engine_->fileDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
                poll(fds, 2, std::max(timeoutMs, 1));
                if (fds[1].revents & POLLIN) {
                    std::uint64_t value;
                    [[maybe_unused]] auto n = read(wakeFd_, &value, sizeof value);
                }
            }
        } catch (const ScreenCaptureError& error) {
            failure = error;
        } catch (const std::exception& error) {
            failure = ScreenCaptureError(Kind::captureFailed, error.what());
        }
        running_ = false;
        if (failure && !stopRequested_.load() && stopHandler_) stopHandler_(*failure);
        captureThread_ = std::thread::id{};  // an ended thread's id may be given to another
    });
}

int DisplayStream::millisecondsUntilNextFrame(std::int64_t now, std::int64_t lastFrame, std::int64_t interval) {
    const std::int64_t left = lastFrame + interval - now;
    if (left <= 0) return 1;
    return static_cast<int>(std::min<std::int64_t>((left + 999'999) / 1'000'000, 1000));
}

void DisplayStream::stop() {
    if (portal_) {
        // The portal's stream tells a call from its own handler apart.
        stopRequested_ = true;
        portal_->stop();
        running_ = false;
        return;
    }
    if (sharing_) {
        if (stopSharedFromHandler()) return;
        std::lock_guard lock(lifecycle_);
        leaveShared();
        running_ = false;
        return;
    }
    if (std::this_thread::get_id() == captureThread_.load()) {
        // From a handler: the loop ends by itself. No lock: the owner may hold it while it
        // waits for this thread in its own stop().
        stopRequested_ = true;
        return;
    }
    std::unique_lock lock(lifecycle_);
    stopRequested_ = true;
    wake(wakeFd_);
    if (thread_.joinable()) thread_.join();
    engine_.reset();
    running_ = false;
}

void DisplayStream::provokeServerErrorForTesting() {
    if (sharing_) return provokeSharedServerError();
    provokeError_ = true;
    wake(wakeFd_);
}

void DisplayStream::requestFrame() {
    frameWanted_ = true;
    wake(wakeFd_);
}

void DisplayStream::setPaused(bool paused) {
    const bool resumed = paused_.exchange(paused) && !paused;
    if (portal_) return portal_->setPaused(paused);
    if (sharing_) return pauseShared(resumed);
    wake(wakeFd_);
}

void DisplayStream::setResting(bool resting) {
    resting_ = resting;
    if (portal_) portal_->setResting(resting);
}

StreamStatistics DisplayStream::statistics() const {
    if (portal_) return portal_->statistics();
    if (sharing_) return sharedStatistics();
    std::lock_guard lock(statsMutex_);
    return statistics_;
}

}  // namespace qtr::platform
