// Frames of one PipeWire video node (a screen-cast stream the portal opened for us), read on
// a PipeWire thread loop of the stream's own.
//
// The stream takes BGRx, BGRA, RGBx or RGBA in shared memory (memfd or plain pointers) and
// copies each frame it keeps once, into a buffer of a bounded pool of its own (red and blue
// swapped while copying for the RGB orders). The producer's damage regions become the
// sample's changedRects (none when it sends none: anywhere), summed over frames that were
// not delivered; its cursor metadata is drawn into the copy when the stream draws the
// pointer; a new size from the producer gives buffers of the new size. Frames are kept at
// most one per minimum frame interval; the others are given back to the producer at once.
// The format offered asks the producer for no more frames a second than that interval
// keeps (its max-framerate).
//
// The PipeWire loop never waits for the consumer: a kept frame goes to a delivery thread
// through a one-frame mailbox (a newer frame replaces one not yet delivered, counted as
// dropped), and that thread calls the handlers. The stop handler runs once, on that thread,
// when the stream ends by itself: PipeWire gone (`serviceUnavailable`, "PipeWire went
// away"), the node removed (`connectionLost`), a negotiation failure (a stream that offers
// only formats or memory we do not read is `unsupportedFormat`).
//
// Threads: the owner calls start(), stop(), setResting() and the setters (stop() also from a handler);
// setPaused(), statistics() and size() from any thread. `mutex_` guards the mailbox,
// statistics_, failure_ and the stop flags the delivery thread waits on; everything under
// "loop state" belongs to the PipeWire loop thread (or to the owner while the loop is locked).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/media/CaptureSample.h"
#include "platform/media/MediaTime.h"
#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"
#include "platform/screencapture/ScreenContent.h"

namespace qtr::platform {

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT PipeWireStreamOptions {
    // A connection to the PipeWire remote (from the portal's OpenPipeWireRemote); the stream
    // owns it. -1: the default remote of the environment.
    int fd = -1;
    std::uint32_t nodeID = 0;
    MediaTime minimumFrameInterval{1, 60};
    int queueDepth = 3;     // buffers the consumer may hold at once (1 to 8)
    int width = 0;          // output size; 0 keeps the stream's size
    int height = 0;
    bool drawsCursor = true;  // draw the pointer the producer sends as metadata
    // Where the source lies, in global points (the sample's screenRect); an empty size
    // takes the frame's size at `scale` pixels a point.
    CaptureRect screenRect;
    double scale = 1.0;
    std::string name = "Dovovo6 screen cast";
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT PipeWireStream {
public:
    using SampleHandler = std::function<void(const CaptureSampleRef&)>;
    using StopHandler = std::function<void(const ScreenCaptureError&)>;

    explicit PipeWireStream(PipeWireStreamOptions options);
    ~PipeWireStream();
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    // Set before start(); called on the delivery thread.
    void setSampleHandler(SampleHandler handler);
    void setStopHandler(StopHandler handler);

    // Connects and asks for the node's frames; returns once PipeWire has answered (bounded).
    // Throws ScreenCaptureError: serviceUnavailable when PipeWire cannot be reached.
    void start();
    // Disconnects and joins both threads. Idempotent; from a handler it only asks.
    void stop();
    void setPaused(bool paused);
    // A resting stream asks the producer for nothing (its node is inactive, so the producer
    // makes no frames for it) until it is woken, once it has delivered its first frame; the
    // first frame after a rest carries no changed areas. May be set before start().
    void setResting(bool resting);
    // Ends the stream as one that stopped by itself, with `error` (the session that carried
    // it was closed): the stop handler gets it on the delivery thread, unless it already ended.
    void endWith(const ScreenCaptureError& error) { fail(error); }
    bool isRunning() const { return running_.load(); }

    // Whether the session's PipeWire daemon takes a connection now (its socket answers).
    static bool daemonReachable();

    StreamStatistics statistics() const;
    // The producer's frame size, once agreed (0 before).
    std::pair<int, int> size() const;
    // This consumer's own node, once connected (tests link it by hand).
    std::uint32_t consumerNodeID() const;

    struct Loop;  // the PipeWire side (PipeWireStream.cpp)

private:
    friend struct Loop;
    void post(std::shared_ptr<CaptureSample> sample);
    void fail(ScreenCaptureError error);
    void deliver();
    void stopLocked();
    void applyRestLocked();  // with the loop locked

    PipeWireStreamOptions options_;
    SampleHandler sampleHandler_;
    StopHandler stopHandler_;
    std::unique_ptr<Loop> loop_;

    mutable std::mutex mutex_;  // guards mailbox_, failure_, statistics_, quit_
    std::condition_variable wake_;
    CaptureSampleRef mailbox_;
    std::optional<ScreenCaptureError> failure_;
    StreamStatistics statistics_;
    bool quit_ = false;

    std::mutex lifecycle_;  // serialises start() and stop()
    std::thread delivery_;
    std::atomic<std::thread::id> deliveryThread_{};
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> resting_{false};
    std::atomic<bool> delivered_{false};  // a frame reached the sample handler since start()
};

}  // namespace qtr::platform
