// The panel of a capture-device layer, above the properties every layer has: for a camera
// the camera menu, offering the connected cameras by their own names; for a microphone (or
// another device without pictures) the input menu, offering the audio inputs. The layer's
// volume, microphone mode and monitoring follow in the device-audio section of the common
// properties.
//
//   column->addWidget(new AVFDeviceLayerProperties(store, layerID, parent));
//
// Choosing a device changes the layer's type to it as one undo step "Change Type". The
// devices are those of the store's device directory, read again each time a menu opens.
// The layer gone from the store empties the panel. Main thread; the store outlives it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QLabel>
#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/AudioDeviceSelection.h"

namespace dovovo {

class DOVOVO6_EXPORT AVFDeviceLayerProperties : public QWidget {
    Q_OBJECT
public:
    AVFDeviceLayerProperties(Dovovo6Store& store, QUuid layerID, QWidget* parent = nullptr);

    // Whether the panel shows the camera menu (else the input menu); none while the layer
    // is not in the store.
    std::optional<bool> showsCamera() const { return camera_; }
    QToolButton* cameraMenu() const { return cameraMenu_; }
    AudioDeviceSelection* inputSelection() const { return input_; }
    // The cameras the camera menu offers now, in the directory's order.
    std::vector<CaptureDeviceInfo> cameras() const;
    // The layer's device becomes `deviceID` as one undo step; nothing when the layer has gone.
    void chooseCamera(const std::string& deviceID);

private:
    struct Shown {
        std::optional<LayerType> type;
        bool camera = false;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    Shown project(const Dovovo6State& state) const;
    void apply(const Shown& shown);
    void rebuildCameraMenu();

    Dovovo6Store& store_;
    QUuid layerID_;
    std::optional<bool> camera_;
    QWidget* cameraRow_ = nullptr;
    QToolButton* cameraMenu_ = nullptr;
    QWidget* inputRow_ = nullptr;
    AudioDeviceSelection* input_ = nullptr;
};

}  // namespace dovovo
