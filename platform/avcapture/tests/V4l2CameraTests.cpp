#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/avcapture/V4l2Camera.h"

using namespace qtr::platform;
using namespace std::chrono_literals;

namespace {

struct Sink {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CaptureSampleRef> samples;
    std::optional<CameraError::Kind> stopped;
    bool keep = true;
    int count = 0;
    void attach(V4l2Camera& camera) {
        camera.setSampleHandler([this](const CaptureSampleRef& s) {
            std::lock_guard lock(mutex);
            ++count;
            if (keep) samples.push_back(s);
            changed.notify_all();
        });
        camera.setStopHandler([this](const CameraError& e) {
            std::lock_guard lock(mutex);
            stopped = e.kind();
            changed.notify_all();
        });
    }
    template <class P>
    bool waitFor(P p) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, p);
    }
};

int luminanceAt(const PixelBuffer& b, int x, int y) {
    const auto* p = b.data() + static_cast<std::size_t>(y) * b.stride() + static_cast<std::size_t>(x) * 4;
    return (p[0] + p[1] + p[2]) / 3;
}

}  // namespace

class CameraFormats : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CameraFormats, StreamsTheMovingPatternAsBGRA) {
    auto fake = std::make_shared<FakeV4l2Camera>("/dev/video7", "Fake Cam", GetParam(), 64, 48);
    V4l2Camera camera(fake, "/dev/video7");
    EXPECT_EQ(camera.cardName(), "Fake Cam");
    EXPECT_EQ(camera.width(), 64);
    Sink sink;
    sink.attach(camera);
    camera.start();
    ASSERT_TRUE(sink.waitFor([&] { return sink.samples.size() >= 3; }));
    camera.stop();
    for (int i = 0; i < 3; ++i) {
        const auto& px = *sink.samples[static_cast<std::size_t>(i)]->pixels;
        const int bar = FakeV4l2Camera::barPosition(i, 64);
        EXPECT_GT(luminanceAt(px, bar + 8, 20), 200) << "frame " << i;
        EXPECT_LT(luminanceAt(px, (bar + 40) % 64, 20), 110) << "frame " << i;
        EXPECT_EQ(px.data()[3], 255);
        EXPECT_TRUE(sink.samples[static_cast<std::size_t>(i)]->presentationTime.isValid());
    }
    EXPECT_LE(sink.samples[0]->presentationTime, sink.samples[1]->presentationTime);
    EXPECT_EQ(camera.statistics().framesDelivered, sink.samples.size());
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraFormats,
                         ::testing::Values(V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_MJPEG));

TEST(V4l2Camera, BadFramesAreDroppedAndCountedAndStreamingGoesOn) {
    struct Case {
        std::uint32_t format;
        FakeV4l2Camera::Fault fault;
        std::uint64_t CameraStatistics::*counter;
    } cases[] = {
        {V4L2_PIX_FMT_YUYV, FakeV4l2Camera::Fault::readError, &CameraStatistics::droppedReadErrors},
        {V4L2_PIX_FMT_YUYV, FakeV4l2Camera::Fault::errorFlag, &CameraStatistics::droppedReadErrors},
        {V4L2_PIX_FMT_YUYV, FakeV4l2Camera::Fault::shortBuffer, &CameraStatistics::droppedShortBuffers},
        {V4L2_PIX_FMT_NV12, FakeV4l2Camera::Fault::shortBuffer, &CameraStatistics::droppedShortBuffers},
        {V4L2_PIX_FMT_MJPEG, FakeV4l2Camera::Fault::corruptJpeg, &CameraStatistics::droppedUndecodable},
        {V4L2_PIX_FMT_MJPEG, FakeV4l2Camera::Fault::shortBuffer, &CameraStatistics::droppedUndecodable},
    };
    for (const auto& c : cases) {
        auto fake = std::make_shared<FakeV4l2Camera>("/dev/video0", "Fake", c.format, 32, 16);
        fake->injectFault(c.fault);
        fake->injectFault(c.fault);
        V4l2Camera camera(fake, "/dev/video0");
        Sink sink;
        sink.attach(camera);
        camera.start();
        ASSERT_TRUE(sink.waitFor([&] { return sink.count >= 3; }));
        camera.stop();
        EXPECT_EQ(camera.statistics().*c.counter, 2u) << static_cast<int>(c.fault) << " in format " << c.format;
        EXPECT_FALSE(sink.stopped);
    }
}

TEST(V4l2Camera, UnpluggingEndsTheStreamAndMissingDevicesDoNotOpen) {
    auto fake = std::make_shared<FakeV4l2Camera>("/dev/video0", "Fake", V4L2_PIX_FMT_YUYV, 32, 16);
    EXPECT_THROW(V4l2Camera(fake, "/dev/video9"), CameraError);
    V4l2Camera camera(fake, "/dev/video0");
    Sink sink;
    sink.attach(camera);
    camera.start();
    ASSERT_TRUE(sink.waitFor([&] { return sink.count >= 1; }));
    fake->unplug();
    ASSERT_TRUE(sink.waitFor([&] { return sink.stopped.has_value(); }));
    EXPECT_EQ(*sink.stopped, CameraError::Kind::deviceGone);
    camera.stop();
    camera.stop();
    try {
        V4l2Camera again(fake, "/dev/video0");
        FAIL();
    } catch (const CameraError& e) {
        EXPECT_EQ(e.kind(), CameraError::Kind::cannotOpen);
    }
}

TEST(V4l2Camera, AConsumerHoldingEveryBufferCausesDropsNotGrowth) {
    auto fake = std::make_shared<FakeV4l2Camera>("/dev/video0", "Fake", V4L2_PIX_FMT_YUYV, 32, 16, 2);
    V4l2Camera camera(fake, "/dev/video0");
    Sink sink;
    sink.attach(camera);
    camera.start();
    ASSERT_TRUE(sink.waitFor([&] { return camera.statistics().droppedNoBuffer >= 5; }));
    camera.stop();
    EXPECT_EQ(sink.samples.size(), V4l2Camera::kPoolSize);
}

// A handler may stop the camera while its owner is stopping it: the owner holds the camera
// and waits for the camera thread, so the handler's stop() must not wait for the owner.
TEST(V4l2Camera, AHandlerStoppingWhileTheOwnerStopsDoesNotDeadlock) {
    auto fake = std::make_shared<FakeV4l2Camera>("/dev/video0", "Fake", V4L2_PIX_FMT_YUYV, 32, 16);
    V4l2Camera camera(fake, "/dev/video0");
    std::atomic<bool> entered{false}, ownerStopping{false};
    std::promise<void> inHandler;
    camera.setSampleHandler([&](const CaptureSampleRef&) {
        if (entered.exchange(true)) return;
        inHandler.set_value();
        while (!ownerStopping.load()) std::this_thread::yield();
        // The owner's thread is inside stop() by now; nothing inside stop() tells when it
        // got there, so its real thread is given time.
        std::this_thread::sleep_for(50ms);
        camera.stop();
    });
    camera.start();
    ASSERT_EQ(inHandler.get_future().wait_for(5s), std::future_status::ready);
    auto owner = std::async(std::launch::async, [&] {
        ownerStopping = true;
        camera.stop();
    });
    if (owner.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the owner's stop() and the handler's stop() wait for each other";
        std::fflush(nullptr);
        std::_Exit(1);  // the two threads never end: fail now instead of hanging
    }
}
