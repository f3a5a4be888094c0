#include "Dovovo6/Views/DebugViews/DebugCommands.h"

#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace dovovo::debugcommands {

bool isDevelopmentMachine(const qtr::UserDefaults& defaults) { return defaults.boolForKey(developmentMachineKey); }

bool forceRecomputeViewFrame(Dovovo6Store& store, const QUuid& presetID, const std::optional<QUuid>& layerID) {
    if (!layerID) return false;
    const auto& state = store.getState();
    const Preset* preset = state.presets.findPreset(presetID);
    const auto layer = preset ? preset->layer(*layerID) : std::nullopt;
    if (!layer) {
        QTR_LOG_INFO(loggers::ui(), "Force Recompute viewFrame: layer {} is no longer in the store; nothing is done",
                     layerID->toString(QUuid::WithoutBraces).toStdString());
        return false;
    }
    const auto canvas = state.ui.currentViewCanvasSizeInPoints;
    // A plain dispatch: the store records no undo step for it.
    store.dispatch(PresetStoreAction::layer(*preset, *layer, PresetLayerAction::UpdateLayerInViewSpace{*preset, true, canvas}));
    return true;
}

QAction* appendTo(QMenu& menu, Dovovo6Store& store, const QUuid& presetID, const std::optional<QUuid>& layerID) {
    menu.addSeparator();
    auto* action = menu.addAction(QString::fromLatin1(recomputeTitle));
    action->setEnabled(layerID.has_value());
    Dovovo6Store* target = &store;
    QObject::connect(action, &QAction::triggered, &menu,
                     [target, presetID, layerID] { forceRecomputeViewFrame(*target, presetID, layerID); });
    return action;
}

}  // namespace dovovo::debugcommands
