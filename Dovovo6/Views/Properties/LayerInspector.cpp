#include "Dovovo6/Views/Properties/LayerInspector.h"

#include <QVBoxLayout>

#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Interface/Projections/PresetProjections.h"
#include "Dovovo6/Views/Properties/AppAudioPropertiesView.h"
#include "Dovovo6/Views/Properties/DeviceAudioProperties.h"
#include "Dovovo6/Views/Properties/DeviceLayerProperties.h"
#include "Dovovo6/Views/Properties/PermissionMissingView.h"
#include "Dovovo6/Views/Properties/ImageLayerPropertiesView.h"
#include "Dovovo6/Views/Properties/MaskingPanel.h"
#include "Dovovo6/Views/Properties/PersonMaskPanel.h"
#include "Dovovo6/Views/Properties/ViewMetrics.h"
#include "Dovovo6/Views/Properties/VisualProperties.h"

namespace dovovo {

CommonPropertiesView::CommonPropertiesView(Dovovo6Store& store, Preferences& preferences, const Preset& preset,
                                           const PresetLayer& layer, QWidget* parent)
    : QWidget(parent) {
    setObjectName("commonProperties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const auto& type = layer.layerType();
    // The section decides itself whether it has anything to show for the layer.
    column->addWidget(new AppAudioPropertiesView(store, layer.id, true, preferences, this));
    if (type.isAVFDevice()) {
        const SelectedPresetAndLayersProjection flags(store, preset, layer);
        bool audioDevice = false, videoDevice = false;
        for (const auto& d : device::avDevices(layer.state(), *store.captureDeviceDirectory())) {
            audioDevice = audioDevice || d.hasAudio || d.hasMuxed;
            videoDevice = videoDevice || d.hasVideo || d.hasMuxed;
        }
        if (audioDevice && !flags.hasMicrophonePermission)
            column->addWidget(new PermissionMissingView(
                qtr::AskPermissionTarget::microphone, true,
                QStringLiteral("Please grant this permission in order to record the microphone"), false,
                DesktopSettings::system(), this));
        if (videoDevice && !flags.hasCameraPermission)
            column->addWidget(new PermissionMissingView(qtr::AskPermissionTarget::camera, true,
                                                        QStringLiteral("Please grant this permission in order to record the camera"),
                                                        false, DesktopSettings::system(), this));
    }
    column->addWidget(new NonSCKitAudioPropertiesView(store, preferences, layer.id, this));
    const auto devices = store.captureDeviceDirectory();
    if (!layer.hasVideo(*devices)) return;
    const bool videoDevice = type.isAVFDevice() && device::isVideoDevice(layer.state(), *devices);
    const bool image = type.kindOfCase() == LayerType::Case::image;
    column->addWidget(new CommonVisualPropertiesView(store, preferences, layer.id, this));
    if (type.isSCKit() || videoDevice || image || type.kindOfCase() == LayerType::Case::keypress)
        column->addWidget(new MaskingPanel(store, layer.id, this));
    if (videoDevice || image) column->addWidget(new PersonMaskPanel(store, layer.id, this));
    column->addWidget(new BorderPropertiesView(store, preferences, layer.id, this));
    column->addWidget(new ShadowPropertiesView(store, preferences, layer.id, this));
}

CurrentLayerPropertiesView::CurrentLayerPropertiesView(Dovovo6Store& store, Preferences& preferences,
                                                       const Preset& preset, const PresetLayer& layer,
                                                       const LayerInspectorHooks& hooks, QWidget* parent)
    : QWidget(parent) {
    setObjectName("currentLayerProperties");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    const auto& type = layer.layerType();
    if (type.isSCKit()) {
        typePanel_ = new SCKitLayerProperties(store, preferences, layer.id, hooks.capture, this);
    } else if (type.isSeparator() || type.kindOfCase() == LayerType::Case::empty) {
        typePanel_ = new QLabel(QStringLiteral("Unknown layer type: ") +
                                    (type.isSeparator() ? QStringLiteral("Separator") : QStringLiteral("Empty")),
                                this);
        typePanel_->setContentsMargins(metrics::sectionPadding());
    } else if (hooks.typePanel) {
        typePanel_ = hooks.typePanel(store, preset, layer, this);
    }
    if (!typePanel_ && type.kindOfCase() == LayerType::Case::image)
        typePanel_ = new ImageLayerPropertiesView(store, layer.id, {}, this);
    if (!typePanel_ && type.isAVFDevice()) typePanel_ = new AVFDeviceLayerProperties(store, layer.id, this);
    if (typePanel_) column->addWidget(typePanel_);
    common_ = new CommonPropertiesView(store, preferences, preset, layer, this);
    column->addWidget(common_);
    column->addStretch(1);
}

std::function<QWidget*(Dovovo6Store&, const Preset&, const PresetLayer&)> layerInspectorFactory(
    Preferences& preferences, LayerInspectorHooks hooks) {
    Preferences* prefs = &preferences;
    return [prefs, hooks](Dovovo6Store& store, const Preset& preset, const PresetLayer& layer) -> QWidget* {
        return new CurrentLayerPropertiesView(store, *prefs, preset, layer, hooks);
    };
}

}  // namespace dovovo
