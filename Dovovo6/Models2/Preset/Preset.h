// A named recording set-up: render settings, the ordered layer stack (index 0 is the
// front-most layer), the editing mode, the simple-mode choices, the permissions last seen,
// the selected layer, and a one-shot command to run after the next layout at a size.
// A plain value: copying a preset copies its layers.
//
// Persisted members, written in this order: "renderSettings", "name", "id", "layers",
// "selectedLayerID" (null when none), "mode", "simpleModeState", "lastPermissions".
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <QUuid>

#include "Dovovo6/Models/RenderSettings.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/SimpleMode/PresetSimpleModeState.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"

namespace dovovo {

enum class PresetMode { simple, advanced };
std::string rawValue(PresetMode mode);  // "simple", "advanced"
std::optional<PresetMode> presetModeFromRawValue(const std::string& text);

struct ExecuteAfterLayoutComplete {
    struct FitToCanvasSize {
        qtr::Size renderCanvasSize;
    };
    struct RestoreTransform {
        qtr::ResponsiveLayerLayout3Transform transform;
    };
    using Action = std::variant<FitToCanvasSize, RestoreTransform>;

    PresetLayer layer;
    qtr::Size whenAtSize;
    Action action;
};

class Preset {
public:
    explicit Preset(std::string name);

    QUuid id;
    std::string name;
    RenderSettings renderSettings;
    std::vector<PresetLayer> layers;
    PresetMode mode = PresetMode::advanced;
    bool isDovovoDefault = false;
    PresetSimpleModeState simpleModeState;
    std::vector<qtr::AskPermissionResponse> lastSeenPermissions;
    std::optional<ExecuteAfterLayoutComplete> executeOnLayerAfterLayoutComplete;

    // Selection: a write that changes the id re-synchronises the layers' selected flags.
    const std::optional<QUuid>& selectedLayerID() const { return selectedLayerID_; }
    void setSelectedLayerID(const std::optional<QUuid>& id);
    void syncLayerSelectionFlags();
    // No layer clears the selection; the layer need not be in the preset.
    void selectLayer(const PresetLayer* layer);
    std::optional<PresetLayer> selectedLayer() const;

    // A new preset "<name> copy" with the same render settings, mode, permissions and
    // layers; the layers get new ids so look-ups by layer id tell the two presets apart.
    Preset duplicate() const;

    // Marks every layer in front of another that uses the same display or video device.
    void computeExpensiveResourceDescriptions();

    std::string description() const;
    std::string detailedDescription() const;

    friend bool operator==(const Preset& a, const Preset& b);
    void hashInto(qtr::Hasher& hasher) const;
    std::int64_t hashValue() const;

    Json toJSON() const;
    // Throws ModelDecodingError with the path of the failing member
    // ("layers[1].specification.layerType: ...").
    static Preset fromJSON(const Json& value);

private:
    std::optional<QUuid> selectedLayerID_;
};

// Stable sort by target in declaration order (microphone, camera, screen, ...).
std::vector<qtr::AskPermissionResponse> sortedByTarget(std::vector<qtr::AskPermissionResponse> permissions);

}  // namespace dovovo
