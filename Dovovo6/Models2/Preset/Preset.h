// A named recording set-up: render settings, the ordered layer stack (index 0 is the
// front-most layer), the editing mode, the simple-mode choices, the permissions last seen,
// the selected layer, and a one-shot command to run after the next layout at a size.
// A plain value: copying a preset copies its layers.
//
// Persisted members, written in this order: "renderSettings", "name", "id", "layers",
// "selectedLayerID" (null when none), "mode", "simpleModeState", "lastPermissions".
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <string>
#include <variant>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/RenderSettings.h"
#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Preset/LayerList.h"
#include "Dovovo6/Models2/Preset/LayoutCompletionActions.h"
#include "Dovovo6/Models2/Preset/PresetSimpleModeState.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Runtime/Task.h"

namespace dovovo {

class KeypressStore;

enum class PresetMode { simple, advanced };
DOVOVO6_EXPORT std::string rawValue(PresetMode mode);  // "simple", "advanced"
std::optional<PresetMode> presetModeFromRawValue(const std::string& text);

struct DOVOVO6_EXPORT ExecuteAfterLayoutComplete {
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

class DOVOVO6_EXPORT Preset {
public:
    explicit Preset(std::string name);

    QUuid id;
    std::string name;
    RenderSettings renderSettings;
    LayerList layers;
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

    // Marks every layer in front of another that uses the same display or video device (a
    // device found in `devices`).
    void computeExpensiveResourceDescriptions(const CaptureDeviceDirectory& devices);

    // ---- The layer stack (Preset+StackOperations.cpp). Index 0 is the front-most layer;
    // every change renumbers `order` to count - 1 - index. A layer that is not in the
    // preset is logged and changes nothing.
    // The refusal text for adding a crop-rectangle capture (an area of a display, or the
    // crop-rectangle type) when the preset has one already; nothing for other instances.
    std::optional<std::string> cannotAddReason(const LayerTypeInstance& instance) const;
    void addLayer(PresetLayer layer);  // at the front, selected
    // Returns whether a layer is selected afterwards.
    bool removeLayer(const PresetLayer& layer);
    void regenerateZPositions();
    void setSpecificZOrder(const PresetLayer& layer, std::int64_t order);
    void setSpecificZOrders(const std::vector<PresetLayer>& layers, const std::vector<std::int64_t>& orders);
    // +1 swaps with the layer in front, -1 with the one behind.
    void move(const PresetLayer& layer, std::int64_t zOrderDirection);
    void swapLayer(std::int64_t fromIndex, std::int64_t toIndex);
    void moveLayerToFront(const PresetLayer& layer);
    void moveLayerToBack(const PresetLayer& layer);
    // The layers at `fromIndexes` go, in their order, just before the layer that stood at
    // `toOffset` (0...count); indexes outside the stack are ignored.
    void moveLayer(const std::set<std::size_t>& fromIndexes, std::size_t toOffset);

    // Stores the permissions sorted by target, then records them in every layer
    // (Preset+Permissions.cpp).
    // (Each layer's devices are found in `devices`.)
    void propagatePermissions(const std::vector<qtr::AskPermissionResponse>& permissions, const CaptureDeviceDirectory& devices);

    // ---- Queries over the layers (Preset+Queries.cpp) ----
    std::optional<PresetLayer> layer(const QUuid& withID) const;
    std::optional<PresetLayer> layerWithName(const std::string& name) const;
    // A device layer's devices are found in `devices` (the directory of the preset's store).
    std::vector<PresetLayer> layersWithVideo(const CaptureDeviceDirectory& devices) const;
    bool isAudioOnly(const CaptureDeviceDirectory& devices) const;
    // Brings the record-video and record-audio flags in line with the layers; true when
    // one changed. A device layer's devices are found in `devices`.
    bool computeHasVideoAndAudio(const CaptureDeviceDirectory& devices);
    // Capture layers of applications or of a picked window, with their application ids,
    // in index order.
    std::vector<std::pair<PresetLayer, std::set<std::string>>> applicationIDsByLayer() const;
    // The layers whose audio contribution is a display or a set of applications.
    std::vector<PresetLayer> layersWithScreen() const;
    // The same on the main queue; the preset is copied.
    qtr::Task<std::vector<PresetLayer>> screenCaptureLayers() const;
    qtr::Task<std::vector<PresetLayer>> keypressLayers() const;
    // Whether the layer's sound is on and, for a layer that shares captured sound, it is the
    // owner of it among `audioContributors` (the preset's layersWithScreen()) as `resolution`
    // (their folded contributions) decides. The caller resolves the contributions once for
    // all the layers it asks about.
    static bool hasActiveAudio(const PresetLayer& layer, const std::vector<PresetLayer>& audioContributors,
                               const AudioReconfigurationResponse& resolution);
    std::optional<qtr::Screen> displayOfFirstVideoLayer(const CaptureDeviceDirectory& devices) const;
    std::optional<PresetLayer> cropRectLayer() const;
    std::optional<PresetLayer> cropRectLayerWithCropArea() const;
    bool isMissingCropArea() const;
    bool isAnyLayerInDragOrResize() const;
    // Per-run hashes, compared only within one run.
    std::int64_t resolvedResourcesHash(const CaptureDeviceDirectory& devices) const;
    std::int64_t audioSettingsHash() const;
    std::int64_t canvasHash() const;

    // ---- Reactions to a finished layout and to a display change (Preset+LayoutCompletion.cpp):
    // the store actions they call for, for the store to send.
    std::vector<LayoutCompletionAction> layoutPerformed(const PresetLayer& layer, qtr::Size newSize) const;
    DisplayChangeRequest changeLayerDisplay(const PresetLayer& layer, const qtr::Screen& display) const;

    // ---- Keypress captions (Preset+Captions.cpp) ----
    // At recording start: every keypress constructor's cues and time base restart, then each
    // layer whose "keypressEmitCaptionFile" is "true" starts storing cues (its constructor is
    // made when missing).
    qtr::Task<void> beginKeypressRecording(KeypressStore& store) const;
    qtr::Task<void> beginKeypressRecording() const;
    // After the movie is finished: one SRT file beside it per caption layer that has cues,
    // postfixes "captions", "captions_2", ... counting caption layers whose constructor was
    // found. A failing layer does not stop the later ones; when any failed, CaptioningErrors
    // is thrown after all were tried, listing every failure and the files written.
    qtr::Task<std::vector<std::string>> writeKeypressSubtitles(std::string baseRecordingPath, KeypressStore& store) const;
    qtr::Task<std::vector<std::string>> writeKeypressSubtitles(std::string baseRecordingPath) const;

    std::string description() const;
    std::string detailedDescription() const;

    friend DOVOVO6_EXPORT bool operator==(const Preset& a, const Preset& b);
    void hashInto(qtr::Hasher& hasher) const;
    std::int64_t hashValue() const;

    Json toJSON() const;
    // Throws ModelDecodingError with the path of the failing member
    // ("layers[1].specification.layerType: ..."). The layers sharing a device are marked
    // by `devices` (the directory of the store or context that reads it), the output device
    // is resolved with `outputs` (none: the audio device model).
    static Preset fromJSON(const Json& value, const CaptureDeviceDirectory& devices,
                           const OutputDeviceResolver* outputs = nullptr);

private:
    std::optional<QUuid> selectedLayerID_;
};

// Stable sort by target in declaration order (microphone, camera, screen, ...).
std::vector<qtr::AskPermissionResponse> sortedByTarget(std::vector<qtr::AskPermissionResponse> permissions);

}  // namespace dovovo
