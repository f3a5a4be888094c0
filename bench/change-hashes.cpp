// The six change hashes of every layer of a 20-layer preset with structured parameters
// (displays, picked windows, crop areas, devices, images), as one recompute of the preset's
// change detection does them (goal: under 2 ms per recompute).
//   build/bench/change-hashes
#include <benchmark/benchmark.h>

#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Preset/Preset.h"

using namespace dovovo;

namespace {

Preset twentyLayers() {
    Preset preset("Bench");
    const auto screens = qtr::Screen::screens();
    for (int i = 0; i < 20; ++i) {
        InputSpecificationState state;
        switch (i % 5) {
            case 0: {
                state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::entireScreen));
                if (!screens.empty()) sckit::storeScreenInfo(state, screens.front().screenInfo());
                break;
            }
            case 1: {
                state = InputSpecificationState(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
                qtr::PickerResult pick;
                pick.windowIds = {static_cast<std::uint32_t>(100 + i)};
                pick.windowTitles = {"Window " + std::to_string(i)};
                pick.applicationIds = {"app" + std::to_string(i)};
                sckit::setSingleWindowInfo(state, pick);
                break;
            }
            case 2:
                state = InputSpecificationState(LayerType::avfDevice("camera-" + std::to_string(i)));
                state.setParameter("avDeviceID", "camera-" + std::to_string(i));
                break;
            case 3:
                state = InputSpecificationState(LayerType::image());
                state.setParameter("bookmark", std::string(400, 'A'));
                break;
            default:
                state = InputSpecificationState(LayerType::keypress());
                break;
        }
        state.setParameter("enabled", "true");
        state.setParameter("opacity", "0.8");
        state.setParameter("audioVolume", "0.5");
        PresetLayer layer(QUuid::createUuid(), 19 - i, "layer " + std::to_string(i), false, InputSpecification(state), {});
        preset.layers.push_back(std::move(layer));
    }
    return preset;
}

void sixHashesOfTwentyLayers(benchmark::State& state) {
    const Preset preset = twentyLayers();
    const auto screens = qtr::Screen::screens();
    // The camera layers name devices that are not connected, as on a machine without them.
    const FixedCaptureDeviceDirectory devices;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (const auto& layer : preset.layers) {
            const auto& s = layer.specification.state();
            sum += change_hashes::sourceHash(s, screens) + change_hashes::scKitAudioHash(s, screens, devices) +
                   change_hashes::audioVolumeOrMixHash(s, screens, devices) + change_hashes::layoutHash(s, screens) +
                   change_hashes::propertiesHash(s, screens) + change_hashes::connectionHash(s, screens);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(sixHashesOfTwentyLayers)->Unit(benchmark::kMicrosecond);

}  // namespace
