#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerDeviceChange.h"

#include <atomic>
#include <coroutine>
#include <deque>
#include <map>
#include <mutex>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"

namespace qtr {

namespace {

// Whether the posted object is one of the input's units (compared by address, through
// every base the object may have been posted as).
bool belongsTo(const AU_MixerSourceTracking& tracking, const void* object) {
    if (!object) return false;
    const auto& node = *tracking.node;
    auto* source = node.source().get();
    const void* candidates[] = {
        source,
        source ? dynamic_cast<const void*>(source) : nullptr,
        dynamic_cast<const AU_DeviceInputBase*>(source),
        static_cast<const AU_AbstractAU*>(dynamic_cast<const AU_DeviceInputBase*>(source)),
        &node.converter(),
        static_cast<const AU_AbstractAU*>(&node.converter()),
        &node.varispeedForSync(),
        static_cast<const AU_AbstractAU*>(&node.varispeedForSync()),
        &node,
        tracking.node.get(),
    };
    for (const void* c : candidates)
        if (c && c == object) return true;
    return false;
}

// `co_await DeviceRestart{device, actor}`: the device input's restart for its changed
// device; the awaiting reaction goes on on the mixer's actor once the device answered (its
// completion may come on any thread, synchronously too; only its first call counts).
struct DeviceRestart {
    struct Result {
        bool ok = false;
        std::optional<QTRError> error;
    };
    AU_DeviceInputBase* device;
    SerialQueue* actor;
    Result result{};

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
        auto answered = std::make_shared<std::atomic<bool>>(false);
        Result* out = &result;
        // The frame is resumed only through the actor, after this job returns, so `out`
        // stays valid until the answer is written.
        device->redoSetupBecauseDeviceHasChanged(
            [handle, answered, out, actor = actor](bool ok, std::optional<QTRError> error) {
                if (answered->exchange(true)) return;
                out->ok = ok;
                out->error = std::move(error);
                actor->post([handle] { handle.resume(); });
            });
    }
    Result await_resume() { return std::move(result); }
};

using WaitingLines = std::map<const AU_MixerSourceTracking*, std::deque<std::coroutine_handle<>>>;

// The reactions of each input of the mixers on `actor`, in arrival order: the first runs,
// the others wait for their turn. Each actor has its own lines, touched on it only.
WaitingLines& waitingReactions(SerialQueue& actor) {
    QTR_DCHECK_ON(actor);
    static std::mutex mutex;
    static std::map<const SerialQueue*, WaitingLines> lines;
    std::lock_guard lock(mutex);
    return lines[&actor];
}

// `co_await TakeTurn{input, actor}`: goes on at once when no reaction of the input runs,
// else once the reactions before it have ended.
struct TakeTurn {
    const AU_MixerSourceTracking* input;
    SerialQueue* actor;
    bool await_ready() const { return waitingReactions(*actor).try_emplace(input).second; }
    void await_suspend(std::coroutine_handle<> handle) const { waitingReactions(*actor)[input].push_back(handle); }
    void await_resume() const noexcept {}
};

// Held for the turn; its end lets the input's next reaction go on (on the actor).
class Turn {
public:
    Turn(const AU_MixerSourceTracking* input, SerialQueue& actor) : input_(input), actor_(actor) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() {
        auto& lines = waitingReactions(actor_);
        auto it = lines.find(input_);
        if (it == lines.end()) return;
        if (it->second.empty()) {
            lines.erase(it);
            return;
        }
        const auto next = it->second.front();
        it->second.pop_front();
        actor_.post([next] { next.resume(); });
    }

private:
    const AU_MixerSourceTracking* input_;
    SerialQueue& actor_;
};

// The mixer, when it still exists and still tracks the input as `tracking`.
std::shared_ptr<AU_AudioMixer> mixerStillTracking(const std::weak_ptr<AU_AudioMixer>& weak,
                                                  const AU_MixerSourceTrackingPtr& tracking) {
    auto mixer = weak.lock();
    if (!mixer) {
        QTR_LOG_INFO(Shared2::audio(), "The mixer went away while its input {} followed its device", tracking->name);
        return nullptr;
    }
    if (mixer->trackingFor(tracking->name) != tracking) {
        QTR_LOG_INFO(Shared2::audio(), "The input {} left the mixer while it followed its device; nothing more to do",
                     tracking->name);
        return nullptr;
    }
    return mixer;
}

}  // namespace

Task<DeviceChangeOutcome> redoSetupBecauseDeviceHasChanged(std::shared_ptr<AU_ConvertableMixableSource> node,
                                                           SerialQueue& actor) {
    if (auto* device = dynamic_cast<AU_DeviceInputBase*>(node->source().get())) {
        DeviceRestart restart{device, &actor};  // a named awaiter: no aggregate temporary inside the co_await
        DeviceRestart::Result restarted = co_await restart;
        // The device's own error is not passed on: the input failed without one.
        if (!restarted.ok) co_return DeviceChangeOutcome{false, QTRError{}};
    }
    DeviceChangeOutcome outcome;
    try {
        node->reconfigureConverter([&outcome](bool ok, std::optional<QTRError> error) {
            outcome.ok = ok;
            if (error) outcome.error = *error;
        });
    } catch (const std::exception& e) {
        co_return DeviceChangeOutcome{false, errorForFailedMethod(e)};
    }
    co_return outcome;
}

Task<void> handleAudioObjectChangedNotification(std::weak_ptr<AU_AudioMixer> weakMixer, const void* postedObject,
                                                std::shared_ptr<ActorFactory> actors) {
    SerialQueue& actor = MixerActor::of(ActorFactory::orDefault(actors));
    co_await on(actor);
    AU_MixerSourceTrackingPtr found;
    {
        auto mixer = weakMixer.lock();
        if (!mixer) co_return;
        for (const auto& name : mixer->getNamesOfBufferProviders()) {
            auto t = mixer->trackingFor(name);
            if (t && belongsTo(*t, postedObject)) {
                found = t;
                break;
            }
        }
    }
    if (!found) {
        QTR_LOG_WARNING(Shared2::audio(),
                        "Received notification of audio object change; but could not find a matching/related "
                        "tracked audio source. The posted object was: {}",
                        postedObject);
        co_return;
    }

    co_await TakeTurn{found.get(), &actor};
    Turn turn(found.get(), actor);
    if (!mixerStillTracking(weakMixer, found)) co_return;  // while it waited for its turn
    // Suspends while a device input restarts: the actor serves other requests meanwhile.
    const DeviceChangeOutcome outcome = co_await redoSetupBecauseDeviceHasChanged(found->node, actor);
    auto mixer = mixerStillTracking(weakMixer, found);
    if (!mixer) co_return;
    const QTRError& error = outcome.error;
    if (!outcome.ok) {
        // Drop the input that cannot follow its device, say so, and reconnect the rest.
        QTR_LOG_ERROR(Shared2::audio(), "Failed to update the AU mixer: input {}: {}", found->name,
                      error.domain.empty() ? std::string("failedButNoError") : error.localizedDescription());
        mixer->removeInputDevice(found->name, false);
        if (auto* delegate = mixer->streamOutputDelegate())
            delegate->error("Failed to update the input " + found->name + " after its device changed",
                            error.domain.empty() ? std::nullopt : std::optional<QTRError>(error));
    }
    mixer->reconnectUpstreamOfMixer();
    if (!outcome.ok) {
        if (!error.domain.empty()) throw AudioErrors::calling(error);
        throw NSErrorRepresentation();
    }
}

Task<void> reactToAudioObjectChange(std::weak_ptr<AU_AudioMixer> mixer, const void* postedObject,
                                    std::shared_ptr<ActorFactory> actors) {
    auto handled =
        co_await attempt(handleAudioObjectChangedNotification(std::move(mixer), postedObject, std::move(actors)));
    if (!handled) QTR_LOG_ERROR(Shared2::audio(), "Failed to update the AU mixer: {}", handled.errorMessage());
}

}  // namespace qtr
