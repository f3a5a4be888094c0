// What every menu command that changes the current layer does: finds the preset and layer
// (its tracker), looks them up again in the store's live state, refuses with one info line
// on the "ui" logger when there is nothing to act on, and dispatches the change, as one
// named undo step when a name is given (an empty name still makes a step; none makes none).
// Main thread.
//
//   DirectlyActionableCommand command(context.storeHolder(), std::nullopt, std::nullopt, "DiscoveryCommands");
//   command.dispatchOnSelectedLayer(PresetLayerAction::ResetTransform{}, "Reset");
//   command.dispatchOnSelectedPresetAndLayer(
//       [](const Preset& p, const PresetLayer& l) { return DirectlyActionableCommand::Actions{...}; },
//       "Discover Frame Size");                                  // the whole list: one step
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/CommandPresetLayerTracking.h"
#include "Dovovo6/Models2/Reducers/PresetStoreActions.h"

namespace dovovo {

class DOVOVO6_EXPORT DirectlyActionableCommand {
public:
    using Actions = std::vector<std::shared_ptr<const Action>>;

    // The store acted on is the one in the holder when the command acts.
    DirectlyActionableCommand(const ApplicationStoreHolder& stores, std::optional<Preset> preset,
                              std::optional<PresetLayer> layer, std::optional<std::string> source);
    virtual ~DirectlyActionableCommand() = default;

    CommandPresetLayerTracking& tracking() const { return *tracking_; }
    const ApplicationStoreHolder& stores() const { return stores_; }

    // The action, as an undo step named `actionName` when one is given.
    void dispatch(const PresetStoreAction& action, const std::optional<std::string>& actionName) const;
    // The change on the store's copy of the current layer, within the tracker's preset.
    void dispatchOnSelectedLayer(PresetLayerAction::Case action, const std::optional<std::string>& actionName) const;
    // The preset action made from the store's current layer, on the store's current preset.
    void dispatchOnSelectedPresetAndLayer(const std::function<PresetAction::Case(const PresetLayer&)>& makeAction,
                                          const std::optional<std::string>& undoName) const;
    // Each action of the list in order; with an undo name all of them are one step.
    void dispatchOnSelectedPresetAndLayer(const std::function<Actions(const Preset&, const PresetLayer&)>& makeActions,
                                          const std::optional<std::string>& undoName) const;

    void moveTowardsUser(const std::optional<std::string>& undoName) const;
    void moveAwayFromUser(const std::optional<std::string>& undoName) const;
    void moveToFront(const std::optional<std::string>& undoName) const;
    void moveToBack(const std::optional<std::string>& undoName) const;

private:
    // The store's preset and layer for the tracker's, or none after the refusal line.
    struct Target {
        Preset preset;
        PresetLayer layer;
    };
    std::optional<Target> lookUpTarget() const;

    ApplicationStoreHolder stores_;
    std::shared_ptr<CommandPresetLayerTracking> tracking_;
};

}  // namespace dovovo
