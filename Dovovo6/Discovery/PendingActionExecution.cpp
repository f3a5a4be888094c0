#include "Dovovo6/Discovery/PendingActionExecution.h"


#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {

qtr::LoggerPtr pendingLog() { return qtr::Logging::loggerWithID("pendingLayerActions"); }

void dispatchLayer(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, PresetLayerAction::Case a) {
    store.dispatch(PresetStoreAction::layer(preset, layer, std::move(a)));
}

}  // namespace

void executePendingOperation(const PendingActionOperation& op, qtr::Size size, Dovovo6Store& store,
                             const Preset& preset, const PresetLayer& layer) {
    using P = PendingActionOperation;
    using L = PresetLayerAction;
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, P::Center>) {
                dispatchLayer(store, preset, layer, L::ResetTransform{});
                QTR_LOG_DEBUG(pendingLog(), " - reset transform");
            } else if constexpr (std::is_same_v<T, P::SetInitialSize>) {
                QTR_LOG_DEBUG(pendingLog(), " - reset scale, using initial size: {}", size.descriptionWithAccuracy(0));
                dispatchLayer(store, preset, layer, L::ResetScale{size});
            } else if constexpr (std::is_same_v<T, P::FitToViewCanvas>) {
                QTR_LOG_DEBUG(pendingLog(), " - fit to canvas: {}, with initial size: {}, fixed ar: {}",
                              c.renderCanvasSize.descriptionWithAccuracy(0), size.descriptionWithAccuracy(0),
                              hasCaptureOrImageSource(layer.specification.state()) ? "yes" : "no");
                dispatchLayer(store, preset, layer, L::FitToCanvasSize{c.renderCanvasSize});
            } else if constexpr (std::is_same_v<T, P::SetScaleAndOffset>) {
                QTR_LOG_DEBUG(pendingLog(), " - set scale: {}, offset: {}", c.scale,
                              c.offsetUniform.descriptionWithAccuracy(0));
                dispatchLayer(store, preset, layer, L::SetSizeToPercent{c.scale});
                dispatchLayer(store, preset, layer, L::SetPositionToUniformFromOrigin{c.offsetUniform, c.renderCanvasSize});
            } else if constexpr (std::is_same_v<T, P::RescaleTransformToFitPrevious>) {
                QTR_LOG_DEBUG(pendingLog(), " - re fitting the layer to the previous transform frame");
                dispatchLayer(store, preset, layer, L::RescaleTransformToFitPrevious{c.renderCanvasSize});
            } else {
                QTR_LOG_DEBUG(pendingLog(), " - end undo token: {}", c.actionName);
                try {
                    auto token = store.undoTokenFromJSON(c.token.toJSON());
                    // The store refuses, with a warning, a token it did not issue in this run
                    // (one saved with the presets); the placement before it stands.
                    store.dispatchEndUndoGroup(c.actionName, token);
                } catch (const std::exception& error) {
                    QTR_LOG_WARNING(pendingLog(), "Dropping undo step \"{}\": its token does not decode: {}",
                                    c.actionName, error.what());
                }
            }
        },
        op.value);
}

qtr::AffineTransform aspectScaleTransform(qtr::Size from, qtr::Size to) {
    const double w1 = from.width, h1 = from.height, w2 = to.width, h2 = to.height;
    if (!(w1 != 0 && h1 != 0) || !std::isfinite(w1) || !std::isfinite(h1) || !std::isfinite(w2) || !std::isfinite(h2))
        return {};
    const double r1 = w1 / h1;
    const double r2 = (w2 == 0 && h2 == 0) ? 1.0 : w2 / h2;
    const double s = (r2 >= r1) ? h2 / h1 : w2 / w1;
    qtr::AffineTransform t;
    t.m11 = s;
    t.m22 = s;
    t.tX = (w2 - s * w1) * 0.5;
    t.tY = (h2 - s * h1) * 0.5;
    return t;
}

}  // namespace dovovo
