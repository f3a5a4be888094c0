#include "platform/screencapture/wayland/PortalCapture.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "platform/screencapture/wayland/PipeWireStream.h"

namespace qtr::platform {

using Kind = ScreenCaptureError::Kind;

std::atomic<bool> PortalCapture::pipeWireGone_{false};

struct PortalCapture::Session {
    std::unique_ptr<ScreenCastSession> portal;
    ScreenCastStreamInfo stream;
    int fd = -1;
    ~Session() {
        if (portal) portal->close();
        if (fd >= 0) close(fd);
    }
};

PortalCapture::PortalCapture(CaptureFilter filter, StreamConfiguration configuration, PortalCaptureOptions options,
                             DisplayStream::SampleHandler samples, DisplayStream::StopHandler stopped)
    : filter_(std::move(filter)),
      configuration_(configuration),
      options_(std::move(options)),
      samples_(std::move(samples)),
      stopped_(std::move(stopped)) {
    if (!options_.tokens) options_.tokens = std::make_shared<ScreenCastTokens>();
}

PortalCapture::~PortalCapture() {
    stop();
    // The session first: its closed handler reaches for the stream.
    session_.reset();
    std::unique_ptr<PipeWireStream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
}

void PortalCapture::watch(Session& session) {
    session.portal->setClosedHandler([this] {
        std::lock_guard lock(mutex_);
        if (stream_) stream_->endWith(ScreenCaptureError(Kind::connectionLost, "the compositor ended the screen-cast session"));
    });
}

std::string PortalCapture::sourceKey(const CaptureFilter& filter) {
    switch (filter.kind) {
        case CaptureFilter::Kind::display: return "display:" + std::to_string(filter.displayID);
        case CaptureFilter::Kind::window: return "window:" + std::to_string(filter.windowID);
        case CaptureFilter::Kind::applications: return "applications:" + std::to_string(filter.displayID);
    }
    return "display";
}

std::unique_ptr<PortalCapture::Session> PortalCapture::openSession(const CaptureFilter& filter,
                                                                   const StreamConfiguration& configuration) {
    ScreenCastRequest request;
    // The portal has no source made of some applications' windows: the person chooses a window.
    request.source = filter.kind == CaptureFilter::Kind::display ? ScreenCastSource::monitor : ScreenCastSource::window;
    request.cursor = configuration.showsCursor ? ScreenCastCursor::metadata : ScreenCastCursor::hidden;
    const std::string key = sourceKey(filter);
    request.restoreToken = options_.tokens->token(key);
    auto session = std::make_unique<Session>();
    ScreenCastPortal portal(options_.portal);
    try {
        session->portal = portal.open(request);
    } catch (const ScreenCaptureError&) {
        // A refused token is worth nothing next time either, whatever the person did then.
        if (portal.tokenRefused()) options_.tokens->setToken(key, std::nullopt);
        throw;
    }
    if (portal.tokenRefused() && !session->portal->restoreToken()) options_.tokens->setToken(key, std::nullopt);
    // Each session's token replaces the one it was restored from (which the portal now forgets).
    if (session->portal->restoreToken()) options_.tokens->setToken(key, session->portal->restoreToken());
    session->stream = session->portal->streams().front();
    session->fd = session->portal->takePipeWireFd();
    return session;
}

// Whether a stream made for `a` reads as one made for `b` (what makeStream hands it).
bool PortalCapture::sameStream(const StreamConfiguration& a, const StreamConfiguration& b) {
    return a.minimumFrameInterval == b.minimumFrameInterval && a.queueDepth == b.queueDepth && a.width == b.width &&
           a.height == b.height && a.showsCursor == b.showsCursor;
}

std::unique_ptr<PipeWireStream> PortalCapture::makeStream(Session& session, const StreamConfiguration& configuration) {
    PipeWireStreamOptions o;
    o.fd = fcntl(session.fd, F_DUPFD_CLOEXEC, 3);
    if (o.fd < 0) throw ScreenCaptureError(Kind::captureFailed, "the PipeWire remote could not be shared");
    o.nodeID = session.stream.nodeID;
    o.minimumFrameInterval = configuration.minimumFrameInterval;
    o.queueDepth = configuration.queueDepth;
    o.width = configuration.width;
    o.height = configuration.height;
    o.drawsCursor = configuration.showsCursor;
    if (session.stream.frame) o.screenRect = *session.stream.frame;
    auto stream = std::make_unique<PipeWireStream>(o);
    stream->setSampleHandler(samples_);
    stream->setStopHandler([this](const ScreenCaptureError& error) {
        if (error.kind() == Kind::serviceUnavailable) pipeWireGone_ = true;
        if (stopped_) stopped_(error);
    });
    stream->setPaused(paused_.load());
    stream->setResting(resting_.load());
    stream->start();
    return stream;
}

void PortalCapture::start() {
    stop();
    session_.reset();
    std::unique_ptr<PipeWireStream> old;
    {
        std::lock_guard lock(mutex_);
        old = std::move(stream_);
    }
    old.reset();
    // Without PipeWire the compositor cannot cast: the portal would only refuse (said as a
    // refusal of the person's), or show its chooser for nothing.
    if (pipeWireGone_.load()) {
        if (!PipeWireStream::daemonReachable()) throw ScreenCaptureError(Kind::serviceUnavailable, "PipeWire went away");
        pipeWireGone_ = false;
    }
    auto session = openSession(filter_, configuration_);
    auto stream = makeStream(*session, configuration_);
    {
        std::lock_guard lock(mutex_);
        stream_ = std::move(stream);
    }
    watch(*session);
    session_ = std::move(session);
}

// Only the owner replaces stream_, so it may stop it without the lock (a handler that asks
// for the statistics meanwhile must not wait for it).
void PortalCapture::stop() {
    if (stream_) stream_->stop();
}

void PortalCapture::setPaused(bool paused) {
    paused_ = paused;
    std::lock_guard lock(mutex_);
    if (stream_) stream_->setPaused(paused);
}

// Only the owner replaces stream_ (see stop()).
void PortalCapture::setResting(bool resting) {
    resting_ = resting;
    if (stream_) stream_->setResting(resting);
}

void PortalCapture::update(const CaptureFilter& filter, const StreamConfiguration& configuration) {
    if (!session_) {
        filter_ = filter;
        configuration_ = configuration;
        return;
    }
    std::unique_ptr<Session> session;
    if (sourceKey(filter) != sourceKey(filter_)) {
        session = openSession(filter, configuration);
    } else if (sameStream(configuration, configuration_)) {
        // The same source read the same way: the running stream goes on (a layer re-applies
        // its filter soon after it starts).
        filter_ = filter;
        configuration_ = configuration;
        return;
    } else {
        // One remote carries one PipeWire client at a time: the old stream leaves it before
        // the new one connects through it.
        std::unique_ptr<PipeWireStream> old;
        {
            std::lock_guard lock(mutex_);
            old = std::move(stream_);
        }
        if (old) old->stop();
        old.reset();
    }
    auto stream = makeStream(session ? *session : *session_, configuration);
    std::unique_ptr<PipeWireStream> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(stream_, std::move(stream));
    }
    if (old) old->stop();
    if (session) {
        watch(*session);
        session_ = std::move(session);
    }
    filter_ = filter;
    configuration_ = configuration;
}

StreamStatistics PortalCapture::statistics() const {
    std::lock_guard lock(mutex_);
    return stream_ ? stream_->statistics() : StreamStatistics{};
}

}  // namespace qtr::platform
