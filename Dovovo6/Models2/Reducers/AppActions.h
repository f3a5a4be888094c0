// The actions of the application state itself, and its reducer: the presets and interface
// reducers see every action, then the few root-level actions apply.
#pragma once

#include <memory>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6State.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"

namespace dovovo {

// The engine's synchroniser, named only: the model does not include the engine.
class PresetLayerSynchronization;

struct DOVOVO6_EXPORT DeviceDiscovered final : ActionOf<DeviceDiscovered> {
    V6DiscoveryResult discovery;
    explicit DeviceDiscovered(V6DiscoveryResult d) : discovery(std::move(d)) {}
    std::string description() const override { return "DeviceDiscovered: " + discovery.description(); }
};

struct DOVOVO6_EXPORT NoOp final : ActionOf<NoOp> {
    std::string description() const override { return "no-op"; }
};

// Asks the synchroniser for one frame during the dispatch, before the new state is published
// (renderRequestMiddleware; the reducers leave the state as it is); `context` is the parent
// of the request's tracing span.
struct DOVOVO6_EXPORT PleaseRenderAFrame final : ActionOf<PleaseRenderAFrame> {
    std::shared_ptr<PresetLayerSynchronization> synchronizer;
    std::optional<TracingContext> context;
    explicit PleaseRenderAFrame(std::shared_ptr<PresetLayerSynchronization> s,
                                std::optional<TracingContext> c = std::nullopt)
        : synchronizer(std::move(s)), context(c) {}
    std::string description() const override { return "PleaseRenderAFrame"; }
};

struct DOVOVO6_EXPORT ComputeHighSpeedRenderForSelectedAction final : ActionOf<ComputeHighSpeedRenderForSelectedAction> {
    Preset preset;
    explicit ComputeHighSpeedRenderForSelectedAction(Preset p) : preset(std::move(p)) {}
    std::string description() const override {
        return "ComputeHighSpeedRenderForSelectedAction(preset: " + preset.name + ")";
    }
};

// The store hands every action its context: the render size of `state` (layers sized by
// percent are sized against the render size from before the action), its owner's screens and
// its canvas.
DOVOVO6_EXPORT Dovovo6State Dovovo6AppStateReducer(const Action& action, const Dovovo6State& state,
                                                   const ReductionContext& context = {});

}  // namespace dovovo
