// The system calls the camera code makes, behind one seam: the real ones, or a fake
// device in tests (no camera exists on build machines).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>

#include "platform/avcapture/PlatformAvcaptureExport.h"

namespace qtr::platform {

class QTR_PLATFORM_AVCAPTURE_EXPORT V4l2Io {
public:
    virtual ~V4l2Io() = default;
    // Each answers like the system call: -1 (MAP_FAILED for mmap) with errno set on failure.
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* mmap(std::size_t length, int fd, off_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    // Waits until a buffer can be dequeued: >0 ready, 0 timeout, -1 error.
    virtual int poll(int fd, int timeoutMs) = 0;

    static std::shared_ptr<V4l2Io> system();
};

}  // namespace qtr::platform
