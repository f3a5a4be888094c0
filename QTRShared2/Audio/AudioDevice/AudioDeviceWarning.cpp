// The alert shown when the default output device could not be put back.
#include <memory>
#include <string>

#include <QMessageBox>

#include "QTRShared2/Alerts/QTRAlert.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Runtime/UserDefaults.h"

namespace qtr {

void AudioDevice::showMakeDefaultWarning(const std::string& detail, UserDefaults* defaults) {
    const std::string text = "Unable to set the default output device to " + deviceName() + " (" + detail +
                             ").  If you don't hear sound any more please check your system preferences";
    std::unique_ptr<QMessageBox> alert(QTRAlert::alertWithSingleButton("Unable to restore sound setting", "OK", text));
    QTRAlert::showSuppressionButton(alert.get(), "Don't show this again");
    QTRAlert::runModal(alert.get());
    auto& store = defaults ? *defaults : UserDefaults::standard();
    store.set("dontShowPutBackOutputDeviceWarning", QTRAlert::suppressionButtonChecked(alert.get()));
    store.synchronize();
}

}  // namespace qtr
