#include "Dovovo6/App/AppDelegateInstanceLock.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dovovo {

InstanceLock::~InstanceLock() { release(); }

InstanceLock::Result InstanceLock::tryAcquire() {
    if (fd_ >= 0) return Result::acquired;
    error_.clear();
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // Not inherited by the programs the recorder starts: they must not keep it locked.
    const int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = "cannot open " + file_.string() + ": " + std::strerror(errno);
        return Result::unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return Result::heldElsewhere;
        error_ = "cannot lock " + file_.string() + ": " + std::strerror(code);
        return Result::unavailable;
    }
    fd_ = fd;
    return Result::acquired;
}

void InstanceLock::release() {
    if (fd_ < 0) return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

}  // namespace dovovo
