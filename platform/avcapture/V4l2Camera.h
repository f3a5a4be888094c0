// One V4L2 camera streaming through memory-mapped buffers on a thread of its own.
//
// The device keeps the format it has (nothing is negotiated). Each dequeued buffer is
// converted into a BGRA buffer from a bounded pool and handed to the sample handler on
// the camera thread; a frame that cannot be used (a read error, a short buffer, a corrupt
// JPEG, no free buffer) is dropped and counted, and streaming goes on. The device going
// away ends the stream with an error.
//
// Threads: the owner makes the camera, sets the handlers (before start()), and calls
// start() and stop() (stop() also from a handler, at any time: it then only asks the loop
// to end); statistics() from any thread. The camera thread dequeues, converts
// and calls both handlers. `lifecycle_` serialises start() and stop() and guards the
// device state (fd_, mappings_, streaming_, thread_); the camera thread reads fd_ and
// mappings_ only between start() and the join in stop(). `statsMutex_` guards stats_.
// stopRequested_ is written by stop() and read by the camera thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/avcapture/PlatformAvcaptureExport.h"
#include "platform/avcapture/V4l2Io.h"
#include "platform/media/CaptureSample.h"

namespace qtr::platform {

class QTR_PLATFORM_AVCAPTURE_EXPORT CameraError : public std::runtime_error {
public:
    enum class Kind { cannotOpen, notACaptureDevice, unsupportedFormat, cannotStream, deviceGone };
    CameraError(Kind kind, const std::string& detail);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

struct QTR_PLATFORM_AVCAPTURE_EXPORT CameraStatistics {
    std::uint64_t framesDelivered = 0;
    std::uint64_t droppedReadErrors = 0;   // DQBUF failed or flagged the buffer as bad
    std::uint64_t droppedShortBuffers = 0; // fewer bytes than the format needs
    std::uint64_t droppedUndecodable = 0;  // corrupt or undecodable JPEG
    std::uint64_t droppedNoBuffer = 0;     // the consumer held every pool buffer
};

class QTR_PLATFORM_AVCAPTURE_EXPORT V4l2Camera {
public:
    using SampleHandler = std::function<void(const CaptureSampleRef&)>;
    using StopHandler = std::function<void(const CameraError&)>;

    static constexpr int kBufferCount = 4;
    static constexpr std::size_t kPoolSize = 4;

    // Opens the device and checks it can stream (throws CameraError); start() streams.
    V4l2Camera(std::shared_ptr<V4l2Io> io, std::string devicePath);
    ~V4l2Camera();
    V4l2Camera(const V4l2Camera&) = delete;
    V4l2Camera& operator=(const V4l2Camera&) = delete;

    void setSampleHandler(SampleHandler handler) { sampleHandler_ = std::move(handler); }
    void setStopHandler(StopHandler handler) { stopHandler_ = std::move(handler); }
    void start();  // throws CameraError(cannotStream)
    // Stops streaming, unmaps and closes. Idempotent.
    void stop();

    int width() const { return width_; }
    int height() const { return height_; }
    std::uint32_t pixelFormat() const { return fourcc_; }
    const std::string& cardName() const { return card_; }
    CameraStatistics statistics() const;

private:
    void run();
    void releaseBuffers();

    std::shared_ptr<V4l2Io> io_;
    std::string path_;
    int fd_ = -1;
    int width_ = 0, height_ = 0;
    std::uint32_t fourcc_ = 0;
    std::uint32_t bytesPerLine_ = 0;
    std::string card_;
    struct Mapping {
        void* address = nullptr;
        std::size_t length = 0;
    };
    std::vector<Mapping> mappings_;
    bool streaming_ = false;
    SampleHandler sampleHandler_;
    StopHandler stopHandler_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<std::thread::id> cameraThread_{};  // stop() from a handler takes no lock
    mutable std::mutex statsMutex_;  // guards stats_
    CameraStatistics stats_;
    std::mutex lifecycle_;  // start() and stop(); the device state above
};

}  // namespace qtr::platform
