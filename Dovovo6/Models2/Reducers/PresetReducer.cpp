#include <cmath>

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "Dovovo6/Models2/Reducers/ReducerText.h"
#include "Dovovo6/Models2/Reducers/PresetActions.h"
#include "Dovovo6/Models2/store/StoreLogging.h"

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

void applyToLayer(Preset& p, const PresetLayer& payload, const PresetLayerAction& action, const char* prefix) {
    auto i = indexOf(p, payload.id);
    if (!i) {
        logMissing(prefix, payload.id, action);
        return;
    }
    p.layers[*i] = qtrPresetLayerReducer(action, p.layers[*i]);
}

void reduce(const PresetAction& pa, Preset& p) {
    using A = PresetAction;
    auto found = [&](const PresetLayer& l) { return indexOf(p, l.id); };
    std::visit(Overloaded{
                   [&](const A::AddLayer& c) {
                       PresetLayer layer = c.layer;
                       layer.propagatePermissions(p.lastSeenPermissions);
                       p.addLayer(std::move(layer));
                   },
                   [&](const A::RemoveLayer& c) {
                       if (auto i = found(c.layer)) p.removeLayer(p.layers[*i]);
                   },
                   [&](const A::MoveTowardsUser& c) {
                       if (auto i = found(c.layer)) p.move(p.layers[*i], +1);
                   },
                   [&](const A::MoveAwayFromUser& c) {
                       if (auto i = found(c.layer)) p.move(p.layers[*i], -1);
                   },
                   [&](const A::MoveToFront& c) {
                       if (auto i = found(c.layer)) p.moveLayerToFront(p.layers[*i]);
                   },
                   [&](const A::MoveToBack& c) {
                       if (auto i = found(c.layer)) p.moveLayerToBack(p.layers[*i]);
                   },
                   [&](const A::Move& c) { p.moveLayer(c.from, c.to); },
                   [&](const A::SetMode& c) { p.mode = c.mode; },
                   [&](const A::ExecuteCode& c) {
                       if (c.code) c.code(p);
                   },
                   [&](const A::Select& c) {
                       if (!c.layer || !found(*c.layer)) {
                           p.selectLayer(nullptr);
                       } else {
                           p.selectLayer(&*c.layer);
                       }
                   },
                   [&](const A::ToggleSelect& c) {
                       if (!found(c.layer)) return;
                       if (p.selectedLayerID() == c.layer.id) {
                           p.selectLayer(nullptr);
                       } else {
                           p.selectLayer(&c.layer);
                       }
                   },
                   [&](const A::SelectOrToggle& c) {
                       if (!found(c.layer)) return;
                       if (!p.selectedLayerID()) {
                           p.setSelectedLayerID(c.layer.id);
                       } else if (p.selectedLayerID() == c.layer.id) {
                           p.selectLayer(nullptr);
                       } else {
                           p.selectLayer(&c.layer);
                       }
                   },
                   [&](const A::ChangePresetName& c) { p.name = c.name; },
                   [&](const A::ChangeTargetFrameRate& c) { p.renderSettings.videoSettings.setTargetFrameRate(c.rate); },
                   [&](const A::ChangeTargetFrameSize& c) {
                       p.renderSettings.videoSettings.setTargetFrameSize({std::round(c.size.width), std::round(c.size.height)});
                   },
                   [&](const A::Layer& c) { applyToLayer(p, c.layer, c.action, "*** COULD NOT FIND PRESETLAYER WITH ID: "); },
                   [&](const A::Layers& c) {
                       const std::size_t n = std::min(c.layers.size(), c.actions.size());
                       for (std::size_t k = 0; k < n; ++k)
                           applyToLayer(p, c.layers[k], c.actions[k], "*** (2) COULD NOT FIND PRESETLAYER WITH ID: ");
                   },
                   [&](const A::DeselectAllLayers&) { p.setSelectedLayerID(std::nullopt); },
                   [&](const A::ClearExecuteOnLayerCommand&) { p.executeOnLayerAfterLayoutComplete.reset(); },
                   [&](const A::ResetAllLayerTranslations&) {
                       for (auto& l : p.layers) {
                           PresetLayerAction reset{PresetLayerAction::ResetTransform{}};
                           l = qtrPresetLayerReducer(reset, l);
                       }
                   },
                   [&](const A::ComputeExpensiveResources&) { p.computeExpensiveResourceDescriptions(); },
               },
               pa.action);
    // Whatever the case, the synchroniser compares these to tell what changed.
    for (auto& l : p.layers) l.updateChangeDetectionHashes();
}

}  // namespace

std::string PresetAction::description() const {
    using A = PresetAction;
    auto named = [](const char* what, const PresetLayer& l) { return fmt::format("{}({})", what, l.name); };
    return std::visit(
        Overloaded{
            [&](const A::AddLayer& c) { return named("addLayer", c.layer); },
            [&](const A::RemoveLayer& c) { return named("removeLayer", c.layer); },
            [&](const A::MoveTowardsUser& c) { return named("moveTowardsUser", c.layer); },
            [&](const A::MoveAwayFromUser& c) { return named("moveAwayFromUser", c.layer); },
            [&](const A::MoveToFront& c) { return named("moveToFront", c.layer); },
            [&](const A::MoveToBack& c) { return named("moveToBack", c.layer); },
            [](const A::Move& c) { return fmt::format("move(from: [{}], to: {})", fmt::join(c.from, ", "), c.to); },
            [](const A::SetMode& c) { return "setMode(mode: " + rawValue(c.mode) + ")"; },
            [](const A::ExecuteCode&) { return std::string("executeCode"); },
            [](const A::Select& c) { return std::string("select(") + (c.layer ? c.layer->name : "nil") + ")"; },
            [&](const A::ToggleSelect& c) { return named("toggleSelect", c.layer); },
            [&](const A::SelectOrToggle& c) { return named("selectOrToggle", c.layer); },
            [](const A::ChangePresetName& c) { return "changePresetName(name: " + c.name + ")"; },
            [](const A::ChangeTargetFrameRate& c) {
                return "changeTargetFrameRate(rate: " + coding::numberText(c.rate) + ")";
            },
            [](const A::ChangeTargetFrameSize& c) { return "changeTargetFrameSize(size: " + reducertext::size(c.size) + ")"; },
            [](const A::Layer& c) { return fmt::format("layer({}, {})", c.layer.name, c.action.description()); },
            [](const A::Layers& c) {
                std::vector<std::string> parts;
                for (std::size_t k = 0; k < std::min(c.layers.size(), c.actions.size()); ++k)
                    parts.push_back(c.layers[k].name + ": " + c.actions[k].description());
                return fmt::format("layers({})", fmt::join(parts, ", "));
            },
            [](const A::DeselectAllLayers&) { return std::string("deselectAllLayers"); },
            [](const A::ClearExecuteOnLayerCommand&) { return std::string("clearExecuteOnLayerCommand"); },
            [](const A::ResetAllLayerTranslations&) { return std::string("resetAllLayerTranslations"); },
            [](const A::ComputeExpensiveResources&) { return std::string("computeExpensiveResources"); },
        },
        action);
}

Preset qtrPresetReducer(const Action& action, const Preset& preset) {
    Preset result = preset;
    const auto* pa = actionAs<PresetAction>(action);
    if (!pa) return result;
    reduce(*pa, result);
    return result;
}

}  // namespace dovovo
