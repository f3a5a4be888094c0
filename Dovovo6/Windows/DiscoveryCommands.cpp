#include "Dovovo6/Windows/DiscoveryCommands.h"

#include <QApplication>
#include <QPointer>

#include "Dovovo6/Models/Specifications/DerivedLayerProperties.h"
#include "Dovovo6/Models/Specifications/DiscoveryParameters.h"
#include "Dovovo6/Views/Properties/LayerContextMenu.h"

namespace dovovo {

DiscoveryCommands::DiscoveryCommands(const ApplicationStoreHolder& stores, std::optional<Preset> preset,
                                     std::optional<PresetLayer> layer, QObject* parent)
    : QObject(parent), command_(stores, std::move(preset), std::move(layer), std::string("DiscoveryCommands")) {
    action_ = new QAction(QApplication::translate("DiscoveryCommands", "Discover Frame Size"), this);
    connect(action_, &QAction::triggered, this, [this] { discoverFrameSize(); });
    QPointer<DiscoveryCommands> self(this);
    tracking_ = command_.tracking().objectWillChange().sink([self](int) {
        // Announced before the change: looked at once it has been made.
        if (self) QMetaObject::invokeMethod(self.data(), [self] { if (self) self->updateEnabled(); }, Qt::QueuedConnection);
    });
    updateEnabled();
}

DiscoveryCommands::~DiscoveryCommands() { tracking_.cancel(); }

DirectlyActionableCommand::Actions DiscoveryCommands::rediscoveryActions(const Preset& preset, const PresetLayer& layer) {
    return {std::make_shared<PresetStoreAction>(PresetStoreAction::layer(preset, layer, PresetLayerAction::SetDiscoveryIncomplete{})),
            std::make_shared<PresetStoreAction>(
                PresetStoreAction::layer(preset, layer, PresetLayerAction::SetNeedsDiscovery{{}}))};
}

void DiscoveryCommands::addTo(QMenu* menu) {
    menu->addAction(action_);
    connect(menu, &QMenu::aboutToShow, this, &DiscoveryCommands::updateEnabled);
}

bool DiscoveryCommands::isEnabled() const {
    const auto layer = command_.tracking().currentLayer();
    if (!layer) return false;
    const auto& state = layer->specification.state();
    if (discovery::discoveryState(state) == DiscoveryState::complete) return false;
    return hasVideo(state, *command_.stores().captureDeviceDirectory());
}

void DiscoveryCommands::updateEnabled() { action_->setEnabled(isEnabled()); }

void DiscoveryCommands::discoverFrameSize() {
    command_.dispatchOnSelectedPresetAndLayer(
        std::function<DirectlyActionableCommand::Actions(const Preset&, const PresetLayer&)>(rediscoveryActions),
        std::optional<std::string>("Discover Frame Size"));
}

void installDiscoveryCommands() {
    LayerCommandGroups::shared().discovery = [](QMenu* menu, const ApplicationStoreHolder& stores, const Preset& preset,
                                                const PresetLayer& layer) {
        auto* commands = new DiscoveryCommands(stores, preset, layer, menu);
        commands->addTo(menu);
    };
}

}  // namespace dovovo
