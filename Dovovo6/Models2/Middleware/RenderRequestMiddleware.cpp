#include "Dovovo6/Models2/Middleware/RenderRequestMiddleware.h"

#include "Dovovo6/Models2/Reducers/AppActions.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"

namespace dovovo {

Store<Dovovo6State>::Middleware renderRequestMiddleware() {
    return [](DispatchFunction, Store<Dovovo6State>::GetState) {
        return [](DispatchFunction next) {
            return DispatchFunction([next](const Action& action) {
                if (const auto* r = actionAs<PleaseRenderAFrame>(action); r && r->synchronizer) {
                    // Without a context from the sender the span starts a trace of its own.
                    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Request for Frame Render",
                                             r->context.value_or(TracingContext{}),
                                             [&] { r->synchronizer->requestForcedFrameRender(); });
                }
                next(action);
            });
        };
    };
}

}  // namespace dovovo
