#include <gtest/gtest.h>

#include "QTRShared2/Audio/AudioDevice/BufferHelpers.h"
#include "platform/media/SampleBuffer.h"

namespace qtr {
namespace {

// A sample shaped as interleaved floats with a channel count.
struct InterleavedSample {
    std::vector<float> interleaved;
    int channels = 0;
};

TEST(BufferHelpersTests, PlanarSamplesBecomeOneBufferPerChannelThatOutlivesTheSample) {
    std::shared_ptr<const void> block;
    QTRError error;
    BufferHelpers::AudioBufferListPtr list;
    {
        const float frames[] = {0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f};
        auto sample = platform::AudioSampleBuffer::fromInterleaved(frames, 3, 2, 48000, platform::MediaTime::zero());
        list = BufferHelpers::createAudioBufferListFromCMSampleBuffer(sample, &block, &error);
        sample.mutableChannelData(1)[2] = 9.0f;  // the list keeps the samples as they were
    }
    ASSERT_TRUE(list);
    ASSERT_EQ(list->numberBuffers, 2u);
    EXPECT_EQ(list->buffers[1].numberChannels, 1u);
    EXPECT_EQ(list->buffers[1].dataByteSize, 3 * sizeof(float));
    EXPECT_FLOAT_EQ(static_cast<const float*>(list->buffers[0].data)[2], 0.3f);
    EXPECT_FLOAT_EQ(static_cast<const float*>(list->buffers[1].data)[2], -0.3f);
    EXPECT_TRUE(block);
}

TEST(BufferHelpersTests, InterleavedSamplesBecomeOneInterleavedBuffer) {
    std::shared_ptr<const void> block;
    QTRError error;
    InterleavedSample sample{{0.1f, -0.1f, 0.2f, -0.2f, 0.3f, -0.3f}, 2};
    auto list = BufferHelpers::createAudioBufferListFromCMSampleBuffer(sample, &block, &error);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->numberBuffers, 1u);
    EXPECT_EQ(list->buffers[0].numberChannels, 2u);
    EXPECT_EQ(list->buffers[0].dataByteSize, 6 * sizeof(float));
    EXPECT_FLOAT_EQ(static_cast<const float*>(list->buffers[0].data)[5], -0.3f);
}

TEST(BufferHelpersTests, MisuseAndNonAudioSamplesAreErrors) {
    InterleavedSample audio;
    audio.channels = 2;
    audio.interleaved = {1, 2, 3};  // not whole frames
    QTRError error;
    EXPECT_FALSE(BufferHelpers::createAudioBufferListFromCMSampleBuffer(audio, nullptr, &error));
    EXPECT_EQ(error.localizedDescription(),
              "You must specify an outBlockBuffer, otherwise you're setting yourself up for a memory leak");
    std::shared_ptr<const void> block;
    EXPECT_FALSE(BufferHelpers::createAudioBufferListFromCMSampleBuffer(audio, &block, &error));
    EXPECT_NE(error.localizedDescription().find("Buff has 1 samples"), std::string::npos);

    platform::VideoSampleBuffer video;
    EXPECT_FALSE(BufferHelpers::createAudioBufferListFromCMSampleBuffer(video, &block, &error));
    EXPECT_EQ(error.localizedDescription(), "Error getting the size of the ABLs from the dequeue sample buffer.");
    EXPECT_FALSE(BufferHelpers::doSomethingWithABLInSampleBuffer(video, &error, [](const ca::AudioBufferList&) {}));
    EXPECT_THROW(BufferHelpers::doSomethingWithABLIn(video, [](const ca::AudioBufferList&) {}), QTRException);

    audio.interleaved.push_back(4);
    int frames = 0;
    BufferHelpers::doSomethingWithABLIn(audio, [&](const ca::AudioBufferList& l) {
        frames = int(l.buffers[0].dataByteSize / sizeof(float) / l.buffers[0].numberChannels);
    });
    EXPECT_EQ(frames, 2);
}

}  // namespace
}  // namespace qtr
