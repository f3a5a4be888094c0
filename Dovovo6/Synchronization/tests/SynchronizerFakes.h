// Stand-ins around the layer synchroniser for its tests: sources that record their lifecycle,
// a factory of them, a renderer that writes down every event it hears (with the sorted
// change identifiers), an audio conductor with a fixed set of layers that have sound, and
// helpers that let the main queue, the synchroniser's actor and virtual time run until the
// work in flight is done.
#pragma once

#include <atomic>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/FrameSources/FrameSource/FrameSource.h"
#include "Dovovo6/FrameSources/FrameSource/SCKitFrameSource.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Synchronization/PLSActor.h"
#include "Dovovo6/Synchronization/PresetLayerSynchronizationReal.h"
#include "Dovovo6/Synchronization/PresetSynchronizationEvents.h"
#include "Dovovo6/Synchronization/SynchronizedLayerInfo.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/ManualExecutor.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Timing/MediaClock.h"

namespace dovovo::testing {

// A clock that runs at a fixed rate against the host clock.
class DriftingClock final : public qtr::MediaClock {
public:
    explicit DriftingClock(double rate) : rate_(rate) {}
    qtr::ClockTime currentTime() const override { return {}; }
    bool mightDrift(const qtr::MediaClock&) const override { return true; }
    double rate(const qtr::MediaClock&) const override { return rate_; }

private:
    double rate_;
};

class FakeSource : public FrameSource, public FrameSourceConnectionManagement {
public:
    FakeSource(PresetLayer layer, std::vector<std::string>* journal, std::mutex* mutex,
               std::shared_ptr<qtr::ActorFactory> actors = nullptr)
        : FrameSource(std::move(layer), std::move(actors)), journal_(journal), mutex_(mutex) {}

    qtr::Task<void> prepare(qtr::VideoRenderSettings) override {
        note("prepare");
        if (failPrepare) throw std::runtime_error("cannot prepare");
        co_return;
    }
    qtr::Task<void> startFrameSource(bool) override {
        note("start");
        co_return;
    }
    qtr::Task<void> stopFrameSource() override {
        note("stop");
        co_await FrameSource::stopFrameSource();
    }
    qtr::Task<void> cleanupForDestruction() override {
        note("cleanup");
        co_await FrameSource::cleanupForDestruction();
    }
    qtr::Task<void> setConnectionEventsHandler(std::weak_ptr<FrameSourceConnectionEvents> handler) override {
        handlerSet = true;
        setEventsHandler(std::move(handler));
        co_return;
    }
    qtr::Task<void> setCaptureResting(bool rests) override {
        resting = rests ? 1 : 0;
        co_return;
    }
    std::optional<qtr::NamedClock> clock() const override { return namedClock; }
    void send(OptionalFrame frame) const { sendFrame(std::move(frame)); }

    std::optional<qtr::NamedClock> namedClock;
    bool failPrepare = false;
    bool handlerSet = false;
    std::atomic<int> resting{-1};  // what setCaptureResting said last (-1: nothing)

private:
    void note(const std::string& what) {
        std::lock_guard lock(*mutex_);
        journal_->push_back(what + " " + layerCopy().name);
    }
    std::vector<std::string>* journal_;
    std::mutex* mutex_;
};

// A screen-capture stand-in: its content lies where the layer's last on-screen rectangle
// (top-left global points) says, on a main display `mainHeight` points high.
class ScreenLikeSource final : public FakeSource, public FrameSourceMouseLocationProvider {
public:
    ScreenLikeSource(PresetLayer layer, std::vector<std::string>* journal, std::mutex* mutex, double mainHeight,
                     std::shared_ptr<qtr::ActorFactory> actors = nullptr)
        : FakeSource(std::move(layer), journal, mutex, std::move(actors)), mainHeight_(mainHeight) {}
    std::optional<MouseLocationAndSizeOfContent> globalToContentTransform(
        const std::optional<qtr::RectWithBacking>& crop) const override {
        if (!crop) return std::nullopt;
        return SCKitFrameSource::mouseMapping(*crop, mainHeight_);
    }

private:
    double mainHeight_;
};

// Makes FakeSources (their actors from `actors`) and remembers them by layer name; `clocks`
// gives some of them a clock.
class FakeSourceFactory {
public:
    qtr::Task<std::shared_ptr<FrameSource>> make(Preset, PresetLayer layer) {
        auto source = screenLike.contains(layer.name)
                          ? std::shared_ptr<FakeSource>(
                                FrameSource::create<ScreenLikeSource>(layer, &journal, &mutex, 1080.0, actors))
                          : FrameSource::create<FakeSource>(layer, &journal, &mutex, actors);
        std::lock_guard lock(mutex);
        if (auto it = clocks.find(layer.name); it != clocks.end()) source->namedClock = qtr::NamedClock(layer.name, it->second);
        source->failPrepare = failPrepareFor.contains(layer.name);
        made[layer.name] = source;
        co_return source;
    }
    std::shared_ptr<FakeSource> source(const std::string& name) {
        std::lock_guard lock(mutex);
        auto it = made.find(name);
        return it == made.end() ? nullptr : it->second;
    }
    // Whether nothing but this factory holds any source it made.
    bool everySourceReleased() {
        std::lock_guard lock(mutex);
        return std::all_of(made.begin(), made.end(), [](const auto& entry) { return entry.second.use_count() == 1; });
    }
    std::vector<std::string> takeJournal() {
        std::lock_guard lock(mutex);
        return std::exchange(journal, {});
    }

    std::mutex mutex;
    std::vector<std::string> journal;
    std::map<std::string, std::shared_ptr<FakeSource>> made;
    std::map<std::string, std::shared_ptr<qtr::MediaClock>> clocks;
    std::shared_ptr<qtr::ActorFactory> actors;
    std::set<std::string> failPrepareFor;
    // Layers whose sources map the mouse like a screen capture (main display 1080 high).
    std::set<std::string> screenLike;
};

class RecordingDelegate final : public PresetSynchronizationEvents {
public:
    qtr::Task<void> layerWasAdded(SyncInfoRef, PresetLayer layer) override {
        note("layerWasAdded " + layer.name);
        co_return;
    }
    qtr::Task<void> synchronizationComplete(std::size_t added, std::size_t removed) override {
        note("synchronizationComplete(" + std::to_string(added) + "," + std::to_string(removed) + ")");
        co_return;
    }
    qtr::Task<void> updateLayerProperties(SyncInfoRef, Preset, PresetLayer layer, SCKitAudioSyncInfo,
                                          ChangeHashMap changes) override {
        std::vector<ChangeDetectionIdentifiers> ids;
        for (const auto& [id, v] : changes) ids.push_back(id);
        sortByRawValue(ids);
        note("updateLayerProperties " + layer.name + " " + identifiersText(ids));
        co_return;
    }
    qtr::Task<void> layerAudioNeedsToBeAdded(SyncInfoRef, PresetLayer layer) override {
        note("layerAudioNeedsToBeAdded " + layer.name);
        co_return;
    }
    qtr::Task<void> layerAudioNeedsToBeRemoved(SyncInfoRef, PresetLayer layer) override {
        note("layerAudioNeedsToBeRemoved " + layer.name);
        co_return;
    }
    void layerBeingRemoved(SyncInfoRef, const PresetLayer& layer) override { note("layerBeingRemoved " + layer.name); }
    qtr::Task<void> layerWasRemoved(SyncInfoRef, PresetLayer layer) override {
        note("layerWasRemoved " + layer.name);
        co_return;
    }
    qtr::Task<void> adjustRateOfAudioForFrameSource(std::shared_ptr<FrameSource> source, double rate) override {
        note(fmt::format("adjustRate {} {:.3f}", source->layerCopy().name, rate));
        co_return;
    }

    void note(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return events.size();
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class FakeConductor final : public Audio2Conductor {
public:
    qtr::Task<bool> hasAudioInput(PresetLayer layer) override {
        std::lock_guard lock(mutex);
        asked.insert(layer.name);
        co_return withAudio.contains(layer.id);
    }
    qtr::Task<void> addLayerAudio(PresetLayer) override { co_return; }
    qtr::Task<void> removeLayerAudio(PresetLayer) override { co_return; }
    qtr::Task<void> setVolumeAndMonitoring(PresetLayer) override { co_return; }
    qtr::Task<void> requestAudioConfigurationUpdate(std::string) override { co_return; }
    qtr::Task<void> setRateOfLayerAudio(QUuid, double) override { co_return; }
    qtr::Task<void> startAudioPreview() override { co_return; }
    void stopAudioPreview() override {}
    std::set<std::string> takeAsked() {
        std::lock_guard lock(mutex);
        return std::exchange(asked, {});
    }
    std::mutex mutex;
    std::set<QUuid> withAudio;
    std::set<std::string> asked;
};

// An application store whose presets are `preset` alone, selected.
// An enabled layer of `state` named `name` at `order`, its change hashes computed (with no
// capture devices).
inline PresetLayer enabledLayer(const std::string& name, InputSpecificationState state, std::int64_t order) {
    state.setParameter("enabled", "true");
    PresetLayer layer(QUuid::createUuid(), order, name, false, InputSpecification(state), {});
    layer.updateChangeDetectionHashes(FixedCaptureDeviceDirectory{});
    return layer;
}

// The synchroniser's surroundings made of fakes: timers on `clock`, processing on the main
// queue, sources from `factory`, whatever `conductor` holds when it is asked, and the
// synchroniser's and the sources' actors from `actors`.
inline SynchronizerEnvironment fakeSynchronizerEnvironment(std::shared_ptr<qtr::rx::VirtualTimeScheduler> clock,
                                                           const std::shared_ptr<FakeConductor>& conductor,
                                                           FakeSourceFactory& factory,
                                                           std::shared_ptr<qtr::ActorFactory> actors) {
    factory.actors = actors;
    SynchronizerEnvironment env;
    env.actors = std::move(actors);
    env.scheduler = std::move(clock);
    env.processorExecutor = &qtr::mainQueue();
    env.conductor = [&conductor] { return conductor; };
    env.makeSource = [&factory](Preset p, PresetLayer l) { return factory.make(std::move(p), std::move(l)); };
    return env;
}

// A middleware that writes down each action's description (holding `mutex`), then passes the
// action on.
inline Dovovo6Store::Middleware recordingDescriptions(std::vector<std::string>& descriptions, std::mutex& mutex) {
    return [&descriptions, &mutex](DispatchFunction, Dovovo6Store::GetState) {
        return [&descriptions, &mutex](DispatchFunction next) {
            return [&descriptions, &mutex, next](const Action& action) {
                {
                    std::lock_guard lock(mutex);
                    descriptions.push_back(action.description());
                }
                next(action);
            };
        };
    };
}

inline std::shared_ptr<Dovovo6Store> storeSelecting(const Preset& preset) {
    Dovovo6State state;
    state.presets.presets = {preset};
    state.presets.selectedPresetID = preset.id;
    return std::make_shared<Dovovo6Store>(state);
}

// Runs the main queue, the synchroniser's actor and its processor, all on one hand-pumped
// loop (qtr::testing::VirtualActors), until nothing is ready: everything in flight runs here,
// so there is nothing to wait for; `advance` moves the synchroniser's virtual time between
// rounds, in steps of the request interval.
inline void settle(qtr::ManualExecutor& loop, qtr::rx::VirtualTimeScheduler& clock,
                   std::chrono::nanoseconds advance = std::chrono::milliseconds(34)) {
    for (int round = 0; round < 4; ++round) {
        if (round > 0 && advance.count() > 0) clock.advance(advance);
        loop.runUntilIdle();
    }
}

// At a test's end: a sync request still being processed holds its synchroniser (and the
// store) until it ends, so the test waits for every synchroniser to be gone rather than
// let the process exit around one (it crashed freeing the store during the exit).
inline void waitForSynchronizersToEnd(qtr::TestMainQueue& main) {
    using namespace std::chrono_literals;
    main.runUntil([] { return PresetLayerSynchronizationReal::activeInstanceCount() == 0; }, 5s);
}
inline void waitForSynchronizersToEnd(qtr::ManualExecutor& loop) {
    using namespace std::chrono_literals;
    loop.runUntil([] { return PresetLayerSynchronizationReal::activeInstanceCount() == 0; }, 5s);
}

}  // namespace dovovo::testing
