// What the editing canvas and its layer views are given by their owner: the application
// store, the holder the layers' context menus act on, the current renderer, the application's
// active and debug states, the clock of their timers and the mouse buttons held (both
// replaceable in tests), and the Alt-key stream.
//
//   CanvasEnvironment env{store, [] { return currentRenderer(); }, appState};
//   auto clock = std::make_shared<ManualCanvasClock>();  env.clock = clock;   // tests
//
// Main thread.
#pragma once

#include "Dovovo6/App/ApplicationStoreHolder.h"
#include "Dovovo6/Export/Dovovo6Export.h"

#include <functional>
#include <memory>
#include <vector>

#include <Qt>

namespace qtr {
class KeyStream;
}

namespace dovovo {

class CaptureDeviceDirectory;
class Dovovo6Store;
class PresetRenderer;
class GlobalApplicationState;
class ProxyableTransformStoreForStoreBasedPreset;

// Timers of the canvas: `schedule` calls `fire` after `milliseconds` (again every
// `milliseconds` when repeating) until the returned handle is released.
class CanvasClock {
public:
    virtual ~CanvasClock() = default;
    virtual std::shared_ptr<void> schedule(int milliseconds, bool repeating, std::function<void()> fire) = 0;
    // Qt timers of the main thread.
    static std::shared_ptr<CanvasClock> qtTimers();
};

// A clock that moves only when told (tests).
class DOVOVO6_EXPORT ManualCanvasClock final : public CanvasClock {
public:
    std::shared_ptr<void> schedule(int milliseconds, bool repeating, std::function<void()> fire) override;
    // Moves the time on, firing what falls due in time order.
    void advance(int milliseconds);
    long long now() const { return now_; }
    // Timers still scheduled.
    int pending() const;

private:
    struct Entry {
        long long due;
        int period;
        bool repeating;
        std::function<void()> fire;
        bool cancelled = false;
    };
    std::vector<std::weak_ptr<Entry>> entries_;
    long long now_ = 0;
};

struct CanvasEnvironment {
    Dovovo6Store* store = nullptr;
    // What the layers' context menus act on, read when a choice is made (the application
    // store's holder); no menu without a holder.
    ApplicationStoreHolder menuStores;
    std::function<std::shared_ptr<PresetRenderer>()> renderer;
    // Where live transforms go and how a frame is asked for; the current renderer's
    // composition store and its layout-and-render unless given.
    std::function<std::shared_ptr<ProxyableTransformStoreForStoreBasedPreset>()> transformStore;
    std::function<void()> requestFrame;
    GlobalApplicationState* appState = nullptr;
    std::shared_ptr<CanvasClock> clock;
    std::function<Qt::MouseButtons()> mouseButtons;
    qtr::KeyStream* keys = nullptr;

    std::shared_ptr<PresetRenderer> currentRenderer() const { return renderer ? renderer() : nullptr; }
    // The store's capture devices; none without a store.
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices() const;
    std::shared_ptr<ProxyableTransformStoreForStoreBasedPreset> currentTransformStore() const;
    void requestLayoutAndRender() const;
    CanvasClock& timers();
    Qt::MouseButtons buttonsHeld() const;
};

}  // namespace dovovo
