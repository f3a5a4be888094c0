#include "Dovovo6/App/RecordingHistory.h"

#include <QProcess>

namespace dovovo {

namespace {
constexpr double kReferenceDate = coding::kSecondsFrom1970To2001;

double secondsSince2001(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDate;
}
std::chrono::system_clock::time_point fromSecondsSince2001(double s) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s + kReferenceDate)));
}
}  // namespace

Json Recording::toJSON() const {
    Json o = Json::object();
    o["url"] = Json::parse(url.toJSON().dump());
    o["date"] = secondsSince2001(date);
    o["isAudioOnly"] = isAudioOnly;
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
    r.date = fromSecondsSince2001(coding::readFiniteNumber(value, "date"));
    r.isAudioOnly = coding::readBool(value, "isAudioOnly");
    r.requiresResoultion = true;
    return r;
}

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
    for (const auto& item : list) h.recordings.push_back(Recording::fromJSON(item));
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
            else
                return "RecordingHistoryAction.removeRecording(" + c.recording.url.url().value_or(QUrl()).toString().toStdString() + ")";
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
            } else {
                std::erase_if(next.recordings, [&](const Recording& r) { return r == c.recording; });
            }
        },
        a->action);
    return next;
}

bool movieIsAudioOnly(const std::string& path) {
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "stream=index", "-of", "csv=p=0",
                            QString::fromStdString(path)});
    if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return false;
    return probe.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace dovovo
