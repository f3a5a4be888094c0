// What the rendering owner is given when it is made. The application shell builds it at
// start-up from the application store (the selected preset), the recording state store
// (whether a recording runs) and its own start-up flag, and supplies the builder of the
// preset renderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

class RendererForPreset;

struct DOVOVO6_EXPORT RenderingExternals {
    // Whether a recording is in progress, repeats removed.
    qtr::rx::Publisher<bool> isRecording;
    // The selected preset (none without a selection), repeats removed.
    qtr::rx::Publisher<std::optional<Preset>> currentPreset;
    // True once start-up is complete; nothing is rendered before.
    qtr::rx::Publisher<bool> appStartupComplete;
    // Makes and sets up the renderer of a preset; throws when it cannot.
    std::function<qtr::Task<std::shared_ptr<RendererForPreset>>(Preset)> makeRenderer;
};

}  // namespace dovovo
