// The live preview's main-thread cost and its pacing.
//   PaintFrame       a new 1920x1080 frame painted into a 960x540 preview (box-filter
//                    downscale + blit); "cpu_ms" is the main thread's CPU per painted
//                    frame (goal: at most 2 ms)
//   FastProducer     a producer thread publishes 200 frames a second for one second while
//                    the main thread runs its event loop; "paints" must stay at or under
//                    the screen's refreshes (60) and "backlog" (frames received but not
//                    yet looked at when the producer stops) at most 1
//
//   QT_QPA_PLATFORM=offscreen build/bench/preview-paint
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include <time.h>

#include <QElapsedTimer>

#include "QTRShared2/Views/Testing/WidgetDriver.h"
#include "QTRVideo2/Metal/Views/MetalTexturePreviewView.h"

using namespace qtr;

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

MetalTextureWrapper frame(int n) {
    auto pixels = platform::PixelBuffer::create(1920, 1080);
    pixels->fillBGRA(std::uint8_t(n * 7), std::uint8_t(n * 13), std::uint8_t(n * 29), 255);
    return MetalTextureWrapper{double(n), std::make_shared<MetalTexture>(pixels, std::uint64_t(n))};
}

void PaintFrame(benchmark::State& state) {
    uitest::ensureApplication();
    auto holder = std::make_shared<MetalTexturePublisherObservable>();
    rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
    MetalTexturePreviewView view({1920, 1080}, MetalTexturePreviewView::FillType::fit, holder, "bench");
    view.resize(960, 540);
    view.show();
    holder->setTexturePublisher(frames.publisher());
    std::vector<MetalTextureWrapper> made;
    for (int i = 0; i < 8; ++i) made.push_back(frame(i + 1));
    double cpu = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto f = made[n % made.size()];
        f.timestamp = double(++n);  // a new frame every time: nothing cached
        frames.send(f);
        state.ResumeTiming();
        const double before = threadCpuMs();
        view.repaint();
        cpu += threadCpuMs() - before;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu / double(n));
}
BENCHMARK(PaintFrame)->Unit(benchmark::kMillisecond);

void FastProducer(benchmark::State& state) {
    uitest::ensureApplication();
    for (auto _ : state) {
        auto holder = std::make_shared<MetalTexturePublisherObservable>();
        rx::PassthroughSubject<std::optional<MetalTextureWrapper>> frames;
        MetalTexturePreviewView view({1920, 1080}, MetalTexturePreviewView::FillType::fit, holder, "bench");
        view.resize(960, 540);
        view.show();
        holder->setTexturePublisher(frames.publisher());
        QCoreApplication::processEvents();
        const auto paintsBefore = view.paintCount();
        std::atomic<bool> done{false};
        std::vector<MetalTextureWrapper> made;
        for (int i = 0; i < 4; ++i) made.push_back(frame(i + 1));
        std::thread producer([&] {
            for (int i = 1; i <= 200; ++i) {
                auto f = made[i % made.size()];
                f.timestamp = i;
                frames.send(f);
                std::this_thread::sleep_for(std::chrono::microseconds(5000));
            }
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        while (!done.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        producer.join();
        const double seconds = clock.elapsed() / 1000.0;
        state.counters["frames"] = double(view.receivedCount());
        state.counters["paints"] = double(view.paintCount() - paintsBefore);
        state.counters["paints_per_s"] = double(view.paintCount() - paintsBefore) / seconds;
        QCoreApplication::processEvents();
        state.counters["backlog"] = view.lastTexture() && view.lastTexture()->timestamp == 200 ? 0 : 1;
    }
}
BENCHMARK(FastProducer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
