// What the capture panel and its pickers read of one layer: its capture switches, its
// recorded permission answers and its click-animation settings, computed from the selected
// preset and the layer. A plain value that compares field by field (its store by
// identity), so a panel redraws only when something it shows changed; any change of the
// layer (its position too) makes a new value.
//
//   auto projection = scKitPropsObservable(store, layerID);        // 10 ms, newest wins
//   if (auto p = projection->current()) if (auto layer = findLayer(*p)) ...
//
// Views never write it: they edit the layer through the store. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models/Specifications/ClickAnimationSettings.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"
#include "QTRVideo2/Capture2/PickerResult.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace dovovo {

struct DOVOVO6_EXPORT SCKitPropsProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> layerID;
    PresetLayer layer;
    bool layerEnabled = false;
    LayerType layerType = LayerType::empty();
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    bool sckitAudioEnabled = false;
    qtr::ScreenCaptureKind kind = qtr::ScreenCaptureKind::singleWindow;
    bool showCursor = false;
    bool clickAnimations = false;
    bool clickAnimationsAndAccessibility = false;
    bool partialMatching = false;
    std::optional<qtr::PickerResult> singleWindowInfo;
    std::vector<std::string> apps;
    bool hasSCKitPermission = true;
    bool hasCameraPermission = true;
    bool hasMicrophonePermission = true;
    bool flipHorizontal = false;
    bool flipVertical = false;
    // The connected display the layer's "screen" names; none when it names none.
    std::optional<std::uint32_t> display;
    bool audioEnabled = false;
    qtr::VideoRenderSettings videoSettings;
    std::optional<qtr::CropAreaState> cropSettings;
    bool subjectLiftingEnabled = false;
    bool zoomEnabled = false;
    double zoomAmount = 2.0;
    AnimationSettings leftClickAnimationSettings;
    AnimationSettings rightClickAnimationSettings;

    // `accessibilityGranted`: whether click animations can be seen now (the input
    // permission), read once when the value is made.
    SCKitPropsProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer,
                         bool accessibilityGranted);
    SCKitPropsProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);

    // Of the selected preset: the layer with this id, or the first with this name.
    static std::optional<SCKitPropsProjection> fromState(const Dovovo6State& state, const QUuid& layerID,
                                                         Dovovo6Store& store);
    static std::optional<SCKitPropsProjection> fromStateNamed(const Dovovo6State& state, const std::string& name,
                                                              Dovovo6Store& store);

    friend bool operator==(const SCKitPropsProjection&, const SCKitPropsProjection&) = default;
};

// The store's current copy of the projection's layer: its preset found again by id, then
// the layer by id; nothing when either has gone.
std::optional<PresetLayer> findLayer(const SCKitPropsProjection& projection);

// The store's state mapped, duplicates dropped, throttled 10 ms (newest wins).
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<std::optional<SCKitPropsProjection>>> scKitPropsObservable(
    Dovovo6Store& store, const QUuid& layerID, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);
DOVOVO6_EXPORT std::shared_ptr<ObservableValue<std::optional<SCKitPropsProjection>>> scKitPropsObservable(
    Dovovo6Store& store, const std::string& simpleLayerName, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);

}  // namespace dovovo
