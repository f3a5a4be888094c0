#include "Dovovo6/App/AppDelegateInstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace dovovo {

namespace {

// Longer than any id, host name or display; what another process wrote is read, not trusted.
constexpr std::size_t kLongestField = 200;
constexpr std::size_t kLongestRecord = 4096;

// A field as it may stand in one line of the file and of a window: control characters become
// spaces, and it is cut short.
std::string fieldText(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, kLongestField))
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c;
    return out;
}

std::string environmentText(const char* name) {
    const char* value = std::getenv(name);
    return value ? fieldText(value) : std::string();
}

}  // namespace

InstanceHolder InstanceHolder::current(std::string busId) {
    InstanceHolder holder;
    holder.pid = std::to_string(::getpid());
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) holder.host = fieldText(host);
    holder.display = environmentText("DISPLAY");
    holder.waylandDisplay = environmentText("WAYLAND_DISPLAY");
    holder.session = environmentText("XDG_SESSION_ID");
    holder.bus = fieldText(busId);
    return holder;
}

bool InstanceLock::writeHolder(const InstanceHolder& holder) {
    if (fd_ < 0) return false;
    const std::string text = "pid=" + holder.pid + "\nhost=" + holder.host + "\ndisplay=" + holder.display +
                             "\nwayland-display=" + holder.waylandDisplay + "\nsession=" + holder.session +
                             "\nbus=" + holder.bus + "\n";
    // Written in place: the lock belongs to this file, so it is never replaced by another one.
    if (::ftruncate(fd_, 0) != 0) return false;
    return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

std::optional<InstanceHolder> InstanceLock::readHolder(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string text(kLongestRecord, '\0');
    const ssize_t n = ::pread(fd, text.data(), text.size(), 0);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    text.resize(static_cast<std::size_t>(n));
    InstanceHolder holder;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const auto key = line.substr(0, equals);
        const auto value = fieldText(std::string_view(line).substr(equals + 1));
        if (key == "pid") holder.pid = value;
        else if (key == "host") holder.host = value;
        else if (key == "display") holder.display = value;
        else if (key == "wayland-display") holder.waylandDisplay = value;
        else if (key == "session") holder.session = value;
        else if (key == "bus") holder.bus = value;
    }
    if (holder.pid.empty()) return std::nullopt;
    return holder;
}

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
