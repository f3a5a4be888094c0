// "Discover Frame Size": starts the discovery of the current layer's native frame size
// again, for a layer whose discovery never finished. Enabled for a layer with video whose
// discovery is not complete; choosing it marks the discovery incomplete and needed (the
// layer middleware then starts a new one), as one undo step. Main thread.
//
//   DiscoveryCommands commands(context.storeHolder(), std::nullopt, std::nullopt);  // follows the selection
//   commands.addTo(menu);                                     // enabled each time the menu opens
#pragma once

#include <memory>
#include <optional>

#include <QAction>
#include <QMenu>
#include <QObject>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Windows/MainWindow/DirectlyActionableCommand.h"

namespace dovovo {

class DOVOVO6_EXPORT DiscoveryCommands : public QObject {
    Q_OBJECT
public:
    // Acts on the given preset and layer, or follows the store's selected ones.
    // The store acted on and the capture devices asked are the holder's.
    DiscoveryCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset, std::optional<PresetLayer> layer,
                      QObject* parent = nullptr);
    ~DiscoveryCommands() override;

    // The two actions, in order: discovery incomplete, then discovery needed with no
    // operations added.
    static DirectlyActionableCommand::Actions rediscoveryActions(const Preset& preset, const PresetLayer& layer);

    QAction* action() const { return action_; }
    // Adds the item and keeps it enabled as the menu opens.
    void addTo(QMenu* menu);
    bool isEnabled() const;
    // The item's action.
    void discoverFrameSize();

private:
    void updateEnabled();

    DirectlyActionableCommand command_;
    QAction* action_ = nullptr;
    qtr::rx::Cancellable tracking_;
};

// Makes the layer context menu's discovery group these commands.
DOVOVO6_EXPORT void installDiscoveryCommands();

}  // namespace dovovo
