// The application store's layer middlewares: a high-speed render after a canvas drag ends,
// layer discovery for added layers and layers marked as needing it, and telling the
// running-applications monitor which applications the selected preset captures. Each lets
// the action through first and acts on the state the reducers left.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Dovovo6/Discovery/LayerDiscovery.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace dovovo {

using AppMiddleware = Dovovo6Store::Middleware;

// A middleware that lets each action through first, then hands it to
// `after(action, dispatch, getState)`, which acts on the state the reducers left.
inline AppMiddleware afterEachAction(
    std::function<void(const Action&, const DispatchFunction&, const Dovovo6Store::GetState&)> after) {
    return [after](DispatchFunction dispatch, Dovovo6Store::GetState getState) {
        return [after, dispatch, getState](DispatchFunction next) {
            return DispatchFunction([after, dispatch, getState, next](const Action& action) {
                next(action);
                after(action, dispatch, getState);
            });
        };
    };
}

class DOVOVO6_EXPORT PresetLayerMiddleware : public std::enable_shared_from_this<PresetLayerMiddleware> {
public:
    explicit PresetLayerMiddleware(std::weak_ptr<Dovovo6Store> store) : store_(std::move(store)) {}

    static AppMiddleware highSpeedRenderMiddleware();
    AppMiddleware discoveryMiddleware();
    AppMiddleware runningApplicationsMiddleware();

    // The registry the store's layers are discovered with: the one given, or one over the
    // application's frame sources made the first time it is asked for. Any thread.
    std::shared_ptr<LayerDiscovery> discovery();
    void setDiscovery(std::shared_ptr<LayerDiscovery> discovery);

    // Main thread, inside a dispatch.
    void startDiscovery(const Preset& preset, const PresetLayer& layer, const DispatchFunction& dispatch);

    // One value per successful discovery whose layer still exists, sent off the main thread.
    qtr::rx::Publisher<DiscoveryResult> layerDiscoveryComplete() const { return layerDiscoveryComplete_.publisher(); }

    // Where the selected preset's captured applications go after each action, on the main
    // queue (the application's running-applications monitor); none drops them. Any thread.
    using RunningApplicationsSink = std::function<void(const std::set<std::string>&)>;
    void setRunningApplicationsSink(RunningApplicationsSink sink);

private:
    std::weak_ptr<Dovovo6Store> store_;
    mutable std::mutex sinkMutex_;
    RunningApplicationsSink sink_;
    std::mutex discoveryMutex_;
    std::shared_ptr<LayerDiscovery> discovery_;
    qtr::rx::PassthroughSubject<DiscoveryResult> layerDiscoveryComplete_;
};

}  // namespace dovovo
