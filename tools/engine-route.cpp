// Runs the engine mixer for a while, heard through one of the output previews on a sink:
// tones as tone nodes, microphones (sound-server sources) as capture-device nodes.
//   engine-route --preview engine|synchronizer|hal --device SINK --seconds S [--tone HZ]...
//                [--mic SOURCE]... [--dot FILE]
// Prints renders= (manual renders of the mixer's engine), enqueues= (buffers queued by the
// synchroniser preview; 0 for the others) and resets= (preview rebuilds after its output
// changed). --dot writes the drawing of the mixer and the preview at the end.
// Exit 0; 1 on a runtime failure (with a message); 2 on usage errors.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/Mixing/AVAudioEngine/AVAE_AudioMixer.h"
#include "QTRAudio2/Mixing/AVAudioEngine/OutputPreviews.h"
#include "QTRAudio2/Visualization/AudioMixingGraph.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "tools/common/Numbers.h"

using namespace qtr;

namespace {

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "engine-route: %s\nusage: engine-route --preview engine|synchronizer|hal --device SINK --seconds S "
                 "[--tone HZ]... [--mic SOURCE]... [--dot FILE]\n",
                 why.c_str());
    return 2;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "engine-route: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string previewKind, sink, dotFile;
    std::optional<double> seconds;
    std::vector<double> tones;
    std::vector<std::string> mics;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + arg);
        const std::string value = argv[++i];
        if (arg == "--preview") previewKind = value;
        else if (arg == "--device") sink = value;
        else if (arg == "--seconds") seconds = tools::number(value);
        else if (arg == "--dot") dotFile = value;
        else if (arg == "--mic") mics.push_back(value);
        else if (arg == "--tone") {
            auto hz = tools::number(value);
            if (!hz || *hz <= 0 || *hz >= 24000) return usage("bad tone frequency: " + value);
            tones.push_back(*hz);
        } else return usage("unknown option " + arg);
    }
    if (previewKind != "engine" && previewKind != "synchronizer" && previewKind != "hal")
        return usage("--preview must be engine, synchronizer or hal");
    if (sink.empty()) return usage("--device is required");
    if (!seconds || *seconds <= 0 || *seconds > 3600) return usage("--seconds must be a number of seconds");

    auto mainPump = std::make_shared<TestMainQueue>();
    setMainQueue(mainPump);
    auto hal = platform::PulseAudioHal::create();
    if (!hal->isConnected()) return fail("no sound server (" + hal->lastError() + ")");
    AudioDevice::installHardware(hal);
    platform::io::installIoBackend(std::make_shared<platform::io::RoutingBackend>(
        platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime),
        std::make_shared<platform::io::PulseBackend>()));
    auto device = AudioDevice::deviceForCoreAudioUID(sink);
    if (!device) return fail("device '" + sink + "' not found");

    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    auto mixer = AVAE_AudioMixer::make();
    std::shared_ptr<AudioOutputPreview> preview;
    std::shared_ptr<AVSynchronizerOutputPreview> synchronizer;
    std::shared_ptr<AVEngineBasedOutputPreview> enginePreview;
    int exitCode = 0;
    try {
        mixer->initialize(stereo);
        for (std::size_t i = 0; i < tones.size(); ++i)
            mixer->addSourceNode("tone" + std::to_string(i + 1),
                                 std::make_shared<AVAE_ToneNode>(48000.0f, static_cast<float>(tones[i])));
        for (std::size_t i = 0; i < mics.size(); ++i) {
            auto micDevice = AudioDevice::deviceForCoreAudioUID(mics[i]);
            if (!micDevice) throw std::runtime_error("microphone '" + mics[i] + "' not found");
            CaptureDevice capture;
            capture.uniqueID = mics[i];
            capture.localizedName = micDevice->deviceName();
            capture.mediaTypes = {MediaType::audio};
            mixer->setAVFInputDevice("mic" + std::to_string(i + 1), capture, std::nullopt, std::nullopt, std::nullopt);
        }
        if (previewKind == "engine") {
            enginePreview = AVEngineBasedOutputPreview::make();
            preview = enginePreview;
        } else if (previewKind == "synchronizer") {
            synchronizer = AVSynchronizerOutputPreview::make();
            preview = synchronizer;
        } else {
            preview = std::make_shared<CoreAudioHALAVAEOutputPreview>();
        }
        preview->setupPreview(mixer->audioEngine(), device);
        preview->startPreview();
    } catch (const std::exception& e) {
        exitCode = fail(std::string("cannot set the route up: ") + e.what());
    }

    if (exitCode == 0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(*seconds);
        while (std::chrono::steady_clock::now() < end) mainPump->runFor(std::chrono::milliseconds(20));
    }

    if (exitCode == 0 && !dotFile.empty()) {
        AudioMixingGraph amg;
        MixerActor::run(mixer->actor(), [&] {
            mixer->addToGraph(amg);
            if (auto* g = dynamic_cast<Graphable*>(preview.get())) g->addToGraph(amg);
        });
        const auto dot = AudioMixingGraph::dotText(amg.graph);
        std::ofstream out(dotFile, std::ios::binary);
        out << dot;
        if (!out) exitCode = fail("cannot write " + dotFile);
    }

    const auto renders = mixer->audioEngine()->manualRenders();
    const long long enqueues = synchronizer ? synchronizer->stats.numberOfEnqueues.load() : 0;
    const auto resets = preview ? preview->resetCount() : 0;
    std::optional<std::string> failures;
    if (enginePreview) failures = enginePreview->renderStep().failureReport();
    if (synchronizer) failures = synchronizer->renderStep().failureReport();
    if (failures) std::printf("%s\n", failures->c_str());
    preview.reset();
    enginePreview.reset();
    synchronizer.reset();
    mixer->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
    mainPump->runUntilIdle();
    std::printf("renders=%llu\nenqueues=%lld\nresets=%llu\n", static_cast<unsigned long long>(renders), enqueues,
                static_cast<unsigned long long>(resets));
    if (exitCode == 0 && renders == 0) exitCode = fail("the preview never pulled the engine");
    return exitCode;
}
