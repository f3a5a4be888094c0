// The six change hashes the synchroniser compares before and after a change of a layer.
#include <atomic>

#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {
bool showSelfInRecording() { return PresetLayer::showSelfInRecordingDefault(); }

std::vector<qtr::Screen> systemScreens() { return qtr::Screen::screens(); }

// The screens a layer's display is looked up among: asked only when it names one.
std::vector<qtr::Screen> screensFor(const InputSpecificationState& s, const ScreensQuery& screens) {
    if (!screens || s.parameters().count("screen") == 0) return {};
    return screens();
}

// The hashes read the displays attached now (a layer's "screen") and the capture devices
// present now (camera and microphone layers), so a layer naming either is hashed anew.
bool hashesReadTheMachine(const InputSpecificationState& s) {
    return s.layerType().isAVFDevice() || s.parameters().count("screen") != 0;
}

std::atomic<std::uint64_t> hashingsMade{0};

// The display the layer names, decoded once from its parameters.
std::optional<qtr::ScreenInfo> displayInfo(const InputSpecificationState& s) {
    return s.parameters().count("screen") ? sckit::decodeScreenInfo(s) : std::nullopt;
}

std::optional<qtr::Screen> resolvedDisplay(const std::optional<qtr::ScreenInfo>& info, const std::vector<qtr::Screen>& screens) {
    return info ? qtr::Screen::findScreenMatchingInfo(screens, *info) : std::nullopt;
}
}  // namespace

// What the stored hashes were computed from. What they read of the machine is kept as read
// then (the display found for the layer's, whether its devices bring sound), with the
// layer's display as decoded, so that telling whether the machine changed decodes nothing.
struct PresetLayer::ChangeHashInputs {
    Parameters parameters;
    LayerType layerType;
    std::int64_t order = 0;
    bool inGesture = false;
    std::uint64_t transformHash = 0;
    bool showSelfInRecording = false;
    std::map<ChangeDetectionIdentifiers, std::int64_t> hashes;
    std::optional<qtr::ScreenInfo> displayInfo;
    std::int64_t displayDigest = 0;
    bool producesAudio = false;
};

bool PresetLayer::showSelfInRecordingDefault() {
    return qtr::UserDefaults::standard().boolForKey("showSelfInRecording");
}

bool PresetLayer::changeDetectionHashesCurrent(bool showSelfInRecording, const ScreensQuery& screens,
                                               const CaptureDeviceDirectory& devices) const {
    const auto* inputs = changeHashInputs_.get();
    if (!inputs) return false;
    const auto& s = state();
    // The cheap comparisons first; the parameters last.
    const bool sameInputs =
        inputs->showSelfInRecording == showSelfInRecording && inputs->order == order &&
        inputs->inGesture == (uiState.isInDrag || uiState.isInResize) && inputs->hashes == hashes &&
        inputs->transformHash == static_cast<std::uint64_t>(transform.hashValue()) &&
        inputs->layerType == s.layerType() && inputs->parameters == s.parameters();
    if (!sameInputs) return false;
    if (!hashesReadTheMachine(s)) return true;
    // The same parameters, so the same display to look up: what the machine has now (its
    // displays, its devices) is read again, the rest of the hashes not.
    return change_hashes::displayDigest(resolvedDisplay(inputs->displayInfo, screensFor(s, screens))) ==
               inputs->displayDigest &&
           change_hashes::producesAudio(s, devices) == inputs->producesAudio;
}

std::uint64_t PresetLayer::changeHashingsMade() { return hashingsMade.load(std::memory_order_relaxed); }

std::int64_t PresetLayer::changeHash(ChangeDetectionIdentifiers identifier, const CaptureDeviceDirectory& devices) const {
    return changeHash(identifier, systemScreens, devices);
}

std::int64_t PresetLayer::changeHash(ChangeDetectionIdentifiers identifier, const ScreensQuery& screensQuery,
                                     const CaptureDeviceDirectory& devices) const {
    using namespace change_hashes;
    const auto& s = state();
    const auto screens = screensFor(s, screensQuery);
    const bool inGesture = uiState.isInDrag || uiState.isInResize;
    auto h = qtr::Hasher::processSeeded();
    switch (identifier) {
        case ChangeDetectionIdentifiers::affectsSource:
            h.combine(sourceHash(s, screens));
            h.combine(showSelfInRecording());
            break;
        case ChangeDetectionIdentifiers::affectsSCKitAudio: h.combine(scKitAudioHash(s, screens, devices)); break;
        case ChangeDetectionIdentifiers::audioVolumeOrMix: h.combine(audioVolumeOrMixHash(s, screens, devices)); break;
        case ChangeDetectionIdentifiers::requiresRelayout:
            h.combine(order);
            h.combine(inGesture);
            h.combine(layoutHash(s, screens));
            h.combine(static_cast<std::uint64_t>(transform.hashValue()));
            break;
        case ChangeDetectionIdentifiers::requiresRepaint:
            h.combine(changeHash(ChangeDetectionIdentifiers::requiresRelayout, screensQuery, devices));
            h.combine(inGesture);
            h.combine(propertiesHash(s, screens));
            h.combine(static_cast<std::uint64_t>(transform.hashValue()));
            break;
        case ChangeDetectionIdentifiers::connectionChange: h.combine(connectionHash(s, screens)); break;
    }
    return h.finalize();
}

void PresetLayer::updateChangeDetectionHashes(const CaptureDeviceDirectory& devices) {
    updateChangeDetectionHashes(showSelfInRecording(), systemScreens, devices);
}

void PresetLayer::updateChangeDetectionHashes(bool showSelf, const ScreensQuery& screens,
                                              const CaptureDeviceDirectory& devices) {
    const auto& s = state();
    auto info = displayInfo(s);
    const auto display = resolvedDisplay(info, screensFor(s, screens));
    hashes = hashesFor(showSelf, display, devices);
    changeHashInputs_ = std::make_shared<const ChangeHashInputs>(ChangeHashInputs{
        s.parameters(), s.layerType(), order, uiState.isInDrag || uiState.isInResize,
        static_cast<std::uint64_t>(transform.hashValue()), showSelf, hashes, std::move(info),
        change_hashes::displayDigest(display), change_hashes::producesAudio(s, devices)});
}

std::map<ChangeDetectionIdentifiers, std::int64_t> PresetLayer::freshChangeDetectionHashes(
    bool showSelf, const ScreensQuery& screens, const CaptureDeviceDirectory& devices) const {
    const auto& s = state();
    return hashesFor(showSelf, resolvedDisplay(displayInfo(s), screensFor(s, screens)), devices);
}

std::map<ChangeDetectionIdentifiers, std::int64_t> PresetLayer::hashesFor(bool showSelf,
                                                                          const std::optional<qtr::Screen>& display,
                                                                          const CaptureDeviceDirectory& devices) const {
    // The values changeHash gives, with the repaint hash reusing the relayout one.
    using Id = ChangeDetectionIdentifiers;
    hashingsMade.fetch_add(1, std::memory_order_relaxed);
    const auto digests = change_hashes::digests(state(), display, devices);
    const bool inGesture = uiState.isInDrag || uiState.isInResize;
    const auto transformHash = static_cast<std::uint64_t>(transform.hashValue());
    auto finalized = [](auto feed) {
        auto h = qtr::Hasher::processSeeded();
        feed(h);
        return h.finalize();
    };
    std::map<Id, std::int64_t> out;
    out[Id::affectsSource] = finalized([&](qtr::Hasher& h) {
        h.combine(digests.source);
        h.combine(showSelf);
    });
    out[Id::affectsSCKitAudio] = finalized([&](qtr::Hasher& h) { h.combine(digests.scKitAudio); });
    out[Id::audioVolumeOrMix] = finalized([&](qtr::Hasher& h) { h.combine(digests.audioVolumeOrMix); });
    const std::int64_t relayout = finalized([&](qtr::Hasher& h) {
        h.combine(order);
        h.combine(inGesture);
        h.combine(digests.layout);
        h.combine(transformHash);
    });
    out[Id::requiresRelayout] = relayout;
    out[Id::requiresRepaint] = finalized([&](qtr::Hasher& h) {
        h.combine(relayout);
        h.combine(inGesture);
        h.combine(digests.properties);
        h.combine(transformHash);
    });
    out[Id::connectionChange] = finalized([&](qtr::Hasher& h) { h.combine(digests.connection); });
    return out;
}

}  // namespace dovovo
