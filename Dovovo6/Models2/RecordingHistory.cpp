#include "Dovovo6/Models2/RecordingHistory.h"

#include <cmath>

#include <sys/stat.h>

#include <QFile>
#include <fmt/format.h>

#include "QTRShared2/Extensions/FileManager.h"
#include "platform/media/MovieProbe.h"

namespace dovovo {

namespace {
constexpr double kReferenceDate = coding::kSecondsFrom1970To2001;

double secondsSince2001(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDate;
}
// None for a moment the clock cannot hold (about the years 1678 to 2261 for nanosecond
// ticks): converting it would overflow the clock's integer count.
std::optional<std::chrono::system_clock::time_point> fromSecondsSince2001(double s) {
    using Ticks = std::chrono::system_clock::duration;
    const double ticks = std::chrono::duration<double, Ticks::period>(std::chrono::duration<double>(s + kReferenceDate)).count();
    // 2^63 is exactly a double; every double strictly inside (-2^63, 2^63) truncates to a
    // value the 64-bit count holds.
    const double limit = std::ldexp(1.0, 63);
    if (!std::isfinite(ticks) || !(ticks > -limit && ticks < limit)) return std::nullopt;
    return std::chrono::system_clock::time_point(Ticks(static_cast<Ticks::rep>(ticks)));
}
}  // namespace

Json Recording::toJSON() const {
    Json o = Json::object();
    o["url"] = Json::parse(url.toJSON().dump());
    o["date"] = secondsSince2001(date);
    o["isAudioOnly"] = isAudioOnly;
    if (!problem.empty()) o["problem"] = problem;
    return o;
}

Recording Recording::fromJSON(const Json& value) {
    coding::requireObject(value, "Recording");
    Recording r;
    try {
        r.url = qtr::BookmarkedURL::fromJSON(nlohmann::json::parse(coding::required(value, "url").dump()));
    } catch (const ModelDecodingError&) {
        throw;
    } catch (const std::exception& error) {
        throw ModelDecodingError("Recording.url", error.what());
    }
    const double seconds = coding::readFiniteNumber(value, "date");
    const auto date = fromSecondsSince2001(seconds);
    if (!date)
        throw ModelDecodingError("date", fmt::format("dataCorrupted: {} seconds from 2001 is not a date the clock can hold",
                                                     seconds));
    r.date = *date;
    // An entry written before the flag existed has it worked out after loading; a null
    // flag reads as false and needs nothing more.
    if (!value.contains("isAudioOnly")) {
        r.isAudioOnly = false;
        r.requiresResoultion = true;
    } else if (value["isAudioOnly"].is_null()) {
        r.isAudioOnly = false;
    } else {
        r.isAudioOnly = coding::readBool(value, "isAudioOnly");
    }
    // A note of what went wrong is shown, never acted on: anything but text reads as none.
    if (auto it = value.find("problem"); it != value.end() && it->is_string()) r.problem = it->get<std::string>();
    return r;
}

bool Recording::fileIsThere() const {
    const auto location = url.url();
    if (!location || !location->isLocalFile()) return false;
    // The name itself, not what a link there leads to: a link, a folder or a device put in
    // the movie's place is not the recording, and is neither opened nor trashed as it.
    struct stat st {};
    return ::lstat(QFile::encodeName(location->toLocalFile()).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Recording::fileIsAvailable() const { return fileIsThere() && !qtr::FileManager::isURLInTrash(*url.url()); }

Recording Recording::make(const QUrl& file, bool isAudioOnly, std::chrono::system_clock::time_point date) {
    Recording r;
    r.url = qtr::BookmarkedURL(file);
    r.date = date;
    r.requiresResoultion = false;
    r.isAudioOnly = isAudioOnly;
    return r;
}

std::string RecordingHistory::description() const { return "#" + std::to_string(recordings.size()) + " recordings"; }

Json RecordingHistory::toJSON() const {
    Json list = Json::array();
    for (const auto& r : recordings) list.push_back(r.toJSON());
    Json o = Json::object();
    o["recordings"] = std::move(list);
    return o;
}

RecordingHistory RecordingHistory::fromJSON(const Json& value) {
    coding::requireObject(value, "RecordingHistory");
    const auto& list = coding::required(value, "recordings");
    if (!list.is_array()) throw ModelDecodingError("RecordingHistory.recordings", "not an array");
    RecordingHistory h;
    for (std::size_t i = 0; i < list.size(); ++i)
        h.recordings.push_back(coding::at(fmt::format("recordings[{}]", i), [&] { return Recording::fromJSON(list[i]); }));
    return h;
}

std::string RecordingHistoryAction::description() const {
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, ReplaceWith>)
                return "RecordingHistoryAction.replaceWith(" + std::to_string(c.state.recordings.size()) + " recordings)";
            else if constexpr (std::is_same_v<T, AddRecording>)
                return "RecordingHistoryAction.addRecording(" + c.recording.url.url().value_or(QUrl()).toString().toStdString() + ")";
            else if constexpr (std::is_same_v<T, RemoveRecording>)
                return "RecordingHistoryAction.removeRecording(" + c.recording.url.url().value_or(QUrl()).toString().toStdString() + ")";
            else if constexpr (std::is_same_v<T, ClearMissing>)
                return "RecordingHistoryAction.clearMissing";
            else
                return "RecordingHistoryAction.clearAll";
        },
        action);
}

RecordingHistory recordingHistoryReducer(const Action& action, const RecordingHistory& state) {
    const auto* a = actionAs<RecordingHistoryAction>(action);
    if (!a) return state;
    RecordingHistory next = state;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, RecordingHistoryAction::ReplaceWith>) {
                next = c.state;
            } else if constexpr (std::is_same_v<T, RecordingHistoryAction::AddRecording>) {
                next.recordings.push_back(c.recording);
            } else if constexpr (std::is_same_v<T, RecordingHistoryAction::RemoveRecording>) {
                // Every entry of the same file, whatever its date or flags.
                const auto location = c.recording.url.url();
                std::erase_if(next.recordings, [&](const Recording& r) { return r.url.url() == location; });
            } else if constexpr (std::is_same_v<T, RecordingHistoryAction::ClearMissing>) {
                std::erase_if(next.recordings, [](const Recording& r) { return !r.fileIsAvailable(); });
            } else {
                next.recordings.clear();
            }
        },
        a->action);
    return next;
}

bool movieIsAudioOnly(const std::string& path) {
    std::string error;
    const auto tracks = qtr::platform::probeMovieTracks(path, error);
    return tracks && !tracks->hasVideo();
}

std::optional<bool> mediaFileIsAudioOnly(const std::string& path, std::string& error) {
    const auto tracks = qtr::platform::probeMovieTracks(path, error);
    if (!tracks) return std::nullopt;
    if (tracks->videoTracks == 0 && tracks->audioTracks == 0) {
        error = "no audio or video track";
        return std::nullopt;
    }
    return !tracks->hasVideo();
}

}  // namespace dovovo
