// Layer discovery: learning the size in pixels of the pictures a layer's source delivers.
// Layers that need it (a single window, a capture device with pictures or not connected)
// get a temporary frame source whose first non-empty frame gives the size; every other layer
// gets the size derived from its specification at once ("guessed").
//
//   discoveryOf(store)->initiateDiscoveryFor(preset, layer, [](DiscoveryOutcome o) { ... });
//
// Each application store has its registry (the application context's in the application).
// The registry runs on one serial queue ("DiscoveryActor" of the actor factory it is given),
// each process on its own; the
// handler is called on the process's queue, at most once. A source that delivers no usable
// frame within the time-out (10 s) ends the process with LayerDiscoveryError::timedOut, and
// a finished process always stops its source before dropping it.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models/Specifications/NativeFrameSizing.h"
#include "Dovovo6/Models2/Layers/PresetLayer.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "QTRShared2/Geometry/Geometry.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr {
class ActorFactory;
}

namespace dovovo {

struct DOVOVO6_EXPORT DiscoveryResult {
    PresetLayer layer;
    qtr::Size size;

    friend bool operator==(const DiscoveryResult& a, const DiscoveryResult& b) {
        return a.layer == b.layer && a.size.width == b.size.width && a.size.height == b.size.height;
    }
    // "DiscoveryResult(layer: <name>, size: (1920.0, 1080.0))"
    std::string description() const;
};

class DOVOVO6_EXPORT LayerDiscoveryError : public std::runtime_error {
public:
    enum class Kind { couldNotCreateFrameSource, timedOut };
    explicit LayerDiscoveryError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Exactly one of the two is set.
struct DOVOVO6_EXPORT DiscoveryOutcome {
    std::optional<DiscoveryResult> result;
    std::exception_ptr error;
};
using DiscoveryHandler = std::function<void(const DiscoveryOutcome&)>;

// What discovery needs of a frame source. Calls come from the process's queue; frames may
// arrive on any thread (an absent frame is none).
class DOVOVO6_EXPORT DiscoverySource {
public:
    virtual ~DiscoverySource() = default;
    virtual void prepare(const qtr::VideoRenderSettings& settings) = 0;               // may throw
    virtual void start(bool force) = 0;                                               // may throw
    virtual void stop() = 0;
    virtual void update(const PresetLayer& layer, const qtr::VideoRenderSettings& settings) = 0;  // may throw
    virtual qtr::rx::Cancellable subscribeFrames(std::function<void(std::optional<qtr::Size>)> onFrame,
                                                 std::function<void()> onCompletion) = 0;
};
// None when no source can be made for the layer.
using DiscoverySourceFactory =
    std::function<std::shared_ptr<DiscoverySource>(const Preset& preset, const PresetLayer& layer)>;

class LayerDiscovery;
class PresetToHighlighterBridge;

class DOVOVO6_EXPORT DiscoveryProcess : public std::enable_shared_from_this<DiscoveryProcess> {
public:
    // A layer that needs no discovery is sized with `sizing` (none: the system's services),
    // its devices found in `devices` (its store's directory; none: no capture devices).
    DiscoveryProcess(std::weak_ptr<LayerDiscovery> owner, qtr::VideoRenderSettings settings, Preset preset,
                     PresetLayer layer, DiscoveryHandler handler,
                     std::shared_ptr<const NativeSizingServices> sizing = nullptr,
                     std::shared_ptr<const CaptureDeviceDirectory> devices = nullptr);
    ~DiscoveryProcess();

    // On the process's queue.
    void start();
    void updateSource(const PresetLayer& layer, const qtr::VideoRenderSettings& settings);  // may throw
    PresetLayer layer() const;
    qtr::SerialQueue& queue() { return queue_; }
    // Ends the process without a result (the registry dropped it).
    void abandon();

private:
    friend class LayerDiscovery;
    void startSource();
    void frameArrived(std::optional<qtr::Size> size);
    void deliver(const DiscoveryOutcome& outcome);
    void finish();
    void stopSource();

    std::weak_ptr<LayerDiscovery> owner_;
    qtr::VideoRenderSettings settings_;
    Preset preset_;
    mutable std::mutex layerMutex_;
    PresetLayer layer_;
    DiscoveryHandler handler_;
    std::shared_ptr<const NativeSizingServices> sizing_;
    std::shared_ptr<const CaptureDeviceDirectory> devices_;
    std::shared_ptr<DiscoverySource> source_;
    qtr::rx::Cancellable subscription_;
    qtr::Timer timeout_;
    bool delivered_ = false;
    bool finished_ = false;
    qtr::SerialQueue queue_;
};

class DOVOVO6_EXPORT LayerDiscovery : public std::enable_shared_from_this<LayerDiscovery> {
public:
    using Clock = std::chrono::nanoseconds;
    static constexpr std::chrono::seconds kDefaultTimeout{10};

    // On the "DiscoveryActor" of `actors` (none: the process default).
    explicit LayerDiscovery(DiscoverySourceFactory factory, std::chrono::nanoseconds timeout = kDefaultTimeout,
                            std::shared_ptr<qtr::ActorFactory> actors = nullptr);

    // A registry over the application's frame sources, on the "DiscoveryActor" of `actors`
    // (none: the process default), which the sources are made with too; their screen
    // captures report to `highlights` (none: nowhere).
    static std::shared_ptr<LayerDiscovery> overFrameSources(std::shared_ptr<PresetToHighlighterBridge> highlights = nullptr,
                                                            std::shared_ptr<qtr::ActorFactory> actors = nullptr);

    std::atomic<bool> enabled{true};

    // Asynchronous on the registry's queue. `started` (optional) hears the new process, or
    // none when discovery is disabled or the layer already has one (which is updated). A
    // layer that needs no discovery is sized with `sizing` (none: the system's services), a
    // device looked up in `devices` (the store's directory; none: no capture devices).
    void initiateDiscoveryFor(const Preset& preset, const PresetLayer& layer, DiscoveryHandler handler,
                              std::function<void(std::shared_ptr<DiscoveryProcess>)> started = {},
                              std::shared_ptr<const NativeSizingServices> sizing = nullptr,
                              std::shared_ptr<const CaptureDeviceDirectory> devices = nullptr);
    void removeDiscoveryProcess(const QUuid& layerID);
    // Any thread: the layers being discovered now.
    std::vector<QUuid> runningLayerIDs();
    // Waits until the registry's queue has run what was posted before (tests, tools).
    void barrier();

    const DiscoverySourceFactory& factory() const { return factory_; }
    std::chrono::nanoseconds timeout() const { return timeout_; }

private:
    friend class DiscoveryProcess;
    // On the registry's queue.
    bool updateDiscoveryStreamFor(const Preset& preset, const PresetLayer& layer);
    void discoveryComplete(const std::shared_ptr<DiscoveryProcess>& process);

    DiscoverySourceFactory factory_;
    std::chrono::nanoseconds timeout_;
    std::map<QUuid, std::shared_ptr<DiscoveryProcess>> processes_;  // the registry's queue only
    const std::shared_ptr<qtr::ActorFactory> actors_;  // never null; holds actor_
    qtr::SerialQueue& actor_;
};

}  // namespace dovovo
