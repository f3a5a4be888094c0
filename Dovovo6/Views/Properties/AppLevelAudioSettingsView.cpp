#include "Dovovo6/Views/Properties/AppLevelAudioSettingsView.h"

#include <QHBoxLayout>

#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Views/Extensions/ElidingToolButton.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

AppLevelAudioSettingsView::AppLevelAudioSettingsView(Dovovo6Store& store, bool showLabel,
                                                     std::unique_ptr<Audio2Devices> devices, QWidget* parent,
                                                     std::shared_ptr<qtr::rx::Scheduler> scheduler)
    : QWidget(parent), store_(store), showLabel_(showLabel),
      devices_(devices ? std::move(devices) : std::make_unique<Audio2Devices>()) {
    setObjectName("audioPreviewDevice");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // A row short of room may narrow it: a long device name is then drawn shortened.
    button_ = new ElidingToolButton(this);
    button_->setObjectName("audioPreviewDeviceMenu");
    button_->setAccessibleName(QStringLiteral("Audio Preview Device"));
    button_->setToolTip(tr("Audio Output Device (for previewing captured audio)"));
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    menu_ = new QMenu(button_);
    button_->setMenu(menu_);
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        if (menuStale_) rebuildMenu();
    });
    row->addWidget(button_);
    devices_->changed = [this] {
        rebuildMenu();
        refresh();  // the shown name may come from the list
    };
    followStore(
        store_, this, subscriptions_, alive_, [this] { refresh(); }, std::move(scheduler));
    rebuildMenu();
    refresh();
}

AppLevelAudioSettingsView::~AppLevelAudioSettingsView() {
    *alive_ = false;
    subscriptions_.cancelAll();
    devices_->changed = nullptr;
}

QString AppLevelAudioSettingsView::defaultOutputName() { return tr("System Default Output"); }

QString AppLevelAudioSettingsView::currentDeviceName() const {
    const auto settings = selectedPresetAudioSettings(store_.getState());
    if (!settings) return defaultOutputName();
    // Nothing chosen follows whatever output the system defaults to, now and after a restart;
    // so does a choice the settings could not find on loading. Either way the settings hold
    // the default output of that moment, which is not what the person chose.
    const std::string& uid = settings->selectedOutputID;
    if (uid.empty()) return defaultOutputName();
    if (settings->selectedOutput && settings->selectedOutput->uid == uid && !settings->selectedOutput->description.empty())
        return QString::fromStdString(settings->selectedOutput->description);
    // A device the settings hold no name for reads as the device list names it.
    for (const auto& device : devices_->outputDevices())
        if (device.uid == uid && !device.name.empty()) return QString::fromStdString(device.name);
    // Nothing chosen, or a device this machine does not list: the sound plays on the default output.
    return defaultOutputName();
}

void AppLevelAudioSettingsView::refresh() {
    const QString name = currentDeviceName();
    button_->setText(qtr::kit::escapedAmpersands(showLabel_ ? tr("Preview To: ") + name : name));
}

void AppLevelAudioSettingsView::rebuildMenu() {
    // The device set is read again whenever any device of the sound server comes or goes.
    // Items rebuilt under an open menu would lose the click on its way, so an open menu
    // waits until it opens next; an unchanged list keeps its items.
    if (menu_->isVisible()) {
        menuStale_ = true;
        return;
    }
    menuStale_ = false;
    const auto& outputs = devices_->outputDevices();
    if (builtFrom_ == outputs) return;
    builtFrom_ = outputs;
    menu_->clear();
    for (const auto& device : outputs) {
        auto* action =
            menu_->addAction(device.name.empty() ? tr("Unknown") : qtr::kit::escapedAmpersands(QString::fromStdString(device.name)));
        action->setData(QString::fromStdString(device.uid));
        connect(action, &QAction::triggered, this, [this, device] { choose(device); });
    }
}

void AppLevelAudioSettingsView::choose(const AudioDeviceEntry& device) {
    if (device.uid.empty()) return;
    const auto* preset = selectedPresetIn(store_.getState());
    if (!preset) return;
    panels::dispatchUndoable(store_, PresetStoreAction::preset(*preset, PresetAction::SetAudioOutputDevice{device.uid}),
                             "Set Output Device");
}

}  // namespace dovovo
