// Building new layers and adding them to a preset as one undoable "Add Layer" step, with the
// placement operations that run once discovery knows their native size.
//
//   auto layer = addLayer(*store, LayerTypeInstance(...).specificationState(), preset, true);
//   auto image = addImageLayer(*store, QUrl::fromLocalFile("/tmp/logo.png"), preset);  // may throw
#pragma once

#include <string>
#include <vector>

#include <QUrl>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Preset/Preset.h"

namespace dovovo {

class Dovovo6Store;

class DOVOVO6_EXPORT NoNativeSizeError : public std::runtime_error {
public:
    NoNativeSizeError() : std::runtime_error("noNativeSize") {}
};

// Builders (no store involved).
// Throws NoNativeSizeError when the size written cannot be read back.
DOVOVO6_EXPORT PresetLayer buildLayer(const InputSpecificationState& state, const std::string& name, qtr::Size nativeFrameSize);
// The keypress layer with its font and shadow settings, 1800 by 220.
DOVOVO6_EXPORT PresetLayer makeKeypressLayer(const std::string& name);
// An image layer without a file, 1920 by 1080.
DOVOVO6_EXPORT PresetLayer makeDefaultImageLayer(const std::string& name);

// Appends to the layer's held-back operations.
DOVOVO6_EXPORT void addPendingActions(PresetLayer& layer, const std::vector<PendingActionOperation>& ops);

// Store operations (main thread). Each returns the layer as added; an error leaves the
// preset unchanged.
DOVOVO6_EXPORT PresetLayer addLayer(Dovovo6Store& store, const InputSpecificationState& state, const Preset& preset,
                     bool withInitialPlacement);
// Throws ImageLoadError for a file that is not a readable image, NoNativeSizeError when the
// image's size cannot be derived.
DOVOVO6_EXPORT PresetLayer addImageLayer(Dovovo6Store& store, const QUrl& url, const Preset& preset);
DOVOVO6_EXPORT PresetLayer addKeypressLayer(Dovovo6Store& store, const Preset& preset);
PresetLayer addDefaultImageLayer(Dovovo6Store& store, const Preset& preset);
// A layer of the empty type (it shows nothing until it is given another type).
DOVOVO6_EXPORT PresetLayer addEmptyLayer(Dovovo6Store& store, const Preset& preset);

}  // namespace dovovo
