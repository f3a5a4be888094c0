#include <gtest/gtest.h>

#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Monitoring/StreamPreviewToHAL.h"
#include "QTRShared2/Audio/AudioDevice/tests/AudioDeviceTestSupport.h"
#include "platform/pulse/NullIoBackend.h"

using namespace qtr;

namespace {

class StreamPreview : public qtr::testing::AudioDeviceFixture {
protected:
    void SetUp() override {
        AudioDeviceFixture::SetUp();
        backend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::manual);
        backend->addDevice({"null-pv", 0, {}, {}, false});
        platform::io::installIoBackend(backend);
        mixer = AU_AudioMixer::make();
        mixer->setUseStreamOutputCircularBuffer(true);
        mixer->initialize(*AVAudioFormat::standardFormat(48000, 2));
        device = NullAudioDevice::make("null-pv", 48000, 0, 2);
    }
    void TearDown() override {
        preview.reset();
        mixer.reset();
        platform::io::installIoBackend(nullptr);
        AudioDeviceFixture::TearDown();
    }
    std::shared_ptr<platform::io::NullBackend> backend;
    std::shared_ptr<AU_AudioMixer> mixer;
    AudioDevicePtr device;
    std::unique_ptr<StreamPreviewToHAL> preview = std::make_unique<StreamPreviewToHAL>("test");
};

TEST_F(StreamPreview, StartingTwiceLeavesOneNodePlaying) {
    ASSERT_TRUE(mixer->streamOutputCircularBuffer());
    preview->startPreviewTo(device, mixer);
    auto first = preview->outputNode();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hal()->audioUnit()->isRunning());
    preview->startPreviewTo(device, mixer);
    auto second = preview->outputNode();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_TRUE(!first->hal() || !first->hal()->audioUnit()->isRunning());  // stopped and torn down
    EXPECT_TRUE(second->hal()->audioUnit()->isRunning());
    EXPECT_EQ(preview->outputCircularBuffer(), mixer->streamOutputCircularBuffer());
    preview->stop();
    EXPECT_FALSE(preview->outputNode());
    EXPECT_EQ(preview->outputCircularBuffer(), nullptr);
    preview->stop();  // idle: fine
}

TEST_F(StreamPreview, WithoutADeviceItHoldsTheRingAndPlaysNothing) {
    preview->startPreviewTo(nullptr, mixer);
    EXPECT_FALSE(preview->outputNode());
    EXPECT_EQ(preview->outputCircularBuffer(), mixer->streamOutputCircularBuffer());
    auto fresh = AU_AudioMixer::make();  // no output format yet
    preview->startPreviewTo(device, fresh);
    EXPECT_FALSE(preview->outputNode());
}

TEST_F(StreamPreview, ARingOfOtherChannelsGivesItsCodeCountedNotPrinted) {
    preview->startPreviewTo(device, mixer);
    ca::AudioBufferListStorage mono(ca::AudioStreamDescription::float32(48000, 1), 256);
    ::testing::internal::CaptureStdout();
    const auto status = preview->render(256, mono.list());
    EXPECT_LT(status, 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // nothing on the I/O thread
    EXPECT_EQ(preview->fetchErrors(), 1u);
    EXPECT_EQ(preview->lastFetchError(), status);
    ::testing::internal::CaptureStdout();
    preview->reportFetchErrors();
    preview->reportFetchErrors();  // nothing new: nothing printed
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Error: fetched " + std::to_string(status) + " (1 times)\n");
    ca::AudioBufferListStorage stereo(ca::AudioStreamDescription::float32(48000, 2), 256);
    EXPECT_EQ(preview->render(256, stereo.list()), 0);  // silence until the ring has enough
}

}  // namespace
