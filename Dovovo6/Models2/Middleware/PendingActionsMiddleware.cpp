#include "Dovovo6/Models2/Middleware/PendingActionsMiddleware.h"

#include <cmath>
#include <cstdio>

#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/UserDefaults.h"
#include "QTRVideo2/Composition/Layers/Preview/RenderRounding.h"

namespace dovovo {

namespace {

void updateInViewSpace(const DispatchFunction& dispatch, const Preset& p, const PresetLayer& l, qtr::Size s) {
    dispatch(PresetStoreAction::layer(p, l, PresetLayerAction::UpdateLayerInViewSpace{p, true, s}));
}

// Every layer of `p` in one dispatch: one new copy of the layer list rather than one for
// each layer (a preset of n layers made n copies of n layers at every canvas resize).
void updateAllInViewSpace(const DispatchFunction& dispatch, const Preset& p, qtr::Size s) {
    PresetAction::Layers all;
    for (const auto& l : p.layers) {
        all.layers.push_back(l);
        all.actions.emplace_back(PresetLayerAction::UpdateLayerInViewSpace{p, true, s});
    }
    if (!all.layers.empty()) dispatch(PresetStoreAction::preset(p, std::move(all)));
}

bool isZero(qtr::Size s) { return s.width == 0 && s.height == 0; }

}  // namespace

PresetLayerPendingActionsMiddleware::PresetLayerPendingActionsMiddleware(std::weak_ptr<Dovovo6Store> store,
                                                                         WidthMultiple widthMultiple)
    : store_(std::move(store)), widthMultiple_(std::move(widthMultiple)) {}

PresetLayerPendingActionsMiddleware::WidthMultiple PresetLayerPendingActionsMiddleware::defaultWidthMultiple() {
    return []() -> std::optional<double> {
        auto& defaults = qtr::UserDefaults::standard();
        if (!defaults.boolForKey("makeWidthMultipleOf")) return std::nullopt;
        return static_cast<double>(defaults.value<std::int64_t>("makeWidthMultipleOfValue", 16));
    };
}

qtr::Size PresetLayerPendingActionsMiddleware::renderSizeFor(qtr::Size target, std::optional<double> multiple) {
    if (!multiple || !(*multiple >= 1) || !std::isfinite(*multiple)) return target;
    // The renderer's rule, so that the canvas asked for is the one it makes.
    return {qtr::RenderRounding::floorWidthToMultiple(target.width, static_cast<std::int64_t>(*multiple)), target.height};
}

AppMiddleware PresetLayerPendingActionsMiddleware::middleware() {
    std::weak_ptr<PresetLayerPendingActionsMiddleware> weak = weak_from_this();
    return afterEachAction([weak](const Action& action, const DispatchFunction& dispatch,
                                  const Dovovo6Store::GetState& getState) {
        auto self = weak.lock();
        if (!self) return;
        auto state = getState();
        if (!state) return;
        const auto selected = state->presets.selectedPreset();

        // Render size follows the selected preset.
        if (selected) {
            const auto size =
                renderSizeFor(selected->renderSettings.videoSettings.targetFrameSize(), self->widthMultiple_());
            const auto current = state->ui.currentRenderSizeInPixels;
            if (current.width != size.width || current.height != size.height) {
                QTR_LOG_DEBUG(qtr::Logging::loggerWithID("rendering"), "Migrating render size to UIState: {}",
                              platformSizeText(size));
                dispatch(UIAction(UIAction::SetRenderSize{size}));
            }
        }

        if (const auto* ui = actionAs<UIAction>(action)) {
            const auto* resize = std::get_if<UIAction::SetViewCanvasSize>(&ui->action);
            if (!resize || !selected) return;
            if (isZero(state->ui.currentViewCanvasSizeInPoints))
                std::printf("WARNING WILL ROBINSON: currentViewCanvasSizeInPoints is empty. This is a bug.\n");
            QTR_LOG_VERBOSE(loggers::layers(), "Seen a .setViewCanvasSize: {}. Updating layer UI in view space",
                            platformSizeText(resize->points));
            updateAllInViewSpace(dispatch, *selected, resize->points);
            return;
        }
        if (actionAs<UndoStateToSpecified<Dovovo6State>>(action)) {
            if (!selected) return;
            const auto s = state->ui.currentViewCanvasSizeInPoints;
            if (isZero(s))
                std::printf("WARNING (#2) WILL ROBINSON: currentViewCanvasSizeInPoints is empty. This is a bug.\n");
            QTR_LOG_DEBUG(loggers::ui(), "Seen a undo/redo: {}. Updating layer UI in view space",
                          platformSizeText(s));
            updateAllInViewSpace(dispatch, *selected, s);
            return;
        }

        const auto* psa = actionAs<PresetStoreAction>(action);
        if (!psa) return;
        const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
        if (!on) return;
        const auto* la = std::get_if<PresetAction::Layer>(&on->action.action);
        if (!la) return;
        const Preset& p = on->preset;
        const PresetLayer& l = la->layer;
        const auto s = state->ui.currentViewCanvasSizeInPoints;
        const auto& a = la->action.action;
        using LA = PresetLayerAction;
        if (std::holds_alternative<LA::LayerFrameSourceCreated>(a)) {
            QTR_LOG_DEBUG(loggers::layers(), "Detected frame source created for layer: {}", l.name);
            updateInViewSpace(dispatch, p, l, s);
        } else if (std::holds_alternative<LA::SetDiscoveryComplete>(a)) {
            QTR_LOG_DEBUG(loggers::layers(),
                          "Detected discovery complete for layer: {}, will updateLayerInViewSpace (viewCanvasSize: {})",
                          l.name, platformSizeText(s));
            updateInViewSpace(dispatch, p, l, s);
        } else if (std::holds_alternative<LA::LayerFrameSourceDestroyed>(a)) {
            QTR_LOG_DEBUG(loggers::layers(), "Detected frame source destroyed for layer: {}", l.name);
        }
        auto found = state->presets.layer(p.id, l.id);
        if (!found) return;
        if (const auto* change = std::get_if<LA::ChangeLayerType>(&a)) {
            initiateDiscoveryForLayer(p, *found, change->addingOperations, dispatch);
        } else if (std::holds_alternative<LA::SetDisplay>(a) || std::holds_alternative<LA::SetCropAreaAndDisplay>(a)) {
            initiateDiscoveryForLayer(p, *found, {}, dispatch);
        } else if (std::holds_alternative<LA::SetSingleWindowInfo>(a)) {
            const auto& type = found->specification.state().layerType();
            if (!(type.isSCKit() && type.captureKind() == qtr::ScreenCaptureKind::singleWindow)) return;
            QTR_LOG_INFO(loggers::layers(),
                         "Detected change to SCKit .singleWindow type on: {} - setting pending frame actions to "
                         ".initial, and .fit",
                         found->name);
            std::vector<PendingActionOperation> ops{
                PendingActionOperation{PendingActionOperation::SetInitialSize{}},
                PendingActionOperation{
                    PendingActionOperation::FitToViewCanvas{p.renderSettings.videoSettings.targetFrameSize()}}};
            qtr::mainQueue().post([dispatch, p, l, ops] { queueRediscovery(dispatch, p, l, ops); });
        }
    });
}

void PresetLayerPendingActionsMiddleware::initiateDiscoveryForLayer(const Preset& preset, const PresetLayer& layer,
                                                                    std::vector<PendingActionOperation> opsToAdd,
                                                                    DispatchFunction dispatch) {
    QTR_LOG_INFO(loggers::layers(), "Detected change of layer type on: {} -  along with pending frame ops: {}",
                 layer.name, pendingOperationsText(opsToAdd));
    qtr::mainQueue().post([dispatch = std::move(dispatch), preset, layer, ops = std::move(opsToAdd)] {
        queueRediscovery(dispatch, preset, layer, ops);
    });
}

void PresetLayerPendingActionsMiddleware::queueRediscovery(const DispatchFunction& dispatch, const Preset& preset,
                                                           const PresetLayer& layer,
                                                           const std::vector<PendingActionOperation>& ops) {
    dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::MergePendingLayerActions{ops}));
    dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetDiscoveryIncomplete{}));
    dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetNeedsDiscovery{{}}));
}

}  // namespace dovovo
