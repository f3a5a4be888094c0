#include "Dovovo6/Views/Properties/DeviceAudioProperties.h"
#include "Dovovo6/Views/Properties/MonitoringControls.h"

#include <limits>

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Interface/Projections/ProjectionInterfaces.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Views/ControlPanel/LevelMeterAccessibility.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "QTRAudio2/Levels/AudioLevelView.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

using namespace panels;

AudioPropertiesPresetProjection::AudioPropertiesPresetProjection(Dovovo6Store& s, const Preset& preset,
                                                                 const PresetLayer& layer)
    : store(&s), layerID(layer.id), layerType(layer.layerType()), presetID(preset.id), presetName(preset.name) {
    const auto& state = layer.state();
    if (layerType.isSCKit()) {
        producesAudio = true;
    } else if (layerType.isAVFDevice()) {
        for (const auto& device : device::avDevices(state, *s.captureDeviceDirectory()))
            if (device.hasAudio || device.hasMuxed) producesAudio = true;
    }
    audioEnabled = audio::hasActiveAudio(state);
    audioMonitoringType = audio::audioMonitoringOption(state);
    scKitAudioEnabled = preset.renderSettings.audioSettings.sckitAudioEnabled;
    scKitMonitoring = preset.renderSettings.audioSettings.sckitMonitoring;
}

std::optional<AudioPropertiesPresetProjection> AudioPropertiesPresetProjection::fromState(const Dovovo6State& state,
                                                                                          const QUuid& id,
                                                                                          Dovovo6Store& store) {
    const Preset* preset = selectedPresetIn(state);
    if (!preset) return std::nullopt;
    const PresetLayer* layer = layerOf(*preset, id);
    if (!layer) return std::nullopt;
    return AudioPropertiesPresetProjection(store, *preset, *layer);
}

std::shared_ptr<ObservableValue<std::optional<AudioPropertiesPresetProjection>>> audioPropertiesObservable(
    Dovovo6Store& store, const QUuid& layerID) {
    Dovovo6Store* s = &store;
    return StoreSubscriptionBuilder<Dovovo6State>(store)
        .map([s, layerID](const Dovovo6State& state) { return AudioPropertiesPresetProjection::fromState(state, layerID, *s); })
        .throttle(std::chrono::milliseconds(10))
        .removeDuplicates()
        .observable();
}

namespace {
StatePath<double> volumePercent() {
    return {"audioVolumePercent", [](const InputSpecificationState& s) { return audio::audioVolume(s) * 100.0; },
            [](InputSpecificationState& s, const double& percent) {
                if (std::isfinite(percent)) audio::setAudioVolume(s, percent / 100.0);
            }};
}
StatePath<bool> activeAudio() {
    return {"hasActiveAudio", [](const InputSpecificationState& s) { return audio::hasActiveAudio(s); },
            [](InputSpecificationState& s, const bool& on) { s.setBoolParameter("audioEnabled", on); }};
}
}  // namespace

NonSCKitAudioPropertiesView::NonSCKitAudioPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                                         QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID) {
    setObjectName("deviceAudioProperties");
    auto* column = metrics::sectionBody(this, body_);

    volume_ = new UndoableDovovoSliderWithHeading(
        {.heading = tr("Volume"), .units = QStringLiteral("%"), .minimum = 0, .maximum = 100},
        layerSpecBinding<double>(store_, layerID_, volumePercent(), 100.0, "Change Volume"), preferences, body_);
    volume_->slider()->setAccessibleName(QStringLiteral("Volume"));
    column->addWidget(volume_);

    // The switch on a line of its own, the monitoring menu and the meter below it: at the
    // side panel's narrowest the three do not fit one line.
    toggle_ = new QCheckBox(tr("Audio"), body_);
    toggle_->setToolTip(tr("Turn on to enable audio capture from this device, off to disable audio capture from this "
                           "device"));
    bindUndoableCheckBox(toggle_, layerSpecBinding<bool>(store_, layerID_, activeAudio(), true, "Audio Enabled"));
    column->addWidget(toggle_);
    auto* row = new QHBoxLayout;
    const auto monitoring = addMonitoringControls(body_, row, [this](qtr::MonitoringOptions option) { chooseMonitoring(option); });
    monitoring_ = monitoring.menu;
    monitoring_->setAccessibleName(QStringLiteral("Monitoring"));
    meterSlot_ = monitoring.meterSlot;
    column->addLayout(row);

    observable_ = audioPropertiesObservable(store_, layerID_);
    showProjection(observable_->current());
    subscriptions_.insert(observable_->objectDidChange.sink(
        [this](const ObservableValue<std::optional<AudioPropertiesPresetProjection>>::ChangeSubject& change) {
            showProjection(change.now);
        }));
}

NonSCKitAudioPropertiesView::~NonSCKitAudioPropertiesView() { subscriptions_.cancelAll(); }

void NonSCKitAudioPropertiesView::chooseMonitoring(qtr::MonitoringOptions option) {
    dispatchCodeOnSpec(
        store_, layerID_, "Change Monitoring",
        [option](InputSpecificationState& s) { s.setIntegerParameter("audioMonitoringOption", static_cast<int>(option)); },
        "Change Monitoring");
}

void NonSCKitAudioPropertiesView::showProjection(const std::optional<AudioPropertiesPresetProjection>& projection) {
    const auto found = findLayer(store_.getState(), layerID_);
    const bool shown = projection && found && projection->producesAudio && !projection->layerType.isSCKit();
    body_->setVisible(shown);
    // The meter (the conductor's level of this layer's input) only while the device is connected.
    const auto deviceID = found ? found->layer.state().parameter("avDeviceID") : std::nullopt;
    const auto connected = store_.captureDeviceDirectory()->deviceFor(deviceID);
    if (!shown || !connected) {
        delete meter_;
        meter_ = nullptr;
        meterDevice_.reset();
    }
    if (!shown) return;
    const bool on = projection->audioEnabled;
    monitoring_->setText(qtr::kit::escapedAmpersands(monitoringText(projection->audioMonitoringType)));
    volume_->setEnabled(on);
    monitoring_->setEnabled(on);
    if (connected && (!meter_ || meterDevice_ != deviceID)) {
        delete meter_;
        // The conductor's table keeps a device input's level under the device's identifier.
        auto* view = new qtr::AudioLevelView(AudioLevelFeed::levels(*deviceID), std::nullopt, false,
                                             std::numeric_limits<float>::infinity(), 1.0 / 30, 3.0f, meterSlot_);
        view->setObjectName("levelMeter");
        view->setAccessibleName(QStringLiteral("Audio Level"));
        exposeLevelInDBFS(view);
        LevelMetering::whileVisible(view);
        meterSlot_->layout()->addWidget(view);
        view->show();
        meter_ = view;
        meterDevice_ = deviceID;
    }
    if (meter_) meter_->setEnabled(on);
}

}  // namespace dovovo
