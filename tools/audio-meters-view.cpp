// A window with the live audio-graph diagram and one level meter per microphone and for
// the stream output; after S seconds it saves a screenshot and prints what the meters
// show.
//
//   audio-meters-view --mic name=voice,source=mic_sink.monitor --seconds 3 --screenshot view.png
//                     [--diagram-png diagram.png] [--output-device SINK]
//
// Each meter is fed by a peak monitor on its audio (a microphone's captured buffers, the
// mixer's stream-output buffers) publishing every 1/30 s; the meter shows sqrt(peak)
// through its ballistics. Prints meter.N=V, meter.N.rect=X,Y,W,H (screenshot pixels),
// diagram_renders=, diagram_failures=. Exit 0; 1 on a runtime failure (with a message);
// 2 on usage.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRAudio2/Levels/AudioLevelPowerMonitor.h"
#include "QTRAudio2/Levels/AudioLevelView.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/CaptureDeviceRingInput.h"
#include "QTRAudio2/Visualization/AudioGraphVizView.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseIoBackend.h"

using namespace qtr;

namespace {

constexpr float kMeterInterval = 1.0f / 30;
constexpr float kFallOff = 2;

struct MicSpec {
    std::string name, source;
};

int usage(const char* why) {
    std::fprintf(stderr,
                 "audio-meters-view: %s\nusage: audio-meters-view --mic name=N,source=SOURCE ... --seconds S "
                 "--screenshot FILE.png [--diagram-png FILE.png] [--output-device SINK|null]\n",
                 why);
    return 2;
}

std::optional<MicSpec> parseMic(const std::string& text) {
    MicSpec spec;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto eq = part.find('=');
        if (eq == std::string::npos) return std::nullopt;
        const auto key = part.substr(0, eq), value = part.substr(eq + 1);
        if (key == "name") spec.name = value;
        else if (key == "source") spec.source = value;
        else return std::nullopt;
    }
    if (spec.name.empty() || spec.source.empty()) return std::nullopt;
    return spec;
}

// The mixer's stream output, measured for its meter on the I/O thread.
struct StreamOutputMeter final : AU_AudioMixer1Delegate {
    explicit StreamOutputMeter(AudioLevelPowerMonitor& m) : monitor(m) {}
    AudioLevelPowerMonitor& monitor;
    void error(const std::string& context, const std::optional<QTRError>& e) override {
        std::fprintf(stderr, "audio-meters-view: mixer: %s %s\n", context.c_str(),
                     e ? e->localizedDescription().c_str() : "");
    }
    void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp&, std::uint32_t,
                                   const AVAudioFormat&) override {
        monitor.computeNewPowerFor(abl);
    }
    void streamOutputPowerDidChange(float) override {}
};

// sqrt(peak): the peak in decibels, then as an amplitude ratio.
std::optional<AudioLevel> meterLevel(float peak) {
    if (!std::isfinite(peak)) return std::nullopt;
    return AudioLevel(AudioPower::Power::decibelsToLinear0To1(AudioPower::Power::powerToDecibels(peak)));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<MicSpec> mics;
    double seconds = -1;
    std::string screenshot, diagramPng, outputDevice;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--mic") {
            const char* v = value();
            auto spec = v ? parseMic(v) : std::nullopt;
            if (!spec) return usage("--mic takes name=N,source=SOURCE");
            mics.push_back(*spec);
        } else if (arg == "--seconds") {
            const char* v = value();
            char* end = nullptr;
            seconds = v ? std::strtod(v, &end) : -1;
            if (!v || *end || !std::isfinite(seconds) || seconds <= 0) return usage("--seconds takes a positive number");
        } else if (arg == "--screenshot") {
            const char* v = value();
            if (!v) return usage("--screenshot takes a file");
            screenshot = v;
        } else if (arg == "--diagram-png") {
            const char* v = value();
            if (!v) return usage("--diagram-png takes a file");
            diagramPng = v;
        } else if (arg == "--output-device") {
            const char* v = value();
            if (!v) return usage("--output-device takes a sink name or null");
            outputDevice = v;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    if (seconds <= 0) return usage("--seconds is required");
    if (screenshot.empty()) return usage("--screenshot is required");

    QApplication app(argc, argv);
    auto fail = [](const std::string& why) {
        std::fprintf(stderr, "audio-meters-view: %s\n", why.c_str());
        return 1;
    };

    // Sound devices: the sound server, with the null device for --output-device null.
    auto nullBackend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime);
    nullBackend->addDevice({"null", 0, {}, {}, false});
    platform::io::installIoBackend(
        std::make_shared<platform::io::RoutingBackend>(nullBackend, std::make_shared<platform::io::PulseBackend>()));
    AudioDevicePtr output;
    if (outputDevice == "null") {
        output = NullAudioDevice::make("null", 48000, 0, 2);
    } else if (outputDevice.empty()) {
        output = AudioDevice::defaultOutputDevice();
        if (!output) return fail("no default output device");
    } else {
        output = AudioDevice::deviceForCoreAudioUID(outputDevice);
        if (!output) return fail("output device '" + outputDevice + "' not found");
    }

    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    auto mixer = AU_AudioMixer::make();
    AudioLevelPowerMonitor streamMonitor("streamOutput");
    StreamOutputMeter streamMeter(streamMonitor);
    mixer->setStreamOutputDelegate(&streamMeter);
    std::map<std::string, std::shared_ptr<AudioLevelPowerMonitor>> monitors;
    std::vector<std::shared_ptr<CaptureDeviceRingInput>> inputs;
    // Each microphone's input gets its own peak monitor.
    setCaptureDeviceInputFactory([&](const AudioDevicePtr& device, const std::string& nodeName, std::uint32_t pull,
                                     std::optional<rx::Publisher<bool>> stats) {
        auto input = std::dynamic_pointer_cast<CaptureDeviceRingInput>(
            makeCaptureDeviceRingInput(device, nodeName, pull, std::move(stats)));
        inputs.push_back(input);
        return input;
    });
    auto hal = CoreAudioHALOutputNode::make();
    try {
        mixer->initialize(stereo);
        for (const auto& mic : mics) {
            auto device = AudioDevice::deviceForCoreAudioUID(mic.source);
            if (!device) throw std::runtime_error("microphone '" + mic.source + "' not found");
            auto monitor = std::make_shared<AudioLevelPowerMonitor>(mic.name);
            setAVFInputDevice(*mixer, mic.name, device, MonitoringOptions::outputOnly, 1.0, std::nullopt);
            auto input = inputs.back();
            input->setPowerMonitor(monitor);
            input->setComputePowerLevels(true);
            monitors[mic.name] = std::move(monitor);
        }
        QTRError error;
        if (!hal->setupOutputFormat(stereo, output, nullptr, &error))
            throw std::runtime_error("output device: " + error.localizedDescription());
        if (hal->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0) != 0)
            throw std::runtime_error("cannot connect the mixer to the output");
        hal->setRenderNotificationDelegate(mixer.get());
        if (!hal->start(&error)) throw std::runtime_error("output device cannot start: " + error.localizedDescription());
    } catch (const std::exception& e) {
        mixer->setStreamOutputDelegate(nullptr);
        return fail(e.what());
    }

    // The window: the diagram above, one labelled meter per row below.
    QWidget window;
    window.setWindowTitle("Audio meters");
    auto* layout = new QVBoxLayout(&window);
    auto top = std::make_shared<AU_TopLevel>(mixer, hal);
    auto* diagram = new AudioGraphVizView([top] { return ImageUpdater::Graphables{top}; }, &mixer->actor());
    diagram->setMinimumSize(760, 300);
    layout->addWidget(diagram, 1);
    auto* grid = new QGridLayout();
    layout->addLayout(grid);
    std::vector<std::pair<std::string, AudioLevelView*>> meters;
    // A monitor sends a peak only when it changes; the meters here are fed its current
    // peak every half frame, so a steady tone holds its meter steady.
    std::vector<std::pair<AudioLevelPowerMonitor*, std::unique_ptr<rx::PassthroughSubject<AudioLevel>>>> feeds;
    QTimer feedTimer;
    feedTimer.setTimerType(Qt::PreciseTimer);
    feedTimer.setInterval(static_cast<int>(std::lround(kMeterInterval * 500)));
    QObject::connect(&feedTimer, &QTimer::timeout, [&] {
        for (auto& [monitor, subject] : feeds)
            if (auto level = meterLevel(monitor->peakPower.value())) subject->send(*level);
    });
    auto addMeter = [&](const std::string& name, AudioLevelPowerMonitor& monitor) {
        const int row = static_cast<int>(meters.size());
        grid->addWidget(new QLabel(QString::fromStdString(name)), row, 0);
        feeds.emplace_back(&monitor, std::make_unique<rx::PassthroughSubject<AudioLevel>>());
        auto* view = new AudioLevelView(feeds.back().second->publisher(), name, false,
                                        std::numeric_limits<float>::infinity(), kMeterInterval, kFallOff);
        view->setMinimumWidth(600);
        grid->addWidget(view, row, 1);
        meters.emplace_back(name, view);
        monitor.start(kMeterInterval);
    };
    for (const auto& mic : mics) addMeter(mic.name, *monitors[mic.name]);
    addMeter("streamOutput", streamMonitor);
    window.resize(900, 420 + 24 * static_cast<int>(meters.size()));
    window.show();
    feedTimer.start();

    int exitCode = 0;
    QTimer::singleShot(static_cast<int>(seconds * 1000), [&] {
        const QPixmap shot = window.grab();
        if (!shot.save(QString::fromStdString(screenshot), "PNG")) {
            std::fprintf(stderr, "audio-meters-view: cannot write %s\n", screenshot.c_str());
            exitCode = 1;
        }
        const double ratio = shot.devicePixelRatio();
        for (const auto& [name, view] : meters) {
            const QRect r(view->meter().mapTo(&window, QPoint(0, 0)), view->meter().size());
            std::printf("meter.%s=%.4f\n", name.c_str(), view->powerLevel());
            std::printf("meter.%s.rect=%d,%d,%d,%d\n", name.c_str(), static_cast<int>(r.x() * ratio),
                        static_cast<int>(r.y() * ratio), static_cast<int>(r.width() * ratio),
                        static_cast<int>(r.height() * ratio));
        }
        auto& updater = diagram->imageUpdater();
        std::printf("diagram_renders=%llu\ndiagram_failures=%llu\n", static_cast<unsigned long long>(updater.renders()),
                    static_cast<unsigned long long>(updater.failures()));
        if (!diagramPng.empty()) {
            QFile file(QString::fromStdString(diagramPng));
            if (updater.pngData().isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(updater.pngData()) < 0) {
                std::fprintf(stderr, "audio-meters-view: no diagram image to write to %s\n", diagramPng.c_str());
                exitCode = 1;
            }
        }
        std::fflush(stdout);
        app.quit();
    });
    app.exec();

    for (auto& [name, monitor] : monitors) monitor->stop();
    streamMonitor.stop();
    for (auto& input : inputs) input->setComputePowerLevels(false);
    hal->setRenderNotificationDelegate(nullptr);
    hal->tearDown(nullptr);
    mixer->setStreamOutputDelegate(nullptr);
    mixer->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
    setCaptureDeviceInputFactory(nullptr);
    platform::io::installIoBackend(nullptr);
    return exitCode;
}
