// What a live preview costs: runs the application store, the rendering owner and the preset
// renderer of the selected preset (the preset flags of tools/PresetFlags.h) for S seconds and
// measures, after a warm-up, the process's CPU time per second of preview, the share of it
// spent on the renderers' own actor, and the resident memory. With --switch-every T it
// selects another copy of the preset every T seconds (a new renderer each time), to show
// that memory stays flat across renderer switches.
//
//   preset-preview [preset flags] --seconds S [--warmup W] [--switch-every T]
//
// Prints, at the end:
//   cpu_seconds_per_second=F      process CPU (all threads) / wall seconds, after the warm-up
//   renderer_share_percent=F      the renderers' actor's CPU as a share of that
//   rendered_per_second=F         frames the layer renderer finished per second
//   rss_start_mb=F rss_end_mb=F rss_max_mb=F   resident memory after the warm-up, at the end,
//                                              and the largest sample (one a second)
//   switches=N
//   renderers_started=N renderers_alive=N
// Exit 0; 1 on a runtime error; 2 for usage.
//
//   bench/preset-preview.sh runs it at 1920x1080, 30 fps over a 60 Hz moving display, an
//   image and a keypress line.
#include <cstdio>
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QTimer>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "tools/PresetFlags.h"
#include "platform/clock/HostClock.h"
#include "bench-support.h"

using namespace dovovo;

namespace {
[[noreturn]] void leave(int code) {
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

int usage(const std::string& why) {
    std::cerr << "preset-preview: " << why << "\n"
              << "usage: preset-preview (--presets FILE --preset NAME | --canvas WxH --fps N --layer SPEC...) "
                 "[--pref KEY=VALUE] --seconds S [--warmup W] [--switch-every T]\n";
    return 2;
}

double wallSeconds() { return qtr::monotonicSeconds(); }
}  // namespace

int main(int argc, char** argv) {
    tools::PresetFlags flags;
    double seconds = -1, warmup = 3, switchEvery = 0;
    const auto why = flags.takeAllWithValues(argc, argv, [&](const std::string& arg, const std::string& text) -> std::string {
        double value = 0;
        if (!tools::parseNumber(text, value) || value < 0) return "bad value for " + arg;
        if (arg == "--seconds")
            seconds = value;
        else if (arg == "--warmup")
            warmup = value;
        else if (arg == "--switch-every")
            switchEvery = value;
        else
            return "unknown option " + arg;
        return {};
    });
    if (!why.empty()) return usage(why);
    if (!(seconds > 0)) return usage("--seconds is required");

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    flags.applyPreferences();
    // The mic: sources the flags name, the capture devices of the tool's store.
    const auto captureDevices = flags.captureDevices();
    QTRPresetsState presets = tools::presetsForRun("preset-preview", flags, *captureDevices, [] {});
    auto first = presets.selectedPreset();
    if (!first) {
        std::cerr << "preset-preview: no preset selected\n";
        leave(1);
    }
    // The second preset: the same layers under another identity, so a switch builds a new
    // renderer with new sources.
    Preset second = *first;
    second.id = QUuid::createUuid();
    second.name = first->name + " (copy)";
    for (auto& l : second.layers) l.id = QUuid::createUuid();
    presets.presets.push_back(second);

    auto store = tools::storeForRun(presets, captureDevices);
    qtr::rx::CurrentValueSubject<std::optional<Preset>> current(presets.selectedPreset());
    auto following = store->stateChanged.sink([&](const Dovovo6State& s) { current.send(s.presets.selectedPreset()); });
    qtr::rx::CurrentValueSubject<bool> recording(false), startup(true);
    std::string failure;
    std::vector<std::weak_ptr<RendererForPreset>> made;
    auto build = presetRendererBuilder(store, {});
    RenderingExternals externals{recording.publisher(), current.publisher().removeDuplicates(), startup.publisher(),
                                 [&](Preset p) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
                                     try {
                                         auto r = co_await build(std::move(p));
                                         made.push_back(r);
                                         co_return r;
                                     } catch (const std::exception& e) {
                                         failure = e.what();
                                         QCoreApplication::exit(1);
                                         throw;
                                     }
                                 }};
    auto owner = Rendering::make(externals);

    struct Mark {
        double wall = 0, cpu = 0, actor = 0, rss = 0;
        std::int64_t rendered = 0;
    } start;
    std::int64_t renderedBefore = 0;  // frames of renderers already replaced
    double rssMax = 0;
    int switches = 0;
    auto renderedNow = [&] {
        auto r = owner->rendererForPreset();
        return renderedBefore + (r ? r->renderFpsCounter->totalFrameCount() : 0);
    };

    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssMax = std::max(rssMax, bench::residentMegabytes()); });
    QTimer switcher;
    QObject::connect(&switcher, &QTimer::timeout, [&] {
        auto r = owner->rendererForPreset();
        if (r) renderedBefore += r->renderFpsCounter->totalFrameCount();
        const auto selected = store->getState().presets.selectedPresetID;
        const auto& next = selected == first->id ? second : *first;
        store->dispatch(PresetStoreAction(PresetStoreAction::Select{next}));
        ++switches;
    });
    QTimer::singleShot(static_cast<int>(warmup * 1000), [&] {
        start = {wallSeconds(), bench::processCpuSeconds(), static_cast<double>(plrActor(*qtr::ActorFactory::processDefault()).cpuNanoseconds()) / 1e9,
                 bench::residentMegabytes(), renderedNow()};
        rssMax = start.rss;
        sampler.start(1000);
        if (switchEvery > 0) switcher.start(static_cast<int>(switchEvery * 1000));
        QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QCoreApplication::exit(0); });
    });
    const int code = app.exec();
    flags.restorePreferences();
    if (code != 0 || !failure.empty()) {
        std::cerr << "preset-preview: " << (failure.empty() ? "the preview failed" : failure) << "\n";
        leave(1);
    }
    const double wall = wallSeconds() - start.wall;
    const double cpu = bench::processCpuSeconds() - start.cpu;
    const double actor = static_cast<double>(plrActor(*qtr::ActorFactory::processDefault()).cpuNanoseconds()) / 1e9 - start.actor;
    const double rss = bench::residentMegabytes();
    std::printf("cpu_seconds_per_second=%.3f\nrenderer_share_percent=%.2f\nrendered_per_second=%.1f\n"
                "rss_start_mb=%.1f rss_end_mb=%.1f rss_max_mb=%.1f\nswitches=%d\nrenderers_started=%zu renderers_alive=%d\n",
                cpu / wall, cpu > 0 ? 100.0 * actor / cpu : 0.0, static_cast<double>(renderedNow() - start.rendered) / wall,
                start.rss, rss, std::max(rssMax, rss), switches, made.size(),
                static_cast<int>(std::count_if(made.begin(), made.end(), [](const auto& w) { return !w.expired(); })));
    leave(0);
}
