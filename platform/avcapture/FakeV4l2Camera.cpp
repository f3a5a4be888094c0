#include "platform/avcapture/FakeV4l2Camera.h"
#include "platform/clock/HostClock.h"

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace qtr::platform {
namespace {

constexpr int kFakeFd = 4242;
constexpr std::uint8_t kBackgroundLuma = 90, kBarLuma = 235;

// Motion JPEG of a planar 4:2:2 picture through FFmpeg's encoder.
std::vector<std::uint8_t> encodeJpeg(int width, int height, int bar) {
    std::vector<std::uint8_t> out;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return out;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = width;
    ctx->height = height;
    ctx->pix_fmt = AV_PIX_FMT_YUVJ422P;
    ctx->time_base = {1, 30};
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUVJ422P;
    frame->quality = ctx->global_quality;
    av_frame_get_buffer(frame, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            frame->data[0][y * frame->linesize[0] + x] = (x >= bar && x < bar + 16) ? kBarLuma : kBackgroundLuma;
        std::memset(frame->data[1] + y * frame->linesize[1], 128, static_cast<std::size_t>(width / 2));
        std::memset(frame->data[2] + y * frame->linesize[2], 128, static_cast<std::size_t>(width / 2));
    }
    AVPacket* packet = av_packet_alloc();
    if (avcodec_send_frame(ctx, frame) >= 0 && avcodec_receive_packet(ctx, packet) >= 0)
        out.assign(packet->data, packet->data + packet->size);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return out;
}

}  // namespace

FakeV4l2Camera::FakeV4l2Camera(std::string path, std::string card, std::uint32_t fourcc, int width, int height,
                               int frameIntervalMs)
    : path_(std::move(path)), card_(std::move(card)), fourcc_(fourcc), width_(width), height_(height),
      intervalMs_(frameIntervalMs) {}

void FakeV4l2Camera::injectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(fault);
}

void FakeV4l2Camera::unplug() {
    std::lock_guard lock(mutex_);
    unplugged_ = true;
    changed_.notify_all();
}

int FakeV4l2Camera::framesProduced() const {
    std::lock_guard lock(mutex_);
    return frameNumber_;
}

std::size_t FakeV4l2Camera::frameSize() const {
    const auto pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    if (fourcc_ == V4L2_PIX_FMT_NV12) return pixels + pixels / 2;
    return pixels * 2;  // YUYV; also the most a JPEG of the pattern needs
}

std::size_t FakeV4l2Camera::fillFrame(std::vector<std::uint8_t>& out, int frameNumber) {
    const int bar = barPosition(frameNumber, width_);
    auto luma = [&](int x) { return (x >= bar && x < bar + 16) ? kBarLuma : kBackgroundLuma; };
    if (fourcc_ == V4L2_PIX_FMT_YUYV) {
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * width_ * 2;
            for (int x = 0; x < width_; x += 2) {
                row[x * 2] = luma(x);
                row[x * 2 + 1] = 128;
                row[x * 2 + 2] = luma(x + 1);
                row[x * 2 + 3] = 128;
            }
        }
        return frameSize();
    }
    if (fourcc_ == V4L2_PIX_FMT_NV12) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) out[static_cast<std::size_t>(y) * width_ + x] = luma(x);
        std::memset(out.data() + static_cast<std::size_t>(width_) * height_, 128,
                    static_cast<std::size_t>(width_) * height_ / 2);
        return frameSize();
    }
    auto jpeg = encodeJpeg(width_, height_, bar);
    const std::size_t n = std::min(jpeg.size(), out.size());
    std::memcpy(out.data(), jpeg.data(), n);
    return n;
}

int FakeV4l2Camera::open(const std::string& path, int) {
    std::lock_guard lock(mutex_);
    if (path != path_) {
        errno = ENOENT;
        return -1;
    }
    if (unplugged_) {
        errno = ENODEV;
        return -1;
    }
    if (open_) {
        errno = EBUSY;
        return -1;
    }
    open_ = true;
    return kFakeFd;
}

int FakeV4l2Camera::close(int fd) {
    std::lock_guard lock(mutex_);
    if (fd != kFakeFd || !open_) {
        errno = EBADF;
        return -1;
    }
    open_ = false;
    streaming_ = false;
    return 0;
}

int FakeV4l2Camera::ioctl(int fd, unsigned long request, void* argument) {
    std::unique_lock lock(mutex_);
    if (fd != kFakeFd || !open_) {
        errno = EBADF;
        return -1;
    }
    if (unplugged_) {
        errno = ENODEV;
        return -1;
    }
    switch (request) {
        case VIDIOC_QUERYCAP: {
            auto* cap = static_cast<v4l2_capability*>(argument);
            *cap = {};
            std::strncpy(reinterpret_cast<char*>(cap->driver), "fake", sizeof cap->driver - 1);
            std::strncpy(reinterpret_cast<char*>(cap->card), card_.c_str(), sizeof cap->card - 1);
            cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_DEVICE_CAPS;
            cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_G_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            format->fmt.pix.width = static_cast<std::uint32_t>(width_);
            format->fmt.pix.height = static_cast<std::uint32_t>(height_);
            format->fmt.pix.pixelformat = fourcc_;
            format->fmt.pix.bytesperline =
                fourcc_ == V4L2_PIX_FMT_YUYV ? width_ * 2 : (fourcc_ == V4L2_PIX_FMT_NV12 ? width_ : 0);
            format->fmt.pix.sizeimage = static_cast<std::uint32_t>(frameSize());
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* req = static_cast<v4l2_requestbuffers*>(argument);
            buffers_.assign(req->count, std::vector<std::uint8_t>(frameSize()));
            queued_.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(argument);
            if (b->index >= buffers_.size()) {
                errno = EINVAL;
                return -1;
            }
            b->length = static_cast<std::uint32_t>(frameSize());
            b->m.offset = b->index * 0x100000u;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(argument);
            if (b->index >= buffers_.size()) {
                errno = EINVAL;
                return -1;
            }
            queued_.push_back(b->index);
            changed_.notify_all();
            return 0;
        }
        case VIDIOC_STREAMON: streaming_ = true; return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            queued_.clear();
            return 0;
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(argument);
            if (!streaming_ || queued_.empty()) {
                errno = EAGAIN;
                return -1;
            }
            std::optional<Fault> fault;
            if (!faults_.empty()) {
                fault = faults_.front();
                faults_.pop_front();
            }
            if (fault == Fault::readError) {
                errno = EIO;
                return -1;
            }
            const std::uint32_t index = queued_.front();
            queued_.pop_front();
            auto& data = buffers_[index];
            std::size_t used = fillFrame(data, frameNumber_++);
            b->index = index;
            b->flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            const std::int64_t now = qtr::monotonicNanoseconds();
            b->timestamp.tv_sec = static_cast<time_t>(now / 1'000'000'000);
            b->timestamp.tv_usec = static_cast<suseconds_t>(now % 1'000'000'000 / 1000);
            if (fault == Fault::shortBuffer) used /= 2;
            if (fault == Fault::errorFlag) b->flags |= V4L2_BUF_FLAG_ERROR;
            if (fault == Fault::corruptJpeg) {
                // A JPEG header followed by noise: starts like a picture, decodes to nothing.
                for (std::size_t i = 2; i < used; ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
                if (used < 64) used = std::min<std::size_t>(64, data.size());
            }
            b->bytesused = static_cast<std::uint32_t>(used);
            return 0;
        }
        default: errno = ENOTTY; return -1;
    }
}

void* FakeV4l2Camera::mmap(std::size_t length, int fd, off_t offset) {
    std::lock_guard lock(mutex_);
    const std::size_t index = static_cast<std::size_t>(offset) / 0x100000u;
    if (fd != kFakeFd || index >= buffers_.size() || length > buffers_[index].size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    return buffers_[index].data();
}

int FakeV4l2Camera::munmap(void*, std::size_t) { return 0; }

int FakeV4l2Camera::poll(int fd, int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (fd != kFakeFd) {
        errno = EBADF;
        return -1;
    }
    // A camera paces its frames: one every interval.
    changed_.wait_for(lock, std::chrono::milliseconds(std::min(timeoutMs, intervalMs_)), [&] { return unplugged_; });
    if (unplugged_) {
        errno = ENODEV;
        return -1;
    }
    return (streaming_ && !queued_.empty()) ? 1 : 0;
}

}  // namespace qtr::platform
