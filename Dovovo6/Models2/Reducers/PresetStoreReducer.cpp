#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/Overloaded.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"
#include "Dovovo6/Models2/store/StoreLogging.h"
#include "Dovovo6/Models/Tracing/TracingSpan.h"

namespace dovovo {

namespace {

std::optional<std::size_t> indexOfPreset(const QTRPresetsState& s, const QUuid& id) {
    for (std::size_t i = 0; i < s.presets.size(); ++i)
        if (s.presets[i].id == id) return i;
    return std::nullopt;
}

// "PresetStoreAction: " and the case with its payload, as the description writes it.
std::string spanName(const PresetStoreAction& action) {
    static constexpr std::string_view kPrefix = "PresetStoreAction.";
    std::string text = action.description();
    if (text.starts_with(kPrefix)) text.erase(0, kPrefix.size());
    return "PresetStoreAction: " + text;
}

void notFound(const char* what, const QUuid& id) {
    QTR_LOG_WARNING(storelog::state(), "{}: no preset with id {}; ignored", what, coding::uuidText(id));
}

}  // namespace

std::string PresetStoreAction::description() const {
    using A = PresetStoreAction;
    return std::visit(
        Overloaded{
            [](const A::Add& c) { return "PresetStoreAction.add(preset: " + c.preset.description() + ")"; },
            [](const A::Remove& c) { return "PresetStoreAction.remove(preset: " + c.preset.description() + ")"; },
            [](const A::Select& c) { return "PresetStoreAction.select(preset: " + c.preset.description() + ")"; },
            [](const A::SelectHavingUUID& c) {
                return "PresetStoreAction.selectHavingUUID(presetUUID: " + coding::uuidText(c.presetUUID) + ")";
            },
            [](const A::Duplicate& c) { return "PresetStoreAction.duplicate(preset: " + c.preset.description() + ")"; },
            [](const A::SetViewMode& c) { return "PresetStoreAction.setViewMode(mode: " + rawValue(c.mode) + ")"; },
            [](const A::OnPreset& c) {
                return "PresetStoreAction.preset(preset: " + c.preset.name + ", action: " + c.action.description() + ")";
            },
            [](const A::Clear&) { return std::string("PresetStoreAction.clear"); },
        },
        action);
}

QTRPresetsState qtrPresetStoreReducer(const Action& action, const QTRPresetsState& state,
                                      const ReductionContext& context) {
    if (const auto* set = actionAs<SetPresetsStateOntoStore>(action)) return set->state;
    if (actionAs<ComputeIfPresetHasVideoAndAudio>(action)) {
        if (!state.selectedPresetID) return state;
        auto i = indexOfPreset(state, *state.selectedPresetID);
        if (!i) return state;
        Preset updated = state.presets[*i];
        const bool changed = withTracingSpanIfEnabled(TracingSwitch::emitTracing, "ComputeIfPresetHasVideoAndAudio",
                                                      std::nullopt,
                                                      [&] { return updated.computeHasVideoAndAudio(*context.devices()); });
        if (!changed) return state;
        QTRPresetsState s = state;
        s.presets[*i] = std::move(updated);
        return s;
    }
    const auto* psa = actionAs<PresetStoreAction>(action);
    if (!psa) return state;
    QTRPresetsState s = state;
    using A = PresetStoreAction;
    withTracingSpanIfEnabled(TracingSwitch::traceActions, spanName(*psa), std::nullopt, [&] {
        std::visit(Overloaded{
                       [&](const A::Add& c) {
                           if (indexOfPreset(s, c.preset.id)) return;
                           s.presets.push_back(c.preset);
                           s.selectPreset(c.preset.id);
                       },
                       [&](const A::Remove& c) {
                           if (!indexOfPreset(s, c.preset.id)) return notFound("remove", c.preset.id);
                           auto next = s.removePreset(c.preset, s.selectedPreset());
                           s.selectPreset(next ? std::optional<QUuid>(next->id) : std::nullopt);
                       },
                       [&](const A::Select& c) {
                           if (indexOfPreset(s, c.preset.id)) {
                               s.selectPreset(c.preset.id);
                           } else {
                               notFound("select", c.preset.id);
                           }
                       },
                       [&](const A::SelectHavingUUID& c) {
                           if (indexOfPreset(s, c.presetUUID)) {
                               s.selectPreset(c.presetUUID);
                           } else {
                               notFound("selectHavingUUID", c.presetUUID);
                           }
                       },
                       [&](const A::Duplicate& c) {
                           auto i = indexOfPreset(s, c.preset.id);
                           if (!i) return notFound("duplicate", c.preset.id);
                           Preset copy = s.presets[*i].duplicate();
                           s.presets.push_back(copy);
                           s.selectPreset(copy.id);
                       },
                       [&](const A::SetViewMode& c) { s.setViewMode(c.mode); },
                       [&](const A::OnPreset& c) {
                           auto i = indexOfPreset(s, c.preset.id);
                           if (!i) return notFound(c.action.description().c_str(), c.preset.id);
                           s.presets[*i] = qtrPresetReducer(c.action, s.presets[*i], context);
                       },
                       [&](const A::Clear&) {
                           s.presets.clear();
                           s.selectPreset(std::nullopt);
                       },
                   },
                   psa->action);
    });
    return s;
}

}  // namespace dovovo
