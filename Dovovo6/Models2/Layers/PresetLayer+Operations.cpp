// Changes the store applies to one layer: discovery marks, deferred operations, the type,
// transform resets, the view frame on the canvas, notifications and permission marks.
#include <fmt/format.h>

#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/PresetLayerLookups.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo {

namespace {

std::string sizeText(qtr::Size s) {
    return "(" + coding::numberText(s.width) + ", " + coding::numberText(s.height) + ")";
}

std::string listText(const std::vector<PendingActionOperation>& ops) {
    std::string text = "[";
    for (std::size_t i = 0; i < ops.size(); ++i) text += (i ? ", " : "") + ops[i].caseName();
    return text + "]";
}

bool anyAuthorized(const std::vector<qtr::AskPermissionResponse>& permissions, qtr::AskPermissionTarget target) {
    for (const auto& p : permissions)
        if (p.type == target && p.granted()) return true;
    return false;
}

const char* flagText(bool value) { return value ? "true" : "false"; }

}  // namespace

void PresetLayer::setNeedsDiscovery() {
    QTR_LOG_INFO(loggers::discovery(), "Setting needsDiscovery=true for {}", name);
    specification.modifyState([](InputSpecificationState& s) { s.setBoolParameter("needsDiscovery", true); });
}

void PresetLayer::setDiscoveryIncomplete() {
    QTR_LOG_INFO(loggers::discovery(), "Setting discoveryState = .incomplete & needsDiscovery=false, for {}", name);
    specification.modifyState([](InputSpecificationState& s) {
        discovery::setDiscoveryState(s, DiscoveryState::incomplete);
        s.setBoolParameter("needsDiscovery", false);
    });
}

void PresetLayer::addPendingActions(const std::vector<PendingActionOperation>& ops) {
    std::vector<PendingActionOperation> list;
    specification.modifyState([&](InputSpecificationState& s) {
        list = discovery::pendingActions(s);
        list.insert(list.end(), ops.begin(), ops.end());
        discovery::setPendingActions(s, list);
    });
    QTR_LOG_DEBUG(loggers::layers(), "Added ops: {}. Layers pending ops now: {}", listText(ops), listText(list));
}

void PresetLayer::changeLayerType(LayerType type, const ScreensQuery& screens, const CaptureDeviceDirectory& devices) {
    const std::string text = type.description(devices);
    specification.setLayerType(std::move(type), screens, devices);
    QTR_LOG_DEBUG(loggers::layers(), "Layer type changed to {}", text);
}

void PresetLayer::resetTransform() {
    QTR_LOG_INFO(loggers::ui(), "Reset translation for {}", name);
    uiState.resizeScale = {1, 1};
    uiState.realtimeTranslation = {0, 0};
    uiState.realtimeTranslationSwiftUI = {0, 0};
    transform.resetTransform();
}

void PresetLayer::resetScale(qtr::Size andInitialSize) {
    QTR_LOG_INFO(loggers::ui(), "Reset scale for {} and initial size to: {}", name, sizeText(andInitialSize));
    uiState.resizeScale = {1, 1};
    transform.resetScale(&andInitialSize);
}

void PresetLayer::resetScaleAndSetBackToNativeFrameSize() {
    QTR_LOG_INFO(loggers::ui(), "Reset scale for {}", name);
    uiState.resizeScale = {1, 1};
    if (auto native = state().sizeParameter("nativeFrameSize"))
        transform.resetScale(&*native);
    else
        transform.resetScale();
}

void PresetLayer::resetAll() {
    QTR_LOG_INFO(loggers::ui(), "Reset all for {}", name);
    transform.resetTranslation();
    resetScaleAndSetBackToNativeFrameSize();
}

void PresetLayer::updateLayerInViewSpace(const Preset& preset, bool updateStartOfDrag, qtr::Size viewCanvasSizeInPoints,
                                         const ViewSizeComputationService* views) {
    QTR_LOG_DEBUG(loggers::ui(), "Request to update layer view space: {}, with canvas size: {}", name,
                  sizeText(viewCanvasSizeInPoints));
    const PresetLayer copy = *this;
    uiState.determineViewFrame(preset, copy, updateStartOfDrag, viewCanvasSizeInPoints, views);
}

void PresetLayer::addNotification(LayerNotification notification, bool overwrite) {
    if (overwrite) {
        auto it = std::find_if(notifications.begin(), notifications.end(),
                               [&](const LayerNotification& n) { return n.id == notification.id; });
        if (it != notifications.end()) notifications.erase(it);
    }
    notifications.push_back(std::move(notification));
}

void PresetLayer::propagatePermissions(const std::vector<qtr::AskPermissionResponse>& permissions, const CaptureDeviceDirectory& devices) {
    const auto& type = layerType();
    if (type.isSCKit()) {
        const bool granted = anyAuthorized(permissions, qtr::AskPermissionTarget::screen);
        specification.modifyState([&](InputSpecificationState& s) { s.setBoolParameter("scKitPermissionGranted", granted); });
        QTR_LOG_DEBUG(qtr::Shared2::permissions(), "Permission granted for SCKit: {}={}", name, flagText(granted));
        return;
    }
    if (!type.isAVFDevice()) return;
    const bool microphone = anyAuthorized(permissions, qtr::AskPermissionTarget::microphone);
    const bool camera = anyAuthorized(permissions, qtr::AskPermissionTarget::camera);
    if (device::devicesHaveAudio(device::avDevices(state(), devices))) {
        specification.modifyState(
            [&](InputSpecificationState& st) { st.setBoolParameter("avfMicrophonePermissionGranted", microphone); });
        QTR_LOG_DEBUG(qtr::Shared2::permissions(), "Permission granted for AVF Mic: {}={}", name, flagText(microphone));
    }
    if (dovovo::hasVideo(state(), devices)) {
        specification.modifyState(
            [&](InputSpecificationState& st) { st.setBoolParameter("avfCameraPermissionGranted", camera); });
        QTR_LOG_DEBUG(qtr::Shared2::permissions(), "Permission granted for AVF Camera: {}={}", name, flagText(camera));
    }
}

}  // namespace dovovo
