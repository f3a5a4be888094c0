#include "Dovovo6/Models2/Reducers/AppActions.h"
#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo {

Dovovo6State Dovovo6AppStateReducer(const Action& action, const Dovovo6State& state, const ReductionContext& context) {
    Dovovo6State next = state;
    next.presets = qtrPresetStoreReducer(action, state.presets, context);
    next.ui = qtrUIStoreReducer(action, state.ui);
    if (const auto* d = actionAs<DeviceDiscovered>(action)) {
        next.acceptDiscoveryResult(d->discovery);
    } else if (const auto* h = actionAs<ComputeHighSpeedRenderForSelectedAction>(action)) {
        const Preset* found = next.presets.findPreset(h->preset.id);
        if (!found) return next;
        const bool flag = found->isAnyLayerInDragOrResize();
        if (flag == next.ui.isInLiveDragOrResize) return next;
        next.ui.isInLiveDragOrResize = flag;
        QTR_LOG_DEBUG(qtr::Logging::loggerWithID("rendering"),
                      "Received ComputeHighSpeedRenderForSelectedAction - preset: {}. Any in drag/resize:? {} - state: {}",
                      found->name, flag ? "true" : "false", next.ui.isInLiveDragOrResize ? "true" : "false");
    }
    return next;
}

}  // namespace dovovo
