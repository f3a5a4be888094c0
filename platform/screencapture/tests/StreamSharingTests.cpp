#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/screencapture/DisplayStream.h"
#include "platform/screencapture/ScreenContent.h"
#include "platform/screencapture/StreamSharing.h"
#include "platform/screencapture/tests/PrivateXServer.h"
#include "platform/screencapture/tests/SharedMemoryUse.h"
#include "platform/screencapture/tests/StreamCollector.h"
#include "platform/screencapture/tests/TestWindow.h"

using namespace qtr::platform;
using namespace qtr::testing;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kChosenPid = 3999101;

// Starts the stream; a private server just started may still refuse connections for a moment.
void startSoon(DisplayStream& stream) {
    int tries = 0;
    retryEvery(50ms, 21, [&] {
        try {
            stream.start();
            return true;
        } catch (const ScreenCaptureError&) {
            if (++tries == 21) throw;  // the last try's error is the test's
            return false;
        }
    });
}

int countOf(Collector& collector) {
    std::lock_guard lock(collector.mutex);
    return collector.count;
}

CaptureSampleRef lastOf(Collector& collector) {
    std::lock_guard lock(collector.mutex);
    return collector.samples.empty() ? nullptr : collector.samples.back();
}

// A display of a private server, which nothing else draws on: a picture that stays still.
struct QuietDisplay {
    PrivateXServer server{"320x240x24"};
    std::uint32_t displayID = 0;
    QuietDisplay() {
        if (server.display().empty()) return;
        retryEvery(50ms, 40, [&] {
            try {
                const auto content = currentShareableContent({.displayName = server.display()});
                if (const auto* main = content.mainDisplay()) displayID = main->displayID;
            } catch (const ScreenCaptureError&) {
            }
            return displayID != 0;  // else the server is still coming up
        });
    }
    std::unique_ptr<DisplayStream> stream(const std::shared_ptr<StreamSharing>& sharing) const {
        return std::make_unique<DisplayStream>(CaptureFilter::display(displayID), windowConfig(), server.display(), sharing);
    }
};

}  // namespace

// However many streams read one display with one configuration, one capture serves them:
// one pool of buffers, so the shared memory stays that of one stream. Another configuration
// is another capture, and the last stream to stop ends it.
TEST(StreamSharing, StreamsOfOneDisplayAndConfigurationReadOneCaptureAndItsBuffers) {
    const auto main = *currentShareableContent().mainDisplay();
    auto sharing = std::make_shared<StreamSharing>();
    constexpr int count = 8;
    // What the streams received, without keeping the frames (which would pin the buffers).
    std::vector<std::unique_ptr<Collector>> collectors;  // outlive the streams that call them
    std::set<std::uint64_t> buffers;                     // under the first collector's lock
    std::vector<std::unique_ptr<DisplayStream>> streams;
    const std::size_t before = sharedMemoryOfThisProcess();
    for (int i = 0; i < count; ++i) {
        collectors.push_back(std::make_unique<Collector>());
        streams.push_back(std::make_unique<DisplayStream>(CaptureFilter::display(main.displayID), windowConfig(),
                                                          std::nullopt, sharing));
        Collector& collector = *collectors.back();
        Collector& first = *collectors.front();
        streams.back()->setSampleHandler([&collector, &first, &buffers](const CaptureSampleRef& sample) {
            {
                std::lock_guard lock(first.mutex);
                buffers.insert(sample->pixels->identity());
            }
            std::lock_guard lock(collector.mutex);
            ++collector.count;
            collector.changed.notify_all();
        });
        streams.back()->start();
    }
    for (auto& collector : collectors) ASSERT_TRUE(collector->waitFor([&] { return collector->count > 0; }));
    EXPECT_EQ(sharing->captureCount(), 1u);
    {
        std::lock_guard lock(collectors.front()->mutex);
        EXPECT_LE(buffers.size(), 3u) << "the queue depth of one stream";
    }
    const std::size_t screen = static_cast<std::size_t>(main.frame.width * main.frame.height) * 4;
    EXPECT_LE(sharedMemoryOfThisProcess() - before, 4 * screen) << "one stream's buffers and its read segment";

    auto slower = windowConfig();
    slower.minimumFrameInterval = {1, 20};
    DisplayStream other(CaptureFilter::display(main.displayID), slower, std::nullopt, sharing);
    other.start();
    EXPECT_EQ(sharing->captureCount(), 2u);
    other.stop();
    EXPECT_EQ(sharing->captureCount(), 1u);
    for (auto& stream : streams) {
        EXPECT_TRUE(stream->isRunning());
        stream->stop();
    }
    EXPECT_EQ(sharing->captureCount(), 0u);
    EXPECT_FALSE(other.isRunning());
}

// A stream that stops, by its owner or from its own handler, gets nothing more; those that
// stay go on receiving what the screen shows.
TEST(StreamSharing, AStreamThatStopsLeavesTheOthersReadingTheCapture) {
    const auto main = *currentShareableContent().mainDisplay();
    TestWindow window(1700, 900, 60, 40, 0x204060, "qtr shared capture");
    auto sharing = std::make_shared<StreamSharing>();
    Collector stopped, staying, selfStopping;
    std::atomic<bool> stopSelf{false};
    DisplayStream byOwner(CaptureFilter::display(main.displayID), windowConfig(), std::nullopt, sharing);
    DisplayStream stays(CaptureFilter::display(main.displayID), windowConfig(), std::nullopt, sharing);
    DisplayStream bySelf(CaptureFilter::display(main.displayID), windowConfig(), std::nullopt, sharing);
    stopped.attach(byOwner);
    staying.attach(stays);
    selfStopping.attach(bySelf);
    bySelf.setSampleHandler([&](const CaptureSampleRef&) {
        {
            std::lock_guard lock(selfStopping.mutex);
            ++selfStopping.count;
            selfStopping.changed.notify_all();
        }
        if (stopSelf.load()) bySelf.stop();
    });
    for (auto* stream : {&byOwner, &stays, &bySelf}) stream->start();
    for (auto* collector : {&stopped, &staying, &selfStopping})
        ASSERT_TRUE(collector->waitFor([&] { return collector->count > 0; }));

    byOwner.stop();
    EXPECT_FALSE(byOwner.isRunning());
    // As a stopped layer's picture: its last frame stays held.
    {
        std::lock_guard lock(stopped.mutex);
        stopped.samples.erase(stopped.samples.begin(), stopped.samples.end() - 1);
    }
    const int stoppedAt = countOf(stopped);
    const auto shows = [](std::uint32_t rgb) {
        return [rgb](const PixelBuffer& b) { return pixelAt(b, 1720, 920) == (0xFF000000u | rgb); };
    };
    auto sample = frameWhere(staying, shows(0x60A020), [&] { window.fill(0x60A020); });
    ASSERT_TRUE(sample);
    EXPECT_EQ(pixelAt(*sample->pixels, 1720, 920), 0xFF60A020u);

    stopSelf = true;
    const int selfAt = countOf(selfStopping);
    sample = frameWhere(staying, shows(0xA02060), [&] { window.fill(0xA02060); });
    ASSERT_TRUE(sample);
    EXPECT_EQ(pixelAt(*sample->pixels, 1720, 920), 0xFFA02060u);
    ASSERT_TRUE(selfStopping.waitFor([&] { return !bySelf.isRunning(); }));
    const int selfStoppedAt = countOf(selfStopping);
    EXPECT_GT(selfStoppedAt, selfAt);

    sample = frameWhere(staying, shows(0x2060A0), [&] { window.fill(0x2060A0); });
    ASSERT_TRUE(sample);
    EXPECT_EQ(pixelAt(*sample->pixels, 1720, 920), 0xFF2060A0u);
    EXPECT_TRUE(stays.isRunning());
    EXPECT_EQ(sharing->captureCount(), 1u);
    EXPECT_EQ(countOf(stopped), stoppedAt);
    EXPECT_EQ(countOf(selfStopping), selfStoppedAt);
    stays.stop();
    bySelf.stop();
    EXPECT_EQ(sharing->captureCount(), 0u);
    for (auto* collector : {&stopped, &staying, &selfStopping}) EXPECT_FALSE(collector->stopKind.has_value());
}

// A stream that joins a running capture of a still picture gets that picture at once, in
// the capture's buffers; its first frame says nothing of what changed, since it saw no
// frame before.
TEST(StreamSharing, AStreamJoiningARunningCaptureGetsTheStillPictureAtOnceClaimingNoChange) {
    QuietDisplay quiet;
    ASSERT_NE(quiet.displayID, 0u) << "no private X server";
    auto sharing = std::make_shared<StreamSharing>();
    Collector first, joining;
    auto running = quiet.stream(sharing);
    first.attach(*running);
    startSoon(*running);
    ASSERT_TRUE(first.waitFor([&] { return first.count > 0; }));
    auto joiner = quiet.stream(sharing);
    joining.attach(*joiner);
    startSoon(*joiner);
    ASSERT_TRUE(joining.waitFor([&] { return joining.count > 0; })) << "no frame for a still picture";
    ASSERT_TRUE(first.waitFor([&] { return first.count > 1; }));
    const auto joined = lastOf(joining);
    const auto seen = lastOf(first);
    EXPECT_EQ(sharing->captureCount(), 1u);
    EXPECT_EQ(joined->pixels->identity(), seen->pixels->identity());
    EXPECT_FALSE(joined->changedRects.has_value());
    EXPECT_TRUE(seen->changedRects.has_value()) << "the one that saw the frame before is told what changed";
    joiner->stop();
    running->stop();
}

// A capture whose source goes away stops every stream still reading it, each through its
// own handler; one stopped before is not told.
TEST(StreamSharing, ACaptureThatEndsStopsEveryStreamReadingIt) {
    auto quiet = std::make_unique<QuietDisplay>();
    ASSERT_NE(quiet->displayID, 0u) << "no private X server";
    auto sharing = std::make_shared<StreamSharing>();
    Collector left, a, b;
    auto gone = quiet->stream(sharing), first = quiet->stream(sharing), second = quiet->stream(sharing);
    left.attach(*gone);
    a.attach(*first);
    b.attach(*second);
    for (auto* stream : {gone.get(), first.get(), second.get()}) startSoon(*stream);
    for (auto* collector : {&left, &a, &b}) ASSERT_TRUE(collector->waitFor([&] { return collector->count > 0; }));
    gone->stop();
    quiet.reset();  // the server goes
    for (auto* collector : {&a, &b}) {
        ASSERT_TRUE(collector->waitFor([&] { return collector->stopKind.has_value(); }));
        EXPECT_EQ(*collector->stopKind, ScreenCaptureError::Kind::connectionLost);
    }
    EXPECT_FALSE(first->isRunning());
    EXPECT_FALSE(second->isRunning());
    EXPECT_FALSE(left.stopKind.has_value());
    EXPECT_THROW(first->start(), ScreenCaptureError);
    first->stop();
    second->stop();
    EXPECT_EQ(sharing->captureCount(), 0u);
}

// A live change moves one stream to the capture of its new filter; the others go on reading
// the old one. Back to the old filter, it reads the old capture again; a change the server
// refuses leaves it where it was.
TEST(StreamSharing, ALiveChangeMovesOneStreamToTheCaptureOfItsNewFilter) {
    TestWindow chosen(1500, 500, 80, 60, 0x30C0C0, "qtr live shared", nullptr, kChosenPid);
    const auto main = *currentShareableContent().mainDisplay();
    auto sharing = std::make_shared<StreamSharing>();
    Collector stayingFrames, movingFrames;
    DisplayStream staying(CaptureFilter::display(main.displayID), windowConfig(), std::nullopt, sharing);
    DisplayStream moving(CaptureFilter::display(main.displayID), windowConfig(), std::nullopt, sharing);
    stayingFrames.attach(staying);
    movingFrames.attach(moving);
    staying.start();
    moving.start();
    ASSERT_TRUE(movingFrames.waitFor([&] { return movingFrames.count > 0; }));

    moving.updateContentFilter(CaptureFilter::applications(main.displayID, {kChosenPid}));
    EXPECT_EQ(sharing->captureCount(), 2u);
    EXPECT_EQ(moving.liveUpdates(), 1u);
    // Composed: clear where the chosen window is not; the display stays opaque there.
    auto composed = frameWhere(
        movingFrames, [](const PixelBuffer& b) { return pixelAt(b, 5, 5) == 0u && pixelAt(b, 1510, 510) == 0xFF30C0C0u; },
        [&] { chosen.fill(0x30C0C0); });
    ASSERT_TRUE(composed);
    EXPECT_EQ(pixelAt(*composed->pixels, 5, 5), 0u);
    EXPECT_EQ(pixelAt(*composed->pixels, 1510, 510), 0xFF30C0C0u);
    auto read = frameWhere(
        stayingFrames, [](const PixelBuffer& b) { return pixelAt(b, 1510, 510) == 0xFFC03030u; },
        [&] { chosen.fill(0xC03030); });
    ASSERT_TRUE(read);
    EXPECT_EQ(pixelAt(*read->pixels, 1510, 510), 0xFFC03030u);
    EXPECT_EQ(pixelAt(*read->pixels, 5, 5) >> 24, 0xFFu);
    read.reset();
    {
        std::lock_guard lock(stayingFrames.mutex);
        stayingFrames.keep = false;
        stayingFrames.samples.clear();
    }

    const int before = countOf(movingFrames);
    moving.updateContentFilter(CaptureFilter::display(main.displayID));
    EXPECT_EQ(sharing->captureCount(), 1u);
    ASSERT_TRUE(movingFrames.waitFor([&] { return movingFrames.count > before; }));
    EXPECT_THROW(moving.updateContentFilter(CaptureFilter::display(main.displayID + 1000)), ScreenCaptureError);
    EXPECT_TRUE(moving.isRunning());
    EXPECT_EQ(moving.filter(), CaptureFilter::display(main.displayID));
    EXPECT_EQ(sharing->captureCount(), 1u);
    moving.stop();
    staying.stop();
    EXPECT_FALSE(movingFrames.stopKind.has_value());
    EXPECT_FALSE(stayingFrames.stopKind.has_value());
}
