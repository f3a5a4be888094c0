// Sound-server streams: one whose client lets it go from inside the stream's own state
// callback, as an audio unit does whose last owner drops it when the stream fails, and the
// capture times of a source that hands over its sound in blocks of seconds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/pulse/PulseIoBackend.h"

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

// A generated source delivers 2 s of sound at once, the first block as soon as a recorder
// connects, before the server has told the stream its latency; the next block comes with a
// latency of 2 s. Each frame's capture time follows its count through both blocks: the
// first block is not stamped with the time it arrived (which would put the second block's
// frames 2 s before the first block's end).
TEST(PulseStream, ASourceThatDeliversSecondsAtOnceIsTimedByItsFrames) {
    const std::string name = "pulse_stream_sine_" + std::to_string(::getpid());
    std::string module;
    if (FILE* p = ::popen(("pactl load-module module-sine-source rate=48000 source_name=" + name).c_str(), "r")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, p)) module = std::string(line, std::strcspn(line, "\n"));
        ::pclose(p);
    }
    if (module.empty()) GTEST_SKIP() << "no test sound server";
    struct Unload {
        std::string module;
        ~Unload() { std::system(("pactl unload-module " + module + " >/dev/null 2>&1").c_str()); }
    } unload{module};
    PulseBackend backend;
    TimingClient client;
    StreamRequest request;
    request.device = name;
    request.direction = Direction::capture;
    request.channels = 1;
    std::string error;
    auto stream = backend.open(request, &client, &error);
    ASSERT_TRUE(stream) << error;
    ASSERT_TRUE(stream->start(&error)) << error;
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

}  // namespace
}  // namespace qtr::platform::io
