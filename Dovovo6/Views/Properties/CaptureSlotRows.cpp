#include "Dovovo6/Views/Properties/CaptureSlotRows.h"

#include <QVBoxLayout>

#include "Dovovo6/Models/Specifications/SCKitParameters.h"
#include "Dovovo6/Views/Properties/ApplicationsPickerView.h"
#include "Dovovo6/Views/Properties/PropertiesHeader.h"
#include "Dovovo6/Views/Properties/WindowSourceRow.h"

namespace dovovo {

QWidget* makeCaptureSlotRows(Dovovo6Store& store, const PresetLayer& layer, const CropRowEnvironment& environment,
                             QWidget* parent) {
    const auto& state = layer.state();
    if (!state.layerType().isSCKit()) return nullptr;
    auto* panel = new QWidget(parent);
    panel->setObjectName("captureSourceRows");
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(PropertiesHeader::kRowInset, 6, PropertiesHeader::kRowInset, 6);
    switch (sckit::captureKind(state)) {
        case qtr::ScreenCaptureKind::cropRectOnScreen:
            column->addWidget(new CropRow(store, layer.id, false, environment, panel));
            break;
        case qtr::ScreenCaptureKind::singleWindow:
            column->addWidget(new WindowSourceRow(store, layer.id, {}, panel));
            break;
        case qtr::ScreenCaptureKind::applications:
            column->addWidget(new ApplicationsPickerView(store, layer.id, false, {}, panel));
            break;
        default: delete panel; return nullptr;
    }
    return panel;
}

}  // namespace dovovo
