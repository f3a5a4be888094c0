// The engine route on fakes: the engine's manual rendering, the engine mixer's buses,
// channel offsets and gains, the input nodes, and the previews on a hand-clocked null
// device.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "QTRAudio2/CoreAudio/AudioUnits/QTRAUHal.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AVAudioEngine/AVAE_AudioMixer.h"
#include "QTRAudio2/Mixing/AVAudioEngine/OutputPreviews.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_TopLevel.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/tests/TestMicrophone.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "platform/pulse/FakeAudioHal.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "QTRShared2/Runtime/tests/Eventually.h"

using namespace qtr;
namespace au = qtr::platform::au;

namespace {

// A source node that renders the same value on each channel: value c on channel c.
std::shared_ptr<AVAudioSourceNode> constantSource(std::vector<float> values, double rate = 48000) {
    const auto channels = static_cast<std::uint32_t>(values.size());
    return std::make_shared<AVAudioSourceNode>(
        [values](bool&, const ca::AudioTimeStamp&, std::uint32_t frames, ca::AudioBufferList* abl) -> ca::OSStatus {
            for (std::uint32_t c = 0; c < abl->numberBuffers && c < values.size(); ++c)
                for (std::uint32_t f = 0; f < frames; ++f) static_cast<float*>(abl->buffers[c].data)[f] = values[c];
            return 0;
        },
        ca::AudioStreamDescription::float32(rate, channels));
}

float param(AVAudioUnit& unit, au::AudioUnitScope scope, std::uint32_t element) {
    float v = -1;
    EXPECT_EQ(unit.audioUnit()->getParameter(au::kMatrixMixerParamVolume, scope, element, v), 0);
    return v;
}

struct Rendered {
    ca::AudioBufferListStorage storage;
    ca::OSStatus status;
    float at(std::uint32_t channel, std::uint32_t frame) const {
        return static_cast<const float*>(storage.list()->buffers[channel].data)[frame];
    }
};

Rendered renderManually(AVAudioEngine& engine, std::uint32_t frames, std::uint32_t channels = 2, float prefill = 7.0f) {
    Rendered r{ca::AudioBufferListStorage(ca::AudioStreamDescription::float32(48000, channels), std::max(frames, 1u)), 0};
    for (std::uint32_t c = 0; c < channels; ++c)
        for (std::uint32_t f = 0; f < frames; ++f) static_cast<float*>(r.storage.list()->buffers[c].data)[f] = prefill;
    ca::OSStatus error = 0;
    r.status = engine.renderManually(frames, r.storage.list(), &error);
    return r;
}

// The mixer listens to the audio device model. On the real sound server the model's
// notification thread would outlive the test and call into objects the process destroys
// at exit; on in-memory hardware it delivers on the changing thread and has no thread.
void useInMemoryAudioDevices() { qtr::testing::resetAudioDevices(std::make_shared<platform::FakeAudioHal>()); }

}  // namespace

TEST(AudioEngine, ManualRenderingAnswersSilenceUnlessRunningAndWithinItsLimit) {
    AVAudioEngine engine;
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    engine.enableManualRendering(stereo, 512);
    auto source = constantSource({0.25f});  // mono, spread onto both channels by the main mixer
    engine.attach(source);
    engine.connectAndThrow(*source, engine.mainMixerNode(), 0, 0, std::nullopt);
    engine.connectAndThrow(engine.mainMixerNode(), engine.outputNode(), 0, 0, stereo);

    struct Case {
        const char* what;
        bool start;
        std::uint32_t frames;
        bool ok;
    };
    for (const Case& c : {Case{"stopped", false, 256, false}, Case{"too many frames", true, 513, false},
                          Case{"running", true, 512, true}}) {
        SCOPED_TRACE(c.what);
        if (c.start) engine.startAndThrow();
        auto r = renderManually(engine, c.frames);
        EXPECT_EQ(r.status == 0, c.ok);
        for (std::uint32_t ch = 0; ch < 2; ++ch) {
            EXPECT_FLOAT_EQ(r.at(ch, 0), c.ok ? 0.25f : 0.0f);
            EXPECT_FLOAT_EQ(r.at(ch, c.frames - 1), c.ok ? 0.25f : 0.0f);
        }
    }
    // Connection points never throw; a node of no engine has none.
    auto stray = constantSource({1.0f});
    EXPECT_TRUE(engine.outputConnectionPoints(*stray, 0).empty());
    EXPECT_TRUE(engine.outputConnectionPoints(*source, 5).empty());
    ASSERT_EQ(engine.outputConnectionPoints(*source, 0).size(), 1u);
    EXPECT_EQ(engine.outputConnectionPoints(*source, 0)[0].node, &engine.mainMixerNode());
}

TEST(AudioEngine, SourceAtAnotherRateIsConvertedToItsConnection) {
    AVAudioEngine engine;
    const auto mono = *AVAudioFormat::standardFormat(48000, 1);
    engine.enableManualRendering(mono, 1024);
    auto tone = std::make_shared<AVAE_ToneNode>(44100.0f, 1000.0f);
    engine.attach(tone);
    engine.connectAndThrow(*tone, engine.mainMixerNode(), 0, 0, mono);
    engine.connectAndThrow(engine.mainMixerNode(), engine.outputNode(), 0, 0, mono);
    engine.startAndThrow();
    double energy = 0;
    int crossings = 0;
    float previous = 0;
    for (int pass = 0; pass < 8; ++pass) {
        auto r = renderManually(engine, 1024, 1);
        ASSERT_EQ(r.status, 0);
        if (pass < 2) continue;
        for (std::uint32_t f = 0; f < 1024; ++f) {
            energy += r.at(0, f) * r.at(0, f);
            if ((previous < 0) != (r.at(0, f) < 0) && (pass > 2 || f > 0)) crossings++;
            previous = r.at(0, f);
        }
    }
    // A sine of amplitude 0.5 has a mean square of 0.125; 1000 Hz still at 48000 Hz crosses
    // zero 2 x 1000 x 6144 / 48000 = 256 times (played unconverted it would be 1088 Hz).
    EXPECT_NEAR(energy / (6 * 1024), 0.125, 0.02);
    EXPECT_NEAR(crossings, 256, 4);
}

TEST(AVAE_ToneNode, FormatOnEveryBusAndPhaseAfterOneRender) {
    auto tone = std::make_shared<AVAE_ToneNode>(44100.0f, 1000.0f);
    for (std::uint32_t bus : {0u, 3u}) {
        auto f = outputFormatOf(*tone, bus);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->channelCount(), 1u);
        EXPECT_EQ(f->sampleRate(), 44100);
        EXPECT_TRUE(f->isStandard());
    }
    AVAudioEngine engine;
    const auto mono = *AVAudioFormat::standardFormat(44100, 1);
    engine.enableManualRendering(mono, 512);
    engine.attach(tone);
    engine.connectAndThrow(*tone, engine.mainMixerNode(), 0, 0, mono);
    engine.connectAndThrow(engine.mainMixerNode(), engine.outputNode(), 0, 0, mono);
    engine.startAndThrow();
    ASSERT_EQ(renderManually(engine, 256, 1).status, 0);
    const double expected = std::fmod(256 * 2 * std::numbers::pi * 1000 / 44100, 2 * std::numbers::pi);
    EXPECT_NEAR(tone->tg().currentPhase, expected, 1e-3);
}

TEST(AVAE_ExternallyFedInputNode, ShortOrMismatchedFetchesAreZeroedSilence) {
    auto int16 = AVAudioFormat::withCommonFormat(AVAudioCommonFormat::pcmFormatInt16, 48000, 1, false);
    ASSERT_TRUE(int16);
    try {
        AVAE_ExternallyFedInputNode bad(*int16, "bad", false);
        FAIL() << "an integer format was taken";
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::expectFloat32FormatOnly);
    }

    const auto mono = *AVAudioFormat::standardFormat(48000, 1);
    AVAE_ExternallyFedInputNode node(mono, "fed", false);
    std::vector<float> samples(511, 0.5f);
    const float* planes[] = {samples.data()};
    ASSERT_GE(node.buffer()->storePlanarSamples(planes, 1, 511), 0);

    struct Case {
        const char* what;
        std::uint32_t buffers, frames;
    };
    for (const Case& c : {Case{"511 of 512 frames", 1, 512}, Case{"two buffers for one channel", 2, 256}}) {
        SCOPED_TRACE(c.what);
        ca::AudioBufferListStorage list(ca::AudioStreamDescription::float32(48000, c.buffers), c.frames);
        for (std::uint32_t b = 0; b < c.buffers; ++b)
            std::fill_n(static_cast<float*>(list.list()->buffers[b].data), c.frames, 9.0f);
        bool silence = false;
        EXPECT_EQ(node.fetchFromBufferIntoABL(c.frames, silence, list.list()), 0);
        EXPECT_TRUE(silence);
        for (std::uint32_t b = 0; b < c.buffers; ++b)
            for (std::uint32_t f = 0; f < c.frames; ++f)
                ASSERT_EQ(static_cast<float*>(list.list()->buffers[b].data)[f], 0.0f) << "frame " << f;
    }
    EXPECT_EQ(node.shortFetches(), 1u);
    EXPECT_EQ(node.badFetches(), 1u);
    EXPECT_EQ(node.averageFetchPower.load(), std::numeric_limits<float>::lowest());
}

class EngineMixerTest : public ::testing::Test {
protected:
    void SetUp() override {
        useInMemoryAudioDevices();
        mixer = AVAE_AudioMixer::make();
        mixer->initialize(stereo);
    }
    void TearDown() override {
        mixer->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
        qtr::testing::resetAudioDevices(nullptr);
    }
    const AVAudioFormat stereo = *AVAudioFormat::standardFormat(48000, 2);
    std::shared_ptr<AVAE_AudioMixer> mixer;
};

TEST_F(EngineMixerTest, TwoAndOneChannelInputsTakeTheirBusesAndOffsets) {
    auto a = constantSource({0.1f, 0.2f});
    auto b = constantSource({0.3f});
    auto c = constantSource({0.05f});
    mixer->addSourceNode("A", a);
    mixer->addSourceNode("B", b);
    mixer->addSourceNode("C", c);
    auto& unit = *mixer->matrixMixerNode();
    EXPECT_EQ(mixer->lastMaxInputBusNumber(), 3);
    ASSERT_EQ(unit.numberOfInputs(), 3u);  // one bus per input, not just the first
    EXPECT_EQ(inputFormatOf(unit, 0)->channelCount(), 2u);
    EXPECT_EQ(inputFormatOf(unit, 1)->channelCount(), 1u);
    EXPECT_EQ(inputFormatOf(unit, 2)->channelCount(), 1u);

    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(param(unit, au::kScopeInput, i), 1.0f) << "input " << i;
    for (std::uint32_t j = 0; j < 2; ++j) EXPECT_EQ(param(unit, au::kScopeOutput, j), 1.0f);
    EXPECT_EQ(param(unit, au::kScopeGlobal, au::kMatrixMasterElement), 1.0f);
    // A's channels are matrix inputs 0 and 1 (left to left, right to right); B is input 2.
    EXPECT_EQ(param(unit, au::kScopeGlobal, au::crosspointElement(0, 0)), 1.0f);
    EXPECT_EQ(param(unit, au::kScopeGlobal, au::crosspointElement(0, 1)), 0.0f);
    EXPECT_EQ(param(unit, au::kScopeGlobal, au::crosspointElement(1, 1)), 1.0f);
    const float bLeft = param(unit, au::kScopeGlobal, au::crosspointElement(2, 0));
    const float bRight = param(unit, au::kScopeGlobal, au::crosspointElement(2, 1));
    const float cLeft = param(unit, au::kScopeGlobal, au::crosspointElement(3, 0));
    const float cRight = param(unit, au::kScopeGlobal, au::crosspointElement(3, 1));
    EXPECT_GT(bLeft + bRight, 0.0f);

    auto r = renderManually(*mixer->audioEngine(), 512);
    ASSERT_EQ(r.status, 0);
    EXPECT_NEAR(r.at(0, 100), 0.1f + 0.3f * bLeft + 0.05f * cLeft, 1e-5);
    EXPECT_NEAR(r.at(1, 100), 0.2f + 0.3f * bRight + 0.05f * cRight, 1e-5);

    // Removing B moves C onto bus 1 and channel 2.
    mixer->removeInputDevice("B", true);
    EXPECT_EQ(mixer->lastMaxInputBusNumber(), 2);
    EXPECT_EQ(b->engine(), nullptr);
    auto r2 = renderManually(*mixer->audioEngine(), 512);
    EXPECT_NEAR(r2.at(0, 100), 0.1f + 0.05f * bLeft, 1e-5);
}

TEST_F(EngineMixerTest, AddingUnderATakenNameReplacesTheNode) {
    auto first = constantSource({0.1f});
    auto second = constantSource({0.4f});
    mixer->addSourceNode("x", first);
    mixer->addSourceNode("x", second);
    EXPECT_EQ(first->engine(), nullptr);
    EXPECT_EQ(second->engine(), mixer->audioEngine().get());
    ASSERT_EQ(mixer->bufferProviders().size(), 1u);
    EXPECT_EQ(mixer->bufferProviders()[0].second->audioNode, second);

    mixer->removeInputDevice("nobody", true);  // silent
    mixer->addSineWave("sine", 1000);
    auto table = mixer->bufferProviders();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[1].first, "sine");
    EXPECT_EQ(table[1].second->name, "sine (sine wave)");

    mixer->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
    EXPECT_FALSE(mixer->running());
    EXPECT_FALSE(mixer->hasDeviceListener());
    mixer->addSourceNode("again", constantSource({0.2f}));
    EXPECT_TRUE(mixer->running());
}

TEST(EngineMixer, AddsBeforeInitialisationAreIgnored) {
    auto mixer = AVAE_AudioMixer::make();
    mixer->addSineWave("sine", 440);
    mixer->addSourceNode("src", constantSource({0.1f}));
    EXPECT_TRUE(mixer->bufferProviders().empty());
    AudioMixingGraph amg;
    EXPECT_EQ(mixer->addToGraph(amg), nullptr);
    EXPECT_TRUE(amg.graph.nodes.empty());
}

TEST_F(EngineMixerTest, DiagramMarksManualModeAndKeepsPlainSourcesAsDrawn) {
    auto plain = constantSource({0.1f});
    mixer->addSourceNode("plain", plain);
    AudioMixingGraph amg;
    mixer->addToGraph(amg);
    auto out = amg[mixer->audioEngine()->outputNode().description()];
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->label);
    EXPECT_NE(out->label->find("\n(manual mode)"), std::string::npos);
    auto node = amg[plain->description()];
    ASSERT_TRUE(node);
    EXPECT_EQ(node->label, "AVAudioSourceNode");
    EXPECT_FALSE(node->alarmColor);
    auto matrix = amg[mixer->matrixMixerNode()->description()];
    ASSERT_TRUE(matrix);
    EXPECT_NE(matrix->label->find("Input Channels: 1, Output Channels: 2"), std::string::npos);
    // Every connection is drawn: plain -> matrix -> main mixer -> output.
    EXPECT_EQ(amg.graph.edges.size(), 3u);
}

TEST_F(EngineMixerTest, DeviceChangesAreDebouncedPerDevice) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    // No capture input uses these devices: nothing is rebuilt, but each device's last
    // change is handled on its own.
    auto a = NullAudioDevice::make("devA", 48000, 1, 0);
    auto b = NullAudioDevice::make("devB", 48000, 1, 0);
    mixer->devicePropertyChanged(a, 1);
    mixer->devicePropertyChanged(b, 2);
    mixer->devicePropertyChanged(b, 3);
    main->runFor(std::chrono::milliseconds(400));
    EXPECT_EQ(mixer->deviceRebuilds(), 0u);
    setMainQueue(nullptr);
}

class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        platform::io::NullBackend::Device d;
        d.name = "null";
        d.sink = [this](const float* interleaved, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime&) {
            for (std::uint32_t f = 0; f < frames; ++f) {
                left.push_back(interleaved[f * channels]);
                right.push_back(interleaved[f * channels + (channels > 1 ? 1 : 0)]);
            }
        };
        backend->addDevice(d);
        platform::io::installIoBackend(backend);
        device = NullAudioDevice::make("null", 48000, 0, 2);
        main = std::make_shared<TestMainQueue>();
        setMainQueue(main);
        useInMemoryAudioDevices();
        mixer = AVAE_AudioMixer::make();
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
        mixer->addSourceNode("dc", constantSource({0.25f, 0.5f}));
    }
    void TearDown() override {
        mixer->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
        main->runUntilIdle();
        setMainQueue(nullptr);
        platform::io::installIoBackend(nullptr);
        qtr::testing::resetAudioDevices(nullptr);
    }
    std::shared_ptr<platform::io::NullBackend> backend;
    std::vector<float> left, right;
    AudioDevicePtr device;
    std::shared_ptr<TestMainQueue> main;
    std::shared_ptr<AVAE_AudioMixer> mixer;
};

TEST_F(NullDeviceTest, EnginePreviewDeliversEveryChannelAndSilenceOnAFailedRender) {
    auto preview = AVEngineBasedOutputPreview::make();
    preview->setupPreview(mixer->audioEngine(), device);

    // One cycle larger than the preview buffer: only its capacity is rendered, the rest
    // is silence; both channels arrive.
    ca::AudioBufferListStorage out(ca::AudioStreamDescription::float32(48000, 2), 4096);
    bool silence = false;
    ASSERT_EQ(preview->renderCycle(silence, 4096, out.list()), 0);
    auto sample = [&](std::uint32_t c, std::uint32_t f) { return static_cast<float*>(out.list()->buffers[c].data)[f]; };
    EXPECT_FLOAT_EQ(sample(0, 10), 0.25f);
    EXPECT_FLOAT_EQ(sample(1, 10), 0.5f);
    EXPECT_FLOAT_EQ(sample(1, 2047), 0.5f);
    EXPECT_FLOAT_EQ(sample(1, 2048), 0.0f);
    EXPECT_EQ(preview->stats.audioCallCopied.load(), 2048);
    EXPECT_FALSE(silence);

    // The source engine stops: the render fails and the device hears silence, not the
    // previous cycle's audio.
    mixer->audioEngine()->stop();
    ASSERT_EQ(preview->renderCycle(silence, 512, out.list()), 0);
    EXPECT_TRUE(silence);
    EXPECT_FLOAT_EQ(sample(0, 10), 0.0f);
    EXPECT_FLOAT_EQ(sample(1, 10), 0.0f);
    EXPECT_EQ(preview->renderStep().failures(), 1u);
    EXPECT_TRUE(preview->renderStep().failureReport());
}

TEST_F(NullDeviceTest, EnginePreviewPlaysAndIsRebuiltOnceWhenItsOutputFails) {
    auto preview = AVEngineBasedOutputPreview::make();
    preview->setupPreview(mixer->audioEngine(), device);
    preview->startPreview();
    backend->advance(4800);
    ASSERT_GE(left.size(), 4096u);
    EXPECT_FLOAT_EQ(left.back(), 0.25f);
    EXPECT_FLOAT_EQ(right.back(), 0.5f);
    auto firstEngine = preview->outputEngine();
    EXPECT_EQ(firstEngine->configurationObserverCount(), 1u);

    // The device goes: the output stream fails, the preview builds a new engine.
    backend->removeDevice("null");
    main->runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(preview->resetCount(), 1u);
    EXPECT_NE(preview->outputEngine(), firstEngine);
    EXPECT_EQ(firstEngine->configurationObserverCount(), 0u);
    EXPECT_EQ(preview->outputEngine()->configurationObserverCount(), 1u);
}

TEST_F(NullDeviceTest, SynchronizerQueuesFromTimeZeroAndOnlyCountsWhenFull) {
    auto preview = AVSynchronizerOutputPreview::make();
    preview->setupPreview(mixer->audioEngine(), device);
    EXPECT_FALSE(preview->lastQueuedTime().isValid());
    preview->mediaRequest();
    EXPECT_EQ(preview->stats.numberOfEnqueues.load(), 1);
    EXPECT_EQ(preview->audioRenderer().timelineStart(), platform::MediaTime::zero(48000));
    EXPECT_EQ(preview->lastQueuedTime(), (platform::MediaTime{2048, 48000}));
    preview->mediaRequest();
    EXPECT_EQ(preview->lastQueuedTime(), (platform::MediaTime{4096, 48000}));
    EXPECT_EQ(preview->stats.enqueuedTimestamp.load(), 4096);
    // 4096 frames queued and nothing played yet: the player is not ready; the request is
    // only counted.
    preview->mediaRequest();
    EXPECT_EQ(preview->stats.numberOfMediaRequests.load(), 3);
    EXPECT_EQ(preview->stats.numberOfEnqueues.load(), 2);
    preview->stats.reset();
    EXPECT_EQ(preview->stats.numberOfEnqueues.load(), 0);
    EXPECT_EQ(preview->stats.enqueuedTimestamp.load(), 4096);

    // Played from the first buffer on.
    preview->startPreview();
    backend->advance(4800);
    ASSERT_FALSE(left.empty());
    EXPECT_FLOAT_EQ(left[100], 0.25f);
    EXPECT_FLOAT_EQ(right[100], 0.5f);
}

TEST(OutputPreviews, NotSetUpIsOneNode) {
    AudioMixingGraph amg;
    auto preview = AVEngineBasedOutputPreview::make();
    auto node = preview->addToGraph(amg);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->identifier, "notSetup");
    EXPECT_EQ(node->label, "Preview Not Setup");
    EXPECT_EQ(amg.graph.nodes.size(), 1u);
    auto sync = AVSynchronizerOutputPreview::make();
    AudioMixingGraph amg2;
    EXPECT_EQ(sync->addToGraph(amg2)->identifier, "notSetup");
}

TEST_F(EngineMixerTest, GraphTopJoinsTheEngineOutputToThePreview) {
    auto preview = CoreAudioHALAVAEOutputNode::make();
    AU_TopLevel top(mixer, preview);
    const auto& joiner = top.joiner();
    ASSERT_TRUE(dynamic_cast<const AVAE_Joiner*>(&joiner));
    EXPECT_EQ(joiner.lastNodeInMixerGraphID(), mixer->audioEngine()->outputNode().description());
    EXPECT_EQ(joiner.outputNodeID(), preview->uniqueID());
    EXPECT_EQ(top.mixer(), nullptr);

    mixer->addSourceNode("tone", std::make_shared<AVAE_ToneNode>(48000.0f, 440.0f));
    AudioMixingGraph amg;
    EXPECT_EQ(top.addToGraph(amg), nullptr);
    bool joined = false;
    for (const auto& e : amg.graph.edges)
        if (e.from == joiner.lastNodeInMixerGraphID() && e.to == joiner.outputNodeID()) joined = true;
    EXPECT_TRUE(joined);
    EXPECT_NO_THROW(AudioMixingGraph::dotText(amg.graph));
}

// A microphone of the Audio Unit route (a tone played into a sink of the test sound
// server, read at its monitor) played into an engine through the adapter.
TEST(AVAE_AUDeviceInputAdapter, PlaysTheDeviceInputsRing) {
    qtr::testing::TestMicrophone tone("adapter_mic", 440, 0.5f);
    auto hal = platform::PulseAudioHal::create();
    if (!hal->isConnected()) GTEST_SKIP() << "no test sound server: " << hal->lastError();
    qtr::testing::resetAudioDevices(hal);
    platform::io::installIoBackend(std::make_shared<platform::io::PulseBackend>());
    ASSERT_TRUE(tone.ok());
    auto mic = AU_BufferedDeviceInput::make(AudioDevice::deviceForCoreAudioUID(tone.uid()), "mic", 512);
    auto adapter = std::make_shared<AVAE_AUDeviceInputAdapter>(mic);
    EXPECT_EQ(outputFormatOf(*adapter, 0)->channelCount(), 1u);
    EXPECT_EQ(outputFormatOf(*adapter, 2)->channelCount(), 1u);

    AVAudioEngine engine;
    const auto stereo = *AVAudioFormat::standardFormat(48000, 2);
    engine.enableManualRendering(stereo, 1024);
    engine.attach(adapter);
    engine.connectAndThrow(*adapter, engine.mainMixerNode(), 0, 0, std::nullopt);
    engine.connectAndThrow(engine.mainMixerNode(), engine.outputNode(), 0, 0, stereo);
    engine.startAndThrow();
    std::atomic<bool> started{false};
    mic->startAsync([&](bool ok, std::optional<QTRError>) { started.store(ok); });
    EXPECT_TRUE(::qtr::testing::eventually([&] { return mic->buffer()->storedFrames() >= 24000; },
                                           std::chrono::milliseconds(3000)));
    ASSERT_TRUE(started.load());
    float peak = 0;
    for (int pass = 0; pass < 8; ++pass) {
        auto r = renderManually(engine, 1024);
        ASSERT_EQ(r.status, 0);
        for (std::uint32_t f = 0; f < 1024; ++f) peak = std::max(peak, std::fabs(r.at(1, f)));
    }
    EXPECT_NEAR(peak, 0.5f, 0.05f);
    engine.stop();
    std::atomic<bool> stopped{false};
    mic->stopAsync([&](bool, std::optional<QTRError>) { stopped.store(true); });
    EXPECT_TRUE(::qtr::testing::eventually([&] { return stopped.load(); }, std::chrono::milliseconds(2000)));
    platform::io::installIoBackend(nullptr);
    qtr::testing::resetAudioDevices(nullptr);
}

TEST_F(EngineMixerTest, AnExternallyFedInputShowsItsNameRingAndPowerAndAnEmptyRingIsRed) {
    auto fed = std::make_shared<AVAE_ExternallyFedInputNode>(*AVAudioFormat::standardFormat(48000, 1), "feed", true);
    mixer->addSourceNode("external", fed);
    AudioMixingGraph amg;
    mixer->addToGraph(amg);
    auto node = amg[fed->description()];
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->label);
    const std::string& label = *node->label;
    EXPECT_EQ(label.rfind("Ext: feed\nexternal\n", 0), 0u) << label;
    EXPECT_NE(label.find("\nOutput(Fetch) Power: "), std::string::npos);
    EXPECT_EQ(label.find("AVF Session Running"), std::string::npos) << "not a capture-device node";
    EXPECT_EQ(node->alarmColor, "red");
}
