// continuous-test [preset flags] --mode recording|named-clock [--interval S] --seconds T [--folder DIR]
// continuous-test --mode stress --seconds T
//
// Runs one of the renderer's continuous tests on the selected preset's real renderer (the
// application store, the rendering owner, the preset renderer with its recording writer and
// the application's recording store) for T seconds, then stops it the way the Help menu
// does, and exits once the test has ended. The recording test records S seconds at a time
// into DIR; the named-clock test waits at most S microseconds per clock (default 100).
// The test's own lines go to standard output, then
//   mode_after_stop=<the renderer's mode once stopped>
//   iterations=N problems=N
// The stress test runs on the display with the application's own start-up (the context,
// the application store, the rendering store and a delegate): the clock movie from the
// build's resources plays, iterations run for T seconds, then the test is stopped and
//   stress_iterations=N running_after_stop=yes|no movie_window_after_stop=yes|no
// is printed.
// continuous-test --mode layers --runs N
// runs the layer-manipulation test of continuous testing with the application's own start-up
// on the display: the clock movie plays, then N passes of the preset test, each followed by
//   run=K test_presets=P layers=<Name@WxH,...>
// (P: the presets named "ContinuousTestModePreset"; the layers of the first as the store
// names them, which is after their content, W by H their initial size), then, for the last
// layer with a window choice ("Single"),
//   single_window_title=<title> single_application=<id>
// Exit 0 when the test ran and stopped, 1 when the renderer did not start, 2 usage.
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>

#include <QApplication>
#include <QTimer>

#include "Dovovo6/App/AppDelegate.h"
#include "Dovovo6/App/ClockMoviePlayer.h"
#include "Dovovo6/App/ApplicationContext.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Rendering/ContinuousPresetTest.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "tools/PresetFlags.h"

using namespace dovovo;

namespace {
int usage(const std::string& why) {
    return tools::usageError("continuous-test", why,
                             "--mode recording|named-clock [--interval S] --seconds T [--folder DIR] | --mode layers --runs N");
}
// The stress test through an application context of its own, on the display.
int runStress(int argc, char** argv, double seconds) {
    QApplication app(argc, argv);
    ApplicationContext context;
    AppDelegate delegate{context, AppDelegate::Hooks{}};
    context.appDelegate = &delegate;
    context.startUp();
    PresetRendererEnvironment environment;
    environment.alert = [](const std::string& title, const std::string& text) {
        std::cerr << "continuous-test: " << title << ": " << text << "\n";
    };
    environment.applicationRecordingStore = context.optionalGlobalRecordingStore();
    environment.applicationState = context.appState();
    environment.openRecording = [&delegate](const std::string& path) {
        qtr::spawn(qtr::mainQueue(), delegate.openRecording(path, 5, 2.0));
    };
    context.setRendererFactory(presetRendererBuilder(context.optionalStore(), environment));
    context.appStartupComplete.send(true);
    int code = 0;
    qtr::spawn(qtr::mainQueue(), [](AppDelegate* d, int* code) -> qtr::Task<void> {
        auto started = co_await qtr::attempt([&] { return d->startStressTest(); });
        if (!started) {
            std::cout << "Cannot start stress test: " << started.errorMessage() << std::endl;
            *code = 1;
            QCoreApplication::exit(1);
        }
    }(&delegate, &code));
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
        try {
            delegate.stopStressTest();
        } catch (const std::exception& e) {
            std::cout << "Failed to stop stress test: " << e.what() << std::endl;
        }
        QTimer::singleShot(1500, [] { QCoreApplication::exit(0); });
    });
    code = app.exec() != 0 ? 1 : code;
    std::cout << "stress_iterations=" << AppDelegate::stressTestIteration
              << " running_after_stop=" << (AppDelegate::isStressTesting ? "yes" : "no")
              << " movie_window_after_stop=" << (ClockMoviePlayer::window() ? "yes" : "no") << std::endl;
    context.appDelegate = nullptr;
    tools::leaveTool(code);
}

// The layer test's passes through an application context of its own, on the display.
int runLayers(int argc, char** argv, int runs) {
    QApplication app(argc, argv);
    ApplicationContext context;
    AppDelegate delegate{context, AppDelegate::Hooks{}};
    context.appDelegate = &delegate;
    context.startUp();
    int code = 0;
    qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<Dovovo6Store> store, int runs, int* code,
                                    ClockMoviePlayer::Folder folder) -> qtr::Task<void> {
        try {
            ClockMoviePlayer::openAndPlay(folder);
        } catch (const std::exception& e) {
            std::cout << "Failed to open and play infinite clock: " << e.what() << std::endl;
            *code = 1;
            QCoreApplication::exit(1);
            co_return;
        }
        for (int k = 1; k <= runs; ++k) {
            co_await runContinuousPresetTest(store, ClockMoviePlayer::infiniteClockURL(folder));
            co_await qtr::on(qtr::mainQueue());
            const auto state = store->getState().presets;
            int count = 0;
            const Preset* first = nullptr;
            for (const auto& p : state.presets)
                if (p.name == "ContinuousTestModePreset" && ++count == 1) first = &p;
            std::string layers;
            if (first)
                for (const auto& layer : first->layers) {
                    const auto size = layer.transform.initialSize();
                    layers += (layers.empty() ? "" : ",") + layer.name + "@" + std::to_string(std::lround(size.width)) +
                              "x" + std::to_string(std::lround(size.height));
                }
            const bool selected = first && state.selectedPresetID == first->id;
            std::cout << "run=" << k << " test_presets=" << count << " selected=" << (selected ? "yes" : "no")
                      << " layers=" << layers << std::endl;
        }
        std::string title, application;
        const auto final = store->getState().presets;
        for (const auto& p : final.presets) {
            if (p.name != "ContinuousTestModePreset") continue;
            for (const auto& layer : p.layers)
                if (auto info = sckit::singleWindowInfo(layer.specification.state())) {
                        title = info->windowTitles.empty() ? "" : info->windowTitles.front();
                        application = info->applicationIds.empty() ? "" : info->applicationIds.front();
                    }
            break;
        }
        std::cout << "single_window_title=" << title << " single_application=" << application << std::endl;
        ClockMoviePlayer::quit();
        QCoreApplication::exit(0);
    }(context.optionalStore(), runs, &code, context.clockMovieFolder));
    code = app.exec() != 0 ? 1 : code;
    context.appDelegate = nullptr;
    tools::leaveTool(code);
}

}  // namespace

int main(int argc, char** argv) {
    tools::PresetFlags flags;
    std::string mode, folder;
    double interval = -1, seconds = -1;
    int runs = 0;
    const auto why = flags.takeAllWithValues(argc, argv, [&](const std::string& arg, const std::string& value) -> std::string {
        double number = 0;
        const bool isNumber = tools::parseNumber(value, number);
        if (arg == "--mode" && (value == "recording" || value == "named-clock" || value == "stress" || value == "layers"))
            mode = value;
        else if (arg == "--runs" && isNumber && number >= 1 && number <= 100 && number == std::floor(number))
            runs = static_cast<int>(number);
        else if (arg == "--interval" && isNumber && number >= 0) interval = number;
        else if (arg == "--seconds" && isNumber && number > 0 && number <= 3600) seconds = number;
        else if (arg == "--folder" && !value.empty()) folder = value;
        else return "bad " + arg + " " + value;
        return {};
    });
    if (!why.empty()) return usage(why);
    if (mode == "layers") {
        if (runs <= 0) return usage("the layer test needs --runs N");
        return runLayers(argc, argv, runs);
    }
    if (mode.empty() || seconds <= 0) return usage("--mode and --seconds are required");
    if (mode == "recording" && (folder.empty() || interval <= 0)) return usage("the recording test needs --folder and --interval");

    if (mode == "stress") return runStress(argc, argv, seconds);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    flags.applyPreferences();
    const auto restore = tools::setRecordingFolderForRun(flags, folder);
    // The mic: sources the flags name, the capture devices of the tool's store.
    const auto captureDevices = flags.captureDevices();
    const QTRPresetsState presets = tools::presetsForRun("continuous-test", flags, *captureDevices, restore);
    auto store = tools::storeForRun(presets, captureDevices);
    // The recording test records into a recording store of its own.
    auto recordingStore = std::make_shared<V6VideoRecordingStore>();

    PresetRendererEnvironment environment;
    GlobalAudioState::installSoundServerIO();
    auto audio = GlobalAudioState::create(GlobalAudioState::conductorFactory(store));
    environment.takeSoundFrom(audio);
    environment.alert = [](const std::string& title, const std::string& text) {
        std::cerr << "continuous-test: " << title << ": " << text << "\n";
    };
    qtr::rx::CurrentValueSubject<std::optional<Preset>> current(presets.selectedPreset());
    qtr::rx::CurrentValueSubject<bool> recording(false), startup(true);
    RenderingExternals externals{recording.publisher(), current.publisher().removeDuplicates(), startup.publisher(),
                                 presetRendererBuilder(store, environment)};
    auto owner = Rendering::make(externals);

    const auto testMode = mode == "recording"
                              ? ContinuousTestMode::recordContinously(interval)
                              : ContinuousTestMode::createAndFreeNamedClocks(interval < 0 ? 100 : static_cast<unsigned long>(interval));
    std::shared_ptr<RendererForPreset> renderer;
    int code = 0;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto r = std::dynamic_pointer_cast<PresetRenderer>(owner->rendererForPreset());
        if (!r || !r->isStarted()) return;
        poll.stop();
        renderer = r;
        qtr::spawn(qtr::mainQueue(), RendererForPreset::startContinuousTesting(renderer, testMode, {store, recordingStore}));
        QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
            qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<RendererForPreset> r) -> qtr::Task<void> {
                co_await RendererForPreset::stopContinuousTesting(r);
                co_await qtr::on(qtr::mainQueue());
                // The named-clock test ends at its next step: give it a moment.
                QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
            }(renderer));
        });
    });
    poll.start();
    QTimer::singleShot(static_cast<int>((seconds + 60) * 1000), [&] {
        std::cerr << "continuous-test: timed out\n";
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(20000, [&] {
        if (!renderer) {
            std::cerr << "continuous-test: the renderer did not start\n";
            QCoreApplication::exit(1);
        }
    });
    code = app.exec();
    if (renderer) {
        const auto s = renderer->continuousTestState();
        std::cout << "mode_after_stop=" << s.mode.description() << "\n"
                  << "iterations=" << s.iterationCount << " problems=" << s.problemCount << std::endl;
    }
    restore();
    tools::leaveTool(code);
}
