// What one dispatch to the application store costs while the main window's observables are
// alive (the preset list, the selection, the recording set-up, the error text) plus one layer
// observable and one volume binding per layer of the selected preset: 200 renames of a layer,
// each timed from the dispatch until the store returns (every mapping runs inside it; the
// throttled values are then delivered on the main queue before the next rename).
//   build/bench/projections --presets 20 --layers 200      (goal: dispatch_us_median <= 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "bench-numbers.h"

using namespace dovovo;

int main(int argc, char** argv) {
    const int presets = std::max(1, bench::intArgument(argc, argv, "--presets", 20));
    const int layers = std::max(1, bench::intArgument(argc, argv, "--layers", 200));
    const int renames = 200;
    bool bare = false;  // --bare: the store alone, for comparison
    for (int i = 1; i < argc; ++i) bare = bare || std::strcmp(argv[i], "--bare") == 0;

    auto main = std::make_shared<qtr::TestMainQueue>();
    qtr::setMainQueue(main);
    auto store = std::make_unique<Dovovo6Store>();
    Preset selected("unset");
    main->post([&] {
        for (int p = 0; p < presets; ++p) {
            Preset preset("Preset " + std::to_string(p));
            for (int l = 0; l < layers; ++l) {
                InputSpecificationState state;
                state.setParameter("enabled", "true");
                state.setParameter("audioEnabled", "true");
                state.setParameter("audioVolume", "0.5");
                preset.layers.emplace_back(QUuid::createUuid(), l, "layer " + std::to_string(l), false,
                                           InputSpecification(state), qtr::ResponsiveLayerLayout3Transform());
            }
            store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
            if (p == 0) selected = preset;
        }
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{selected}));
    });
    main->runUntilIdle();

    std::vector<std::shared_ptr<void>> perLayer;
    std::vector<std::unique_ptr<UndoableBinding<Dovovo6State, double>>> volumes;
    if (!bare) {
        perLayer.push_back(presetListObservable(*store));
        perLayer.push_back(observableValue<SelectedPresetAndLayersProjection>(*store));
        perLayer.push_back(observableValue<PresetAndVideoSettingsProjection>(*store));
        perLayer.push_back(errorTextObservable(*store));
    }
    for (const auto& layer : selected.layers) {
        if (bare) break;
        perLayer.push_back(selectedPresetAndLayersObservable(*store, layer.id));
        volumes.push_back(undoableSpecBinding(*store, layer.id, specpaths::audioVolumePercent(), 100, "Change Volume"));
    }

    std::vector<double> dispatchUs;
    std::chrono::steady_clock::time_point afterDispatch;
    for (int i = 0; i < renames; ++i) {
        main->post([&, i] {
            const Preset now = *store->getState().presets.selectedPreset();
            const PresetLayer& layer = now.layers[static_cast<std::size_t>(i) % now.layers.size()];
            const PresetStoreAction rename = PresetStoreAction::layer(
                now, layer, PresetLayerAction::ChangeNameAndSetEdited{"renamed " + std::to_string(i), true});
            const auto start = std::chrono::steady_clock::now();
            store->dispatch(rename);
            afterDispatch = std::chrono::steady_clock::now();
            dispatchUs.push_back(std::chrono::duration<double, std::micro>(afterDispatch - start).count());
        });
        // Throttled values wait for their interval; run until the queue has delivered them.
        main->runFor(std::chrono::milliseconds(12));
    }
    std::printf("presets=%d layers=%d observables=%zu renames=%d\n", presets, layers, perLayer.size() + volumes.size(),
                renames);
    std::printf("dispatch_us_median=%.1f\n", bench::median(dispatchUs));
    volumes.clear();
    perLayer.clear();
    store.reset();
    main->runUntilIdle();
    qtr::setMainQueue(nullptr);
    return 0;
}
