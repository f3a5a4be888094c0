#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Capture2/AVF/AVFDeviceCapturer.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "platform/avcapture/FakeV4l2Camera.h"
#include "QTRVideo2/Capture2/AVF/tests/FakeVideoSource.h"

using namespace qtr;
using qtr::testing::FakeVideoSource;
using namespace std::chrono_literals;

namespace {

CaptureDevice microphone(const std::string& id, const std::string& name) {
    CaptureDevice d;
    d.uniqueID = id;
    d.localizedName = name;
    d.mediaTypes = {MediaType::audio};
    return d;
}

class Devices : public ::testing::Test {
protected:
    void SetUp() override {
        source = std::make_shared<FakeVideoSource>();
        CaptureDeviceDiscovery::setSources(source, [this] { return microphones; });
    }
    void TearDown() override { CaptureDeviceDiscovery::setSources(nullptr, nullptr); }
    std::shared_ptr<FakeVideoSource> source;
    std::vector<CaptureDevice> microphones;
};

}  // namespace

TEST_F(Devices, ListsAreSortedByLowerCaseNameAndStable) {
    source->add("Zeta Cam", "/dev/video2");
    source->add("alpha cam", "/dev/video0");
    microphones = {microphone("m1", "Mic"), microphone("m2", "mic"), microphone("m0", "A mic")};
    std::vector<std::string> names;
    for (auto& d : AVFDiscovery::allDevices()) names.push_back(d.localizedName);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha cam", "Zeta Cam", "A mic", "Mic", "mic"}));
    EXPECT_EQ(CaptureDeviceDiscovery::deviceFor("usb-Zeta Cam")->devicePath, "/dev/video2");
    EXPECT_FALSE(CaptureDeviceDiscovery::deviceFor(std::nullopt));
    EXPECT_FALSE(CaptureDeviceDiscovery::deviceFor("nothing"));
    EXPECT_EQ(AVFDiscovery::firstPossibleCameraDevice()->localizedName, "alpha cam");
    EXPECT_EQ(AVFDiscovery::firstPossibleAudioOnlyDevice()->localizedName, "A mic");
    EXPECT_TRUE(AVFDiscovery::iosDevices().empty());
}

TEST(CaptureDevice, MediaPredicates) {
    CaptureDevice mic = microphone("m", "USB Mic");
    CaptureDevice phone;
    phone.modelID = "iOS Device";
    phone.mediaTypes = {MediaType::muxed};
    CaptureDevice audioMuxed;
    audioMuxed.mediaTypes = {MediaType::audio, MediaType::muxed};
    CaptureDevice continuity;
    continuity.mediaTypes = {MediaType::muxed, MediaType::video};
    continuity.isContinuityCamera = true;
    EXPECT_TRUE(mic.isAudioOnlyDevice());
    EXPECT_FALSE(mic.hasAnyOf({MediaType::video}));
    EXPECT_FALSE(mic.hasAnyOf({}));
    EXPECT_TRUE(phone.isAniOSDevice());
    EXPECT_FALSE(phone.isAudioOnlyDevice());
    EXPECT_TRUE(AVFDiscovery::isDeviceMaybeIOS(phone));
    EXPECT_TRUE(AVFDiscovery::isDeviceMaybeIOS(continuity));
    EXPECT_FALSE(AVFDiscovery::isDeviceAudioOnly(audioMuxed));
    EXPECT_TRUE(AVFDiscovery::isDeviceAudioOnly(mic));
    EXPECT_FALSE(AVFDiscovery::isDeviceVideo(phone)) << "a muxed-only phone is not a camera";
}

TEST_F(Devices, CapturerPublishesCameraFramesOnItsQueueAndStopsOnce) {
    source->add("Cam", "/dev/video0", V4L2_PIX_FMT_NV12);
    auto device = *CaptureDeviceDiscovery::deviceFor("usb-Cam");
    auto capturer = AVFDeviceCapturer::make("AVFDeviceFrameSource", device);
    EXPECT_EQ(capturer->countableContext(), "AVFDeviceCapturer(Cam)");
    EXPECT_FALSE(capturer->audioDeviceID());
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CapturedFrame> frames;
    auto sub = capturer->framePublisher().sink([&](const CapturedFrame& f) {
        std::lock_guard lock(mutex);
        frames.push_back(f);
        cv.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return frames.size() >= 3; }));
        EXPECT_EQ(frames[0].sizeInPixels(), Size(32, 24));
        EXPECT_EQ(frames[0].contentInfo.clipRect.rectInPoints, Rect(0, 0, 32, 24));
        EXPECT_TRUE(frames[0].originalSampleBuffer);
    }
    capturer->stop();
    capturer->stop();
    EXPECT_FALSE(capturer->isRunning());
}

TEST_F(Devices, MicrophoneOnlyDeviceGivesACapturerWithoutFramesAndMissingCamerasThrow) {
    auto capturer = AVFDeviceCapturer::make("q", microphone("m", "Mic"));
    int count = 0;
    auto sub = capturer->framePublisher().sink([&](const CapturedFrame&) { ++count; });
    // A camera's first frame comes within a few milliseconds; a microphone gives none at all.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(count, 0);
    CaptureDevice ghost;
    ghost.mediaTypes = {MediaType::video};
    ghost.devicePath = "/dev/video99";
    EXPECT_THROW(AVFDeviceCapturer::make("q", ghost), platform::CameraError);
}

TEST_F(Devices, DiscoveryRepublishesOnConnectAndDisconnect) {
    auto main = std::make_shared<TestMainQueue>();
    setMainQueue(main);
    microphones = {microphone("m", "Mic")};
    auto discovery = AVFDiscovery::make();
    std::vector<std::vector<std::string>> lists;
    auto sub = discovery->activeDevices().sink([&](const std::vector<CaptureDevice>& devices) {
        std::vector<std::string> names;
        for (auto& d : devices) names.push_back(d.localizedName);
        lists.push_back(names);
    });
    ASSERT_EQ(lists.size(), 1u) << "a new subscriber gets the current list at once";
    EXPECT_EQ(lists.back(), std::vector<std::string>{"Mic"});

    std::vector<StreamEvent> events;
    auto eventSub = GeneralAvailabilityMonitor::sharedMonitor().eventPublisher.sink(
        [&](const AVFDeviceEvent& e) { events.push_back(e.event); });
    source->add("Cam", "/dev/video0");
    GeneralAvailabilityMonitor::sharedMonitor().deviceChanged(true, "/dev/video0");
    main->runUntilIdle();
    EXPECT_EQ(lists.back(), (std::vector<std::string>{"Cam", "Mic"}));
    source->cameras.clear();
    GeneralAvailabilityMonitor::sharedMonitor().deviceChanged(false, "/dev/video0");
    main->runUntilIdle();
    EXPECT_EQ(lists.back(), std::vector<std::string>{"Mic"});
    EXPECT_EQ(events, (std::vector<StreamEvent>{StreamEvent::streamOnline, StreamEvent::streamOffline}));
    setMainQueue(nullptr);
}

// The sound server's sources are microphones: the list follows its device-list changes
// (one that comes after start-up, or the whole list when the server answers late).
TEST_F(Devices, DiscoveryRepublishesWhenTheSoundServersDevicesChange) {
    auto discovery = AVFDiscovery::make();
    std::vector<std::vector<std::string>> lists;
    auto sub = discovery->activeDevices().sink([&](const std::vector<CaptureDevice>& devices) {
        std::vector<std::string> ids;
        for (auto& d : devices) ids.push_back(d.uniqueID);
        lists.push_back(ids);
    });
    ASSERT_EQ(lists, std::vector<std::vector<std::string>>{{}});
    microphones = {microphone("late_mic", "Late Mic"), microphone("default_in", "Built-in")};
    NotificationCenter::defaultCenter().post(kAudioDevicesChanged);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists.back(), (std::vector<std::string>{"default_in", "late_mic"}));
    microphones = {microphone("default_in", "Built-in")};
    NotificationCenter::defaultCenter().post(kAudioDevicesChanged);
    EXPECT_EQ(lists.back(), std::vector<std::string>{"default_in"});
}

// Microphones are reported as they go and come, as cameras are: each change of the sound
// server's device list is compared with the one before, a gone one is named as it was
// listed, and a change that leaves the microphones as they were reports nothing.
TEST_F(Devices, TheMonitorReportsMicrophonesThatGoAndCome) {
    auto& monitor = GeneralAvailabilityMonitor::sharedMonitor();
    microphones = {microphone("usb_mic", "USB Mic"), microphone("default_in", "Built-in")};
    NotificationCenter::defaultCenter().post(kAudioDevicesChanged);  // the monitor now knows these
    auto discovery = AVFDiscovery::make();
    std::size_t lists = 0;
    auto listSub = discovery->activeDevices().sink([&](const std::vector<CaptureDevice>&) { ++lists; });
    std::vector<std::string> seen;
    auto sub = monitor.eventPublisher.sink([&](const AVFDeviceEvent& e) {
        seen.push_back(std::string(e.event == StreamEvent::streamOnline ? "on " : "off ") +
                       (e.device ? e.device->uniqueID + "/" + e.device->localizedName : "nil"));
    });

    struct Step {
        std::vector<CaptureDevice> listed;
        std::vector<std::string> reported;
    };
    const std::vector<Step> steps = {
        {{microphone("default_in", "Built-in")}, {"off usb_mic/USB Mic"}},
        {{microphone("default_in", "Built-in renamed")}, {}},
        {{microphone("default_in", "Built-in"), microphone("usb_mic", "USB Mic"), microphone("other", "Other")},
         {"on other/Other", "on usb_mic/USB Mic"}},
        {{}, {"off default_in/Built-in", "off other/Other", "off usb_mic/USB Mic"}},
    };
    for (const auto& step : steps) {
        seen.clear();
        const auto before = lists;
        microphones = step.listed;
        NotificationCenter::defaultCenter().post(kAudioDevicesChanged);
        EXPECT_EQ(seen, step.reported) << "after listing " << step.listed.size();
        EXPECT_EQ(lists, before + 1) << "one new list per change, whatever the monitor reported";
    }
}
