// Compositor cost per 1920x1080 frame on both backends, for the same scenes:
//   FullScreen        one changing full-screen opaque layer (handed on by reference)
//   FullScreenCopied  the same layer without the opaque promise (copied into the frame)
//   ScreenCameraText  a changing full-screen layer, a rounded 480x270 camera layer with a
//                     border and a shadow, changing every frame, and an 85 % text strip
//                     of 900x80 that changes every 10th frame
// Every frame ends in a CPU BGRA buffer. The "_late" runs take their frames as the
// recording's frame grid does (Compositor::renderLate: on OpenGL read back through a ring
// of pixel-pack buffers one frame late), the others read each frame back at once.
// "cpu_ms" is the process's CPU time per frame
// (all threads, the GL render thread and the software rasteriser included); the
// benchmark's own CPU column counts the calling thread only.
//
//   build/bench/renderer --benchmark_min_time=3
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "platform/gpu/Compositor.h"
#include "platform/layertree/Layer.h"
#include "platform/layertree/LayerSnapshot.h"

using namespace qtr::platform;

namespace {

constexpr int W = 1920, H = 1080;

double processCpuMs() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

void ensureGui() {
    static std::unique_ptr<QGuiApplication> app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "renderer";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
}

// Frames that differ, so the data is not cache-hot.
std::vector<PixelBufferRef> screens(int count) {
    std::vector<PixelBufferRef> frames;
    for (int i = 0; i < count; ++i) {
        auto b = PixelBuffer::create(W, H);
        for (int y = 0; y < H; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(b->data() + y * b->stride());
            for (int x = 0; x < W; ++x) row[x] = 0xff000000u | static_cast<std::uint32_t>((x + i * 40) & 255) << 8 | ((y + i) & 255);
        }
        frames.push_back(b);
    }
    return frames;
}

LayerImageRef textStrip(int n) {
    ensureGui();
    QImage image(900, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 0, 0, 160));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, 900, 80), 40, 40);
    p.setPen(Qt::white);
    QFont font;
    font.setPixelSize(40);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 900, 80), Qt::AlignCenter, QString("Caption number %1 with some words").arg(n));
    p.end();
    return LayerImage::copyBGRA(900, 80, image.constBits(), static_cast<std::size_t>(image.bytesPerLine()));
}

struct Scene {
    LayerRef root, screen, camera, caption;
    std::vector<PixelBufferRef> screenFrames;
    PixelBufferRef cameraFrame;
    int frame = 0;

    Scene(bool opaque, bool withCameraAndText) {
        root = Layer::make("root");
        root->setFrame(Rect(0, 0, W, H));
        screen = Layer::make("screen");
        screen->setFrame(Rect(0, 0, W, H));
        screen->setOpaque(opaque);
        root->addSublayer(screen);
        screenFrames = screens(8);
        if (!withCameraAndText) return;
        camera = Layer::make("camera");
        camera->setFrame(Rect(1400, H - 770 - 270, 480, 270));
        camera->setCornerRadius(24);
        camera->setMasksToBounds(true);
        camera->setBorder({4, Color::white()});
        camera->setShadow({Color::black(), 0.5f, 12, Point(0, -8)});
        cameraFrame = PixelBuffer::create(480, 270);
        root->addSublayer(camera);
        caption = Layer::make("caption");
        caption->setFrame(Rect(510, H - 950 - 80, 900, 80));
        caption->setOpacity(0.85f);
        caption->setContents(textStrip(0));
        root->addSublayer(caption);
    }

    void advance() {
        ++frame;
        screen->setContents(screenFrames[frame % screenFrames.size()]);
        if (camera) {
            cameraFrame->fillBGRA(static_cast<std::uint8_t>(frame), 80, 160, 255);
            cameraFrame->markModified();
            camera->setContents(cameraFrame);
        }
        if (caption && frame % 10 == 0) caption->setContents(textStrip(frame));
    }
};

void run(benchmark::State& state, CompositorBackend backend, bool opaque, bool full, bool late = false) {
    CompositorOptions options;
    options.width = W;
    options.height = H;
    options.backend = backend;
    options.softwareGLThreads = 0;  // rasterise on the render thread: least CPU on software GL
    options.lateReadBack = CompositorOptions::LateReadBack::always;  // the ring on software GL too
    auto created = makeCompositor(options);
    if (!created.compositor) {
        state.SkipWithError("backend unavailable");
        return;
    }
    auto& compositor = *created.compositor;
    Scene scene(opaque, full);
    auto target = PixelBuffer::create(W, H);
    // A late frame keeps its target until it comes out: two take turns.
    PixelBufferRef targets[2] = {target, PixelBuffer::create(W, H)};
    for (int i = 0; i < 5; ++i) {  // warm-up: shaders, masks, first uploads
        scene.advance();
        compositor.render(LayerSnapshot::capture(*scene.root), target);
    }
    const double cpu0 = processCpuMs();
    std::int64_t frames = 0;
    for (auto _ : state) {
        scene.advance();
        if (late) {
            auto frame = compositor.renderLate(LayerSnapshot::capture(*scene.root), targets[frames % 2],
                                               static_cast<std::uint64_t>(frames));
            benchmark::DoNotOptimize(frame);
        } else {
            auto frame = compositor.render(LayerSnapshot::capture(*scene.root), target);
            compositor.flush();
            benchmark::DoNotOptimize(frame.get());
        }
        ++frames;
    }
    if (late) compositor.finishLate();
    state.counters["cpu_ms"] = (processCpuMs() - cpu0) / static_cast<double>(std::max<std::int64_t>(frames, 1));
    state.SetLabel(compositor.description());
}

}  // namespace

BENCHMARK_CAPTURE(run, FullScreen_cpu, CompositorBackend::cpu, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, FullScreen_gl, CompositorBackend::gl, true, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, FullScreenCopied_cpu, CompositorBackend::cpu, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, FullScreenCopied_gl, CompositorBackend::gl, false, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, ScreenCameraText_cpu, CompositorBackend::cpu, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, ScreenCameraText_gl, CompositorBackend::gl, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, FullScreenCopied_gl_late, CompositorBackend::gl, false, false, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(run, ScreenCameraText_gl_late, CompositorBackend::gl, true, true, true)->Unit(benchmark::kMillisecond)->UseRealTime();
