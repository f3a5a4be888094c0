#include "Dovovo6/App/RecordingHistory.h"

#include <cmath>

#include <QProcess>
#include <fmt/format.h>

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
