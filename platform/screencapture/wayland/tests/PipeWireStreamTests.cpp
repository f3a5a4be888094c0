// The PipeWire consumer against a real PipeWire daemon of the test's own, fed by a producer
// that sends what a compositor's screen-cast stream would.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QtCore/QElapsedTimer>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "TestPipeWire.h"
#include "platform/screencapture/wayland/PipeWireStream.h"

namespace qtr::platform {
namespace {

using testing::PrivatePipeWire;
using testing::ProducedFrame;
using testing::ProducerOptions;
using testing::TestProducer;

// What the consumer handed on, waited for by the test. Only the newest frame is held: the
// consumer's pool is as small as a recording's.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t count = 0;
    CaptureSampleRef last;
    std::optional<ScreenCaptureError> stopped;

    void attach(PipeWireStream& stream) {
        stream.setSampleHandler([this](const CaptureSampleRef& s) {
            std::lock_guard lock(mutex);
            ++count;
            last = s;
            changed.notify_all();
        });
        stream.setStopHandler([this](const ScreenCaptureError& e) {
            std::lock_guard lock(mutex);
            stopped = e;
            changed.notify_all();
        });
    }
    // The first frame handed on from now that meets `wanted` (bounded: none within 10 s fails).
    template <typename Pred>
    CaptureSampleRef waitFor(Pred wanted) {
        std::unique_lock lock(mutex);
        const std::size_t from = count;
        CaptureSampleRef found;
        changed.wait_for(lock, std::chrono::seconds(10), [&] {
            if (count > from && last && wanted(*last)) found = last;
            return found || stopped;
        });
        return found;
    }
    bool waitCount(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return count >= n || stopped; }) && count >= n;
    }
    CaptureSampleRef waitAny() {
        return waitFor([](const CaptureSample&) { return true; });
    }
    std::optional<ScreenCaptureError> waitStopped() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return stopped.has_value(); });
        return stopped;
    }
};

std::uint32_t pixelAt(const CaptureSample& s, int x, int y) {
    std::uint32_t p;
    std::memcpy(&p, s.pixels->data() + static_cast<std::size_t>(y) * s.pixels->stride() + x * 4, 4);
    return p;  // 0xAARRGGBB
}

class PipeWireStreamTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon.ready()) << "pipewire did not start"; }

    // A consumer of `producer`'s node, linked to it, handing its frames to `into`.
    std::unique_ptr<PipeWireStream> consume(TestProducer& producer, Received& into, PipeWireStreamOptions options = {}) {
        options.fd = daemon.connect();
        options.nodeID = producer.node();
        if (options.minimumFrameInterval == MediaTime(1, 60)) options.minimumFrameInterval = MediaTime(0, 1);
        auto stream = std::make_unique<PipeWireStream>(options);
        into.attach(*stream);
        stream->start();
        producer.linkTo(stream->consumerNodeID());
        return stream;
    }

    PrivatePipeWire daemon;
    Received received;
};

struct FormatCase {
    const char* name;
    std::uint32_t format;
    std::uint8_t bytes[4];  // one pixel in memory, in that format
    std::uint32_t expected; // what the consumer's BGRA buffer holds, read as 0xAARRGGBB
};

TEST_F(PipeWireStreamTest, EachFormatWeTakeArrivesAsBGRAWithItsColours) {
    const FormatCase cases[] = {
        {"BGRx", SPA_VIDEO_FORMAT_BGRx, {0x30, 0x20, 0x10, 0x00}, 0xff102030u},
        {"BGRA", SPA_VIDEO_FORMAT_BGRA, {0x30, 0x20, 0x10, 0x80}, 0x80102030u},
        {"RGBx", SPA_VIDEO_FORMAT_RGBx, {0x10, 0x20, 0x30, 0x00}, 0xff102030u},
        {"RGBA", SPA_VIDEO_FORMAT_RGBA, {0x10, 0x20, 0x30, 0x80}, 0x80102030u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Received local;
        TestProducer producer(daemon, {.format = c.format, .width = 40, .height = 30});
        ProducedFrame frame;
        std::memcpy(frame.bytes, c.bytes, 4);
        producer.show(frame);
        auto stream = consume(producer, local);
        ASSERT_TRUE(producer.waitStreaming());
        auto sample = local.waitAny();
        ASSERT_TRUE(sample) << (local.stopped ? local.stopped->what() : "no frame");
        EXPECT_EQ(sample->pixels->width(), 40);
        EXPECT_EQ(sample->pixels->height(), 30);
        EXPECT_EQ(pixelAt(*sample, 0, 0), c.expected);
        EXPECT_EQ(pixelAt(*sample, 39, 29), c.expected);
        EXPECT_TRUE(sample->presentationTime.isValid());
        const auto* screen = sample->attachment<SampleRect>(FrameInfoKey::screenRect);
        ASSERT_TRUE(screen);
        EXPECT_EQ(*screen, (SampleRect{0, 0, 40, 30}));
    }
}

TEST_F(PipeWireStreamTest, DamageBecomesTheChangedRectanglesAndNoneMeansAnywhere) {
    TestProducer producer(daemon, {.width = 64, .height = 48});
    auto stream = consume(producer, received);
    ASSERT_TRUE(producer.waitStreaming());
    // Frames that name no region changed anywhere: the first one (a new crop) says so with no
    // bound, the next ones with the producer's own region, which is the whole frame. Which of
    // them the wait sees depends on how soon the test gets there.
    auto whole = received.waitAny();
    ASSERT_TRUE(whole);
    if (whole->changedRects) {
        EXPECT_EQ(*whole->changedRects, (std::vector<SampleRect>{{0, 0, 64, 48}}));
    }

    ProducedFrame damaged;
    damaged.damageSizes = std::vector<spa_rectangle>{SPA_RECTANGLE(8, 6), SPA_RECTANGLE(4, 4)};
    damaged.damageOrigins = {SPA_POINT(10, 12), SPA_POINT(50, 40)};
    producer.show(damaged);
    const std::vector<SampleRect> expected{{10, 12, 8, 6}, {50, 40, 4, 4}};
    auto bounded = received.waitFor([&](const CaptureSample& s) { return s.changedRects == expected; });
    EXPECT_TRUE(bounded) << "no frame said only the producer's regions changed";
    // Never a bound smaller than what the producer said (frames the consumer dropped included).
    auto next = received.waitAny();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->changedRects, std::optional(expected));
}

TEST_F(PipeWireStreamTest, FramesASlowConsumerMissedLeaveTheirChangesInTheNextOne) {
    TestProducer producer(daemon, {.width = 64, .height = 48});
    ProducedFrame cycling;
    cycling.cyclingDamage = true;
    producer.show(cycling);
    // The handler holds up the delivery thread at the first frame with a bound, until the
    // producer has sent a round of eight more (each naming another square).
    std::mutex gate;
    std::condition_variable opened;
    bool open = false, held = false;
    PipeWireStreamOptions options;
    options.fd = daemon.connect();
    options.nodeID = producer.node();
    options.minimumFrameInterval = MediaTime(0, 1);
    PipeWireStream stream(options);
    stream.setSampleHandler([&](const CaptureSampleRef& s) {
        std::unique_lock lock(gate);
        if (!held && s->changedRects) {
            held = true;
            opened.notify_all();
            opened.wait_for(lock, std::chrono::seconds(10), [&] { return open; });
            return;
        }
        if (held && !received.last) {
            std::lock_guard r(received.mutex);
            received.last = s;
            received.count = 1;
            received.changed.notify_all();
        }
    });
    stream.start();
    producer.linkTo(stream.consumerNodeID());
    ASSERT_TRUE(producer.waitStreaming());
    {
        std::unique_lock lock(gate);
        ASSERT_TRUE(opened.wait_for(lock, std::chrono::seconds(10), [&] { return held; }));
    }
    const auto from = producer.produced();
    QElapsedTimer clock;
    clock.start();
    // Waits on the producer's frames (no clock of ours decides): a bound only if none come.
    while (producer.produced() < from + 12 && clock.elapsed() < 10000) std::this_thread::yield();
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    ASSERT_TRUE(received.waitCount(1));
    std::lock_guard lock(received.mutex);
    ASSERT_TRUE(received.last->changedRects.has_value());
    // Every square of the round is in it, as one band.
    EXPECT_EQ(*received.last->changedRects, (std::vector<SampleRect>{{0, 0, 64, 8}}));
    stream.stop();
}

TEST_F(PipeWireStreamTest, AStreamWithoutDamageMetadataSaysEveryFrameChangedAnywhere) {
    TestProducer producer(daemon, {.damageMeta = false});
    ProducedFrame damaged;
    damaged.damageSizes = std::vector<spa_rectangle>{SPA_RECTANGLE(8, 6)};
    damaged.damageOrigins = {SPA_POINT(1, 1)};
    producer.show(damaged);
    auto stream = consume(producer, received);
    ASSERT_TRUE(producer.waitStreaming());
    for (int i = 0; i < 3; ++i) {
        auto sample = received.waitAny();
        ASSERT_TRUE(sample);
        EXPECT_FALSE(sample->changedRects.has_value());
    }
}

TEST_F(PipeWireStreamTest, TheCursorMetadataIsDrawnOnlyWhenTheStreamDrawsThePointer) {
    for (bool draws : {true, false}) {
        SCOPED_TRACE(draws ? "draws" : "leaves it out");
        Received local;
        TestProducer producer(daemon, {});
        ProducedFrame frame;  // black
        frame.cursor = true;
        frame.cursorAt = SPA_POINT(20, 10);
        producer.show(frame);
        PipeWireStreamOptions options;
        options.drawsCursor = draws;
        auto stream = consume(producer, local, options);
        ASSERT_TRUE(producer.waitStreaming());
        auto sample = local.waitAny();
        ASSERT_TRUE(sample);
        EXPECT_EQ(pixelAt(*sample, 21, 11), draws ? 0xffff0000u : 0xff000000u);
        EXPECT_EQ(pixelAt(*sample, 19, 11), 0xff000000u);
    }
}

TEST_F(PipeWireStreamTest, ANewSizeFromTheProducerGivesFramesOfThatSize) {
    TestProducer producer(daemon, {.width = 64, .height = 48});
    auto stream = consume(producer, received);
    ASSERT_TRUE(producer.waitStreaming());
    ASSERT_TRUE(received.waitAny());
    producer.resize(32, 24);
    auto resized = received.waitFor([](const CaptureSample& s) { return s.pixels->width() == 32; });
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->pixels->height(), 24);
    EXPECT_FALSE(resized->changedRects.has_value());
    const auto* screen = resized->attachment<SampleRect>(FrameInfoKey::screenRect);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->width, 32);
    EXPECT_EQ(stream->size(), std::make_pair(32, 24));
}

// A window's stream keeps one size and marks where the window lies in each buffer: the frames
// are that part alone, at its share of the size asked for, with the changes inside it.
TEST_F(PipeWireStreamTest, AStreamThatMarksAPartOfItsBuffersGivesFramesOfThatPart) {
    TestProducer producer(daemon, {.width = 64, .height = 48, .cropMeta = true});
    ProducedFrame frame;
    frame.bytes[0] = 255;  // blue around the window
    frame.crop = SPA_REGION(8, 4, 40, 30);
    frame.cropBytes[1] = 255;  // the window green
    frame.damageSizes = std::vector<spa_rectangle>{SPA_RECTANGLE(8, 8)};
    frame.damageOrigins = {SPA_POINT(10, 6)};
    producer.show(frame);
    auto stream = consume(producer, received);
    ASSERT_TRUE(producer.waitStreaming());
    const auto partial = received.waitFor([](const CaptureSample& s) { return s.changedRects.has_value(); });
    ASSERT_TRUE(partial);
    ASSERT_EQ(partial->pixels->width(), 40);
    ASSERT_EQ(partial->pixels->height(), 30);
    for (const auto& [x, y] : {std::pair{0, 0}, {39, 0}, {0, 29}, {39, 29}, {20, 15}})
        EXPECT_EQ(pixelAt(*partial, x, y), 0xff00ff00u) << x << "," << y;
    ASSERT_EQ(partial->changedRects->size(), 1u);
    EXPECT_EQ(partial->changedRects->front().x, 2);
    EXPECT_EQ(partial->changedRects->front().y, 2);

    // The window moved within the stream: a frame of the new part, changed anywhere.
    frame.crop = SPA_REGION(0, 0, 32, 24);
    producer.show(frame);
    const auto moved = received.waitFor([](const CaptureSample& s) { return s.pixels->width() == 32; });
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->pixels->height(), 24);
    EXPECT_FALSE(moved->changedRects.has_value());
}

// Asked for half the stream's size, the marked part comes at half its own size.
TEST_F(PipeWireStreamTest, TheMarkedPartTakesItsShareOfTheSizeAskedFor) {
    TestProducer producer(daemon, {.width = 64, .height = 48, .cropMeta = true});
    ProducedFrame frame;
    frame.crop = SPA_REGION(8, 4, 40, 30);
    frame.cropBytes[2] = 255;
    producer.show(frame);
    PipeWireStreamOptions half;
    half.width = 32;
    half.height = 24;
    auto stream = consume(producer, received, half);
    ASSERT_TRUE(producer.waitStreaming());
    const auto small = received.waitAny();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->pixels->width(), 20);
    EXPECT_EQ(small->pixels->height(), 15);
    EXPECT_EQ(pixelAt(*small, 10, 7), 0xffff0000u);
}

TEST_F(PipeWireStreamTest, FramesComeNoFasterThanTheMinimumInterval) {
    TestProducer producer(daemon, {});
    PipeWireStreamOptions slow;
    slow.minimumFrameInterval = MediaTime(3600, 1);
    auto stream = consume(producer, received, slow);
    // A second consumer of the same producer, at any rate, counts the frames sent meanwhile.
    Received other;
    auto witness = consume(producer, other);
    ASSERT_TRUE(producer.waitStreaming());
    ASSERT_TRUE(received.waitCount(1));
    ASSERT_TRUE(other.waitCount(1));
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(other.waitAny());
    std::lock_guard lock(received.mutex);
    EXPECT_EQ(received.count, 1u);
}

struct RefusedCase {
    const char* name;
    ProducerOptions producer;
    const char* said;  // what the error names
};

TEST_F(PipeWireStreamTest, AStreamOfFormatsOrMemoryWeDoNotReadIsAnErrorNamingIt) {
    const RefusedCase cases[] = {
        {"YUV only", {.format = SPA_VIDEO_FORMAT_YUY2}, "no format this recorder reads"},
        {"DMA-BUF only", {.sharedMemory = false}, "DMA-BUF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Received local;
        TestProducer producer(daemon, c.producer);
        auto stream = consume(producer, local);
        auto stopped = local.waitStopped();
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->kind(), ScreenCaptureError::Kind::unsupportedFormat) << stopped->what();
        EXPECT_NE(std::string(stopped->what()).find(c.said), std::string::npos) << stopped->what();
        std::lock_guard lock(local.mutex);
        EXPECT_EQ(local.count, 0u);
    }
}

TEST_F(PipeWireStreamTest, PipeWireGoneStopsTheStreamByItself) {
    TestProducer producer(daemon, {});
    auto stream = consume(producer, received);
    ASSERT_TRUE(producer.waitStreaming());
    ASSERT_TRUE(received.waitAny());
    daemon.kill();
    auto stopped = received.waitStopped();
    ASSERT_TRUE(stopped);
    // Said as the cause it is, not as a source gone or a refusal.
    EXPECT_EQ(stopped->kind(), ScreenCaptureError::Kind::serviceUnavailable);
    EXPECT_NE(std::string(stopped->what()).find("PipeWire went away"), std::string::npos) << stopped->what();
    EXPECT_FALSE(stream->isRunning());
}

TEST_F(PipeWireStreamTest, ADeadConnectionFailsAtStartInsteadOfHanging) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    close(fds[1]);  // nobody will ever answer
    PipeWireStreamOptions options;
    options.fd = fds[0];
    options.nodeID = 1;
    PipeWireStream stream(options);
    try {
        stream.start();
        FAIL() << "started on a dead connection";
    } catch (const ScreenCaptureError& error) {
        EXPECT_EQ(error.kind(), ScreenCaptureError::Kind::serviceUnavailable) << error.what();
    }
}

}  // namespace
}  // namespace qtr::platform
