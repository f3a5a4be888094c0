// The audio mixer: named inputs, each a pull source wrapped in a converter and a
// varispeed, mixed through three matrix mixers:
//   volume        every input on its own input bus, its channels side by side, scaled by
//                 its volume;
//   monitor       the volume mix onto the output format, with the inputs that are heard
//                 in the preview; the preview output pulls it;
//   streamOutput  the volume mix onto the output format, with the inputs that go into
//                 the recording; rendered inside each cycle and handed to the delegate.
//
// Two sides. Every request runs on the mixer's actor (MixerActor::of the factory the mixer
// was made with, a serial executor; the calls below hop onto it and wait, so they may be
// called from any thread but the I/O thread). Structural
// changes never touch the running graph there: the actor updates its table, swaps the
// render-side lists under the objects lock and sets atomic flags; the output device's I/O
// thread carries the changes out after a render pass. The I/O thread only try-locks the
// objects lock: when the actor holds it, the flags stay set for the next cycle.
//
// Every cycle of an initialised mixer hands the delegate exactly one stream-output buffer,
// also when every input is muted or silent, so the recording's sound has no holes.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/Buffers/SampleClockFollower.h"
#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AudioStats.h"
#include "QTRAudio2/Mixing/AudioUnit/QTRMatrixMixer.h"
#include "QTRAudio2/Mixing/Input/MixerInputs.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "platform/coreaudio/ConverterUnit.h"
#include "QTRShared2/Runtime/SerialQueue.h"
#include "QTRShared2/Runtime/Task.h"
#include "QTRShared2/Runtime/TimerService.h"
#include "QTRShared2/Runtime/rx/Cancellable.h"

namespace qtr {

class ActorFactory;

// The executor of every mixer request and of the audio-graph work around the mixers: one
// per actor factory, so the mixers (and whoever works on their graph) made with one factory
// share it.
class QTR_AUDIO2_EXPORT MixerActor {
public:
    // "com.qtr.mixer.actor" of `actors`.
    static SerialQueue& of(ActorFactory& actors);
    // Runs `work` on `actor` and returns its result (or rethrows); runs it in place when
    // already on that actor.
    template <class F>
    static auto run(SerialQueue& actor, F&& work) -> std::invoke_result_t<F&> {
        if (actor.isCurrent()) return work();
        std::exception_ptr failure;
        using R = std::invoke_result_t<F&>;
        if constexpr (std::is_void_v<R>) {
            actor.sync([&] {
                try {
                    work();
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            if (failure) std::rethrow_exception(failure);
        } else {
            std::optional<R> result;
            actor.sync([&] {
                try {
                    result.emplace(work());
                } catch (...) {
                    failure = std::current_exception();
                }
            });
            if (failure) std::rethrow_exception(failure);
            return std::move(*result);
        }
    }
};

class QTR_AUDIO2_EXPORT AU_AudioMixerStreamOutputPower {
public:
    virtual ~AU_AudioMixerStreamOutputPower() = default;
    virtual void streamOutputPowerDidChange(float power) = 0;
};

class QTR_AUDIO2_EXPORT AU_AudioMixer1Delegate : public AU_AudioMixerStreamOutputPower {
public:
    // A problem the mixer met; on the actor, the main queue or the I/O thread.
    virtual void error(const std::string& context, const std::optional<QTRError>& error) = 0;
    // One cycle of stream output, on the I/O thread: the list belongs to the mixer and is
    // valid only during the call. Must not block, allocate or log.
    virtual void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp& timestamp,
                                           std::uint32_t numFrames, const AVAudioFormat& format) = 0;
    // On the actor, before a new input list is handed to the I/O side.
    virtual void mixerWillReconnect() {}
    // On the I/O thread, after every rebuild attempt.
    virtual void __core_audio_mixerDidReconnect() {}
};

// The preview output's pre- and post-render notices.
class QTR_AUDIO2_EXPORT CAONRenderNotificationDelegate {
public:
    virtual ~CAONRenderNotificationDelegate() = default;
    virtual void preRender() = 0;
    virtual void postRender() = 0;
    // The output device stopped delivering cycles without being asked to (device gone,
    // server lost). On a backend thread.
    virtual void outputStopped(const std::string&) {}
};

class QTR_AUDIO2_EXPORT QTRMixer {
public:
    virtual ~QTRMixer() = default;
    virtual std::optional<AVAudioFormat> outputFormat() const = 0;
    virtual void initialize(const AVAudioFormat& outputFormat) = 0;
    virtual void removeInputDevice(const std::string& name, bool reconnect) = 0;
    virtual void cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit() = 0;
};

class QTR_AUDIO2_EXPORT QTRMonitorableMixer : public QTRMixer {
public:
    virtual void setMonitoringForDevice(const std::string& name, std::optional<MonitoringOptions> monitor,
                                        std::optional<double> volume, const std::string& context) = 0;
};

class QTR_AUDIO2_EXPORT CoreAudioResettableAsync {
public:
    virtual ~CoreAudioResettableAsync() = default;
    virtual void __core_audio_reset() = 0;
};

// A plain record of one stream-output cycle; nothing creates or reads one.
struct QTR_AUDIO2_EXPORT StreamOutputInfo {
    const ca::AudioBufferList* abl = nullptr;
    ca::AudioTimeStamp timestamp{};
    std::size_t numFrames = 0;
    QTRCircularBuffer2* buffer = nullptr;
};

class QTR_AUDIO2_EXPORT AU_AudioMixer final : public QTRMonitorableMixer,
                            public CoreAudioResettableAsync,
                            public CAONRenderNotificationDelegate,
                            public std::enable_shared_from_this<AU_AudioMixer> {
public:
    // Requests run on MixerActor::of(actors) (the process default factory's when null).
    static std::shared_ptr<AU_AudioMixer> make(std::shared_ptr<ActorFactory> actors = nullptr);
    ~AU_AudioMixer() override;

    // The factory the mixer was made with, and its actor: every request runs there.
    const std::shared_ptr<ActorFactory>& actors() const { return actors_; }
    SerialQueue& actor() const { return actor_; }

    // ---- identity and state ----
    std::string uniqueID() const;
    void setUniqueID(const std::string& id);
    std::optional<AVAudioFormat> outputFormat() const override;
    bool initialized() const { return initialized_.load(); }
    AVAudioFormat volumeMixerFormat() const;
    AU_MatrixMixerBase& volumeMixer() const { return *volumeMixer_; }
    AU_MatrixMixerBase& monitorMixer() const { return *monitorMixer_; }
    AU_MatrixMixerBase& streamOutputMixer() const { return *streamOutputMixer_; }
    // The newest ring (initialize makes a new one); whoever reads it holds it, so a later
    // initialize does not free it under them.
    std::shared_ptr<QTRCircularBuffer2> streamOutputCircularBuffer() const;
    AudioStats& streamOutputBufferPublisherStats() { return streamOutputStats_; }
    bool needsVolumesSetInFuture() const { return needsVolumesSetInFuture_.load(); }
    bool needsReconnectionInFuture() const { return needsReconnectionInFuture_.load(); }
    bool performingReconnection() const { return performingReconnection_.load(); }
    bool needsObjectsToBeRemoved() const { return needsObjectsToBeRemoved_.load(); }
    std::uint32_t lastMaxInputBusNumber() const { return lastMaxInputBusNumber_.load(); }
    std::uint64_t rebuildCount() const { return rebuilds_.load(); }

    bool emitStats() const { return emitStats_.load(); }
    void setEmitStats(bool flag) { emitStats_.store(flag); }
    // The delegate is not owned; it must outlive its registration (set none first).
    void setStreamOutputDelegate(AU_AudioMixer1Delegate* delegate) { delegate_.store(delegate); }
    AU_AudioMixer1Delegate* streamOutputDelegate() const { return delegate_.load(); }
    bool computePowerLevels() const { return computePowerLevels_.load(); }
    void setComputePowerLevels(bool on);
    bool computePowerLevelsForStreamOutput() const { return computePowerLevelsForStreamOutput_.load(); }
    void setComputePowerLevelsForStreamOutput(bool on);
    // How many cycles each capture device's input hands over per wake-up (see
    // AU_DeviceInputBase::setIoBlockQuanta): applied to the inputs there are and to each one
    // added later.
    std::uint32_t ioBlockQuanta() const { return ioBlockQuanta_.load(); }
    void setIoBlockQuanta(std::uint32_t quanta);
    float streamOutputPeakPower() const { return streamOutputPeak_.load(); }
    bool useStreamOutputCircularBuffer() const { return useStreamOutputCircularBuffer_.load(); }
    void setUseStreamOutputCircularBuffer(bool on) { useStreamOutputCircularBuffer_.store(on); }
    // Called on the actor after an input came or went or its monitoring changed (not owned
    // by the graph: it must outlive its registration; set none first).
    void setInputsChangedHandler(std::function<void()> handler);
    // Whether an input other than the mixer's own silence is heard in the monitor (on the actor).
    bool anyInputMonitored() const;
    // Whether changes still wait for the I/O side: volumes to set, a reconnection, removals.
    bool graphChangesPending() const {
        return needsVolumesSetInFuture_.load() || needsReconnectionInFuture_.load() || performingReconnection_.load() ||
               needsObjectsToBeRemoved_.load();
    }
    // Told of each removed input whose source needed a managed clean-up.
    std::function<void(const std::shared_ptr<QTRAU_Renderable>&)> testCaseDisconnectableProviderRemovedHandler;

    // ---- requests (on the actor) ----
    // Throws AudioErrors::noChannelsInOutputFormatSetup for a format without channels
    // (nothing changes), a unit's error, or cannotCreateSingleChannelFormatFrom.
    void initialize(const AVAudioFormat& outputFormat) override;
    // Adds a named pull source (or re-applies monitoring and full volume when the name is
    // taken). Throws noOutputFormatSetup before initialize, the node's construction error
    // or the source's format error (nothing is kept then).
    void setInputDevice(const std::string& name, std::shared_ptr<QTRAU_Renderable> source, MonitoringOptions monitoring,
                        std::optional<std::string> debuggingName = std::nullopt);
    void setMonitoringForDevice(const std::string& name, std::optional<MonitoringOptions> monitor,
                                std::optional<double> volume, const std::string& context) override;
    // Non-finite or non-positive rates are refused; others clamp to 0.25...4.
    void setRateForInput(const std::string& name, double rate);
    void removeInputDevice(const std::string& name, bool reconnect) override;
    void reconnectUpstreamOfMixer();
    void callStopOnAUNamed(const std::string& name);
    // A node posted kNotification_AU_NeedsReconfiguration: the input built on it is
    // connected again. Runs on the actor, which it frees while the input's device
    // restarts; throws what the input's set-up failed with.
    Task<void> handleAudioObjectChangedNotification(const void* postedObject);
    void cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit() override;
    // Resets every attached input and the stream-output ring before it returns (on the
    // actor). Meant while no cycle runs (the conductor's preview output rests); a unit that
    // renders meanwhile takes the reset at its next render.
    void reset();

    // ---- table queries (on the actor) ----
    void addBufferProvider(const std::string& name, AU_MixerSourceTrackingPtr provider);
    std::vector<std::string> getNamesOfBufferProviders() const;
    // The inputs waiting to be torn down, in order (the diagram lists them).
    std::vector<AU_MixerSourceTrackingPtr> providersToBeDestroyed() const {
        return MixerActor::run(actor_, [&] { return providersToBeDestroyed_; });
    }
    bool haveBufferProviderWith(const std::string& name) const;
    bool haveBufferProviderWith(const std::string& name, const QTRAU_Renderable* provider) const;
    AU_MixerSourceTrackingPtr trackingFor(const std::string& name) const;
    // Seconds; 0 before initialize.
    double latencyInFramesForNamedDevice(const std::string& name) const;
    double mixerLatency(bool includeStreamOutput) const;

    // ---- rate control ----
    // One control step for every ring-buffered input (the timer runs it every 0.05 s).
    void runPIDControllers();
    // Paused, the timer takes no steps (nor starts with initialize): while the output that
    // clocks the graph rests, no ring drains and their readings say nothing. On the actor.
    void setRateControlPaused(bool paused);
    // rate = 1 - output / 5000, clamped to 0.96...1.04.
    static double rateForPIDOutput(double output);
    // Largest magnitude of a controller's output (the range the rate clamp maps).
    static constexpr double kPIDOutputLimit = 200;
    std::uint64_t pidSteps() const { return pidSteps_.load(); }

    // ---- the I/O side ----
    void preRender() override {}
    void postRender() override { __core_audio_postRenderNotification(); }
    void outputStopped(const std::string& reason) override;
    void __core_audio_preRenderNotification() {}
    void __core_audio_postRenderNotification();
    void __core_audio_reset() override;
    // Counters the I/O side keeps instead of logging per cycle.
    std::uint64_t streamOutputRenderFailures() const { return streamOutputRenderFailures_.load(); }
    std::uint64_t lockBusyCycles() const { return lockBusyCycles_.load(); }

    void logMessageSendToDelegate(const std::string& message, const char* file = "", int line = 0,
                                  const char* function = "");

private:
    explicit AU_AudioMixer(std::shared_ptr<ActorFactory> actors);
    void setup();
    void listenForRenderNotifications();
    void runPIDLoop();
    void listenForRealtimePIDChangesAndPush();

    // I/O side, with the objects lock held.
    void __core_audio_performReconnectionUpstreamOfMixer();
    void __core_audio_removeRenderCallbacksFromToBeDestroyed();
    bool __core_audio_removeRenderCallbacksFromTracking(const AU_MixerSourceTrackingPtr& tracking);
    void __core_audio_setupMixerVolumes(const char* reason);
    void __core_audio_resetLocked();
    void copyAudioToStreamOutput(const ca::AudioBufferList* data, const ca::AudioTimeStamp& timestamp);
    // The stream output's time stamp: when its first frame entered the microphone (the
    // timing input's ring read position less this cycle's frames and what its converters
    // hold, through the follower), or the output's own stamp when no input at the mixer's
    // rate is timed.
    ca::AudioTimeStamp streamOutputTimeStamp(const ca::AudioTimeStamp& timestamp, std::uint32_t frames);
    ca::OSStatus renderSavedAudioIntoStreamMixer(std::uint32_t* flags, const ca::AudioTimeStamp* timeStamp,
                                                 std::uint32_t bus, std::uint32_t frames, ca::AudioBufferList* list);
    bool ensureStreamCreationBuffer(std::uint32_t minSize);
    std::shared_ptr<MatrixMixerMap> createCrosspointsFor(const AVAudioFormat& inFormat) const;

    // Kept for the mixer's life: its actor lives as long as the factory.
    const std::shared_ptr<ActorFactory> actors_;
    SerialQueue& actor_;
    mutable std::mutex idMutex_;
    std::string uniqueID_;
    mutable std::mutex formatMutex_;  // outputFormat_, volumeMixerFormat_
    std::optional<AVAudioFormat> outputFormat_;
    AVAudioFormat volumeMixerFormat_;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> emitStats_{false};
    std::atomic<AU_AudioMixer1Delegate*> delegate_{nullptr};
    std::atomic<bool> computePowerLevels_{false};
    std::atomic<bool> computePowerLevelsForStreamOutput_{false};
    std::atomic<std::uint32_t> ioBlockQuanta_{1};
    std::atomic<float> streamOutputPeak_{0};
    std::atomic<bool> useStreamOutputCircularBuffer_{false};

    std::atomic<bool> needsVolumesSetInFuture_{false};
    std::atomic<bool> needsReconnectionInFuture_{false};
    std::atomic<bool> performingReconnection_{false};
    std::atomic<bool> needsObjectsToBeRemoved_{false};
    std::atomic<std::uint32_t> lastMaxInputBusNumber_{0};
    std::atomic<std::uint64_t> rebuilds_{0};

    std::unique_ptr<AU_MatrixMixerBase> volumeMixer_, monitorMixer_, streamOutputMixer_;
    std::shared_ptr<SilenceGenerator> silence_;

    // Actor side.
    std::map<std::string, AU_MixerSourceTrackingPtr> bufferProviders_;
    std::vector<std::string> providerOrder_;  // the table's own order: insertion
    std::vector<AU_MixerSourceTrackingPtr> providersToBeDestroyed_;
    std::function<void()> inputsChanged_;  // on the actor
    void inputsChanged() const {
        if (inputsChanged_) inputsChanged_();
    }

    // Render side, under objectsLock_.
    std::mutex objectsLock_;
    std::uint64_t reconnectRequests_ = 0;  // hand-overs made; under objectsLock_
    std::vector<AU_MixerSourceTrackingPtr> copyOfObjectsToAttach_;
    std::vector<AU_MixerSourceTrackingPtr> copyOfObjectsToDestroy_;
    // Records dropped by the I/O side are released here, on the actor, never on the I/O
    // thread (releasing a node frees its units).
    std::vector<AU_MixerSourceTrackingPtr> releasedByIO_;

    // The newest stream-output ring, under streamOutputRingMutex_.
    mutable std::mutex streamOutputRingMutex_;
    std::shared_ptr<QTRCircularBuffer2> streamOutputCircularBuffer_;
    // Stream output, I/O thread only (created at initialize).
    AVAudioPCMBufferPtr streamOutputPCMConversionBuffer_;
    std::shared_ptr<QTRCircularBuffer2> ioStreamOutputRing_;
    const ca::AudioBufferList* streamOutputSourceAudioData_ = nullptr;
    // What initialize made for the I/O side, under objectsLock_: the I/O side swaps it for
    // what it uses at its next cycle (no allocation or release there), and what it let go is
    // released here on the next initialize or with the mixer.
    std::shared_ptr<QTRCircularBuffer2> handedStreamOutputRing_;
    AVAudioPCMBufferPtr handedStreamOutputPCMConversionBuffer_;
    std::atomic<bool> streamOutputBuffersHanded_{false};
    void __core_audio_takeHandedStreamOutputBuffers();
    // The inputs reading a ring the last rebuild connected, in bus order: the first that
    // goes into the recording times the stream output with its capture times.
    struct TimedInput {
        const AU_MixerSourceTracking* tracking = nullptr;
        QTRCircularBuffer2* ring = nullptr;
        // The input's converting units between its ring and the mixer: what they hold back
        // was read from the ring but is not in this cycle's output yet.
        std::array<const platform::au::ConverterUnit*, 3> chain{};
    };
    static constexpr std::size_t kMaximumTimedInputs = 16;
    std::array<TimedInput, kMaximumTimedInputs> timedInputs_{};
    std::size_t timedInputCount_ = 0;
    const QTRCircularBuffer2* streamOutputTimingRing_ = nullptr;
    SampleClockFollower streamOutputClock_;
    // Where the output's previous cycle ended on its own clock (0: none yet). A cycle that
    // begins well past it follows a stall of the output: the server asked for nothing for a
    // while (a suspended sink, a rest), so the sound's time line starts again from what is
    // read next instead of going on from before the stall.
    std::uint64_t streamOutputCycleEndNs_ = 0;
    static constexpr std::uint64_t kOutputStallNanoseconds = 100'000'000;
    AudioStats streamOutputStats_;
    std::atomic<std::uint64_t> streamOutputRenderFailures_{0};
    std::atomic<std::uint64_t> lockBusyCycles_{0};

    // Rate control.
    Timer pidTimer_;
    bool rateControlPaused_ = false;  // on the actor
    std::atomic<std::uint64_t> pidSteps_{0};
    rx::CancellableSet subscriptions_;
    rx::Cancellable reconfigurationObserver_;
};

}  // namespace qtr
