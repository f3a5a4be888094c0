// The last two middlewares of the application store. layerChangeMiddleware gives a layer the
// automatic name its new content implies (unless the user named it) and re-runs the
// preset's exclusive-resource check when the resources in use changed. simpleModeMiddleware
// keeps simple-mode presets' managed layers in line with their choices: presets to bring in
// line wait in a queue without duplicates and are worked off one batch at a time on the
// main queue, newest state first read at each turn. A change of the capture devices (one
// that comes or goes, or the whole list when the sound server answered late) asks again for
// the selected simple-mode preset, so a managed layer whose device was missing is made; a
// change before the presets are loaded asks once the loaded selection is there.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Middleware/PresetLayerMiddleware.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRShared2/Runtime/rx/Publisher.h"

namespace dovovo {

class DOVOVO6_EXPORT QTR_PresetMiddleware : public std::enable_shared_from_this<QTR_PresetMiddleware> {
public:
    // Brings one simple-mode preset's managed layers in line; throws when it could not.
    // Main thread. The application gives the simple-mode layer sync (through its context).
    using SimpleModeSynchronizer =
        std::function<void(Dovovo6Store& store, const Preset& preset, const std::string& reason)>;
    // The automatic name of a layer's content; none when nothing better is known.
    using LayerNamer = std::function<std::optional<std::string>(const InputSpecificationState&)>;

    explicit QTR_PresetMiddleware(std::weak_ptr<Dovovo6Store> store);
    // Subscribes to the store's view mode; call once the object is owned by a shared_ptr.
    void start();
    // Every new list of capture-device identifiers (values on any thread; a repeated list is
    // no change) brings the selected simple-mode preset in line on the main queue.
    void followCaptureDevices(qtr::rx::Publisher<std::vector<std::string>> deviceIDs);

    AppMiddleware layerChangeMiddleware();
    AppMiddleware simpleModeMiddleware();

    // Whether a simple-mode selection in the simple view was there to ask for.
    bool syncForCurrentlySelectedPreset(bool force);
    void syncSimpleStatePropertiesForPreset(const Preset& preset, const std::string& reason, bool force);
    void syncPendingPresetsIfNotBusy();

    void maybeAssignDefaultLayerNameAsync(Dovovo6Store::GetState state, const PresetLayer& layer, const Preset& preset,
                                          DispatchFunction dispatch);
    void computeExpensiveResourcesIfChanged(const Dovovo6State& state, const Preset& preset,
                                            const DispatchFunction& dispatch);

    // The store's simple-mode synchroniser (none: simple-mode presets stay as they are). Any
    // thread; the next batch uses it.
    void setSimpleModeSynchronizer(SimpleModeSynchronizer synchronizer);
    void setLayerNamer(LayerNamer namer) { namer_ = std::move(namer); }

    // The hash of what a preset captures exclusively: layer count, each layer's type,
    // matched display and named capture devices.
    static std::int64_t expensiveResourcesHash(const Preset& preset);

    // Inspection (tests, debugging views).
    std::map<QUuid, std::int64_t> lastHashes() const { return lastHashes_; }
    std::vector<QUuid> pendingPresets() const;
    bool isSyncing() const;

private:
    std::weak_ptr<Dovovo6Store> store_;
    std::map<QUuid, std::int64_t> lastHashes_;  // main thread
    mutable std::mutex pendingWorkLock_;
    std::deque<QUuid> pendingPresetsToSync_;
    bool doingSync_ = false;
    qtr::rx::Cancellable viewModeSubscription_;
    qtr::rx::Cancellable deviceSubscription_;
    std::optional<PresetMode> lastViewMode_;
    // A device change came while there was no simple-mode selection to bring in line.
    bool devicesAwaitingSync_ = false;  // main thread
    LayerNamer namer_;
    mutable std::mutex synchronizerMutex_;
    SimpleModeSynchronizer synchronizer_;
};

// "Single Window", "Entire Screen", "Applications", "Selected Area", a device's name (or
// "AVF Device <id>"), "Image", "Keypress", "Separator", "Empty".
std::string layerTypeText(const LayerType& type, const CaptureDeviceDirectory& devices);

}  // namespace dovovo
