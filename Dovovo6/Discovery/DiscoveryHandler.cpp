#include "Dovovo6/Discovery/DiscoveryHandler.h"

#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelCoding.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

DiscoveryHandler defaultDiscoveryHandler(std::weak_ptr<Dovovo6Store> weakStore, const Preset& preset,
                                         const PresetLayer& layer,
                                         std::function<void(const DiscoveryResult&)> onSuccess) {
    return [weakStore, preset, layer, onSuccess](const DiscoveryOutcome& outcome) {
        if (!outcome.result) {
            std::string text = "unknown error";
            try {
                if (outcome.error) std::rethrow_exception(outcome.error);
            } catch (const std::exception& e) {
                text = e.what();
            } catch (...) {
            }
            QTR_LOG_ERROR(loggers::discovery(), "Error getting size in discovery handler: {}", text);
            return;
        }
        const auto result = *outcome.result;
        const auto size = result.size;
        QTR_LOG_INFO(loggers::discovery(), "Preset receive native size: {} for layer: {}",
                     size.descriptionWithAccuracy(0), layer.name);
        qtr::mainQueue().post([weakStore, preset, layer, onSuccess, result, size] {
            auto store = weakStore.lock();
            if (!store) return;
            auto found = store->layer(preset.id, layer.id);
            if (!found) {
                QTR_LOG_INFO(loggers::discovery(),
                             "Ignoring discovery notification because cannot find layer with UUID: {} on preset: {}",
                             coding::uuidText(layer.id), coding::uuidText(preset.id));
                return;
            }
            const PresetLayer L = *found;
            QTR_LOG_INFO(loggers::discovery(),
                         "Dispatching action .setDiscoveryComplete(nativeFrameSizeInPixels:{}, to the layer: {}",
                         size.descriptionWithAccuracy(0), L.name);
            store->dispatch(PresetStoreAction::layer(preset, L, PresetLayerAction::SetDiscoveryComplete{size}));
            const auto ops = discovery::pendingActions(L.specification.state());
            if (!ops.empty()) {
                const auto text = pendingOperationsText(ops);
                QTR_LOG_INFO(loggers::discovery(), "Executing {} pending actions for layer: {}, {}", ops.size(),
                             L.name, text);
                QTR_LOG_DEBUG(qtr::Logging::loggerWithID("pendingLayerActions"),
                              "Executing operations on: {}, layer: {}: {} because received frame of size: {}",
                              preset.name, L.name, text, size.descriptionWithAccuracy(0));
                for (const auto& op : ops) executePendingOperation(op, size, *store, preset, L);
            }
            store->dispatch(PresetStoreAction::layer(preset, L, PresetLayerAction::ClearPendingLayerActions{}));
            if (onSuccess) onSuccess(result);
        });
    };
}

}  // namespace dovovo
