#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include "Dovovo6/FrameSources/FrameSource/AVFDeviceFrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSourceFactory.h"
#include "Dovovo6/FrameSources/FrameSource/tests/FrameSourceTestSupport.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "QTRVideo2/Capture2/AVF/tests/FakeVideoSource.h"
#include "QTRShared2/Utils/Statistics.h"

using namespace dovovo;
using namespace dovovo::testing;
using namespace std::chrono_literals;
using qtr::testing::FakeVideoSource;

namespace {

class Events final : public FrameSourceConnectionEvents {
public:
    std::mutex mutex;
    std::vector<std::string> seen;
    void deviceConnected(const std::string& id) override { note("connected " + id); }
    void deviceDisconnected(const std::string& id) override { note("disconnected " + id); }
    void screenDisconnected(const QUuid&) override {}
    void screenConnectionChanged(const QUuid&) override {}
    void note(std::string s) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(s));
    }
};

class DeviceSourceTest : public FrameSourceTest {
protected:
    void SetUp() override {
        FrameSourceTest::SetUp();
        cameras = std::make_shared<FakeVideoSource>();
        cameras->add("Cam", "/dev/video0", V4L2_PIX_FMT_YUYV);
        cameras->add("Other", "/dev/video1", V4L2_PIX_FMT_YUYV);
        qtr::CaptureDeviceDiscovery::setSources(cameras, [this] { return microphones; });
    }
    void TearDown() override {
        qtr::CaptureDeviceDiscovery::setSources(nullptr, nullptr);
        FrameSourceTest::TearDown();
    }
    PresetLayer cameraLayer(std::optional<std::string> id) {
        InputSpecificationState state;
        state.setLayerTypeWithoutApplying(LayerType::avfDevice(id.value_or("")));
        if (id) state.setParameter("avDeviceID", *id);
        state.setBoolParameter("enabled", true);
        return makeLayer("Camera", state);
    }
    static void send(const std::string& id, bool connected) {
        qtr::CaptureDevice d;
        d.uniqueID = id;
        d.localizedName = id;
        qtr::GeneralAvailabilityMonitor::sharedMonitor().eventPublisher.send(
            {d, connected ? qtr::StreamEvent::streamOnline : qtr::StreamEvent::streamOffline});
    }
    bool framesArrive(FrameRecorder& frames) {
        const auto before = frames.frames().size();
        return main->runUntil([&] { return frames.frames().size() >= before + 2; }, 5s);
    }
    std::shared_ptr<FakeVideoSource> cameras;
    std::vector<qtr::CaptureDevice> microphones;  // main thread
};

}  // namespace

TEST_F(DeviceSourceTest, ALayerWithoutADeviceFailsToStart) {
    auto source = run(FrameSourceFactory::make(Preset("P"), cameraLayer(std::nullopt)));
    ASSERT_NE(dynamic_cast<AVFDeviceFrameSource*>(source.get()), nullptr);
    try {
        run(source->startFrameSource(false));
        FAIL() << "started";
    } catch (const DeviceSourceError& e) {
        EXPECT_EQ(e.uniqueID(), std::nullopt);
        EXPECT_STREQ(e.what(), "couldNotCreateDevice(uniqueID: nil)");
    }
}

TEST_F(DeviceSourceTest, UnplugStopsAndReportsReplugRestartsWithANewClock) {
    auto source = std::static_pointer_cast<AVFDeviceFrameSource>(
        run(FrameSourceFactory::make(Preset("P"), cameraLayer("usb-Cam"))));
    FrameRecorder frames(*source);
    ClockAnnouncements clocks(source->id());
    auto events = std::make_shared<Events>();
    run(source->startFrameSource(false));
    run(source->setConnectionEventsHandler(events));
    EXPECT_TRUE(framesArrive(frames));
    EXPECT_EQ(clocks.created, 1);
    const auto firstClock = source->clock()->clock();
    EXPECT_EQ(source->clock()->name(), "Cam");

    send("usb-Cam", false);
    ASSERT_TRUE(main->runUntil([&] { return !source->isCapturing() && clocks.destroyed == 1; }, 5s));
    const auto stoppedAt = frames.frames().size();
    main->runFor(200ms);
    EXPECT_LE(frames.frames().size(), stoppedAt + 1) << "frames after the unplug";

    send("usb-Other", true);  // another device: reported, starts nothing
    main->runFor(100ms);
    EXPECT_FALSE(source->isCapturing());

    send("usb-Cam", true);
    ASSERT_TRUE(main->runUntil([&] { return source->isCapturing() && clocks.created == 2; }, 5s));
    EXPECT_TRUE(framesArrive(frames));
    EXPECT_NE(source->clock()->clock(), firstClock) << "a new clock after the replug";
    {
        std::lock_guard lock(events->mutex);
        EXPECT_EQ(events->seen, (std::vector<std::string>{"disconnected usb-Cam", "connected usb-Other",
                                                          "connected usb-Cam"}));
    }
    run(source->stopFrameSource());
    run(source->cleanupForDestruction());
}

// A microphone layer hears of its sound-server source as a camera layer of its node: the
// source going from the server's list and coming back reach the layer's events handler.
TEST_F(DeviceSourceTest, AMicrophoneThatLeavesTheSoundServersListIsReportedGoneAndBack) {
    qtr::CaptureDevice mic;
    mic.uniqueID = "usb_mic";
    mic.localizedName = "USB Mic";
    mic.mediaTypes = {qtr::MediaType::audio};
    microphones = {mic};
    auto& center = qtr::NotificationCenter::defaultCenter();
    center.post(qtr::kAudioDevicesChanged);  // the monitor's list before the test: this one
    InputSpecificationState state;
    state.setLayerTypeWithoutApplying(LayerType::avfDevice("usb_mic"));
    state.setParameter("avDeviceID", "usb_mic");
    auto source = std::static_pointer_cast<AVFDeviceFrameSource>(
        run(FrameSourceFactory::make(Preset("P"), makeLayer("Mic", state))));
    auto events = std::make_shared<Events>();
    run(source->setConnectionEventsHandler(events));

    microphones.clear();
    center.post(qtr::kAudioDevicesChanged);
    microphones = {mic};
    center.post(qtr::kAudioDevicesChanged);
    center.post(qtr::kAudioDevicesChanged);  // nothing changed: nothing reported
    std::lock_guard lock(events->mutex);
    EXPECT_EQ(events->seen, (std::vector<std::string>{"disconnected usb_mic", "connected usb_mic"}));
}

TEST_F(DeviceSourceTest, FramesAreTimedUnderTheLayersStatisticsLabelWhileStatisticsAreOn) {
    auto& statistics = qtr::Statistics::shared();
    statistics.setEnabled(true);
    main->runUntilIdle();
    auto source = run(FrameSourceFactory::make(Preset("P"), cameraLayer("usb-Cam")));
    FrameRecorder frames(*source);
    run(source->startFrameSource(false));
    ASSERT_TRUE(framesArrive(frames));
    const bool timed = main->runUntil(
        [&] {
            auto series = statistics.getSeries("L: Camera-AVF Device");
            return series && !series->stats.empty();
        },
        5s);
    run(source->stopFrameSource());
    statistics.setEnabled(false);
    main->runUntilIdle();
    EXPECT_TRUE(timed) << "no timing recorded for the camera's frames";
}

// With statistics off, a camera's frames reach the synchroniser's stream and the rendered
// layer without a copy of the layer: every frame reads the records made when the layer
// changed.
TEST_F(DeviceSourceTest, FramesCopyNoLayerWhileStatisticsAreOff) {
    ASSERT_FALSE(qtr::Statistics::shared().enabled.load());
    const auto layer = cameraLayer("usb-Cam");
    auto source = run(FrameSourceFactory::make(Preset("P"), layer));
    FramesThroughARecord record(source, layer);
    run(source->startFrameSource(false));
    ASSERT_TRUE(record.waitForFrames(*main, 2));
    EXPECT_EQ(record.copiesOverFrames(*main, 10), 0u);
    run(source->stopFrameSource());
}
