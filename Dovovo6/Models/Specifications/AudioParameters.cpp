#include "Dovovo6/Models/Specifications/AudioParameters.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRVideo2/Writing/AudioFormat.h"

namespace dovovo {

namespace audio {

bool audioEnabled(const InputSpecificationState& s) { return s.boolParameter("audioEnabled"); }

double audioVolume(const InputSpecificationState& s) { return s.doubleParameter("audioVolume").value_or(0); }

void setAudioVolume(InputSpecificationState& s, double volume) {
    if (!std::isfinite(volume)) return;
    s.setDoubleParameter("audioVolume", std::clamp(volume, 0.0, 2.0));
}

qtr::MonitoringOptions audioMonitoringOption(const InputSpecificationState& s) {
    auto raw = s.integerParameter("audioMonitoringOption");
    if (!raw) return qtr::MonitoringOptions::notHeard;
    return qtr::monitoringOptionsFromRawValue(*raw).value_or(qtr::MonitoringOptions::notHeard);
}

double effectiveAudioVolume(const InputSpecificationState& s) { return audioEnabled(s) ? audioVolume(s) : 0.0; }

bool hasActiveAudio(const InputSpecificationState& s) {
    return s.boolParameter("audioEnabled") && s.boolParameter("enabled");
}

double audioVolumePercent(const InputSpecification& spec) { return audioVolume(spec.state()) * 100.0; }

}  // namespace audio

bool operator==(const SCKitAudioContributorSpec& a, const SCKitAudioContributorSpec& b) {
    if (a.case_ != b.case_) return false;
    switch (a.case_) {
        case SCKitAudioContributorSpec::Case::display: return a.screen_ == b.screen_;
        case SCKitAudioContributorSpec::Case::applicationIds: return a.ids_ == b.ids_;
        case SCKitAudioContributorSpec::Case::none: return true;
    }
    return false;
}

void SCKitAudioContributorSpec::hashInto(qtr::Hasher& hasher) const {
    switch (case_) {
        case Case::display:
            hasher.combine(std::uint64_t{1});
            hasher.combine(std::uint64_t{screen_.displayID()});
            hasher.combine(std::string_view(screen_.displayName()));
            break;
        case Case::applicationIds:
            hasher.combine(std::uint64_t{2});
            hasher.combine(static_cast<std::uint64_t>(ids_.size()));
            for (const auto& id : ids_) hasher.combine(std::string_view(id));
            break;
        case Case::none: hasher.combine(std::uint64_t{0}); break;
    }
}

std::string setText(const std::set<std::string>& ids) {
    std::string text = "[";
    bool first = true;
    for (const auto& id : ids) {
        if (!first) text += ", ";
        first = false;
        text += "\"" + id + "\"";
    }
    return text + "]";
}

std::string SCKitAudioContributorSpec::description() const {
    switch (case_) {
        case Case::display: return "D: " + screen_.displayName();
        case Case::applicationIds: return "Apps: " + setText(ids_);
        case Case::none: return "None";
    }
    return "None";
}

std::string AudioReconfigurationResponse::description() const {
    std::string text = std::string("Record All Audio: ") + (recordAllAudio ? "true" : "false");
    if (!displays.empty()) {
        text += ", Displays: [";
        for (std::size_t i = 0; i < displays.size(); ++i)
            text += (i ? ", " : "") + displays[i].humanReadableDescription();
        text += "]";
    }
    if (!applicationIDs.empty()) text += ", Apps: " + setText(applicationIDs);
    return text;
}

qtr::SerialQueue& scKitStreamActor(qtr::ActorFactory& actors) {
    return actors.actor("com.dovovo.SCKitStreamActor");
}

SCKitAudioStreamResolver::SCKitAudioStreamResolver() : id_(QUuid::createUuid()) {}

SCKitAudioStreamResolver& SCKitAudioStreamResolver::shared() {
    static SCKitAudioStreamResolver resolver;
    return resolver;
}

void CaptureAudioConfiguration::configureAudio(bool captures, bool excludesCurrentProcess) {
    const auto format = qtr::AudioFormat::twoChannel48kStandardFormat();
    channelCount = static_cast<int>(format.channelCount());
    sampleRate = static_cast<int>(format.sampleRate());
    capturesAudio = captures;
    excludesCurrentProcessAudio = excludesCurrentProcess;
}

}  // namespace dovovo
