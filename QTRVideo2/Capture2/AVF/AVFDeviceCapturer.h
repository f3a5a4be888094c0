// Captures one camera and publishes its pictures as captured frames. Frames are made and
// sent on the capturer's own serial queue, one at a time in capture order; at most a few
// camera buffers are in flight, so a slow subscriber costs dropped frames, not memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QUuid>

#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/rx/Subjects.h"
#include "QTRVideo2/Capture2/AVF/CaptureDeviceDiscovery.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "platform/avcapture/V4l2Camera.h"

namespace qtr {

class ActorFactory;

// The serial queue on which capturers are made and stopped, so that no two start or stop
// at the same time: "AVFActor" of `actors`.
QTR_VIDEO2_EXPORT SerialQueue& avfActor(ActorFactory& actors);

class QTR_VIDEO2_EXPORT AVFDeviceCapturer : public std::enable_shared_from_this<AVFDeviceCapturer> {
public:
    // Opens the device and starts it. Throws platform::CameraError when the camera cannot
    // be opened or streamed. A device without video gives a capturer that publishes nothing.
    static std::shared_ptr<AVFDeviceCapturer> make(const std::string& queueName, const CaptureDevice& device);
    ~AVFDeviceCapturer();

    // The subject itself: subscribers get the frames sent after they subscribe, on the
    // capturer's queue. It is never completed.
    rx::Publisher<CapturedFrame> framePublisher() const { return frames_->publisher(); }
    // Stops the camera; later calls do nothing.
    void stop();
    bool isRunning() const { return running_->load(); }

    const CaptureDevice& inputDevice() const { return device_; }
    const QUuid& id() const { return id_; }
    // "AVFDeviceCapturer(" + the device's name + ")".
    const std::string& countableContext() const { return countableContext_; }
    // The audio device id behind the capture device, if an audio device has its unique ID.
    std::optional<std::uint32_t> audioDeviceID() const;
    std::optional<platform::CameraStatistics> statistics() const;

private:
    AVFDeviceCapturer(const std::string& queueName, CaptureDevice device);

    QUuid id_ = QUuid::createUuid();
    CaptureDevice device_;
    std::string countableContext_;
    SerialQueue sampleBufferQueue_;
    // The camera thread and the queue hold these, never the capturer: it is never released
    // (and the camera never joined) on either thread.
    std::shared_ptr<rx::PassthroughSubject<CapturedFrame>> frames_ = std::make_shared<rx::PassthroughSubject<CapturedFrame>>();
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::V4l2Camera> camera_;
    mutable std::mutex mutex_;
};

}  // namespace qtr
