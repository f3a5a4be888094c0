#include "Dovovo6/Models2/Middleware/PresetLayerMiddleware.h"

#include <mutex>

#include "Dovovo6/Discovery/DiscoveryHandler.h"
#include "Dovovo6/Discovery/PendingActionExecution.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

namespace {

// The preset and layer of a `preset(p, layer(l, a))` action.
const PresetAction::Layer* layerActionOf(const Action& action, const Preset** preset) {
    const auto* psa = actionAs<PresetStoreAction>(action);
    if (!psa) return nullptr;
    const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
    if (!on) return nullptr;
    if (preset) *preset = &on->preset;
    return std::get_if<PresetAction::Layer>(&on->action.action);
}

}  // namespace

std::shared_ptr<LayerDiscovery> PresetLayerMiddleware::discovery() {
    std::lock_guard lock(discoveryMutex_);
    if (!discovery_) discovery_ = LayerDiscovery::overFrameSources();
    return discovery_;
}

void PresetLayerMiddleware::setDiscovery(std::shared_ptr<LayerDiscovery> discovery) {
    std::lock_guard lock(discoveryMutex_);
    discovery_ = std::move(discovery);
}

void PresetLayerMiddleware::setRunningApplicationsSink(RunningApplicationsSink sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

AppMiddleware PresetLayerMiddleware::highSpeedRenderMiddleware() {
    return afterEachAction([](const Action& action, const DispatchFunction& dispatch, const Dovovo6Store::GetState&) {
        const Preset* preset = nullptr;
        const auto* layer = layerActionOf(action, &preset);
        if (!layer || !std::holds_alternative<PresetLayerAction::EndRealtimeDrag>(layer->action.action)) return;
        QTR_LOG_VERBOSE(qtr::Logging::loggerWithID("rendering"),
                        "I see an action of: {}, kick off ComputeHighSpeedRenderForSelectedAction",
                        action.description());
        dispatch(ComputeHighSpeedRenderForSelectedAction(*preset));
    });
}

AppMiddleware PresetLayerMiddleware::discoveryMiddleware() {
    std::weak_ptr<PresetLayerMiddleware> weak = weak_from_this();
    return afterEachAction([weak](const Action& action, const DispatchFunction& dispatch,
                                  const Dovovo6Store::GetState& getState) {
        const auto* psa = actionAs<PresetStoreAction>(action);
        if (!psa) return;
        const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
        if (!on) return;
        const Preset& p = on->preset;
        if (const auto* add = std::get_if<PresetAction::AddLayer>(&on->action.action)) {
            auto state = getState();
            if (!state) return;
            auto found = state->presets.layer(p.id, add->layer.id);
            auto self = weak.lock();
            if (found && self) self->startDiscovery(p, *found, dispatch);
            return;
        }
        const auto* layer = std::get_if<PresetAction::Layer>(&on->action.action);
        if (!layer || !std::holds_alternative<PresetLayerAction::SetNeedsDiscovery>(layer->action.action)) return;
        auto state = getState();
        if (!state) return;
        auto found = state->presets.layer(p.id, layer->layer.id);
        auto self = weak.lock();
        if (found && self && self->discovery()->enabled.load()) self->startDiscovery(p, *found, dispatch);
    });
}

void PresetLayerMiddleware::startDiscovery(const Preset& preset, const PresetLayer& layer,
                                           const DispatchFunction& dispatch) {
    const auto& state = layer.specification.state();
    const auto discoveryState = discovery::discoveryState(state);
    const auto needs = state.parameter("needsDiscovery");
    if (!(needs && *needs == "true") && discoveryState != DiscoveryState::incomplete) return;
    const auto store = store_.lock();
    const auto devices = store ? store->captureDeviceDirectory() : CaptureDeviceDirectory::none();
    QTR_LOG_INFO(loggers::discovery(), "Beginning discovery for layer: {}, type: {} having pending actions: {}",
                 layer.name, state.layerType().description(*devices),
                 pendingOperationsText(discovery::pendingActions(state)));
    dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetDiscoveryStarted{}));

    std::weak_ptr<PresetLayerMiddleware> weak = weak_from_this();
    auto onSuccess = [weak, preset, layer, devices](const DiscoveryResult& result) {
        auto self = weak.lock();
        if (!self) return;
        QTR_LOG_INFO(loggers::discovery(), "Discovery for layer: {}, type: {}, completed with size: {}", layer.name,
                     layer.specification.state().layerType().description(*devices), result.description());
        // Called on the main queue by the handler.
        auto store = self->store_.lock();
        if (!store) return;
        auto found = store->layer(preset.id, layer.id);
        if (!found) return;
        QTR_LOG_INFO(qtr::Logging::loggerWithID("transforms"), "Transform for layer: {} after discovery: {}",
                     found->name, found->transform.description());
        DiscoveryResult published{*found, result.size};
        qtr::globalQueue().post([weak, published] {
            if (auto me = weak.lock()) me->layerDiscoveryComplete_.send(published);
        });
    };
    auto handler = defaultDiscoveryHandler(store_, preset, layer, onSuccess);
    auto sizing = store ? store->nativeSizing() : nullptr;
    qtr::globalQueue().post([weak, discovery = discovery(), preset, layer, handler, sizing, devices] {
        if (!weak.lock()) return;
        discovery->initiateDiscoveryFor(preset, layer, handler, {}, sizing, devices);
    });
}

AppMiddleware PresetLayerMiddleware::runningApplicationsMiddleware() {
    std::weak_ptr<PresetLayerMiddleware> weak = weak_from_this();
    return afterEachAction([weak](const Action&, const DispatchFunction&,
                                  const Dovovo6Store::GetState& getState) {
        auto self = weak.lock();
        if (!self) return;
        auto state = getState();
        if (!state) return;
        std::set<std::string> ids;
        if (auto selected = state->presets.selectedPreset())
            for (const auto& [layer, set] : selected->applicationIDsByLayer()) ids.insert(set.begin(), set.end());
        RunningApplicationsSink sink;
        {
            std::lock_guard lock(self->sinkMutex_);
            sink = self->sink_;
        }
        if (sink) qtr::mainQueue().post([sink, ids] { sink(ids); });
    });
}

}  // namespace dovovo
