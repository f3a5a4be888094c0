// The small store the gallery's controls are bound to (also used by the kit's tests):
// a caption, a switch and a level, with the undo bookkeeping an undoable store needs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Models2/store/UndoableStore.h"

namespace dovovo::gallery {

struct GalleryState {
    std::int64_t undoNumber = 0;
    std::string caption = "Gallery";
    bool enabled = false;
    int level = 50;
    std::map<std::string, std::string> participantState;

    static GalleryState emptyState() { return {}; }
    std::optional<std::string> momento() const { return std::nullopt; }
    void incrementUndoNumber() { ++undoNumber; }
    void undo_afterUndoBeforeStateUpdated() {}
    std::string description() const {
        return "GalleryState(" + caption + ", enabled: " + (enabled ? "true" : "false") +
               ", level: " + std::to_string(level) + ")";
    }
    nlohmann::ordered_json toJSON() const {
        return {{"undoNumber", undoNumber}, {"caption", caption}, {"enabled", enabled}, {"level", level}};
    }
    static GalleryState fromJSON(const nlohmann::ordered_json& j) {
        GalleryState s;
        s.undoNumber = j.at("undoNumber").get<std::int64_t>();
        s.caption = j.at("caption").get<std::string>();
        s.enabled = j.at("enabled").get<bool>();
        s.level = j.at("level").get<int>();
        return s;
    }
    friend bool operator==(const GalleryState&, const GalleryState&) = default;
};

struct SetEnabled final : ActionOf<SetEnabled> {
    bool on;
    explicit SetEnabled(bool v) : on(v) {}
    std::string description() const override { return std::string("SetEnabled(") + (on ? "true" : "false") + ")"; }
};
struct SetLevel final : ActionOf<SetLevel>, UndoableAction {
    int level;
    explicit SetLevel(int v) : level(v) {}
    std::string description() const override { return "SetLevel(" + std::to_string(level) + ")"; }
};
struct SetCaption final : ActionOf<SetCaption> {
    std::string caption;
    explicit SetCaption(std::string v) : caption(std::move(v)) {}
    std::string description() const override { return "SetCaption(" + caption + ")"; }
};

inline GalleryState galleryReducer(const Action& action, const GalleryState& state) {
    GalleryState next = state;
    if (auto* a = actionAs<SetEnabled>(action)) next.enabled = a->on;
    if (auto* a = actionAs<SetLevel>(action)) next.level = a->level;
    if (auto* a = actionAs<SetCaption>(action)) next.caption = a->caption;
    return next;
}

using GalleryStore = UndoableStore<GalleryState>;

}  // namespace dovovo::gallery
