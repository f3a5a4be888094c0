// The whole content of the floating control panel: the sections the user selected (status,
// timer information, recording information, audio levels, recording actions), a message when
// none is selected, and the gear whose popover switches them. The selection is stored under
// "ControlPanelViewMode" at every change and read back when the panel appears; free space in
// the recording folder and the size of the recording in progress are polled every 5 s, and
// the recording's time counts on while the panel is shown.
// Main thread.
//
//   auto* panel = new ControlPanelView(controls, ControlPanelView::Environment::system(store.captureDeviceDirectory()));
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Views/ControlPanel/ControlPanelSections.h"
#include "Dovovo6/Views/Recording/RecordingControls.h"
#include "QTRAudio2/Levels/AudioLevel.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

class QBoxLayout;
class QToolButton;
class QCheckBox;

namespace dovovo {

class ControlPopover;

class DOVOVO6_EXPORT ControlPanelView : public QWidget {
    Q_OBJECT
public:
    // What the panel reads of the machine; tests give their own.
    struct DOVOVO6_EXPORT Environment {
        std::function<Date()> now;
        std::function<MediaTime()> hostNow;
        std::function<std::optional<std::int64_t>(const QUrl& folder)> freeSpace;
        std::function<std::uint64_t(const QUrl& recording)> sizeOfRecording;
        std::function<bool(const std::string& deviceID)> deviceExists;
        // The loudest level among the identifiers, after each refresh of the levels.
        std::function<qtr::rx::Publisher<qtr::AudioLevel>(std::vector<std::string> ids)> levels;
        std::chrono::milliseconds pollInterval{5000};
        // How often the recording's time is read again while the panel is on screen.
        std::chrono::milliseconds clockInterval{250};
        // The machine's, with the devices of `devices` (none: no devices) connected.
        static Environment system(std::shared_ptr<const CaptureDeviceDirectory> devices);
    };

    ControlPanelView(RecordingControls controls, Environment environment, QWidget* parent = nullptr);
    ~ControlPanelView() override;

    ControlPanelParts selectedParts() const { return selectedParts_; }
    // Stores the selection and rebuilds (the toggles do this).
    void setSelectedParts(ControlPanelParts parts);
    std::int64_t freeSpaceOnDiskInBytes() const { return freeSpace_; }
    std::uint64_t sizeOfRecordingInBytes() const { return recordingSize_; }
    const ControlPanelAudioContribution& audioContribution() const { return audio_; }
    ControlPanelArrangement arrangement() const { return arrangement_; }
    // Measures the two disk figures now.
    void updateSizes();
    // Rebuilds the sections from the current state.
    void rebuild();
    QToolButton* gear() const { return gear_; }
    ControlPopover* partsPopover() const { return popover_; }
    // Whether the gear stands beside the column (else at the end of the actions row).
    bool gearBeside() const { return arrangement_.gearBeside; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void placeGear(QBoxLayout* layout);
    // The elapsed time in the grid and the timer line, from the clock: the recording store
    // publishes no state while the time runs on.
    void refreshElapsedTime();
    QWidget* buildColumn();
    QWidget* partsForm();

    RecordingControls controls_;
    Environment env_;
    ControlPanelParts selectedParts_ = ControlPanelParts::all();
    std::int64_t freeSpace_ = 0;
    std::uint64_t recordingSize_ = 0;
    ControlPanelAudioContribution audio_;
    ControlPanelArrangement arrangement_;
    std::shared_ptr<ObservableValue<PresetAndVideoSettingsProjection>> preset_;
    std::shared_ptr<ObservableValue<V6VideoRecordingState>> state_;
    qtr::rx::CancellableSet subscriptions_;
    QTimer poll_;
    QTimer clock_;
    QPointer<QLabel> durationValue_;
    QPointer<QLabel> timerLineElapsed_;
    QTimer audioThrottle_;
    bool appeared_ = false;
    QWidget* column_ = nullptr;
    QBoxLayout* outer_ = nullptr;
    QToolButton* gear_ = nullptr;
    ControlPopover* popover_ = nullptr;
    std::vector<QCheckBox*> toggles_;
};

}  // namespace dovovo
