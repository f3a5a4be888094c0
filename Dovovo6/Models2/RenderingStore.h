// The rendering store: names the application's rendering owner, the renderer that renders
// the selected preset now and the result of the latest layer synchronisation. A plain
// store (no middleware, no undo, not persisted). The owner dispatches each renderer it
// adopts (on the main queue) and the synchroniser each result (from its own queue), so any
// thread may dispatch; the observables deliver on the main queue and change only when the
// value really changes.
//
//   RenderingStore store{GlobalRenderingState(externals)};
//   auto renderer = store.rendererForPresetObservable();    // renderer->current()
//   store.dispatch(RenderingStoreAction(RenderingStoreAction::SetLastSyncState{changes}));
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Rendering/Rendering.h"
#include "Dovovo6/Synchronization/SynchronizationChanges.h"

namespace dovovo {

struct DOVOVO6_EXPORT GlobalRenderingState {
    // Fixed for the life of the store.
    std::shared_ptr<Rendering> rendering;
    // None until the owner adopts its first renderer; never none again afterwards.
    std::shared_ptr<RendererForPreset> rendererForPreset;
    SynchronizationChanges lastSyncState;

    // A new owner following `externals`, no renderer, the placeholder synchronisation.
    explicit GlobalRenderingState(RenderingExternals externals);
    // Without an owner: only what a store answers before it has a state.
    GlobalRenderingState();

    // Number 0, empty change maps and a new preset named "empty" with default settings.
    static SynchronizationChanges placeholderSyncState();

    friend bool operator==(const GlobalRenderingState& a, const GlobalRenderingState& b) {
        return sameRendering(a.rendering, b.rendering) && sameRenderer(a.rendererForPreset, b.rendererForPreset) &&
               a.lastSyncState == b.lastSyncState;
    }
};

struct DOVOVO6_EXPORT RenderingStoreAction final : ActionOf<RenderingStoreAction> {
    struct SetRendererForPreset { std::shared_ptr<RendererForPreset> rfp; };
    struct SetLastSyncState { SynchronizationChanges state; };
    using Case = std::variant<SetRendererForPreset, SetLastSyncState>;
    Case action;
    explicit RenderingStoreAction(Case c) : action(std::move(c)) {}
    std::string description() const override;
};

GlobalRenderingState renderingStoreReducer(const Action& action, const GlobalRenderingState& state);

class DOVOVO6_EXPORT RenderingStore final : public AnyThreadStore<GlobalRenderingState> {
public:
    // Also makes this store the one the state's owner announces its renderers to.
    explicit RenderingStore(GlobalRenderingState state, std::vector<Middleware> middleware = {});
    ~RenderingStore() override;

    // None until the first renderer; emits for a renderer of another class or identifier.
    std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> rendererForPresetObservable();
    std::shared_ptr<ObservableValue<std::optional<SynchronizationChanges>>> lastSyncStateObservable();
    // Only ever its first value: no action replaces the owner (views follow the owner itself).
    std::shared_ptr<ObservableValue<std::shared_ptr<Rendering>>> renderingObservable();

private:
    std::shared_ptr<RenderingStore*> self_ = std::make_shared<RenderingStore*>(this);
};

}  // namespace dovovo
