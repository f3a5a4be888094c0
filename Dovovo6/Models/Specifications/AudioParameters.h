// The audio settings of a layer ("audioEnabled", "audioVolume", "audioMonitoringOption"),
// what one screen-capture layer contributes to captured sound, and the fold of all
// contributions into one audio reconfiguration for the screen-capture streams.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRAudio2/Mixer/MonitoringOptions.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

namespace audio {
// "audioEnabled" read as a flag.
DOVOVO6_EXPORT bool audioEnabled(const InputSpecificationState& s);
// "audioVolume"; 0 when missing or unreadable.
DOVOVO6_EXPORT double audioVolume(const InputSpecificationState& s);
// Stored clamped to 0...2; a non-finite value is refused (the entry is left as it was).
DOVOVO6_EXPORT void setAudioVolume(InputSpecificationState& s, double volume);
// 0...3 give their option; anything else `notHeard`.
DOVOVO6_EXPORT qtr::MonitoringOptions audioMonitoringOption(const InputSpecificationState& s);
// The stored volume while "audioEnabled" is "true", else 0.
DOVOVO6_EXPORT double effectiveAudioVolume(const InputSpecificationState& s);
// "audioEnabled" and "enabled" both "true".
DOVOVO6_EXPORT bool hasActiveAudio(const InputSpecificationState& s);
inline bool hasActiveAudio(const InputSpecification& spec) { return hasActiveAudio(spec.state()); }
// "audioVolume" x 100; 0 when missing or unreadable.
DOVOVO6_EXPORT double audioVolumePercent(const InputSpecification& spec);
}  // namespace audio

// The sound a screen-capture layer brings: a whole display, a set of applications, or none.
class DOVOVO6_EXPORT SCKitAudioContributorSpec {
public:
    enum class Case { display, applicationIds, none };

    static SCKitAudioContributorSpec display(qtr::Screen screen) { return {Case::display, std::move(screen), {}}; }
    static SCKitAudioContributorSpec applicationIds(std::set<std::string> ids) {
        return {Case::applicationIds, {}, std::move(ids)};
    }
    static SCKitAudioContributorSpec none() { return {Case::none, {}, {}}; }

    Case kind() const { return case_; }
    const qtr::Screen& screen() const { return screen_; }  // meaningful for `display`
    const std::set<std::string>& ids() const { return ids_; }  // meaningful for `applicationIds`

    friend DOVOVO6_EXPORT bool operator==(const SCKitAudioContributorSpec& a, const SCKitAudioContributorSpec& b);
    void hashInto(qtr::Hasher& hasher) const;
    // "D: <screen name>", "Apps: [\"a\", \"b\"]", "None".
    std::string description() const;

private:
    SCKitAudioContributorSpec(Case c, qtr::Screen screen, std::set<std::string> ids)
        : case_(c), screen_(std::move(screen)), ids_(std::move(ids)) {}
    Case case_;
    qtr::Screen screen_;
    std::set<std::string> ids_;
};

// One reconfiguration of captured sound: the whole sound of some displays, or the sound of
// some applications.
struct DOVOVO6_EXPORT AudioReconfigurationResponse {
    bool recordAllAudio = false;
    std::vector<qtr::Screen> displays;  // a set: each screen once, in the order first asked for
    std::set<std::string> applicationIDs;

    friend bool operator==(const AudioReconfigurationResponse&, const AudioReconfigurationResponse&) = default;
    // "Record All Audio: false[, Displays: [...]][, Apps: [...]]"
    std::string description() const;
};

std::string setText(const std::set<std::string>& ids);  // ["a", "b"]

// Folds contributions: any display wins (the sound of a display includes its applications);
// otherwise the union of the applications. Each contributor is asked again in the second
// pass, as a layer's contribution follows the screens connected at that moment.
template <class Contributors>
AudioReconfigurationResponse foldAudioContributions(const Contributors& contributors) {
    AudioReconfigurationResponse response;
    for (const auto& c : contributors) {
        auto spec = c.audioContribution();
        if (spec.kind() != SCKitAudioContributorSpec::Case::display) continue;
        bool known = false;
        for (const auto& d : response.displays) known = known || d == spec.screen();
        if (!known) response.displays.push_back(spec.screen());
    }
    if (!response.displays.empty()) {
        response.recordAllAudio = true;
        return response;
    }
    for (const auto& c : contributors) {
        auto spec = c.audioContribution();
        if (spec.kind() == SCKitAudioContributorSpec::Case::applicationIds)
            response.applicationIDs.insert(spec.ids().begin(), spec.ids().end());
    }
    return response;
}

// The queue on which every screen-capture stream is created, configured, started and
// stopped, and on which captured sound is resolved: "com.dovovo.SCKitStreamActor" of `actors`.
DOVOVO6_EXPORT qtr::SerialQueue& scKitStreamActor(qtr::ActorFactory& actors);

// Resolves contributions on the screen-capture stream queue. The application keeps one
// shared resolver; stream owners may make their own.
class DOVOVO6_EXPORT SCKitAudioStreamResolver {
public:
    SCKitAudioStreamResolver();
    static SCKitAudioStreamResolver& shared();
    const QUuid& id() const { return id_; }

    // On the stream queue of `actors` (the caller's factory).
    template <class Contributor>
    qtr::Task<AudioReconfigurationResponse> audioReconfigurationResponse(std::vector<Contributor> contributors,
                                                                         qtr::ActorFactory& actors) {
        co_await qtr::on(scKitStreamActor(actors));
        co_return foldAudioContributions(contributors);
    }

private:
    QUuid id_;
};

// The audio part of a screen-capture stream's configuration: the application's standard
// format (two channels at 48 kHz) and whether sound is captured at all.
struct DOVOVO6_EXPORT CaptureAudioConfiguration {
    int channelCount = 0;
    int sampleRate = 0;
    bool capturesAudio = false;
    bool excludesCurrentProcessAudio = false;

    void configureAudio(bool captures, bool excludesCurrentProcess);
};

}  // namespace dovovo
