// The plus menu of the layer list: every kind of layer that can be added now, one display
// entry per display, the capture kinds, the cameras and the audio inputs, an image from a
// file, a keypress layer and an empty layer. Choosing one adds a layer to the selected
// preset, as the store holds it when chosen, as one undo step "Add Layer"; a second
// selected area is refused with the store's message for the user. The entries are rebuilt
// each time the menu is shown and whenever the device list changes; while the menu is open
// the items of devices that came or went are added or removed in place, the others (and
// the item under the keyboard) stay. A device is named as it names itself. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QMenu>
#include <QToolButton>
#include <QUrl>
#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models/Specifications/LayerTypeInstance.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

class Dovovo6Store;

struct AddLayerEntry {
    enum class Kind { instance, divider, image, keypress, empty };
    Kind kind = Kind::divider;
    QString text;                               // empty for a divider
    std::optional<LayerTypeInstance> instance;  // for Kind::instance
    // What the entry stands for (a display, a type, a device, which divider), the same
    // across rebuilds: an open menu keeps the item of an entry whose key stays.
    std::string key;
};

// The entries for these devices and these screens (the connected ones), in menu order.
DOVOVO6_EXPORT std::vector<AddLayerEntry> addLayerEntries(const std::vector<CaptureDeviceInfo>& devices,
                                                          const std::vector<qtr::Screen>& screens);

class DOVOVO6_EXPORT AddLayerMenu : public QToolButton {
    Q_OBJECT
public:
    using DeviceList = std::function<std::vector<CaptureDeviceInfo>()>;
    using ImageChooser = std::function<std::optional<QUrl>(QWidget* parent)>;

    // `devices` answers the capture devices connected now (the store's device directory's when null).
    // The menu follows the device discovery's changes when the store's directory is the
    // discovery's.
    AddLayerMenu(Dovovo6Store& store, DeviceList devices = {}, QWidget* parent = nullptr);
    ~AddLayerMenu() override;

    // Rebuilds the entries on the main queue after each value of `changes` (a device came or
    // went), in place of what it followed before.
    void followDeviceChanges(qtr::rx::Publisher<std::vector<std::string>> changes);

    // Receives "Could not add the preset: <reason>" when adding fails.
    void setOnError(std::function<void(const QString&)> onError) { onError_ = std::move(onError); }
    // How "Image ..." asks for its file (the image open panel by default).
    void setImageChooser(ImageChooser chooser) { chooseImage_ = std::move(chooser); }

    const std::vector<AddLayerEntry>& entries() const { return entries_; }

public slots:
    // Rebuilds the entries from the devices connected now (while the menu is open, too).
    void rebuild();

private:
    void choose(const AddLayerEntry& entry);
    QAction* makeItem(const AddLayerEntry& entry);
    void connectItem(QAction* item, const AddLayerEntry& entry);
    // An open menu: the items of entries that went are removed, those of new entries are
    // inserted where they belong, the rest stay (with the active one).
    void updateInPlace();

    Dovovo6Store& store_;
    DeviceList devices_;
    ImageChooser chooseImage_;
    std::function<void(const QString&)> onError_;
    std::vector<AddLayerEntry> entries_;
    // The menu's items with the keys of their entries, in menu order.
    std::vector<std::pair<std::string, QAction*>> items_;
    std::optional<QUuid> presetID_;
    qtr::rx::Cancellable deviceChanges_;
};

}  // namespace dovovo
