#include "Dovovo6/Windows/MainWindow/DirectlyActionableCommand.h"

#include "Dovovo6/Models/Specifications/ModelLoggers.h"

namespace dovovo {

namespace {

void refuse(const std::string& why) { QTR_LOG_INFO(loggers::ui(), "Not doing function, because {}", why); }

std::shared_ptr<Dovovo6Store> storeWithState(const ApplicationStoreHolder& stores) {
    auto store = stores.current();
    if (!store || !store->hasState()) {
        refuse("there is no store");
        return nullptr;
    }
    return store;
}

std::optional<Preset> presetInStore(const Dovovo6Store& store, const QUuid& id) {
    for (const auto& p : store.getState().presets.presets)
        if (p.id == id) return p;
    return std::nullopt;
}

std::optional<PresetLayer> layerInStore(const Dovovo6Store& store, const QUuid& presetID, const QUuid& layerID) {
    auto preset = presetInStore(store, presetID);
    if (!preset) return std::nullopt;
    for (const auto& l : preset->layers)
        if (l.id == layerID) return l;
    return std::nullopt;
}

void dispatchTo(Dovovo6Store& store, const Action& action, const std::optional<std::string>& name) {
    if (!name) {
        store.dispatch(action);
        return;
    }
    auto token = store.createUndoToken(&action, std::nullopt, {});
    store.performUndoableDispatch(&action, *name, token);
}

}  // namespace

DirectlyActionableCommand::DirectlyActionableCommand(const ApplicationStoreHolder& stores, std::optional<Preset> preset,
                                                     std::optional<PresetLayer> layer, std::optional<std::string> source)
    : stores_(stores),
      tracking_(std::make_shared<CommandPresetLayerTracking>(stores, std::move(preset), std::move(layer), std::move(source))) {}

void DirectlyActionableCommand::dispatch(const PresetStoreAction& action,
                                         const std::optional<std::string>& actionName) const {
    auto store = storeWithState(stores_);
    if (!store) return;
    dispatchTo(*store, action, actionName);
}

void DirectlyActionableCommand::dispatchOnSelectedLayer(PresetLayerAction::Case action,
                                                        const std::optional<std::string>& actionName) const {
    auto store = storeWithState(stores_);
    if (!store) return;
    auto preset = tracking_->currentPreset();
    if (!preset) return refuse("no preset give nor selected");
    auto layer = tracking_->currentLayer();
    if (!layer) return refuse("no layer give nor selected");
    auto found = layerInStore(*store, preset->id, layer->id);
    if (!found) return refuse("no the layer " + layer->description() + " is not found in the store");
    dispatchTo(*store, PresetStoreAction::layer(*preset, *found, std::move(action)), actionName);
}

std::optional<DirectlyActionableCommand::Target> DirectlyActionableCommand::lookUpTarget() const {
    auto store = storeWithState(stores_);
    if (!store) return std::nullopt;
    auto preset = tracking_->currentPreset();
    if (!preset) {
        refuse("no preset give nor selected");
        return std::nullopt;
    }
    auto storePreset = presetInStore(*store, preset->id);
    if (!storePreset) {
        refuse("no the preset " + preset->description() + " is not found in the store");
        return std::nullopt;
    }
    auto layer = tracking_->currentLayer();
    if (!layer) {
        refuse("no layer give nor selected");
        return std::nullopt;
    }
    auto storeLayer = layerInStore(*store, preset->id, layer->id);
    if (!storeLayer) {
        refuse("no the layer " + layer->description() + " is not found in the store");
        return std::nullopt;
    }
    return Target{std::move(*storePreset), std::move(*storeLayer)};
}

void DirectlyActionableCommand::dispatchOnSelectedPresetAndLayer(
    const std::function<PresetAction::Case(const PresetLayer&)>& makeAction,
    const std::optional<std::string>& undoName) const {
    auto target = lookUpTarget();
    if (!target) return;
    auto store = stores_.current();
    dispatchTo(*store, PresetStoreAction::preset(target->preset, makeAction(target->layer)), undoName);
}

void DirectlyActionableCommand::dispatchOnSelectedPresetAndLayer(
    const std::function<Actions(const Preset&, const PresetLayer&)>& makeActions,
    const std::optional<std::string>& undoName) const {
    auto target = lookUpTarget();
    if (!target) return;
    auto store = stores_.current();
    const auto actions = makeActions(target->preset, target->layer);
    // Every registration below joins one step of the undo manager (one menu choice).
    auto manager = undoName ? store->undoManager() : nullptr;
    if (manager) manager->beginUndoGrouping();
    auto groupToken = store->createUndoToken(nullptr, std::nullopt, {});
    for (const auto& action : actions)
        if (action) dispatchTo(*store, *action, undoName);
    if (undoName) store->dispatchEndUndoGroup(*undoName, groupToken);
    if (manager) manager->endUndoGrouping();
}

void DirectlyActionableCommand::moveTowardsUser(const std::optional<std::string>& undoName) const {
    dispatchOnSelectedPresetAndLayer([](const PresetLayer& l) -> PresetAction::Case { return PresetAction::MoveTowardsUser{l}; },
                                     undoName);
}
void DirectlyActionableCommand::moveAwayFromUser(const std::optional<std::string>& undoName) const {
    dispatchOnSelectedPresetAndLayer(
        [](const PresetLayer& l) -> PresetAction::Case { return PresetAction::MoveAwayFromUser{l}; }, undoName);
}
void DirectlyActionableCommand::moveToFront(const std::optional<std::string>& undoName) const {
    dispatchOnSelectedPresetAndLayer([](const PresetLayer& l) -> PresetAction::Case { return PresetAction::MoveToFront{l}; },
                                     undoName);
}
void DirectlyActionableCommand::moveToBack(const std::optional<std::string>& undoName) const {
    dispatchOnSelectedPresetAndLayer([](const PresetLayer& l) -> PresetAction::Case { return PresetAction::MoveToBack{l}; },
                                     undoName);
}

}  // namespace dovovo
