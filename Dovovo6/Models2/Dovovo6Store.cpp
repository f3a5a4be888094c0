#include "Dovovo6/Models2/Dovovo6Store.h"

#include "Dovovo6/Models2/Middleware/RenderRequestMiddleware.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
std::optional<Preset> selectedOf(const Dovovo6State& s) { return s.presets.selectedPreset(); }
Dovovo6State sealed(Dovovo6State state) {
    state.sealForSharing();
    return state;
}
}  // namespace

Dovovo6Store::Dovovo6Store(Dovovo6State state, std::vector<Middleware> middleware)
    : UndoableStore<Dovovo6State>(
          &Dovovo6Store::isUndoable,
          // Only called by dispatch, once the store is whole.
          [this](const Action& action, const Dovovo6State& s) {
              return Dovovo6AppStateReducer(action, s, reductionContext(s));
          },
          sealed(std::move(state))) {
    setMiddleware(std::move(middleware));
    setInnermostMiddleware({renderRequestMiddleware()});
    {
        std::lock_guard lock(nonIsolatedMutex_);
        nonIsolatedPreset_ = selectedOf(getState());
    }
}

Dovovo6Store::~Dovovo6Store() { *self_ = nullptr; }

void Dovovo6Store::afterUndoInstalled(const Dovovo6State& installed) {
    auto selected = installed.presets.selectedPresetAndLayer();
    if (!selected) return;
    // Later on the main queue: the undo's own dispatch is still running now.
    std::weak_ptr<Dovovo6Store*> weak = self_;
    qtr::mainQueue().post([weak, selected = std::move(*selected)] {
        auto self = weak.lock();
        if (self && *self) (*self)->rediscoverAfterUndo(selected.first, selected.second);
    });
}

void Dovovo6Store::setupSubscriptions(qtr::rx::Publisher<bool> accessibilityGranted) {
    std::weak_ptr<Dovovo6Store*> alive = self_;
    accessibilityGranted
        .sink([alive](bool) {
            qtr::mainQueue().post([alive] {
                if (auto self = alive.lock(); self && *self) (*self)->dispatch(NoOp{});
            });
        })
        .store(subscriptions_);
}

bool Dovovo6Store::isUndoable(const Action& action) {
    if (!actionAs<UndoableAction>(action)) return false;
    const auto* psa = actionAs<PresetStoreAction>(action);
    if (!psa) return true;
    const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
    if (!on) return true;
    if (std::holds_alternative<PresetAction::ChangeTargetFrameSize>(on->action.action)) return false;
    const auto* layer = std::get_if<PresetAction::Layer>(&on->action.action);
    if (!layer) return true;
    using L = PresetLayerAction;
    return std::visit(
        [](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            return !(std::is_same_v<T, L::SetDiscoveryComplete> || std::is_same_v<T, L::SetNeedsDiscovery> ||
                     std::is_same_v<T, L::SetIsConnected> || std::is_same_v<T, L::MergePendingLayerActions> ||
                     std::is_same_v<T, L::UpdateLayerInViewSpace> ||
                     std::is_same_v<T, L::SetDiscoveryIncomplete> || std::is_same_v<T, L::SetDiscoveryStarted> ||
                     std::is_same_v<T, L::ClearPendingLayerActions> || std::is_same_v<T, L::SetPendingActionsRun> ||
                     std::is_same_v<T, L::LayerFrameSourceCreated> || std::is_same_v<T, L::LayerFrameSourceDestroyed>);
        },
        layer->action.action);
}

void Dovovo6Store::dispatch(const Action& action, std::source_location where) {
    const auto before = hasState() ? selectedOf(getState()) : std::nullopt;
    UndoableStore<Dovovo6State>::dispatch(action, where);
    if (actionAs<SetPresetsStateOntoStore>(action)) clearUndoHistory();
    const auto after = hasState() ? selectedOf(getState()) : std::nullopt;
    if (before != after) {
        std::lock_guard lock(nonIsolatedMutex_);
        nonIsolatedPreset_ = after;
    }
}

std::optional<PresetLayer> Dovovo6Store::layer(const QUuid& presetID, const QUuid& layerID) const {
    return getState().presets.layer(presetID, layerID);
}

void Dovovo6Store::addLayerUndoable(const PresetLayer& layer, const Preset& to) {
    auto action = PresetStoreAction::preset(to, PresetAction::AddLayer{layer});
    auto token = createUndoToken(&action);
    performUndoableDispatch(&action, "Add Layer", token);
}

void Dovovo6Store::setNativeSizing(NativeSizingServices services) {
    auto replacement = std::make_shared<const NativeSizingServices>(NativeSizingServices::completed(std::move(services)));
    std::shared_ptr<const NativeSizingServices> previous;  // released outside the lock
    std::lock_guard lock(devicesMutex_);
    previous = std::exchange(sizing_, std::move(replacement));
}

std::shared_ptr<const NativeSizingServices> Dovovo6Store::nativeSizing() const {
    {
        std::lock_guard lock(devicesMutex_);
        if (sizing_) return sizing_;
    }
    // The system's live for the whole process: no owner to keep.
    return std::shared_ptr<const NativeSizingServices>(std::shared_ptr<void>(), &NativeSizingServices::system());
}

void Dovovo6Store::setCaptureDeviceDirectory(std::shared_ptr<const CaptureDeviceDirectory> devices) {
    if (!devices) devices = CaptureDeviceDirectory::none();
    std::lock_guard lock(devicesMutex_);
    std::swap(captureDevices_, devices);  // the previous one goes outside the lock
}

void Dovovo6Store::setOutputDeviceResolver(std::shared_ptr<const OutputDeviceResolver> outputs) {
    std::lock_guard lock(devicesMutex_);
    std::swap(outputDevices_, outputs);
}

std::shared_ptr<const CaptureDeviceDirectory> Dovovo6Store::captureDeviceDirectory() const {
    std::lock_guard lock(devicesMutex_);
    return captureDevices_;
}

Dovovo6Store::UndoToken Dovovo6Store::undoTokenFromJSON(const Json& coded) const {
    return UndoToken::fromJSON(coded, *captureDeviceDirectory());
}

ReductionContext Dovovo6Store::reductionContext(const Dovovo6State& state) const {
    ReductionContext context;
    {
        std::lock_guard lock(devicesMutex_);
        context.captureDevices = captureDevices_;
        context.outputDevices = outputDevices_;
    }
    context.renderSizeInPixels = state.ui.currentRenderSizeInPixels;
    context.screens = screens_;
    context.viewSizes = this;
    return context;
}

std::optional<qtr::Rect> Dovovo6Store::getViewRectForLayer(const Preset& preset, const PresetLayer& layer) const {
    if (!viewRectProvider_) return std::nullopt;
    return viewRectProvider_(preset, layer);
}

std::optional<Preset> Dovovo6Store::nonIsolatedSelectedPreset() const {
    std::lock_guard lock(nonIsolatedMutex_);
    return nonIsolatedPreset_;
}

std::optional<PresetLayer> Dovovo6Store::nonIsolatedLayer(const QUuid& layerID) const {
    auto preset = nonIsolatedSelectedPreset();
    if (!preset) return std::nullopt;
    for (const auto& l : preset->layers)
        if (l.id == layerID) return l;
    return std::nullopt;
}

void Dovovo6Store::rediscoverAfterUndo(const Preset& preset, const PresetLayer& layer) {
    dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetDiscoveryIncomplete{}));
    dispatch(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetNeedsDiscovery{{}}));
    auto rendering = renderingStore_.lock();
    const auto state = rendering ? rendering->optionalState() : std::nullopt;
    if (!state) return;
    const auto& renderer = state->rendererForPreset;
    // The empty renderer that stands in while nothing renders has nobody to ask.
    if (renderer && renderer->layerSynchronizer()) dispatch(PleaseRenderAFrame(renderer->layerSynchronizer()));
}

}  // namespace dovovo
