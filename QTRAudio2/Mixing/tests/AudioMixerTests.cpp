// The mixer on the hand-driven null device: every advance of 512 frames is one I/O cycle
// of the preview output, run on the test thread.
#include <algorithm>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceTesting.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/tests/Eventually.h"
#include "QTRShared2CoreAudio/CAChannelLayoutTags.h"
#include "QTRShared2/Utils/Statistics.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/tests/TestMicrophone.h"

using namespace qtr;

namespace {

// The varispeeds resample even at rate 1: constants come through within this.
constexpr float kTolerance = 3e-4f;

// Constant samples, one value per channel: mixes are exact.
class ConstantSource final : public QTRAU_Renderable {
public:
    ConstantSource(double rate, std::vector<float> values) : rate_(rate), values_(std::move(values)) {}
    AVAudioFormat producesAudioInFormat() const override {
        return *AVAudioFormat::standardFormat(rate_, static_cast<std::uint32_t>(values_.size()));
    }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t,
                             std::uint32_t frames, ca::AudioBufferList* io) override {
        for (std::uint32_t c = 0; c < io->numberBuffers && c < values_.size(); ++c) {
            auto* d = static_cast<float*>(io->buffers[c].data);
            for (std::uint32_t f = 0; f < frames; ++f) d[f] = values_[c];
        }
        return 0;
    }

private:
    double rate_;
    std::vector<float> values_;
};

// A source whose format cannot be told.
class FormatlessSource final : public QTRAU_Renderable {
public:
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
};

// A chain that refuses to connect.
class UnconnectableNode final : public AU_ConvertableMixableSource {
public:
    using AU_ConvertableMixableSource::AU_ConvertableMixableSource;
    void connectNodes() override { throw AudioErrors(AudioErrors::noAudioUnit); }
};

struct Recorder final : AU_AudioMixer1Delegate {
    std::mutex mutex;
    std::vector<std::vector<float>> channels;
    std::atomic<int> cycles{0};
    std::atomic<int> errors{0};
    std::atomic<int> reconnects{0};
    std::vector<std::string> errorTexts;
    std::vector<std::uint64_t> stamps;  // each buffer's host time, as the recording gets it
    void error(const std::string& context, const std::optional<QTRError>&) override {
        std::lock_guard lock(mutex);
        errorTexts.push_back(context);
        errors.fetch_add(1);
    }
    void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp& time, std::uint32_t n,
                                   const AVAudioFormat&) override {
        std::lock_guard lock(mutex);
        stamps.push_back(time.hostTime);
        channels.resize(abl->numberBuffers);
        for (std::uint32_t c = 0; c < abl->numberBuffers; ++c) {
            const auto* s = static_cast<const float*>(abl->buffers[c].data);
            channels[c].insert(channels[c].end(), s, s + n);
        }
        cycles.fetch_add(1);
    }
    void __core_audio_mixerDidReconnect() override { reconnects.fetch_add(1); }
    void streamOutputPowerDidChange(float) override {}
    std::pair<float, float> last() {
        std::lock_guard lock(mutex);
        return {channels.at(0).back(), channels.at(1).back()};
    }
};

class MixerOnNullDevice : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        platform::io::NullBackend::Device out{"null-out", 0, {}, {}, false};
        out.sink = [this](const float* interleaved, std::uint32_t frames, std::uint32_t channels, const platform::io::IoTime& time) {
            monitorLeft.store(interleaved[(frames - 1) * channels]);
            outputHostNs.store(time.hostTimeNs);
        };
        backend->addDevice(out);
        platform::io::installIoBackend(backend);
        mixer = AU_AudioMixer::make();
        mixer->setStreamOutputDelegate(&recorder);
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
        output = CoreAudioHALOutputNode::make();
        QTRError error;
        ASSERT_TRUE(output->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2),
                                              NullAudioDevice::make("null-out", 48000, 0, 2), nullptr, &error))
            << error.localizedDescription();
        ASSERT_EQ(output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0), 0);
        output->setRenderNotificationDelegate(mixer.get());
        ASSERT_TRUE(output->start(&error)) << error.localizedDescription();
    }
    void TearDown() override {
        if (output) {
            output->setRenderNotificationDelegate(nullptr);
            output->tearDown(nullptr);
        }
        mixer->setStreamOutputDelegate(nullptr);
        output.reset();
        mixer.reset();
        platform::io::installIoBackend(nullptr);
        AudioDeviceFixture::TearDown();
    }
    void cycles(int n) { backend->advance(512ull * n); }
    void add(const std::string& name, std::vector<float> values, MonitoringOptions m, double rate = 48000) {
        mixer->setInputDevice(name, std::make_shared<ConstantSource>(rate, std::move(values)), m);
    }

    std::shared_ptr<platform::io::NullBackend> backend;
    std::atomic<float> monitorLeft{0};
    std::atomic<std::uint64_t> outputHostNs{0};  // the output's latest cycle
    Recorder recorder;
    std::shared_ptr<AU_AudioMixer> mixer;
    std::shared_ptr<CoreAudioHALOutputNode> output;
};

TEST_F(MixerOnNullDevice, InitialisedMixerHoldsOnlyTheMonitoredSilence) {
    EXPECT_TRUE(mixer->initialized());
    EXPECT_EQ(mixer->getNamesOfBufferProviders(), std::vector<std::string>{"silence"});
    EXPECT_EQ(mixer->trackingFor("silence")->monitoring(), MonitoringOptions::monitoredOnly);
}

TEST_F(MixerOnNullDevice, InputsBeforeInitialisationAreRefused) {
    auto fresh = AU_AudioMixer::make();
    try {
        fresh->setInputDevice("a", std::make_shared<ConstantSource>(48000, std::vector<float>{0.1f}),
                              MonitoringOptions::outputOnly);
        FAIL() << "no error";
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::noOutputFormatSetup);
    }
    EXPECT_TRUE(fresh->getNamesOfBufferProviders().empty());
}

TEST_F(MixerOnNullDevice, OneAndTwoChannelInputsSitSideBySideAndMixWithTheirVolumes) {
    mixer->removeInputDevice("silence", false);
    add("mono", {0.25f}, MonitoringOptions::outputOnly, 44100);
    add("stereo", {0.1f, 0.2f}, MonitoringOptions::outputAndMonitored);
    mixer->setMonitoringForDevice("stereo", std::nullopt, 0.5, "test");
    cycles(20);
    EXPECT_EQ(mixer->volumeMixerFormat().channelCount(), 3u);
    EXPECT_EQ(mixer->trackingFor("mono")->channelOffset.load(), 0);
    EXPECT_EQ(mixer->trackingFor("stereo")->channelOffset.load(), 1);
    EXPECT_EQ(mixer->lastMaxInputBusNumber(), 2u);
    auto [left, right] = recorder.last();
    // Mono reaches both sides; the stereo input at half volume keeps its sides.
    const float monoGain = mixer->trackingFor("mono")->currentMixMap->volumeFor(0, 0);
    EXPECT_NEAR(left, 0.25f * monoGain + 0.05f, kTolerance);
    EXPECT_NEAR(right, 0.25f * mixer->trackingFor("mono")->currentMixMap->volumeFor(0, 1) + 0.1f, kTolerance);
}

TEST_F(MixerOnNullDevice, AnInputThatCannotConnectIsSkippedAndReportedOnce) {
    mixer->removeInputDevice("silence", false);
    add("a", {0.1f, 0.1f}, MonitoringOptions::outputOnly);
    add("b", {0.02f, 0.02f}, MonitoringOptions::outputOnly);
    auto bad = std::make_shared<UnconnectableNode>(std::make_shared<ConstantSource>(48000, std::vector<float>{0.5f, 0.5f}),
                                                   48000, std::nullopt);
    mixer->addBufferProvider("bad", std::make_shared<AU_MixerSourceTracking>("bad", bad, MonitoringOptions::outputOnly, 1.0));
    add("d", {0.003f, 0.003f}, MonitoringOptions::outputOnly);
    mixer->setMonitoringForDevice("b", std::nullopt, 0.5, "test");
    cycles(10);
    EXPECT_EQ(mixer->lastMaxInputBusNumber(), 3u);
    EXPECT_EQ(mixer->trackingFor("bad")->channelOffset.load(), -1);
    EXPECT_EQ(mixer->trackingFor("d")->channelOffset.load(), 4);
    EXPECT_NEAR(recorder.last().first, 0.1f + 0.01f + 0.003f, kTolerance);
    EXPECT_EQ(recorder.errors.load(), 1);
}

TEST_F(MixerOnNullDevice, VolumesAreClampedToAWholePercentage) {
    struct Case {
        double volume;
        std::uint8_t percent;
    };
    for (const Case& c : {Case{0.005, 0}, Case{2.0, 100}, Case{0.255, 25}, Case{1.7, 100}, Case{0.29, 29},
                          Case{-1, 0}, Case{std::nan(""), 0}, Case{0.5, 50}}) {
        EXPECT_EQ(AU_MixerSourceTracking::percentForVolume(c.volume), c.percent) << c.volume;
    }
    add("a", {0.4f, 0.4f}, MonitoringOptions::outputOnly);
    mixer->setMonitoringForDevice("a", std::nullopt, 0.005, "quiet");
    cycles(4);
    EXPECT_EQ(recorder.last().first, 0.0f);
    mixer->setMonitoringForDevice("a", std::nullopt, 2.0, "loud");
    cycles(10);
    EXPECT_NEAR(recorder.last().first, 0.4f, kTolerance);
}

TEST_F(MixerOnNullDevice, EveryCycleHandsOverOneBufferAlsoWhenEverythingIsMuted) {
    add("a", {0.3f, 0.3f}, MonitoringOptions::notHeard);
    cycles(3);
    const int before = recorder.cycles.load();
    cycles(50);
    EXPECT_EQ(recorder.cycles.load() - before, 50);
    EXPECT_EQ(recorder.last().first, 0.0f);
    EXPECT_EQ(mixer->streamOutputBufferPublisherStats().audioRenderCallCount.load(),
              static_cast<std::uint64_t>(recorder.cycles.load()));
}

TEST_F(MixerOnNullDevice, RequestsMadeWhileARebuildIsPendingAreMerged) {
    add("a", {0.1f, 0.1f}, MonitoringOptions::outputOnly);
    add("b", {0.2f, 0.2f}, MonitoringOptions::outputOnly);  // before any cycle ran
    cycles(1);
    EXPECT_EQ(mixer->lastMaxInputBusNumber(), 3u);  // silence, a and b, in the first rebuild
    cycles(10);
    EXPECT_NEAR(recorder.last().first, 0.3f, kTolerance);
    EXPECT_FALSE(mixer->needsReconnectionInFuture());
}

TEST_F(MixerOnNullDevice, BadInputChangesNothing) {
    try {
        mixer->setInputDevice("x", std::make_shared<FormatlessSource>(), MonitoringOptions::outputOnly);
        FAIL();
    } catch (const AudioErrors& e) {
        EXPECT_EQ(e.errorCase(), AudioErrors::doesNotImplementNativeAudioFormat);
    }
    EXPECT_FALSE(mixer->haveBufferProviderWith("x"));
    add("a", {0.1f, 0.1f}, MonitoringOptions::outputOnly);
    add("a", {0.9f, 0.9f}, MonitoringOptions::monitoredOnly);  // taken: the first source stays
    cycles(3);
    EXPECT_EQ(mixer->trackingFor("a")->monitoring(), MonitoringOptions::monitoredOnly);
    mixer->removeInputDevice("nobody", true);
    mixer->setMonitoringForDevice("nobody", MonitoringOptions::outputOnly, 1.0, "x");
    mixer->setRateForInput("a", std::nan(""));
    mixer->setRateForInput("a", -1);
    EXPECT_EQ(mixer->trackingFor("a")->node->varispeedForSync().rate(), 1.0f);
    mixer->setRateForInput("a", 9);
    EXPECT_EQ(mixer->trackingFor("a")->node->varispeedForSync().rate(), 4.0f);
}

// A tone through the converter and varispeed of its input comes out as one unbroken sine
// whatever the source's rate.
TEST_F(MixerOnNullDevice, ToneInputsAtAnyRateStayContinuous) {
    mixer->removeInputDevice("silence", false);
    for (double rate : {22050.0, 44100.0, 48000.0, 96000.0, 8000.0}) {
        const std::string name = "tone" + std::to_string(static_cast<int>(rate));
        mixer->setInputDevice(name, std::make_shared<ToneGenerator>(static_cast<float>(rate), 3000.0f / 22050.0f * static_cast<float>(std::min(rate, 22050.0)), false, 1),
                              MonitoringOptions::outputOnly);
        cycles(40);  // the resamplers settle
        {
            std::lock_guard lock(recorder.mutex);
            recorder.channels.clear();
        }
        cycles(400);
        std::vector<float> left;
        {
            std::lock_guard lock(recorder.mutex);
            left = recorder.channels.at(0);
        }
        const double hz = 3000.0 / 22050.0 * std::min(rate, 22050.0);
        const double c = 2 * std::cos(2 * M_PI * hz / 48000);
        int breaks = 0;
        std::size_t first = 0;
        for (std::size_t i = 1; i + 1 < left.size(); ++i) {
            if (std::fabs(left[i + 1] - c * left[i] + left[i - 1]) > 2e-3) {
                if (!breaks) first = i;
                ++breaks;
            }
        }
        EXPECT_EQ(breaks, 0) << rate << " Hz source, first break at frame " << first;
        mixer->removeInputDevice(name, true);
    }
}

TEST_F(MixerOnNullDevice, MonitoringDecidesWhereAnInputIsHeard) {
    struct Case {
        MonitoringOptions monitoring;
        bool recorded, monitored;
    };
    add("a", {0.2f, 0.2f}, MonitoringOptions::notHeard);
    for (const Case& c : {Case{MonitoringOptions::outputOnly, true, false}, Case{MonitoringOptions::monitoredOnly, false, true},
                          Case{MonitoringOptions::notHeard, false, false},
                          Case{MonitoringOptions::outputAndMonitored, true, true}}) {
        mixer->setMonitoringForDevice("a", c.monitoring, std::nullopt, "test");
        cycles(12);
        EXPECT_NEAR(recorder.last().first, c.recorded ? 0.2f : 0.0f, kTolerance) << description(c.monitoring);
        EXPECT_NEAR(monitorLeft.load(), c.monitored ? 0.2f : 0.0f, kTolerance) << description(c.monitoring);
    }
    // A muted input still takes its channels in the volume mixer.
    EXPECT_EQ(mixer->volumeMixerFormat().channelCount(), 3u);
}

// The conductor resets the inputs while its output rests and resumes the output right
// after: the reset is done when reset() returns, not later on another thread in the middle
// of the cycles that follow.
TEST_F(MixerOnNullDevice, AResetIsDoneWhenItReturns) {
    struct CountedSource final : QTRAU_Renderable, Resettable {
        AVAudioFormat producesAudioInFormat() const override { return *AVAudioFormat::standardFormat(48000, 2); }
        ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t,
                                 std::uint32_t, ca::AudioBufferList*) override {
            return 0;
        }
        void reset() override { resets.fetch_add(1); }
        std::atomic<int> resets{0};
    };
    auto source = std::make_shared<CountedSource>();
    mixer->setInputDevice("a", source, MonitoringOptions::outputOnly);
    cycles(2);
    const int before = source->resets.load();  // the chain's set-up resets it too
    for (int i = 1; i <= 3; ++i) {
        mixer->reset();
        EXPECT_EQ(source->resets.load(), before + i);
    }
}

TEST_F(MixerOnNullDevice, RemovedInputsAreDetachedOnceAndCleanUpHandsEveryInputToTheDestroyPath) {
    std::map<const void*, int> detached;
    mixer->testCaseDisconnectableProviderRemovedHandler = [&](const std::shared_ptr<QTRAU_Renderable>& s) { ++detached[s.get()]; };
    add("a", {0.1f, 0.1f}, MonitoringOptions::outputOnly);
    add("b", {0.2f, 0.2f}, MonitoringOptions::outputOnly);
    cycles(2);
    const void* a = mixer->trackingFor("a")->node->source().get();
    mixer->removeInputDevice("a", false);
    mixer->removeInputDevice("a", false);  // no longer there: nothing
    cycles(3);
    EXPECT_TRUE(detached.empty());  // not handed over yet: "a" still plays
    mixer->reconnectUpstreamOfMixer();
    cycles(3);
    EXPECT_EQ(detached[a], 1);
    EXPECT_NEAR(recorder.last().first, 0.2f, kTolerance);
    mixer->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
    EXPECT_FALSE(mixer->initialized());
    EXPECT_TRUE(mixer->getNamesOfBufferProviders().empty());
    EXPECT_FALSE(mixer->haveBufferProviderWith("b"));
    mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
    // A set-up again makes new matrix units: the output is connected to the new monitor mixer,
    // as its owner does after every set-up (the old unit is gone).
    ASSERT_EQ(output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0), 0);
    cycles(3);
    EXPECT_EQ(detached.size(), 3u);  // a, b and the first silence, each once
    for (auto& [source, times] : detached) EXPECT_EQ(times, 1);
    EXPECT_EQ(mixer->getNamesOfBufferProviders(), std::vector<std::string>{"silence"});
}

TEST_F(MixerOnNullDevice, LatencyOfTheMixingPath) {
    EXPECT_NEAR(mixer->mixerLatency(true) - mixer->mixerLatency(false), 0.021, 1e-9);  // 1024 frames at 48 kHz
    EXPECT_EQ(mixer->latencyInFramesForNamedDevice("nobody"), 0.0);
    EXPECT_EQ(mixer->latencyInFramesForNamedDevice("silence"), mixer->mixerLatency(true));
}

// A producer 1000 ppm fast feeds a ring; the rate control keeps the reader at the ring's
// latency by playing it 1.001 times fast. 120 simulated seconds.
TEST_F(MixerOnNullDevice, RateControlFollowsAFastProducer) {
    auto format = *AVAudioFormat::standardFormat(48000, 1);
    auto source = std::make_shared<CircularBufferSource>(format, 16384, 2048, 50, "fast producer");
    mixer->setInputDevice("ring", source, MonitoringOptions::outputOnly);
    auto storage = ca::AudioBufferListStorage(format.streamDescription(), 1024);
    double owed = 0, phase = 0;
    std::int64_t resetsAt30 = -1;
    const auto resets = [&] {
        return source->circularBuffer()->numberOfAutomaticResetsLagging() + source->circularBuffer()->numberOfAutomaticResetsTooFast();
    };
    auto* node = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(mixer->trackingFor("ring")->node.get());
    ASSERT_NE(node, nullptr);
    std::uint64_t frames = 0, nextStep = 2400;
    while (frames < 48000ull * 120) {
        owed += 512 * 1.001;
        const auto n = static_cast<std::uint32_t>(owed);
        owed -= n;
        storage.setFrameLength(n);
        auto* d = static_cast<float*>(storage.list()->buffers[0].data);
        for (std::uint32_t i = 0; i < n; ++i, phase += 2 * M_PI * 440 / 48000) d[i] = 0.5f * std::sin(phase);
        source->store(storage.list(), n);
        cycles(1);
        frames += 512;
        if (frames >= nextStep) {
            mixer->runPIDControllers();
            nextStep += 2400;
        }
        if (frames >= 48000ull * 30 && resetsAt30 < 0) resetsAt30 = resets();
    }
    const auto* ring = source->circularBuffer();
    EXPECT_NEAR(static_cast<double>(ring->pointerDistanceMA()), 2048.0, 256.0);
    EXPECT_NEAR(node->varispeedForCircularBuffer().rate(), 1.001, 0.0002);
    EXPECT_EQ(resets(), resetsAt30);
    EXPECT_EQ(node->varispeedForSync().rate(), 1.0f);
}

// The output stalls for four seconds (its server asks for nothing: a suspended sink) while
// the microphone's ring goes on filling. The sound read after the stall is stamped with when
// it was captured, not where the time line before the stall would have gone on: else the
// first buffers after it land seconds early in the recording, right after the sound before.
TEST_F(MixerOnNullDevice, TheSoundAfterAStallOfTheOutputKeepsItsCaptureTime) {
    // The rate control is held: it steps on the real clock, which the hand-driven device's
    // clock is not, and once a step had moved the ring's varispeed off 1 (the ring fills
    // during the stall) the input no longer timed the sound, so the stamps came from the
    // real clock's guess (a slow run, as under the race checker, always got there).
    mixer->setRateControlPaused(true);
    auto format = *AVAudioFormat::standardFormat(48000, 1);
    auto source = std::make_shared<CircularBufferSource>(format, 16384, 2048, 50, "microphone");
    mixer->setInputDevice("mic", source, MonitoringOptions::outputOnly);
    auto storage = ca::AudioBufferListStorage(format.streamDescription(), 512);
    storage.setFrameLength(512);
    std::fill_n(static_cast<float*>(storage.list()->buffers[0].data), 512, 0.25f);
    cycles(1);
    // The microphone's clock: 512 frames captured per output cycle, from the output's time on.
    const double frameNs = 1e9 / 48000;
    double capturedNs = static_cast<double>(outputHostNs.load());
    const auto capture = [&] {
        source->circularBuffer()->storeSamplesCapturedAt(storage.list(), 512, static_cast<std::uint64_t>(capturedNs));
        capturedNs += 512 * frameNs;
    };
    for (int i = 0; i < 300; ++i) {
        capture();
        cycles(1);
    }
    const auto stampsSoFar = [&] {
        std::lock_guard lock(recorder.mutex);
        return recorder.stamps;
    };
    const auto before = stampsSoFar();
    ASSERT_GE(before.size(), 300u);
    // Before the stall the stamps run evenly, one buffer apart, some latency behind the capture.
    EXPECT_NEAR(static_cast<double>(before.back() - before[before.size() - 2]), 512 * frameNs, 0.05e6);
    EXPECT_LT(static_cast<double>(before.back()), capturedNs);
    EXPECT_GT(static_cast<double>(before.back()), capturedNs - 0.2e9);

    output->setOutputPaused(true);
    for (int i = 0; i < 375; ++i) {  // 4 s
        capture();
        cycles(1);
    }
    output->setOutputPaused(false);
    const double resumedAtNs = capturedNs;
    for (int i = 0; i < 20; ++i) {
        capture();
        cycles(1);
    }
    const auto after = stampsSoFar();
    ASSERT_GE(after.size(), before.size() + 20);
    // What the first buffer after the stall read was captured a ring's latency or so before
    // the resume: its stamp is there, seconds after the last one before the stall.
    const double first = static_cast<double>(after[before.size()]);
    EXPECT_GT(first, resumedAtNs - 0.2e9) << "stamped " << (resumedAtNs - first) / 1e9 << " s before the resume";
    EXPECT_LT(first, resumedAtNs);
    // And the stamps run evenly from there.
    for (std::size_t i = before.size() + 1; i < after.size(); ++i)
        EXPECT_NEAR(static_cast<double>(after[i] - after[i - 1]), 512 * frameNs, 0.05e6) << "buffer " << i - before.size();
}

TEST_F(MixerOnNullDevice, PublishedGainsReachTheRingControllersOnly) {
    auto format = *AVAudioFormat::standardFormat(48000, 1);
    auto source = std::make_shared<CircularBufferSource>(format, 16384, 2048, 50, "ring");
    mixer->setInputDevice("ring", source, MonitoringOptions::outputOnly);
    mixer->setInputDevice("plain", std::make_shared<ConstantSource>(48000, std::vector<float>{0.1f}),
                          MonitoringOptions::outputOnly);
    EXPECT_EQ(dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(mixer->trackingFor("plain")->node.get()), nullptr);
    auto* node = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(mixer->trackingFor("ring")->node.get());
    ASSERT_NE(node, nullptr);
    // Not a full window yet: the rate stays exactly 1.
    mixer->runPIDControllers();
    EXPECT_EQ(node->varispeedForCircularBuffer().rate(), 1.0f);
    // With statistics on, a full window posts the distance and the target.
    Statistics::shared().setEnabled(true);
    mixer->setEmitStats(true);
    auto storage = ca::AudioBufferListStorage(format.streamDescription(), 512);
    for (int i = 0; i < 1000 && !source->circularBuffer()->pointerDistanceMAIsFull(); ++i) {
        source->store(storage.list(), 512);
        cycles(1);
    }
    ASSERT_TRUE(source->circularBuffer()->pointerDistanceMAIsFull());
    mixer->runPIDControllers();
    main->runUntil([] { return Statistics::shared().getSeries("PID: (target): ring").has_value(); }, std::chrono::seconds(2));
    EXPECT_TRUE(Statistics::shared().getSeries("PID: ring").has_value());
    EXPECT_TRUE(Statistics::shared().getSeries("PID: (target): ring").has_value());
    EXPECT_FALSE(Statistics::shared().getSeries("PID: plain").has_value());
    mixer->setEmitStats(false);
    Statistics::shared().setEnabled(false);
    PIDValues{1.0, 0.0, 0.0}.publish();
    MixerActor::run(mixer->actor(), [] {});  // the gains are applied on the actor
    MixerActor::run(mixer->actor(), [] {});
    node->pidControl().setSetPoint(2048, 2148);
    EXPECT_NEAR(node->pidControl().runPID(), -100.0, 1e-9);
}

// Inputs come and go from two threads while a real-time null device renders: every removed
// input is detached exactly once and nothing is touched after it went (ASan, TSan).
TEST(MixerOnRealTimeNullDevice, AddAndRemoveWhileRendering) {
    qtr::testing::resetAudioDevices(std::make_shared<platform::FakeAudioHal>());
    auto backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime);
    backend->addDevice({"null-rt", 0, {}, {}, false});
    platform::io::installIoBackend(backend);
    Recorder recorder;
    auto mixer = AU_AudioMixer::make();
    mixer->setStreamOutputDelegate(&recorder);
    mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
    std::mutex mutex;
    std::map<const void*, int> detached;
    mixer->testCaseDisconnectableProviderRemovedHandler = [&](const std::shared_ptr<QTRAU_Renderable>& s) {
        std::lock_guard lock(mutex);
        ++detached[s.get()];
    };
    auto output = CoreAudioHALOutputNode::make();
    QTRError error;
    ASSERT_TRUE(output->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2),
                                          NullAudioDevice::make("null-rt", 48000, 0, 2), nullptr, &error));
    ASSERT_EQ(output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0), 0);
    output->setRenderNotificationDelegate(mixer.get());
    ASSERT_TRUE(output->start(&error));

    std::mutex sourcesMutex;
    std::set<const void*> removed;
    std::vector<std::shared_ptr<QTRAU_Renderable>> keep;  // addresses stay unique
    auto worker = [&](int id) {
        for (int i = 0; i < 500; ++i) {
            const std::string name = "in" + std::to_string(id) + "-" + std::to_string(i);
            auto source = std::make_shared<ConstantSource>(i % 2 ? 44100 : 48000, std::vector<float>(1 + i % 2, 0.01f));
            mixer->setInputDevice(name, source, MonitoringOptions::outputAndMonitored);
            if (i % 7 == 0) mixer->setMonitoringForDevice(name, MonitoringOptions::outputOnly, 0.5, "stress");
            mixer->removeInputDevice(name, i % 3 != 0);
            std::lock_guard lock(sourcesMutex);
            removed.insert(source.get());
            keep.push_back(source);
        }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    mixer->reconnectUpstreamOfMixer();
    qtr::testing::eventually(
        [&] {
            std::lock_guard lock(mutex);
            return detached.size() >= removed.size();
        },
        std::chrono::milliseconds(4000));
    // The device renders in real time: on a busy machine the workers can be done within a
    // few of its cycles, so it is given the time for more before it stops.
    qtr::testing::eventually([&] { return recorder.cycles.load() > 10; }, std::chrono::milliseconds(5000));
    output->setRenderNotificationDelegate(nullptr);
    output->stop(nullptr);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(detached.size(), removed.size());
        for (const void* s : removed) EXPECT_EQ(detached.count(s) ? detached[s] : 0, 1);
    }
    EXPECT_GT(recorder.cycles.load(), 10);
    EXPECT_EQ(mixer->getNamesOfBufferProviders(), std::vector<std::string>{"silence"});
    output->tearDown(nullptr);
    mixer->setStreamOutputDelegate(nullptr);
    output.reset();
    mixer.reset();
    platform::io::installIoBackend(nullptr);
    qtr::testing::resetAudioDevices(nullptr);
}

// A microphone of the test sound server (a tone played into a null sink, read at its
// monitor) through a buffered device input into the mixer, whose output runs on the
// null device's clock: the tone reaches the stream output, and removing the input goes
// through the clean-up handshake on the microphone's I/O thread.
TEST(MixerWithAMicrophone, APacedMicrophoneIsMixedIntoTheStreamOutput) {
    qtr::testing::TestMicrophone tone("mixer_mic", 440, 0.5f);  // before the device list is read
    auto hal = platform::PulseAudioHal::create();
    if (!hal->isConnected()) GTEST_SKIP() << "no test sound server: " << hal->lastError();
    qtr::testing::resetAudioDevices(hal);
    auto null = platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime);
    null->addDevice({"null-rt", 0, {}, {}, false});
    auto server = std::make_shared<platform::io::PulseBackend>();
    platform::io::installIoBackend(std::make_shared<platform::io::RoutingBackend>(null, server));

    ASSERT_TRUE(tone.ok());
    Recorder recorder;
    auto mixer = AU_AudioMixer::make();
    mixer->setStreamOutputDelegate(&recorder);
    mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
    std::atomic<int> detached{0};
    mixer->testCaseDisconnectableProviderRemovedHandler = [&](const std::shared_ptr<QTRAU_Renderable>&) { detached.fetch_add(1); };
    auto mic = AU_BufferedDeviceInput::make(AudioDevice::deviceForCoreAudioUID(tone.uid()), "mic", 512);
    mixer->setInputDevice("mic", mic, MonitoringOptions::outputOnly);
    auto output = CoreAudioHALOutputNode::make();
    QTRError error;
    ASSERT_TRUE(output->setupOutputFormat(*AVAudioFormat::standardFormat(48000, 2), NullAudioDevice::make("null-rt", 48000, 0, 2),
                                          nullptr, &error));
    ASSERT_EQ(output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0), 0);
    output->setRenderNotificationDelegate(mixer.get());
    ASSERT_TRUE(output->start(&error));
    std::atomic<bool> started{false};
    mic->startAsync([&](bool ok, std::optional<QTRError>) { started.store(ok); });
    qtr::testing::eventually([&] { return mic->buffer()->storedFrames() >= 48000; }, std::chrono::milliseconds(3000));
    EXPECT_TRUE(started.load());
    // 600 ms more of the output, counted on the null device's clock.
    const auto recorded = [&] {
        std::lock_guard lock(recorder.mutex);
        return recorder.channels.empty() ? std::size_t{0} : recorder.channels[0].size();
    };
    const std::size_t before = recorded();
    qtr::testing::eventually([&] { return recorded() >= before + 28800; }, std::chrono::milliseconds(10000));
    {
        std::lock_guard lock(recorder.mutex);
        // The median of the peaks of twenty 10 ms windows: one late buffer of the player on a
        // busy machine leaves a step in the tone that rings in the sound server's resampler,
        // which must not decide the level.
        const auto medianPeak = [](const std::vector<float>& samples) {
            std::vector<float> peaks;
            for (std::size_t w = samples.size() - 9600; w + 480 <= samples.size(); w += 480) {
                float peak = 0;
                for (std::size_t i = w; i < w + 480; ++i) peak = std::max(peak, std::fabs(samples[i]));
                peaks.push_back(peak);
            }
            std::nth_element(peaks.begin(), peaks.begin() + peaks.size() / 2, peaks.end());
            return peaks[peaks.size() / 2];
        };
        EXPECT_NEAR(medianPeak(recorder.channels.at(0)), 0.5f, 0.03f);
        EXPECT_NEAR(medianPeak(recorder.channels.at(1)), 0.5f, 0.03f);
    }
    EXPECT_EQ(mic->channelMismatches(), 0u);

    mixer->removeInputDevice("mic", true);
    qtr::testing::eventually([&] { return detached.load() != 0; }, std::chrono::milliseconds(3000));
    EXPECT_EQ(detached.load(), 1);
    EXPECT_TRUE(mic->halPleaseCleanUpFinished.load());
    mic->hal()->audioUnitStop(nullptr);
    output->setRenderNotificationDelegate(nullptr);
    output->stop(nullptr);
    output->tearDown(nullptr);
    mixer->setStreamOutputDelegate(nullptr);
    output.reset();
    mixer.reset();
    mic.reset();
    platform::io::installIoBackend(nullptr);
    qtr::testing::resetAudioDevices(nullptr);
}

TEST(MixerSources, ToneStartsAtZeroAndKeepsItsPhase) {
    ToneGenerator tone(48000, 440, false, 2);
    auto storage = ca::AudioBufferListStorage(tone.format().streamDescription(), 48000);
    ASSERT_EQ(tone.renderAudio(tone, nullptr, nullptr, 0, 48000, storage.list()), 0);
    const auto* l = static_cast<const float*>(storage.list()->buffers[0].data);
    const auto* r = static_cast<const float*>(storage.list()->buffers[1].data);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_NEAR(l[1], 0.5 * std::sin(2 * M_PI * 440 / 48000), 1e-6);
    EXPECT_EQ(std::vector<float>(l, l + 48000), std::vector<float>(r, r + 48000));
    EXPECT_LT(std::min(tone.currentPhase, 6.283185f - tone.currentPhase), 0.01f);
    // Another kind of owner gets nothing written.
    SilenceGenerator silence(48000, true);
    EXPECT_EQ(silence.format().channelLayout()->layoutTag(), kAudioChannelLayoutTag_Mono);
    EXPECT_EQ(silence.renderAudio(tone, nullptr, nullptr, 0, 10, storage.list()), 0);
    EXPECT_NE(l[1], 0.0f);
    ASSERT_EQ(silence.renderAudio(silence, nullptr, nullptr, 0, 10, storage.list()), 0);
    EXPECT_EQ(l[47999], 0.0f);  // the whole buffer, whatever the frame count
    EXPECT_EQ(r[47999], 0.0f);
}

TEST(MixerRateControl, ControllerOutputBecomesAClampedRate) {
    for (auto [out, rate] : std::vector<std::pair<double, double>>{{0, 1.0}, {-100, 1.02}, {-500, 1.04}, {500, 0.96},
                                                                   {std::nan(""), 1.0}}) {
        EXPECT_NEAR(AU_AudioMixer::rateForPIDOutput(out), rate, 1e-12) << out;
    }
}

}  // namespace
