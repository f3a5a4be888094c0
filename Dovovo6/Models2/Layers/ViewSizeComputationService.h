// Where a layer's frame on the editing canvas comes from: the application store (from the
// preset renderer's composition) or, when set, an override (tests, previews).
#pragma once

#include <memory>
#include <optional>

#include "Dovovo6/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

class Preset;
struct PresetLayer;

class DOVOVO6_EXPORT ViewSizeComputationService {
public:
    virtual ~ViewSizeComputationService() = default;
    // The layer's frame in the canvas view (points, origin bottom-left); nothing when the
    // canvas size is zero or no renderer exists.
    virtual std::optional<qtr::Rect> getViewRectForLayer(const Preset& preset, const PresetLayer& layer) const = 0;

    // The override when one is set, else the store's service; null when neither exists.
    static std::shared_ptr<const ViewSizeComputationService> current();
    static void setOverride(std::shared_ptr<const ViewSizeComputationService> service);
    // Installed by the application store when it is created; a later store takes over.
    static void setStoreService(std::shared_ptr<const ViewSizeComputationService> service);
    // Removes `service` if it is still the store's service (a store going away must not
    // remove the one that took over from it).
    static void clearStoreService(const ViewSizeComputationService* service);
};

}  // namespace dovovo
