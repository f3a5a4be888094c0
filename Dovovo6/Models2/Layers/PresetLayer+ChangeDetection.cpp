// The six change hashes the synchroniser compares before and after a change of a layer.
#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"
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
}  // namespace

struct PresetLayer::ChangeHashInputs {
    Parameters parameters;
    LayerType layerType;
    std::int64_t order = 0;
    bool inGesture = false;
    std::uint64_t transformHash = 0;
    bool showSelfInRecording = false;
    std::map<ChangeDetectionIdentifiers, std::int64_t> hashes;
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
    // What the machine has now (its displays, its devices) is only known by hashing again.
    return sameInputs && (!hashesReadTheMachine(s) || freshChangeDetectionHashes(showSelfInRecording, screens, devices) == hashes);
}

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
    hashes = freshChangeDetectionHashes(showSelf, screens, devices);
    const auto& s = state();
    changeHashInputs_ = std::make_shared<const ChangeHashInputs>(
        ChangeHashInputs{s.parameters(), s.layerType(), order, uiState.isInDrag || uiState.isInResize,
                         static_cast<std::uint64_t>(transform.hashValue()), showSelf, hashes});
}

std::map<ChangeDetectionIdentifiers, std::int64_t> PresetLayer::freshChangeDetectionHashes(
    bool showSelf, const ScreensQuery& screensQuery, const CaptureDeviceDirectory& devices) const {
    // The values changeHash gives, with the repaint hash reusing the relayout one.
    using namespace change_hashes;
    using Id = ChangeDetectionIdentifiers;
    const auto& s = state();
    const auto screens = screensFor(s, screensQuery);
    const bool inGesture = uiState.isInDrag || uiState.isInResize;
    const auto transformHash = static_cast<std::uint64_t>(transform.hashValue());
    auto finalized = [](auto feed) {
        auto h = qtr::Hasher::processSeeded();
        feed(h);
        return h.finalize();
    };
    std::map<Id, std::int64_t> out;
    out[Id::affectsSource] = finalized([&](qtr::Hasher& h) {
        h.combine(sourceHash(s, screens));
        h.combine(showSelf);
    });
    out[Id::affectsSCKitAudio] = finalized([&](qtr::Hasher& h) { h.combine(scKitAudioHash(s, screens, devices)); });
    out[Id::audioVolumeOrMix] = finalized([&](qtr::Hasher& h) { h.combine(audioVolumeOrMixHash(s, screens, devices)); });
    const std::int64_t relayout = finalized([&](qtr::Hasher& h) {
        h.combine(order);
        h.combine(inGesture);
        h.combine(layoutHash(s, screens));
        h.combine(transformHash);
    });
    out[Id::requiresRelayout] = relayout;
    out[Id::requiresRepaint] = finalized([&](qtr::Hasher& h) {
        h.combine(relayout);
        h.combine(inGesture);
        h.combine(propertiesHash(s, screens));
        h.combine(transformHash);
    });
    out[Id::connectionChange] = finalized([&](qtr::Hasher& h) { h.combine(connectionHash(s, screens)); });
    return out;
}

}  // namespace dovovo
