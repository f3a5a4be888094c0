#include "platform/desktop/DataFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qtr::platform {


namespace {

std::string megabytes(std::uint64_t bytes) {
    const auto mib = bytes / (1024 * 1024);
    return mib * 1024 * 1024 == bytes ? std::to_string(mib) + " MiB" : std::to_string(bytes) + " bytes";
}

DataFileRead refused(std::string problem) {
    DataFileRead result;
    result.status = DataFileRead::Status::refused;
    result.problem = std::move(problem);
    return result;
}

std::string tooLarge(std::uint64_t maxBytes) { return "is larger than the " + megabytes(maxBytes) + " a data file may hold"; }

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

DataFileRead readDataFile(const std::filesystem::path& file, std::uint64_t maxBytes) {
    // Looked at before it is opened: opening a device may have effects of its own.
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        if (errno == ENOENT) return {};
        return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    }
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return refused(tooLarge(maxBytes));

    // Without blocking: the path may have been replaced by a pipe since it was looked at.
    Descriptor in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (in.fd < 0) return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (::fstat(in.fd, &info) != 0) return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
    if (!S_ISREG(info.st_mode)) return refused("is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes) return refused(tooLarge(maxBytes));

    DataFileRead result;
    result.status = DataFileRead::Status::read;
    // The size may change while the file is read; the bound holds for what is read.
    result.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == result.bytes.size()) {
            if (used > maxBytes) return refused(tooLarge(maxBytes));
            result.bytes.resize(std::min<std::uint64_t>(maxBytes + 1, used * 2 + 4096));
        }
        const auto n = ::read(in.fd, result.bytes.data() + used, result.bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refused(std::string("cannot be read (") + std::strerror(errno) + ")");
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    if (used > maxBytes) return refused(tooLarge(maxBytes));
    result.bytes.resize(used);
    return result;
}

namespace {

std::string errorText(int error) { return std::strerror(error ? error : EIO); }

// Where the bytes go: through a link to the regular file it names, so that a data file kept
// elsewhere by a link stays there; a link to anything else is replaced, never written through.
std::filesystem::path writtenPath(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return file;
    char resolved[PATH_MAX];
    if (::realpath(file.c_str(), resolved) == nullptr) return file;
    if (::stat(resolved, &info) != 0 || !S_ISREG(info.st_mode)) return file;
    return resolved;
}

// Writes all of `bytes` to `fd` (and, with `flush`, flushes them to the disk); 0 or the error.
int writeWhole(int fd, std::string_view bytes, bool flush) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    // Some file systems (network ones, those that allocate late) report a full disk only here.
    if (flush && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

}  // namespace

std::string WholeFileProblem::text() const { return errorText(error); }

std::optional<WholeFileProblem> writeWholeFile(const std::filesystem::path& file, std::string_view bytes,
                                               const WholeFileWrite& how) {
    using Step = WholeFileProblem::Step;
    static std::atomic<unsigned> counter{0};
    struct stat old {};
    const bool replaces = !how.onlyWhenFree && ::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    std::filesystem::path temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = file;
        temporary += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                    how.mode ? static_cast<mode_t>(*how.mode) : static_cast<mode_t>(0666));
        if (fd < 0 && errno != EEXIST) return WholeFileProblem{Step::create, errno};
    }
    if (fd < 0) return WholeFileProblem{Step::create, EEXIST};
    int error = 0;
    if (how.mode) {
        if (::fchmod(fd, static_cast<mode_t>(*how.mode)) != 0) error = errno;
    } else if (replaces && ::fchmod(fd, old.st_mode & 07777) != 0) {
        error = errno;
    }
    if (!error) error = writeWhole(fd, bytes, how.flush);
    if (::close(fd) != 0 && !error && errno != EINTR) error = errno;
    if (error) {
        ::unlink(temporary.c_str());
        return WholeFileProblem{Step::write, error};
    }
    if (how.onlyWhenFree) {
        // The name only while it is free, decided by the system at the moment it is taken.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) != 0) {
            error = errno;
            if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
                // A file system that cannot rename that way: a second name, which fails when taken.
                error = ::link(temporary.c_str(), file.c_str()) == 0 ? 0 : errno;
                ::unlink(temporary.c_str());
            }
        }
    } else if (::rename(temporary.c_str(), file.c_str()) != 0) {
        error = errno;
    }
    if (error) {
        ::unlink(temporary.c_str());
        return WholeFileProblem{Step::place, error};
    }
    // The new name itself reaches the disk with the folder's entry.
    if (how.flush) {
        if (const int folder = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }
    return std::nullopt;
}

std::optional<std::string> writeDataFile(const std::filesystem::path& file, std::string_view bytes,
                                         std::optional<unsigned> mode) {
    if (const auto problem = writeWholeFile(writtenPath(file), bytes, WholeFileWrite{.mode = mode}))
        return problem->text();
    return std::nullopt;
}

}  // namespace qtr::platform
