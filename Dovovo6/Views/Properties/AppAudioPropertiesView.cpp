#include "Dovovo6/Views/Properties/AppAudioPropertiesView.h"
#include "Dovovo6/Views/Properties/MonitoringControls.h"

#include <cmath>
#include <limits>

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Interface/Projections/SpecificationBindings.h"
#include "Dovovo6/Models/Specifications/AppearanceParameters.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Views/Properties/AudioLevelFeed.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "Dovovo6/Views/Settings/PreferenceControls.h"
#include "QTRShared2/Views/Symbols/SymbolRegistry.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {

bool activeAudio(const PresetLayer& layer) { return audio::hasActiveAudio(layer.state()); }

// Whether this layer's own stream carries the captured sound, and who provides it.
std::pair<bool, std::string> soundOwnership(const Preset& preset, const PresetLayer& layer) {
    const auto withScreen = preset.layersWithScreen();
    const auto response = foldAudioContributions(withScreen);
    std::string names;
    for (const auto& other : withScreen)
        if (other.isSCKitAudioOwner(withScreen, response.recordAllAudio)) names += (names.empty() ? "" : ", ") + other.name;
    bool owns;
    if (!sckit::decodeScreen(layer.state())) owns = activeAudio(layer);
    else owns = layer.isSCKitAudioOwner(withScreen, response.recordAllAudio) && activeAudio(layer);
    return {owns, names};
}

}  // namespace

AppAudioPropertiesView::Projection AppAudioPropertiesView::project(const Dovovo6State& state, const QUuid& layerID) {
    auto found = panels::findLayer(state, layerID);
    if (!found) return {};
    Projection p;
    p.found = true;
    p.presetID = found->preset.id;
    p.layerType = found->layer.layerType();
    p.producesAudio = p.layerType.isSCKit();
    const auto& s = found->layer.state();
    p.layerAudioOn = audio::hasActiveAudio(s);
    p.layerMonitoring = audio::audioMonitoringOption(s);
    const auto& settings = found->preset.renderSettings.audioSettings;
    p.presetAudioOn = settings.sckitAudioEnabled;
    p.presetMonitoring = settings.sckitMonitoring;
    std::tie(p.thisLayerProducesSCKitAudio, p.providerNames) = soundOwnership(found->preset, found->layer);
    return p;
}

AppAudioPropertiesView::AppAudioPropertiesView(Dovovo6Store& store, QUuid layerID, bool showSharedInfoPill,
                                               Preferences& preferences, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID), showSharedInfoPill_(showSharedInfoPill),
      preferences_(preferences) {
    setObjectName("SCKitAudioPropertiesView");
    auto* column = metrics::sectionBody(this, body_);

    notice_ = new QLabel(body_);
    notice_->setObjectName("notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setWordWrap(true);
    column->addWidget(notice_);

    // Per-layer: the layer's "audioVolume"; else the preset's application volume. Both follow
    // the selected preset only: a layer of another preset shows 100 and takes no edits.
    std::shared_ptr<UndoableDovovoSliderWithHeading::Binding> binding =
        perLayer() ? undoableSpecBinding(store_, layerID_, specpaths::audioVolumePercent(), 100.0, "Change Volume")
                   : undoableAudioSettingsBinding(store_, audiopaths::sckitVolumePercent(), 100.0, "Change Volume");
    volume_ = new UndoableDovovoSliderWithHeading({.heading = tr("Volume"), .units = "%", .minimum = 0, .maximum = 100},
                                                  std::move(binding), preferences_, body_);
    volume_->setObjectName("volumeSlider");
    column->addWidget(volume_);
    const QUuid id = layerID_;

    // The switch on a line of its own, the monitoring menu and the meter below it: at the
    // side panel's narrowest the three do not fit one line.
    toggle_ = new QCheckBox(tr("App Audio"), body_);
    toggle_->setObjectName("appAudioToggle");
    toggle_->setToolTip(
        tr("Turn on to enable audio capture from applications, off to disable app audio capture"));
    column->addWidget(toggle_);
    auto* row = new QHBoxLayout;
    const auto monitoring = addMonitoringControls(body_, row, [this](qtr::MonitoringOptions option) { chooseMonitoring(option); });
    monitoring_ = monitoring.menu;
    monitoring_->setObjectName("monitoringMenu");
    meterSlot_ = monitoring.meterSlot;
    column->addLayout(row);

    connect(toggle_, &QCheckBox::clicked, this, [this](bool on) {
        auto state = store_.getState();
        auto found = panels::findLayer(state, layerID_);
        if (!found) return;
        if (perLayer()) {
            panels::dispatchCodeOnSpec(store_, layerID_, "Change Audio Enabled",
                                       [on](InputSpecificationState& s) { s.setBoolParameter("audioEnabled", on); },
                                       "Change Audio Enabled");
        } else {
            auto settings = found->preset.renderSettings.audioSettings;
            settings.sckitAudioEnabled = on;
            panels::dispatchUndoable(
                store_, PresetStoreAction::preset(found->preset, PresetAction::ChangeAudioSettings{settings}),
                "Change Audio Enabled");
        }
    });

    connectMeter();
    kit::bindProjection<Dovovo6State, Projection>(
        this, store_, [id](const Dovovo6State& s) { return project(s, id); }, [this](const Projection& p) { apply(p); });
    // The storage model and the notice setting redraw the view when they change.
    for (const auto* record : {&preferences_.useNewSCKitAudioMethodRecord(), &preferences_.hideSharedAudioNotificationRecord()})
        settings::followPreference<bool>(this, preferences_, *record, [this] { apply(last_); });
}

void AppAudioPropertiesView::connectMeter() {
    meterPerLayer_ = perLayer();
    if (meter_) meter_->deleteLater();
    const auto source = meterPerLayer_ ? std::optional<std::string>(uuidText(layerID_)) : std::nullopt;
    meter_ = new qtr::AudioLevelView(AudioLevelFeed::levels(source), std::nullopt, false,
                                     std::numeric_limits<float>::infinity(), 1.0 / 30, 2.0f, meterSlot_);
    meter_->setObjectName("levelMeter");
    LevelMetering::whileVisible(meter_);
    meterSlot_->layout()->addWidget(meter_);
    meter_->show();  // a replacement joins a slot that may already be on screen
}

void AppAudioPropertiesView::apply(const Projection& p) {
    last_ = p;
    const bool shown = p.found && p.producesAudio && p.layerType.isSCKit();
    body_->setVisible(shown);
    if (!shown) return;
    const bool layerModel = perLayer();
    if (layerModel != meterPerLayer_) connectMeter();
    const bool on = layerModel ? p.layerAudioOn : p.presetAudioOn;
    toggle_->setChecked(on);
    monitoring_->setText(qtr::kit::escapedAmpersands(monitoringText(layerModel ? p.layerMonitoring : p.presetMonitoring)));
    volume_->setEnabled(on);
    monitoring_->setEnabled(on);
    meter_->setEnabled(on);
    const bool notice = !preferences_.hideSharedAudioNotification() && showSharedInfoPill_ &&
                        !p.thisLayerProducesSCKitAudio && !p.providerNames.empty();
    notice_->setText(tr("Audio is being provided by ") + QString::fromStdString(p.providerNames));
    notice_->setVisible(notice);
}

void AppAudioPropertiesView::chooseMonitoring(qtr::MonitoringOptions option) {
    if (perLayer()) {
        panels::dispatchCodeOnSpec(
            store_, layerID_, "Change Monitoring",
            [option](InputSpecificationState& s) { s.setIntegerParameter("audioMonitoringOption", static_cast<int>(option)); },
            "Change Monitoring");
        return;
    }
    auto found = panels::findLayer(store_.getState(), layerID_);
    if (!found) return;
    auto settings = found->preset.renderSettings.audioSettings;
    settings.sckitMonitoring = option;
    panels::dispatchUndoable(store_, PresetStoreAction::preset(found->preset, PresetAction::ChangeAudioSettings{settings}),
                             "Change Monitoring Enabled");
}

}  // namespace dovovo
