#include "Dovovo6/App/UnfinishedRecordingNote.h"

#include "Dovovo6/App/StorePersistence.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/DataFiles.h"

namespace dovovo {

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
    if (!std::filesystem::exists(movie, ec) || std::filesystem::file_size(movie, ec) == 0 || ec) {
        QTR_LOG_INFO(loggers::app(), "The unfinished recording {} is gone; nothing to add to the history", movie);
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
