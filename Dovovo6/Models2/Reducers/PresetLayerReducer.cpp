#include <chrono>

#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "Dovovo6/Models2/Reducers/ReducerText.h"
#include "Dovovo6/Models2/Reducers/PresetLayerActions.h"
#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo {

namespace {

std::string opsText(const std::vector<PendingActionOperation>& ops) {
    std::vector<std::string> names;
    for (const auto& op : ops) names.push_back(op.caseName());
    return fmt::format("[{}]", fmt::join(names, ", "));
}

void setDiscoveryIncomplete(PresetLayer& layer) {
    QTR_LOG_INFO(storelog::discovery(), "Setting discoveryState = .incomplete & needsDiscovery=false, for {}", layer.name);
    layer.specification.modifyState([](InputSpecificationState& s) {
        discovery::setDiscoveryState(s, DiscoveryState::incomplete);
        s.setBoolParameter("needsDiscovery", false);
    });
}

void setNeedsDiscovery(PresetLayer& layer) {
    QTR_LOG_INFO(storelog::discovery(), "Setting needsDiscovery=true for {}", layer.name);
    layer.specification.modifyState([](InputSpecificationState& s) { s.setBoolParameter("needsDiscovery", true); });
}

void addPendingActions(PresetLayer& layer, const std::vector<PendingActionOperation>& ops) {
    auto list = discovery::pendingActions(layer.state());
    list.insert(list.end(), ops.begin(), ops.end());
    layer.specification.modifyState([&](InputSpecificationState& s) { discovery::setPendingActions(s, list); });
    QTR_LOG_DEBUG(storelog::layers(), "Added ops: {}. Layers pending ops now: {}", opsText(ops),
                  opsText(discovery::pendingActions(layer.state())));
}

void resetTransform(PresetLayer& layer) {
    QTR_LOG_INFO(storelog::ui(), "Reset translation for {}", layer.name);
    layer.uiState.resizeScale = {1, 1};
    layer.uiState.realtimeTranslation = {0, 0};
    layer.uiState.realtimeTranslationSwiftUI = {0, -0.0};
    layer.transform.resetTransform();
}

void reduce(const PresetLayerAction& pla, PresetLayer& layer) {
    using A = PresetLayerAction;
    std::visit(
        Overloaded{
            [&](const A::ChangeLayerType& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) { s.setLayerType(c.type); });
                QTR_LOG_INFO(storelog::layers(), "Layer type changed to {}", c.type.description());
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
            [&](const A::EndRealtimeDrag& c) {
                layer.transform = c.newTransform;
                layer.uiState = c.newUIState;
            },
            [&](const A::UpdateTransform& c) { layer.transform.takeValuesFrom(c.transform); },
            [&](const A::ResetScale& c) {
                if (c.andInitialSize) {
                    QTR_LOG_INFO(storelog::ui(), "Reset scale for {} and initial size to: {}", layer.name,
                                 reducertext::size(*c.andInitialSize));
                    layer.uiState.resizeScale = {1, 1};
                    const qtr::layout::Size s{c.andInitialSize->width, c.andInitialSize->height};
                    layer.transform.resetScale(&s);
                    return;
                }
                QTR_LOG_INFO(storelog::ui(), "Reset scale for {}", layer.name);
                layer.uiState.resizeScale = {1, 1};
                if (auto native = discovery::nativeFrameSize(layer.state())) {
                    const qtr::layout::Size s{native->width, native->height};
                    layer.transform.resetScale(&s);
                } else {
                    layer.transform.resetScale();
                }
            },
            [&](const A::SetPositionToUniformFromOrigin& c) {
                layer.transform.setPositionToUniformFromOrigin({c.offsetFromOrigin.x, c.offsetFromOrigin.y},
                                                               {c.renderCanvasSize.width, c.renderCanvasSize.height});
            },
            [&](const A::SetDiscoveryComplete& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) {
                    auto stored = discovery::nativeFrameSize(s);
                    if (!stored || stored->width != c.nativeFrameSizeInPixels.width ||
                        stored->height != c.nativeFrameSizeInPixels.height)
                        discovery::setNativeFrameSize(s, c.nativeFrameSizeInPixels);
                    s.setBoolParameter("needsDiscovery", false);
                    s.setBoolParameter("isConnected", true);
                    discovery::setDiscoveryState(s, DiscoveryState::complete);
                });
            },
            [&](const A::SetNeedsDiscovery& c) {
                QTR_LOG_DEBUG(storelog::pendingLayerActions(),
                              "Setting needsDiscovery to true, and Add {} to layer pending for: {}",
                              opsText(c.addingOperations), layer.name);
                addPendingActions(layer, c.addingOperations);
                setNeedsDiscovery(layer);
            },
            [&](const A::SetIsConnected& c) {
                layer.specification.modifyState([&](InputSpecificationState& s) { s.setBoolParameter("isConnected", c.flag); });
            },
            [&](const A::SetComputedName& c) {
                layer.specification.modifyState(
                    [&](InputSpecificationState& s) { s.setParameter("computedLayerName", c.newName); });
            },
            [&](const A::MergePendingLayerActions& c) {
                QTR_LOG_DEBUG(storelog::pendingLayerActions(), "Add {} to layer pending for: {}", opsText(c.ops),
                              layer.name);
                addPendingActions(layer, c.ops);
            },
            [&](const A::ExternalLayerReducer& c) {
                if (c.code) c.code(layer);
            },
            [&](const A::ExternalSpecReducer& c) {
                if (c.code) c.code(layer.specification);
            },
            [&](const A::AddNotification& c) {
                if (c.overwrite) {
                    auto it = std::find_if(layer.notifications.begin(), layer.notifications.end(),
                                           [&](const LayerNotification& n) { return n.id == c.notification.id; });
                    if (it != layer.notifications.end()) layer.notifications.erase(it);
                }
                layer.notifications.push_back(c.notification);
            },
            [&](const A::ReplaceNotification& c) {
                for (auto& n : layer.notifications) {
                    if (n.id == c.with.id) {
                        n = c.with;
                        break;
                    }
                }
            },
            [&](const A::DeleteNotification& c) {
                std::erase_if(layer.notifications, [&](const LayerNotification& n) { return n.id == c.notificationID; });
            },
            [&](const A::UpdateFontSize& c) {
                layer.specification.mutableState().setParameter("textFontSize", std::to_string(c.newSize));
            },
            [&](const A::ResetTransform&) { resetTransform(layer); },
            [&](const A::SetDiscoveryIncomplete&) { setDiscoveryIncomplete(layer); },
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
    return std::visit(
        Overloaded{
            [](const A::ChangeLayerType& c) { return "changeLayerType(type: " + c.type.description() + ")"; },
            [](const A::ChangeNameAndSetEdited& c) {
                return fmt::format("changeNameAndSetEdited(name: {}, userEdited: {})", c.name, reducertext::flag(c.isUserEdited));
            },
            [](const A::SetAVDeviceID& c) { return "setAVDeviceID(deviceID: " + c.deviceID + ")"; },
            [](const A::SetAudioEnabled& c) { return fmt::format("setAudioEnabled(flag: {})", reducertext::flag(c.flag)); },
            [](const A::SetCornerRadius& c) { return "setCornerRadius(radius: " + coding::numberText(c.radius) + ")"; },
            [](const A::EndRealtimeDrag& c) {
                return fmt::format("endRealtimeDrag(preset: {}, newTransform: {}, viewCanvasSize: {})", c.presetName,
                                   c.newTransform.description(), reducertext::size(c.viewCanvasSize));
            },
            [](const A::UpdateTransform& c) { return "updateTransform(transform: " + c.transform.description() + ")"; },
            [](const A::ResetScale& c) {
                return "resetScale(andInitialSize: " + (c.andInitialSize ? reducertext::size(*c.andInitialSize) : "nil") +
                       ")";
            },
            [](const A::SetPositionToUniformFromOrigin& c) {
                return fmt::format("setPositionToUniformFromOrigin(offsetFromOrigin: ({}, {}), renderCanvasSize: {})",
                                   coding::numberText(c.offsetFromOrigin.x), coding::numberText(c.offsetFromOrigin.y),
                                   reducertext::size(c.renderCanvasSize));
            },
            [](const A::SetDiscoveryComplete& c) {
                return "setDiscoveryComplete(nativeFrameSizeInPixels: " + reducertext::size(c.nativeFrameSizeInPixels) + ")";
            },
            [](const A::SetNeedsDiscovery&) { return std::string("setNeedsDiscovery"); },
            [](const A::SetIsConnected& c) { return fmt::format("setIsConnected(flag: {})", reducertext::flag(c.flag)); },
            [](const A::SetComputedName& c) { return "setComputedName(newName: " + c.newName + ")"; },
            [](const A::MergePendingLayerActions& c) { return "mergePendingLayerActions(ops: " + opsText(c.ops) + ")"; },
            [](const A::ExternalLayerReducer& c) { return "externalLayerReducer(" + c.desc + ")"; },
            [](const A::ExternalSpecReducer& c) { return "externalSpecReducer(" + c.desc + ")"; },
            [](const A::AddNotification& c) {
                return fmt::format("addNotification(id: {}, overwrite: {})", c.notification.id, reducertext::flag(c.overwrite));
            },
            [](const A::ReplaceNotification& c) { return "replaceNotification(id: " + c.notificationID + ")"; },
            [](const A::DeleteNotification& c) { return "deleteNotification(id: " + c.notificationID + ")"; },
            [](const A::UpdateFontSize& c) { return fmt::format("updateFontSize(newSize: {})", c.newSize); },
            [](const A::ResetTransform&) { return std::string("resetTransform"); },
            [](const A::SetDiscoveryIncomplete&) { return std::string("setDiscoveryIncomplete"); },
            [](const A::SetDiscoveryStarted&) { return std::string("setDiscoveryStarted"); },
            [](const A::ClearPendingLayerActions&) { return std::string("clearPendingLayerActions"); },
            [](const A::SetPendingActionsRun&) { return std::string("setPendingActionsRun"); },
            [](const A::LayerFrameSourceCreated&) { return std::string("layerFrameSourceCreated"); },
            [](const A::LayerFrameSourceDestroyed&) { return std::string("layerFrameSourceDestroyed"); },
        },
        action);
}

PresetLayer qtrPresetLayerReducer(const Action& action, const PresetLayer& layer) {
    PresetLayer result = layer;
    const auto* pla = actionAs<PresetLayerAction>(action);
    if (!pla) return result;
    reduce(*pla, result);
    result.updateChangeDetectionHashes();
    return result;
}

}  // namespace dovovo
