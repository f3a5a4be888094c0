// The mixer's reaction to a device change of one of its inputs.
#include <gtest/gtest.h>

#include <atomic>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerDeviceChange.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "QTRShared2/Runtime/tests/LogCapture.h"

using namespace qtr;

namespace {

// A source whose rate and channels a test changes, as a device would.
class ChangingSource final : public QTRAU_Renderable {
public:
    std::atomic<double> rate{44100};
    std::atomic<std::uint32_t> channels{1};
    AVAudioFormat producesAudioInFormat() const override { return *AVAudioFormat::standardFormat(rate, channels); }
    ca::OSStatus renderAudio(QTRAU_Renderable&, std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t, std::uint32_t,
                             ca::AudioBufferList*) override {
        return 0;
    }
};

struct ErrorRecorder final : AU_AudioMixer1Delegate {
    std::atomic<int> errors{0};
    void error(const std::string&, const std::optional<QTRError>&) override { ++errors; }
    void __core_audio_streamOutput(const ca::AudioBufferList*, const ca::AudioTimeStamp&, std::uint32_t,
                                   const AVAudioFormat&) override {}
    void streamOutputPowerDidChange(float) override {}
};

class DeviceChange : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        mixer = AU_AudioMixer::make();
        mixer->setStreamOutputDelegate(&recorder);
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
        mixer->setInputDevice("mic", source, MonitoringOptions::outputAndMonitored);
        mixer->setInputDevice("other", std::make_shared<ChangingSource>(), MonitoringOptions::outputOnly);
    }
    void TearDown() override {
        mixer->setStreamOutputDelegate(nullptr);
        mixer.reset();
        AudioDeviceFixture::TearDown();
    }
    std::shared_ptr<ChangingSource> source = std::make_shared<ChangingSource>();
    ErrorRecorder recorder;
    std::shared_ptr<AU_AudioMixer> mixer;
};

TEST_F(DeviceChange, ARateChangeSeenThroughAnyUnitOfTheInputResetsItsConverter) {
    auto tracking = mixer->trackingFor("mic");
    source->rate = 32000;
    // Posted by the converter, not by the source: the input is still found.
    mixer->handleAudioObjectChangedNotification(static_cast<const AU_AbstractAU*>(&tracking->node->converter()));
    EXPECT_EQ(tracking->node->converter().fromFormat().sampleRate, 32000);
    EXPECT_TRUE(mixer->needsReconnectionInFuture());
    EXPECT_TRUE(mixer->trackingFor("mic"));
    EXPECT_EQ(recorder.errors.load(), 0);

    source->rate = 22050;
    mixer->handleAudioObjectChangedNotification(&tracking->node->varispeedForSync());
    EXPECT_EQ(tracking->node->converter().fromFormat().sampleRate, 22050);
}

TEST_F(DeviceChange, AnInputThatCannotFollowIsDroppedReportedAndTheRestReconnected) {
    source->channels = 2;  // the chain was built for one channel
    EXPECT_THROW(mixer->handleAudioObjectChangedNotification(source.get()), AudioErrors);
    EXPECT_FALSE(mixer->trackingFor("mic"));
    EXPECT_TRUE(mixer->trackingFor("other"));
    EXPECT_EQ(recorder.errors.load(), 1);
    EXPECT_TRUE(mixer->needsReconnectionInFuture());  // the preview does not stay dead
}

TEST_F(DeviceChange, AnUnknownObjectOnlyWarns) {
    qtr::testing::LogCapture log(Shared2::audio());
    int unrelated = 0;
    mixer->handleAudioObjectChangedNotification(&unrelated);
    bool warned = false;
    for (const auto& l : log.lines())
        warned = warned || l.find("could not find a matching/related tracked audio source") != std::string::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(recorder.errors.load(), 0);
}

}  // namespace
