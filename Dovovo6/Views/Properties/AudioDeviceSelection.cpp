#include "Dovovo6/Views/Properties/AudioDeviceSelection.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>

#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRVideo2/Capture2/AVF/AVFDiscovery.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

AudioDeviceSelection::DeviceSource AudioDeviceSelection::systemDeviceSource() {
    return {[] {
                std::vector<std::string> ids;
                for (const auto& d : qtr::AVFDiscovery::audioDevices()) ids.push_back(d.uniqueID);
                return ids;
            },
            [](const std::string& id) -> std::optional<std::string> {
                if (auto d = qtr::CaptureDeviceDiscovery::deviceFor(id)) return d->localizedName;
                return std::nullopt;
            }};
}

AudioDeviceSelection::Projection AudioDeviceSelection::project(const Dovovo6State& state, const QUuid& layerID) {
    auto found = panels::findLayer(state, layerID);
    if (!found) return {};
    return {found->preset.id, found->layer.layerType()};
}

QString AudioDeviceSelection::title(const LayerType& type, const DeviceSource& devices) {
    if (type.isAVFDevice()) {
        if (auto name = devices.name(type.deviceID())) return QString::fromStdString(*name);
        return QString::fromStdString("AVF Device " + type.deviceID());
    }
    return QString::fromStdString(type.descriptionByIdentifier());
}

AudioDeviceSelection::AudioDeviceSelection(Dovovo6Store& store, QUuid layerID, std::optional<DeviceSource> devices,
                                           QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), devices_(devices ? std::move(*devices) : systemDeviceSource()) {
    setObjectName("AudioDeviceSelection");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    menu_ = new QToolButton(this);
    menu_->setObjectName("deviceMenu");
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setMenu(new QMenu(menu_));
    row->addWidget(menu_);
    row->addStretch(1);
    kit::bindProjection<Dovovo6State, Projection>(
        this, store_, [id = layerID_](const Dovovo6State& s) { return project(s, id); },
        [this](const Projection& p) { apply(p); });
    // A microphone pulled out or plugged back: the title names it or its identifier, and the
    // choices follow.
    QPointer<AudioDeviceSelection> self(this);
    devicesChanged_ = qtr::NotificationCenter::defaultCenter().addObserver(
        qtr::kAudioDevicesChanged, &qtr::mainQueue(), [self](const qtr::Notification&) {
            if (self) self->followDevices();
        });
}

AudioDeviceSelection::~AudioDeviceSelection() { devicesChanged_.cancel(); }

void AudioDeviceSelection::apply(const Projection& p) {
    shown_ = p;
    menu_->setVisible(p.layerType.has_value());
    if (p.layerType) menu_->setText(qtr::kit::escapedAmpersands(title(*p.layerType, devices_)));
}

void AudioDeviceSelection::followDevices() {
    if (shown_) apply(*shown_);
    loadDevices();
}

void AudioDeviceSelection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadDevices();
}

void AudioDeviceSelection::loadDevices() {
    audioLayerTypes_.clear();
    for (const auto& id : devices_.audioDeviceIDs()) audioLayerTypes_.push_back(LayerType::avfDevice(id));
    rebuildMenu();
}

void AudioDeviceSelection::rebuildMenu() {
    auto* menu = menu_->menu();
    menu->clear();
    for (const auto& type : audioLayerTypes_) menu->addAction(qtr::kit::escapedAmpersands(title(type, devices_)), this, [this, type] { choose(type); });
}

void AudioDeviceSelection::choose(const LayerType& type) {
    auto found = panels::findLayer(store_.getState(), layerID_);
    if (!found) return;
    panels::dispatchUndoable(store_,
                             PresetStoreAction::layer(found->preset, found->layer, PresetLayerAction::ChangeLayerType{type, {}}),
                             "Change Type");
}

}  // namespace dovovo
