#include "Dovovo6/Models2/StoreLog/ActionLogText.h"

#include <fmt/format.h>

#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"

namespace dovovo {

namespace {

std::string ownText(const Action& action) { return actionDescription(action).value_or(action.description()); }

}  // namespace

std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::optional<std::string> actionDescription(const Action& action) {
    if (const auto* layerAction = actionAs<PresetLayerAction>(action)) {
        if (const auto* spec = std::get_if<PresetLayerAction::ExternalSpecReducer>(&layerAction->action))
            return "externalSpecReducer: " + spec->desc;
        if (const auto* layer = std::get_if<PresetLayerAction::ExternalLayerReducer>(&layerAction->action))
            return "externalLayerReducer: " + layer->desc;
        return std::nullopt;
    }
    if (const auto* presetAction = actionAs<PresetAction>(action)) {
        if (const auto* one = std::get_if<PresetAction::Layer>(&presetAction->action))
            return ownText(one->action) + ", layer: " + one->layer.name;
        if (const auto* many = std::get_if<PresetAction::Layers>(&presetAction->action)) {
            std::vector<std::string> parts;
            const std::size_t n = std::min(many->layers.size(), many->actions.size());
            for (std::size_t i = 0; i < n; ++i)
                parts.push_back(ownText(many->actions[i]) + ", layer: " + many->layers[i].name);
            std::string list = trimmedOfSpacesAndTabs(fmt::format("{}", fmt::join(parts, ", ")));
            if (list.empty()) list = "!!! " + presetAction->description();
            return std::to_string(many->layers.size()) + " layers: " + list;
        }
        return std::nullopt;
    }
    if (const auto* storeAction = actionAs<PresetStoreAction>(action)) {
        if (const auto* onPreset = std::get_if<PresetStoreAction::OnPreset>(&storeAction->action))
            return ownText(onPreset->action) + ", preset: " + onPreset->preset.name;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace dovovo
