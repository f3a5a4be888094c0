// Three edits of a preset that are undone by an inverse action rather than by a whole-state
// snapshot: the canvas size, the one-to-one set-up that sizes the canvas to one layer, and a
// layer's crop rectangle. Each dispatches its plain action and, when the store has an undo
// manager, names the step and registers a handler that runs the inverse operation, which
// registers the opposite step in turn, so undo and redo alternate without end. Without an
// undo manager the edit is applied and nothing is registered.
//
//   changeCanvasSize(store, preset, {1920, 1080}, {1280, 720});   // "Change Canvas Size"
//   setCropArea(store, preset, layer, crop, display);              // "Set Crop Rectangle"
//
// The preset and layer may be older copies: the actions address them by identifier. The
// handlers live in the store's undo manager under the store as target, which drops them
// when the store goes. Main thread.
#pragma once

#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRVideo2/AreaSelection/CropAreaState.h"

namespace dovovo {

// The display a layer captures: the screen among `screens` (the store's connected screens)
// its "screen" parameter names, else the first of them; nothing only when there is none.
DOVOVO6_EXPORT std::optional<qtr::Screen> layerDisplayOrFirst(const PresetLayer& layer,
                                                              const std::vector<qtr::Screen>& screens);

DOVOVO6_EXPORT void changeCanvasSize(Dovovo6Store& store, const Preset& preset, qtr::Size from, qtr::Size to);
DOVOVO6_EXPORT void setCanvasOneToOne(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, qtr::Size size);
DOVOVO6_EXPORT void undoSetCanvasOneToOne(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer,
                           const qtr::ResponsiveLayerLayout3Transform& originalTransform, qtr::Size originalSize);
DOVOVO6_EXPORT void setCropArea(Dovovo6Store& store, const Preset& preset, const PresetLayer& layer, const qtr::CropAreaState& cropState,
                 const qtr::Screen& display);

}  // namespace dovovo
