// The layer reducer: one branch per layer action, each going through the layer model's own
// operations, then the layer's change hashes are recomputed so the synchroniser can tell
// what the action touched.
#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/KeypressParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/NonFinite.h"
#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "Dovovo6/Models2/Reducers/PresetLayerActions.h"
#include "Dovovo6/Models2/Reducers/ReducerText.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRVideo2/Layout3/Layout3Logging.h"

namespace dovovo {

namespace {

std::string opsText(const std::vector<PendingActionOperation>& ops) {
    std::vector<std::string> names;
    for (const auto& op : ops) names.push_back(op.caseName());
    return fmt::format("[{}]", fmt::join(names, ", "));
}

std::string pointText(qtr::Point p) {
    return fmt::format("({}, {})", coding::numberText(p.x), coding::numberText(p.y));
}

std::string pickerText(const qtr::PickerResult& r) {
    return fmt::format("PickerResult(kind: {}, windowIds: [{}], windowTitles: {}, applicationIds: {})",
                       qtr::description(r.kind), fmt::join(r.windowIds, ", "),
                       reducertext::quotedList(r.windowTitles), reducertext::quotedList(r.applicationIds));
}

const char* notificationTypeText(LayerNotification::NotificationType t) {
    switch (t) {
        case LayerNotification::NotificationType::info: return "info";
        case LayerNotification::NotificationType::warning: return "warning";
        case LayerNotification::NotificationType::error: return "error";
    }
    return "info";
}

std::string notificationText(const LayerNotification& n) {
    return fmt::format("LayerNotification(id: \"{}\", message: \"{}\", date: {}, hidden: {}, type: {})", n.id, n.message,
                       coding::numberText(n.date), reducertext::flag(n.hidden), notificationTypeText(n.type));
}

std::string uiStateText(const PresetLayerUIState& u) {
    return fmt::format(
        "PresetLayerUIState(resizeScale: {}, realtimeTranslation: {}, viewFrame: {}, midpointOffset: {}, "
        "keepAspectRatio: {}, isInDrag: {}, isInResize: {})",
        reducertext::size(u.resizeScale), pointText(u.realtimeTranslation), qtr::rectText(u.viewFrame),
        pointText(u.midpointOffset), reducertext::flag(u.keepAspectRatio), reducertext::flag(u.isInDrag),
        reducertext::flag(u.isInResize));
}

// The stored display is the same connected screen as `display`.
bool storedDisplayIs(const InputSpecificationState& s, const qtr::Screen& display, const ReductionContext& context) {
    auto info = sckit::decodeScreenInfo(s);
    if (!info) return false;
    auto connected = qtr::Screen::findScreenMatchingInfo(context.connectedScreens(), *info);
    return connected && connected->displayID() == display.displayID();
}

void restartDiscovery(PresetLayer& layer) {
    layer.setDiscoveryIncomplete();
    layer.setNeedsDiscovery();
}

void setDiscoveryComplete(PresetLayer& layer, qtr::Size n) {
    layer.specification.modifyState([&](InputSpecificationState& s) {
        // Read strictly: a stored text that is no size at all is replaced, even by a zero
        // size, rather than kept because it happens to read as zero.
        auto stored = s.sizeParameter("nativeFrameSize");
        if (!stored || stored->width != n.width || stored->height != n.height)
            s.setSizeParameter("nativeFrameSize", n);
        s.setBoolParameter("needsDiscovery", false);
        s.setBoolParameter("isConnected", true);
        discovery::setDiscoveryState(s, DiscoveryState::complete);
    });
}

void updateTextPadding(PresetLayer& layer, double paddingFrom0to100) {
    // A recorded change: a layer whose padding changed must not compare equal to its old
    // self, or the presets file and the preview keep the old padding.
    layer.specification.modifyState(
        [&](InputSpecificationState& s) { keypress::setTextFontPaddingPercent(s, paddingFrom0to100); });
    const std::int64_t size = layer.fittedTextFontSize();
    if (size != keypress::textFontSize(layer.state()))
        layer.specification.modifyState([&](InputSpecificationState& s) { s.setIntegerParameter("textFontSize", size); });
}

void reduce(const PresetLayerAction& pla, PresetLayer& layer, const ReductionContext& context) {
    using A = PresetLayerAction;
    std::visit(
        Overloaded{
            [&](const A::ChangeLayerType& c) { layer.changeLayerType(c.type, context.screens, *context.devices()); },
            [&](const A::SetSingleWindowInfo& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) { sckit::setSingleWindowInfo(s, c.info); });
                layer.specification.modifyState([](InputSpecificationState& s) { s.setBoolParameter("needsDiscovery", true); });
            },
            [&](const A::ChangeNameAndSetEdited& c) {
                layer.name = c.name;
                layer.userHasEditedName = c.isUserEdited;
            },
            [&](const A::SetAVDeviceID& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) { s.setParameter("avDeviceID", c.deviceID); });
            },
            [&](const A::SetAudioEnabled& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) { s.setBoolParameter("audioEnabled", c.flag); });
            },
            [&](const A::SetCornerRadius& c) {
                layer.specification.modifyState(
                    [&](InputSpecificationState& s) { s.setParameter("cornerRadius", coding::numberText(c.radius)); });
            },
            [&](const A::SetDisplay& c) {
                QTR_LOG_DEBUG(storelog::layers(), "Update display for {} to: {}", layer.name, c.screen.displayName());
                sckit::setDisplay(layer.specification.mutableState(), c.screen, c.updateDisplayStack);
                restartDiscovery(layer);
            },
            [&](const A::EndRealtimeDrag& c) {
                // The drag ends either way; a transform that is not finite is not taken.
                if (!refuseNonFinite("endRealtimeDrag", c.newTransform)) layer.transform = c.newTransform;
                layer.uiState = c.newUIState;
                const PresetLayer now = layer;
                layer.uiState.determineViewFrame(c.preset, now, true, c.viewCanvasSize, context.viewSizes);
            },
            [&](const A::ResetScale& c) {
                if (c.andInitialSize)
                    layer.resetScale(*c.andInitialSize);
                else
                    layer.resetScaleAndSetBackToNativeFrameSize();
            },
            [&](const A::FitToCanvasSize& c) {
                const bool respectAspect = hasCaptureOrImageSource(layer.state());
                layer.transform.fitToCanvas(c.renderCanvasSize, respectAspect);
                QTR_LOG_DEBUG(qtr::layout::logs::transforms(), "Fit to canvas size: {} for layer: {}, transform now: {}",
                              reducertext::size(c.renderCanvasSize), layer.name, layer.transform.description());
            },
            [&](const A::RescaleTransformToFitPrevious& c) {
                if (auto native = discovery::nativeFrameSize(layer.state()))
                    layer.transform.rescaleTransformToFitPrevious(*native, c.renderCanvasSize);
            },
            [&](const A::UpdateTransform& c) {
                if (refuseNonFinite("updateTransform", c.transform)) return;
                QTR_LOG_DEBUG(qtr::layout::logs::transforms(), "Setting transform to: {} for layer: {}",
                              c.transform.description(), layer.name);
                layer.transform = c.transform;
            },
            [&](const A::SetDiscoveryComplete& c) { setDiscoveryComplete(layer, c.nativeFrameSizeInPixels); },
            [&](const A::SetNeedsDiscovery& c) {
                QTR_LOG_DEBUG(storelog::pendingLayerActions(),
                              "Setting needsDiscovery to true, and Add {} to layer pending for: {}",
                              opsText(c.addingOperations), layer.name);
                layer.addPendingActions(c.addingOperations);
                layer.setNeedsDiscovery();
            },
            [&](const A::SetIsConnected& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) { s.setBoolParameter("isConnected", c.flag); });
            },
            [&](const A::SetComputedName& c) {
                layer.specification.modifyState(
                    [&](InputSpecificationState& s) { s.setParameter("computedLayerName", c.newName); });
            },
            [&](const A::SetSizeToPercent& c) {
                if (refuseNonFinite("setSizeToPercent", {c.uniformPercentValue}, "the layer's transform")) return;
                // The render size of the state from before this action.
                const qtr::Size render = context.renderSizeInPixels;
                if (render.width == 0 && render.height == 0) return;
                layer.transform.setScaleToUniformFromOrigin(c.uniformPercentValue, render);
            },
            [&](const A::SetPositionToUniformFromOrigin& c) {
                QTR_LOG_DEBUG(storelog::ui(), "Moving layer {} to: {} within render size: {}", layer.name,
                              pointText(c.offsetFromOrigin), reducertext::size(c.renderCanvasSize));
                layer.transform.setPositionToUniformFromOrigin(c.offsetFromOrigin, c.renderCanvasSize);
            },
            [&](const A::SetCropAreaAndDisplay& c) {
                auto& s = layer.specification.mutableState();
                appearance::setCropArea(s, c.crop);
                if (storedDisplayIs(s, c.display, context)) return;
                sckit::setDisplay(s, c.display, true);
                restartDiscovery(layer);
            },
            [&](const A::DeleteCropArea& c) {
                // The absent crop is stored as JSON null, so the entry says "deleted" rather
                // than "never cropped"; both read as no crop.
                layer.specification.mutableState().setParameter("cropArea", coding::base64("null"));
                if (c.restoreFrom)
                    layer.transform.takeValuesFrom(c.restoreFrom->originalOwnerTransform);
                else
                    layer.resetAll();
            },
            [&](const A::MergePendingLayerActions& c) {
                QTR_LOG_DEBUG(storelog::pendingLayerActions(), "Add {} to layer pending for: {}", opsText(c.ops),
                              layer.name);
                layer.addPendingActions(c.ops);
            },
            [&](const A::UpdateLayerInViewSpace& c) {
                // Only layers drawn on the canvas have a view frame there.
                if (!hasVideo(layer.state(), *context.devices())) return;
                layer.updateLayerInViewSpace(c.preset, c.updateStartOfDrag, c.viewCanvasSize, context.viewSizes);
            },
            [&](const A::ExternalLayerReducer& c) {
                if (c.code) c.code(layer);
            },
            [&](const A::ExternalSpecReducer& c) {
                if (c.code) c.code(layer.specification);
            },
            [&](const A::AddNotification& c) { layer.addNotification(c.notification, c.overwrite); },
            [&](const A::ReplaceNotification& c) {
                // The replacement's own id decides what it replaces; it always ends up last.
                auto it = std::find_if(layer.notifications.begin(), layer.notifications.end(),
                                       [&](const LayerNotification& n) { return n.id == c.with.id; });
                if (it != layer.notifications.end()) layer.notifications.erase(it);
                layer.notifications.push_back(c.with);
            },
            [&](const A::DeleteNotification& c) {
                auto it = std::find_if(layer.notifications.begin(), layer.notifications.end(),
                                       [&](const LayerNotification& n) { return n.id == c.notificationID; });
                if (it != layer.notifications.end()) layer.notifications.erase(it);
            },
            [&](const A::UpdateFontSize& c) {
                layer.specification.mutableState().setIntegerParameter("textFontSize", c.newSize);
            },
            [&](const A::UpdateTextPadding& c) { updateTextPadding(layer, c.paddingFrom0to100); },
            [&](const A::ResetTransform&) { layer.resetTransform(); },
            [&](const A::SetDiscoveryIncomplete&) { layer.setDiscoveryIncomplete(); },
            [&](const A::SetDiscoveryStarted&) {
                QTR_LOG_INFO(storelog::discovery(), "Setting discovery started, for {} (pending actions: {})", layer.name,
                             opsText(discovery::pendingActions(layer.state())));
                layer.specification.modifyState([](InputSpecificationState& s) {
                    discovery::setDiscoveryState(s, DiscoveryState::started);
                    s.setBoolParameter("needsDiscovery", false);
                });
            },
            [&](const A::ClearPendingLayerActions&) {
                QTR_LOG_DEBUG(storelog::pendingLayerActions(), "Cleared layer pending operations/actions");
                layer.specification.modifyState([](InputSpecificationState& s) { discovery::setPendingActions(s, {}); });
            },
            [&](const A::SetPendingActionsRun&) {
                QTR_LOG_DEBUG(storelog::pendingLayerActions(), "Mark pending actions run for: {}", layer.name);
                const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
                discovery::setLastPendingActionRun(layer.specification.mutableState(), now);
            },
            [&](const A::LayerFrameSourceCreated&) {},
            [&](const A::LayerFrameSourceDestroyed&) {},
        },
        pla.action);
}

}  // namespace

std::string PresetLayerAction::description() const {
    using A = PresetLayerAction;
    using reducertext::flag;
    using reducertext::size;
    return std::visit(
        Overloaded{
            [](const A::ChangeLayerType& c) { return "changeLayerType(type: " + c.type.descriptionByIdentifier() + ")"; },
            [](const A::SetSingleWindowInfo& c) { return "setSingleWindowInfo(info: " + pickerText(c.info) + ")"; },
            [](const A::ChangeNameAndSetEdited& c) {
                return fmt::format("changeNameAndSetEdited(name: {}, userEdited: {})", c.name, flag(c.isUserEdited));
            },
            [](const A::SetAVDeviceID& c) { return "setAVDeviceID(deviceID: " + c.deviceID + ")"; },
            [](const A::SetAudioEnabled& c) { return fmt::format("setAudioEnabled(flag: {})", flag(c.flag)); },
            [](const A::SetCornerRadius& c) { return "setCornerRadius(radius: " + coding::numberText(c.radius) + ")"; },
            [](const A::SetDisplay& c) {
                return fmt::format("setDisplay(screen: {}, updateDisplayStack: {})", c.screen.displayName(),
                                   flag(c.updateDisplayStack));
            },
            [](const A::EndRealtimeDrag& c) {
                return fmt::format("endRealtimeDrag(preset: {}, newTransform: {}, newUIState: {}, viewCanvasSize: {})",
                                   c.preset.name, c.newTransform.description(), uiStateText(c.newUIState),
                                   size(c.viewCanvasSize));
            },
            [](const A::ResetScale& c) {
                return "resetScale(andInitialSize: " + (c.andInitialSize ? size(*c.andInitialSize) : "nil") + ")";
            },
            [](const A::FitToCanvasSize& c) { return "fitToCanvasSize(renderCanvasSize: " + size(c.renderCanvasSize) + ")"; },
            [](const A::RescaleTransformToFitPrevious& c) {
                return "rescaleTransformToFitPrevious(renderCanvasSize: " + size(c.renderCanvasSize) + ")";
            },
            [](const A::UpdateTransform& c) { return "updateTransform(transform: " + c.transform.description() + ")"; },
            [](const A::SetDiscoveryComplete& c) {
                return "setDiscoveryComplete(nativeFrameSizeInPixels: " + size(c.nativeFrameSizeInPixels) + ")";
            },
            [](const A::SetNeedsDiscovery&) { return std::string("setNeedsDiscovery"); },
            [](const A::SetIsConnected& c) { return fmt::format("setIsConnected(flag: {})", flag(c.flag)); },
            [](const A::SetComputedName& c) { return "setComputedName(newName: " + c.newName + ")"; },
            [](const A::SetSizeToPercent& c) {
                return "setSizeToPercent(uniformPercentValue: " + coding::numberText(c.uniformPercentValue) + ")";
            },
            [](const A::SetPositionToUniformFromOrigin& c) {
                return fmt::format("setPositionToUniformFromOrigin(offsetFromOrigin: {}, renderCanvasSize: {})",
                                   pointText(c.offsetFromOrigin), size(c.renderCanvasSize));
            },
            [](const A::SetCropAreaAndDisplay& c) {
                return fmt::format("setCropAreaAndDisplay(selection: {}, display: {})", c.crop.description(),
                                   c.display.displayName());
            },
            [](const A::DeleteCropArea& c) {
                return "deleteCropArea(restoreFrom: " +
                       (c.restoreFrom ? "Optional(" + c.restoreFrom->description() + ")" : std::string("nil")) + ")";
            },
            [](const A::MergePendingLayerActions& c) { return "mergePendingOperations(ops: " + opsText(c.ops) + ")"; },
            [](const A::UpdateLayerInViewSpace& c) {
                return fmt::format("updateLayerInViewSpace(preset: {}, updateStartOfDrag: {}, viewCanvasSize: {})",
                                   c.preset.name, flag(c.updateStartOfDrag), size(c.viewCanvasSize));
            },
            [](const A::ExternalLayerReducer&) { return std::string("externalLayerReducer(code: ...)"); },
            [](const A::ExternalSpecReducer&) { return std::string("externalSpecReducer(code: ...)"); },
            [](const A::AddNotification& c) {
                return fmt::format("addNotification(notification: {}, overwrite: {})", notificationText(c.notification),
                                   flag(c.overwrite));
            },
            [](const A::ReplaceNotification& c) {
                return fmt::format("replaceNotification(notificationID: {}, with: {})", c.notificationID,
                                   notificationText(c.with));
            },
            [](const A::DeleteNotification& c) { return "deleteNotification(notificationID: " + c.notificationID + ")"; },
            [](const A::UpdateFontSize& c) { return fmt::format("updateFontSize(newSize: {})", c.newSize); },
            [](const A::UpdateTextPadding& c) {
                return "updateTextPadding(paddingFrom0to100: " + coding::numberText(c.paddingFrom0to100) + ")";
            },
            [](const A::ResetTransform&) { return std::string("resetTransform"); },
            [](const A::SetDiscoveryIncomplete&) { return std::string("setDiscoveryIncomplete"); },
            [](const A::SetDiscoveryStarted&) { return std::string("setDiscoveryStarted"); },
            [](const A::ClearPendingLayerActions&) { return std::string("clearPendingOperations"); },
            [](const A::SetPendingActionsRun&) { return std::string("setPendingActionsRun"); },
            [](const A::LayerFrameSourceCreated&) { return std::string("layerFrameSourceCreated"); },
            [](const A::LayerFrameSourceDestroyed&) { return std::string("layerFrameSourceDestroyed"); },
        },
        action);
}

PresetLayer qtrPresetLayerReducer(const Action& action, const PresetLayer& layer, const ReductionContext& context) {
    PresetLayer result = layer;
    const auto* pla = actionAs<PresetLayerAction>(action);
    if (!pla) return result;
    withTracingSpanIfEnabled(TracingSwitch::traceActions, "PresetLayerAction: " + pla->description(), std::nullopt,
                             [&] { reduce(*pla, result, context); });
    result.updateChangeDetectionHashes(PresetLayer::showSelfInRecordingDefault(), context.screens, *context.devices());
    return result;
}

}  // namespace dovovo
