#include "Dovovo6/Models2/Middleware/ApplicationStore.h"

#include <map>
#include <mutex>

namespace dovovo {

namespace {
std::mutex registryMutex;
std::map<const Dovovo6Store*, std::weak_ptr<QTR_PresetMiddleware>>& registry() {
    static std::map<const Dovovo6Store*, std::weak_ptr<QTR_PresetMiddleware>> map;
    return map;
}
}  // namespace

std::shared_ptr<Dovovo6Store> makeApplicationStore(Dovovo6State state, ApplicationStoreOptions options) {
    auto store = std::shared_ptr<Dovovo6Store>(new Dovovo6Store(std::move(state)), [](Dovovo6Store* s) {
        {
            std::lock_guard lock(registryMutex);
            registry().erase(s);
        }
        delete s;
    });
    if (options.nativeSizing) store->setNativeSizing(std::move(*options.nativeSizing));
    store->setCaptureDeviceDirectory(std::move(options.captureDevices));
    store->setOutputDeviceResolver(std::move(options.outputDevices));
    auto layers = std::make_shared<PresetLayerMiddleware>(store);
    auto pending = std::make_shared<PresetLayerPendingActionsMiddleware>(store, std::move(options.widthMultiple));
    auto presets = std::make_shared<QTR_PresetMiddleware>(store);
    layers->setRunningApplicationsSink(std::move(options.runningApplicationsSink));
    if (options.discovery) layers->setDiscovery(std::move(options.discovery));
    presets->setSimpleModeSynchronizer(std::move(options.simpleModeSynchronizer));
    std::vector<AppMiddleware> chain{PresetLayerMiddleware::highSpeedRenderMiddleware(), pending->middleware()};
    if (options.discoversLayers) chain.push_back(layers->discoveryMiddleware());
    chain.push_back(layers->runningApplicationsMiddleware());
    chain.push_back(presets->layerChangeMiddleware());
    chain.push_back(presets->simpleModeMiddleware());
    store->setMiddleware(std::move(chain));
    presets->start();
    if (options.captureDeviceIDs) presets->followCaptureDevices(std::move(*options.captureDeviceIDs));
    if (options.accessibilityGranted) store->setupSubscriptions(std::move(*options.accessibilityGranted));
    store->presetLayerMiddleware = layers;
    store->keepMiddlewareObjects({layers, pending, presets});
    {
        std::lock_guard lock(registryMutex);
        registry()[store.get()] = presets;
    }
    return store;
}

std::shared_ptr<LayerDiscovery> discoveryOf(const Dovovo6Store& store) {
    return store.presetLayerMiddleware ? store.presetLayerMiddleware->discovery() : nullptr;
}

std::shared_ptr<QTR_PresetMiddleware> presetMiddlewareOf(const Dovovo6Store& store) {
    std::lock_guard lock(registryMutex);
    auto it = registry().find(&store);
    return it == registry().end() ? nullptr : it->second.lock();
}

}  // namespace dovovo
