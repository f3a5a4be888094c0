// What the rendering side is told of the rest of the application (whether a recording runs,
// which preset is selected), the rendering store built on it, and where the preview canvas
// shows a layer (asked of the selected preset's renderer).
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/RecordingStateStore.h"
#include "Dovovo6/Models2/RenderingStore.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "platform/layertree/Layer.h"

namespace dovovo {

// countdown, starting, recording and paused; not notRecording, waitingToStart, finishing.
DOVOVO6_EXPORT bool isRecordingStatusActive(RecordingStatus status);

struct DOVOVO6_EXPORT RenderingExternalsForDovovo {
    qtr::rx::Publisher<bool> isRecording;                     // repeats dropped, current value first
    qtr::rx::Publisher<std::optional<Preset>> currentPreset;  // repeats dropped, current value first
};

// Follows the two stores; the feeds are added to `keep` (they end when it is cleared).
DOVOVO6_EXPORT RenderingExternalsForDovovo renderingExternalsForDovovo(V6VideoRecordingStore& recording, Dovovo6Store& store,
                                                                      std::vector<qtr::rx::Cancellable>& keep);

DOVOVO6_EXPORT std::shared_ptr<RenderingStore> makeRenderingStore(
    RenderingExternalsForDovovo externals, qtr::rx::Publisher<bool> appStartupComplete,
    std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)> makeRenderer);

// The layer's rectangle in the canvas view (points), from the renderer's composition scaled
// to the store's view canvas size; none (with a warning) for a 0 x 0 canvas or without a
// renderer, none when the composition has no layer for it.
DOVOVO6_EXPORT std::optional<qtr::Rect> viewRectForLayer(const Dovovo6Store& store, const RenderingStore* rendering,
                                          const Preset& preset, const PresetLayer& layer);
// The frame of the layer's sublayer of `root` (its name the layer's identifier; the first
// direct sublayer of that name) scaled into a view of `view` points by the widths alone:
// view width / canvas width, or 0.00001 for a canvas of no width. None, with a warning
// naming `compositionText`, when `root` has no such sublayer.
DOVOVO6_EXPORT std::optional<qtr::Rect> viewRectOfLayer(const qtr::platform::Layer& root, qtr::Size canvas,
                                                        const PresetLayer& layer, qtr::Size view,
                                                        const std::string& compositionText);

}  // namespace dovovo
