// The menu of the output device on which captured sound is previewed for the selected
// preset: one item per output device of the system (a device without a name reads
// "Unknown"), the label the current device's name ("Preview To: <name>" with the label form;
// "System Default Output" when no device is chosen or the chosen one is not listed). A choice is one undo step "Set Output Device"; without a
// selected preset it changes nothing. An unplugged device leaves the menu when the device
// list refreshes; the preset keeps its choice. An open menu keeps its items while the list
// changes (a click on its way still reaches its device) and shows the new list as it opens
// next.
//
// Follows the store and the device list. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Audio/Audio2Devices.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"

namespace dovovo {

class DOVOVO6_EXPORT AppLevelAudioSettingsView : public QWidget {
    Q_OBJECT
public:
    // It follows the store at most once per 10 ms, on `scheduler` (Qt's timers unless a test
    // gives its own clock).
    AppLevelAudioSettingsView(Dovovo6Store& store, bool showLabel, std::unique_ptr<Audio2Devices> devices = nullptr,
                              QWidget* parent = nullptr, std::shared_ptr<qtr::rx::Scheduler> scheduler = nullptr);
    ~AppLevelAudioSettingsView() override;

    void refresh();
    QToolButton* menuButton() const { return button_; }
    QMenu* menu() const { return menu_; }
    Audio2Devices& devices() { return *devices_; }
    // The current device's name: the settings' name for it, else the device list's, else
    // defaultOutputName().
    QString currentDeviceName() const;
    static QString defaultOutputName();
    void choose(const AudioDeviceEntry& device);

private:
    void rebuildMenu();

    Dovovo6Store& store_;
    bool showLabel_;
    std::unique_ptr<Audio2Devices> devices_;
    QToolButton* button_ = nullptr;
    QMenu* menu_ = nullptr;
    // The list the menu's items were made from; whether it changed while the menu was open.
    std::optional<std::vector<AudioDeviceEntry>> builtFrom_;
    bool menuStale_ = false;
    qtr::rx::CancellableSet subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace dovovo
