#include "QTRVideo2/Capture2/AVF/AVFDeviceCapturer.h"

#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Utils/InstanceCounter.h"
#include "QTRVideo2/Capture2/V2Logging.h"

namespace qtr {

SerialQueue& avfActor(ActorFactory& actors) {
    return actors.actor("AVFActor");
}

std::shared_ptr<AVFDeviceCapturer> AVFDeviceCapturer::make(const std::string& queueName, const CaptureDevice& device) {
    std::shared_ptr<AVFDeviceCapturer> self(new AVFDeviceCapturer(queueName, device));
    self->running_->store(true);
    if (!device.hasMediaType(MediaType::video) && !device.hasMediaType(MediaType::muxed)) {
        QTR_LOG_WARNING(V2Logging::capture(), "Device {} has no video output - nothing added to output session",
                        device.description());
    } else {
        QTR_LOG_INFO(V2Logging::avfCapture(), "Making '{}' the input to our session", device.description());
        auto camera = std::make_unique<platform::V4l2Camera>(CaptureDeviceDiscovery::videoSource()->io(), device.devicePath);
        // The queue outlives the camera thread: the capturer stops (joins) the camera before
        // its members go.
        SerialQueue* queue = &self->sampleBufferQueue_;
        camera->setSampleHandler([queue, frames = self->frames_, running = self->running_](
                                     const platform::CaptureSampleRef& sample) {
            // The frame is made and sent on the capturer's queue, in capture order.
            queue->post([frames, running, sample] {
                if (!running->load()) return;
                if (auto frame = CapturedFrame::fromAVFSampleBuffer(sample)) frames->send(*frame);
            });
        });
        camera->setStopHandler([device](const platform::CameraError& error) {
            QTR_LOG_ERROR(V2Logging::avfCapture(), "Camera {} stopped: {}", device.description(), error.what());
        });
        camera->start();
        self->camera_ = std::move(camera);
        QTR_LOG_DEBUG(V2Logging::avfCapture(), "Session running");
    }
    InstanceCounter::shared().instanceInit(self->id_, "AVFDeviceCapturer", self->countableContext_);
    return self;
}

AVFDeviceCapturer::AVFDeviceCapturer(const std::string& queueName, CaptureDevice device)
    : device_(std::move(device)), countableContext_("AVFDeviceCapturer(" + device_.localizedName + ")"),
      sampleBufferQueue_(queueName) {}

AVFDeviceCapturer::~AVFDeviceCapturer() {
    stop();
    InstanceCounter::shared().safeDeinit(id_);
}

void AVFDeviceCapturer::stop() {
    std::unique_ptr<platform::V4l2Camera> camera;
    {
        std::lock_guard lock(mutex_);
        running_->store(false);
        camera = std::move(camera_);
    }
    if (camera) camera->stop();
}

std::optional<std::uint32_t> AVFDeviceCapturer::audioDeviceID() const {
    if (!device_.hasMediaType(MediaType::audio)) return std::nullopt;
    if (auto audio = device_.qtrAudioDevice()) return audio->deviceID();
    return std::nullopt;
}

std::optional<platform::CameraStatistics> AVFDeviceCapturer::statistics() const {
    std::lock_guard lock(mutex_);
    if (!camera_) return std::nullopt;
    return camera_->statistics();
}

}  // namespace qtr
