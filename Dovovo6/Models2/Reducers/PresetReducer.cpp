#include <cmath>
#include <initializer_list>
#include <utility>

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/NonFinite.h"
#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "Dovovo6/Models2/Reducers/ReducerText.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"

namespace dovovo {

namespace presetstack {
std::optional<std::size_t> indexOf(const Preset& preset, const QUuid& layerID) {
    for (std::size_t i = 0; i < preset.layers.size(); ++i)
        if (preset.layers[i].id == layerID) return i;
    return std::nullopt;
}
}  // namespace presetstack

namespace {

using namespace presetstack;

void logMissing(const char* prefix, const QUuid& id, const PresetLayerAction& action) {
    QTR_LOG_AT(storelog::state(), qtr::log::Level::emergency, "{}{}, attempting to execute: {}", prefix,
               coding::uuidText(id), action.description());
}

// A layer that now captures another device gets the grants the preset saw last, as an added
// layer does: the marks it had were for the device before (or for none). Before any grants
// were seen there is nothing to tell it.
void propagateAfterDeviceChange(const Preset& p, const PresetLayerAction& action, PresetLayer& layer,
                                const CaptureDeviceDirectory& devices) {
    using LA = PresetLayerAction;
    const bool changesDevice =
        std::holds_alternative<LA::ChangeLayerType>(action.action) || std::holds_alternative<LA::SetAVDeviceID>(action.action);
    if (changesDevice && !p.lastSeenPermissions.empty()) layer.propagatePermissions(p.lastSeenPermissions, devices);
}

// The canvas size with each side rounded to a whole number, halves away from zero.
void setCanvasSize(Preset& p, qtr::Size size) {
    p.renderSettings.videoSettings.setTargetFrameSize({std::round(size.width), std::round(size.height)});
}

void reduce(const PresetAction& pa, Preset& p, const ReductionContext& context) {
    using A = PresetAction;
    const auto devices = context.devices();
    auto found = [&](const PresetLayer& l) { return indexOf(p, l.id); };
    // A case that acts on one layer of the preset ignores a layer the preset does not hold
    // (a stale copy from a view, or a layer removed meanwhile), but says so.
    auto target = [&](const PresetLayer& l) {
        auto i = found(l);
        if (!i)
            QTR_LOG_WARNING(storelog::state(), "No layer with id {} in the preset {}; ignoring: {}",
                            coding::uuidText(l.id), p.name, pa.description());
        return i;
    };
    std::visit(Overloaded{
                   [&](const A::AddLayer& c) {
                       PresetLayer layer = c.layer;
                       layer.propagatePermissions(p.lastSeenPermissions, *devices);
                       p.addLayer(std::move(layer));
                   },
                   [&](const A::RemoveLayer& c) {
                       // A copy: the removal erases the element, and the layer is still read
                       // for the log line afterwards.
                       if (auto i = target(c.layer)) p.removeLayer(PresetLayer(p.layers[*i]));
                   },
                   [&](const A::MoveTowardsUser& c) {
                       if (auto i = target(c.layer)) p.move(p.layers[*i], +1);
                   },
                   [&](const A::MoveAwayFromUser& c) {
                       if (auto i = target(c.layer)) p.move(p.layers[*i], -1);
                   },
                   [&](const A::MoveToFront& c) {
                       if (auto i = target(c.layer)) p.moveLayerToFront(p.layers[*i]);
                   },
                   [&](const A::MoveToBack& c) {
                       if (auto i = target(c.layer)) p.moveLayerToBack(p.layers[*i]);
                   },
                   [&](const A::Move& c) { p.moveLayer(c.from, c.to); },
                   [&](const A::SetSpecificZOrder& c) {
                       if (auto i = target(c.layer)) p.setSpecificZOrder(p.layers[*i], c.order);
                   },
                   [&](const A::SetSpecificZOrders& c) { p.setSpecificZOrders(c.layers, c.orders); },
                   [&](const A::SetMode& c) { p.mode = c.mode; },
                   [&](const A::SetSimpleModeType& c) { p.simpleModeState.parameters["type"] = rawValue(c.type); },
                   [&](const A::ExecuteChangeToSimpleMode& c) {
                       if (c.code) c.code(p.simpleModeState);
                   },
                   [&](const A::ExecuteCode& c) {
                       if (c.code) c.code(p);
                   },
                   [&](const A::PropagatePermissions& c) { p.propagatePermissions(c.permissions, *devices); },
                   [&](const A::Select& c) {
                       if (!c.layer || !found(*c.layer)) {
                           p.selectLayer(nullptr);
                       } else {
                           p.selectLayer(&*c.layer);
                       }
                   },
                   [&](const A::ToggleSelect& c) {
                       if (!target(c.layer)) return;
                       if (p.selectedLayerID() == c.layer.id) {
                           p.selectLayer(nullptr);
                       } else {
                           p.selectLayer(&c.layer);
                       }
                   },
                   [&](const A::SelectOrToggle& c) {
                       if (!target(c.layer)) return;
                       if (!p.selectedLayerID()) {
                           p.setSelectedLayerID(c.layer.id);
                       } else if (p.selectedLayerID() == c.layer.id) {
                           p.selectLayer(nullptr);
                       } else {
                           p.selectLayer(&c.layer);
                       }
                   },
                   [&](const A::SetupForOneToOne& c) {
                       auto i = target(c.layer);
                       if (!i || refuseNonFinite("setupForOneToOne", {c.size.width, c.size.height})) return;
                       p.executeOnLayerAfterLayoutComplete = ExecuteAfterLayoutComplete{
                           p.layers[*i], c.size, ExecuteAfterLayoutComplete::FitToCanvasSize{c.size}};
                       setCanvasSize(p, c.size);
                   },
                   [&](const A::UndoFromSetOneToOne& c) {
                       auto i = target(c.layer);
                       if (!i ||
                           refuseNonFinite("undoFromSetOneToOne", {c.originalSize.width, c.originalSize.height}))
                           return;
                       p.executeOnLayerAfterLayoutComplete =
                           ExecuteAfterLayoutComplete{p.layers[*i], c.originalSize,
                                                      ExecuteAfterLayoutComplete::RestoreTransform{c.originalLayerTransform}};
                       setCanvasSize(p, c.originalSize);
                   },
                   [&](const A::ChangePresetName& c) { p.name = c.name; },
                   [&](const A::ChangeTargetFrameRate& c) {
                       if (refuseNonFinite("changeTargetFrameRate", {c.rate})) return;
                       p.renderSettings.videoSettings.setTargetFrameRate(c.rate);
                   },
                   [&](const A::ChangeTargetFrameSize& c) {
                       if (refuseNonFinite("changeTargetFrameSize", {c.size.width, c.size.height})) return;
                       setCanvasSize(p, c.size);
                   },
                   [&](const A::SetAudioOutputDevice& c) {
                       p.renderSettings.audioSettings.setOutputDevice(c.deviceUID, *context.outputs());
                   },
                   [&](const A::ChangeVideoSettings& c) { p.renderSettings.videoSettings = c.settings; },
                   [&](const A::ChangeAudioSettings& c) { p.renderSettings.audioSettings = c.settings; },
                   [&](const A::ChangeTimerSettings& c) { p.renderSettings.timerSettings = c.settings; },
                   [&](const A::Layer& c) {
                       auto i = found(c.layer);
                       if (!i) return logMissing("*** COULD NOT FIND PRESETLAYER WITH ID: ", c.layer.id, c.action);
                       p.layers[*i] = qtrPresetLayerReducer(c.action, p.layers[*i], context);
                       propagateAfterDeviceChange(p, c.action, p.layers[*i], *devices);
                   },
                   [&](const A::Layers& c) {
                       const std::size_t n = std::min(c.layers.size(), c.actions.size());
                       for (std::size_t k = 0; k < n; ++k) {
                           auto i = found(c.layers[k]);
                           if (!i) {
                               logMissing("*** (2) COULD NOT FIND PRESETLAYER WITH ID: ", c.layers[k].id, c.actions[k]);
                               continue;
                           }
                           PresetLayer result = qtrPresetLayerReducer(c.actions[k], p.layers[*i], context);
                           propagateAfterDeviceChange(p, c.actions[k], result, *devices);
                           // Written back where its own id is; a result under another id is dropped.
                           if (auto j = indexOf(p, result.id)) p.layers[*j] = std::move(result);
                       }
                   },
                   [&](const A::DeselectAllLayers&) { p.setSelectedLayerID(std::nullopt); },
                   [&](const A::ClearExecuteOnLayerCommand&) { p.executeOnLayerAfterLayoutComplete.reset(); },
                   [&](const A::ResetAllLayerTranslations&) {
                       for (auto& l : p.layers) l.resetTransform();
                   },
                   [&](const A::ComputeExpensiveResources&) { p.computeExpensiveResourceDescriptions(*devices); },
               },
               pa.action);
    // Whatever the case, the synchroniser compares these to tell what changed. A layer whose
    // hashes would come out the same is not written, so unchanged layers stay shared with
    // the state before.
    const bool showSelf = PresetLayer::showSelfInRecordingDefault();
    for (std::size_t i = 0; i < p.layers.size(); ++i)
        if (!std::as_const(p.layers)[i].changeDetectionHashesCurrent(showSelf, context.screens, *devices))
            p.layers[i].updateChangeDetectionHashes(showSelf, context.screens, *devices);
}

std::vector<std::string> layerNames(const std::vector<PresetLayer>& layers) {
    std::vector<std::string> names;
    for (const auto& l : layers) names.push_back(l.name);
    return names;
}

std::string permissionsText(const std::vector<qtr::AskPermissionResponse>& permissions) {
    std::vector<std::string> parts;
    for (const auto& r : permissions)
        parts.push_back(fmt::format("AskPermissionResponse(type: {}, result: {})", qtr::caseName(r.type),
                                    r.result.rawValue));
    return fmt::format("[{}]", fmt::join(parts, ", "));
}

std::string videoSettingsText(const qtr::VideoRenderSettings& v) {
    return fmt::format("VideoRenderSettings: {} @ {} fps, {}", v.descriptionWithAR(),
                       coding::numberText(v.targetFrameRate()), v.summary());
}

std::string timerInstructionText(const TimerInstruction& i) {
    std::string text = displayName(i.type);
    if (i.date) text += " " + coding::numberText(*i.date);
    if (i.durationComponents) text += " " + durationText(*i.durationComponents);
    return text;
}

std::string timerSettingsText(const TimerSettings& t) {
    return "TimerSettings(start: " + timerInstructionText(t.start) + ", end: " + timerInstructionText(t.end) + ")";
}

}  // namespace

std::string PresetAction::description() const {
    using A = PresetAction;
    // The closures carried by the code cases have no text of their own.
    static constexpr const char* kFunction = "(Function)";
    auto named = [](const char* what, const PresetLayer& l) { return fmt::format("{}(PresetLayer: {})", what, l.name); };
    return std::visit(
        Overloaded{
            [&](const A::AddLayer& c) { return named("addLayer", c.layer); },
            [&](const A::RemoveLayer& c) { return named("removeLayer", c.layer); },
            [&](const A::MoveTowardsUser& c) { return named("moveTowardsUser", c.layer); },
            [&](const A::MoveAwayFromUser& c) { return named("moveAwayFromUser", c.layer); },
            [&](const A::MoveToFront& c) { return named("moveToFront", c.layer); },
            [&](const A::MoveToBack& c) { return named("moveToBack", c.layer); },
            [](const A::Move& c) { return fmt::format("move(from: [{}], to: {})", fmt::join(c.from, ", "), c.to); },
            [](const A::SetSpecificZOrder& c) { return fmt::format("setSpecificZOrder({}, {})", c.layer.name, c.order); },
            [](const A::SetSpecificZOrders& c) {
                return fmt::format("setSpecificZOrders({}, [{}])", reducertext::quotedList(layerNames(c.layers)),
                                   fmt::join(c.orders, ", "));
            },
            [](const A::SetMode& c) { return "setMode(" + rawValue(c.mode) + ")"; },
            [](const A::SetSimpleModeType& c) { return "setSimpleModeType(" + rawValue(c.type) + ")"; },
            [](const A::ExecuteChangeToSimpleMode&) { return fmt::format("executeChangeToSimpleMode({})", kFunction); },
            [](const A::ExecuteCode&) { return fmt::format("executeCode({})", kFunction); },
            [](const A::PropagatePermissions& c) {
                return "propagatePermissions(" + permissionsText(c.permissions) + ")";
            },
            [](const A::Select& c) {
                return std::string("select(") +
                       (c.layer ? "Optional(" + coding::uuidText(c.layer->id) + ")" : std::string("nil")) + ")";
            },
            [&](const A::ToggleSelect& c) { return named("toggleSelect", c.layer); },
            [&](const A::SelectOrToggle& c) { return named("selectOrToggle", c.layer); },
            [](const A::SetupForOneToOne& c) {
                return fmt::format("setupForOneToOne({}, {})", c.layer.name, reducertext::size(c.size));
            },
            [](const A::UndoFromSetOneToOne& c) {
                return fmt::format("undoFromSetOneToOne({}, {}, {})", c.layer.name, reducertext::size(c.originalSize),
                                   c.originalLayerTransform.description());
            },
            [](const A::ChangePresetName& c) { return "changePresetName(" + c.name + ")"; },
            [](const A::ChangeTargetFrameRate& c) { return "changeTargetFrameRate(" + coding::numberText(c.rate) + ")"; },
            [](const A::ChangeTargetFrameSize& c) {
                return "changeTargetFrameSizeAndResizeComposition(" + reducertext::size(c.size) + ")";
            },
            [](const A::SetAudioOutputDevice& c) { return "setAudioOutputDevice(" + c.deviceUID + ")"; },
            [](const A::ChangeVideoSettings& c) { return "changeVideoSettings(" + videoSettingsText(c.settings) + ")"; },
            [](const A::ChangeAudioSettings& c) { return "changeAudioSettings(" + c.settings.description() + ")"; },
            [](const A::ChangeTimerSettings& c) { return "changeTimerSettings(" + timerSettingsText(c.settings) + ")"; },
            [](const A::Layer& c) { return fmt::format("layer({}, {})", c.layer.name, c.action.description()); },
            [](const A::Layers& c) {
                std::vector<std::string> descriptions;
                for (const auto& a : c.actions) descriptions.push_back(a.description());
                return fmt::format("layers({}, {})", reducertext::quotedList(layerNames(c.layers)),
                                   reducertext::quotedList(descriptions));
            },
            [](const A::DeselectAllLayers&) { return std::string("deselectAllLayers"); },
            [](const A::ClearExecuteOnLayerCommand&) { return std::string("setupForOneToOneComplete"); },
            [](const A::ResetAllLayerTranslations&) { return std::string("resetAllLayerTranslations"); },
            [](const A::ComputeExpensiveResources&) { return std::string("computeExpensiveResources"); },
        },
        action);
}

Preset qtrPresetReducer(const Action& action, const Preset& preset, const ReductionContext& context) {
    Preset result = preset;
    const auto* pa = actionAs<PresetAction>(action);
    if (!pa) return result;
    withTracingSpanIfEnabled(TracingSwitch::traceActions, "PresetAction: " + pa->description(), std::nullopt,
                             [&] { reduce(*pa, result, context); });
    return result;
}

}  // namespace dovovo
