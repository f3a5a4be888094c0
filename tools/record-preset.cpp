// record-preset [preset flags] --seconds S --folder DIR [--pause-at T --resume-at T] [--meter]
//               [--window TITLE]... [--dot FILE]
//
// Records the selected preset through the application's own road: the application store,
// the rendering owner, the preset renderer and its recording writer, with the recording
// state store. The recording starts at once (no countdown); S, T are seconds from the
// moment the first frame is written; a timer end of the preset (--end-after) stops it
// earlier. Prints
//   file=PATH
//   status=STATE,STATE,...        (the recording states seen, in order)
//   frames_written=N              (video frames appended to the movie)
//   audit=PATH|none               (the audit log beside the movie)
//   event=NAME JSON               (one per analytics event)
//   problem=TEXT                  (each change of the rendered pictures' flow: settled, stopped)
//   result=ok|aborted message=TEXT
//   conductors=N                  (audio conductors made: 2 after one sound-server restart)
//   audio_inputs=NAME,...         (the mixer's inputs when the recording stopped)
//   user_error=TEXT               (one per error shown to the user, such as a lost microphone)
//   recorder_left=yes|no          (whether the renderer still holds a writer at the end)
//   folder_preference=PATH        (the stored recording folder at the end, before the tool
//                                  puts back the one it found)
//   window=TITLE minimized=yes|no (with --window: each window a second after the stop)
// --window shows a small window with that title on the display before the recording starts
// (then the tool runs on the display instead of off screen), for the hiding of windows
// while recording.
// With --meter, every 0.5 s a line "level t=S overall=X KEY=X ..." (S seconds since the
// start, X the level in percent, KEY an audio device's UID or a sound source's owner id).
// With --dot, the audio graph (the mixer and the preview output) is written to FILE as DOT
// text just before the recording stops.
// Exit 0 recorded, 1 aborted or failed, 2 usage. The preset flags are those of
// tools/PresetFlags.h.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include <QGuiApplication>
#include <QRasterWindow>
#include <QTimer>

#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Audio/Audio2ConductorReal.h"
#include "Dovovo6/Audio/GlobalAudioState.h"
#include "Dovovo6/Models2/Keypress/KeypressListening.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Rendering/Telemetry.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "tools/PresetFlags.h"

using namespace dovovo;

namespace {
int usage(const std::string& why) {
    return tools::usageError("record-preset", why,
                             "--seconds S --folder DIR [--pause-at T --resume-at T] [--meter] [--window TITLE]... [--dot FILE]");
}

struct Options {
    double seconds = -1;
    std::string folder;
    std::optional<double> pauseAt, resumeAt;
    bool meter = false;
    std::vector<std::string> windows;
    std::string dotFile;
};

// A level in percent (the minimum reads 0).
int percentOf(const qtr::AudioLevel& level) {
    return std::isfinite(level.level) ? static_cast<int>(std::clamp(level.level, 0.0f, 1.0f) * 100.0f) : 0;
}

// The conductor's audio graph as DOT text (a failure is said on stderr).
void writeAudioGraph(const std::shared_ptr<Audio2Conductor>& conductor, const std::string& path) {
    auto real = std::dynamic_pointer_cast<Audio2ConductorReal>(conductor);
    if (!real) {
        std::cerr << "record-preset: no audio graph to write\n";
        return;
    }
    try {
        auto top = std::make_shared<qtr::AU_TopLevel>(real->mixer(), real->preview());
        qtr::AudioMixingGraph graph;
        qtr::MixerActor::run(real->mixerActor(), [&] { top->addToGraph(graph); });
        std::ofstream(path) << qtr::AudioMixingGraph::dotText(graph.graph);
    } catch (const std::exception& e) {
        std::cerr << "record-preset: cannot write the audio graph: " << e.what() << "\n";
    }
}

// The tool's own flags; the preset flags are taken first.
std::optional<int> parse(int argc, char** argv, tools::PresetFlags& flags, Options& o) {
    const auto why = flags.takeAll(argc, argv, [&](const std::string& arg, int& i) -> std::string {
        if (arg == "--meter") {
            o.meter = true;
            return {};
        }
        if (i + 1 >= argc) return "missing value after " + arg;
        const std::string value = argv[++i];
        double number = 0;
        const bool isNumber = tools::parseNumber(value, number);
        if (arg == "--seconds") {
            if (!isNumber || !(number > 0 && number <= 86400)) return "bad --seconds " + value;
            o.seconds = number;
        } else if (arg == "--folder") {
            if (value.empty()) return "bad --folder";
            o.folder = value;
        } else if (arg == "--pause-at" || arg == "--resume-at") {
            if (!isNumber || number < 0) return "bad " + arg + " " + value;
            (arg == "--pause-at" ? o.pauseAt : o.resumeAt) = number;
        } else if (arg == "--dot") {
            if (value.empty()) return "bad --dot";
            o.dotFile = value;
        } else if (arg == "--window") {
            if (value.empty()) return "bad --window";
            o.windows.push_back(value);
        } else {
            return "unknown option " + arg;
        }
        return {};
    });
    if (!why.empty()) return usage(why);
    if (o.seconds <= 0 || o.folder.empty()) return usage("--seconds and --folder are required");
    if (o.pauseAt.has_value() != o.resumeAt.has_value()) return usage("--pause-at and --resume-at go together");
    if (o.pauseAt && !(*o.pauseAt < *o.resumeAt && *o.resumeAt < o.seconds))
        return usage("need --pause-at < --resume-at < --seconds");
    return std::nullopt;
}
}  // namespace

int main(int argc, char** argv) {
    tools::PresetFlags flags;
    Options options;
    if (auto code = parse(argc, argv, flags, options)) return *code;

    if (options.windows.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<std::unique_ptr<QWindow>> windows;
    for (const auto& title : options.windows) {
        auto& w = windows.emplace_back(std::make_unique<QRasterWindow>());
        w->setTitle(QString::fromStdString(title));
        w->resize(320, 200);
        w->show();
    }
    flags.applyPreferences();
    // Traces go to the collector the environment names, when "emitTracing" is on.
    if (auto error = GlobalTelemetry::setUpIfEnabled()) std::cerr << "record-preset: " << *error << "\n";
    auto& prefs = Preferences::shared();
    const auto restore = tools::setRecordingFolderForRun(flags, options.folder);
    // The mic: sources the flags name, the capture devices of the tool's store.
    const auto captureDevices = flags.captureDevices();
    const QTRPresetsState presets = tools::presetsForRun("record-preset", flags, *captureDevices, restore);
    // Typed keys reach the keypress layers (and their caption files), as in the application.
    if (qEnvironmentVariableIsSet("DISPLAY")) startKeypressListeningAtLaunch();
    auto store = tools::storeForRun(presets, captureDevices);
    auto recordingStore = std::make_shared<V6VideoRecordingStore>();

    // What the run reports; touched on the main queue only, except the events and alerts,
    // which are guarded.
    std::mutex mutex;
    std::vector<std::string> events;
    std::optional<std::string> abortMessage, failure;
    std::vector<RecordingStatus> statuses;
    std::string file;
    std::shared_ptr<V6VideoWriter> writer;
    std::vector<std::string> problems;
    qtr::rx::Cancellable problemWatch;
    std::string folderAtEnd;
    bool stopping = false;

    PresetRendererEnvironment environment;
    // The sound: the application's conductor on the sound server, replaced after a restart.
    GlobalAudioState::installSoundServerIO();
    auto audio = GlobalAudioState::create(GlobalAudioState::conductorFactory(store));
    environment.takeSoundFrom(audio);
    std::string audioInputs;
    std::vector<std::string> userErrors;
    auto userError = [&](const std::string& message) {
        std::lock_guard lock(mutex);
        userErrors.push_back(message);
    };
    environment.userVisibleError = userError;
    auto audioErrors = audio->userVisibleErrors().sink(userError);
    auto metering = audio->audioCoordinatorPublisher().sink([&](const std::shared_ptr<Audio2Conductor>& c) {
        if (auto real = std::dynamic_pointer_cast<Audio2ConductorReal>(c); real && options.meter)
            real->setComputePowerLevelsPerDevice(true);
    });
    const double runStart = qtr::platform::MediaTime::hostNow().seconds();
    QTimer meter;
    meter.setInterval(500);
    QObject::connect(&meter, &QTimer::timeout, [&] {
        auto& levels = Audio2ConductorAudioLevels::shared();
        std::cout << "level t=" << std::fixed << std::setprecision(1) << qtr::platform::MediaTime::hostNow().seconds() - runStart
                  << " overall=" << percentOf(levels.overallAudioLevel());
        for (const auto& [key, level] : levels.deviceLevels()) std::cout << " " << key << "=" << percentOf(level);
        std::cout << std::endl;
    });
    if (options.meter) meter.start();
    environment.analyticsEvent = [&](const std::string& name, const AnalyticsParameters& parameters) {
        std::lock_guard lock(mutex);
        events.push_back(name + " " + analyticsJSON(parameters));
    };
    environment.alert = [&](const std::string& title, const std::string& text) {
        std::lock_guard lock(mutex);
        if (title == "Recording aborted") abortMessage = text;
        else if (title == "Could not record" || title == "Could not stop the recording") failure = title + ": " + text;
        else std::cerr << "record-preset: " << title << ": " << text << "\n";
    };

    qtr::rx::CurrentValueSubject<std::optional<Preset>> current(presets.selectedPreset());
    auto following = store->stateChanged.sink([&](const Dovovo6State& s) { current.send(s.presets.selectedPreset()); });
    qtr::rx::CurrentValueSubject<bool> recording(false), startup(true);
    auto build = presetRendererBuilder(store, environment);
    RenderingExternals externals{recording.publisher(), current.publisher().removeDuplicates(), startup.publisher(),
                                 [&](Preset p) -> qtr::Task<std::shared_ptr<RendererForPreset>> {
                                     auto built = co_await qtr::attempt([&] { return build(std::move(p)); });
                                     if (!built) {
                                         failure = "Could not render the preset: " + built.errorMessage();
                                         QCoreApplication::exit(1);
                                     }
                                     co_return std::move(built).value();
                                 }};
    auto owner = Rendering::make(externals);

    auto renderer = [&]() { return std::dynamic_pointer_cast<PresetRenderer>(owner->rendererForPreset()); };
    auto report = [&](int code) {
        std::lock_guard lock(mutex);
        std::string seen;
        for (auto s : statuses) seen += (seen.empty() ? "" : ",") + caseName(s);
        std::cout << "file=" << file << "\n"
                  << "status=" << seen << "\n"
                  << "frames_written=" << (writer ? writer->videoFramesAppended() : 0) << "\n"
                  << "frames_converted_in_part=" << (writer ? writer->picturesConvertedInPart() : 0) << "\n";
        const auto audit = file.empty() ? std::string() : auditLogPathFor(file);
        std::cout << "audit=" << (!audit.empty() && std::filesystem::exists(audit) ? audit : std::string("none")) << "\n";
        for (const auto& e : events) std::cout << "event=" << e << "\n";
        for (const auto& p : problems) std::cout << "problem=" << p << "\n";
        if (abortMessage) {
            std::string oneLine = *abortMessage;
            for (auto& c : oneLine)
                if (c == '\n') c = ' ';
            std::cout << "result=aborted message=" << oneLine << "\n";
            code = 1;
        } else if (failure) {
            std::cout << "result=aborted message=" << *failure << "\n";
            code = 1;
        } else {
            std::cout << "result=ok\n";
        }
        std::cout << "conductors=" << audio->conductorsMade() << "\n"
                  << "audio_inputs=" << audioInputs << "\n";
        for (const auto& e : userErrors) std::cout << "user_error=" << e << "\n";
        auto r = renderer();
        std::cout << "recorder_left=" << (r && r->recorder() ? "yes" : "no") << "\n"
                  << "folder_preference=" << folderAtEnd << "\n";
        for (const auto& w : windows)
            std::cout << "window=" << w->title().toStdString()
                      << " minimized=" << ((w->windowStates() & Qt::WindowMinimized) ? "yes" : "no") << "\n";
        std::cout.flush();
        return code;
    };
    auto stop = [&] {
        if (stopping) return;
        stopping = true;
        if (auto c = audio->audioCoordinator()) {
            for (const auto& name : qtr::syncWait(c->namesOfBufferProviders()))
                audioInputs += (audioInputs.empty() ? "" : ",") + name;
        }
        if (!options.dotFile.empty()) writeAudioGraph(audio->audioCoordinator(), options.dotFile);
        auto r = renderer();
        if (!r) return QCoreApplication::exit(1);
        // With windows, the window manager gets a moment to bring them back.
        const int linger = windows.empty() ? 200 : 1000;
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, int linger) -> qtr::Task<void> {
            co_await r->stopRecording();
            co_await qtr::on(qtr::mainQueue());
            QTimer::singleShot(linger, [] { QCoreApplication::exit(0); });
        }(r, linger));
    };

    bool started = false;
    auto firstFrame = [&] {
        // The run's clock starts with the first written frame (the warm-up's completion).
        double origin = qtr::platform::MediaTime::hostNow().seconds();
        if (writer)
            if (auto warm = writer->warmup()) origin = warm->hostTimeAtWhichStartOccurred().seconds();
        auto after = [origin](double seconds) {
            const double left = origin + seconds - qtr::platform::MediaTime::hostNow().seconds();
            return std::max(0, static_cast<int>(left * 1000));
        };
        QTimer::singleShot(after(options.seconds), Qt::PreciseTimer, stop);
        if (options.pauseAt) {
            QTimer::singleShot(after(*options.pauseAt), Qt::PreciseTimer, [&] {
                if (auto r = renderer(); r && !stopping) qtr::spawn(qtr::mainQueue(), r->pauseRecording());
            });
            QTimer::singleShot(after(*options.resumeAt), Qt::PreciseTimer, [&] {
                if (auto r = renderer(); r && !stopping) qtr::spawn(qtr::mainQueue(), r->resumeRecording());
            });
        }
    };
    auto states = recordingStore->currentRecordingState.sink([&](const V6VideoRecordingState& s) {
        qtr::mainQueue().post([&, s] {
            {
                std::lock_guard lock(mutex);
                if (statuses.empty() || statuses.back() != s.recordingState) {
                    if (!(statuses.empty() && s.recordingState == RecordingStatus::notRecording))
                        statuses.push_back(s.recordingState);
                }
                if (s.recordingURL && file.empty()) file = *s.recordingURL;
            }
            if (auto r = renderer(); r && !writer) {
                writer = r->recorder();
                if (writer)
                    problemWatch = writer->frameProblems().sink([&](const FrameProblem& p) {
                        if (p.problem == FrameProblem::Problem::unknown) return;
                        std::lock_guard lock(mutex);
                        problems.push_back(p.description());
                    });
            }
            if (s.recordingState == RecordingStatus::recording && !started) {
                started = true;
                firstFrame();
            }
            // The recording ended by itself (aborted, or the start failed).
            if (s.recordingState == RecordingStatus::notRecording && !stopping && statuses.size() > 1) {
                stopping = true;
                QTimer::singleShot(300, [] { QCoreApplication::exit(1); });
            }
        });
    });

    // Start as soon as the renderer runs; give up when nothing starts.
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto r = renderer();
        if (!r || !r->isStarted()) return;
        poll.stop();
        auto pleaseStop = [&] { qtr::mainQueue().post([&] { stop(); }); };
        qtr::spawn(qtr::mainQueue(), [](std::shared_ptr<PresetRenderer> r, std::shared_ptr<V6VideoRecordingStore> s,
                                        std::function<void()> please) -> qtr::Task<void> {
            co_await r->startRecording(s, please);
            // A start that was refused leaves no writer: nothing more will happen.
            if (!r->recorder()) {
                co_await qtr::on(qtr::mainQueue());
                QTimer::singleShot(300, [] { QCoreApplication::exit(1); });
            }
        }(r, recordingStore, pleaseStop));
    });
    poll.start();
    QTimer::singleShot(static_cast<int>((options.seconds + 30) * 1000), [&] {
        {
            std::lock_guard lock(mutex);
            if (!failure && !abortMessage) failure = "timed out";
        }
        QCoreApplication::exit(1);
    });

    int code = app.exec();
    GlobalTelemetry::shutdown();
    folderAtEnd = prefs.recordingOutputFolderPath();
    restore();
    states.cancel();
    problemWatch.cancel();
    tools::leaveTool(report(code));
}
