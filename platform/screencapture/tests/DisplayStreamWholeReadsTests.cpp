// When a display stream reads its kept picture whole again instead of only where the damage
// says the screen changed: every two seconds, and after an X error on its connection (the
// damage read next is not to be trusted). Each stream here has one buffer, given back at
// once, so that every read after the first is partial unless one of those rules makes it
// whole; the statistics tell the two apart.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/FrameRequests.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screencapture/tests/TestWindow.h"

using namespace qtr::platform;
using qtr::testing::TestWindow;
using namespace std::chrono_literals;

namespace {

constexpr int probeX = 100, probeY = 100, probeSize = 64;

// A stream of the main display with one buffer, led by a grid of the test's own: what each
// frame showed at the probe window's centre, whether it said what changed, and when it came.
class LedStream {
public:
    LedStream() : stream_(CaptureFilter::display(currentShareableContent().mainDisplay()->displayID), configuration()) {
        stream_.setSampleHandler([this](const CaptureSampleRef& sample) {
            const PixelBuffer& pixels = *sample->pixels;
            const auto* p = pixels.data() + static_cast<std::size_t>(probeY + probeSize / 2) * pixels.stride() +
                            static_cast<std::size_t>(probeX + probeSize / 2) * 4;
            std::lock_guard lock(mutex_);
            ++frames_;
            centre_ = (static_cast<std::uint32_t>(p[2]) << 16) | (p[1] << 8) | p[0];
            changesKnown_ = sample->changedRects.has_value();
            lastAt_ = hostTimeNanoseconds();
            if (!firstAt_) firstAt_ = lastAt_;
            changed_.notify_all();
        });
        stream_.start();
    }
    ~LedStream() { stream_.stop(); }

    DisplayStream& stream() { return stream_; }
    int frames() {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The first frame comes by itself, before the grid leads.
    bool waitForFirstFrame() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 10s, [&] { return frames_ > 0; });
    }
    void lead() { lead_.emplace(FrameRequests::shared()); }
    // Asked again until a frame comes: the stream takes none sooner than its interval after the last.
    bool askForFrame() {
        const int before = frames();
        const std::int64_t giveUp = hostTimeNanoseconds() + 5'000'000'000;
        while (frames() == before && hostTimeNanoseconds() < giveUp)
            if (!lead_->ask(hostTimeNanoseconds() + 2'000'000'000)) return false;
        return frames() > before;
    }
    // The statistics once they count every frame delivered: the capture thread writes them
    // after its handler, so a later request is answered only once they do.
    StreamStatistics settledStatistics() {
        for (int attempt = 0; attempt < 100; ++attempt) {
            const auto statistics = stream_.statistics();
            if (statistics.framesDelivered == static_cast<std::uint64_t>(frames())) return statistics;
            lead_->ask(hostTimeNanoseconds() + 1'000'000'000);
        }
        return stream_.statistics();
    }
    std::uint32_t centre() {
        std::lock_guard lock(mutex_);
        return centre_;
    }
    bool changesKnown() {
        std::lock_guard lock(mutex_);
        return changesKnown_;
    }
    // Nanoseconds from the first frame's delivery to the last one's.
    std::int64_t span() {
        std::lock_guard lock(mutex_);
        return firstAt_ ? lastAt_ - *firstAt_ : 0;
    }

private:
    static StreamConfiguration configuration() {
        StreamConfiguration c;
        c.showsCursor = false;
        c.queueDepth = 1;
        return c;
    }

    DisplayStream stream_;
    std::optional<FrameRequests::Lead> lead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int frames_ = 0;
    std::uint32_t centre_ = 0;
    bool changesKnown_ = false;
    std::int64_t lastAt_ = 0;
    std::optional<std::int64_t> firstAt_;
};

// Step `step`'s colour of the probe window: each differs from the one before.
std::uint32_t colourOf(int step) { return 0x203040u + 0x0A0503u * static_cast<std::uint32_t>(step % 16); }

}  // namespace

// A picture changed in one small place frame after frame is read only there, except once two
// seconds have passed since its last whole read: over some two and a half seconds of frames,
// the first read and exactly one more are whole.
TEST(DisplayStreamWholeReads, AKeptPictureIsReadWholeAgainEveryTwoSeconds) {
    TestWindow probe(probeX, probeY, probeSize, probeSize, colourOf(0), "qtr whole reads probe");
    probe.raise();
    LedStream led;
    ASSERT_TRUE(led.waitForFirstFrame());
    led.lead();
    int step = 0;
    while (led.span() < 2'500'000'000) {
        ++step;
        probe.fillRect(0, 0, probeSize, probeSize, colourOf(step));
        ASSERT_TRUE(led.askForFrame()) << "step " << step;
        ASSERT_EQ(led.centre(), colourOf(step)) << "step " << step;
    }
    const auto statistics = led.settledStatistics();
    const double seconds = static_cast<double>(led.span()) / 1e9;
    ASSERT_LT(seconds, 3.9) << "a stalled frame took the run past a second renewal";
    EXPECT_EQ(statistics.framesDelivered - statistics.partialGrabs, 2u)
        << statistics.framesDelivered << " frames in " << seconds << " s, " << statistics.partialGrabs << " read in part";
    EXPECT_GE(statistics.partialGrabs, static_cast<std::uint64_t>(step) - 1);
}

// After an X error on the stream's connection the next frame is read whole and says that
// what changed is unknown, whatever the damage holds; the frame after it is read in part
// again. Without the error the same change is read in part.
TEST(DisplayStreamWholeReads, AnXErrorSinceTheLastReadMakesTheNextReadWhole) {
    TestWindow probe(probeX, probeY, probeSize, probeSize, colourOf(0), "qtr whole reads probe");
    probe.raise();
    for (const bool error : {false, true}) {
        SCOPED_TRACE(error ? "an X error since the last read" : "nothing went wrong");
        LedStream led;
        ASSERT_TRUE(led.waitForFirstFrame());
        led.lead();
        int step = 0;
        // Frames read in part: one whole read is behind (the first).
        auto change = [&] {
            ++step;
            probe.fillRect(0, 0, probeSize, probeSize, colourOf(step));
            return led.askForFrame() && led.centre() == colourOf(step);
        };
        ASSERT_TRUE(change());
        ASSERT_TRUE(change());
        auto before = led.settledStatistics();
        ASSERT_GT(before.partialGrabs, 0u);
        ASSERT_TRUE(led.changesKnown());
        if (error) led.stream().provokeServerErrorForTesting();
        ASSERT_TRUE(change());
        auto after = led.settledStatistics();
        EXPECT_EQ(after.partialGrabs - before.partialGrabs, error ? 0u : 1u) << "the frame after the error";
        EXPECT_EQ(led.changesKnown(), !error) << "the frame after the error";
        EXPECT_EQ(after.grabFailures, 0u);
        before = after;
        ASSERT_TRUE(change());
        after = led.settledStatistics();
        EXPECT_EQ(after.partialGrabs - before.partialGrabs, 1u) << "the frame after that";
        EXPECT_TRUE(led.changesKnown()) << "the frame after that";
    }
}
