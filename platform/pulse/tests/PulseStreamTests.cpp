// A sound-server stream whose client lets it go from inside the stream's own state
// callback, as an audio unit does whose last owner drops it when the stream fails.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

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

}  // namespace
}  // namespace qtr::platform::io
