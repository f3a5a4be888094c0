#include "Dovovo6/Models2/Dovovo6Store+SpecialUndo.h"

#include <memory>
#include <string>
#include <utility>

#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/store/StoreLogging.h"

namespace dovovo {

namespace {

// Registrations use the store's undoable part as target: the store removes that target's
// steps when it is destroyed, so no handler outlives the store it points to.
const void* undoTarget(Dovovo6Store& store) { return static_cast<UndoableStore<Dovovo6State>*>(&store); }

// The step is named after it is registered: the manager names the newest step, so naming
// first would rename the step before it.
void registerStep(Dovovo6Store& store, const std::string& name, std::function<void()> handler) {
    const auto& manager = store.undoManager();
    if (!manager) return;
    manager->registerUndo(undoTarget(store), std::move(handler));
    manager->setActionName(name);
}

std::optional<qtr::CropAreaState> cropOf(const PresetLayer& layer) { return appearance::cropArea(layer.state()); }

struct CropRecord {
    std::optional<qtr::CropAreaState> cropBefore;
    Preset preset;
    PresetLayer layerAfter;
    std::optional<qtr::Screen> displayBefore;
    bool canBeDeletedAfterSettingCrop = false;
    std::optional<qtr::CropAreaState> cropAfter;
    PresetLayer layerPassed;
    std::optional<qtr::Screen> displayAfter;
};

void undoSetCropArea(Dovovo6Store& store, const CropRecord& r) {
    if (r.cropBefore) {
        if (!r.displayBefore) return;
        setCropArea(store, r.preset, r.layerAfter, *r.cropBefore, *r.displayBefore);
        return;
    }
    if (!r.canBeDeletedAfterSettingCrop || !r.cropAfter) {
        QTR_LOG_ERROR(storelog::app(),
                      "What? canBeDeletedAfterSettingCrop is false - so I cant unwind/delete the crop.");
        return;
    }
    if (!r.displayAfter) return;
    const auto request = qtr::CropAreaState::deleteAndRevertTo(r.cropAfter->originalCanvasSize, r.layerPassed.id,
                                                               r.cropAfter->originalOwnerTransform);
    setCropArea(store, r.preset, r.layerAfter, request, *r.displayAfter);
}

}  // namespace

std::optional<qtr::Screen> layerDisplayOrFirst(const PresetLayer& layer, const std::vector<qtr::Screen>& screens) {
    if (auto screen = sckit::decodeScreen(layer.state(), screens)) return screen;
    if (screens.empty()) return std::nullopt;
    return screens.front();
}

void changeCanvasSize(Dovovo6Store& store, const Preset& preset, qtr::Size from, qtr::Size to) {
    store.dispatch(PresetStoreAction::preset(preset, PresetAction::ChangeTargetFrameSize{to}));
    auto* s = &store;
    registerStep(store, "Change Canvas Size", [s, preset, from, to] { changeCanvasSize(*s, preset, to, from); });
}

void setCanvasOneToOne(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, qtr::Size size) {
    const auto transformBefore = layer.transform;
    const auto sizeBefore = preset.renderSettings.videoSettings.targetFrameSize();
    store.dispatch(PresetStoreAction::preset(preset, PresetAction::SetupForOneToOne{layer, size}));
    auto* s = &store;
    registerStep(store, "Set Canvas 1:1", [s, preset, layer, transformBefore, sizeBefore] {
        undoSetCanvasOneToOne(*s, preset, layer, transformBefore, sizeBefore);
    });
}

void undoSetCanvasOneToOne(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer,
                           const qtr::ResponsiveLayerLayout3Transform& originalTransform, qtr::Size originalSize) {
    // The size being undone is the canvas as the store has it now; the copy passed in may be
    // older.
    qtr::Size oneToOneSize = preset.renderSettings.videoSettings.targetFrameSize();
    if (const auto* inStore = store.getState().presets.findPreset(preset.id))
        oneToOneSize = inStore->renderSettings.videoSettings.targetFrameSize();
    store.dispatch(PresetStoreAction::preset(
        preset, PresetAction::UndoFromSetOneToOne{layer, originalSize, originalTransform}));
    auto* s = &store;
    registerStep(store, "Undo Set Canvas 1:1",
                 [s, preset, layer, oneToOneSize] { setCanvasOneToOne(*s, preset, layer, oneToOneSize); });
}

void setCropArea(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, const qtr::CropAreaState& cropState,
                 const qtr::Screen& display) {
    CropRecord record{.cropBefore = cropOf(layer),
                      .preset = preset,
                      .layerAfter = layer,
                      .displayBefore = layerDisplayOrFirst(layer, store.connectedScreens()),
                      .canBeDeletedAfterSettingCrop = false,
                      .cropAfter = std::nullopt,
                      .layerPassed = layer,
                      .displayAfter = std::nullopt};
    store.dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetCropAreaAndDisplay{cropState, display}));

    auto after = store.layer(preset.id, layer.id);
    if (!after) {
        QTR_LOG_ERROR(storelog::app(), "Couldn't record an undo - could not find the layer!");
        return;
    }
    record.layerAfter = *after;
    record.cropAfter = cropOf(*after);
    record.displayAfter = layerDisplayOrFirst(*after, store.connectedScreens());
    record.canBeDeletedAfterSettingCrop = record.cropAfter && record.cropAfter->isCropAreaDeletable();
    auto* s = &store;
    registerStep(store, "Set Crop Rectangle", [s, record] { undoSetCropArea(*s, record); });
}

}  // namespace dovovo
