// Sound-server streams: one whose client lets it go from inside the stream's own state
// callback, as an audio unit does whose last owner drops it when the stream fails, the
// capture times of a source that hands over its sound in blocks of seconds, a playback
// stream paused and resumed, and streams switched between single quanta and blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/pulse/PulseIoBackend.h"
#include "platform/pulse/tests/IoBlockClient.h"
#include "platform/pulse/tests/PrivateNullSink.h"

namespace qtr::platform::io {
namespace {

using namespace std::chrono_literals;

struct OwningClient final : StreamClient {
    std::unique_ptr<Stream> stream;
    std::mutex mutex;
    std::condition_variable cv;
    bool destroyed = false;
    std::string error;

    void ioPlayback(float*, std::uint32_t, const IoTime&) noexcept override {}
    void ioCapture(const float*, std::uint32_t, const IoTime&) noexcept override {}
    void stateChanged(StreamState state, const std::string& why) noexcept override {
        if (state != StreamState::failed) return;
        stream.reset();  // on the stream's notifier thread
        std::lock_guard lock(mutex);
        destroyed = true;
        error = why;
        cv.notify_all();
    }
};

// The stream fails (its device is not there) and its client destroys it in the failure's
// callback: the stream's notifier thread cannot wait for itself to end, so it is left to
// end on its own; the process goes on.
TEST(PulseStream, ItsClientMayDestroyItFromItsStateCallback) {
    for (const auto direction : {Direction::playback, Direction::capture}) {
        SCOPED_TRACE(direction == Direction::playback ? "playback" : "capture");
        PulseBackend backend;  // the test environment's sound server
        OwningClient client;
        StreamRequest request;
        request.device = "qtr_no_such_device_" + std::to_string(::getpid());
        request.direction = direction;
        std::string error;
        client.stream = backend.open(request, &client, &error);
        ASSERT_TRUE(client.stream) << error;
        ASSERT_TRUE(client.stream->start(&error)) << error;
        std::unique_lock lock(client.mutex);
        ASSERT_TRUE(client.cv.wait_for(lock, 20s, [&] { return client.destroyed; }))
            << "the stream on a missing device did not fail";
        EXPECT_FALSE(client.error.empty());
    }
}

// Keeps the time of every capture quantum.
struct TimingClient final : StreamClient {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<IoTime> times;
    void ioPlayback(float*, std::uint32_t, const IoTime&) noexcept override {}
    void ioCapture(const float*, std::uint32_t, const IoTime& time) noexcept override {
        std::lock_guard lock(mutex);
        times.push_back(time);
        cv.notify_all();
    }
    void stateChanged(StreamState, const std::string&) noexcept override {}
};

// A mono capture stream of `device` for `client`, started; null (with `error`) when it cannot be.
std::unique_ptr<Stream> startedCapture(PulseBackend& backend, StreamClient& client, const std::string& device,
                                       std::string& error) {
    StreamRequest request;
    request.device = device;
    request.direction = Direction::capture;
    request.channels = 1;
    auto stream = backend.open(request, &client, &error);
    if (stream && !stream->start(&error)) stream.reset();
    return stream;
}

// A generated source delivers 2 s of sound at once, the first block as soon as a recorder
// connects, before the server has told the stream its latency; the next block comes with a
// latency of 2 s. Each frame's capture time follows its count through both blocks: the
// first block is not stamped with the time it arrived (which would put the second block's
// frames 2 s before the first block's end).
TEST(PulseStream, ASourceThatDeliversSecondsAtOnceIsTimedByItsFrames) {
    const std::string name = "pulse_stream_sine_" + std::to_string(::getpid());
    testing::PrivateModule sine("module-sine-source rate=48000 source_name=" + name);
    if (!sine.ok()) GTEST_SKIP() << "no test sound server";
    PulseBackend backend;
    TimingClient client;
    std::string error;
    auto stream = startedCapture(backend, client, name, error);
    ASSERT_TRUE(stream) << error;
    constexpr double kUntil = 3.5 * 48000;  // into the second block
    {
        std::unique_lock lock(client.mutex);
        ASSERT_TRUE(client.cv.wait_for(lock, 20s, [&] { return !client.times.empty() && client.times.back().sampleTime >= kUntil; }))
            << "frames captured: " << (client.times.empty() ? 0.0 : client.times.back().sampleTime);
    }
    stream->stop();
    std::lock_guard lock(client.mutex);
    const IoTime first = client.times.front();
    double furthest = 0;
    for (const IoTime& t : client.times) {
        const double expected = static_cast<double>(first.hostTimeNs) + (t.sampleTime - first.sampleTime) / 48000 * 1e9;
        furthest = std::max(furthest, std::fabs(static_cast<double>(t.hostTimeNs) - expected));
    }
    EXPECT_LT(furthest, 50e6) << "ns off the frames' own time line";
}

// Keeps, for every capture quantum, how long before its delivery its first frame was
// stamped as captured.
struct AgeClient final : StreamClient {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<double> ages;  // ns
    void ioPlayback(float*, std::uint32_t, const IoTime&) noexcept override {}
    void ioCapture(const float*, std::uint32_t, const IoTime& time) noexcept override {
        const double now = static_cast<double>(monotonicNanoseconds());
        std::lock_guard lock(mutex);
        ages.push_back(now - static_cast<double>(time.hostTimeNs));
        cv.notify_all();
    }
    void stateChanged(StreamState, const std::string&) noexcept override {}
};

// The first second of a capture from a sink's monitor, directly and through a remapped
// source (as the test microphone hears its sink): the server's first timing reports there
// are taken before anything was written into the stream, and the latency read from them
// is the time the source took to start (150 to 300 ms). Every quantum is stamped at most
// its own length and the granted fragment (about 11 ms each) before it is delivered, not
// that quarter of a second early.
TEST(PulseStream, TheFirstSecondOfAMonitorIsStampedWhenItWasCaptured) {
    testing::PrivateNullSink sink("pulse_stream_first", 1);
    if (!sink.ok()) GTEST_SKIP() << "no test sound server";
    const std::string remapped = sink.name() + "_mic";
    testing::PrivateModule remap("module-remap-source master=" + sink.monitor() + " source_name=" + remapped);
    ASSERT_TRUE(remap.ok()) << "the remapped source did not load";
    for (const std::string& device : {sink.monitor(), remapped}) {
        SCOPED_TRACE(device);
        PulseBackend backend;
        AgeClient client;
        std::string error;
        auto stream = startedCapture(backend, client, device, error);
        ASSERT_TRUE(stream) << error;
        const std::size_t quanta = 48000 * 3 / 2 / stream->quantum();  // a second and a half
        {
            std::unique_lock lock(client.mutex);
            ASSERT_TRUE(client.cv.wait_for(lock, 20s, [&] { return client.ages.size() >= quanta; }))
                << "quanta captured: " << client.ages.size();
        }
        stream->stop();
        std::lock_guard lock(client.mutex);
        const auto [youngest, oldest] = std::minmax_element(client.ages.begin(), client.ages.begin() + quanta);
        EXPECT_LT(*oldest, 80e6) << "ns between a quantum's capture and its delivery, at most";
        EXPECT_GT(*youngest, -5e6) << "a quantum is never delivered before it was captured";
    }
}

// Plays a constant level and counts its cycles.
struct LevelClient final : StreamClient {
    std::atomic<std::uint64_t> cycles{0};
    void ioPlayback(float* interleaved, std::uint32_t frames, const IoTime&) noexcept override {
        std::fill(interleaved, interleaved + frames, 0.25f);
        cycles.fetch_add(1);
    }
    void ioCapture(const float*, std::uint32_t, const IoTime&) noexcept override {}
    void stateChanged(StreamState, const std::string&) noexcept override {}
};

// Hears a sink's monitor: the frames captured and the loudest sample of each quantum.
struct HearingClient final : StreamClient {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<float> peaks;
    void ioPlayback(float*, std::uint32_t, const IoTime&) noexcept override {}
    void ioCapture(const float* interleaved, std::uint32_t frames, const IoTime&) noexcept override {
        float peak = 0;
        for (std::uint32_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(interleaved[i]));
        std::lock_guard lock(mutex);
        peaks.push_back(peak);
        cv.notify_all();
    }
    void stateChanged(StreamState, const std::string&) noexcept override {}
    // Waits for `quanta` more quanta and answers the loudest of them.
    std::optional<float> loudestOfNext(std::size_t quanta) {
        std::unique_lock lock(mutex);
        const std::size_t from = peaks.size();
        if (!cv.wait_for(lock, 20s, [&] { return peaks.size() >= from + quanta; })) return std::nullopt;
        return *std::max_element(peaks.begin() + static_cast<std::ptrdiff_t>(from), peaks.end());
    }
};

// Paused, a playback stream is asked for nothing and its sink hears silence, while the
// sink's clock runs on; resumed, it is asked again at once and heard again. A stream
// started paused begins silent.
TEST(PulseStream, APausedPlaybackIsAskedForNothingAndHeardAgainOnceResumed) {
    testing::PrivateNullSink sink("pulse_stream_pause", 1);
    if (!sink.ok()) GTEST_SKIP() << "no test sound server";
    PulseBackend backend;
    HearingClient ear;
    StreamRequest listen;
    listen.device = sink.monitor();
    listen.direction = Direction::capture;
    listen.channels = 1;
    std::string error;
    auto monitor = backend.open(listen, &ear, &error);
    ASSERT_TRUE(monitor) << error;
    ASSERT_TRUE(monitor->start(&error)) << error;

    for (const bool startPaused : {false, true}) {
        SCOPED_TRACE(startPaused ? "started paused" : "paused while playing");
        LevelClient player;
        StreamRequest request;
        request.device = sink.name();
        request.channels = 1;
        auto stream = backend.open(request, &player, &error);
        ASSERT_TRUE(stream) << error;
        stream->setPaused(startPaused);
        ASSERT_TRUE(stream->start(&error)) << error;
        if (!startPaused) {
            const auto heard = ear.loudestOfNext(60);
            ASSERT_TRUE(heard);
            ASSERT_GT(*heard, 0.2f) << "the playing stream is not heard";
            stream->setPaused(true);
            EXPECT_TRUE(stream->paused());
        }
        // What was queued has gone within a few quanta; then 0.5 s of the sink's clock.
        ASSERT_TRUE(ear.loudestOfNext(20));
        const std::uint64_t pausedAt = player.cycles.load();
        const auto whilePaused = ear.loudestOfNext(47);
        ASSERT_TRUE(whilePaused);
        EXPECT_EQ(*whilePaused, 0.0f) << "a paused stream is heard";
        EXPECT_EQ(player.cycles.load(), pausedAt) << "a paused stream asked for sound";

        stream->setPaused(false);
        EXPECT_FALSE(stream->paused());
        const auto resumed = ear.loudestOfNext(60);
        ASSERT_TRUE(resumed);
        EXPECT_GT(*resumed, 0.2f) << "the resumed stream is not heard";
        EXPECT_GT(player.cycles.load(), pausedAt + 20) << "the resumed stream is not asked for sound";
        stream->stop();
    }
    monitor->stop();
}

// A capture stream asked for blocks while running gets fragments that have the server hand
// over several quanta at a time; asked for single quanta again it is handed one at a time,
// as when it began. A playback stream keeps asking for one quantum at a time. Playback
// plays into a private sink, capture hears that sink's monitor.
TEST(PulseStream, AStreamSwitchesBetweenSingleQuantaAndBlocksWhileRunning) {
    testing::PrivateNullSink sink("pulse_stream_blocks", 1);
    if (!sink.ok()) GTEST_SKIP() << "no test sound server";
    PulseBackend backend;
    const struct {
        Direction direction;
        double blockAtLeast, blockAtMost;  // cycles per hand-over asked for a block of 4
    } cases[] = {{Direction::capture, 2.5, 4.5}, {Direction::playback, 0.0, 2.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction == Direction::playback ? "playback" : "capture");
        qtr::testing::IoBlockClient client;
        StreamRequest request;
        request.device = c.direction == Direction::playback ? sink.name() : sink.monitor();
        request.direction = c.direction;
        request.channels = 1;
        std::string error;
        auto stream = backend.open(request, &client, &error);
        ASSERT_TRUE(stream) << error;
        ASSERT_TRUE(stream->start(&error)) << error;
        // Half a second to settle, then half a second of each; the server takes the new
        // attributes within a few quanta.
        ASSERT_TRUE(client.waitForCycles(48));
        ASSERT_TRUE(client.waitForCycles(96));
        const double single = client.cyclesPerHandOver(48, 96);
        stream->setBlockQuanta(4);
        ASSERT_TRUE(client.waitForCycles(96 + 24 + 48));
        const double block = client.cyclesPerHandOver(96 + 24, 96 + 24 + 48);
        stream->setBlockQuanta(1);
        const std::size_t back = client.cycles();
        ASSERT_TRUE(client.waitForCycles(back + 12 + 48));
        const double singleAgain = client.cyclesPerHandOver(back + 12, back + 12 + 48);
        stream->stop();
        // A late thread takes what is due at once: single quanta come in twos now and then.
        EXPECT_LE(single, 2.0) << "cycles per hand-over before any block";
        EXPECT_GE(block, c.blockAtLeast) << "cycles per hand-over in blocks";
        EXPECT_LE(block, c.blockAtMost) << "cycles per hand-over in blocks";
        EXPECT_LE(singleAgain, 2.0) << "cycles per hand-over once single quanta are asked for again";
    }
}

}  // namespace
}  // namespace qtr::platform::io
