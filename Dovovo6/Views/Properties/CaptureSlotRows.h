// The rows a capture layer's panel shows for its source: the crop row for an area capture;
// the window row for a window capture (the panel adds "Sizing Tools" below it); the
// applications picker for an applications capture. Null for other layers.
#pragma once

#include <QWidget>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Views/Properties/CropRow.h"

namespace dovovo {

DOVOVO6_EXPORT QWidget* makeCaptureSlotRows(Dovovo6Store& store, const PresetLayer& layer,
                                            const CropRowEnvironment& environment, QWidget* parent = nullptr);

}  // namespace dovovo
