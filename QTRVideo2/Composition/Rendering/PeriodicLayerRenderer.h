// The driver between the composition and everything that shows or records its pictures.
// Render requests (numbers) are throttled to the rate cap (1 to 63 a second), only the
// newest waiting request is kept, and a frame loop renders one frame per request that gets
// through: render, publish to the previews, hand the texture to every texture sink
// (TextureSinks.h), announce completion, record statistics. In periodic mode a timer issues the requests at the frame rate.
//
// Threads:
// - Control (the use... calls, updateExistingRenderSettings, resetRenderTimer,
//   setMaxRenderFPS, stopRendering): the owner's thread, one call at a
//   time. `timer_` is touched only by these calls and is not guarded.
// - Requests (renderingRequests().send, makeAnotherRenderFrame) from any thread. The
//   throttle and the periodic timer run on the options' scheduler (default: the request
//   queue "com.qtr.frame.render.a.frame").
// - Frames (render, publish, renderComplete, statistics) on the frame loop (default: the
//   serial queue "com.qtr.plr.actor" of the options' actor factory), or while a frame grid runs on its clock thread
//   ("qtr-render-clock"): subscribers of metalTexturePublisher() and renderComplete() and
//   the texture sinks are called there, one frame at a time (`frameMutex_`). The grid's
//   pictures may come out one slot late (a backend that reads back one frame late); the
//   last one goes out when the grid ends.
// - Texture sinks are added and removed from any thread (TextureSinks.h).
// - The getters, counters and flags: any thread.
// `mutex_` guards the members below it up to the atomics; each Pipeline's own mutex guards
// its one-deep buffer of the newest request. LayerRenderer guards its own state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <thread>
#include <mutex>
#include <optional>
#include <string>

// The reactive kit names a variable `emit`, which Qt's headers define as a keyword macro:
// the kit comes first.
#include "QTRShared2/Runtime/Executor.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Timing/NamedClock.h"

#include "QTRVideo2/ColourTesting/PixelCounter.h"
#include "QTRVideo2/Composition/Rendering/TextureSinks.h"
#include "QTRVideo2/Metal/LayerRenderer.h"
#include "QTRVideo2/Metal/MetalTextureWrapper.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {

class ActorFactory;

enum class RenderMode { off, manually, periodically };

class QTR_VIDEO2_EXPORT PeriodicLayerRenderer : public NamedClockOwner, public std::enable_shared_from_this<PeriodicLayerRenderer> {
public:
    struct Options {
        // Time and later work of the throttle (tests: a VirtualTimeScheduler). Default: the
        // request queue with the host clock.
        std::shared_ptr<rx::Scheduler> scheduler;
        // Where the frame loop runs (tests: a hand-pumped executor). Default: the serial queue
        // "com.qtr.plr.actor" of `actors`.
        std::shared_ptr<Executor> frameLoop;
        // Where the default frame loop and the named clock's actor come from. Default: the
        // process default.
        std::shared_ptr<ActorFactory> actors;
        platform::CompositorOptions compositor;  // the backend choice (automatic by default)
        // Where "letNilTexturesThroughRenderPath" is read. Default: the standard defaults.
        UserDefaults* defaults = nullptr;
        // Runs around each render of the frame grid, on the grid's thread (the owner's tracing,
        // say); it must call the render it is handed, once. Default: the render alone.
        std::function<void(const std::function<void()>& render)> aroundGridRender;
    };

    static std::shared_ptr<PeriodicLayerRenderer> make(Options options);
    static std::shared_ptr<PeriodicLayerRenderer> make() { return make(Options{}); }
    ~PeriodicLayerRenderer() override;

    static const std::string stat_CARender_SkipCount;  // "CARender Skips"
    static const std::string stat_CARenderTime_ms;     // "CARender"
    static constexpr const char* kLetNilTexturesKey = "letNilTexturesThroughRenderPath";

    // What previews subscribe to; none is sent when rendering stops.
    rx::Publisher<std::optional<MetalTextureWrapper>> metalTexturePublisher() const { return textures_.publisher(); }
    rx::PassthroughSubject<std::int64_t>& renderingRequests() { return renderingRequests_; }
    rx::PassthroughSubject<std::int64_t>& postThrottleRenderingRequests() { return postThrottle_; }
    rx::PassthroughSubject<std::int64_t>& renderComplete() { return renderComplete_; }
    LayerRenderer& layerRenderer() { return layerRenderer_; }

    void useLayerDoNotRenderAutomatically(const platform::LayerRef& layer, const VideoRenderSettings& settings,
                                          double saveInterval, int maxTextures);
    void useLayerAndRenderAtSpecifiedRate(const platform::LayerRef& layer, const VideoRenderSettings& settings,
                                          double saveInterval);
    void updateExistingRenderSettings(const VideoRenderSettings& settings, const std::optional<std::string>& context);
    // Replaces the periodic timer; a frame rate that is not a positive number gets none.
    void resetRenderTimer(const VideoRenderSettings& settings);
    void makeAnotherRenderFrame();
    MetalTextureRef nextRenderFrame(std::int64_t frameNumber, std::optional<std::int64_t> frameTime = std::nullopt);

    // The fixed frame grid of a recording: a thread of its own renders slot k at the grid's
    // start (now) + k / fps on the host clock, sleeping until each slot's absolute time, and
    // every texture carries its slot's time (MetalTexture::frameTime), so a render that runs
    // late is still stamped on the grid; a late render costs no slot (see FrameGrid). While it
    // runs, it is the only source of frames: requests through the throttle are dropped. At
    // each slot it first asks the display streams for their pictures (platform::FrameRequests)
    // and waits for them up to 0.7 of a slot, so the slot shows the screen at its own time. A
    // rate that is not a positive finite number starts nothing. Starting again replaces it.
    void startFrameGrid(double fps);
    // Ends the grid; the render in progress (if any) is finished first (waiting up to a
    // second), unless this is called from that render.
    void stopFrameGrid();
    bool frameGridRunning() const;
    struct FrameGridCounts {
        std::int64_t rendered = 0;  // slots rendered
        std::int64_t late = 0;      // slots rendered after the next slot was due
        std::int64_t skipped = 0;   // slots given up
    };
    // The running grid's counts, or the last one's.
    FrameGridCounts frameGridCounts() const;
    // Every rendered texture goes to each sink after the previews have it; after
    // removeTextureSink returns the sink gets no further call.
    TextureSinks::Token addTextureSink(std::weak_ptr<TextureSink> sink, std::string name);
    void removeTextureSink(TextureSinks::Token token);
    TextureSinks::Counts textureSinkCounts(TextureSinks::Token token) const { return sinks_.counts(token); }
    void stopRendering();

    double maxRenderFPS() const;
    // A different value (NaN always counts as different) rebuilds the request pipeline.
    void setMaxRenderFPS(double fps);
    // The cap in force: clamped to 1...63, NaN gives 1.
    static double clampedRate(double fps);

    RenderMode mode() const;
    std::optional<VideoRenderSettings> settings() const;
    std::int64_t lastRequestedFrameNumber() const { return lastRequested_.load(); }
    std::int64_t lastRenderedFrameNumber() const { return lastRendered_.load(); }
    std::int64_t renderRequestListenIteration() const { return iteration_.load(); }
    // Requests dropped by the throttle or the one-deep buffer, summed over every frame.
    std::int64_t skippedRequests() const { return skipped_.load(); }
    std::int64_t publishedFrames() const { return published_.load(); }

    std::atomic<bool> forceDisableRendering{false};
    std::atomic<bool> checkForBlankFrames{false};
    std::atomic<bool> saveBlankFramesToDesktopPLR{false};
    bool emitMetalStats() const { return layerRenderer_.emitMetalStats(); }
    void setEmitMetalStats(bool on) { layerRenderer_.setEmitMetalStats(on); }

    // The share of opaque-black pixels above which a frame counts as blank.
    static constexpr double kBlankRatio = 0.08;
    // The share of pixels the pixel counter finds close to opaque black.
    static double blackPixelRatio(const platform::PixelBuffer& pixels);
    // The folder of diagnostic PNGs: the XDG desktop folder (else ~/Desktop) + "/PLR".
    static std::string diagnosticsFolder();

private:
    explicit PeriodicLayerRenderer(Options options);
    void listenToRenderingRequests();
    void processFrame(std::int64_t n, std::optional<std::int64_t> frameTime = std::nullopt);
    // Hands out the grid's picture still on its way (the grid thread, as it ends).
    void finishLateFrame();
    // Publishes a rendered frame, hands it to the sinks and announces it (under frameMutex_).
    void deliver(std::int64_t n, const MetalTextureRef& texture, std::int64_t startNs, bool markProcessed);
    void checkBufferForColor(const MetalTextureRef& texture);
    bool isTimeToSave();
    void saveCurrentTextureToPNGOnDesktop(const MetalTextureRef& texture, const std::string& name);

    struct Pipeline;
    struct Grid;
    Options options_;
    std::shared_ptr<SerialQueue> renderFrameQueue_;
    LayerRenderer layerRenderer_;
    rx::PassthroughSubject<std::int64_t> renderingRequests_;
    rx::PassthroughSubject<std::int64_t> postThrottle_;
    rx::PassthroughSubject<std::int64_t> renderComplete_;
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> textures_;

    Timer timer_;  // control thread only

    const std::string logID_;
    TextureSinks sinks_;

    mutable std::mutex mutex_;  // guards pipeline_ ... maxRenderFPS_
    std::shared_ptr<Pipeline> pipeline_;
    RenderMode mode_ = RenderMode::off;
    std::optional<VideoRenderSettings> settings_;
    double saveInterval_ = 0;
    std::optional<double> lastSaveTime_;
    double maxRenderFPS_ = 30;

    // Any thread; lastProcessed_ is written on the frame loop only.
    std::atomic<std::int64_t> lastRequested_{0};
    std::atomic<std::int64_t> lastRendered_{0};
    std::atomic<std::int64_t> lastProcessed_{0};
    std::atomic<std::int64_t> iteration_{0};
    std::atomic<std::int64_t> skipped_{0};
    std::atomic<std::int64_t> published_{0};

    std::optional<PixelCounter> counter_;  // under frameMutex_
    // The grid's request whose picture is still on its way (under frameMutex_).
    struct LateRequest {
        std::int64_t n = 0;
        std::optional<std::int64_t> frameTime;
    };
    std::optional<LateRequest> lateRequest_;

    std::mutex frameMutex_;  // one frame at a time, from the frame loop or the grid
    mutable std::mutex gridMutex_;
    std::shared_ptr<Grid> grid_;  // under gridMutex_
};

}  // namespace qtr
