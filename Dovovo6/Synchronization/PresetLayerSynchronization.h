// The layer synchroniser as its renderer and the stores see it. The preset renderer makes
// the real one (PresetLayerSynchronizationReal), starts it with the current audio conductor
// and itself as delegate, listens to its forced renders, frame arrivals and sync numbers, and
// stops it at teardown; the empty renderer holds NoOpPresetLayerSynchronization.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Synchronization/FrameReceived.h"
#include "Dovovo6/Synchronization/PresetSynchronizationEvents.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/rx/Publisher.h"
#include "QTRVideo2/Extensions/EventTapEvent.h"

namespace dovovo {

class Audio2Conductor;

class DOVOVO6_EXPORT PresetLayerSynchronization {
public:
    virtual ~PresetLayerSynchronization() = default;

    // Whether layers may have frame sources at all (true at creation).
    virtual qtr::Task<bool> sourcesEnabled() = 0;
    virtual qtr::Task<void> setSourcesEnabled(bool enabled) = 0;
    // One value per forced render request.
    virtual qtr::rx::Publisher<std::monostate> forceFrameRender() const = 0;
    // The number of each finished synchronisation, on the main queue.
    virtual qtr::rx::Publisher<std::int64_t> syncNumberPublisher() const = 0;
    // Every frame of every layer, on the source's delivery thread.
    virtual qtr::rx::Publisher<FrameReceived> frameReceived() const = 0;
    // The record of a layer; none when the layer has none.
    virtual qtr::Task<SyncInfoRef> syncInfo(QUuid layerID) = 0;
    // Sends one forced render request at once, from the caller's thread; never fails.
    virtual void requestForcedFrameRender() = 0;
    // Main queue. `acPublisher` sends whenever an audio conductor is made.
    virtual qtr::Task<void> startSynchronizer(qtr::rx::Publisher<std::shared_ptr<Audio2Conductor>> acPublisher,
                                              std::weak_ptr<PresetSynchronizationEvents> delegate) = 0;
    virtual qtr::Task<void> stopSynchronizer() = 0;
    // One global input event for the layers' click animations and hold-to-zoom.
    virtual qtr::Task<void> handle(qtr::EventTapEvent event) = 0;
};

}  // namespace dovovo
