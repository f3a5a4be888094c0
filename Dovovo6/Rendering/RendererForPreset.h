// The renderer of one preset, as the rendering owner and the stores see it. The preset
// renderer derives from it; a renderer made without arguments is the empty renderer, which
// stands in the rendering store while nothing renders: no preset, the synchroniser that does
// nothing, and a texture stream of the single empty texture.
//
// Two renderers are equal when they are the same object, or objects of the same class with
// the same `id`.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include <QUuid>

#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/Models2/Preset/Preset.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronization.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Timing/NamedClock.h"
#include "QTRVideo2/Capture2/FPSCounter.h"
#include "QTRVideo2/Metal/TexturePublication.h"

namespace dovovo {

// The developer test a renderer runs over and over until it is stopped (the Help menu's
// debugging items start and stop them): recording for a fixed interval and checking each
// movie, creating and freeing a named clock, or the clock-movie layer test.
struct DOVOVO6_EXPORT ContinuousTestMode {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct RecordContinously {
        double interval = 5.0;  // seconds of each test recording
        friend bool operator==(const RecordContinously&, const RecordContinously&) = default;
    };
    struct CreateAndFreeNamedClocks {
        unsigned long intervalInMicroseconds = 0;  // upper bound of the random wait per clock
        friend bool operator==(const CreateAndFreeNamedClocks&, const CreateAndFreeNamedClocks&) = default;
    };
    struct SingleAndEntireLayerManipulation {
        int delayInSeconds = 0;  // kept with the mode, read by nothing
        friend bool operator==(const SingleAndEntireLayerManipulation&, const SingleAndEntireLayerManipulation&) = default;
    };
    std::variant<Idle, RecordContinously, CreateAndFreeNamedClocks, SingleAndEntireLayerManipulation> value;

    static ContinuousTestMode idle() { return {Idle{}}; }
    static ContinuousTestMode recordContinously(double interval) { return {RecordContinously{interval}}; }
    static ContinuousTestMode createAndFreeNamedClocks(unsigned long us) { return {CreateAndFreeNamedClocks{us}}; }
    static ContinuousTestMode singleAndEntireLayerManipulation(int s) { return {SingleAndEntireLayerManipulation{s}}; }

    bool isIdle() const { return std::holds_alternative<Idle>(value); }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value);
    }
    std::string description() const;
    friend bool operator==(const ContinuousTestMode&, const ContinuousTestMode&) = default;
};

// The renderer's continuous-test fields (see ContinuousTestMode).
struct DOVOVO6_EXPORT ContinuousTestState {
    ContinuousTestMode mode = ContinuousTestMode::idle();
    std::optional<std::chrono::system_clock::time_point> started;
    int iterationCount = 0;
    double interval = 5.0;
    // Never reset by a start: the problems over the renderer's life.
    int problemCount = 0;
};

class Dovovo6Store;
class V6VideoRecordingStore;

// The clock movie the layer test captures, played in a window of the application's shell,
// which hands it down: where the movie is, and opening and closing its window (main thread;
// both throw when they fail). No opener: the layer test does not start; no location: the
// movie is not there.
struct DOVOVO6_EXPORT ContinuousTestMovie {
    std::function<std::optional<std::filesystem::path>()> location;
    std::function<void()> openAndPlay;
    std::function<void()> quit;
};

// What a continuous test works on: the application store (the layer test's preset) and the
// recording store (the recording test's recordings), held weakly: a store gone meanwhile is
// as none, and the step that needs it ends; and the layer test's clock movie.
struct DOVOVO6_EXPORT ContinuousTestStores {
    std::weak_ptr<Dovovo6Store> store;
    std::weak_ptr<V6VideoRecordingStore> recordingStore;
    ContinuousTestMovie movie = {};
};

// Threads: made and torn down on the main executor; the synchroniser is read from any thread
// (render and capture callbacks ask for it) and swapped when a torn-down renderer starts again,
// so `synchronizerMutex_` guards `layerSynchronizer_`. Identity and preset never change.
class DOVOVO6_EXPORT RendererForPreset {
public:
    RendererForPreset();
    RendererForPreset(QUuid id, std::optional<Preset> preset, std::shared_ptr<PresetLayerSynchronization> synchronizer);
    virtual ~RendererForPreset() = default;
    RendererForPreset(const RendererForPreset&) = delete;
    RendererForPreset& operator=(const RendererForPreset&) = delete;

    const QUuid& id() const { return id_; }
    const std::optional<Preset>& preset() const { return preset_; }
    // The do-nothing synchroniser for the empty renderer.
    std::shared_ptr<PresetLayerSynchronization> layerSynchronizer() const {
        std::lock_guard lock(synchronizerMutex_);
        return layerSynchronizer_;
    }

    // Made with the renderer, interval 1 s; the owner shows them while this renderer runs.
    const std::shared_ptr<qtr::FPSCounter> renderFpsCounter;
    const std::shared_ptr<qtr::FPSCounter> renderRequestFpsCounter;
    const std::shared_ptr<qtr::FPSCounter> postThrottleRenderFpsCounter;
    const std::shared_ptr<qtr::FPSCounter> writerVideoRate;

    // The rendered textures for the preview.
    virtual qtr::MetalTexturePublisherObservable::TexturePublisher metalTexturePublisher() const;
    // The holder whose views show this renderer's pictures (main executor): a renderer may
    // rest while no screen shows any of them. Base: nothing.
    virtual void followPreviews(std::shared_ptr<qtr::MetalTexturePublisherObservable> previews);
    // Stops capture and rendering and releases what the renderer made.
    virtual qtr::Task<void> teardown();
    virtual std::string description() const;

    friend DOVOVO6_EXPORT bool operator==(const RendererForPreset& a, const RendererForPreset& b);

    // ---- continuous testing (Rendering/RendererForPresetContinuousTesting.cpp). The tests
    // print their progress as plain lines on standard output. The running test holds the
    // renderer until it ends.
    ContinuousTestMode isContinuousTestMode() const;
    ContinuousTestState continuousTestState() const;
    // Starts the test unless one runs ("Already testing continuously"); returns when its
    // first step is done (the first recording checked, the first clock freed). The test works
    // on `stores` until it ends.
    static qtr::Task<void> startContinuousTesting(std::shared_ptr<RendererForPreset> renderer, ContinuousTestMode mode,
                                                  ContinuousTestStores stores);
    // Ends the running test, whatever its mode; nothing when idle.
    static qtr::Task<void> stopContinuousTesting(std::shared_ptr<RendererForPreset> renderer);
    // The named-clock test's clock of the moment ("ContinuousTestModeClock"), process-wide.
    static std::optional<qtr::NamedClock> continuousTestClock();

protected:
    // A renderer that starts again after a teardown gets a new synchroniser.
    void setLayerSynchronizer(std::shared_ptr<PresetLayerSynchronization> synchronizer) {
        std::lock_guard lock(synchronizerMutex_);
        layerSynchronizer_ = std::move(synchronizer);
    }

private:
    static qtr::Task<void> startTestRecordingIteration(std::shared_ptr<RendererForPreset> self);
    static qtr::Task<void> stopTestRecording(std::shared_ptr<RendererForPreset> self, bool continueTesting);
    static void scheduleNextTestRecording(std::shared_ptr<RendererForPreset> self, bool continueTesting);
    static qtr::Task<void> namedClockTestIteration(std::shared_ptr<RendererForPreset> self,
                                                   unsigned long intervalInMicroseconds);
    static qtr::Task<void> freeContinuousTestClock(std::shared_ptr<RendererForPreset> self,
                                                   unsigned long intervalInMicroseconds);
    template <class F>
    auto withTestState(F&& change) const {
        std::lock_guard lock(testMutex_);
        return change(testState_);
    }
    template <class F>
    auto withTestState(F&& change) {
        std::lock_guard lock(testMutex_);
        return change(testState_);
    }

    mutable std::mutex testMutex_;
    ContinuousTestState testState_;
    ContinuousTestStores testStores_;
    // Set once the current test recording has been stopped by someone (the wait's end, the
    // renderer's stop request or the menu's stop), so it is stopped and checked only once.
    std::shared_ptr<std::atomic<bool>> testRecordingHandled_;

    QUuid id_;
    std::optional<Preset> preset_;
    mutable std::mutex synchronizerMutex_;
    std::shared_ptr<PresetLayerSynchronization> layerSynchronizer_;
};

// The renderer equality over possibly absent renderers (both absent: equal).
DOVOVO6_EXPORT bool sameRenderer(const std::shared_ptr<RendererForPreset>& a, const std::shared_ptr<RendererForPreset>& b);

}  // namespace dovovo
