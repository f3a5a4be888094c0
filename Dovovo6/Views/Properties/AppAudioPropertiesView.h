// The application-sound section of a screen-capture layer's inspector: a "Volume" slider,
// an "App Audio" switch, the monitoring menu ("Output Only", "Output & Monitored") and a
// level meter, with a notice when another layer's stream carries the captured sound.
// Slider, menu and meter are disabled while the sound is off; the switch stays usable.
//
// Two storage models, by the setting "useNewSCKitAudioMethod": per layer (the layer's
// "audioEnabled", "audioVolume" and "audioMonitoringOption"; the meter shows the layer's
// own level) or shared (the preset's audio settings; the meter shows the shared level).
// The volume keeps the model it was built with; the switch, menu and meter follow the
// setting at their next refresh. Edits are undo steps "Change Volume", "Change Audio
// Enabled", "Change Monitoring" (per layer) or "Change Monitoring Enabled" (shared).
//
// Shows nothing for a layer that is not a screen capture or is not in the store.
// Control names: notice, volumeSlider, appAudioToggle, monitoringMenu, levelMeter.
// Main thread; the store and the settings must outlive the view.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/SliderWithHeading.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/Levels/AudioLevelView.h"

namespace dovovo {

class DOVOVO6_EXPORT AppAudioPropertiesView : public QWidget {
    Q_OBJECT
public:
    struct Projection {
        bool found = false;
        std::optional<QUuid> presetID;
        LayerType layerType;
        bool producesAudio = false;
        // What the controls show, by model.
        bool layerAudioOn = true;  // "audioEnabled" and "enabled"
        qtr::MonitoringOptions layerMonitoring = qtr::MonitoringOptions::outputOnly;
        bool presetAudioOn = true;
        qtr::MonitoringOptions presetMonitoring = qtr::MonitoringOptions::outputOnly;
        // Whose stream carries the captured sound.
        bool thisLayerProducesSCKitAudio = true;
        std::string providerNames;
        friend bool operator==(const Projection&, const Projection&) = default;
    };
    static Projection project(const Dovovo6State& state, const QUuid& layerID);

    AppAudioPropertiesView(Dovovo6Store& store, QUuid layerID, bool showSharedInfoPill = true,
                           Preferences& preferences = Preferences::shared(), QWidget* parent = nullptr);

    QLabel* notice() const { return notice_; }
    // The row shown now (compact or standard, as the preference says).
    SliderWithHeading* volumeSlider() const { return volume_->row(); }
    QCheckBox* appAudioToggle() const { return toggle_; }
    QToolButton* monitoringMenu() const { return monitoring_; }
    qtr::AudioLevelView* levelMeter() const { return meter_; }
    void chooseMonitoring(qtr::MonitoringOptions option);

private:
    void apply(const Projection& p);
    bool perLayer() const { return preferences_.useNewSCKitAudioMethod(); }
    void connectMeter();

    Dovovo6Store& store_;
    QUuid layerID_;
    bool showSharedInfoPill_;
    Preferences& preferences_;
    bool meterPerLayer_ = true;
    Projection last_;
    QWidget* body_;
    QLabel* notice_;
    UndoableDovovoSliderWithHeading* volume_;
    QCheckBox* toggle_;
    QToolButton* monitoring_;
    qtr::AudioLevelView* meter_ = nullptr;
    QWidget* meterSlot_;
};

}  // namespace dovovo
