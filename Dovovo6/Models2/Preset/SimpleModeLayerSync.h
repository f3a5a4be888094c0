// Keeps a simple-mode preset's managed layers ("Display", "Audio Input", "Camera") in line with
// its capture type: missing ones are made, a "Display" or "Audio Input" of the wrong type is
// retyped, the three are stacked, and managed layers the type does not use are removed. Every
// change is an ordinary dispatch (no undo step). Main thread.
//
//   synchronizeSimpleModePropsToLayers(*store, preset, preset, "pending sync");
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Models2/Preset/SimpleModeCaptureType.h"

namespace dovovo {

// The capture type named by the preset's simple-mode "type"; anything else is screenOrArea.
DOVOVO6_EXPORT SimpleModeCaptureType simpleModeType(const Preset& preset);

// Where new managed layers get their devices; tests replace them.
struct DOVOVO6_EXPORT SimpleModeDevices {
    std::function<std::optional<std::string>()> firstCameraID;
    std::function<std::optional<std::string>()> defaultInputID;
    static SimpleModeDevices system();
};

// `receiver` gives the capture type and the layers the stacking and removal look at (as they
// were when the run began); `preset` gives the identifier looked up in the store and the
// render size of new layers. Never throws: a layer that cannot be made is logged and skipped.
DOVOVO6_EXPORT void synchronizeSimpleModePropsToLayers(Dovovo6Store& store, const Preset& receiver, const Preset& preset,
                                        const std::string& reason,
                                        const SimpleModeDevices& devices = SimpleModeDevices::system());

}  // namespace dovovo
