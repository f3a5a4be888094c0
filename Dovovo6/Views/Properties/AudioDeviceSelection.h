// The microphone picker of the simple interface: a menu titled with the layer's current
// type, offering every audio capture device (loaded each time the picker is shown).
// Choosing one changes the layer's type to that device as one undo step "Change Type",
// also when it is the device already chosen. Shows nothing while the layer or its preset
// is not in the store. Main thread; the store must outlive the view.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QToolButton>
#include <QUuid>
#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace dovovo {

class DOVOVO6_EXPORT AudioDeviceSelection : public QWidget {
    Q_OBJECT
public:
    struct Projection {
        std::optional<QUuid> presetID;
        std::optional<LayerType> layerType;  // none: the layer is not in the store
        friend bool operator==(const Projection&, const Projection&) = default;
    };
    static Projection project(const Dovovo6State& state, const QUuid& layerID);
    // The audio capture devices (the sound server's sources) and device names; tests and
    // tools give their own.
    struct DeviceSource {
        std::function<std::vector<std::string>()> audioDeviceIDs;
        std::function<std::optional<std::string>(const std::string& id)> name;
    };
    // The sound server's.
    static DeviceSource systemDeviceSource();
    // A layer type's title: a device's name, or "AVF Device " and its identifier when no
    // such device is present.
    static QString title(const LayerType& type, const DeviceSource& devices);

    // The picker offers the devices of `devices` (none: the system's).
    AudioDeviceSelection(Dovovo6Store& store, QUuid layerID, std::optional<DeviceSource> devices = std::nullopt,
                         QWidget* parent = nullptr);
    ~AudioDeviceSelection() override;

    QToolButton* deviceMenu() const { return menu_; }
    // The choices now offered.
    const std::vector<LayerType>& audioLayerTypes() const { return audioLayerTypes_; }
    // What the view does when it comes on screen (tests call it too).
    void loadDevices();
    void choose(const LayerType& type);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void apply(const Projection& p);
    // After the sound server's device list changed: the title and the choices again.
    void followDevices();
    void rebuildMenu();

    Dovovo6Store& store_;
    QUuid layerID_;
    DeviceSource devices_;
    QToolButton* menu_;
    std::vector<LayerType> audioLayerTypes_;
    std::optional<Projection> shown_;
    qtr::rx::Cancellable devicesChanged_;
};

}  // namespace dovovo
