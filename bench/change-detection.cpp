// Change detection of a 30-layer preset against the previous detection, as the synchroniser's
// layer-property listener runs it on every store change (aim: well under 50 µs).
//   build/bench/change-detection
#include <benchmark/benchmark.h>

#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Synchronization/PresetChangeDetection.h"

using namespace dovovo;

namespace {

// The layers are captures, images and keypresses: no capture device is asked for.
const FixedCaptureDeviceDirectory devices;

Preset thirtyLayers() {
    Preset preset("Bench");
    for (int i = 0; i < 30; ++i) {
        InputSpecificationState state(i % 3 == 0 ? LayerType::image()
                                                 : i % 3 == 1 ? LayerType::keypress()
                                                              : LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        state.setParameter("enabled", "true");
        PresetLayer layer(QUuid::createUuid(), 29 - i, "layer " + std::to_string(i), false, InputSpecification(state), {});
        layer.updateChangeDetectionHashes(devices);
        preset.layers.push_back(std::move(layer));
    }
    return preset;
}

// Nothing changed: the common case of a store change elsewhere.
void unchangedPreset(benchmark::State& state) {
    const Preset preset = thirtyLayers();
    std::optional<PresetChangeDetection> previous = PresetChangeDetection(preset, std::nullopt, devices);
    for (auto _ : state) {
        PresetChangeDetection next(preset, previous, devices);
        benchmark::DoNotOptimize(next);
        previous = std::move(next);
    }
}
BENCHMARK(unchangedPreset)->Unit(benchmark::kMicrosecond);

// One layer's opacity changes between two states, back and forth.
void oneLayerChanged(benchmark::State& state) {
    Preset a = thirtyLayers();
    Preset b = a;
    b.layers[7].specification.mutableState().setParameter("opacity", "0.5");
    b.layers[7].updateChangeDetectionHashes(devices);
    std::optional<PresetChangeDetection> previous = PresetChangeDetection(a, std::nullopt, devices);
    bool flip = false;
    for (auto _ : state) {
        PresetChangeDetection next(flip ? a : b, previous, devices);
        benchmark::DoNotOptimize(next);
        previous = std::move(next);
        flip = !flip;
    }
}
BENCHMARK(oneLayerChanged)->Unit(benchmark::kMicrosecond);

}  // namespace
