#include "Dovovo6/Views/Properties/DeviceLayerProperties.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "Dovovo6/App/DiscoveredCaptureDevices.h"
#include "Dovovo6/Interface/Kit/StoreBinding.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Views/Properties/LayerBindings.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "QTRShared2/Views/Kit/Look.h"

namespace dovovo {

namespace {
// A device's own name, or its identifier when it is not connected.
QString deviceTitle(const std::string& id, const CaptureDeviceDirectory& devices) {
    if (auto d = devices.deviceFor(id)) return QString::fromStdString(d->localizedName);
    return QString::fromStdString("AVF Device " + id);
}

QWidget* labelledRow(const QString& label, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setBuddy(control);
    layout->addWidget(name);
    control->setParent(row);
    layout->addWidget(control, 1);
    return row;
}
}  // namespace

AVFDeviceLayerProperties::AVFDeviceLayerProperties(Dovovo6Store& store, QUuid layerID, QWidget* parent)
    : QWidget(parent), store_(store), layerID_(layerID) {
    setObjectName("deviceLayerProperties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(metrics::sectionPadding());

    cameraMenu_ = new QToolButton(this);
    cameraMenu_->setObjectName("cameraMenu");
    cameraMenu_->setAccessibleName(QStringLiteral("Camera"));
    cameraMenu_->setToolTip(QStringLiteral("Select the camera to record"));
    cameraMenu_->setPopupMode(QToolButton::InstantPopup);
    cameraMenu_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    cameraMenu_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    cameraMenu_->setMenu(new QMenu(cameraMenu_));
    connect(cameraMenu_->menu(), &QMenu::aboutToShow, this, &AVFDeviceLayerProperties::rebuildCameraMenu);
    cameraRow_ = labelledRow(QStringLiteral("Camera"), cameraMenu_, this);
    column->addWidget(cameraRow_);

    // The audio inputs as the store's directory lists them, so that the menu and the layer
    // name the same devices.
    AudioDeviceSelection::DeviceSource inputs{
        [&store] {
            std::vector<std::string> ids;
            for (const auto& d : currentCaptureDevicesNow(*store.captureDeviceDirectory()))
                if (d.hasAudio) ids.push_back(d.uniqueID);
            return ids;
        },
        [&store](const std::string& id) -> std::optional<std::string> {
            if (auto d = store.captureDeviceDirectory()->deviceFor(id)) return d->localizedName;
            return std::nullopt;
        }};
    input_ = new AudioDeviceSelection(store_, layerID_, std::move(inputs), this);
    input_->deviceMenu()->setAccessibleName(QStringLiteral("Input"));
    input_->deviceMenu()->setToolTip(QStringLiteral("Select the audio input to record"));
    inputRow_ = labelledRow(QStringLiteral("Input"), input_, this);
    column->addWidget(inputRow_);

    kit::bindProjection<Dovovo6State, Shown>(
        this, store_, [this](const Dovovo6State& s) { return project(s); }, [this](const Shown& s) { apply(s); });
}

AVFDeviceLayerProperties::Shown AVFDeviceLayerProperties::project(const Dovovo6State& state) const {
    auto found = panels::findLayer(state, layerID_);
    if (!found || !found->layer.layerType().isAVFDevice()) return {};
    return {found->layer.layerType(), device::isVideoDevice(found->layer.state(), *store_.captureDeviceDirectory())};
}

void AVFDeviceLayerProperties::apply(const Shown& shown) {
    camera_ = shown.type ? std::optional<bool>(shown.camera) : std::nullopt;
    cameraRow_->setVisible(shown.type && shown.camera);
    inputRow_->setVisible(shown.type && !shown.camera);
    if (shown.type && shown.camera)
        cameraMenu_->setText(qtr::kit::escapedAmpersands(deviceTitle(shown.type->deviceID(), *store_.captureDeviceDirectory())));
}

std::vector<CaptureDeviceInfo> AVFDeviceLayerProperties::cameras() const {
    std::vector<CaptureDeviceInfo> out;
    for (const auto& d : currentCaptureDevicesNow(*store_.captureDeviceDirectory()))
        if ((d.hasVideo || d.hasMuxed) && !d.hasAudio) out.push_back(d);
    return out;
}

void AVFDeviceLayerProperties::rebuildCameraMenu() {
    QMenu* menu = cameraMenu_->menu();
    menu->clear();
    for (const auto& d : cameras()) {
        const std::string id = d.uniqueID;
        menu->addAction(qtr::kit::escapedAmpersands(QString::fromStdString(d.localizedName)), this, [this, id] { chooseCamera(id); });
    }
}

void AVFDeviceLayerProperties::chooseCamera(const std::string& deviceID) {
    auto found = panels::findLayer(store_.getState(), layerID_);
    if (!found) return;
    panels::dispatchUndoable(store_,
                             PresetStoreAction::layer(found->preset, found->layer,
                                                      PresetLayerAction::ChangeLayerType{LayerType::avfDevice(deviceID), {}}),
                             "Change Type");
}

}  // namespace dovovo
