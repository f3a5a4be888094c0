// How the simple-mode panels see the selected preset: its three managed layers ("Display",
// "Camera", "Audio Input") as capture-panel projections, the store and a copy of the
// preset. The observable follows every state but publishes only when the preset's
// identifier, one of the three projections or the store changes, at most once per 10 ms
// (newest wins); an edit of any other layer publishes nothing. Whatever needs the preset as
// the store holds it now asks presetInStore(value).
//
//   auto layers = simpleLayersForSelectedPresetObservable(store);
//   if (const auto& l = layers->current(); l && l->camera) ...
//
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {

// One capture layer as the simple-mode rows read it.
struct SimpleCaptureProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> presetID;
    std::optional<QUuid> layerID;
    PresetLayer layer;
    bool sckitAudioEnabled = false;       // the preset's shared application-audio switch
    bool hasSCKitPermission = true;       // screen capture needs no grant on this desktop
    bool hasCameraPermission = true;      // false once a camera was refused
    bool hasMicrophonePermission = true;  // false once a microphone was refused
    bool audioEnabled = false;            // "audioEnabled" and "enabled" both "true"
    bool clickAnimations = false;

    SimpleCaptureProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);
    friend DOVOVO6_EXPORT bool operator==(const SimpleCaptureProjection& a, const SimpleCaptureProjection& b);
    void hashInto(qtr::Hasher& hasher) const;
};

// The projection of layer `layerID` of the selected preset as the store holds it, kept up
// to date (10 ms); nothing while that layer is not there. `scheduler` gives the throttle its
// clock and timers (none: the main queue's, with the host clock).
std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> simpleCaptureProjectionObservable(
    Dovovo6Store& store, const QUuid& layerID, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);
// The same for the selected preset's first layer of this exact name.
std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> simpleCaptureProjectionObservable(
    Dovovo6Store& store, const std::string& simpleLayerNamed, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);

struct DOVOVO6_EXPORT SimpleLayersForSelectedPreset {
    std::optional<SimpleCaptureProjection> screen;
    std::optional<SimpleCaptureProjection> camera;
    std::optional<SimpleCaptureProjection> audio;
    Dovovo6Store* store = nullptr;
    Preset preset;
    // Follows the "Display" layer live; holds nothing (and never changes) without one.
    std::shared_ptr<ObservableValue<std::optional<SimpleCaptureProjection>>> screenObservable;
    std::optional<QUuid> presetID;

    SimpleLayersForSelectedPreset(Dovovo6Store& store, const Preset& preset);
    // Compares the preset's identifier, the three projections and the store only.
    friend DOVOVO6_EXPORT bool operator==(const SimpleLayersForSelectedPreset& a, const SimpleLayersForSelectedPreset& b);
    std::int64_t hashValue() const;

    // The value for one state: nothing without a selected preset in the list.
    static std::optional<SimpleLayersForSelectedPreset> make(Dovovo6Store& store, const Dovovo6State& state);
};

// `throttleMilliseconds` 0 publishes every changed value at once (benchmarks, tests);
// `scheduler` as above.
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<std::optional<SimpleLayersForSelectedPreset>>> simpleLayersForSelectedPresetObservable(
    Dovovo6Store& store, int throttleMilliseconds = 10, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);

}  // namespace dovovo
