// A capture stream of one display or one window of the X server.
//
// Frames come from a thread of the stream's own, on its own X connection: MIT-SHM reads of
// the display area (or of the window's Composite pixmap), only when XDamage reports a
// change or the pointer moves, at most one frame per minimum frame interval and no faster
// than the display refreshes. Frames go to the sample handler on that thread, in pixel
// buffers of a bounded pool: when the consumer still holds every buffer, the frame is
// dropped and counted, and the next one is taken as soon as a buffer comes back.
//
// Threads: the owner calls the setters, start() and stop() (one at a time; stop() also
// from a handler); setPaused(), isRunning() and statistics() from any thread once
// started. The capture thread runs the engine and both handlers. `lifecycle_` serialises
// start() and stop() and guards engine_, thread_ and the creation of wakeFd_ (an eventfd
// that lives until the stream is destroyed and wakes the capture thread's poll).
// `statsMutex_` guards statistics_. The handlers are set before start() and read only by
// the capture thread. The flags are atomics: stopRequested_ and paused_ are written by the
// owner and read by the capture thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/CaptureSample.h"
#include "platform/media/MediaTime.h"
#include "platform/screencapture/ScreenContent.h"

namespace qtr::platform {

struct StreamConfiguration {
    int width = 0;   // output size in pixels; 0 takes the source's size
    int height = 0;
    MediaTime minimumFrameInterval{1, 60};
    int queueDepth = 3;       // buffers the consumer may hold at once (1 to 8)
    bool showsCursor = true;
};

struct CaptureFilter {
    enum class Kind { display, window };
    Kind kind = Kind::display;
    std::uint32_t displayID = 0;
    std::uint32_t windowID = 0;
    static CaptureFilter display(std::uint32_t id) { return {Kind::display, id, 0}; }
    static CaptureFilter window(std::uint32_t id) { return {Kind::window, 0, id}; }
};

struct StreamStatistics {
    std::uint64_t framesDelivered = 0;
    std::uint64_t framesDroppedNoBuffer = 0;  // the consumer held every buffer
    std::uint64_t grabFailures = 0;
};

class DisplayStream {
public:
    using SampleHandler = std::function<void(const CaptureSampleRef&)>;
    using StopHandler = std::function<void(const ScreenCaptureError&)>;

    DisplayStream(CaptureFilter filter, StreamConfiguration configuration,
                  std::optional<std::string> displayName = std::nullopt);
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
    bool isRunning() const { return running_.load(); }

    StreamStatistics statistics() const;
    const CaptureFilter& filter() const { return filter_; }
    const StreamConfiguration& configuration() const { return configuration_; }
    std::string description() const;

    class Engine;

private:
    CaptureFilter filter_;
    StreamConfiguration configuration_;
    std::optional<std::string> displayName_;
    SampleHandler sampleHandler_;  // set before start(); capture thread
    StopHandler stopHandler_;      // set before start(); capture thread
    std::mutex lifecycle_;         // guards engine_, thread_, wakeFd_'s creation
    std::unique_ptr<Engine> engine_;
    std::thread thread_;
    int wakeFd_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::thread::id> captureThread_{};  // stop() from a handler takes no lock
    mutable std::mutex statsMutex_;  // guards statistics_
    StreamStatistics statistics_;
};

}  // namespace qtr::platform
