// The layer inspector of a preset of many layers, on the main thread (offscreen):
//   inspector   selecting a layer of a kind until its panels are shown (capture, image,
//               microphone), the median of the runs
//   slider      one opacity drag of 100 ticks: the time of each tick, from the value sent
//               to the slider until the store holds it and the group has taken it
// Prints one line:
//   layers=N inspector_ms_capture=F inspector_ms_image=F inspector_ms_microphone=F
//   slider_tick_ms_median=F slider_tick_ms_p99=F undo_steps=N
// Goals at 200 layers: each inspector time at most 50 ms, tick median at most 4 ms, p99 at
// most 16 ms, and the drag one undo step.
//
//   build/bench/inspector --layers 200 [--runs 20]
// With `--panel keypress` it measures the keypress panel's menus instead (see
// inspector-keypress-panel.cpp).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QTemporaryDir>

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Views/Properties/LayerInspector.h"
#include "Dovovo6/Views/Properties/VisualProperties.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "Dovovo6/Views/SidePanel/SidePanel.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "bench-support.h"

using namespace dovovo;
using Clock = std::chrono::steady_clock;

namespace {

InputSpecificationState stateOfKind(int kind, const CaptureDeviceDirectory& devices) {
    switch (kind % 3) {
    case 0: return sckit::makeCaptureState(qtr::ScreenCaptureKind::entireScreen);
    case 1: return InputSpecificationState(LayerType::image());
    default:
        return InputSpecificationState(LayerType::avfDevice("bench-mic"), [] { return qtr::Screen::screens(); }, devices);
    }
}

Preset presetWith(int layers, const CaptureDeviceDirectory& devices) {
    Preset preset("Inspector");
    for (int i = 0; i < layers; ++i) {
        auto s = stateOfKind(i, devices);
        s.setParameter("enabled", "true");
        preset.layers.emplace_back(QUuid::createUuid(), layers - 1 - i, "Layer " + std::to_string(i), false,
                                   InputSpecification(std::move(s)), qtr::ResponsiveLayerLayout3Transform());
    }
    return preset;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int keypressPanelBench(int argc, char** argv);

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], "--panel")) {
            if (!std::strcmp(argv[i + 1], "keypress")) return keypressPanelBench(argc, argv);
            std::fprintf(stderr, "inspector: no bench for the panel \"%s\" (keypress is measured)\n", argv[i + 1]);
            return 2;
        }
    int layers = 200, runs = 20;
    bench::readWholeNumberFlags(argc, argv, {{"--layers", &layers}, {"--runs", &runs}});
    if (layers < 3 || runs < 1) {
        std::fprintf(stderr, "usage: inspector --layers N (N >= 3) [--runs R]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::ScratchPreferences scratch;
    Preferences& prefs = scratch.prefs;
    // The microphone of the device layers, the capture devices of the bench's store.
    const auto devices = std::make_shared<const FixedCaptureDeviceDirectory>(
        std::vector<CaptureDeviceInfo>{{"bench-mic", "Bench Microphone", true, false, false}});

    Dovovo6Store store;
    store.setCaptureDeviceDirectory(devices);
    auto undo = std::make_shared<UndoManager>();
    store.setUndoManager(undo);
    const Preset preset = presetWith(layers, *devices);
    store.dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
    store.dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));

    SidePanel panel(store, prefs);
    panel.properties()->setPanelFactory(layerInspectorFactory(prefs, {}));
    panel.resize(340, 1000);
    panel.show();
    QCoreApplication::processEvents();

    const char* kinds[] = {"capture", "image", "microphone"};
    std::vector<double> byKind[3];
    for (int r = 0; r < runs * 3; ++r) {
        const int kind = r % 3;
        // A layer of that kind other than the one selected now.
        const std::size_t index = static_cast<std::size_t>((r / 3 % (layers / 3)) * 3 + kind);
        const auto current = *store.getState().presets.selectedPreset();
        const auto& layer = current.layers[index];
        const int before = panel.properties()->panelsMade();
        const auto t0 = Clock::now();
        store.dispatch(PresetStoreAction::preset(current, PresetAction::Select{layer}));
        panel.refresh(store.getState());
        QCoreApplication::processEvents();
        if (panel.properties()->panelsMade() == before) continue;  // the same layer again
        byKind[kind].push_back(ms(Clock::now() - t0));
    }

    // The opacity drag on an image layer's group.
    const auto current = *store.getState().presets.selectedPreset();
    const auto& image = current.layers[1];
    store.dispatch(PresetStoreAction::preset(current, PresetAction::Select{image}));
    panel.refresh(store.getState());
    QCoreApplication::processEvents();
    CommonVisualPropertiesView* visual = panel.findChild<CommonVisualPropertiesView*>();
    if (!visual) {
        std::fprintf(stderr, "inspector: no visual group for the image layer\n");
        return 1;
    }
    undo->removeAllActions();
    auto& binding = visual->opacity()->binding();
    std::vector<double> ticks;
    binding.editingChanged(true);
    for (int t = 1; t <= 100; ++t) {
        const auto t0 = Clock::now();
        binding.valueChanged(static_cast<double>(t));
        QCoreApplication::processEvents();
        ticks.push_back(ms(Clock::now() - t0));
    }
    binding.editingChanged(false);

    std::printf("layers=%d", layers);
    for (int k = 0; k < 3; ++k) std::printf(" inspector_ms_%s=%.2f", kinds[k], quantile(byKind[k], 0.5));
    std::printf(" slider_tick_ms_median=%.3f slider_tick_ms_p99=%.3f undo_steps=%zu\n", quantile(ticks, 0.5),
                quantile(ticks, 0.99), undo->undoCount());
    return 0;
}
