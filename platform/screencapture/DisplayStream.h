// A capture stream of one display, one window or some applications' windows of the X server
// (on a Wayland session, of the screen-cast portal: PortalCapture).
//
// Frames come from a thread of the stream's own, on its own X connection: MIT-SHM reads of
// the display area (or of the window's Composite pixmap), only when XDamage reports a
// change or the pointer moves, at most one frame per minimum frame interval and no faster
// than the display refreshes. An applications stream composes the windows of the chosen
// processes (each from its Composite pixmap, in stacking order) over the background colour;
// a display stream that excludes processes draws the rest of the screen in place of their
// windows (the windows beneath them over the wallpaper a setter published on the root, or
// over the root's background; under a compositing manager, which draws the desktop in no
// window, over the screen as last seen there without them (ScreenMemory), and their shadows
// beside them left out too; the background colour where none of these can be had). While
// a frame grid leads (FrameRequests), the stream takes its frames when the grid asks instead: after a round trip that brings in the damage of everything drawn
// before the request, one frame if the picture changed (and the minimum frame interval,
// less a quarter for the grid's jitter, has passed), delivered before the request is
// answered. Frames go to the sample handler on that thread, in pixel
// buffers of a bounded pool of the stream's own (shared memory the server reads into): when
// the consumer still holds every buffer, the frame is dropped and counted, and the next one
// is taken as soon as a buffer comes back. A display's buffers keep their pictures: each is
// filled again only where the root's damage says the screen changed since it was last
// filled (and where the pointer was drawn), and read whole at its first frame, every two
// seconds and whenever the damage is not known; each frame says which rectangles changed
// since the previous one. A display that leaves processes out is read the same way (the tiles
// inside their windows' places are not read), and each place is composed again on top, in
// the buffer itself, only when something behind it changed (a window drawn there, the window
// list, the wallpaper, an error), it moved or something was read into it; otherwise the
// buffer's composed place stands and does not count as changed. Scaled, it is composed whole
// while one of their windows lies over it.
//
// The filter and the configuration can be changed while the stream runs: the new engine is
// set up on the caller's thread and taken over by the capture thread at its next turn, so
// the frames go on without a gap (and a change the server refuses leaves the old one running).
//
// Threads: the owner calls the setters, start(), stop() and the updates (one at a time;
// stop() also from a handler); setPaused(), isRunning(), filter(), configuration() and
// statistics() from any thread once started. The capture thread runs the engine and both
// handlers. `lifecycle_` serialises start(), stop() and the updates and guards thread_ and
// the creation of wakeFd_ (an eventfd that lives until the stream is destroyed and wakes the
// capture thread's poll); engine_ belongs to the capture thread while it runs.
// `settingsMutex_` guards filter_, configuration_ and pendingEngine_.
// `statsMutex_` guards statistics_. The handlers are set before start() and read only by
// the capture thread. The flags are atomics: stopRequested_ and paused_ are written by the
// owner and read by the capture thread. A stream made with a sharing has no thread or engine
// of its own: its handlers run on the thread of the capture it reads, one stream after the
// other.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/media/CaptureSample.h"
#include "platform/media/MediaTime.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"
#include "platform/screencapture/ScreenContent.h"

namespace qtr::platform {

class PortalCapture;
struct PortalCaptureOptions;
class StreamSharing;

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT StreamConfiguration {
    int width = 0;   // output size in pixels; 0 takes the source's size
    int height = 0;
    MediaTime minimumFrameInterval{1, 60};
    int queueDepth = 3;       // buffers the consumer may hold at once (1 to 8)
    bool showsCursor = true;
    // Premultiplied 0xAARRGGBB behind the windows of composed pictures; 0 is clear.
    std::uint32_t backgroundColor = 0;
    friend bool operator==(const StreamConfiguration&, const StreamConfiguration&) = default;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT CaptureFilter {
    enum class Kind { display, window, applications };
    Kind kind = Kind::display;
    std::uint32_t displayID = 0;
    std::uint32_t windowID = 0;
    // applications: the windows of these processes; display: every window but theirs.
    // A window's process is its _NET_WM_PID (on the window or its client inside a frame).
    std::set<std::int32_t> processIDs;
    static CaptureFilter display(std::uint32_t id, std::set<std::int32_t> excluding = {}) {
        return {Kind::display, id, 0, std::move(excluding)};
    }
    static CaptureFilter window(std::uint32_t id) { return {Kind::window, 0, id, {}}; }
    static CaptureFilter applications(std::uint32_t displayID, std::set<std::int32_t> processes) {
        return {Kind::applications, displayID, 0, std::move(processes)};
    }
    // Whether frames are composed window by window rather than read from the screen.
    bool composes() const { return kind == Kind::applications || (kind == Kind::display && !processIDs.empty()); }
    friend bool operator==(const CaptureFilter&, const CaptureFilter&) = default;
};

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT StreamStatistics {
    std::uint64_t framesDelivered = 0;
    std::uint64_t framesDroppedNoBuffer = 0;  // the consumer held every buffer
    std::uint64_t grabFailures = 0;
    std::uint64_t partialGrabs = 0;  // frames read only where the picture changed
    std::uint64_t framesProduced = 0;  // Wayland: frames the compositor sent, kept or not
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT DisplayStream {
public:
    using SampleHandler = std::function<void(const CaptureSampleRef&)>;
    using StopHandler = std::function<void(const ScreenCaptureError&)>;

    DisplayStream(CaptureFilter filter, StreamConfiguration configuration,
                  std::optional<std::string> displayName = std::nullopt);
    // A stream that, while it runs, reads the capture `sharing` runs for its filter,
    // configuration and display together with the sharing's other streams of the same
    // (StreamSharing.h); its calls and handlers behave as those of a stream of its own.
    DisplayStream(CaptureFilter filter, StreamConfiguration configuration, std::optional<std::string> displayName,
                  std::shared_ptr<StreamSharing> sharing);
    // A stream that goes through the screen-cast portal those options name, whatever the
    // session (tests of the portal road in a process of an X11 session).
    DisplayStream(CaptureFilter filter, StreamConfiguration configuration, PortalCaptureOptions portal);
    ~DisplayStream();
    DisplayStream(const DisplayStream&) = delete;
    DisplayStream& operator=(const DisplayStream&) = delete;

    // Called on the capture thread. Set before start().
    void setSampleHandler(SampleHandler handler);
    // Called once on the capture thread when the stream stops by itself (display or
    // window gone, server gone); never after stop().
    void setStopHandler(StopHandler handler);

    // Connects, checks the source and starts the capture thread. Throws ScreenCaptureError.
    void start();
    // Stops and joins the capture thread. Idempotent; safe from the handlers.
    void stop();
    void setPaused(bool paused);
    // While nobody looks at its pictures: a Wayland session's stream then asks the
    // compositor for no frames at all (each one costs it a copy of the screen), and its
    // first frame after the rest is a whole one. An X11 capture reads only where the screen
    // changed and goes on as it is. Kept for the next start; called where start() is.
    void setResting(bool resting);
    bool isResting() const { return resting_.load(); }
    bool isRunning() const { return running_.load(); }

    // Live changes. On a running stream they take effect at the capture thread's next turn
    // and throw ScreenCaptureError when the new source cannot be set up (the old one then
    // goes on); on a stream not running they are kept for the next start.
    void updateConfiguration(const StreamConfiguration& configuration);
    void updateContentFilter(const CaptureFilter& filter);
    // How many live changes the capture thread has taken over.
    std::uint64_t liveUpdates() const { return liveUpdates_.load(); }
    // Tests: at its next turn the capture thread sends the server a request it refuses, so
    // that an X error reaches the stream as a failed request of its own would.
    void provokeServerErrorForTesting();

    StreamStatistics statistics() const;
    CaptureFilter filter() const;
    StreamConfiguration configuration() const;
    std::string description() const;

    class Engine;

    // The capture thread's wait, in whole milliseconds (at least 1), until the next frame
    // may be taken: frames start `interval` apart, however long taking one lasted.
    static int millisecondsUntilNextFrame(std::int64_t nowNanoseconds, std::int64_t lastFrameNanoseconds,
                                          std::int64_t intervalNanoseconds);

private:
    void apply(const CaptureFilter& filter, const StreamConfiguration& configuration);
    // The capture thread takes a frame at its next turn, whether the picture changed or not.
    void requestFrame();

    // Shared streams (StreamSharing.cpp).
    friend class StreamSharing;
    struct SharedCapture;
    void startShared();
    void joinShared(const CaptureFilter& filter, const StreamConfiguration& configuration,
                    std::shared_ptr<SharedCapture> capture);
    void leaveShared();
    // A stop from one of the handlers of the capture this stream reads; false when it is not.
    bool stopSharedFromHandler();
    void applyShared(const CaptureFilter& filter, const StreamConfiguration& configuration);
    void pauseShared(bool resumed);
    void provokeSharedServerError();
    StreamStatistics sharedStatistics() const;

    mutable std::mutex settingsMutex_;  // guards filter_, configuration_, pendingEngine_
    CaptureFilter filter_;
    StreamConfiguration configuration_;
    std::unique_ptr<Engine> pendingEngine_;
    std::atomic<std::uint64_t> liveUpdates_{0};
    std::optional<std::string> displayName_;
    SampleHandler sampleHandler_;  // set before start(); capture thread
    StopHandler stopHandler_;      // set before start(); capture thread
    std::mutex lifecycle_;         // guards thread_, wakeFd_'s creation; serialises updates
    std::unique_ptr<Engine> engine_;
    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> resting_{false};
    std::atomic<bool> provokeError_{false};
    std::atomic<std::thread::id> captureThread_{};  // stop() from a handler takes no lock
    mutable std::mutex statsMutex_;  // guards statistics_ (and shared_ with sharedJoinedStatistics_)
    StreamStatistics statistics_;
    std::atomic<bool> frameWanted_{false};
    std::atomic<int> extraBuffers_{0};  // beyond the queue depth: the readers of a shared capture but one
    const std::shared_ptr<StreamSharing> sharing_;
    std::shared_ptr<SharedCapture> shared_;     // the capture read while started; owner's side
    StreamStatistics sharedJoinedStatistics_;   // the capture's when this stream joined it
    std::uint64_t sharedLastFrame_ = 0;         // the capture's number of the last frame received; its lock
    std::shared_ptr<std::atomic<int>> sharedHolds_;  // frames of the capture it holds now; its lock
    // On a Wayland session (sessionCaptureBackend()) the frames come through the portal
    // instead; the owner's calls go to it (under lifecycle_, as the capture thread's would).
    std::unique_ptr<PortalCapture> portal_;
    // The portal and tokens of a stream made to go through the portal; none: the session's
    // choice with the desktop's portal and the user's tokens.
    std::shared_ptr<const PortalCaptureOptions> portalOptions_;
};

}  // namespace qtr::platform
