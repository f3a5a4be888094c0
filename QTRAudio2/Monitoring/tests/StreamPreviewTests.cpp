#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    EXPECT_EQ(preview->outputCircularBuffer(), mixer->streamOutputCircularBuffer().get());
    preview->stop();
    EXPECT_FALSE(preview->outputNode());
    EXPECT_EQ(preview->outputCircularBuffer(), nullptr);
    preview->stop();  // idle: fine
}

TEST_F(StreamPreview, WithoutADeviceItHoldsTheRingAndPlaysNothing) {
    preview->startPreviewTo(nullptr, mixer);
    EXPECT_FALSE(preview->outputNode());
    EXPECT_EQ(preview->outputCircularBuffer(), mixer->streamOutputCircularBuffer().get());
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

// The mixer is initialised again while its own output device and the preview both render
// on the I/O thread: neither reads anything that initialise freed, the preview keeps the
// ring it started with, and the mixer writes into its new one.
TEST_F(StreamPreview, InitialisingARunningMixerAgainFreesNothingItsReadersStillUse) {
    backend->addDevice({"null-mix", 0, {}, {}, false});
    const auto format = *AVAudioFormat::standardFormat(48000, 2);
    auto output = CoreAudioHALOutputNode::make();
    QTRError error;
    ASSERT_TRUE(output->setupOutputFormat(format, NullAudioDevice::make("null-mix", 48000, 0, 2), nullptr, &error))
        << error.localizedDescription();
    ASSERT_EQ(output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0), 0);
    output->setRenderNotificationDelegate(mixer.get());
    ASSERT_TRUE(output->start(&error)) << error.localizedDescription();
    preview->startPreviewTo(device, mixer);
    const auto first = mixer->streamOutputCircularBuffer();
    backend->advance(512 * 4);
    ASSERT_GT(first->storeCount(), 0u);

    std::atomic<bool> done{false};
    std::thread io([&] {
        while (!done.load()) backend->advance(512);
    });
    for (int i = 0; i < 40; ++i) mixer->initialize(format);
    done = true;
    io.join();

    EXPECT_EQ(preview->outputCircularBuffer(), first.get());
    const auto newest = mixer->streamOutputCircularBuffer();
    ASSERT_NE(newest, first);
    backend->advance(512);  // the I/O side takes the newest ring between two cycles
    const auto firstStores = first->storeCount();
    const auto newestStores = newest->storeCount();
    backend->advance(512 * 4);
    EXPECT_EQ(first->storeCount(), firstStores);
    EXPECT_GT(newest->storeCount(), newestStores);
    EXPECT_EQ(preview->render(512, ca::AudioBufferListStorage(format.streamDescription(), 512).list()), 0);

    preview->stop();
    output->setRenderNotificationDelegate(nullptr);
    output->tearDown(nullptr);
}

}  // namespace
