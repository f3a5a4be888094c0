#include "platform/avcapture/V4l2Io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace qtr::platform {
namespace {

class SystemV4l2Io final : public V4l2Io {
public:
    int open(const std::string& path, int flags) override { return ::open(path.c_str(), flags | O_CLOEXEC); }
    int close(int fd) override { return ::close(fd); }
    int ioctl(int fd, unsigned long request, void* argument) override {
        int r;
        do {
            r = ::ioctl(fd, request, argument);
        } while (r == -1 && errno == EINTR);
        return r;
    }
    void* mmap(std::size_t length, int fd, off_t offset) override {
        return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return ::munmap(address, length); }
    int poll(int fd, int timeoutMs) override {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, timeoutMs);
        if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            errno = ENODEV;
            return -1;
        }
        return r;
    }
};

}  // namespace

std::shared_ptr<V4l2Io> V4l2Io::system() {
    static auto io = std::make_shared<SystemV4l2Io>();
    return io;
}

}  // namespace qtr::platform
