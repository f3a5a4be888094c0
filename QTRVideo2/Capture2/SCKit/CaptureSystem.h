// Display capture: lookups that turn stored identities (application ids, a window number,
// a screen, a screen name) into capture content, and the capture of one display handed out
// as a bounded frame sequence or pushed into a rendered-stream adapter.
//
// The frame sequence keeps the newest few frames when its consumer falls behind: a
// stalled consumer costs at most that many surfaces, never an unbounded queue.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Capture2/FramePublishers.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/ScreenContent.h"

namespace qtr {

using SCDisplay = platform::CaptureDisplay;
using SCWindow = platform::CaptureWindow;
using SCRunningApplication = platform::CaptureApplication;

class QTR_VIDEO2_EXPORT CaptureError : public std::exception {
public:
    enum class Kind { noDisplayNamed, noDisplayWithDisplayID, cannotStart, noMainDisplay, cannotStartStream };
    static CaptureError noDisplayNamed(std::string name) { return CaptureError(Kind::noDisplayNamed, std::move(name), 0); }
    static CaptureError noDisplayWithDisplayID(std::uint32_t id) { return CaptureError(Kind::noDisplayWithDisplayID, {}, id); }
    static CaptureError cannotStart() { return CaptureError(Kind::cannotStart, {}, 0); }
    static CaptureError noMainDisplay() { return CaptureError(Kind::noMainDisplay, {}, 0); }
    static CaptureError cannotStartStream() { return CaptureError(Kind::cannotStartStream, {}, 0); }

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    std::uint32_t displayID() const { return displayID_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    CaptureError(Kind kind, std::string name, std::uint32_t id);
    Kind kind_;
    std::string name_;
    std::uint32_t displayID_;
    std::string text_;
};

// The consumer side of a capture: frames until the capture ends; a capture that ended
// with an error rethrows it from next() once the buffered frames are read.
class QTR_VIDEO2_EXPORT CapturedFrameSequence {
public:
    struct Feed {
        AsyncStream<CapturedFrame>::Continuation continuation;
        std::shared_ptr<std::exception_ptr> failure;
        // Keeps the newest frames when the consumer is behind; answers whether it was kept.
        void yield(const CapturedFrame& frame) const { continuation.yield(frame); }
        void finish(std::exception_ptr error = nullptr) const;
        bool isFinished() const { return continuation.isTerminated(); }
    };
    static constexpr std::size_t kBufferedFrames = 3;
    static std::pair<CapturedFrameSequence, Feed> make(std::size_t bufferedFrames = kBufferedFrames);

    // The next frame; nothing at the normal end; throws the capture's error.
    Task<std::optional<CapturedFrame>> next();
    // Blocking form for threads that are not coroutines (tools, the blocking adapter feed).
    std::optional<CapturedFrame> nextBlocking();
    std::size_t buffered() const { return stream_.buffered(); }

private:
    CapturedFrameSequence(AsyncStream<CapturedFrame> stream, std::shared_ptr<std::exception_ptr> failure)
        : stream_(std::move(stream)), failure_(std::move(failure)) {}
    AsyncStream<CapturedFrame> stream_;
    std::shared_ptr<std::exception_ptr> failure_;
};

class QTR_VIDEO2_EXPORT CaptureSystem : public std::enable_shared_from_this<CaptureSystem> {
public:
    static std::shared_ptr<CaptureSystem> make(bool fpsLogging, bool periodicLogging);
    ~CaptureSystem();

    const std::shared_ptr<FPSCounter>& fpsCounter() const { return frameLog_->fpsCounter; }

    // Lookups: each reads the current content afresh; errors of that read (no X server)
    // pass to the caller as platform::ScreenCaptureError.
    static std::vector<SCRunningApplication> resolveApplicationIdsToApps(const std::vector<std::string>& appIDs);
    static SCDisplay findDisplayForScreen(const Screen& screen);
    static SCDisplay findDisplayForScreen(const SendableScreen& screen);
    static std::optional<SCWindow> resolveWindowIDToScWindow(std::uint32_t windowID);
    static SCDisplay findDisplayNamed(const std::string& name, std::optional<SCDisplay> orUse);
    static SCDisplay mainDisplay();

    // Starts capturing the display and returns its frame sequence at once; errors of the
    // start end the sequence. A capture still running is stopped first.
    // A recording below 60 frames a second may ask for fewer frames (`minimumFrameInterval`):
    // every grab costs a full read of the display, here and in the X server.
    CapturedFrameSequence startAsyncStream(const SCDisplay& display,
                                           std::optional<platform::MediaTime> minimumFrameInterval = std::nullopt);
    // The same for one window (the picker and the window capture of the tools).
    CapturedFrameSequence startAsyncStream(const SCWindow& window);
    // Feeds every frame into the adapter; returns when the sequence ends, throws its error.
    void startRenderedStream_BLOCKING_CALL(const SCDisplay& display, RenderedStreamAdapter& adapter);
    void pause(bool pause);
    // Stops the stream and ends the sequence normally. Safe to call again.
    void stop();

    // For tests and the benchmark.
    std::optional<platform::StreamStatistics> streamStatistics() const;
    std::optional<platform::StreamConfiguration> streamConfiguration() const;

    // Where the content and the streams come from; the DISPLAY of the environment by default.
    static void setDisplayName(std::optional<std::string> name);

private:
    CaptureSystem(bool fpsLogging, bool periodicLogging);
    CapturedFrameSequence startCapture(platform::CaptureFilter filter, platform::StreamConfiguration config,
                                       std::string description, std::optional<CaptureError> refusal);
    // What the capture thread touches per frame. The thread holds this, never the capture
    // system itself, so the system is never released (and its stream never joined) there.
    struct FrameLog {
        std::shared_ptr<FPSCounter> fpsCounter;
        bool periodicLogging = false;
        std::atomic<std::int64_t> lastFrameCountOutput{0};
        void internalLogging(const CapturedFrame& frame);
    };
    std::shared_ptr<FrameLog> frameLog_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::DisplayStream> stream_;
    std::optional<CapturedFrameSequence::Feed> continuation_;
};

class RenderedStreamObservable;

// A display capture for the library's own diagnostic views: the capture system, its
// adapter and an observable over that adapter.
class QTR_VIDEO2_EXPORT CaptureSystemObservable {
public:
    CaptureSystemObservable(bool fpsLogging, bool periodicLogging);
    ~CaptureSystemObservable();
    const std::shared_ptr<FPSCounter>& fpsCounter() const { return captureSystem_->fpsCounter(); }
    std::shared_ptr<RenderedStreamObservable> renderingObservable;
    const std::shared_ptr<CaptureSystem>& captureSystem() const { return captureSystem_; }

    // Returns at once; captures the screen's display into the adapter on a thread of its own.
    void startAsRenderedStream(SendableScreen screen);
    void stopRenderedStream();
    void pause(bool pause) { captureSystem_->pause(pause); }

private:
    std::shared_ptr<RenderedStreamAdapter> renderedStreamAdapter_;
    std::shared_ptr<CaptureSystem> captureSystem_;
    std::thread feeder_;
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace qtr
