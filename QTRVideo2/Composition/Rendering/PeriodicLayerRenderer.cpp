#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"
#include "QTRVideo2/Capture2/V2Logging.h"
#include "QTRVideo2/Composition/Rendering/FrameGrid.h"
#include "platform/screencapture/FrameRequests.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <utility>

#include <pthread.h>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Timing/MediaClock.h"
#include "QTRShared2/Utils/ProcessInfo.h"
#include "QTRShared2/Utils/Statistics.h"
#include "platform/desktop/XdgDirs.h"
#include "platform/layertree/LayerAnimation.h"

namespace qtr {

namespace {
using V2Logging::rendering;

std::string formatShortest(double v) { return fmt::format("{}", v); }

// The factory's one frame-loop executor when none is given, as one actor serves all its
// renderers. It keeps the factory, whose queue it is, alive.
std::shared_ptr<Executor> sharedFrameLoop(const std::shared_ptr<ActorFactory>& actors) {
    return std::shared_ptr<Executor>(actors, &actors->actor("com.qtr.plr.actor"));
}
}  // namespace

const std::string PeriodicLayerRenderer::stat_CARender_SkipCount = "CARender Skips";
const std::string PeriodicLayerRenderer::stat_CARenderTime_ms = "CARender";

// One build of the request pipeline: its subscription and the one-deep buffer of the
// newest request that passed the throttle.
struct PeriodicLayerRenderer::Pipeline {
    std::int64_t iteration = 0;
    std::mutex mutex;
    std::optional<std::int64_t> newest;
    bool draining = false;
    bool finished = false;
    rx::Cancellable subscription;
};

// A running frame grid: its thread and what the thread shares with the renderer. The thread
// holds this and a weak reference to the renderer, so the renderer may go first.
struct PeriodicLayerRenderer::Grid {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;      // under mutex
    bool finished = false;  // under mutex: the thread has left its loop
    std::thread thread;
    std::atomic<std::int64_t> rendered{0};
    std::atomic<std::int64_t> late{0};
    std::atomic<std::int64_t> skipped{0};

    static void run(std::shared_ptr<Grid> g, std::weak_ptr<PeriodicLayerRenderer> weak, double fps) {
        pthread_setname_np(pthread_self(), "qtr-render-clock");
        struct Leaving {
            Grid& g;
            ~Leaving() {
                {
                    std::lock_guard<std::mutex> lock(g.mutex);
                    g.finished = true;
                }
                g.wake.notify_all();
            }
        } leaving{*g};
        FrameGrid grid(monotonicNanoseconds(), fps);
        // The display streams take their pictures when a slot asks for them, so a slot shows
        // the screen at its own time; the render waits for them up to 0.7 of a slot. (Half a
        // slot left a capture thread on a busy machine behind three times as often, which
        // repeats the picture before; the rest of the slot is the render's.)
        platform::FrameRequests::Lead lead(platform::FrameRequests::shared());
        const auto patience = static_cast<std::int64_t>(0.7e9 / fps);
        [&] {
            for (;;) {
                {
                    std::unique_lock<std::mutex> lock(g->mutex);
                    for (;;) {
                        if (g->stop) return;
                        const std::int64_t due = grid.nextDue();
                        if (monotonicNanoseconds() >= due) break;
                        // An absolute wait on the monotonic clock: a late wake-up does not
                        // move the slots after it.
                        g->wake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due)));
                    }
                }
                const auto slot = grid.take(monotonicNanoseconds());
                if (!slot) continue;
                lead.ask(monotonicNanoseconds() + patience);
                {
                    auto self = weak.lock();
                    if (!self) return;
                    const auto render = [&] { self->processFrame(++self->lastRequested_, slot->time); };
                    if (self->options_.aroundGridRender)
                        self->options_.aroundGridRender(render);
                    else
                        render();
                }
                g->rendered.store(grid.taken());
                g->late.store(grid.late());
                g->skipped.store(grid.skipped());
            }
        }();
        // The last slot's picture may still be on its way (a backend that reads back one
        // frame late): it goes out before the grid counts as ended.
        if (auto self = weak.lock()) self->finishLateFrame();
    }
};

std::shared_ptr<PeriodicLayerRenderer> PeriodicLayerRenderer::make(Options options) {
    return std::shared_ptr<PeriodicLayerRenderer>(new PeriodicLayerRenderer(std::move(options)));
}

PeriodicLayerRenderer::PeriodicLayerRenderer(Options options)
    : NamedClockOwner(QUuid::createUuid(), options.actors),
      options_(std::move(options)),
      renderFrameQueue_(std::make_shared<SerialQueue>("com.qtr.frame.render.a.frame")),
      layerRenderer_(options_.compositor),
      logID_(namedClockOwnerID().toString(QUuid::WithoutBraces).toUpper().toStdString()) {
    if (!options_.scheduler) options_.scheduler = rx::executorScheduler(*renderFrameQueue_);
    options_.actors = ActorFactory::keptOrDefault(std::move(options_.actors));
    if (!options_.frameLoop) options_.frameLoop = sharedFrameLoop(options_.actors);
    if (!options_.defaults) options_.defaults = &UserDefaults::standard();
}

PeriodicLayerRenderer::~PeriodicLayerRenderer() {
    stopFrameGrid();
    timer_.cancel();
    std::shared_ptr<Pipeline> pipeline;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pipeline = std::move(pipeline_);
    }
    if (pipeline) {
        pipeline->subscription.cancel();
        std::lock_guard<std::mutex> lock(pipeline->mutex);
        pipeline->finished = true;
    }
}

double PeriodicLayerRenderer::clampedRate(double fps) {
    if (std::isnan(fps)) return 1;
    return std::clamp(fps, 1.0, 63.0);
}

double PeriodicLayerRenderer::maxRenderFPS() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxRenderFPS_;
}

void PeriodicLayerRenderer::setMaxRenderFPS(double fps) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool changed = std::isnan(fps) || std::isnan(maxRenderFPS_) || fps != maxRenderFPS_;
        maxRenderFPS_ = fps;
        if (!changed) return;
    }
    listenToRenderingRequests();
}

RenderMode PeriodicLayerRenderer::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

std::optional<VideoRenderSettings> PeriodicLayerRenderer::settings() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_;
}

void PeriodicLayerRenderer::listenToRenderingRequests() {
    std::shared_ptr<Pipeline> old;
    auto pipeline = std::make_shared<Pipeline>();
    double rate = 1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        old = std::move(pipeline_);
        rate = clampedRate(maxRenderFPS_);
        pipeline->iteration = ++iteration_;
        pipeline_ = pipeline;
    }
    if (old) {
        old->subscription.cancel();
        std::lock_guard<std::mutex> lock(old->mutex);
        old->finished = true;
        QTR_LOG_INFO(rendering(), "Cancelled PLR iteration (sub cancelled): {}", iteration_.load());
    }
    if (!clock()) startSetNamedClock(NamedClock("CA Renderer", MediaClock::hostTimeClock()));

    const auto interval = std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / rate));
    std::weak_ptr<PeriodicLayerRenderer> weak = weak_from_this();
    std::weak_ptr<Pipeline> weakPipeline = pipeline;
    auto frameLoop = options_.frameLoop;
    pipeline->subscription = renderingRequests_.publisher()
        .throttle(interval, options_.scheduler, true)
        .subscribe(rx::Observer<std::int64_t>{
            [weak, weakPipeline, frameLoop](const std::int64_t& n) {
                auto self = weak.lock();
                auto p = weakPipeline.lock();
                if (!self || !p) return;
                self->postThrottle_.send(n);
                {
                    // Only the newest request waits; an older one still waiting is dropped.
                    std::lock_guard<std::mutex> lock(p->mutex);
                    if (p->finished) return;
                    p->newest = n;
                    if (p->draining) return;
                    p->draining = true;
                }
                frameLoop->post([weak, p] {
                    for (;;) {
                        std::int64_t next = 0;
                        {
                            std::lock_guard<std::mutex> lock(p->mutex);
                            if (p->finished || !p->newest) {
                                p->draining = false;
                                if (p->finished)
                                    QTR_LOG_INFO(rendering(), "Finished PLR.listenToRenderingRequests iteration: {}", p->iteration);
                                return;
                            }
                            next = *std::exchange(p->newest, std::nullopt);
                        }
                        auto self = weak.lock();
                        if (!self) return;
                        self->processFrame(next);
                    }
                });
            },
            [weak](rx::Completion) {
                if (auto self = weak.lock())
                    QTR_LOG_INFO(rendering(), "Completing PLR iteration (completion): {} ", self->iteration_.load());
            }});
}

void PeriodicLayerRenderer::processFrame(std::int64_t n, std::optional<std::int64_t> frameTime) {
    std::lock_guard<std::mutex> frameLock(frameMutex_);
    if (!frameTime && frameGridRunning()) {
        // The grid makes every frame while it runs; a frame off the grid would land between
        // two of its slots.
        ++skipped_;
        return;
    }
    if (n > 0) {
        const std::int64_t d = n - lastProcessed_.load();
        if (d > 0) {
            skipped_ += d - 1;
            StatisticsBridge::addStatAsync(stat_CARender_SkipCount, static_cast<double>(d));
        }
    }
    const auto startNs = monotonicNanoseconds();
    if (frameTime) {
        // A slot of the grid: its picture may come out with the next slot (a backend that
        // reads back one frame late), and the picture of the slot before may come out now.
        if (n > 0) lastProcessed_.store(n);
        if (forceDisableRendering.load()) return;
        if (!layerRenderer_.readyToRender()) {
            QTR_LOG_WARNING(rendering(), "{} : not ready to render", logID_);
            return;
        }
        const auto before = std::exchange(lateRequest_, LateRequest{n, frameTime});
        layerRenderer_.renderLayerTreeLate(frameTime, [&](const MetalTextureRef& texture) {
            const bool current = texture->frameTime() == frameTime;
            if (current) lateRequest_.reset();
            deliver(current || !before ? n : before->n, texture, startNs, false);
        });
        return;
    }
    MetalTextureRef texture = nextRenderFrame(n, frameTime);
    if (!texture && !options_.defaults->boolForKey(kLetNilTexturesKey)) {
        QTR_LOG_WARNING(rendering(), "Got nil from nextRenderFrame, no texture, skipping frame");
        return;
    }
    deliver(n, texture, startNs, true);
}

void PeriodicLayerRenderer::finishLateFrame() {
    std::lock_guard<std::mutex> frameLock(frameMutex_);
    const auto startNs = monotonicNanoseconds();
    const auto request = std::exchange(lateRequest_, std::nullopt);
    layerRenderer_.finishLateFrames([&](const MetalTextureRef& texture) {
        deliver(request ? request->n : lastRequested_.load(), texture, startNs, false);
    });
}

void PeriodicLayerRenderer::deliver(std::int64_t n, const MetalTextureRef& texture, std::int64_t startNs,
                                    bool markProcessed) {
    const double start = static_cast<double>(startNs) / 1e9;
    MetalTextureWrapper item{start, texture};
    if (isTimeToSave() && texture) saveCurrentTextureToPNGOnDesktop(texture, "PLR_Texture");
    if (checkForBlankFrames.load() && texture) checkBufferForColor(texture);
    // The previews first: none of them waits behind a sink (a recording's writer).
    textures_.send(item);
    ++published_;
    if (texture) sinks_.handOver(texture);
    renderComplete_.send(n);
    std::int64_t seen = lastRendered_.load();
    while (n > seen && !lastRendered_.compare_exchange_weak(seen, n)) {
    }
    if (markProcessed && n > 0) lastProcessed_.store(n);
    StatisticsBridge::addStatAsync(stat_CARenderTime_ms, static_cast<double>(monotonicNanoseconds() - startNs) / 1e6);
}

MetalTextureRef PeriodicLayerRenderer::nextRenderFrame(std::int64_t, std::optional<std::int64_t> frameTime) {
    if (forceDisableRendering.load()) return nullptr;
    if (!layerRenderer_.readyToRender()) {
        QTR_LOG_WARNING(rendering(), "{} : not ready to render", logID_);
        return nullptr;
    }
    QTR_LOG_VERBOSE(rendering(), "{} : rendering", logID_);
    return layerRenderer_.renderLayerTreeToTexture(nullptr, frameTime);
}

void PeriodicLayerRenderer::makeAnotherRenderFrame() { renderingRequests_.send(++lastRequested_); }

void PeriodicLayerRenderer::startFrameGrid(double fps) {
    stopFrameGrid();
    if (!std::isfinite(fps) || fps <= 0) {
        QTR_LOG_ERROR(rendering(), "Frame grid refused: frame rate {} is not a positive number", fps);
        return;
    }
    auto grid = std::make_shared<Grid>();
    grid->thread = std::thread(&Grid::run, grid, weak_from_this(), fps);
    {
        std::lock_guard<std::mutex> lock(gridMutex_);
        grid_ = grid;
    }
    QTR_LOG_INFO(rendering(), "Frame grid started at {} fps", fps);
}

void PeriodicLayerRenderer::stopFrameGrid() {
    std::shared_ptr<Grid> grid;
    std::thread thread;
    {
        // One caller takes the thread; a second stop finds nothing left to do.
        std::lock_guard<std::mutex> lock(gridMutex_);
        if (!grid_ || !grid_->thread.joinable()) return;
        grid = grid_;
        thread = std::move(grid->thread);
    }
    bool finished = false;
    {
        std::unique_lock<std::mutex> lock(grid->mutex);
        grid->stop = true;
        grid->wake.notify_all();
        // From the grid's own render (its writer ending the recording, or the last reference
        // to this renderer going there) the thread ends by itself after that render. A render
        // that waits for the caller's own queue (a writer's actor stopping the grid) would
        // never end: after a second the thread is left to end by itself. It holds the
        // renderer only while it renders.
        if (thread.get_id() != std::this_thread::get_id())
            finished = grid->wake.wait_for(lock, std::chrono::seconds(1), [&] { return grid->finished; });
    }
    if (finished) {
        thread.join();
    } else {
        if (thread.get_id() != std::this_thread::get_id())
            QTR_LOG_WARNING(rendering(), "Frame grid: the render in progress did not end within a second; not waiting for it");
        thread.detach();
    }
    QTR_LOG_INFO(rendering(), "Frame grid stopped: {} slots rendered, {} late, {} skipped", grid->rendered.load(),
                 grid->late.load(), grid->skipped.load());
}

bool PeriodicLayerRenderer::frameGridRunning() const {
    std::lock_guard<std::mutex> lock(gridMutex_);
    if (!grid_) return false;
    std::lock_guard<std::mutex> inner(grid_->mutex);
    return !grid_->stop;
}

PeriodicLayerRenderer::FrameGridCounts PeriodicLayerRenderer::frameGridCounts() const {
    std::lock_guard<std::mutex> lock(gridMutex_);
    if (!grid_) return {};
    return {grid_->rendered.load(), grid_->late.load(), grid_->skipped.load()};
}

TextureSinks::Token PeriodicLayerRenderer::addTextureSink(std::weak_ptr<TextureSink> sink, std::string name) {
    return sinks_.add(std::move(sink), std::move(name));
}

void PeriodicLayerRenderer::removeTextureSink(TextureSinks::Token token) { sinks_.remove(token); }

namespace {
Size renderSizeOf(const VideoRenderSettings& settings) {
    const auto size = settings.targetFrameSize();
    return Size(size.width, size.height);
}
}  // namespace

void PeriodicLayerRenderer::useLayerDoNotRenderAutomatically(const platform::LayerRef& layer,
                                                              const VideoRenderSettings& settings, double saveInterval,
                                                              int maxTextures) {
    layerRenderer_.initializeRenderer(renderSizeOf(settings), layer, maxTextures);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        saveInterval_ = saveInterval;
        settings_ = settings;
        mode_ = RenderMode::manually;
    }
    QTR_LOG_INFO(rendering(), "starting rendering from: {}, not rendering automatically",
                 layer ? layer->name().value_or("(unnamed layer)") : std::string("(no layer)"));
    listenToRenderingRequests();
}

void PeriodicLayerRenderer::useLayerAndRenderAtSpecifiedRate(const platform::LayerRef& layer,
                                                             const VideoRenderSettings& settings, double saveInterval) {
    layerRenderer_.initializeRenderer(renderSizeOf(settings), layer, LayerRenderer::defaultMaxTexturesToAllocate);
    resetRenderTimer(settings);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        saveInterval_ = saveInterval;
        settings_ = settings;
        mode_ = RenderMode::periodically;
    }
    QTR_LOG_INFO(rendering(), "starting rendering from: {}, rendering using: {}",
                 layer ? layer->name().value_or("(unnamed layer)") : std::string("(no layer)"), settings.frameSizeAndRate());
    listenToRenderingRequests();
}

void PeriodicLayerRenderer::updateExistingRenderSettings(const VideoRenderSettings& settings,
                                                         const std::optional<std::string>& context) {
    QTR_LOG_INFO(rendering(), "Updated Periodic Layer Renderer to use: {}, {}", settings.frameSizeAndRate(),
                 context && !context->empty() ? "[context: " + *context + "]" : std::string());
    layerRenderer_.updateRenderer(renderSizeOf(settings), LayerRenderer::defaultMaxTexturesToAllocate, context);
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = settings;
}

void PeriodicLayerRenderer::resetRenderTimer(const VideoRenderSettings& settings) {
    timer_.cancel();
    const double fps = settings.targetFrameRate();
    if (!std::isfinite(fps) || fps <= 0) {
        // No timer with an infinite or zero interval.
        QTR_LOG_ERROR(rendering(), "Periodic rendering refused: frame rate {} is not a positive number", fps);
        return;
    }
    std::weak_ptr<PeriodicLayerRenderer> weak = weak_from_this();
    timer_ = Timer::repeating(*renderFrameQueue_, std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / fps)), [weak] {
        if (auto self = weak.lock()) self->renderingRequests_.send(self->lastRendered_.load() + 1);
    });
}

void PeriodicLayerRenderer::stopRendering() {
    stopFrameGrid();
    startSetNamedClock(std::nullopt);
    textures_.send(std::nullopt);
    timer_.cancel();
    layerRenderer_.cleanUp();
    std::shared_ptr<Pipeline> pipeline;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        mode_ = RenderMode::off;
        settings_.reset();
        pipeline = std::move(pipeline_);
    }
    if (pipeline) {
        pipeline->subscription.cancel();
        std::lock_guard<std::mutex> lock(pipeline->mutex);
        pipeline->finished = true;
        QTR_LOG_INFO(rendering(), "Cancelled PLR iteration (sub cancelled): {}", iteration_.load());
    }
}

bool PeriodicLayerRenderer::isTimeToSave() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (saveInterval_ == 0) return false;
    const double now = platform::hostTimeSeconds();
    // The last save moves only when a save happens, so saving repeats every interval.
    if (lastSaveTime_ && now - *lastSaveTime_ <= saveInterval_) return false;
    lastSaveTime_ = now;
    return true;
}

namespace {
constexpr RGBAColor kOpaqueBlack{0, 0, 0, 1};

double ratioOf(std::uint32_t count, const platform::PixelBuffer& pixels) {
    if (pixels.width() <= 0 || pixels.height() <= 0) return 0;
    return static_cast<double>(count) / (static_cast<double>(pixels.width()) * pixels.height());
}
}  // namespace

double PeriodicLayerRenderer::blackPixelRatio(const platform::PixelBuffer& pixels) {
    PixelCounter counter;
    return ratioOf(counter.countPixelsCloseToColor(pixels, kOpaqueBlack), pixels);
}

void PeriodicLayerRenderer::checkBufferForColor(const MetalTextureRef& texture) {
    const platform::PixelBuffer& pixels = *texture->pixels();
    if (!counter_) counter_.emplace();  // made on the first check; it keeps its mask between frames
    const double ratio = ratioOf(counter_->countPixelsCloseToColor(pixels, kOpaqueBlack), pixels);
    if (ratio <= kBlankRatio) return;
    if (!TestUtils::runningInTest())
        QTR_LOG_SEVERE(rendering(), "FRAME CHECK: Rendered frame has significant clear color: {}", formatShortest(ratio));
    if (saveBlankFramesToDesktopPLR.load()) saveCurrentTextureToPNGOnDesktop(texture, "Bad_Frame_" + formatShortest(ratio));
}

std::string PeriodicLayerRenderer::diagnosticsFolder() {
    // The user's desktop as every other folder of the user's is found (without HOME: the
    // account's home, never the root folder).
    return (platform::XdgDirs::userDir("DESKTOP") / "PLR").string();
}

void PeriodicLayerRenderer::saveCurrentTextureToPNGOnDesktop(const MetalTextureRef& texture, const std::string& name) {
    if (!texture) return;
    const std::string folder = diagnosticsFolder();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) {
        QTR_LOG_ERROR(rendering(), "Could not create folder: {}", folder);
        return;
    }
    const std::string path = folder + "/" + name + ".png";
    writeTexture(*texture, path);
    QTR_LOG_VERBOSE(rendering(), "Wrote {}", path);
}

}  // namespace qtr
