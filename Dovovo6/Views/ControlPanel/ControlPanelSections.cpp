#include "Dovovo6/Views/ControlPanel/ControlPanelSections.h"

#include <cmath>

#include <QDateTime>
#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Timer/TimerSettings.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRShared2/Timing/HostTime.h"
#include "QTRVideo2/Extensions/MediaExtensions.h"

namespace dovovo {

ControlPanelStatusLook controlPanelStatusLook(RecordingStatus status) {
    switch (status) {
        case RecordingStatus::notRecording: return {"circle", tint::gray, "Not Recording"};
        case RecordingStatus::waitingToStart: return {"timer.circle", tint::orange, "Waiting to Start"};
        case RecordingStatus::countdown: return {"ellipsis.circle.fill", tint::cyan, "Countdown"};
        case RecordingStatus::starting: return {"circle.circle.fill", tint::orange, "Starting"};
        case RecordingStatus::recording: return {"circle.circle.fill", tint::green, "Recording"};
        case RecordingStatus::paused: return {"pause.circle.fill", tint::yellow, "Paused"};
        case RecordingStatus::finishing: return {"recordingtape.circle", tint::cyan, "Finishing"};
    }
    return {};
}

std::string elapsedRecordingText(const V6VideoRecordingState& state, const MediaTime& hostNow) {
    return qtr::MediaTimeExtensions::hhmmssLabel(state.elapsedRecordingTime(hostNow));
}

namespace {
double toReferenceSeconds(Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count() - 978307200.0;
}
}  // namespace

std::vector<std::string> timerInfoTexts(const std::optional<Preset>& preset, const V6VideoRecordingState& state,
                                        ControlPanelParts parts, Date now, const MediaTime& hostNow) {
    std::vector<std::string> texts;
    if (!preset) return texts;
    const auto& timer = preset->renderSettings.timerSettings;
    const double nowSeconds = toReferenceSeconds(now);
    using TimeType = TimerInstruction::TimeType;
    const RecordingStatus status = state.recordingState;
    if (timer.start.type != TimeType::notSet && status == RecordingStatus::notRecording)
        texts.push_back("Starts " + timer.start.summary(true, nowSeconds));
    if (recordingActive(status)) {
        if (!parts.contains(ControlPanelParts::status())) texts.push_back(elapsedRecordingText(state, hostNow));
        if (state.automaticEndTime) {
            const QDateTime end = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(state.automaticEndTime->time_since_epoch()).count());
            const QDateTime today = QDateTime::fromMSecsSinceEpoch(
                std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count());
            if (end.date() == today.date())
                texts.push_back("Ends at " + qtr::dates::longTimeOnly(end));
            else
                texts.push_back("Ends " + qtr::dates::longDateAndTime(end));
        }
    } else if (timer.end.type != TimeType::notSet) {
        texts.push_back("Ends " + timer.end.summary(false, nowSeconds));
    }
    return texts;
}

std::string byteCountText(std::uint64_t bytes) {
    if (bytes == 0) return "Zero KB";
    if (bytes < 1000) return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
    const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    while (value >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes whole, megabytes with one decimal, larger units with two (dropping ".0"s).
    std::string text = unit == 0 ? fmt::format("{:.0f}", value)
                                 : unit == 1 ? fmt::format("{:.1f}", value) : fmt::format("{:.2f}", value);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text + " " + units[unit];
}

ControlPanelGridValues controlPanelGridValues(const Preset& preset, const V6VideoRecordingState& state,
                                              std::uint64_t sizeOfRecordingInBytes, std::int64_t freeSpaceOnDiskInBytes,
                                              const MediaTime& hostNow) {
    ControlPanelGridValues v;
    const auto& video = preset.renderSettings.videoSettings;
    v.outputSize = video.targetFrameSize().multiply(video.scaling()).descriptionWithAccuracy(0);
    const bool active = recordingActive(state.recordingState);
    v.recordingDuration = active ? elapsedRecordingText(state, hostNow) : "n/a";
    const double rate = video.targetFrameRate();
    v.frameRate = std::isfinite(rate) ? fmt::format("{}", static_cast<long long>(std::trunc(rate))) : "0";
    v.recordingSize = active ? byteCountText(sizeOfRecordingInBytes) : "n/a";
    v.freeSpace = freeSpaceOnDiskInBytes == 0 ? "..." : byteCountText(static_cast<std::uint64_t>(std::max<std::int64_t>(0, freeSpaceOnDiskInBytes)));
    return v;
}

bool controlPanelActionEnabled(RecordingRequest request, RecordingStatus status) {
    using S = RecordingStatus;
    switch (request) {
        case RecordingRequest::start: return status == S::notRecording || status == S::finishing;
        case RecordingRequest::stop: return status != S::notRecording && status != S::finishing;
        case RecordingRequest::pause: return status == S::countdown || status == S::starting || status == S::recording;
        case RecordingRequest::resume: return status == S::paused;
        case RecordingRequest::abort: return recordingActive(status);
    }
    return false;
}

ControlPanelArrangement controlPanelArrangement(ControlPanelParts parts, bool hasPreset) {
    ControlPanelArrangement a;
    a.emptyMessage = parts.isEmpty();
    a.statusLine = parts.contains(ControlPanelParts::status());
    a.timerLine = parts.contains(ControlPanelParts::timerInfo());
    const bool upper = a.statusLine || a.timerLine;
    const bool lower = parts.contains(ControlPanelParts::recordingInfo()) || parts.contains(ControlPanelParts::audioLevels()) ||
                       parts.contains(ControlPanelParts::recordingActions());
    a.spacer = upper && lower;
    a.grid = hasPreset;
    a.recordingInfoRows = hasPreset && parts.contains(ControlPanelParts::recordingInfo());
    a.audioLevelRow = hasPreset && parts.contains(ControlPanelParts::audioLevels());
    a.actionsRow = parts.contains(ControlPanelParts::recordingActions());
    a.gearInActionsRow = a.actionsRow;
    a.gearBeside = !a.actionsRow;
    return a;
}

ControlPanelAudioContribution::ControlPanelAudioContribution(const Dovovo6State& state,
                                                             const std::function<bool(const std::string&)>& deviceExists) {
    auto preset = state.presets.selectedPreset();
    if (!preset) return;
    for (const auto& layer : preset->layers) {
        const auto& type = layer.layerType();
        // A layer whose sound is off is not heard (the device may still be open and metered).
        if (!audio::audioEnabled(layer.state())) continue;
        if (type.isSCKit()) {
            scKitAudioIDs.push_back(layer.id.toString(QUuid::WithoutBraces).toUpper().toStdString());
        } else if (type.isAVFDevice()) {
            const auto id = layer.state().parameter("avDeviceID");
            if (id && deviceExists && deviceExists(*id)) micAudioIDs.push_back(*id);
        }
    }
}

ControlPanelParts storedControlPanelParts(const Preferences& preferences) {
    return ControlPanelParts{preferences.controlPanelViewMode()};
}

void storeControlPanelParts(Preferences& preferences, ControlPanelParts parts) {
    preferences.setControlPanelViewMode(parts.rawValue);
}

}  // namespace dovovo
