// Discovery's temporary sources are the application's frame sources, made by the frame-source
// factory: prepared, started, read for the size of their frames, then stopped and cleaned up.
#pragma once

#include "Dovovo6/Discovery/LayerDiscovery.h"

namespace dovovo {

// The factory LayerDiscovery uses in the application; screen captures report to
// `highlights` (none: nowhere). The sources' actors are those of `actors` (none: the process
// default's).
DiscoverySourceFactory frameSourceDiscoveryFactory(std::shared_ptr<PresetToHighlighterBridge> highlights = nullptr,
                                                   std::shared_ptr<qtr::ActorFactory> actors = nullptr);

}  // namespace dovovo
