#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>

#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"

namespace qtr {
namespace {

TEST(AudioStats, StartsEmptyAndResetKeepsTheSilentCountAndTheErrors) {
    AudioStats stats;
    EXPECT_EQ(stats.getAudioRenderCallCount(), 0u);
    EXPECT_FALSE(stats.lastSuccessHostTime());
    EXPECT_FALSE(stats.lastPostRenderErrorHostTime());
    EXPECT_FALSE(stats.audioLastPostRenderErrorString());
    EXPECT_FALSE(stats.audioLastCallWasKnownSilence.load());
    EXPECT_FALSE(stats.haveReachedFetchThreshold.load());

    for (int i = 0; i < 3; ++i) stats.incrementAudioRenderCallCount();
    stats.incrementNumberOfSilentFetches();
    stats.incrementAudioCallNumTooSmallFetches();
    stats.setNumFramesRequested(512);
    stats.setNumCopiedBuffers(480);
    stats.markAudioCallSuccess();
    stats.setAudioLastPostRenderErrorString("kept");
    stats.setPostRenderError(-50);
    stats.audioLastCallWasKnownSilence = true;
    stats.haveReachedFetchThreshold = true;
    EXPECT_EQ(stats.getAudioRenderCallCount(), 3u);
    EXPECT_TRUE(stats.lastSuccessHostTime());
    // Setting the code leaves the text alone.
    EXPECT_EQ(stats.audioLastPostRenderErrorString(), std::optional<std::string>("kept"));
    EXPECT_EQ(stats.audioLastPostRenderError.load(), -50);
    ASSERT_TRUE(stats.lastPostRenderErrorHostTime());

    stats.reset();
    EXPECT_EQ(stats.getAudioRenderCallCount(), 0u);
    EXPECT_EQ(stats.numFramesRequested.load(), 0u);
    EXPECT_EQ(stats.audioCallCopied.load(), 0);
    EXPECT_FALSE(stats.lastSuccessHostTime());
    EXPECT_EQ(stats.audioCallNumberOfSilentFetches.load(), 1u);
    EXPECT_EQ(stats.audioCallNumTooSmallFetches.load(), 1u);
    EXPECT_TRUE(stats.audioLastCallWasKnownSilence.load());
    EXPECT_TRUE(stats.haveReachedFetchThreshold.load());
    EXPECT_EQ(stats.audioLastPostRenderError.load(), -50);
    EXPECT_TRUE(stats.lastPostRenderErrorHostTime());
    EXPECT_EQ(stats.audioLastPostRenderErrorString(), std::optional<std::string>("kept"));
}

TEST(AudioStats, CountersWrapAndLongTextsAreCut) {
    AudioStats stats;
    stats.audioCallNumberOfSilentFetches = std::numeric_limits<std::uint32_t>::max();
    stats.incrementNumberOfSilentFetches();
    EXPECT_EQ(stats.audioCallNumberOfSilentFetches.load(), 0u);
    stats.setAudioLastPostRenderErrorString(std::string(1000, 'x'));
    EXPECT_EQ(stats.audioLastPostRenderErrorString()->size(), AudioStats::kMaximumErrorStringBytes);
    stats.setAudioLastPostRenderErrorString(std::string_view());
    EXPECT_EQ(stats.audioLastPostRenderErrorString(), std::optional<std::string>(""));
    stats.setAudioLastPostRenderErrorString(std::nullopt);
    EXPECT_FALSE(stats.audioLastPostRenderErrorString());
}

// The render thread rewrites the text while another thread reads it: every read is one
// whole text, never a mix of two.
TEST(AudioStats, ErrorTextIsReadWholeWhileTheRenderThreadWritesIt) {
    AudioStats stats;
    const std::string a = "short", b = std::string(200, 'b');
    stats.setAudioLastPostRenderErrorString(a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            stats.setAudioLastPostRenderErrorString(i % 2 ? a : b);
            stats.incrementAudioRenderCallCount();
        }
        done = true;
    });
    int torn = 0, reads = 0;
    while (!done.load() || reads < 100) {
        const auto text = stats.audioLastPostRenderErrorString();
        torn += !(text == a || text == b);
        ++reads;
    }
    writer.join();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(stats.getAudioRenderCallCount(), 20000u);
}

}  // namespace
}  // namespace qtr
