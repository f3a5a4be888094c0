// Saving a 100-preset, 800-layer presets state. The GUI thread's share is the copy the save
// listener hands to the writer's queue (goal: under 16 ms); the encoding and the atomic
// write run on that queue.
//   build/bench/presets-persistence
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"

using namespace dovovo;

namespace {

QTRPresetsState bigState() {
    QTRPresetsState state;
    for (int p = 0; p < 100; ++p) {
        Preset preset("Preset " + std::to_string(p));
        for (int i = 0; i < 8; ++i) {
            InputSpecificationState s(i % 2 ? LayerType::keypress()
                                            : LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
            s.setParameter("enabled", "true");
            s.setParameter("opacity", "0.8");
            preset.layers.emplace_back(QUuid::createUuid(), i, "layer " + std::to_string(i), false,
                                       InputSpecification(s), qtr::ResponsiveLayerLayout3Transform(qtr::Size{1280, 720}, 1, 1));
        }
        state.presets.push_back(std::move(preset));
    }
    state.selectedPresetID = state.presets.front().id;
    return state;
}

void guiThreadShare(benchmark::State& st) {
    const auto state = bigState();
    for (auto _ : st) {
        QTRPresetsState copy = state;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(guiThreadShare)->Unit(benchmark::kMillisecond);

void writerQueueShare(benchmark::State& st) {
    QTemporaryDir dir;
    StorePersistence slice("presets", std::filesystem::path(dir.path().toStdString()));
    const auto state = bigState();
    for (auto _ : st) slice.save(state.toJSON());
}
BENCHMARK(writerQueueShare)->Unit(benchmark::kMillisecond);

void encodeOnly(benchmark::State& st) {
    const auto state = bigState();
    for (auto _ : st) benchmark::DoNotOptimize(state.toJSON().dump(2));
}
BENCHMARK(encodeOnly)->Unit(benchmark::kMillisecond);

}  // namespace
