#include "Dovovo6/App/UnfinishedRecordingNote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>

#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/DataFiles.h"

namespace dovovo {

namespace {

// The device and inode of the movie as it was noted, from its bookmark.
std::optional<std::pair<std::uint64_t, std::uint64_t>> notedIdentity(const Recording& noted) {
    const auto& data = noted.url.data();
    if (!data) return std::nullopt;
    const auto json = nlohmann::json::parse(data->constData(), data->constData() + data->size(), nullptr, false);
    if (!json.is_object() || !json.contains("device") || !json["device"].is_number_unsigned() ||
        !json.contains("inode") || !json["inode"].is_number_unsigned())
        return std::nullopt;
    return std::pair{json["device"].get<std::uint64_t>(), json["inode"].get<std::uint64_t>()};
}

}  // namespace

std::optional<std::string> UnfinishedRecordingNote::notTheNotedMovie(const std::string& movie, const Recording& noted) {
    // The name itself: what a link there leads to is never looked at.
    struct statx st {};
    if (::statx(AT_FDCWD, movie.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return "it is gone";
    if (S_ISLNK(st.stx_mode)) return "a link is in its place";
    if (!S_ISREG(st.stx_mode)) return "something other than a file is in its place";
    if (st.stx_uid != ::geteuid()) return "a file of another user is in its place";
    if (st.stx_size == 0) return "it is empty";
    const auto identity = notedIdentity(noted);
    if (!identity) return std::nullopt;
    if (identity->first == makedev(st.stx_dev_major, st.stx_dev_minor) && identity->second == st.stx_ino)
        return std::nullopt;
    // Another file than the one noted: the finished movie the writer made beside it and put
    // in its place (made after the note), or a file that was there before, moved over it.
    if (st.stx_mask & STATX_BTIME) {
        const auto born =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.stx_btime.tv_sec) + std::chrono::nanoseconds(st.stx_btime.tv_nsec)));
        if (born + std::chrono::seconds(1) < noted.date) return "a file older than the recording is in its place";
    }
    return std::nullopt;
}

std::filesystem::path UnfinishedRecordingNote::file() const {
    return places_.folder() /
           (std::string("recording-in-progress") + (StorePersistence::testMarkerSet() ? "-testing.json" : ".json"));
}

void UnfinishedRecordingNote::recover() { takeIntoHistory("was not finished when the recorder last ended"); }

void UnfinishedRecordingNote::recordingEndedByItself() { takeIntoHistory("ended by itself"); }

void UnfinishedRecordingNote::takeIntoHistory(const char* why) {
    std::filesystem::path path;
    try {
        path = file();
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not look for an unfinished recording: {}", error.what());
        return;
    }
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return;
    std::optional<Recording> recording;
    // Read as the data files are: a pipe or a device in its place must not hold the start.
    const auto read = qtr::readDataFile(path);
    if (read.status == qtr::DataFileRead::Status::refused) {
        QTR_LOG_ERROR(loggers::app(), "The note of an unfinished recording {} cannot be read: it {}", path.string(),
                      read.problem);
    } else if (read.status == qtr::DataFileRead::Status::read) {
        try {
            recording = Recording::fromJSON(qtr::parseDataJSON<Json>(read.bytes));
        } catch (const std::exception& error) {
            QTR_LOG_ERROR(loggers::app(), "The note of an unfinished recording {} cannot be read: {}", path.string(),
                          error.what());
        }
    }
    noted_.reset();
    std::filesystem::remove(path, ec);
    auto history = places_.history ? places_.history() : nullptr;
    if (!recording || !history) return;
    const auto url = recording->url.url();
    if (!url || !url->isLocalFile()) return;
    const auto movie = url->toLocalFile().toStdString();
    if (const auto why = notTheNotedMovie(movie, *recording)) {
        QTR_LOG_INFO(loggers::app(), "The unfinished recording {} is not there ({}); nothing to add to the history",
                     movie, *why);
        return;
    }
    for (const auto& known : history->getState().recordings)
        if (known.url.url() == url) return;
    recording->requiresResoultion = false;
    recording->isAudioOnly = movieIsAudioOnly(movie);
    history->dispatch(RecordingHistoryAction(RecordingHistoryAction::AddRecording{*recording}));
    if (places_.saveHistory) places_.saveHistory(history->getState());
    QTR_LOG_WARNING(loggers::app(), "The recording {} {}; it is in the history", movie, why);
}

void UnfinishedRecordingNote::note(const std::string& path) {
    if (noted_ == path) return;
    // A note still there belongs to an earlier recording that was never stopped here.
    recover();
    Recording recording{qtr::BookmarkedURL(QUrl::fromLocalFile(QString::fromStdString(path))), std::chrono::system_clock::now()};
    try {
        const auto target = file();
        const auto bytes = recording.toJSON().dump(2);
        if (const auto problem = qtr::writeDataFile(target, bytes)) throw std::runtime_error(*problem);
        noted_ = path;
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not note the recording {} as under way: {}", path, error.what());
    }
}

void UnfinishedRecordingNote::forget(const Recording& recording) {
    const auto url = recording.url.url();
    if (!noted_ || !url || url->toLocalFile().toStdString() != *noted_) return;
    noted_.reset();
    std::error_code ec;
    try {
        std::filesystem::remove(file(), ec);
    } catch (const std::exception& error) {
        QTR_LOG_ERROR(loggers::app(), "Could not remove the note of the recording under way: {}", error.what());
    }
}

}  // namespace dovovo
