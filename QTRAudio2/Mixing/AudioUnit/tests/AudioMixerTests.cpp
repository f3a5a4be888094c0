// The mixer on the hand-driven null device: every advance of 512 frames is one I/O cycle
// of the preview output, run on the test thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "platform/pulse/NullIoBackend.h"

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
    void error(const std::string& context, const std::optional<QTRError>&) override {
        std::lock_guard lock(mutex);
        errorTexts.push_back(context);
        errors.fetch_add(1);
    }
    void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp&, std::uint32_t n,
                                   const AVAudioFormat&) override {
        std::lock_guard lock(mutex);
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
        backend->addDevice({"null-out", 0, {}, {}, false});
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

TEST(MixerRateControl, ControllerOutputBecomesAClampedRate) {
    for (auto [out, rate] : std::vector<std::pair<double, double>>{{0, 1.0}, {-100, 1.02}, {-500, 1.04}, {500, 0.96},
                                                                   {std::nan(""), 1.0}}) {
        EXPECT_NEAR(AU_AudioMixer::rateForPIDOutput(out), rate, 1e-12) << out;
    }
}

}  // namespace
