// Saving and loading presets.
//
// Saving a 100-preset, 800-layer presets state: the GUI thread's share is the copy the save
// listener hands to the writer's queue (goal: under 16 ms); the encoding and the atomic
// write run on that queue.
//
// Loading a 50 MB presets file of 22,000 presets (PRESETS_LOAD_COUNT=N for another count)
// as the start does: the file read and parsed by the presets slice, decoded into the
// presets state, that state put into a new application store, then ten more actions
// dispatched (the start dispatches many; each one copies the store's state for its
// listeners). Goal: under 2 s and under 500 MB of memory. Each run loads in a process of its own, this program started
// again with --load FOLDER, so the peak resident memory it reports is the load's alone
// (Time is the wall time of that process, its start and exit included):
//   wall_s        the slowest of the runs, seconds
//   cpu_s         the most processor time (user and system) one of them took, seconds: on
//                 a busy machine the wall time also counts the waits for a processor
//   peak_rss_mb   the largest resident memory of those processes, in MiB
//   file_mb       the file's size, in MiB
//
//   build/bench/presets-persistence [--benchmark_filter=load]
//   build/bench/presets-persistence --load FOLDER   (one load of FOLDER's presets file;
//                                                     prints presets=N seconds=F)
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Middleware/ApplicationStore.h"
#include "Dovovo6/Models2/Preset/QTRPresetsState.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"

extern char** environ;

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

// ---- loading a large file

// 22,000 unless PRESETS_LOAD_COUNT says otherwise (a smaller file for a quick look).
int largePresetCount() {
    const char* text = std::getenv("PRESETS_LOAD_COUNT");
    const int count = text ? std::atoi(text) : 0;
    return count > 0 ? count : 22000;
}

// Small presets of one window-capture layer each, saved as the application saves them
// (pretty-printed): 22,000 make about 50 MB.
QTRPresetsState largeState() {
    QTRPresetsState state;
    const int count = largePresetCount();
    state.presets.reserve(static_cast<std::size_t>(count));
    for (int p = 0; p < count; ++p) {
        Preset preset("Preset " + std::to_string(p));
        preset.mode = p % 3 ? PresetMode::advanced : PresetMode::simple;
        InputSpecificationState s(LayerType::scKit(qtr::ScreenCaptureKind::singleWindow));
        for (const char* key : {"enabled", "audioEnabled", "showCursor", "keypressEmitCaptionFile"})
            s.setParameter(key, p % 2 ? "true" : "false");
        s.setParameter("opacity", "0.8");
        s.setParameter("computedLayerName", "Window " + std::to_string(p));
        s.setParameter("windowIDs", std::to_string(1000 + p) + "," + std::to_string(2000 + p));
        preset.layers.emplace_back(QUuid::createUuid(), 0, "Window " + std::to_string(p), false, InputSpecification(s),
                                   qtr::ResponsiveLayerLayout3Transform(qtr::Size{1280, 720}, 1, 1));
        preset.setSelectedLayerID(preset.layers.front().id);
        state.presets.push_back(std::move(preset));
    }
    state.selectedPresetID = state.presets.front().id;
    return state;
}

struct LargeFile {
    QTemporaryDir dir;
    std::filesystem::path folder;
    double megabytes = 0;
};

// Made once; its folder goes when the program ends.
const LargeFile& largeFile() {
    static LargeFile file;
    static const bool made = [] {
        file.folder = file.dir.path().toStdString();
        StorePersistence slice("presets", file.folder);
        slice.save(largeState().toJSON());
        file.megabytes = static_cast<double>(std::filesystem::file_size(slice.fileURL())) / (1024.0 * 1024.0);
        return true;
    }();
    (void)made;
    return file;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One load in a fresh process: its wall time and its peak resident memory (MiB).
struct LoadRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
    bool ok = false;
};

LoadRun loadInChild(const std::filesystem::path& folder) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string flag = "--load";
    const std::string target = folder.string();
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>(flag.c_str()), const_cast<char*>(target.c_str()),
                    nullptr};
    LoadRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ) != 0) return run;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.wallSeconds = secondsSince(start);
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

void loadLargeFile(benchmark::State& st) {
    const auto& file = largeFile();
    double peak = 0, slowest = 0, cpu = 0;
    for (auto _ : st) {
        const auto run = loadInChild(file.folder);
        if (!run.ok) {
            st.SkipWithError("the load failed");
            return;
        }
        st.SetIterationTime(run.wallSeconds);
        peak = std::max(peak, run.peakMegabytes);
        slowest = std::max(slowest, run.wallSeconds);
        cpu = std::max(cpu, run.cpuSeconds);
    }
    st.counters["cpu_s"] = cpu;
    st.counters["wall_s"] = slowest;
    st.counters["peak_rss_mb"] = peak;
    st.counters["file_mb"] = file.megabytes;
    st.counters["presets"] = largePresetCount();
}
BENCHMARK(loadLargeFile)->Name("load")->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

// The child: the folder's presets file read and parsed as the start reads it, then decoded.
int loadOnce(const char* folder) {
    const auto start = std::chrono::steady_clock::now();
    StorePersistence slice("presets", std::filesystem::path(folder));
    auto json = slice.load();
    if (!json) {
        std::fprintf(stderr, "presets-persistence: %s could not be read\n", slice.fileURL().c_str());
        return 1;
    }
    const double parsed = secondsSince(start);
    // The store the presets go into knows no capture device.
    auto state = QTRPresetsState::fromJSON(*json, FixedCaptureDeviceDirectory());
    const double decoded = secondsSince(start);
    json.reset();
    auto store = makeApplicationStore();
    std::size_t seen = 0;
    int published = 0;
    auto listener = store->stateChanged.sink([&](const Dovovo6State& s) {
        seen = s.presets.presets.size();
        ++published;
    });
    store->dispatch(SetPresetsStateOntoStore(std::move(state)));
    for (int i = 0; i < 10; ++i) store->dispatch(UIAction(UIAction::ProViewPreviewShowing{i % 2 == 0}));
    // The store publishes on the main queue.
    while (published < 11 && secondsSince(start) < 600) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("presets=%zu published=%d seconds=%.3f (read and parsed %.3f, decoded %.3f)\n", seen, published,
                secondsSince(start), parsed, decoded - parsed);
    return seen == static_cast<std::size_t>(largePresetCount()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--load") == 0) {
        QCoreApplication app(argc, argv);
        return loadOnce(argv[2]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
