// Where on the screens the content of a captured screen frame lies, for the layer that
// captured it.
#pragma once

#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "QTRVideo2/Capture2/CapturedFrame.h"

namespace dovovo {

// Global bottom-left coordinates (points) for display and application captures, the frame's
// own rectangle for a window; narrowed to the zoom while the layer zooms. None for a
// disabled layer, a layer that is not a screen capture, or a display that cannot be found.
DOVOVO6_EXPORT std::optional<qtr::RectWithBacking> onScreenRect(const qtr::CapturedFrame& frame, const PresetLayer& layer);

}  // namespace dovovo
