// Which preset and layer a menu command acts on. Given a preset and/or a layer it holds
// them for its whole life; given neither it follows the application store installed in the
// holder it is handed (each store its installations announce) and holds copies of the selected preset and that preset's selected layer, announcing only
// real changes. Main thread; deliveries come one main-queue turn after the store's change.
//
//   CommandPresetLayerTracking tracking(context.storeHolder(), std::nullopt, std::nullopt, "DiscoveryCommands");
//   auto sub = tracking.objectWillChange().sink([&](int) { menu->update(); });
//   action->setEnabled(tracking.currentLayer().has_value());
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

class DOVOVO6_EXPORT CommandPresetLayerTracking {
public:
    CommandPresetLayerTracking(const ApplicationStoreHolder& stores, std::optional<Preset> preset, std::optional<PresetLayer> layer,
                               std::optional<std::string> source = std::nullopt);
    ~CommandPresetLayerTracking();
    CommandPresetLayerTracking(const CommandPresetLayerTracking&) = delete;
    CommandPresetLayerTracking& operator=(const CommandPresetLayerTracking&) = delete;

    const std::optional<Preset>& preset() const { return preset_; }
    const std::optional<PresetLayer>& layer() const { return layer_; }
    const std::string& source() const { return source_; }
    const std::optional<Preset>& userSelectedPreset() const { return userSelectedPreset_; }
    const std::optional<PresetLayer>& userSelectedLayer() const { return userSelectedLayer_; }
    bool isTracking() const { return !preset_ && !layer_; }

    // The given preset, else the selected one.
    std::optional<Preset> currentPreset() const;
    // The given layer, else the current preset's selected layer (from the copy held here).
    std::optional<PresetLayer> currentLayer() const;

    // Fires before each assignment of the selected preset or layer.
    qtr::rx::Publisher<int> objectWillChange() const { return willChange_.publisher(); }

    // The first layer of the preset whose id is its selectedLayerID.
    static std::optional<PresetLayer> selectedLayerOf(const std::optional<Preset>& preset);

private:
    struct Follower;
    void update(const std::optional<Preset>& selected);

    std::optional<Preset> preset_;
    std::optional<PresetLayer> layer_;
    std::string source_;
    std::optional<Preset> userSelectedPreset_;
    std::optional<PresetLayer> userSelectedLayer_;
    qtr::rx::PassthroughSubject<int> willChange_;
    std::shared_ptr<Follower> follower_;
};

}  // namespace dovovo
