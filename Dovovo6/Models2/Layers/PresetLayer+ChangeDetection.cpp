// The six change hashes the synchroniser compares before and after a change of a layer.
#include "Dovovo6/Models/Specifications/InputSpecificationHashes.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace dovovo {

namespace {
bool showSelfInRecording() { return qtr::UserDefaults::standard().boolForKey("showSelfInRecording"); }
}  // namespace

std::int64_t PresetLayer::changeHash(ChangeDetectionIdentifiers identifier) const {
    using namespace change_hashes;
    const auto& s = state();
    const bool inGesture = uiState.isInDrag || uiState.isInResize;
    auto h = qtr::Hasher::processSeeded();
    switch (identifier) {
        case ChangeDetectionIdentifiers::affectsSource:
            h.combine(sourceHash(s));
            h.combine(showSelfInRecording());
            break;
        case ChangeDetectionIdentifiers::affectsSCKitAudio: h.combine(scKitAudioHash(s)); break;
        case ChangeDetectionIdentifiers::audioVolumeOrMix: h.combine(audioVolumeOrMixHash(s)); break;
        case ChangeDetectionIdentifiers::requiresRelayout:
            h.combine(order);
            h.combine(inGesture);
            h.combine(layoutHash(s));
            h.combine(static_cast<std::uint64_t>(transform.hashValue()));
            break;
        case ChangeDetectionIdentifiers::requiresRepaint:
            h.combine(changeHash(ChangeDetectionIdentifiers::requiresRelayout));
            h.combine(inGesture);
            h.combine(propertiesHash(s));
            h.combine(static_cast<std::uint64_t>(transform.hashValue()));
            break;
        case ChangeDetectionIdentifiers::connectionChange: h.combine(connectionHash(s)); break;
    }
    return h.finalize();
}

void PresetLayer::updateChangeDetectionHashes() {
    // The values changeHash gives, with the repaint hash reusing the relayout one: the
    // reducer renews every layer's six hashes on each preset action.
    using namespace change_hashes;
    using Id = ChangeDetectionIdentifiers;
    const auto& s = state();
    const bool inGesture = uiState.isInDrag || uiState.isInResize;
    const auto transformHash = static_cast<std::uint64_t>(transform.hashValue());
    auto finalized = [](auto feed) {
        auto h = qtr::Hasher::processSeeded();
        feed(h);
        return h.finalize();
    };
    hashes[Id::affectsSource] = finalized([&](qtr::Hasher& h) {
        h.combine(sourceHash(s));
        h.combine(showSelfInRecording());
    });
    hashes[Id::affectsSCKitAudio] = finalized([&](qtr::Hasher& h) { h.combine(scKitAudioHash(s)); });
    hashes[Id::audioVolumeOrMix] = finalized([&](qtr::Hasher& h) { h.combine(audioVolumeOrMixHash(s)); });
    const std::int64_t relayout = finalized([&](qtr::Hasher& h) {
        h.combine(order);
        h.combine(inGesture);
        h.combine(layoutHash(s));
        h.combine(transformHash);
    });
    hashes[Id::requiresRelayout] = relayout;
    hashes[Id::requiresRepaint] = finalized([&](qtr::Hasher& h) {
        h.combine(relayout);
        h.combine(inGesture);
        h.combine(propertiesHash(s));
        h.combine(transformHash);
    });
    hashes[Id::connectionChange] = finalized([&](qtr::Hasher& h) { h.combine(connectionHash(s)); });
}

}  // namespace dovovo
