#include "Dovovo6/App/StorePersistence.h"

#include <QDateTime>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "Dovovo6/Models/Specifications/JSONText.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Runtime/DataFiles.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "platform/desktop/XdgDirs.h"

namespace dovovo {

namespace fs = std::filesystem;


StorePersistence::StorePersistence(std::string filenamePrefix, std::optional<fs::path> folder)
    : prefix_(std::move(filenamePrefix)), folderOverride_(std::move(folder)) {}

bool StorePersistence::testMarkerSet() {
    const char* marker = std::getenv("QTR_TESTING");
    return marker && *marker;
}

fs::path StorePersistence::defaultFolder() {
    // The home the settings use too: without HOME, the account's own (not the root folder).
    return qtr::platform::XdgDirs::dataHome() / "Dovovo6";
}

fs::path StorePersistence::folder() const {
    const auto dir = folderOverride_.value_or(defaultFolder());
    fs::create_directories(dir);
    if (!fs::is_directory(dir))
        throw fs::filesystem_error("not a folder", dir, std::make_error_code(std::errc::not_a_directory));
    return dir;
}

std::optional<std::string> StorePersistence::unwritableFolderProblem(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return error.message();
    if (!fs::is_directory(folder, error)) return "it is not a folder";
    // EROFS for a read-only file system as well as EACCES for the rights, without a file made.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> StorePersistence::startUpFolderProblem() {
    const struct {
        fs::path folder;
        const char* what;
        const char* variable;
    } folders[] = {{defaultFolder(), "its presets and recordings", "XDG_DATA_HOME"},
                   {qtr::UserDefaults::standardFilePath().parent_path(), "its settings", "XDG_CONFIG_HOME"}};
    for (const auto& f : folders) {
        if (const auto problem = unwritableFolderProblem(f.folder))
            return "Dovovo6 cannot keep " + std::string(f.what) + " in " + f.folder.string() + ": " + *problem +
                   ". Nothing was changed. Make that folder writable (or name another folder with " + f.variable +
                   ") and start Dovovo6 again.";
    }
    return std::nullopt;
}

std::string StorePersistence::fileName() const { return prefix_ + (testMarkerSet() ? "-testing.json" : ".json"); }

fs::path StorePersistence::moveAside(const fs::path& file, const std::string& tag) {
    const auto stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss").toStdString();
    auto target = fs::path(file.string() + "." + tag + "-" + stamp);
    for (int n = 2; fs::exists(target); ++n) target = fs::path(file.string() + "." + tag + "-" + stamp + "-" + std::to_string(n));
    std::error_code error;
    fs::rename(file, target, error);
    if (error) {
        QTR_LOG_ERROR(loggers::app(), "Could not keep {} aside as {}: {}", file.string(), target.string(), error.message());
        return {};
    }
    return target;
}

std::optional<Json> StorePersistence::load() {
    const auto url = folder() / fileName();
    QTR_LOG_DEBUG(loggers::app(), "Loading presets from {}", url.string());
    knowsFile_ = true;
    auto read = qtr::readDataFile(url);
    if (read.status == qtr::DataFileRead::Status::missing) {
        status_ = LoadStatus::missing;
        lastKnownBytes_.reset();
        return std::nullopt;
    }
    if (read.status == qtr::DataFileRead::Status::refused) {
        status_ = LoadStatus::unreadable;
        lastKnownBytes_.reset();
        keepAside("it " + read.problem);
        return std::nullopt;
    }
    lastKnownBytes_ = std::move(read.bytes);
    try {
        qtr::checkJSONNesting(*lastKnownBytes_, qtr::kDataFileMaxDepth);
        auto json = coding::parseJSONText(*lastKnownBytes_);
        status_ = LoadStatus::loaded;
        return json;
    } catch (const qtr::DataFileDepthError& error) {
        keepAside(std::string("it ") + error.what());
        return std::nullopt;
    } catch (const std::exception& error) {
        keepAside(std::string("it is not JSON (") + error.what() + ")");
        return std::nullopt;
    }
}

void StorePersistence::keepAside(const std::string& why) {
    status_ = LoadStatus::unreadable;
    const auto url = folder() / fileName();
    if (!fs::exists(url)) return;
    const auto aside = moveAside(url, "unreadable");
    lastKnownBytes_.reset();
    const auto message = "The file " + url.string() + " could not be read because " + why +
                         (aside.empty() ? std::string(". It was left in place.") : ". It was kept as " + aside.string() + ".");
    QTR_LOG_ERROR(loggers::app(), "{}", message);
    if (notice_) notice_(message);
}

void StorePersistence::save(const Json& state) {
    const auto url = folder() / fileName();
    QTR_LOG_DEBUG(loggers::app(), "Saving presets to {}", url.string());
    const auto bytes = state.dump(2);  // throws for values JSON cannot hold

    // Someone else changed (or made) the file since we last read or wrote it: keep theirs.
    if (auto onDisk = qtr::readDataFile(url); onDisk.status != qtr::DataFileRead::Status::missing) {
        // Whatever cannot be read (a pipe put in its place, say) counts as changed.
        const bool readable = onDisk.status == qtr::DataFileRead::Status::read;
        const bool known = knowsFile_ && lastKnownBytes_ && readable && onDisk.bytes == *lastKnownBytes_;
        if (!known && !(readable && onDisk.bytes == bytes)) {
            const auto aside = moveAside(url, "changed");
            const auto message = "The file " + url.string() + " was changed by another program since it was read." +
                                 (aside.empty() ? std::string() : " That version was kept as " + aside.string() + ".");
            QTR_LOG_ERROR(loggers::app(), "{}", message);
            if (notice_) notice_(message);
        }
    }

    // Whole or not at all: on a full disk the file keeps what it held, and the next save tries again.
    if (const auto problem = qtr::writeDataFile(url, bytes)) throw std::runtime_error("Cannot write " + url.string() + ": " + *problem);
    lastKnownBytes_ = bytes;
    knowsFile_ = true;
    ++saves_;
    QTR_LOG_INFO(loggers::app(), "Saving presets to {} done", url.string());
}

}  // namespace dovovo
