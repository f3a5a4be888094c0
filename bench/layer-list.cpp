// The side panel's layer list with many layers, on the main thread (offscreen):
//   refresh   a selection dispatched on the store until the list shows it (the rows are
//             kept; each shows its layer again)
//   rebuild   a switch to another preset of as many layers until its rows are shown (every
//             row made anew)
// Prints one line:  layers=N refresh_ms_median=F refresh_ms_max=F rebuild_ms_median=F
// Goals at 200 layers: refresh median at most 8 ms, its maximum at most 30 ms, rebuild
// median at most 150 ms.
//
//   build/bench/layer-list --layers 200 [--runs 40]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "bench-support.h"
#include "bench-numbers.h"

using namespace dovovo;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int layers = 200, runs = 40;
    bench::readWholeNumberFlags(argc, argv, {{"--layers", &layers}, {"--runs", &runs}});
    if (layers < 1 || runs < 1) {
        std::fprintf(stderr, "usage: layer-list --layers N [--runs R]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::ScratchPreferences scratch;
    Preferences& prefs = scratch.prefs;

    Dovovo6Store store;
    const Preset a = bench::presetOfManyLayers("A", layers), b = bench::presetOfManyLayers("B", layers);
    store.dispatch(PresetStoreAction(PresetStoreAction::Add{a}));
    store.dispatch(PresetStoreAction(PresetStoreAction::Add{b}));
    store.dispatch(PresetStoreAction(PresetStoreAction::Select{a}));

    SidePanel panel(store, prefs);
    panel.resize(320, 900);
    panel.show();
    QCoreApplication::processEvents();

    std::vector<double> refresh, rebuild;
    for (int r = 0; r < runs; ++r) {
        const auto preset = *store.getState().presets.selectedPreset();
        const auto& layer = preset.layers[static_cast<std::size_t>(r) % preset.layers.size()];
        const auto t0 = Clock::now();
        store.dispatch(PresetStoreAction::preset(preset, PresetAction::Select{layer}));
        panel.refresh(store.getState());
        QCoreApplication::processEvents();
        refresh.push_back(ms(Clock::now() - t0));
    }
    for (int r = 0; r < std::max(5, runs / 4); ++r) {
        const Preset& next = r % 2 ? a : b;
        const auto t0 = Clock::now();
        store.dispatch(PresetStoreAction(PresetStoreAction::Select{next}));
        panel.refresh(store.getState());
        QCoreApplication::processEvents();
        rebuild.push_back(ms(Clock::now() - t0));
    }
    std::printf("layers=%d refresh_ms_median=%.2f refresh_ms_max=%.2f rebuild_ms_median=%.2f\n", layers, bench::median(refresh),
                *std::max_element(refresh.begin(), refresh.end()), bench::median(rebuild));
    return 0;
}
