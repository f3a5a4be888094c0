// What a reduction reads besides the state and the action: the render size the layers are
// sized against, the connected screens, where the editing canvas shows a layer, the capture
// devices (a device layer's name, grants and video and audio) and the output devices. The
// store builds one for every action from its own state and the sources its owner gave it
// (the application context in the application, the test in a test); the reducers get it as
// an argument and read nothing else from outside.
//
//   ReductionContext context;
//   context.renderSizeInPixels = {1920, 1080};
//   context.screens = [&] { return screens; };
//   auto next = Dovovo6AppStateReducer(action, state, context);
//
// A default context has no render size, no screens, no canvas and no capture devices, and
// the audio device model's outputs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "Dovovo6/Models2/Layers/ViewSizeComputationService.h"
#include "QTRShared2/Extensions/Screen.h"
#include "QTRShared2/Geometry/Geometry.h"

namespace dovovo {

struct ReductionContext {
    // The connected screens, main display first; asked only by the actions that need them.
    using ScreensQuery = std::function<std::vector<qtr::Screen>()>;

    // Pixels; zero when nothing has been rendered yet.
    qtr::Size renderSizeInPixels{0, 0};
    ScreensQuery screens;
    // Where the editing canvas shows a layer; none: no canvas.
    const ViewSizeComputationService* viewSizes = nullptr;
    // None: no capture devices at all; the audio device model's outputs.
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices;
    std::shared_ptr<const OutputDeviceResolver> outputDevices;

    std::shared_ptr<const CaptureDeviceDirectory> devices() const {
        return captureDevices ? captureDevices : CaptureDeviceDirectory::none();
    }
    std::shared_ptr<const OutputDeviceResolver> outputs() const {
        return outputDevices ? outputDevices : OutputDeviceResolver::audioDeviceModel();
    }

    std::vector<qtr::Screen> connectedScreens() const {
        if (!screens) return {};
        return screens();
    }
};

}  // namespace dovovo
