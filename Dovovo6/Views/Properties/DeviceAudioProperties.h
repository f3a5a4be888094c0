// The audio section of a layer whose sound comes from a capture device (a microphone, a
// camera with a microphone): the volume, the "Audio" switch, the monitoring menu and the live
// level of the device. The desktop's sound server has no microphone modes (voice isolation
// and the like) to show or to choose, so the section offers neither the mode nor a button
// for its panel. Screen-capture layers and devices without sound show nothing here.
//
//   column->addWidget(new NonSCKitAudioPropertiesView(store, preferences, layerID));
//
// Every edit is one undo step ("Change Volume" per drag, "Audio Enabled", "Change
// Monitoring"). A device that is unplugged loses its meter; the rest stays. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QCheckBox>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/store/StoreCore.h"
#include "Dovovo6/Views/Properties/PermissionMissingView.h"
#include "Dovovo6/Views/Properties/UndoableSliderWithHeading.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/Mixer/MonitoringOptions.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

// What the audio sections read of one layer of the selected preset.
struct DOVOVO6_EXPORT AudioPropertiesPresetProjection {
    Dovovo6Store* store = nullptr;
    std::optional<QUuid> layerID;
    LayerType layerType;
    std::optional<QUuid> presetID;
    std::optional<std::string> presetName;
    bool producesAudio = false;
    bool audioEnabled = false;
    qtr::MonitoringOptions audioMonitoringType = qtr::MonitoringOptions::notHeard;
    bool scKitAudioEnabled = false;
    qtr::MonitoringOptions scKitMonitoring = qtr::MonitoringOptions::notHeard;

    AudioPropertiesPresetProjection(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);
    static std::optional<AudioPropertiesPresetProjection> fromState(const Dovovo6State& state, const QUuid& layerID,
                                                                    Dovovo6Store& store);
    friend bool operator==(const AudioPropertiesPresetProjection&, const AudioPropertiesPresetProjection&) = default;
};

// Mapped, throttled 10 ms, duplicates dropped.
std::shared_ptr<ObservableValue<std::optional<AudioPropertiesPresetProjection>>> audioPropertiesObservable(
    Dovovo6Store& store, const QUuid& layerID);

class DOVOVO6_EXPORT NonSCKitAudioPropertiesView : public QWidget {
    Q_OBJECT
public:
    NonSCKitAudioPropertiesView(Dovovo6Store& store, Preferences& preferences, QUuid layerID,
                                QWidget* parent = nullptr);
    ~NonSCKitAudioPropertiesView() override;

    UndoableDovovoSliderWithHeading* volume() const { return volume_; }
    QCheckBox* audioToggle() const { return toggle_; }
    QToolButton* monitoringMenu() const { return monitoring_; }
    QWidget* meter() const { return meter_; }
    void chooseMonitoring(qtr::MonitoringOptions option);

private:
    void showProjection(const std::optional<AudioPropertiesPresetProjection>& projection);

    Dovovo6Store& store_;
    QUuid layerID_;
    std::shared_ptr<ObservableValue<std::optional<AudioPropertiesPresetProjection>>> observable_;
    QWidget* body_ = nullptr;
    UndoableDovovoSliderWithHeading* volume_ = nullptr;
    QCheckBox* toggle_ = nullptr;
    QToolButton* monitoring_ = nullptr;
    QWidget* meterSlot_ = nullptr;
    QWidget* meter_ = nullptr;
    std::optional<std::string> meterDevice_;
    qtr::rx::CancellableSet subscriptions_;
};

}  // namespace dovovo
