#include "platform/desktop/Trash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/desktop/XdgDirs.h"

namespace qtr::platform {
namespace fs = std::filesystem;

namespace {

std::string why(int code) { return std::strerror(code); }

// The nearest existing folder at or above `path` (the data home's trash may not exist yet).
bool deviceOf(fs::path path, dev_t& device) {
    struct stat st {};
    while (true) {
        if (::stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        if (!path.has_relative_path()) return false;
        path = path.parent_path();
    }
}

// The mount point holding `item`: the highest folder above it on the same device.
fs::path topOf(const fs::path& item, dev_t device) {
    fs::path top = item.parent_path();
    while (top.has_relative_path()) {
        struct stat st {};
        if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != device) break;
        top = top.parent_path();
    }
    return top;
}

// A folder that is there or made now (mode 0700); false with the reason when something else
// is in its place or it cannot be made.
bool ensureFolder(const fs::path& folder, std::string& error) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        error = "the trash folder " + folder.string() + " is not a folder";
        return false;
    }
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    const int code = errno;
    if (code == EEXIST && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = "the trash folder " + folder.string() + " cannot be made: " + why(code);
    return false;
}

// The trash for an item on another volume, made when missing; empty when none can be used.
fs::path volumeTrash(const fs::path& top) {
    const std::string uid = std::to_string(::getuid());
    struct stat st {};
    const fs::path shared = top / ".Trash";
    // The administrator's shared trash counts only as a real sticky folder, never a link.
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const fs::path mine = shared / uid;
        std::string ignored;
        if (ensureFolder(mine, ignored)) return mine;
    }
    const fs::path own = top / (".Trash-" + uid);
    if (::lstat(own.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() ? own : fs::path();
    if (::mkdir(own.c_str(), 0700) == 0) return own;
    return {};
}

// The path as a .trashinfo file writes it: percent-encoded bytes, "/" kept.
std::string encodedPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        // ASCII letters and digits by their codes: the process's locale must not decide.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain || (c != 0 && std::strchr("/-_.~!*'()", c))) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

std::string candidate(const fs::path& item, int n) {
    if (n == 1) return item.filename().string();
    return item.stem().string() + "." + std::to_string(n) + item.extension().string();
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::optional<fs::path> moveToTrash(const fs::path& given, std::string& error) {
    const fs::path item = fs::absolute(given).lexically_normal();
    struct stat st {};
    if (!item.has_filename() || ::lstat(item.c_str(), &st) != 0) {
        error = "the file " + item.string() + " is not there";
        return std::nullopt;
    }
    const fs::path homeTrash = XdgDirs::dataHome() / "Trash";
    dev_t homeDevice = 0;
    fs::path trash = homeTrash;
    std::string recordedPath = item.string();
    if (!deviceOf(homeTrash, homeDevice) || homeDevice != st.st_dev) {
        const fs::path top = topOf(item, st.st_dev);
        trash = volumeTrash(top);
        if (trash.empty()) {
            error = "the drive holding it has no trash that can be used";
            return std::nullopt;
        }
        recordedPath = item.lexically_relative(top).string();
    } else {
        std::error_code ignored;
        fs::create_directories(homeTrash.parent_path(), ignored);
        if (!ensureFolder(homeTrash, error)) return std::nullopt;
    }
    const fs::path files = trash / "files";
    const fs::path info = trash / "info";
    if (!ensureFolder(files, error) || !ensureFolder(info, error)) return std::nullopt;

    const std::string infoText =
        "[Trash Info]\nPath=" + encodedPath(recordedPath) + "\nDeletionDate=" + localNow() + "\n";
    // The .trashinfo is made first and exclusively: it claims the name, so two programs
    // trashing files of one name at once never take the same one.
    for (int n = 1; n <= kTrashNameTries; ++n) {
        const std::string name = candidate(item, n);
        const fs::path infoFile = info / (name + ".trashinfo");
        const int fd = ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = "the trash's information file " + infoFile.string() + " cannot be written: " + why(errno);
            return std::nullopt;
        }
        const fs::path target = files / name;
        struct stat there {};
        if (::lstat(target.c_str(), &there) == 0) {
            ::close(fd);
            ::unlink(infoFile.c_str());
            continue;
        }
        const bool written = writeAll(fd, infoText);
        const int writeError = errno;
        ::close(fd);
        if (!written) {
            ::unlink(infoFile.c_str());
            error = "the trash's information file " + infoFile.string() + " cannot be written: " + why(writeError);
            return std::nullopt;
        }
        if (::rename(item.c_str(), target.c_str()) != 0) {
            const int code = errno;
            ::unlink(infoFile.c_str());
            error = code == EXDEV ? "the trash is on another drive" : "it cannot be moved into " + files.string() + ": " + why(code);
            return std::nullopt;
        }
        return target;
    }
    error = "the trash has no free name for it after " + std::to_string(kTrashNameTries) + " tries";
    return std::nullopt;
}

}  // namespace qtr::platform
