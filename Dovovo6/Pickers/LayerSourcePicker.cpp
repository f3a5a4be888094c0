#include "Dovovo6/Pickers/LayerSourcePicker.h"

#include <QApplication>
#include <QMessageBox>

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "QTRShared2/Alerts/QTRAlert.h"
#include "QTRVideo2/Capture2/WindowPicking/SCKitPickerController.h"
#include "platform/permissions/ScreenCastConsent.h"
#include "platform/screencapture/CaptureBackend.h"
#include "platform/screencapture/wayland/PortalWindows.h"

namespace dovovo {

namespace {

std::shared_ptr<qtr::SCKitPickerController>& pickerSlot() {
    static std::shared_ptr<qtr::SCKitPickerController> picker;
    return picker;
}
qtr::UserDefaults*& defaultsSlot() {
    static qtr::UserDefaults* defaults = nullptr;
    return defaults;
}

struct Found {
    Preset preset;
    PresetLayer layer;
};

std::optional<Found> find(const Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    const auto state = store.getState();  // a copy: the preset is looked up in it
    const Preset* preset = state.presets.findPreset(presetID);
    if (!preset) return std::nullopt;
    for (const auto& layer : preset->layers)
        if (layer.id == layerID) return Found{*preset, layer};
    return std::nullopt;
}

// One undo step: the action dispatched and registered under `name`.
void undoable(Dovovo6Store& store, const Found& found, PresetLayerAction::Case action, const std::string& name) {
    const auto envelope = PresetStoreAction::layer(found.preset, found.layer, std::move(action));
    auto token = store.createUndoToken(&envelope, std::nullopt, {});
    store.performUndoableDispatch(&envelope, name, token);
}

std::shared_ptr<qtr::SCKitPickerController> freshPicker() {
    auto& slot = pickerSlot();
    slot = std::make_shared<qtr::SCKitPickerController>(defaultsSlot());
    // The pick is asked from the window the person works in: the picker opens beside it.
    slot->setAnchor(QApplication::activeWindow());
    return slot;
}

}  // namespace

std::shared_ptr<qtr::SCKitPickerController> sharedPickerController() { return pickerSlot(); }
void setPickerDefaults(qtr::UserDefaults* defaults) { defaultsSlot() = defaults; }

void applyPickedWindow(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID, const qtr::PickerResult& result) {
    QTR_LOG_INFO(loggers::app(), "For SCKitProperties, changing our spec to: {}", result.toJson().dump());
    auto found = find(store, presetID, layerID);
    if (!found) return;
    undoable(store, *found, PresetLayerAction::SetSingleWindowInfo{result}, "Set Window");
}

void applyPickedApplications(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID,
                             const qtr::PickerResult& result) {
    QTR_LOG_INFO(loggers::app(), "For SCKitProperties, changing our spec to: {}", result.toJson().dump());
    auto found = find(store, presetID, layerID);
    if (!found) return;
    // The list is stored joined with ",": an identifier holding one would come back as two.
    std::vector<std::string> ids;
    for (const auto& id : result.applicationIds) {
        if (id.find(',') != std::string::npos) {
            QTR_LOG_ERROR(loggers::app(), "Leaving out the application id {}: it contains a comma", id);
            continue;
        }
        ids.push_back(id);
    }
    undoable(store, *found,
             PresetLayerAction::ExternalSpecReducer{"dispatchCodeOnSpec, action: Set Apps",
                                                    [ids](InputSpecification& spec) { sckit::setAppIDs(spec, ids, true); }},
             "Set Apps");
}

PickOutcome chooseWindowForLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    if (!find(store, presetID, layerID)) return PickOutcome::notACaptureLayer;
    // A Wayland session lists no windows to any client: the desktop's own chooser picks one.
    if (qtr::platform::sessionCaptureBackend() == qtr::platform::CaptureBackend::portal)
        return chooseWindowInPortal(store, presetID, layerID);
    auto picker = freshPicker();
    Dovovo6Store* target = &store;
    try {
        picker->showSingleWindowPicker([target, presetID, layerID](const qtr::PickerResult& result) {
            applyPickedWindow(*target, presetID, layerID, result);
        });
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(loggers::app(), "Failed to show window picker: {}", e.what());
        return PickOutcome::failed;
    }
    return PickOutcome::shown;
}

PickOutcome chooseWindowInPortal(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID,
                                 const qtr::platform::ScreenCastPortalOptions& options,
                                 std::shared_ptr<qtr::platform::ScreenCastTokens> tokens) {
    if (!find(store, presetID, layerID)) return PickOutcome::notACaptureLayer;
    if (!tokens) tokens = std::make_shared<qtr::platform::ScreenCastTokens>();
    try {
        const auto window = qtr::platform::choosePortalWindow(*tokens, options);
        qtr::PickerResult result;
        result.kind = qtr::ScreenCaptureKind::singleWindow;
        result.windowIds = {window.windowID};
        result.windowTitles = {window.title.value_or("")};
        applyPickedWindow(store, presetID, layerID, result);
    } catch (const qtr::platform::ScreenCaptureError& e) {
        QTR_LOG_ERROR(loggers::app(), "The desktop's window chooser gave no window: {}", e.what());
        const bool declined = e.kind() == qtr::platform::ScreenCaptureError::Kind::declined;
        auto* alert = qtr::QTRAlert::alertWithSingleButton(
            declined ? "Screen Recording permission not granted" : "The window could not be shared", "OK",
            std::string("The desktop shared no window for this layer (") + e.what() + ").");
        alert->setObjectName("PortalWindowAlert");
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->show();
        return declined ? PickOutcome::cancelled : PickOutcome::failed;
    }
    return PickOutcome::picked;
}

PickOutcome addApplicationsToLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    auto found = find(store, presetID, layerID);
    if (!found) return PickOutcome::notACaptureLayer;
    auto screen = sckit::decodeScreen(found->layer.specification.state());
    if (!screen) return PickOutcome::noDisplay;
    // A Wayland session shares one window of the person's choice, chosen in the desktop's
    // own chooser, not the windows of some applications: the layer's capture asks anew.
    if (qtr::platform::sessionCaptureBackend() == qtr::platform::CaptureBackend::portal) {
        qtr::platform::chooseAgain(layerID.toString(QUuid::WithoutBraces).toStdString());
        return PickOutcome::shown;
    }
    auto picker = freshPicker();
    Dovovo6Store* target = &store;
    try {
        picker->showApplicationPicker(qtr::ScreenCaptureKind::applications, *screen,
                                      [target, presetID, layerID](const qtr::PickerResult& result) {
                                          applyPickedApplications(*target, presetID, layerID, result);
                                      });
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(loggers::app(), "Cant show picker: {}", e.what());
        return PickOutcome::failed;
    }
    return PickOutcome::shown;
}

PickOutcome pickSourceForLayer(Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    auto found = find(store, presetID, layerID);
    if (!found || !found->layer.specification.state().layerType().isSCKit()) return PickOutcome::notACaptureLayer;
    switch (sckit::captureKind(found->layer.specification.state())) {
        case qtr::ScreenCaptureKind::singleWindow: return chooseWindowForLayer(store, presetID, layerID);
        case qtr::ScreenCaptureKind::applications: return addApplicationsToLayer(store, presetID, layerID);
        default: return PickOutcome::notACaptureLayer;
    }
}

}  // namespace dovovo
