// The source of layers that show no captured picture (separators, empty layers): the full
// lifecycle of FrameSource with the base behaviour; it never sends a frame of its own, and
// its clean-up sends the one nil frame.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"

namespace dovovo {

class DOVOVO6_EXPORT EmptyFrameSource : public FrameSource {
    friend class FrameSource;

protected:
    explicit EmptyFrameSource(PresetLayer layer, std::shared_ptr<qtr::ActorFactory> actors = nullptr)
        : FrameSource(std::move(layer), std::move(actors)) {}
};

}  // namespace dovovo
