// The developer windows' cost on the main thread (offscreen):
//   store_action_ms            main-thread CPU time per action while actions arrive 100 times
//                              a second with the Store State view open (1000 entries kept,
//                              five exclusions), the view drawing as it does on its own (at
//                              most every 100 ms); one action drawn at once goes to stderr
//   preset_debugging_ms_per_s  main-thread CPU time per second while the Preset Debugging
//                              window shows a preset of 20 layers and the store changes 30
//                              times a second
// Prints one line:  store_action_ms=F preset_debugging_ms_per_s=F
// Goals: store_action_ms under 1, preset_debugging_ms_per_s under 50.
//
//   build/bench/debug-views [--actions 200] [--seconds 3]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Models/Specifications/ImageParameters.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Rendering/RendererForPreset.h"
#include "Dovovo6/Synchronization/NoOpPresetLayerSynchronization.h"
#include "Dovovo6/Views/DebugViews/StoreView.h"
#include "Dovovo6/Windows/WindowContents.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "bench-numbers.h"

using namespace dovovo;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double threadCPUms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

Preset presetWith(int layers) {
    Preset preset("Bench");
    for (int i = 0; i < layers; ++i) {
        InputSpecificationState s(LayerType::image());
        s.setParameter("enabled", "true");
        preset.layers.emplace_back(QUuid::createUuid(), layers - 1 - i, "Layer " + std::to_string(i), false,
                                   InputSpecification(std::move(s)), qtr::ResponsiveLayerLayout3Transform());
    }
    return preset;
}

void resize(Dovovo6Store& store, int i) {
    store.dispatch(UIAction(UIAction::SetViewCanvasSize{{800.0 + i % 200, 600}}));
}

}  // namespace

int main(int argc, char** argv) {
    int actions = 200;
    double seconds = 3;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--actions")) actions = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[++i]);
    }
    if (actions < 1 || !(seconds > 0)) {
        std::fprintf(stderr, "usage: debug-views [--actions N] [--seconds S]\n");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qtr::UserDefaults defaults(dir.filePath("defaults.json").toStdString());

    // ---- Store State: a full log, five exclusions, one action at a time.
    double storeActionMs = 0;
    {
        auto store = std::make_shared<Dovovo6Store>();
        qtr::rx::CurrentValueSubject<std::shared_ptr<Dovovo6Store>> stores(store);
        StoreView view(stores.publisher(), &defaults);
        view.resize(600, 800);
        view.show();
        app.processEvents();
        for (const char* text : {"lastSeenFrameSize", "heartbeat", "tick", "meter", "cursor"})
            view.log()->exclusions().add(text);
        for (int i = 0; i < 1100; ++i) resize(*store, i);
        view.redrawNow();
        // Actions as a busy session sends them, 100 a second: the store's
        // and the view's main-thread time, the view drawing as it does on its own.
        QTimer sender;
        int sent = 0;
        QObject::connect(&sender, &QTimer::timeout, &app, [&] {
            resize(*store, sent++);
            if (sent == actions) app.quit();
        });
        const double cpuStart = threadCPUms();
        sender.start(10);
        app.exec();
        sender.stop();
        storeActionMs = (threadCPUms() - cpuStart) / sent;
        // One action alone, drawn at once (the view's worst case), for the record.
        std::vector<double> times;
        for (int i = 0; i < 50; ++i) {
            const auto start = Clock::now();
            resize(*store, i);
            view.redrawNow();
            app.processEvents();
            times.push_back(ms(Clock::now() - start));
        }
        std::fprintf(stderr, "one action drawn at once: %.3f ms (median)\n", bench::median(times));

    }

    // ---- Preset Debugging: 20 layers, 30 changes a second.
    double presetMsPerS = 0;
    {
        ApplicationContext context;
        auto store = std::make_shared<Dovovo6Store>();
        const Preset preset = presetWith(20);
        store->dispatch(PresetStoreAction(PresetStoreAction::Add{preset}));
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{preset}));
        context.install(store);
        context.setRendering(std::make_shared<RenderingStore>(GlobalRenderingState()));
        context.rendering()->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{
            std::make_shared<RendererForPreset>(QUuid::createUuid(), preset,
                                                std::make_shared<NoOpPresetLayerSynchronization>())}));
        QWidget* content = windowContents().presetDebugging(windowSources(context));
        content->resize(760, 900);
        content->show();
        // Settle first, then measure with the loop idle between the changes.
        QTimer::singleShot(500, &app, [&app] { app.quit(); });
        app.exec();
        QTimer tick;
        int i = 0;
        QObject::connect(&tick, &QTimer::timeout, &app, [&] { resize(*store, i++); });
        tick.start(1000 / 30);
        QElapsedTimer clock;
        const double cpuStart = threadCPUms();
        clock.start();
        QTimer::singleShot(static_cast<int>(seconds * 1000), &app, [&app] { app.quit(); });
        app.exec();
        presetMsPerS = (threadCPUms() - cpuStart) / (clock.elapsed() / 1000.0);
        tick.stop();
        delete content;
    }
    std::printf("store_action_ms=%.3f preset_debugging_ms_per_s=%.1f\n", storeActionMs, presetMsPerS);
    return 0;
}
