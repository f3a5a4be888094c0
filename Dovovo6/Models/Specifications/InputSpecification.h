// The whole configuration of one layer: its LayerType and a text-to-text parameter
// dictionary holding every capture, device, appearance, audio, image, text and discovery
// setting (the typed accessors live in the family headers beside this one), wrapped by
// InputSpecification, which records the state's hash at its last recorded change so that
// comparing two layers' configurations is one integer comparison.
//
// Persisted form of a state: {"uuid": "UPPER-CASE-UUID", "layerType": {...},
// "parameters": {"key": "text", ...}}; the wrapper itself is never stored.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/LayerType.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"

namespace qtr {
class Hasher;
class Screen;
}

namespace dovovo {

using Parameters = std::map<std::string, std::string>;
// The connected screens, main display first.
using ScreensQuery = std::function<std::vector<qtr::Screen>()>;

class DOVOVO6_EXPORT InputSpecificationState {
public:
    // Layer type `empty`, a new uuid, no parameters; the type is not applied.
    InputSpecificationState();
    // A new uuid, no parameters, then the type is applied (applyLayerType) with `screens`,
    // or the system's screens in the form without them (tools and tests), and with
    // `devices`; the forms without devices know none, so a device type is named
    // "AVF Device <id>" (a state decoded, or of a type that names no device).
    explicit InputSpecificationState(LayerType layerType);
    InputSpecificationState(LayerType layerType, const ScreensQuery& screens);
    InputSpecificationState(LayerType layerType, const ScreensQuery& screens, const CaptureDeviceDirectory& devices);

    const QUuid& uuid() const { return uuid_; }
    void setUUID(const QUuid& uuid) { uuid_ = uuid; }

    const Parameters& parameters() const { return parameters_; }
    Parameters& mutableParameters() { return parameters_; }
    void setParameters(Parameters parameters) { parameters_ = std::move(parameters); }

    const LayerType& layerType() const { return layerType_; }
    // Every assignment stores the type and then applies it to the parameters, also when the
    // type is the one the state already has. A device layer is named after its device in
    // `devices` (the directory of the caller's store or context).
    void setLayerType(LayerType type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices);
    // For constructors that write the type's parameters themselves.
    void setLayerTypeWithoutApplying(LayerType type) { layerType_ = std::move(type); }
    // Brings the parameters in line with a type: the device id, the display and capture
    // kind, and "computedLayerName" (see the derived-properties header for the rules). A
    // screen-capture type asks `screens` (the connected screens, main display first) once.
    void applyLayerType(const LayerType& type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices);

    // ---- generic parameter access ----
    std::optional<std::string> parameter(const std::string& key) const;
    // No value removes the key.
    void setParameter(const std::string& key, std::optional<std::string> value);
    // True exactly for the text "true".
    bool boolParameter(const std::string& key) const;
    void setBoolParameter(const std::string& key, bool value);
    std::optional<double> doubleParameter(const std::string& key) const;
    void setDoubleParameter(const std::string& key, std::optional<double> value);
    std::optional<std::int64_t> integerParameter(const std::string& key) const;
    void setIntegerParameter(const std::string& key, std::optional<std::int64_t> value);
    std::optional<qtr::Size> sizeParameter(const std::string& key) const;
    void setSizeParameter(const std::string& key, std::optional<qtr::Size> value);
    std::optional<qtr::Point> pointParameter(const std::string& key) const;
    void setPointParameter(const std::string& key, std::optional<qtr::Point> value);
    // Base64 of compact JSON; a value that cannot be decoded reads as none.
    std::optional<Json> jsonParameter(const std::string& key) const;
    void setJSONParameter(const std::string& key, const std::optional<Json>& value);

    // The defaults of a new screen-capture layer, replacing what the keys held.
    void applyDefaultCaptureParameters();

    // For screen-capture layers the present entries of the debug keys; else empty.
    Parameters debugParameters() const;
    // "InputSpecification: <type text>, parameters: [\"k\": \"v\", ...]" ("[:]" when empty).
    std::string description() const;

    // The state's content (uuid, parameters, layer type) fed into a hasher.
    void hashInto(qtr::Hasher& hasher) const;
    // The hash of the content with the per-run seeded hasher: compared only within a run.
    std::int64_t hashValue() const;
    std::int64_t enabledAwareHashValue() const;

    // Equal uuid, equal dictionaries (all keys of both sides), equal layer type.
    friend DOVOVO6_EXPORT bool operator==(const InputSpecificationState& a, const InputSpecificationState& b);

    Json toJSON() const;
    // "layerType" first (the type is applied to a new state), then "uuid" and "parameters"
    // replace what that produced. Throws ModelDecodingError.
    static InputSpecificationState fromJSON(const Json& value);

    // An InputSpecification made from a copy of this state.
    class InputSpecification specification() const;

private:
    QUuid uuid_;
    Parameters parameters_;
    LayerType layerType_;
};

// ["key": "value", ...] with quotes and escapes; "[:]" when empty.
std::string parametersText(const Parameters& parameters);

// The keys shown in debug texts of screen-capture layers.
const std::vector<std::string>& debugParameterKeys();

class DOVOVO6_EXPORT InputSpecification {
public:
    InputSpecification() : InputSpecification(InputSpecificationState()) {}
    explicit InputSpecification(InputSpecificationState state);

    const InputSpecificationState& state() const { return state_; }
    // A direct write: not recorded until the next modifyState that changes the hash.
    InputSpecificationState& mutableState() { return state_; }
    void setState(InputSpecificationState state) { state_ = std::move(state); }

    const std::optional<QUuid>& stateUUID() const { return stateUUID_; }
    const std::optional<std::int64_t>& lastStateHashValue() const { return lastStateHashValue_; }

    // Applies `change` to the state and records it when the state's hash value changed.
    template <class F>
    void modifyState(F&& change) {
        const auto before = state_.hashValue();
        change(state_);
        if (state_.hashValue() == before) return;
        recordChange();
    }
    // Brings the record in step with the state whether or not anything changed.
    void recordChange();

    const LayerType& layerType() const { return state_.layerType(); }
    // Sets the type through modifyState, so the type application is part of the change.
    void setLayerType(LayerType type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices);

    // Lines "key: Optional(\"a\") != nil" for the record and the parameters that differ.
    std::string differences(const InputSpecification& other) const;

    // Equal exactly when the recorded hash values are equal (both absent counts as equal).
    friend bool operator==(const InputSpecification& a, const InputSpecification& b) {
        return a.lastStateHashValue_ == b.lastStateHashValue_;
    }
    void hashInto(qtr::Hasher& hasher) const;

private:
    InputSpecificationState state_;
    std::optional<QUuid> stateUUID_;
    std::optional<std::int64_t> lastStateHashValue_;
};

}  // namespace dovovo
