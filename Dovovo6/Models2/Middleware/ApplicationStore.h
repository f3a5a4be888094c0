// The application store with its six middlewares, outermost first: high-speed render,
// pending layer actions, discovery, running applications, layer naming and expensive
// resources, simple-mode presets.
//
//   auto store = makeApplicationStore(state);   // on the main thread
//   store->presetLayerMiddleware->layerDiscoveryComplete().sink(...);
#pragma once

#include <memory>
#include <optional>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models2/Middleware/PendingActionsMiddleware.h"
#include "Dovovo6/Models2/Middleware/PresetLayerMiddleware.h"
#include "Dovovo6/Models2/Middleware/PresetMiddleware.h"

namespace dovovo {

struct DOVOVO6_EXPORT ApplicationStoreOptions {
    PresetLayerPendingActionsMiddleware::WidthMultiple widthMultiple =
        PresetLayerPendingActionsMiddleware::defaultWidthMultiple();
    // The input permission's grant publisher; each value republishes the state. None: the
    // store does not follow the permission (unit tests).
    std::optional<qtr::rx::Publisher<bool>> accessibilityGranted;
    // The identifiers of the capture devices, a new list at every change; a simple-mode
    // selection is brought in line again at each. None: devices are not followed (unit tests).
    std::optional<qtr::rx::Publisher<std::vector<std::string>>> captureDeviceIDs;
    // False: added layers are not discovered (unit tests that look at no layer size, so that
    // no discovery is left running on the pool when they end).
    bool discoversLayers = true;
    // Brings a simple-mode preset's managed layers in line (none: they stay as they are).
    QTR_PresetMiddleware::SimpleModeSynchronizer simpleModeSynchronizer;
    // Where the selected preset's captured applications go, on the main queue (none: dropped).
    PresetLayerMiddleware::RunningApplicationsSink runningApplicationsSink;
    // The registry the store's layers are discovered with (none: one over the application's
    // frame sources, made the first time it is needed).
    std::shared_ptr<LayerDiscovery> discovery;
    // What the store's new layers are sized with (none: the system's services).
    std::optional<NativeSizingServices> nativeSizing;
    // The capture and output devices its reducers and readers ask (none: no capture device,
    // the audio device model's outputs).
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices;
    std::shared_ptr<const OutputDeviceResolver> outputDevices;
};

DOVOVO6_EXPORT std::shared_ptr<Dovovo6Store> makeApplicationStore(Dovovo6State state = {}, ApplicationStoreOptions options = {});

// The middleware objects of a store made above (none for other stores).
DOVOVO6_EXPORT std::shared_ptr<QTR_PresetMiddleware> presetMiddlewareOf(const Dovovo6Store& store);
// The registry that discovers the layers of a store made above (none for other stores).
DOVOVO6_EXPORT std::shared_ptr<LayerDiscovery> discoveryOf(const Dovovo6Store& store);

}  // namespace dovovo
