// The frame source of a keypress layer: its frames are texts. Started, it takes (or makes)
// its layer's keypress constructor from the keypress store and sends one text frame per
// published keypress text, including the empty one that clears the text 2 s after the last
// change. Updates pass the layer's text options to the constructor; stopping removes the
// constructor from the store.
//
// Threads: frames are sent where the constructor publishes (the store's queue, or the
// store clock's thread for the clearing value); the base class's rules hold otherwise.
#pragma once

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/Models2/Keypress/KeypressStore.h"

namespace dovovo {

class DOVOVO6_EXPORT TextFrameSource : public FrameSource {
    friend class FrameSource;

public:
    qtr::Task<void> startFrameSource(bool force) override;
    qtr::Task<void> stopFrameSource() override;
    qtr::Task<void> cleanupForDestruction() override;
    qtr::Task<void> updateUsing(PresetLayer layer, SCKitAudioSyncInfo scKitSyncInfo,
                                qtr::VideoRenderSettings settings) override;

    // The store key of a layer: its id as upper-case UUID text.
    static std::string keyFor(const PresetLayer& layer);

protected:
    explicit TextFrameSource(PresetLayer layer, KeypressStore& store = KeypressStore::shared(),
                             std::shared_ptr<qtr::ActorFactory> actors = nullptr)
        : FrameSource(std::move(layer), std::move(actors)), store_(store) {}

private:
    KeypressStore& store_;
    qtr::rx::CancellableSet keySubscriptions_;
};

}  // namespace dovovo
