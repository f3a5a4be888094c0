// The announcement of one captured frame of a synchronised layer: the frame, the preset the
// layer belongs to and the layer as last synchronised. The plain value has all three empty.
#pragma once

#include <memory>
#include <optional>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"

namespace dovovo {

struct DOVOVO6_EXPORT FrameReceived {
    std::optional<qtr::CapturedFrame> frame;
    std::optional<QUuid> presetID;
    std::shared_ptr<const PresetLayer> layerCopy;  // shared, never changed
};

}  // namespace dovovo
