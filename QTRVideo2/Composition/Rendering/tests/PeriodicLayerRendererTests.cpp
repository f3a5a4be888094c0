#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <filesystem>
#include <thread>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"
#include "QTRVideo2/Composition/Rendering/PeriodicLayerRenderer.h"
#include "QTRShared2/Runtime/Executor.h"
#include "platform/screencapture/FrameRequests.h"
#include "platform/layertree/Layer.h"
#include "QTRShared2/Runtime/tests/DataFileFixtures.h"

using namespace qtr;
using namespace std::chrono_literals;
using platform::Color;
using platform::Layer;
using platform::LayerRef;

namespace {

LayerRef scene(double w, double h) {
    auto root = Layer::make("root");
    root->setFrame(Rect(0, 0, w, h));
    root->setBackgroundColor(Color::white());
    return root;
}

VideoRenderSettings settings(double w, double h, double fps) { return VideoRenderSettings("test", Size(w, h), fps); }

// A renderer on a hand-moved clock and a hand-pumped frame loop.
struct ManualRig {
    std::shared_ptr<rx::VirtualTimeScheduler> clock = std::make_shared<rx::VirtualTimeScheduler>();
    std::shared_ptr<TestMainQueue> loop = std::make_shared<TestMainQueue>();
    std::shared_ptr<PeriodicLayerRenderer> renderer;
    std::vector<std::int64_t> completed;
    // What each publication held: none, a wrapper without a texture, or the texture's width.
    // Textures are not kept: holding them would exhaust the renderer's heap.
    std::vector<int> published;
    rx::CancellableSet subscriptions;
    // A folder of the rig's own, removed after the defaults (which write their file as they go).
    qtr::testing::TempDir defaultsDir{"plr-defaults"};
    UserDefaults defaults{defaultsDir.path / "defaults.json"};

    ManualRig() {
        PeriodicLayerRenderer::Options options;
        options.defaults = &defaults;
        options.scheduler = clock;
        options.frameLoop = loop;
        options.compositor.backend = platform::CompositorBackend::cpu;
        renderer = PeriodicLayerRenderer::make(options);
        subscriptions.insert(renderer->renderComplete().sink([this](const std::int64_t& n) { completed.push_back(n); }));
        subscriptions.insert(
            renderer->metalTexturePublisher().sink([this](const std::optional<MetalTextureWrapper>& w) {
                published.push_back(!w ? -1 : w->texture ? w->texture->width() : 0);
            }));
    }
    void advance(std::chrono::nanoseconds d) {
        clock->advance(d);
        loop->runUntilIdle();
    }
};

}  // namespace

TEST(PeriodicLayerRenderer, RateCapIsClamped) {
    struct Case {
        double cap, rate;
    };
    for (auto c : {Case{0, 1}, Case{-3, 1}, Case{NAN, 1}, Case{30, 30}, Case{63, 63}, Case{120, 63}, Case{INFINITY, 63}})
        EXPECT_EQ(PeriodicLayerRenderer::clampedRate(c.cap), c.rate) << c.cap;
}

TEST(PeriodicLayerRenderer, ThrottlesToTheCapKeepingTheNewest) {
    ManualRig rig;
    auto& r = *rig.renderer;
    r.setMaxRenderFPS(30);  // unchanged: no pipeline
    EXPECT_EQ(r.renderRequestListenIteration(), 0);
    r.setMaxRenderFPS(24);
    EXPECT_EQ(r.renderRequestListenIteration(), 1);
    r.setMaxRenderFPS(30);

    auto root = scene(64, 48);
    r.useLayerDoNotRenderAutomatically(root, settings(64, 48, 30), 0, 4);
    EXPECT_EQ(r.mode(), RenderMode::manually);
    r.makeAnotherRenderFrame();
    r.makeAnotherRenderFrame();
    r.makeAnotherRenderFrame();
    rig.advance(0ms);
    EXPECT_EQ(rig.completed, (std::vector<std::int64_t>{1}));
    rig.advance(40ms);
    EXPECT_EQ(rig.completed, (std::vector<std::int64_t>{1, 3}));  // 2 was replaced by 3
    EXPECT_EQ(r.skippedRequests(), 1);
    EXPECT_EQ(r.lastRenderedFrameNumber(), 3);
    EXPECT_EQ(rig.published, (std::vector<int>{64, 64}));

    // A flood: 20 requests every millisecond for one second gives at most cap + 1 frames
    // and never more than one waiting request.
    rig.completed.clear();
    for (int ms = 0; ms < 1000; ++ms) {
        for (int i = 0; i < 20; ++i) r.makeAnotherRenderFrame();
        rig.advance(1ms);
    }
    EXPECT_GE(rig.completed.size(), 29u);
    EXPECT_LE(rig.completed.size(), 31u);
    EXPECT_LE(rig.clock->pendingCount(), 1u);
    EXPECT_EQ(r.lastRenderedFrameNumber(), rig.completed.back());

    r.stopRendering();
    EXPECT_EQ(r.mode(), RenderMode::off);
    ASSERT_FALSE(rig.published.empty());
    EXPECT_EQ(rig.published.back(), -1);  // none at stop
    const auto before = rig.completed.size();
    r.makeAnotherRenderFrame();
    rig.advance(100ms);
    EXPECT_EQ(rig.completed.size(), before);  // the pipeline is gone
}

TEST(PeriodicLayerRenderer, NotReadyDisabledAndFailedSetUp) {
    ManualRig rig;
    auto& r = *rig.renderer;
    r.setMaxRenderFPS(24);  // a pipeline before any set-up
    r.makeAnotherRenderFrame();
    rig.advance(0ms);
    EXPECT_TRUE(rig.completed.empty());  // not ready: nothing published
    EXPECT_EQ(r.lastRenderedFrameNumber(), 0);

    rig.defaults.set(PeriodicLayerRenderer::kLetNilTexturesKey, true);
    r.makeAnotherRenderFrame();
    rig.advance(100ms);
    rig.defaults.set(PeriodicLayerRenderer::kLetNilTexturesKey, false);
    ASSERT_EQ(rig.completed, (std::vector<std::int64_t>{2}));
    EXPECT_EQ(rig.published.back(), 0);  // a wrapper without a texture

    // A set-up that fails leaves the mode and settings alone.
    EXPECT_ANY_THROW(r.useLayerDoNotRenderAutomatically(scene(8, 8), settings(0, 0, 30), 0, 4));
    EXPECT_EQ(r.mode(), RenderMode::off);
    EXPECT_FALSE(r.settings());

    auto root = scene(16, 16);
    r.useLayerDoNotRenderAutomatically(root, settings(16, 16, 30), 0, 4);
    r.forceDisableRendering = true;
    r.makeAnotherRenderFrame();
    rig.advance(100ms);
    EXPECT_EQ(rig.completed.size(), 1u);
    r.forceDisableRendering = false;
    EXPECT_TRUE(r.nextRenderFrame(0));

    // A periodic timer needs a positive frame rate.
    r.resetRenderTimer(settings(16, 16, 0));
    r.resetRenderTimer(settings(16, 16, NAN));
    r.stopRendering();
    r.stopRendering();  // twice is harmless
    EXPECT_EQ(r.mode(), RenderMode::off);
}

TEST(PeriodicLayerRenderer, BlankFramesAreCountedAndSaved) {
    auto pixels = platform::PixelBuffer::create(100, 100);
    pixels->fillBGRA(255, 255, 255, 255);
    for (int i = 0; i < 801; ++i) {
        std::uint8_t* p = pixels->data() + (i / 100) * pixels->stride() + (i % 100) * 4;
        p[0] = p[1] = p[2] = 0;
    }
    EXPECT_DOUBLE_EQ(PeriodicLayerRenderer::blackPixelRatio(*pixels), 0.0801);
    pixels->data()[4 * 800] = 255;  // 800 black pixels now
    EXPECT_DOUBLE_EQ(PeriodicLayerRenderer::blackPixelRatio(*pixels), 0.08);
    // The pixel counter's rule: within 5 % of each component counts as black, farther does not.
    pixels->data()[4 * 800] = pixels->data()[4 * 800 + 1] = pixels->data()[4 * 800 + 2] = 12;
    EXPECT_DOUBLE_EQ(PeriodicLayerRenderer::blackPixelRatio(*pixels), 0.0801);
    pixels->data()[4 * 800] = 14;
    EXPECT_DOUBLE_EQ(PeriodicLayerRenderer::blackPixelRatio(*pixels), 0.08);

    const auto home = std::filesystem::temp_directory_path() / ("plr-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    EXPECT_EQ(PeriodicLayerRenderer::diagnosticsFolder(), home.string() + "/Desktop/PLR");

    // 100 x 100 canvas, a black bar of 9 x 89 = 801 pixels on white: the frame is blank.
    ManualRig rig;
    auto& r = *rig.renderer;
    auto root = scene(100, 100);
    auto bar = Layer::make("bar");
    bar->setFrame(Rect(0, 0, 9, 89));
    bar->setBackgroundColor(Color::black());
    root->addSublayer(bar);
    r.checkForBlankFrames = true;
    r.saveBlankFramesToDesktopPLR = true;
    r.useLayerDoNotRenderAutomatically(root, settings(100, 100, 30), 5, 4);
    r.makeAnotherRenderFrame();
    rig.advance(0ms);
    ASSERT_EQ(rig.completed.size(), 1u);  // published all the same
    EXPECT_TRUE(std::filesystem::exists(home / "Desktop/PLR/Bad_Frame_0.0801.png"));
    EXPECT_TRUE(std::filesystem::exists(home / "Desktop/PLR/PLR_Texture.png"));  // first frame of the save interval
    std::filesystem::remove_all(home);
}

TEST(PeriodicLayerRenderer, RealRendererAtCap30PublishesAbout60FramesIn2Seconds) {
    auto renderer = PeriodicLayerRenderer::make();
    std::atomic<int> frames{0};
    auto sub = renderer->renderComplete().sink([&](const std::int64_t&) { ++frames; });
    auto root = scene(640, 360);
    auto box = Layer::make("box");
    box->setFrame(Rect(100, 100, 200, 100));
    box->setBackgroundColor(Color::rgba8(0, 128, 255));
    box->setCornerRadius(12);
    root->addSublayer(box);
    renderer->setMaxRenderFPS(30);
    // Requests at 60 a second; the cap lets about 30 a second through.
    const auto start = std::chrono::steady_clock::now();
    renderer->useLayerAndRenderAtSpecifiedRate(root, settings(640, 360, 60), 0);
    // The real timer's pacing is what is measured: two seconds of it.
    std::this_thread::sleep_for(2s);
    renderer->stopRendering();
    const int published = frames.load();
    // The sleep may overrun on a loaded machine: judge against the time that passed.
    const auto periods = static_cast<int>((std::chrono::steady_clock::now() - start) * 30 / 1s);
    EXPECT_LT(periods, 120) << "the test thread overslept too far to judge";
    EXPECT_GE(published, periods * (qtr::testing::kInstrumentedBuild ? 6 : 8) / 10) << periods;
    EXPECT_LE(published, periods + 1) << periods;
    EXPECT_EQ(renderer->mode(), RenderMode::off);
}

namespace {
// Records the slot time of every texture the renderer hands over; one render (counted from
// 1) may take long, and one may stop the grid from inside the render.
struct GridDelegate final : TextureSink {
    std::mutex mutex;
    std::vector<std::optional<std::int64_t>> times;
    int slowRender = 0;
    std::chrono::milliseconds slowFor{0};
    int stopAt = 0;
    int holdAt = 0;  // this render waits until `release`
    std::atomic<bool> holding{false}, release{false};
    std::weak_ptr<PeriodicLayerRenderer> renderer;
    std::function<void(std::size_t)> onRender;  // with the render's number
    void didRenderTexture(const MetalTextureRef& texture) override {
        std::size_t n = 0;
        {
            std::lock_guard lock(mutex);
            times.push_back(texture->frameTime());
            n = times.size();
        }
        if (onRender) onRender(n);
        // A render that really takes long: the grid's slots are on the real clock.
        if (static_cast<int>(n) == slowRender) std::this_thread::sleep_for(slowFor);
        if (static_cast<int>(n) == stopAt)
            if (auto r = renderer.lock()) r->stopFrameGrid();
        if (static_cast<int>(n) == holdAt) {
            holding = true;
            release.wait(false);
        }
    }
    std::vector<std::optional<std::int64_t>> seen() {
        std::lock_guard lock(mutex);
        return times;
    }
};

std::shared_ptr<PeriodicLayerRenderer> gridRenderer(const std::shared_ptr<GridDelegate>& delegate) {
    PeriodicLayerRenderer::Options options;
    options.compositor.backend = platform::CompositorBackend::cpu;
    auto renderer = PeriodicLayerRenderer::make(options);
    static LayerRef root;
    root = scene(160, 90);
    renderer->useLayerDoNotRenderAutomatically(root, settings(160, 90, 20), 0, 8);
    renderer->addTextureSink(delegate, "grid test");
    delegate->renderer = renderer;
    return renderer;
}
}  // namespace

// 20 fps: a slot every 50 ms. Every frame carries its slot's time; a render that takes
// 120 ms (more than two slots) costs no slot: the slots it overran follow at once, still
// stamped on the grid, and the counts say so.
TEST(PeriodicLayerRenderer, FrameGridStampsEverySlotAndALateRenderCostsNone) {
    auto delegate = std::make_shared<GridDelegate>();
    delegate->slowRender = 3;
    delegate->slowFor = 120ms;
    auto renderer = gridRenderer(delegate);
    renderer->startFrameGrid(20);
    EXPECT_TRUE(renderer->frameGridRunning());
    // Until the slow render and the slots it overran are well behind.
    qtr::testing::eventually([&] { return delegate->seen().size() >= 8u; }, 10s);
    renderer->stopFrameGrid();
    EXPECT_FALSE(renderer->frameGridRunning());
    const auto times = delegate->seen();
    ASSERT_GE(times.size(), 6u);
    const auto counts = renderer->frameGridCounts();
    EXPECT_EQ(counts.rendered, static_cast<std::int64_t>(times.size()));
    EXPECT_GE(counts.late, 1);
    // Slots are given up only beyond four late ones, which a 120 ms render does not reach.
    EXPECT_EQ(counts.skipped, 0);
    for (std::size_t i = 0; i < times.size(); ++i) {
        ASSERT_TRUE(times[i].has_value()) << i;
        EXPECT_EQ(*times[i] - *times[0], static_cast<std::int64_t>(i) * 50'000'000) << i;
    }
    // Stopped: nothing more arrives. The grid's clock is real: more than two of its slots
    // pass, in which it would have rendered.
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(delegate->seen().size(), times.size());
}

// While the grid runs it makes every frame: requests through the throttle render nothing.
// A stop from inside the grid's own render ends it after that render, without waiting for
// itself; a rate that is not a positive number starts no grid.
TEST(PeriodicLayerRenderer, FrameGridIsTheOnlySourceAndStopsFromItsOwnRender) {
    auto delegate = std::make_shared<GridDelegate>();
    delegate->stopAt = 6;  // 250 ms in
    auto renderer = gridRenderer(delegate);
    renderer->startFrameGrid(20);
    // Requests among the grid's first three renders, all handled well before the grid stops.
    for (std::size_t i = 1; i <= 3; ++i) {
        renderer->makeAnotherRenderFrame();
        ASSERT_TRUE(qtr::testing::eventually([&] { return delegate->seen().size() >= i; }, 5s));
    }
    ASSERT_TRUE(qtr::testing::eventually([&] { return !renderer->frameGridRunning(); }, 5s));
    // The grid's thread ends by itself after the stopping render and tells no one: given
    // three of its real-time slots, it would have rendered again.
    std::this_thread::sleep_for(150ms);
    const auto times = delegate->seen();
    EXPECT_EQ(times.size(), 6u);
    for (const auto& t : times) EXPECT_TRUE(t.has_value());
    // Without a grid, requests render again (stamped on arrival: no slot time).
    renderer->makeAnotherRenderFrame();
    ASSERT_TRUE(qtr::testing::eventually([&] { return delegate->seen().size() == 7u; }, 5s));
    EXPECT_FALSE(delegate->seen().back().has_value());
    for (double bad : {0.0, -5.0, double(NAN), double(INFINITY)}) {
        renderer->startFrameGrid(bad);
        EXPECT_FALSE(renderer->frameGridRunning()) << bad;
    }
    renderer->stopRendering();
}

// A render that waits for whoever stops the grid (a writer's queue stopping it while the
// render waits for that queue) does not hold the stop for ever: after a second the stop
// returns and the render ends by itself, with no render after it.
TEST(PeriodicLayerRenderer, AStopDoesNotWaitForeverForAStuckRender) {
    auto delegate = std::make_shared<GridDelegate>();
    delegate->holdAt = 2;
    auto renderer = gridRenderer(delegate);
    renderer->startFrameGrid(20);
    ASSERT_TRUE(qtr::testing::eventually([&] { return delegate->holding.load(); }, 5s));
    const auto before = std::chrono::steady_clock::now();
    renderer->stopFrameGrid();
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(renderer->frameGridRunning());
    delegate->release = true;
    delegate->release.notify_all();
    // The left thread ends by itself and tells no one: given four of its real-time slots,
    // it would have rendered again.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(delegate->seen().size(), 2u);
}

// The grid asks the display streams for each slot's picture before it renders the slot:
// with a follower that takes 15 ms to answer, every render comes after the answer to its own
// slot's request; a follower that never answers delays a render by 0.7 of a slot, not a
// whole one, and the slots keep their times.
TEST(PeriodicLayerRenderer, FrameGridRendersEachSlotAfterTheCapturesAnsweredItsRequest) {
    for (const bool answers : {true, false}) {
        auto& requests = platform::FrameRequests::shared();
        std::mutex mutex;
        std::condition_variable woken;
        bool wake = false, stop = false;
        std::atomic<int> answered{0};
        platform::FrameRequests::Follower follower(requests, [&] {
            std::lock_guard lock(mutex);
            wake = true;
            woken.notify_all();
        });
        std::thread capture([&] {
            for (;;) {
                {
                    std::unique_lock lock(mutex);
                    woken.wait(lock, [&] { return wake || stop; });
                    if (stop) return;
                    wake = false;
                }
                if (auto n = follower.wanted(); n && answers) {
                    // A capture that really takes its time: the grid waits on the real clock.
                    std::this_thread::sleep_for(15ms);
                    answered++;
                    follower.answer(*n);
                }
            }
        });
        auto delegate = std::make_shared<GridDelegate>();
        std::atomic<int> early{0};
        std::vector<std::int64_t> lateness;
        delegate->onRender = [&](std::size_t n) {
            if (answered.load() < static_cast<int>(n)) early++;
            lateness.push_back(monotonicNanoseconds() - *delegate->seen().back());
        };
        auto renderer = gridRenderer(delegate);
        renderer->startFrameGrid(20);
        // About as many slots as 600 ms hold; the count is checked below, once all is stopped.
        qtr::testing::eventually([&] { return delegate->seen().size() >= 12u; }, 10s);
        renderer->stopFrameGrid();
        {
            std::lock_guard lock(mutex);
            stop = true;
            woken.notify_all();
        }
        capture.join();
        const auto times = delegate->seen();
        ASSERT_GE(times.size(), 8u) << answers;
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(*times[i] - *times[0], static_cast<std::int64_t>(i) * 50'000'000);
        if (answers) {
            EXPECT_EQ(early.load(), 0);
            EXPECT_GE(*std::min_element(lateness.begin(), lateness.end()), 15'000'000);
        } else {
            EXPECT_EQ(answered.load(), 0);
            // 0.7 of a slot of patience (35 ms at 20 fps), then the render: not a whole slot. The
            // median, not the longest: a busy machine can hold any one render back.
            EXPECT_GE(*std::min_element(lateness.begin(), lateness.end()), 35'000'000);
            std::nth_element(lateness.begin(), lateness.begin() + lateness.size() / 2, lateness.end());
            EXPECT_LT(lateness[lateness.size() / 2], 50'000'000);
        }
    }
}

// On either backend every slot's picture reaches the sinks once, in slot order, drawn, and
// the last one before the stop too: the OpenGL backend's pictures come out one slot late,
// and the last one when the grid ends.
TEST(PeriodicLayerRenderer, FrameGridHandsOverEverySlotInOrderWithTheLastOne) {
    struct Sink final : TextureSink {
        std::mutex mutex;
        std::vector<std::int64_t> times;
        int notWhite = 0;
        void didRenderTexture(const MetalTextureRef& texture) override {
            const auto& px = *texture->pixels();
            const std::uint8_t* p = px.data() + (px.height() / 2) * px.stride() + (px.width() / 2) * 4;
            std::lock_guard lock(mutex);
            times.push_back(texture->frameTime().value_or(-1));
            notWhite += !(p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255);
        }
    };
    for (const auto backend : {platform::CompositorBackend::cpu, platform::CompositorBackend::gl}) {
        const std::string name(platform::compositorBackendName(backend));
        auto sink = std::make_shared<Sink>();
        PeriodicLayerRenderer::Options options;
        options.compositor.backend = backend;
        options.compositor.lateReadBack = platform::CompositorOptions::LateReadBack::always;
        auto renderer = PeriodicLayerRenderer::make(options);
        auto root = scene(160, 90);
        renderer->useLayerDoNotRenderAutomatically(root, settings(160, 90, 60), 0, 8);
        EXPECT_EQ(renderer->layerRenderer().layerRenderer()->readsBackLate(), backend == platform::CompositorBackend::gl);
        renderer->addTextureSink(sink, "late read-back test");
        renderer->startFrameGrid(60);
        ASSERT_TRUE(qtr::testing::eventually([&] { return renderer->frameGridCounts().rendered >= 12; }, 20s)) << name;
        renderer->stopFrameGrid();
        const auto counts = renderer->frameGridCounts();
        std::lock_guard lock(sink->mutex);
        EXPECT_EQ(static_cast<std::int64_t>(sink->times.size()), counts.rendered) << name;
        EXPECT_EQ(sink->notWhite, 0) << name;
        const double slot = 1e9 / 60;
        for (std::size_t i = 1; i < sink->times.size(); ++i) {
            const double periods = static_cast<double>(sink->times[i] - sink->times[0]) / slot;
            EXPECT_GT(sink->times[i], sink->times[i - 1]) << name << " " << i;
            EXPECT_NEAR(periods, std::round(periods), 1e-6) << name << " " << i;
        }
        renderer->stopRendering();
    }
}

namespace {
// A texture sink of the frame grid: counts its calls, notes any call begun or still running
// after `removed` was set, and holds call number `holdAt` until `release`.
struct ContractSink final : TextureSink {
    std::atomic<int> calls{0}, callsAfterRemoval{0};
    std::atomic<bool> removed{false}, holding{false}, release{false}, throws{false};
    int holdAt = 0;
    void didRenderTexture(const MetalTextureRef&) override {
        if (removed.load()) ++callsAfterRemoval;
        const int n = ++calls;
        if (n == holdAt) {
            holding = true;
            while (!release.load()) std::this_thread::yield();
            if (removed.load()) ++callsAfterRemoval;  // the removal returned before this call ended
        }
        if (throws.load()) throw std::runtime_error("sink broke");
    }
};

std::shared_ptr<PeriodicLayerRenderer> contractRenderer(platform::CompositorBackend backend, LayerRef& root) {
    PeriodicLayerRenderer::Options options;
    options.compositor.backend = backend;
    options.compositor.lateReadBack = platform::CompositorOptions::LateReadBack::always;
    auto renderer = PeriodicLayerRenderer::make(options);
    root = scene(160, 90);
    renderer->useLayerDoNotRenderAutomatically(root, settings(160, 90, 60), 0, 8);
    return renderer;
}
}  // namespace

// A sink removed while the grid is inside its call (on either backend, the OpenGL one
// handing its pictures over one slot late and the last one as the grid ends): the removal
// returns once that call ended, and no call comes after it, while the other sink and the
// preview go on to the end.
TEST(PeriodicLayerRenderer, ASinkRemovedDuringARenderGetsNoLaterCall) {
    for (const auto backend : {platform::CompositorBackend::cpu, platform::CompositorBackend::gl}) {
        const std::string name(platform::compositorBackendName(backend));
        LayerRef root;
        auto renderer = contractRenderer(backend, root);
        std::atomic<int> previews{0};
        auto preview = renderer->metalTexturePublisher().sink([&](const std::optional<MetalTextureWrapper>& w) {
            if (w && w->texture) ++previews;
        });
        auto removedSink = std::make_shared<ContractSink>();
        removedSink->holdAt = 3;
        auto writer = std::make_shared<ContractSink>();
        const auto token = renderer->addTextureSink(removedSink, "removed sink");
        renderer->addTextureSink(writer, "writer");
        renderer->startFrameGrid(60);
        ASSERT_TRUE(qtr::testing::eventually([&] { return removedSink->holding.load(); }, 20s)) << name;
        std::atomic<bool> removalReturned{false};
        std::thread remover([&] {
            renderer->removeTextureSink(token);
            removedSink->removed = true;
            removalReturned = true;
        });
        removedSink->release = true;
        remover.join();
        const int writerAtRemoval = writer->calls.load();
        ASSERT_TRUE(qtr::testing::eventually([&] { return writer->calls.load() >= writerAtRemoval + 6; }, 20s)) << name;
        renderer->stopFrameGrid();  // the last late picture goes out here
        EXPECT_TRUE(removalReturned.load());
        EXPECT_EQ(removedSink->callsAfterRemoval.load(), 0) << name;
        EXPECT_GE(removedSink->calls.load(), 3) << name;
        EXPECT_EQ(renderer->textureSinkCounts(token).handedOver, static_cast<std::uint64_t>(removedSink->calls.load()))
            << name;
        EXPECT_EQ(writer->calls.load(), renderer->frameGridCounts().rendered) << name;
        EXPECT_GE(previews.load(), writer->calls.load()) << name;
        renderer->stopRendering();
    }
}

// A sink that throws on every picture: the renderer logs it once, and the other sink (the
// recording's writer) and the preview receive every picture; the thrower keeps receiving
// them too.
TEST(PeriodicLayerRenderer, AThrowingSinkIsLoggedOnceAndTheWriterAndPreviewGoOn) {
    for (const auto backend : {platform::CompositorBackend::cpu, platform::CompositorBackend::gl}) {
        const std::string name(platform::compositorBackendName(backend));
        qtr::testing::LogCapture log("rendering", log::Level::warning);
        LayerRef root;
        auto renderer = contractRenderer(backend, root);
        std::atomic<int> previews{0};
        auto preview = renderer->metalTexturePublisher().sink([&](const std::optional<MetalTextureWrapper>& w) {
            if (w && w->texture) ++previews;
        });
        auto thrower = std::make_shared<ContractSink>();
        thrower->throws = true;
        auto writer = std::make_shared<ContractSink>();
        const auto throwerToken = renderer->addTextureSink(thrower, "thrower");
        renderer->addTextureSink(writer, "writer");
        renderer->startFrameGrid(60);
        ASSERT_TRUE(qtr::testing::eventually([&] { return writer->calls.load() >= 12; }, 20s)) << name;
        renderer->stopFrameGrid();
        const auto rendered = renderer->frameGridCounts().rendered;
        EXPECT_EQ(writer->calls.load(), rendered) << name;
        EXPECT_EQ(thrower->calls.load(), rendered) << name;
        EXPECT_GE(previews.load(), rendered) << name;
        EXPECT_EQ(renderer->textureSinkCounts(throwerToken).failed, static_cast<std::uint64_t>(rendered)) << name;
        EXPECT_EQ(log.count("Texture sink thrower failed (sink broke)"), 1u) << name;
        renderer->stopRendering();
    }
}
