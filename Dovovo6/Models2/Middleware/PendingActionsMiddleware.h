// Keeps the interface's render size equal to the selected preset's frame size (width rounded
// down to the chosen multiple), refreshes layers' on-screen frames after the view canvas
// changes, undo/redo, a frame source's creation and a finished discovery, and marks a layer
// for a new discovery (with the placement to redo) when its type, display, crop area or
// window changes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Middleware/PresetLayerMiddleware.h"

namespace dovovo {

class DOVOVO6_EXPORT PresetLayerPendingActionsMiddleware : public std::enable_shared_from_this<PresetLayerPendingActionsMiddleware> {
public:
    // The render width's multiple: none when rounding is off (preferences "makeWidthMultipleOf"
    // and "makeWidthMultipleOfValue").
    using WidthMultiple = std::function<std::optional<double>()>;

    explicit PresetLayerPendingActionsMiddleware(std::weak_ptr<Dovovo6Store> store,
                                                 WidthMultiple widthMultiple = defaultWidthMultiple());

    AppMiddleware middleware();

    static WidthMultiple defaultWidthMultiple();
    // (w, h) with w rounded down to a multiple of m; m below 1 leaves it unchanged.
    static qtr::Size renderSizeFor(qtr::Size target, std::optional<double> multiple);

    // Returns at once; a later main-queue turn dispatches mergePendingLayerActions,
    // setDiscoveryIncomplete and setNeedsDiscovery for the layer.
    static void initiateDiscoveryForLayer(const Preset& preset, const PresetLayer& layer,
                                          std::vector<PendingActionOperation> opsToAdd, DispatchFunction dispatch);
    static void queueRediscovery(const DispatchFunction& dispatch, const Preset& preset, const PresetLayer& layer,
                                 const std::vector<PendingActionOperation>& ops);

private:
    std::weak_ptr<Dovovo6Store> store_;
    WidthMultiple widthMultiple_;
};

}  // namespace dovovo
