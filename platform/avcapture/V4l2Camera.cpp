#include "platform/avcapture/V4l2Camera.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "platform/avcapture/CameraFrameConverter.h"

namespace qtr::platform {
namespace {

const char* kindName(CameraError::Kind kind) {
    switch (kind) {
        case CameraError::Kind::cannotOpen: return "cannotOpen";
        case CameraError::Kind::notACaptureDevice: return "notACaptureDevice";
        case CameraError::Kind::unsupportedFormat: return "unsupportedFormat";
        case CameraError::Kind::cannotStream: return "cannotStream";
        case CameraError::Kind::deviceGone: return "deviceGone";
    }
    return "?";
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

CameraError::CameraError(Kind kind, const std::string& detail)
    : std::runtime_error(std::string(kindName(kind)) + (detail.empty() ? "" : ": " + detail)), kind_(kind) {}

V4l2Camera::V4l2Camera(std::shared_ptr<V4l2Io> io, std::string devicePath) : io_(std::move(io)), path_(std::move(devicePath)) {
    fd_ = io_->open(path_, O_RDWR | O_NONBLOCK);
    if (fd_ < 0) throw CameraError(CameraError::Kind::cannotOpen, errnoText(path_.c_str()));
    try {
        v4l2_capability cap{};
        if (io_->ioctl(fd_, VIDIOC_QUERYCAP, &cap) < 0)
            throw CameraError(CameraError::Kind::notACaptureDevice, errnoText("VIDIOC_QUERYCAP"));
        std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
        if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
            throw CameraError(CameraError::Kind::notACaptureDevice, path_);
        card_.assign(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io_->ioctl(fd_, VIDIOC_G_FMT, &format) < 0)
            throw CameraError(CameraError::Kind::unsupportedFormat, errnoText("VIDIOC_G_FMT"));
        width_ = static_cast<int>(format.fmt.pix.width);
        height_ = static_cast<int>(format.fmt.pix.height);
        fourcc_ = format.fmt.pix.pixelformat;
        bytesPerLine_ = format.fmt.pix.bytesperline;
        if (!CameraFrameConverter::supports(fourcc_) || width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384)
            throw CameraError(CameraError::Kind::unsupportedFormat, "format or size");
    } catch (...) {
        io_->close(fd_);
        fd_ = -1;
        throw;
    }
}

V4l2Camera::~V4l2Camera() {
    stop();
}

CameraStatistics V4l2Camera::statistics() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

void V4l2Camera::start() {
    std::lock_guard lock(lifecycle_);
    if (streaming_ || fd_ < 0) return;
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count < 2)
        throw CameraError(CameraError::Kind::cannotStream, errnoText("VIDIOC_REQBUFS"));
    for (std::uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (io_->ioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0) {
            releaseBuffers();
            throw CameraError(CameraError::Kind::cannotStream, errnoText("VIDIOC_QUERYBUF"));
        }
        void* address = io_->mmap(buffer.length, fd_, buffer.m.offset);
        if (address == MAP_FAILED) {
            releaseBuffers();
            throw CameraError(CameraError::Kind::cannotStream, errnoText("mmap"));
        }
        mappings_.push_back({address, buffer.length});
        if (io_->ioctl(fd_, VIDIOC_QBUF, &buffer) < 0) {
            releaseBuffers();
            throw CameraError(CameraError::Kind::cannotStream, errnoText("VIDIOC_QBUF"));
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->ioctl(fd_, VIDIOC_STREAMON, &type) < 0) {
        releaseBuffers();
        throw CameraError(CameraError::Kind::cannotStream, errnoText("VIDIOC_STREAMON"));
    }
    streaming_ = true;
    stopRequested_ = false;
    thread_ = std::thread([this] {
        cameraThread_ = std::this_thread::get_id();
        run();
        cameraThread_ = std::thread::id{};  // an ended thread's id may be given to another
    });
}

void V4l2Camera::run() {
    CameraFrameConverter converter(fourcc_, width_, height_, bytesPerLine_);
    auto pool = PixelBufferPool::create(width_, height_, PixelFormat::bgra8, kPoolSize);
    auto count = [this](std::uint64_t CameraStatistics::*field) {
        std::lock_guard lock(statsMutex_);
        ++(stats_.*field);
    };
    std::optional<CameraError> failure;
    while (!stopRequested_.load()) {
        int ready = io_->poll(fd_, 50);
        if (ready == 0) continue;
        if (ready < 0) {
            if (errno == EINTR) continue;
            failure = CameraError(CameraError::Kind::deviceGone, errnoText("poll"));
            break;
        }
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (io_->ioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            if (errno == ENODEV || errno == ENXIO) {
                failure = CameraError(CameraError::Kind::deviceGone, errnoText("VIDIOC_DQBUF"));
                break;
            }
            count(&CameraStatistics::droppedReadErrors);  // EIO and friends: this frame only
            continue;
        }
        const std::int64_t now = hostTimeNanoseconds();
        if (buffer.index < mappings_.size()) {
            const auto& mapping = mappings_[buffer.index];
            const std::size_t used = std::min<std::size_t>(buffer.bytesused, mapping.length);
            if (buffer.flags & V4L2_BUF_FLAG_ERROR) {
                count(&CameraStatistics::droppedReadErrors);
            } else if (auto pixels = pool->acquire()) {
                if (converter.convert(static_cast<const std::uint8_t*>(mapping.address), used, *pixels)) {
                    pixels->setColorSpace(ColorSpace::bt709);
                    pixels->markModified();
                    auto sample = std::make_shared<CaptureSample>();
                    sample->pixels = std::move(pixels);
                    // Monotonic buffer stamps are on the host clock already; others get the
                    // time of the dequeue.
                    const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC &&
                                           (buffer.timestamp.tv_sec || buffer.timestamp.tv_usec);
                    sample->presentationTime = MediaTime::fromHostNanoseconds(
                        monotonic ? static_cast<std::int64_t>(buffer.timestamp.tv_sec) * 1'000'000'000 +
                                        static_cast<std::int64_t>(buffer.timestamp.tv_usec) * 1000
                                  : now);
                    {
                        std::lock_guard lock(statsMutex_);
                        ++stats_.framesDelivered;
                    }
                    if (sampleHandler_) sampleHandler_(sample);
                } else if (fourcc_ == V4L2_PIX_FMT_MJPEG) {
                    count(&CameraStatistics::droppedUndecodable);
                } else {
                    count(&CameraStatistics::droppedShortBuffers);
                }
            } else {
                count(&CameraStatistics::droppedNoBuffer);
            }
        }
        if (io_->ioctl(fd_, VIDIOC_QBUF, &buffer) < 0 && (errno == ENODEV || errno == ENXIO)) {
            failure = CameraError(CameraError::Kind::deviceGone, errnoText("VIDIOC_QBUF"));
            break;
        }
    }
    if (failure && !stopRequested_.load() && stopHandler_) stopHandler_(*failure);
}

void V4l2Camera::releaseBuffers() {
    for (auto& m : mappings_) io_->munmap(m.address, m.length);
    mappings_.clear();
    v4l2_requestbuffers none{};
    none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    none.memory = V4L2_MEMORY_MMAP;
    io_->ioctl(fd_, VIDIOC_REQBUFS, &none);
}

void V4l2Camera::stop() {
    if (std::this_thread::get_id() == cameraThread_.load()) {
        // From a handler: the loop ends by itself. No lock: the owner may hold it while it
        // waits for this thread in its own stop().
        stopRequested_ = true;
        return;
    }
    std::lock_guard lock(lifecycle_);
    stopRequested_ = true;
    if (thread_.joinable()) thread_.join();
    if (streaming_) {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        io_->ioctl(fd_, VIDIOC_STREAMOFF, &type);
        releaseBuffers();
        streaming_ = false;
    }
    if (fd_ >= 0) {
        io_->close(fd_);
        fd_ = -1;
    }
}

}  // namespace qtr::platform
