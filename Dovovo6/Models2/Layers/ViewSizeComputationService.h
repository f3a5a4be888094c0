// Where a layer's frame on the editing canvas comes from: the application store answers from
// the preset renderer's composition; tests and previews answer their own. Whoever computes
// a view frame is handed one (a reduction in its context).
#pragma once

#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

class Preset;
struct PresetLayer;

class DOVOVO6_EXPORT ViewSizeComputationService {
public:
    virtual ~ViewSizeComputationService() = default;
    // The layer's frame in the canvas view (points, origin bottom-left); nothing when the
    // canvas size is zero or no renderer exists.
    virtual std::optional<qtr::Rect> getViewRectForLayer(const Preset& preset, const PresetLayer& layer) const = 0;
};

}  // namespace dovovo
