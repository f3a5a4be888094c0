// The layer synchroniser as the stores see it: something that can be asked for one frame.
#pragma once

namespace dovovo {

class PresetLayerSynchronization {
public:
    virtual ~PresetLayerSynchronization() = default;
    // Hands one signal to the renderer's frame-render stream and returns; the frame is drawn
    // later on the renderer's own threads. Callable from the main thread; never fails.
    virtual void requestFrameRender() = 0;
};

}  // namespace dovovo
