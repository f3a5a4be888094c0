// The preset renderer's layout side: laying the composition out, telling the store where each
// layer now lies in view space, asking for a frame afterwards; its part in undo; and the
// permission grants it copies into the selected preset.
#include <cstdio>
#include <map>
#include <mutex>

#include "Dovovo6/Rendering/GlobalApplicationState.h"
#include "Dovovo6/Models2/Reducers/AppActions.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/Reducers/UIStoreReducer.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Rendering/PresetRenderer.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"
#include "QTRShared2/AskPermissions/AskPermissionModel.h"
#include "QTRShared2/Geometry/Hasher.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace dovovo {

namespace {
qtr::LoggerPtr uiLog() { return qtr::Logging::loggerWithID("ui"); }
qtr::LoggerPtr videoLog() { return qtr::Logging::loggerWithID("video"); }
qtr::LoggerPtr renderingLog() { return qtr::Logging::loggerWithID("rendering"); }
qtr::LoggerPtr permissionsLog() { return qtr::Logging::loggerWithID("permissions"); }

std::string offsetText(const qtr::Point& p) {
    return "(" + std::to_string(static_cast<long long>(std::llround(p.x))) + ", " +
           std::to_string(static_cast<long long>(std::llround(p.y))) + ")";
}

bool isEmpty(const qtr::Rect& r) { return !(r.size.width > 0) || !(r.size.height > 0); }

// What the store keeps as the renderer's undo participant: it holds the renderer weakly,
// so the participant list never keeps a renderer alive.
class RendererUndoParticipant final : public UndoStateParticipant {
public:
    RendererUndoParticipant(std::string id, std::weak_ptr<PresetRenderer> renderer)
        : id_(std::move(id)), renderer_(std::move(renderer)) {}
    std::string participantID() const override { return id_; }
    ParticipantStateMap participantUndoState() const override {
        if (auto r = renderer_.lock()) return r->undoParticipantState();
        return {};
    }
    void restoreParticipantUndoState(const ParticipantStateMap& state) override {
        if (auto r = renderer_.lock()) r->restoreUndoParticipantState(state);
    }
    std::string reflectingDescription() const override {
        if (auto r = renderer_.lock()) return r->description();
        return id_;
    }

private:
    std::string id_;
    std::weak_ptr<PresetRenderer> renderer_;
};

// Main queue: which renderer registered each identifier last. A renderer that goes away
// removes its entry from the store only while it is still the one registered, so an older
// renderer of the same preset released late never takes a newer one's entry with it.
std::map<std::string, QUuid>& registeredParticipants() {
    static std::map<std::string, QUuid> map;
    return map;
}
}  // namespace

// ---------------------------------------------------------------- identity

std::string PresetRenderer::description() const {
    auto selected = store_->getState().presets.selectedPreset();
    return "RFP for: " + (selected ? selected->name : std::string("No preset"));
}

std::size_t PresetRenderer::hashValue() const {
    qtr::Hasher hasher;
    hasher.combine(std::string_view(uuidText(id())));
    hasher.combine(std::string_view(composition_->name()));
    return static_cast<std::size_t>(hasher.finalize());
}

// ---------------------------------------------------------------- undo

std::string PresetRenderer::undoParticipantIdentifier() const {
    return "rfp-" + (preset() ? uuidText(preset()->id) : std::string("empty"));
}

ParticipantStateMap PresetRenderer::undoParticipantState() const { return {{"layout", composition_->stateMomento()}}; }

void PresetRenderer::restoreUndoParticipantState(const ParticipantStateMap& state) {
    auto it = state.find("layout");
    if (it != state.end()) composition_->restoreFromMomento(it->second);
}

void PresetRenderer::registerAsUndoParticipant() {
    undoIdentifier_ = undoParticipantIdentifier();
    store_->registerForUndoStateStorage(
        std::make_shared<RendererUndoParticipant>(undoIdentifier_, weak_from_this()));
    registeredParticipants()[undoIdentifier_] = id();
}

void PresetRenderer::listenForUndo() {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    keep(store_->undoRedoPerformed().sink([weak](const Dovovo6State&) {
        auto task = [](std::weak_ptr<PresetRenderer> weak) -> qtr::Task<void> {
            co_await qtr::on(qtr::mainQueue());
            auto self = weak.lock();
            if (!self) co_return;
            std::string note = "[undo manager not set]";
            if (const auto& manager = self->store_->undoManager())
                note = std::string("[undo: ") + (manager->isUndoing() ? "true" : "false") +
                       ", redo: " + (manager->isRedoing() ? "true" : "false") + "]";
            QTR_LOG_INFO(renderingLog(), "Performing a layout and render, due to undo/redo {}", note);
            co_await self->performLayoutUpdateViewSpaceThenRenderFrame();
        };
        qtr::spawn(qtr::mainQueue(), task(weak));
    }));
}

// ---------------------------------------------------------------- permissions

void PresetRenderer::propagateCurrentPermissionGrantsIntoPreset(const std::vector<qtr::AskPermissionResponse>& grants) {
    auto selected = selectedPreset();
    if (!selected) return;
    QTR_LOG_INFO(permissionsLog(), "Pushing permissions into preset: {}", selected->name);
    store_->dispatch(PresetStoreAction::preset(*selected, PresetAction::PropagatePermissions{grants}));
}

void PresetRenderer::listenForPermissions() {
    using Grants = std::vector<qtr::AskPermissionResponse>;
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    auto grants = env_.permissionGrants ? *env_.permissionGrants
                                        : qtr::AskPermissionModel::shared()->currentlyGrantedPermissions.publisher();
    // The selected preset's identifier: the current one at once, then each change, at most
    // one per 10 ms (the newest wins).
    auto selection = std::make_shared<qtr::rx::CurrentValueSubject<std::optional<QUuid>>>(
        store_->getState().presets.selectedPresetID);
    keep(store_->stateChanged.sink([selection](const Dovovo6State& s) { selection->send(s.presets.selectedPresetID); }));
    auto paced = selection->publisher().removeDuplicates().throttle(
        qtr::durationFromSeconds(kPermissionThrottle, "permission throttle").value_or(std::chrono::milliseconds(10)),
        env_.scheduler, true);
    using Pair = std::pair<Grants, std::optional<QUuid>>;
    keep(qtr::rx::combineLatest(grants, paced)
             .removeDuplicates()
             .sink([weak, selection](const Pair& pair) {
                 if (!pair.second) return;
                 auto push = [weak, grants = pair.first, selection] {
                     if (auto self = weak.lock()) self->propagateCurrentPermissionGrantsIntoPreset(grants);
                     (void)selection;  // the subject lives as long as the listener
                 };
                 if (qtr::mainQueue().isCurrent())
                     push();
                 else
                     qtr::mainQueue().post(push);
             }));
    keep(grants.sink([weak](const Grants& g) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->mutex_);
            self->lastGrants_ = g;
        }
    }));
}

// ---------------------------------------------------------------- layout and view space

void PresetRenderer::updateLayersInViewSpaceThenRenderFrame(const Preset& preset, const std::vector<PresetLayer>& layers) {
    const auto viewCanvasSize = store_->getState().ui.currentViewCanvasSizeInPoints;
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Update Layer in View Space", std::nullopt,
                             [&](const TracingContext& span) {
                                 std::string names;
                                 for (const auto& layer : layers) names += (names.empty() ? "" : ", ") + layer.name;
                                 setTracingAttribute(span, "preset", preset.name);
                                 setTracingAttribute(span, "layerNames", names);
                                 std::vector<PresetLayerAction> actions;
                                 actions.reserve(layers.size());
                                 for (const auto& layer : layers) {
                                     QTR_LOG_VERBOSE(uiLog(), "Layout complete, offset for layer is {} at time of determineViewFrame",
                                                     offsetText(layer.transform.offsetInPoints()));
                                     actions.emplace_back(
                                         PresetLayerAction::UpdateLayerInViewSpace{preset, !layer.uiState.isInDrag, viewCanvasSize});
                                 }
                                 store_->dispatch(PresetStoreAction::preset(preset, PresetAction::Layers{layers, std::move(actions)}));
                             });
    store_->dispatch(PleaseRenderAFrame(layerSynchronizer()));
}

qtr::Task<bool> PresetRenderer::updateAllLayersInViewSpaceThenRenderFrame() {
    auto self = shared_from_this();
    co_await qtr::on(qtr::mainQueue());
    auto selected = selectedPreset();
    if (!selected) co_return false;
    updateLayersInViewSpaceThenRenderFrame(*selected, selected->layers);
    co_return true;
}

qtr::Task<void> PresetRenderer::performLayoutUpdateViewSpaceThenRenderFrame(std::function<void(bool)> done) {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    co_await qtr::on(qtr::mainQueue());
    auto self = weak.lock();
    auto selected = self ? self->selectedPreset() : std::nullopt;
    if (!self || !selected) {
        if (done) done(false);
        co_return;
    }
    layoutsPerformed_.fetch_add(1);
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Layer Layout", std::nullopt, [&] {
        composition_->layoutImmediatelyThen([&] {
            withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Update in View Space", std::nullopt,
                                     [&] { updateLayersInViewSpaceThenRenderFrame(*selected, selected->layers); });
        });
    });
    if (done) done(false);
}

qtr::Task<void> PresetRenderer::performLayoutThenRenderFrame() {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    co_await qtr::on(qtr::mainQueue());
    auto self = weak.lock();
    if (!self || !self->selectedPreset()) co_return;
    withTracingSpanIfEnabled(TracingSwitch::emitTracing, "Layer Layout", std::nullopt, [&] {
        composition_->layoutImmediatelyThen([&] { layerSynchronizer()->requestForcedFrameRender(); });
    });
}

qtr::Task<void> PresetRenderer::layoutPerformed(qtr::LayerBasedComposition3&, std::string layerName,
                                                qtr::layout::Rect frame) {
    const QUuid id = QUuid::fromString(QString::fromStdString(layerName));
    if (id.isNull()) co_return;
    nonZeroLayout_.send(true);
    auto self = shared_from_this();
    co_await qtr::on(qtr::mainQueue());
    const qtr::Rect reported{{frame.origin.x, frame.origin.y}, {frame.size.width, frame.size.height}};
    const auto canvas = composition_->canvasSize();
    // Every layout reports every layer: the preset is read in place, and copied only for a
    // follow-up (a layout of many layers would otherwise copy it once per layer).
    struct Found {
        std::optional<std::pair<Preset, PresetLayer>> lacksViewFrame;
        std::vector<PresetStoreAction> actions;
    };
    auto found = store_->readState([&](const Dovovo6State& state) -> std::optional<Found> {
        const auto* selected = state.presets.findPreset(state.presets.selectedPresetID.value_or(QUuid()));
        if (!selected) return std::nullopt;
        const PresetLayer* layer = nullptr;
        for (const auto& l : selected->layers)
            if (l.id == id) {
                layer = &l;
                break;
            }
        if (!layer) return std::nullopt;
        Found f;
        if (!isEmpty(layer->uiState.viewFrame))
            layersSeenWithViewFrame_.insert(id);
        else if (!isEmpty(reported))
            f.lacksViewFrame.emplace(*selected, *layer);
        f.actions = layoutCompletionStoreActions(*selected, *layer, canvas);
        return f;
    });
    if (!found) co_return;
    if (found->lacksViewFrame) {
        // A layer's view frame is editing state that is never stored, so every layer of a
        // preset just loaded or added reaches its first layout without one: that is the
        // normal start, and its frame is computed quietly. Only a layer that had a frame
        // and lost it is the emergency the line names.
        const bool hadViewFrame = layersSeenWithViewFrame_.count(id) > 0;
        auto correct = [](std::shared_ptr<PresetRenderer> self, Preset preset, PresetLayer layer,
                          bool lostItsFrame) -> qtr::Task<void> {
            if (lostItsFrame)
                std::fputs("EMERGENCY! I see a layer with no view frame, lets try to correct that by force-rendering a frame\n",
                           stdout);
            else
                QTR_LOG_DEBUG(uiLog(), "First layout of layer {}: computing its view frame", layer.name);
            co_await qtr::on(qtr::mainQueue());
            self->updateLayersInViewSpaceThenRenderFrame(preset, {layer});
        };
        qtr::spawn(qtr::mainQueue(),
                   correct(self, found->lacksViewFrame->first, found->lacksViewFrame->second, hadViewFrame));
    }
    // The preset's follow-ups of a finished layout: the keypress font fitted to the height,
    // and the one-shot command waiting for this canvas size (carried out, then cleared).
    for (const auto& action : found->actions) store_->dispatch(action);
}

std::vector<PresetStoreAction> PresetRenderer::layoutCompletionStoreActions(const Preset& preset,
                                                                             const PresetLayer& laidOut,
                                                                             qtr::Size canvasSize) {
    namespace la = layout_actions;
    // A command's layer that has left the preset is still addressed (by its copy in the
    // command); the store then finds nothing to change.
    auto layerValue = [&](const QUuid& id) {
        if (auto found = preset.layer(id)) return *found;
        if (preset.executeOnLayerAfterLayoutComplete && preset.executeOnLayerAfterLayoutComplete->layer.id == id)
            return preset.executeOnLayerAfterLayoutComplete->layer;
        return laidOut;
    };
    std::vector<PresetStoreAction> out;
    for (const auto& action : preset.layoutPerformed(laidOut, canvasSize)) {
        std::visit(
            [&](const auto& a) {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, la::UpdateFontSize>)
                    out.push_back(PresetStoreAction::layer(preset, layerValue(a.layerID),
                                                           PresetLayerAction::UpdateFontSize{a.newSize}));
                else if constexpr (std::is_same_v<T, la::FitToCanvasSize>)
                    out.push_back(PresetStoreAction::layer(preset, layerValue(a.layerID),
                                                           PresetLayerAction::FitToCanvasSize{a.renderCanvasSize}));
                else if constexpr (std::is_same_v<T, la::UpdateTransform>)
                    out.push_back(PresetStoreAction::layer(preset, layerValue(a.layerID),
                                                           PresetLayerAction::UpdateTransform{a.transform}));
                else
                    out.push_back(PresetStoreAction::preset(preset, PresetAction::ClearExecuteOnLayerCommand{}));
            },
            action);
    }
    return out;
}

void PresetRenderer::listenForTransformChanges() {
    std::weak_ptr<PresetRenderer> weak = weak_from_this();
    // The editing canvas: a new size updates every layer in view space; of sizes arriving
    // faster than they are handled only the newest two wait.
    auto [sizes, sizeFeed] = qtr::AsyncStream<qtr::Size>::make(qtr::Buffering::newest(2));
    auto canvasSizes = store_->stateChanged.publisher()
                           .map([](const Dovovo6State& s) { return s.ui.currentViewCanvasSizeInPoints; })
                           .removeDuplicates();
    keep(canvasSizes.sink([feed = sizeFeed](const qtr::Size& s) { feed.yield(s); },
                          [feed = sizeFeed](qtr::rx::Completion) {
                              QTR_LOG_DEBUG(videoLog(), "Canvas size stream cancelled (via receiveCompletion:)");
                              feed.finish();
                          }));
    keep(qtr::rx::Cancellable([feed = sizeFeed] {
        QTR_LOG_DEBUG(videoLog(), "Canvas size stream cancelled (via receiveCancel:)");
        feed.finish();
    }));
    auto sizeLoop = [](qtr::AsyncStream<qtr::Size> sizes, std::weak_ptr<PresetRenderer> weak,
                    std::shared_ptr<qtr::ActorFactory> actors) -> qtr::Task<void> {
        co_await qtr::on(plrActor(*actors));
        while (co_await sizes.next()) {
            auto self = weak.lock();
            if (!self) continue;
            co_await withTracingSpanIfEnabledAsync(TracingSwitch::emitTracing, "Canvas Size Change", std::nullopt,
                                                   [&]() -> qtr::Task<bool> {
                                                       co_return co_await self->updateAllLayersInViewSpaceThenRenderFrame();
                                                   });
            co_await qtr::on(plrActor(*actors));
        }
    };
    qtr::spawn(plrActor(*env_.actors), sizeLoop(std::move(sizes), weak, env_.actors));

    // Relayouts the synchroniser announces: at most one layout per 1/60 s, the newest
    // request winning, one layout at a time.
    auto [requests, requestFeed] = qtr::AsyncStream<std::monostate>::make(qtr::Buffering::unbounded());
    keep(layoutRequests_.publisher()
             .throttle(qtr::durationFromSeconds(kLayoutInterval, "layout interval").value_or(std::chrono::milliseconds(16)),
                       env_.scheduler, true)
             .sink([feed = requestFeed](const std::monostate& v) { feed.yield(v); }));
    keep(qtr::rx::Cancellable([feed = requestFeed] { feed.finish(); }));
    auto layoutLoop = [](qtr::AsyncStream<std::monostate> requests, std::weak_ptr<PresetRenderer> weak,
                    std::shared_ptr<qtr::ActorFactory> actors) -> qtr::Task<void> {
        co_await qtr::on(plrActor(*actors));
        while (co_await requests.next()) {
            auto self = weak.lock();
            if (!self) continue;
            co_await self->performLayoutUpdateViewSpaceThenRenderFrame();
            co_await qtr::on(plrActor(*actors));
        }
    };
    qtr::spawn(plrActor(*env_.actors), layoutLoop(std::move(requests), weak, env_.actors));

    keep(synchronizer()->performRelayout().sink([weak](const std::vector<PresetLayer>& layers) {
        if (auto self = weak.lock()) self->relayoutRequested(layers);
    }));
}

void PresetRenderer::relayoutRequested(const std::vector<PresetLayer>& layers) {
    if (auto log = uiLog(); log && log->isEnabledFor(qtr::log::Level::debug)) {
        std::string names;
        for (const auto& l : layers) names += (names.empty() ? "" : ", ") + l.name;
        QTR_LOG_DEBUG(uiLog(), "Transform changed for layers: {}", names);
    }
    for (const auto& l : layers)
        QTR_LOG_VERBOSE(uiLog(),
                        "Perform layout because received transform update notification for layer: {} (id: {}), "
                        "offset before layout: {}",
                        l.name, uuidText(l.id), offsetText(l.transform.offsetInPoints()));
    layoutRequests_.send(std::monostate{});
}

qtr::Task<void> PresetRenderer::refreshStateAtStartOfRendering() {
    co_await qtr::on(qtr::mainQueue());
    // The stores and the application state say their current values once more, for whoever
    // listens now.
    if (auto recording = env_.applicationRecordingStore)
        recording->dispatch(V6RecordingAction(V6RecordingAction::RecordStateChanged{recording->getState().recordingState}));
    store_->dispatch(UIAction(UIAction::ProViewPreviewShowing{store_->getState().ui.proViewPreviewShowing}));
    if (auto appState = env_.applicationState) appState->republishHidden();
}

// ---------------------------------------------------------------- leaving

void PresetRenderer::deregisterUndoParticipantLater() {
    if (undoIdentifier_.empty()) return;
    std::weak_ptr<Dovovo6Store> store = store_;
    qtr::mainQueue().post([store, me = id(), id = undoIdentifier_] {
        auto& map = registeredParticipants();
        auto it = map.find(id);
        if (it == map.end() || it->second != me) return;
        map.erase(it);
        if (auto s = store.lock()) s->deregisterUndoParticipantHavingID(id);
    });
}

}  // namespace dovovo
