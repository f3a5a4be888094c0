// A display or window captured on a Wayland session: a screen-cast portal session for the
// source (restored from the source's token when there is one, else chosen by the person),
// and a PipeWire stream of its frames. What the frame sources see is what a display stream
// gives them: the same samples, statistics and stop reasons. The compositor closing the
// session ends the stream as one that stopped by itself. After a stream ended with PipeWire
// gone, a start while PipeWire is still away fails with that cause (`serviceUnavailable`,
// "PipeWire went away") without asking the portal.
//
// Threads: the owner calls start(), stop(), update(), setPaused() and setResting() (stop() also from a
// handler); statistics() from any thread. The handlers run on the PipeWire stream's
// delivery thread. `mutex_` guards stream_ for statistics() and the closed handler (the
// owner, the only one to replace it, reads it without).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"
#include "platform/screencapture/wayland/ScreenCastPortal.h"
#include "platform/screencapture/wayland/ScreenCastTokens.h"

namespace qtr::platform {

class PipeWireStream;

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT PortalCaptureOptions {
    ScreenCastPortalOptions portal;
    std::shared_ptr<ScreenCastTokens> tokens;  // none: the user's settings file
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT PortalCapture {
public:
    PortalCapture(CaptureFilter filter, StreamConfiguration configuration, PortalCaptureOptions options,
                  DisplayStream::SampleHandler samples, DisplayStream::StopHandler stopped);
    ~PortalCapture();
    PortalCapture(const PortalCapture&) = delete;
    PortalCapture& operator=(const PortalCapture&) = delete;

    // Opens the session and starts its stream. Throws ScreenCaptureError.
    void start();
    void stop();
    void setPaused(bool paused);
    // The stream asks the compositor for no frames while it rests (kept for later streams).
    void setResting(bool resting);
    // A new source opens a new session; a new configuration a new stream on the same
    // session. Set up before the old one is let go: when it fails (throws), the old goes on.
    void update(const CaptureFilter& filter, const StreamConfiguration& configuration);
    StreamStatistics statistics() const;

    // The key of a source's restore token.
    static std::string sourceKey(const CaptureFilter& filter);

private:
    struct Session;
    std::unique_ptr<Session> openSession(const CaptureFilter& filter, const StreamConfiguration& configuration);
    std::unique_ptr<PipeWireStream> makeStream(Session& session, const StreamConfiguration& configuration);
    static bool sameStream(const StreamConfiguration& a, const StreamConfiguration& b);
    void watch(Session& session);

    CaptureFilter filter_;
    StreamConfiguration configuration_;
    PortalCaptureOptions options_;
    DisplayStream::SampleHandler samples_;
    DisplayStream::StopHandler stopped_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<PipeWireStream> stream_;
    mutable std::mutex mutex_;  // guards stream_ against statistics() and the closed handler
    std::atomic<bool> paused_{false};
    std::atomic<bool> resting_{false};
    // A stream ended with PipeWire gone: the next start of any capture (the session has one
    // PipeWire) first asks whether it is back.
    static std::atomic<bool> pipeWireGone_;
};

}  // namespace qtr::platform
