// One layer of a preset: identity, stack order, name, its input specification and its
// placement on the canvas, plus transient marks kept while the application runs (change
// hashes, canvas interaction state, selection, notifications, a shared-resource mark).
// Persisted members: "uuid", "order", "name", "specification" (the state only),
// "userHasEditedName", "transform"; everything else starts from its default when read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "Dovovo6/Models2/Layers/TextAttributes.h"
#include "Dovovo6/Models2/Layers/PresetLayerUIState.h"
#include "Dovovo6/Models2/Layers/ExpensiveResource.h"
#include "Dovovo6/Models2/Layers/ChangeDetectionIdentifiers.h"
#include "QTRShared2/AskPermissions/AskPermissionTypes.h"
#include "QTRVideo2/Layout3/ResponsiveLayerLayout3Transform.h"

namespace dovovo {

class Preset;

struct DOVOVO6_EXPORT LayerNotification {
    enum class NotificationType { info, warning, error };

    std::string id;
    std::string message;
    double date = 0;  // seconds since 2001-01-01T00:00:00Z
    bool hidden = false;
    NotificationType type = NotificationType::info;

    friend bool operator==(const LayerNotification&, const LayerNotification&) = default;
    void hashInto(qtr::Hasher& hasher) const;

    // {"id", "message", "date", "hidden", "type": {"warning": {}}}; all required.
    Json toJSON() const;
    static LayerNotification fromJSON(const Json& value);
    static Json typeToJSON(NotificationType type);
    static NotificationType typeFromJSON(const Json& value);
};

enum class PresetLayerError { noTransform, noNativeSize };

class DOVOVO6_EXPORT PresetLayerDecodingError : public ModelDecodingError {
public:
    PresetLayerDecodingError(std::string path, PresetLayerError error, std::string description)
        : ModelDecodingError(std::move(path), std::move(description)), error_(error) {}
    PresetLayerError error() const { return error_; }

private:
    PresetLayerError error_;
};

struct DOVOVO6_EXPORT PresetLayer {
    QUuid id;
    std::int64_t order = 0;
    std::string name;
    bool userHasEditedName = false;
    InputSpecification specification;
    std::map<ChangeDetectionIdentifiers, std::int64_t> hashes;
    qtr::ResponsiveLayerLayout3Transform transform;
    PresetLayerUIState uiState;
    bool selected = false;
    bool needsRestart = false;
    std::vector<LayerNotification> notifications;
    std::optional<ExpensiveResource> duplicatesExpensiveResource;

    PresetLayer(QUuid id, std::int64_t order, std::string name, bool userHasEditedName, InputSpecification specification,
                qtr::ResponsiveLayerLayout3Transform transform);

    // The shared empty layer ("Empty Layer", type empty, identity transform); made once.
    static const PresetLayer& emptyLayer();
    // The name the add-layer paths give a layer built from a specification state.
    static std::string newLayerName;

    const InputSpecificationState& state() const { return specification.state(); }
    const LayerType& layerType() const { return specification.layerType(); }

    // ---- Sound (PresetLayer+AudioContribution.cpp) ----
    // The sound this layer brings to screen-capture audio: only screen-capture layers with
    // active audio contribute.
    SCKitAudioContributorSpec audioContribution() const;
    // For display-based capture layers: whether this is the one among `among` (the lowest
    // order, the earlier on equal orders) whose stream carries the captured sound. Window
    // and application captures: the negation of `fallback` (whether some display's sound is
    // recorded). Every other layer: false.
    bool isSCKitAudioOwner(const std::vector<PresetLayer>& among, bool fallback) const;

    // ---- Change detection (PresetLayer+ChangeDetection.cpp) ----
    // Stores the six change hashes; the store calls it after every layer action.
    // `showSelfInRecording` is the user default of that name (the source hash includes it).
    // A layer's display is looked up among `screens` (the store's connected screens), asked
    // only when the layer names a display, its devices in `devices` (the store's directory).
    // The form without screens uses the system's (for tools and tests that hash a layer
    // outside any store).
    void updateChangeDetectionHashes(const CaptureDeviceDirectory& devices);
    void updateChangeDetectionHashes(bool showSelfInRecording, const ScreensQuery& screens,
                                     const CaptureDeviceDirectory& devices);
    // True when the stored hashes are what updateChangeDetectionHashes would store now: they
    // were computed here from the same parameters, type, order, gesture and transform under
    // the same `showSelfInRecording`, and not written since. A layer whose hashes also read
    // the machine (its display among `screens`, its capture devices) is current only when
    // hashing it again gives the stored values.
    bool changeDetectionHashesCurrent(bool showSelfInRecording, const ScreensQuery& screens,
                                      const CaptureDeviceDirectory& devices) const;
    // The six hashes as updateChangeDetectionHashes would store them now.
    std::map<ChangeDetectionIdentifiers, std::int64_t> freshChangeDetectionHashes(
        bool showSelfInRecording, const ScreensQuery& screens, const CaptureDeviceDirectory& devices) const;
    static bool showSelfInRecordingDefault();
    // How many times any layer's six hashes were computed in this process (stored or fresh):
    // the store hashes a layer again only when it changed or what it reads of the machine did.
    static std::uint64_t changeHashingsMade();
    std::int64_t changeHash(ChangeDetectionIdentifiers identifier, const CaptureDeviceDirectory& devices) const;
    std::int64_t changeHash(ChangeDetectionIdentifiers identifier, const ScreensQuery& screens,
                            const CaptureDeviceDirectory& devices) const;

    // ---- Operations the store applies (PresetLayer+Operations.cpp) ----
    void setNeedsDiscovery();
    void setDiscoveryIncomplete();
    // Appends operations to "pendingActions".
    void addPendingActions(const std::vector<PendingActionOperation>& ops);
    // A screen-capture type is placed on one of `screens` (the store's connected screens), a
    // device type named after its device in `devices` (the store's directory).
    void changeLayerType(LayerType type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices);
    void resetTransform();
    void resetScale(qtr::Size andInitialSize);
    void resetScaleAndSetBackToNativeFrameSize();
    void resetAll();
    // The view frame as `views` reports it (see PresetLayerUIState::determineViewFrame).
    void updateLayerInViewSpace(const Preset& preset, bool updateStartOfDrag, qtr::Size viewCanvasSizeInPoints,
                                const ViewSizeComputationService* views);
    // With `overwrite` the first notification with the same id is replaced (moved to the end).
    void addNotification(LayerNotification notification, bool overwrite);
    // Records in the layer's parameters whether its source's permissions were granted (its
    // devices found in `devices`).
    void propagatePermissions(const std::vector<qtr::AskPermissionResponse>& permissions, const CaptureDeviceDirectory& devices);

    // ---- Presentation (PresetLayer+Presentation.cpp) ----
    // A device layer's devices are found in `devices` (the directory of its store).
    bool hasVideo(const CaptureDeviceDirectory& devices) const;
    bool isVisible(bool presenterModeActive, const CaptureDeviceDirectory& devices) const;
    // The font size that fits the layer's shown height less its padding.
    std::int64_t fittedTextFontSize() const;
    // Keypress layers only.
    std::optional<TextAttributes> textAttributes() const;

    std::string description() const;          // "PresetLayer: <name>"
    std::string debugDescription() const;     // "PresetLayer: <name>, [debug params] id:<UUID>"
    std::string detailedDescription() const;  // name, order, edited flag, all parameters, id

    // id, order, name, edited flag, the specifications' recorded hash values, the
    // transforms within 0.001, selection, and the resource marks' identifiers.
    friend DOVOVO6_EXPORT bool operator==(const PresetLayer& a, const PresetLayer& b);
    void hashInto(qtr::Hasher& hasher) const;
    std::int64_t hashValue() const;

    Json toJSON() const;
    // Throws ModelDecodingError; a missing or null "transform" throws
    // PresetLayerDecodingError with PresetLayerError::noTransform.
    static PresetLayer fromJSON(const Json& value);

    // How many times any layer was copied in this process (moves are not counted): the
    // frame paths promise to copy none, and this is how that is checked.
    static std::uint64_t copiesMade();

private:
    struct DOVOVO6_EXPORT CopyTally {
        CopyTally() = default;
        CopyTally(const CopyTally&) noexcept;
        CopyTally(CopyTally&&) noexcept = default;
        CopyTally& operator=(const CopyTally&) noexcept;
        CopyTally& operator=(CopyTally&&) noexcept = default;
    };
    [[no_unique_address]] CopyTally copyTally_;

    // The six hashes with the layer's display resolved already.
    std::map<ChangeDetectionIdentifiers, std::int64_t> hashesFor(bool showSelfInRecording,
                                                                 const std::optional<qtr::Screen>& display,
                                                                 const CaptureDeviceDirectory& devices) const;

    // What the stored hashes were computed from, shared by the copies of the layer.
    struct ChangeHashInputs;
    std::shared_ptr<const ChangeHashInputs> changeHashInputs_;
};

}  // namespace dovovo
