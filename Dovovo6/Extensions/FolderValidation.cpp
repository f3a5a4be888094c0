#include "Dovovo6/Extensions/FolderValidation.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QUuid>

#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
std::string describe(ValidationError::Kind kind, const std::string& reason) {
    return (kind == ValidationError::Kind::cannotCreateFolder ? "Cannot create folder: " : "Cannot write to folder: ") +
           reason;
}

class RealFolderFileSystem final : public FolderFileSystem {
public:
    bool exists(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }
    std::optional<std::string> createDirectories(const std::string& path) override {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        if (ec) return ec.message();
        return std::nullopt;
    }
    Probe writeProbe(const std::string& folder, const std::string& bytes) override {
        Probe probe;
        const auto name = ".dovovo-write-check-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        const auto path = (std::filesystem::path(folder) / name).string();
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            probe.error = std::strerror(errno);
            return probe;
        }
        probe.path = path;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                probe.error = std::strerror(errno);
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && !probe.error) probe.error = std::strerror(errno);
        return probe;
    }
    std::optional<std::string> remove(const std::string& path) override {
        if (::unlink(path.c_str()) != 0) return std::strerror(errno);
        return std::nullopt;
    }
};

// The probe's error, if any; the probe file is removed whatever happened.
std::optional<std::string> runProbe(const std::string& folder, FolderFileSystem& fs) {
    auto probe = fs.writeProbe(folder, "Hello");
    if (probe.path) {
        if (auto removal = fs.remove(*probe.path))
            QTR_LOG_ERROR(qtr::Logging::loggerWithID("app"), "Could not cleanup after checking file: {}", *removal);
    }
    return probe.error;
}
}  // namespace

ValidationError::ValidationError(Kind kind, std::string reason, std::shared_ptr<const ValidationError> wrapped)
    : std::runtime_error(describe(kind, reason)), kind_(kind), reason_(std::move(reason)), wrapped_(std::move(wrapped)) {}

FolderFileSystem& FolderFileSystem::real() {
    static RealFolderFileSystem fs;
    return fs;
}

void checkCanWriteToFolder(const std::string& folder, FolderFileSystem& fs) {
    using Kind = ValidationError::Kind;
    if (fs.exists(folder)) {
        if (auto error = runProbe(folder, fs)) throw ValidationError(Kind::cannotWriteToFolder, *error);
        return;
    }
    if (auto error = fs.createDirectories(folder)) throw ValidationError(Kind::cannotCreateFolder, *error);
    if (auto error = runProbe(folder, fs)) {
        auto inner = std::make_shared<const ValidationError>(Kind::cannotWriteToFolder, *error);
        throw ValidationError(Kind::cannotCreateFolder, inner->errorDescription(), inner);
    }
}

qtr::Task<void> validateCanWriteToFolder(std::string folder, FolderFileSystem& fs) {
    checkCanWriteToFolder(folder, fs);
    co_return;
}

ErrorAlertText errorAlertText(const std::string& title, const std::exception& error) {
    // None of our errors carries a failure reason apart from its description.
    return {title, error.what()};
}

}  // namespace dovovo
