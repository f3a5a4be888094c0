// The one place that chooses the kind of frame source for a layer. The synchroniser calls it
// when a layer needs a source; layer discovery calls it for a temporary source that reveals
// a new layer's native size. The result is neither prepared nor started. A screen capture
// reports where it shows on the screens to the highlighter bridge it is given (the
// application context's; none: nowhere).
//
// Threads: runs on the caller's task without an actor of its own; only the screen-capture
// source does asynchronous work while it is made (on the stream queue of the given actors).
#pragma once

#include <memory>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Models2/Preset/Preset.h"

namespace dovovo {

class PresetToHighlighterBridge;

class DOVOVO6_EXPORT FrameSourceFactory {
public:
    // Never throws. Nil when a screen-capture source cannot be made for the layer. The source's
    // actors are those of `actors` (none: the process default's).
    static qtr::Task<std::shared_ptr<FrameSource>> make(Preset preset, PresetLayer layer,
                                                        std::shared_ptr<PresetToHighlighterBridge> highlights = nullptr,
                                                        std::shared_ptr<qtr::ActorFactory> actors = nullptr);
};

}  // namespace dovovo
