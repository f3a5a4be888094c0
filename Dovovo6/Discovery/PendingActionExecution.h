// Running a layer's held-back placement operations once discovery knows its native size,
// and the fit-and-centre transform the synchroniser uses.
//
//   for (const auto& op : discovery::pendingActions(layer.specification.state()))
//       executePendingOperation(op, nativeSize, store, preset, layer);   // main thread
#pragma once

#include <string>
#include <vector>

#include "Dovovo6/Models/Specifications/PendingActionOperation.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

class Dovovo6Store;
class Preset;
struct PresetLayer;

// Dispatches the operation's layer actions (or closes its undo group) on the store, which
// must be called on the main thread. Never throws: an undo token that does not decode or
// that the store did not issue in this run is dropped with a log line.
DOVOVO6_EXPORT void executePendingOperation(const PendingActionOperation& op, qtr::Size thisFrameSizeInPixels,
                                            Dovovo6Store& store, const Preset& preset, const PresetLayer& layer);

// Scales the source to fit inside the target and centres it. A source with a zero width or
// height (but not both) has no fitting scale: identity.
DOVOVO6_EXPORT qtr::AffineTransform aspectScaleTransform(qtr::Size from, qtr::Size to);

}  // namespace dovovo
