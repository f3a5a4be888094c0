// A fake V4L2 camera behind the V4l2Io seam: one device node that streams a moving test
// pattern (a white bar sweeping over a grey background) in YUYV, NV12 or Motion JPEG, with
// faults that a test can line up for coming frames.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/avcapture/PlatformAvcaptureExport.h"
#include "platform/avcapture/V4l2Io.h"

namespace qtr::platform {

class QTR_PLATFORM_AVCAPTURE_EXPORT FakeV4l2Camera final : public V4l2Io {
public:
    enum class Fault { readError, shortBuffer, corruptJpeg, errorFlag };

    // fourcc: V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12 or V4L2_PIX_FMT_MJPEG.
    FakeV4l2Camera(std::string path, std::string card, std::uint32_t fourcc, int width, int height,
                   int frameIntervalMs = 5);

    const std::string& path() const { return path_; }
    void injectFault(Fault fault);
    // Later calls fail with ENODEV, as when a USB camera is unplugged.
    void unplug();
    int framesProduced() const;
    // The x of the bar in a frame: tests read it back from the converted pixels.
    static int barPosition(int frameNumber, int width) { return (frameNumber * 8) % width; }

    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* argument) override;
    void* mmap(std::size_t length, int fd, off_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(int fd, int timeoutMs) override;

private:
    std::size_t frameSize() const;
    std::size_t fillFrame(std::vector<std::uint8_t>& out, int frameNumber);

    std::string path_, card_;
    std::uint32_t fourcc_;
    int width_, height_, intervalMs_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false, streaming_ = false, unplugged_ = false;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::deque<std::uint32_t> queued_;
    std::deque<Fault> faults_;
    int frameNumber_ = 0;
};

}  // namespace qtr::platform
