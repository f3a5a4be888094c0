#include <gtest/gtest.h>

#include <linux/videodev2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/avcapture/VideoDeviceSource.h"

using namespace qtr::platform;

namespace {

// One fake camera, listed under the given unique id.
class OneCameraSource final : public VideoDeviceSource {
public:
    OneCameraSource(std::string uniqueID, std::shared_ptr<FakeV4l2Camera> camera)
        : uniqueID_(std::move(uniqueID)), camera_(std::move(camera)) {}
    std::vector<VideoDeviceInfo> videoDevices() override {
        return {{uniqueID_, "Fake camera", "fake", camera_->path()}};
    }
    std::shared_ptr<V4l2Io> io() override { return camera_; }
    std::shared_ptr<void> watch(std::function<void(bool, const std::string&)>) override { return nullptr; }

private:
    std::string uniqueID_;
    std::shared_ptr<FakeV4l2Camera> camera_;
};

}  // namespace

TEST(ActiveFormatSize, AnswersTheCamerasCurrentFrameSize) {
    auto camera = std::make_shared<FakeV4l2Camera>("/dev/video-fake", "Fake camera", V4L2_PIX_FMT_YUYV, 640, 360);
    OneCameraSource source("usb-fake-0", camera);
    const auto size = activeFormatSize(source, "usb-fake-0");
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->width, 640u);
    EXPECT_EQ(size->height, 360u);
}

TEST(ActiveFormatSize, NoneForAnUnknownDeviceOrOneThatIsGone) {
    auto camera = std::make_shared<FakeV4l2Camera>("/dev/video-fake", "Fake camera", V4L2_PIX_FMT_YUYV, 640, 360);
    OneCameraSource source("usb-fake-0", camera);
    EXPECT_FALSE(activeFormatSize(source, "usb-other").has_value());
    camera->unplug();
    EXPECT_FALSE(activeFormatSize(source, "usb-fake-0").has_value());
}
