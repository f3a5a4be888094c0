#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/media/SampleBuffer.h"

namespace qtr::platform {
namespace {

TEST(AudioSampleBuffer, PlanesAreAlignedAndRoundTripInterleavedFrames) {
    const std::vector<float> frames = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5};  // 5 frames, odd plane length
    auto buffer = AudioSampleBuffer::fromInterleaved(frames.data(), 5, 2, 44100, MediaTime{7, 1});
    EXPECT_EQ(buffer.frameCount(), 5);
    EXPECT_EQ(buffer.duration(), (MediaTime{5, 44100}));
    ASSERT_EQ(buffer.timings().size(), 1u);
    EXPECT_EQ(buffer.timings()[0].duration, (MediaTime{1, 44100}));
    for (int c = 0; c < 2; ++c) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.channelData(c)) % 16, 0u);
    EXPECT_FLOAT_EQ(buffer.channelData(1)[4], -5.0f);
    EXPECT_EQ(buffer.channelData(2), nullptr);
    EXPECT_EQ(buffer.interleaved(), frames);
    // Frames outside the block read as silence.
    std::vector<float> window(6);
    buffer.copyInterleaved(4, 3, window.data());
    EXPECT_EQ(window, (std::vector<float>{5, -5, 0, 0, 0, 0}));
}

TEST(AudioSampleBuffer, CopiesShareSamplesUntilOneIsWritten) {
    AudioSampleBuffer original(1, 48000, 4, MediaTime::zero());
    original.mutableChannelData(0)[0] = 0.5f;
    AudioSampleBuffer copy = original;
    EXPECT_TRUE(copy.sharesSamplesWith(original));
    copy.mutableChannelData(0)[0] = 0.25f;
    EXPECT_FALSE(copy.sharesSamplesWith(original));
    EXPECT_FLOAT_EQ(original.channelData(0)[0], 0.5f);
    EXPECT_FLOAT_EQ(copy.channelData(0)[0], 0.25f);

    AudioSampleBuffer empty(2, 48000, 0, MediaTime{1, 1});
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.channelData(0), nullptr);
    EXPECT_EQ(empty.presentationTime(), (MediaTime{1, 1}));
}

}  // namespace
}  // namespace qtr::platform
