// One concrete thing that can be added as a layer: a particular display, an area of a
// display, a layer type, or an empty layer; the add-layer menu lists them and a new layer's
// specification is made from the one chosen.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/InputSpecification.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

namespace dovovo {

struct DOVOVO6_EXPORT LayerTypeInstance {
    struct SCKitEntireScreen {
        qtr::Screen screen;
        friend bool operator==(const SCKitEntireScreen&, const SCKitEntireScreen&) = default;
    };
    struct SCKitRectOnScreen {
        qtr::Screen screen;
        std::optional<qtr::CropAreaState> cropArea;
        friend bool operator==(const SCKitRectOnScreen&, const SCKitRectOnScreen&) = default;
    };
    struct Type {
        LayerType type;
        friend bool operator==(const Type&, const Type&) = default;
    };
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };
    std::variant<SCKitEntireScreen, SCKitRectOnScreen, Type, Empty> value;

    // The same case with equal payloads: `type(empty)` and `empty` differ.
    friend bool operator==(const LayerTypeInstance&, const LayerTypeInstance&) = default;
    // The case's place (empty 0, entire screen 1, area 2, type 3), then its payload.
    void hashInto(qtr::Hasher& hasher) const;

    // The entries of the add-layer menu for the offered types: one whole-display entry per
    // screen of `screens` (the connected ones) in place of the entire-screen type, the other
    // types as they are, then the empty layer.
    static std::vector<LayerTypeInstance> instances(const std::vector<LayerType>& types,
                                                    const std::vector<qtr::Screen>& screens);

    // A new state for a layer of this instance; a screen-capture type goes on the first of
    // `screens` (the connected ones), a device type is made from its device in `devices`.
    // Throws InputSpecificationError for device ids that name no device of `devices`, for
    // types without a specification of their own and for the empty instance, and
    // ModelEncodingError from the capture constructors.
    InputSpecificationState makeLayerType(const std::vector<qtr::Screen>& screens,
                                          const CaptureDeviceDirectory& devices) const;

    // The display's name, "Rectangle from <display>", the type's name (a device's in
    // `devices`), "Empty".
    std::string description(const CaptureDeviceDirectory& devices) const;
    bool isSeparator() const;
};

// The instance a state corresponds to, its display looked up among `screens` (the connected
// ones); display-bound captures without a resolvable display use the first of them, and
// with no screen at all read as their type.
DOVOVO6_EXPORT LayerTypeInstance layerTypeInstance(const InputSpecificationState& s,
                                                   const std::vector<qtr::Screen>& screens);

class DOVOVO6_EXPORT InputSpecificationError : public std::runtime_error {
public:
    enum class Kind { cannotCreateUsingInstance, noNativeSize };
    InputSpecificationError(Kind kind, std::optional<LayerTypeInstance> instance, const std::string& text)
        : std::runtime_error(text), kind_(kind), instance_(std::move(instance)) {}
    Kind kind() const { return kind_; }
    const std::optional<LayerTypeInstance>& instance() const { return instance_; }

private:
    Kind kind_;
    std::optional<LayerTypeInstance> instance_;
};

}  // namespace dovovo

template <>
struct std::hash<dovovo::LayerTypeInstance> {
    std::size_t operator()(const dovovo::LayerTypeInstance& instance) const {
        qtr::Hasher hasher;
        instance.hashInto(hasher);
        return static_cast<std::size_t>(hasher.finalize());
    }
};
