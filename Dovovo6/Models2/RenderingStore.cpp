#include "Dovovo6/Models2/RenderingStore.h"

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/Overloaded.h"

namespace dovovo {

GlobalRenderingState::GlobalRenderingState(RenderingExternals externals)
    : rendering(Rendering::make(std::move(externals))), lastSyncState(placeholderSyncState()) {}

GlobalRenderingState::GlobalRenderingState() : lastSyncState(placeholderSyncState()) {}

SynchronizationChanges GlobalRenderingState::placeholderSyncState() {
    return SynchronizationChanges{Preset("empty"), 0, ChangeHashes{}};
}

std::string RenderingStoreAction::description() const {
    using A = RenderingStoreAction;
    const std::string inner = std::visit(
        Overloaded{
            [](const A::SetRendererForPreset& c) {
                return "setRendererForPreset(rfp: " + (c.rfp ? c.rfp->description() : std::string("none")) + ")";
            },
            [](const A::SetLastSyncState& c) {
                return fmt::format("setLastSyncState(state: SynchronizationChanges(preset: {}, syncNumber: {}))",
                                   c.state.preset.name, c.state.syncNumber);
            },
        },
        action);
    return "RenderingStoreAction(action: " + inner + ")";
}

GlobalRenderingState renderingStoreReducer(const Action& action, const GlobalRenderingState& state) {
    GlobalRenderingState next = state;
    const auto* ra = actionAs<RenderingStoreAction>(action);
    if (!ra) return next;
    using A = RenderingStoreAction;
    std::visit(Overloaded{
                   [&](const A::SetRendererForPreset& c) {
                       // The store never goes back to no renderer: a stop installs the empty one.
                       if (!c.rfp) {
                           QTR_LOG_ERROR(storelog::state(), "setRendererForPreset without a renderer; ignored");
                           return;
                       }
                       next.rendererForPreset = c.rfp;
                   },
                   [&](const A::SetLastSyncState& c) { next.lastSyncState = c.state; },
               },
               ra->action);
    return next;
}

RenderingStore::RenderingStore(GlobalRenderingState state, std::vector<Middleware> middleware)
    : AnyThreadStore<GlobalRenderingState>(renderingStoreReducer, std::move(state), std::move(middleware)) {
    if (auto owner = getState().rendering) {
        std::weak_ptr<RenderingStore*> weak = self_;
        owner->setRendererAnnouncer([weak](std::shared_ptr<RendererForPreset> renderer) {
            auto self = weak.lock();
            if (self && *self)
                (*self)->dispatch(RenderingStoreAction(RenderingStoreAction::SetRendererForPreset{std::move(renderer)}));
        });
    }
}

RenderingStore::~RenderingStore() {
    *self_ = nullptr;
    if (auto owner = getState().rendering) owner->setRendererAnnouncer({});
}

std::shared_ptr<ObservableValue<std::shared_ptr<RendererForPreset>>> RenderingStore::rendererForPresetObservable() {
    return StoreSubscriptionBuilder<GlobalRenderingState>(*this)
        .map([](const GlobalRenderingState& s) { return s.rendererForPreset; })
        .removeDuplicates(&sameRenderer)
        .observable();
}

std::shared_ptr<ObservableValue<std::optional<SynchronizationChanges>>> RenderingStore::lastSyncStateObservable() {
    return StoreSubscriptionBuilder<GlobalRenderingState>(*this)
        .map([](const GlobalRenderingState& s) { return std::optional<SynchronizationChanges>(s.lastSyncState); })
        .removeDuplicates()
        .observable();
}

std::shared_ptr<ObservableValue<std::shared_ptr<Rendering>>> RenderingStore::renderingObservable() {
    return StoreSubscriptionBuilder<GlobalRenderingState>(*this)
        .map([](const GlobalRenderingState& s) { return s.rendering; })
        .removeDuplicates(&sameRendering)
        .observable();
}

}  // namespace dovovo
