#include "Dovovo6/Models2/Middleware/PresetMiddleware.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"

#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/ContentFilters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models/Specifications/ModelLoggers.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {

qtr::LoggerPtr simpleLog() { return qtr::Logging::loggerWithID("simple"); }
qtr::LoggerPtr stateLog() { return qtr::Logging::loggerWithID("state"); }

}  // namespace

std::string layerTypeText(const LayerType& type, const CaptureDeviceDirectory& devices) {
    switch (type.kindOfCase()) {
        case LayerType::Case::scKit:
            switch (type.captureKind()) {
                case qtr::ScreenCaptureKind::singleWindow: return "Single Window";
                case qtr::ScreenCaptureKind::entireScreen: return "Entire Screen";
                case qtr::ScreenCaptureKind::applications: return "Applications";
                default: return "Selected Area";
            }
        case LayerType::Case::avfDevice: {
            auto device = devices.deviceFor(type.deviceID());
            return device ? device->localizedName : "AVF Device " + type.deviceID();
        }
        case LayerType::Case::image: return "Image";
        case LayerType::Case::keypress: return "Keypress";
        case LayerType::Case::empty: return "Empty";
        default: return "Separator";
    }
}

QTR_PresetMiddleware::QTR_PresetMiddleware(std::weak_ptr<Dovovo6Store> store)
    : store_(store), namer_([store](const InputSpecificationState& s) {
          // A device layer is named after its devices in the store's directory.
          const auto owner = store.lock();
          const auto devices = owner ? owner->captureDeviceDirectory() : CaptureDeviceDirectory::none();
          return computeLayerName(s, *devices);
      }) {}

void QTR_PresetMiddleware::start() {
    auto store = store_.lock();
    if (!store) return;
    std::weak_ptr<QTR_PresetMiddleware> weak = weak_from_this();
    viewModeSubscription_ = store->stateChanged.sink([weak](const Dovovo6State& state) {
        auto self = weak.lock();
        if (!self) return;
        const auto mode = state.presets.viewMode;
        if (self->lastViewMode_ != mode) {
            self->lastViewMode_ = mode;
            QTR_LOG_INFO(simpleLog(), "mode changed to: {}", rawValue(mode));
            if (mode == PresetMode::simple && self->syncForCurrentlySelectedPreset(false))
                self->devicesAwaitingSync_ = false;
            return;
        }
        // Devices found before the presets were loaded: the loaded simple-mode selection is
        // brought in line once it is there (the load changes no mode, which would ask).
        if (self->devicesAwaitingSync_ && mode == PresetMode::simple) {
            const auto& id = state.presets.selectedPresetID;
            const auto* selected = id ? state.presets.findPreset(*id) : nullptr;
            if (selected && selected->mode == PresetMode::simple)
                self->devicesAwaitingSync_ = !self->syncForCurrentlySelectedPreset(false);
        }
    });
}

void QTR_PresetMiddleware::followCaptureDevices(qtr::rx::Publisher<std::vector<std::string>> deviceIDs) {
    std::weak_ptr<QTR_PresetMiddleware> weak = weak_from_this();
    deviceSubscription_ = deviceIDs.removeDuplicates().sink([weak](const std::vector<std::string>& ids) {
        const auto count = ids.size();
        qtr::mainQueue().post([weak, count] {
            auto self = weak.lock();
            if (!self) return;
            QTR_LOG_INFO(simpleLog(), "capture devices changed ({} now)", count);
            self->devicesAwaitingSync_ = !self->syncForCurrentlySelectedPreset(false);
        });
    });
}

void QTR_PresetMiddleware::setSimpleModeSynchronizer(SimpleModeSynchronizer synchronizer) {
    std::lock_guard lock(synchronizerMutex_);
    synchronizer_ = std::move(synchronizer);
}

std::int64_t QTR_PresetMiddleware::expensiveResourcesHash(const Preset& preset) {
    qtr::Hasher hasher;
    hasher.combine(static_cast<std::int64_t>(preset.layers.size()));
    for (const auto& layer : preset.layers) {
        const auto& s = layer.specification.state();
        s.layerType().hashInto(hasher);
        auto info = s.parameter("screen") ? sckit::decodeScreenInfo(s) : std::nullopt;
        auto screen = info ? qtr::Screen::findScreenMatchingInfo(*info) : std::nullopt;
        hasher.combine(static_cast<std::int64_t>(screen ? screen->displayID() : 0));
        hasher.combine(device::avDeviceID(s).value_or(""));
        hasher.combine(device::secondaryAvDeviceID(s).value_or(""));
    }
    return hasher.finalize();
}

AppMiddleware QTR_PresetMiddleware::layerChangeMiddleware() {
    std::weak_ptr<QTR_PresetMiddleware> weak = weak_from_this();
    return afterEachAction([weak](const Action& action, const DispatchFunction& dispatch,
                                  const Dovovo6Store::GetState& getState) {
        auto state = getState();
        if (!state) return;
        const auto* psa = actionAs<PresetStoreAction>(action);
        if (!psa) return;
        const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
        if (!on) return;
        std::optional<PresetLayer> named;
        bool check = false;
        if (const auto* add = std::get_if<PresetAction::AddLayer>(&on->action.action)) {
            named = add->layer;
            check = true;
        } else if (std::holds_alternative<PresetAction::RemoveLayer>(on->action.action)) {
            check = true;
        } else if (const auto* la = std::get_if<PresetAction::Layer>(&on->action.action)) {
            using LA = PresetLayerAction;
            const auto& a = la->action.action;
            if (std::holds_alternative<LA::ChangeLayerType>(a) || std::holds_alternative<LA::SetSingleWindowInfo>(a) ||
                std::holds_alternative<LA::SetAVDeviceID>(a)) {
                named = la->layer;
                check = true;
            }
        }
        if (!check) return;
        auto self = weak.lock();
        if (!self) return;
        if (named) self->maybeAssignDefaultLayerNameAsync(getState, *named, on->preset, dispatch);
        self->computeExpensiveResourcesIfChanged(*state, on->preset, dispatch);
    });
}

void QTR_PresetMiddleware::maybeAssignDefaultLayerNameAsync(Dovovo6Store::GetState getState, const PresetLayer& layer,
                                                            const Preset& preset, DispatchFunction dispatch) {
    std::weak_ptr<QTR_PresetMiddleware> weak = weak_from_this();
    qtr::mainQueue().post([weak, getState, layer, preset, dispatch] {
        auto self = weak.lock();
        if (!self) return;
        auto state = getState();
        if (!state) return;
        auto found = state->presets.layer(preset.id, layer.id);
        if (!found || found->userHasEditedName) return;
        auto name = self->namer_ ? self->namer_(found->specification.state()) : std::nullopt;
        if (!name) return;
        if (*name == found->name) {
            QTR_LOG_DEBUG(stateLog(), "Not updating name of layer {} to: {}", found->name, *name);
            return;
        }
        const auto store = self->store_.lock();
        const auto devices = store ? store->captureDeviceDirectory() : CaptureDeviceDirectory::none();
        QTR_LOG_INFO(stateLog(), "Updating name of layer {} to: {} [type changed to: {}]", found->name, *name,
                     layerTypeText(found->specification.state().layerType(), *devices));
        dispatch(PresetStoreAction::layer(preset, *found, PresetLayerAction::ChangeNameAndSetEdited{*name, false}));
    });
}

void QTR_PresetMiddleware::computeExpensiveResourcesIfChanged(const Dovovo6State& state, const Preset& preset,
                                                              const DispatchFunction& dispatch) {
    const auto previous = lastHashes_.contains(preset.id) ? lastHashes_[preset.id] : 0;
    const auto* found = state.presets.findPreset(preset.id);
    if (!found) {
        lastHashes_.erase(preset.id);
        return;
    }
    const auto hash = expensiveResourcesHash(*found);
    if (hash == previous) return;
    lastHashes_[preset.id] = hash;
    dispatch(PresetStoreAction::preset(*found, PresetAction::ComputeExpensiveResources{}));
}

AppMiddleware QTR_PresetMiddleware::simpleModeMiddleware() {
    std::weak_ptr<QTR_PresetMiddleware> weak = weak_from_this();
    return afterEachAction([weak](const Action& action, const DispatchFunction&,
                                  const Dovovo6Store::GetState& getState) {
        auto self = weak.lock();
        if (!self) return;
        if (const auto* ui = actionAs<UIAction>(action)) {
            const auto* done = std::get_if<UIAction::StartupComplete>(&ui->action);
            if (done && done->flag) self->syncForCurrentlySelectedPreset(true);
            return;
        }
        const auto* psa = actionAs<PresetStoreAction>(action);
        if (!psa) return;
        auto state = getState();
        if (!state) return;
        if (const auto* add = std::get_if<PresetStoreAction::Add>(&psa->action)) {
            if (const auto* found = state->presets.findPreset(add->preset.id))
                self->syncSimpleStatePropertiesForPreset(*found, "preset added", false);
            return;
        }
        const auto* on = std::get_if<PresetStoreAction::OnPreset>(&psa->action);
        if (!on) return;
        const auto* found = state->presets.findPreset(on->preset.id);
        if (!found) return;
        const auto& b = on->action.action;
        bool request = false;
        if (std::holds_alternative<PresetAction::SetMode>(b)) {
            request = found->mode == PresetMode::simple;
        } else if (std::holds_alternative<PresetAction::SetSimpleModeType>(b) ||
                   std::holds_alternative<PresetAction::ExecuteChangeToSimpleMode>(b)) {
            request = true;
        } else if (const auto* la = std::get_if<PresetAction::Layer>(&b)) {
            request = std::holds_alternative<PresetLayerAction::SetPendingActionsRun>(la->action.action);
        }
        if (request) self->syncSimpleStatePropertiesForPreset(*found, "preset changed", false);
    });
}

bool QTR_PresetMiddleware::syncForCurrentlySelectedPreset(bool force) {
    auto store = store_.lock();
    auto state = store ? store->optionalState() : std::nullopt;
    auto selected = state ? state->presets.selectedPreset() : std::nullopt;
    if (!selected || selected->mode != PresetMode::simple) {
        QTR_LOG_INFO(stateLog(), "No preset selected, so not syncing");
        return false;
    }
    syncSimpleStatePropertiesForPreset(*selected, "selected preset", force);
    return state->presets.viewMode == PresetMode::simple;
}

void QTR_PresetMiddleware::syncSimpleStatePropertiesForPreset(const Preset& preset, const std::string&, bool force) {
    auto store = store_.lock();
    auto state = store ? store->optionalState() : std::nullopt;
    if (!state || state->presets.viewMode != PresetMode::simple) return;
    // A forced request (start-up complete) queues nothing: the start-up selection is brought
    // in line by the mode change that showed it.
    if (force) return;
    if (preset.mode != PresetMode::simple) return;
    {
        std::lock_guard lock(pendingWorkLock_);
        if (std::find(pendingPresetsToSync_.begin(), pendingPresetsToSync_.end(), preset.id) !=
            pendingPresetsToSync_.end()) {
            QTR_LOG_DEBUG(stateLog(), "Not adding preset {} to pending syncs as it is already there", preset.name);
        } else {
            pendingPresetsToSync_.push_back(preset.id);
        }
    }
    syncPendingPresetsIfNotBusy();
}

void QTR_PresetMiddleware::syncPendingPresetsIfNotBusy() {
    std::deque<QUuid> batch;
    {
        std::lock_guard lock(pendingWorkLock_);
        if (doingSync_) {
            QTR_LOG_INFO(stateLog(), "Not syncing - as already performing sync");
            return;
        }
        if (pendingPresetsToSync_.empty()) return;
        batch.swap(pendingPresetsToSync_);
        doingSync_ = true;
    }
    std::weak_ptr<QTR_PresetMiddleware> weak = weak_from_this();
    qtr::mainQueue().post([weak, batch] {
        auto self = weak.lock();
        if (!self) return;
        SimpleModeSynchronizer synchronize;
        {
            std::lock_guard lock(self->synchronizerMutex_);
            synchronize = self->synchronizer_;
        }
        withTracingSpanIfEnabled(TracingSwitch::emitTracing, "sync simple mode " + std::to_string(batch.size()) + " presets",
                                 std::nullopt, [&] {
            for (const auto& id : batch) {
                auto store = self->store_.lock();
                if (!store) break;
                auto state = store->optionalState();
                const auto* preset = state ? state->presets.findPreset(id) : nullptr;
                if (!preset) continue;
                if (!synchronize) continue;
                withTracingSpanIfEnabled(TracingSwitch::emitTracing, "sync simple mode for " + preset->name, std::nullopt, [&] {
                    try {
                        synchronize(*store, *preset, "pending sync");
                    } catch (const std::exception& error) {
                        QTR_LOG_ERROR(loggers::layers(), "Could not synchronize simple: {}", error.what());
                    }
                });
            }
            const bool more =
                withTracingSpanIfEnabled(TracingSwitch::emitTracing, "dont sync set flag to false", std::nullopt, [&] {
                    std::lock_guard lock(self->pendingWorkLock_);
                    self->doingSync_ = false;
                    return !self->pendingPresetsToSync_.empty();
                });
            if (more)
                withTracingSpanIfEnabled(TracingSwitch::emitTracing, "doing MORE sync work because there are pending",
                                         std::nullopt, [&] { self->syncPendingPresetsIfNotBusy(); });
        });
    });
}

std::vector<QUuid> QTR_PresetMiddleware::pendingPresets() const {
    std::lock_guard lock(pendingWorkLock_);
    return {pendingPresetsToSync_.begin(), pendingPresetsToSync_.end()};
}

bool QTR_PresetMiddleware::isSyncing() const {
    std::lock_guard lock(pendingWorkLock_);
    return doingSync_;
}

}  // namespace dovovo
