#include "QTRVideo2/Writing/VideoTrimmer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "platform/media/TrimExporter.h"

namespace qtr {

VideoTrimmer::TrimError::TrimError(ErrorKind kind, std::string url, std::string cause)
    : std::runtime_error(errorKindName(kind) + (cause.empty() ? "" : ": " + cause)), kind_(kind),
      url_(std::move(url)), cause_(std::move(cause)) {}

std::string VideoTrimmer::errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::failed: return "failed";
        case ErrorKind::cancelled: return "cancelled";
        case ErrorKind::destURLAlreadyExists: return "destURLAlreadyExists";
        case ErrorKind::cannotExport: return "cannotExport";
        case ErrorKind::invalidRange: return "invalidRange";
    }
    return "failed";
}

VideoTrimmer::FileType VideoTrimmer::outputFileType(const std::string& sourcePath) {
    std::string ext = std::filesystem::path(sourcePath).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".mov" ? FileType::quickTimeMovie : FileType::mpeg4;
}

VideoTrimmer::VideoTrimmer(const std::string& sourcePath, double startTime, double endTime, const std::string& saveTo,
                           std::function<void(double)> progress) {
    const bool quickTime = outputFileType(sourcePath) == FileType::quickTimeMovie;
    if (!std::isfinite(startTime) || !std::isfinite(endTime) || startTime < 0 || startTime >= endTime)
        throw TrimError(ErrorKind::invalidRange, saveTo,
                        "start " + std::to_string(startTime) + " and end " + std::to_string(endTime) +
                            " are not a range of the movie");
    std::error_code ec;
    if (std::filesystem::symlink_status(saveTo, ec).type() != std::filesystem::file_type::not_found)
        throw TrimError(ErrorKind::destURLAlreadyExists, saveTo, {});

    std::shared_ptr<platform::TrimExporter> exporter;
    std::shared_ptr<std::function<void(double)>> report;
    Timer ticks;
    try {
        exporter = std::make_shared<platform::TrimExporter>(
            platform::TrimRequest{sourcePath, saveTo, startTime, endTime, quickTime});
        // Progress every half second, each report its own turn of the main queue.
        std::weak_ptr<platform::TrimExporter> weak = exporter;
        report = std::make_shared<std::function<void(double)>>(std::move(progress));
        ticks = Timer::repeating(globalQueue(), std::chrono::milliseconds(500), [weak, report] {
            auto alive = weak.lock();
            if (!alive || !*report) return;
            const double value = alive->progress();
            mainQueue().post([report, value] { (*report)(value); });
        });
    } catch (const std::system_error& e) {
        // The timers' thread, started with the first timer, finds no room under a tight
        // limit of memory: a shortage, said as the trimmer's own are.
        throw TrimError(ErrorKind::failed, saveTo,
                        "the trim cannot start: " + platform::trimErrorReason(-e.code().value()));
    } catch (const std::bad_alloc&) {
        throw TrimError(ErrorKind::failed, saveTo, "the trim cannot start: " + platform::trimErrorReason(-ENOMEM));
    }
    const platform::TrimStatus status = exporter->run();
    ticks.cancel();
    frames_ = exporter->framesWritten();
    switch (status) {
        case platform::TrimStatus::completed:
            if (*report) mainQueue().post([report] { (*report)(1.0); });
            return;
        case platform::TrimStatus::cancelled:
            throw TrimError(ErrorKind::cancelled, saveTo, exporter->error());
        case platform::TrimStatus::cannotExport:
            throw TrimError(ErrorKind::cannotExport, saveTo, exporter->error());
        default:
            throw TrimError(ErrorKind::failed, saveTo, exporter->error());
    }
}

}  // namespace qtr
