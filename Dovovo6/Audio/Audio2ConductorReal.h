// The application's owner of audio: the mixer, the preview output that plays the monitor
// mix on the chosen output device (and whose I/O cycles clock the whole graph), the
// recording's stream output, the captured application sound, and which layers feed the
// mixer. The global audio state makes one from the application store and replaces it after
// a restart of the sound server.
//
//   auto conductor = co_await Audio2ConductorReal::make(store);
//   co_await conductor->startAudioPreview();        // graph, preview, shared input
//   co_await conductor->addLayerAudio(micLayer);    // an input named by the layer id
//
// A microphone input whose capture did not start (it did not report running in time, or
// failed) stays in the mixer and is started again, the same capture, after 0.5 s, then
// after twice as long each time up to 5 s (on the throttle scheduler), until it runs or the
// layer's audio is removed.
//
// A preview that could not start for want of an output device (the sound server had not
// answered yet) starts when the server's device list or default output changes.
//
// The preview output rests (paused: no cycle runs, so the graph renders nothing) while
// nothing needs it: no input but the mixer's silence is heard in the monitor and nobody
// takes the recording's sound from the buffer pool. It resumes, with the inputs' rings
// started afresh, as soon as either changes. A pause waits until the I/O side has carried
// out the graph changes already asked for.
//
// Threads: every asynchronous operation runs on the mixer's actor (MixerActor::of the
// conductor's actor factory, ConductorEnvironment::actors); configuration and level
// requests are throttled to one per 250 ms (the newest reason wins) and run one at a
// time there. On the I/O thread the hooks (stream output, reconnect done, errors raised
// while rendering) take no lock, allocate nothing and log nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include <QUuid>

#include "Dovovo6/Audio/Audio2Conductor.h"
#include "Dovovo6/Models/Audio/Audio2ConductorAudioLevels.h"
#include "Dovovo6/Export/Dovovo6Export.h"
#include "Dovovo6/FrameSources/ApplicationSound.h"
#include "Dovovo6/Models/Audio/Dovovo6AudioSettings.h"
#include "Dovovo6/Models/Specifications/CaptureDevices.h"
#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Monitoring/CoreAudioRestartMonitor.h"
#include "QTRShared2/Runtime/AsyncStream.h"
#include "QTRShared2/Runtime/rx/Scheduler.h"
#include "QTRShared2/Runtime/rx/Subjects.h"

namespace qtr {
class ActorFactory;
class AudioLevelPowerMonitor;
class CaptureDeviceRingInput;
}

namespace dovovo {

class Dovovo6Store;

// The notification posted (with the conductor as its object) when the sound server is
// back and all audio must be rebuilt with a new conductor.
inline constexpr const char* kReAddAllInputsPlease = "ReAddAllInputsPlease";

// What the conductor reaches outside itself; tests replace parts of it.
struct DOVOVO6_EXPORT ConductorEnvironment {
    // Output devices: the system default, and a device by UID (a sink name).
    std::function<qtr::AudioDevicePtr()> defaultOutputDevice;
    std::function<qtr::AudioDevicePtr(const std::string& uid)> deviceForUID;
    // Runs the 250 ms request throttles (default: real time).
    std::shared_ptr<qtr::rx::Scheduler> throttleScheduler;
    // Watches for restarts of the sound server.
    bool listenForRestarts = true;
    std::optional<qtr::CoreAudioRestartMonitor::Environment> restartEnvironment;
    // The shared application-sound capture, made with the conductor's actor factory
    // (default: on the sound server).
    std::function<std::shared_ptr<IndependentAudioStreamOwner>(std::shared_ptr<qtr::ActorFactory> actors)>
        makeSharedStream;
    // Overrides the preference read at construction.
    std::optional<bool> useNewSCKitAudioMethod;
    // Whether the sound server answers now (default: the device model's hardware does).
    std::function<bool()> soundServerAnswers;
    // Where a device layer's devices are looked up (default: the store's directory for a
    // conductor made on a store, else none at all).
    std::shared_ptr<const CaptureDeviceDirectory> captureDevices;
    // Where the conductor's actors come from (its mixer's and the shared stream's), handed
    // to every part it makes; null: the process default (resolved at construction).
    std::shared_ptr<qtr::ActorFactory> actors;
};

class DOVOVO6_EXPORT Audio2ConductorReal final : public Audio2Conductor,
                                  public qtr::AU_AudioMixer1Delegate,
                                  public Audio2ConductorAudioLevelsCallback,
                                  public std::enable_shared_from_this<Audio2ConductorReal> {
public:
    // ---- errors ----
    class AudioError : public std::runtime_error {
    public:
        enum class Case { doesNotProduceAudio, cannotFindDevice, frameSourceIsntScKit };
        AudioError(Case c, const std::string& layerName);
        Case kind() const { return case_; }

    private:
        Case case_;
    };
    class StartError : public std::runtime_error {
    public:
        enum class Case { noOutputDevice, couldNotAudio };
        explicit StartError(Case c);
        Case kind() const { return case_; }

    private:
        Case case_;
    };

    static constexpr std::chrono::milliseconds kRequestThrottle{250};
    static constexpr std::chrono::milliseconds kFirstCaptureRetry{500};
    static constexpr std::chrono::milliseconds kLongestCaptureRetry{5000};
    static constexpr std::uint32_t kRestartWaitSeconds = 30;

    // The conductor of the application store: its audio settings follow the selected preset
    // and its layers are looked up in it.
    static qtr::Task<std::shared_ptr<Audio2ConductorReal>> make(std::shared_ptr<Dovovo6Store> store,
                                                                ConductorEnvironment environment = {});
    // The same on the store's thread (the main thread), at once.
    static std::shared_ptr<Audio2ConductorReal> makeNow(std::shared_ptr<Dovovo6Store> store,
                                                        ConductorEnvironment environment = {});
    static std::shared_ptr<Audio2ConductorReal> create(qtr::rx::Publisher<Dovovo6AudioSettings> audioSettingsState,
                                                       std::function<std::optional<PresetLayer>(const QUuid&)> layerFinder,
                                                       ConductorEnvironment environment = {});
    ~Audio2ConductorReal() override;
    // The owner lets go of `conductor` (one made by create or makeNow) and returns once it is
    // destroyed. Work on the mixer's actor or the pool takes the conductor for as long as it
    // runs, so the owner's reference is not always the last: without the wait the conductor,
    // its mixer and their inputs go on that thread later, and a process that then ends
    // through its static destructors (a test's, a tool's) destroys statics they still read.
    // On the mixer's actor it only lets go (work there cannot run meanwhile, and pool work
    // may be waiting for the actor).
    static void release(std::shared_ptr<Audio2ConductorReal>& conductor);

    // ---- identity ----
    const QUuid& id() const { return id_; }
    const std::string& uniqueName() const { return uniqueName_; }
    std::string description() const { return "Audio2Conductor: " + uniqueName_; }
    static const std::vector<std::string>& uniqueNameWords();

    // ---- the interface the renderer and synchroniser use ----
    qtr::Task<bool> hasAudioInput(PresetLayer layer) override;
    qtr::Task<void> addLayerAudio(PresetLayer layer) override;
    qtr::Task<void> removeLayerAudio(PresetLayer layer) override;
    qtr::Task<void> setVolumeAndMonitoring(PresetLayer layer) override;
    qtr::Task<void> requestAudioConfigurationUpdate(std::string reason) override;
    qtr::Task<void> setRateOfLayerAudio(QUuid layerID, double rate) override;
    qtr::Task<void> startAudioPreview() override;
    void stopAudioPreview() override;
    qtr::Task<void> restartAudioPreview() override;

    // ---- layer inputs ----
    qtr::Task<bool> layerCanProduceAudio(PresetLayer layer);
    std::vector<PresetLayer> layersProducingAudio() const;
    std::set<QUuid> allLayerIDsProducingAudio() const;
    // Records a layer as producing audio (the add operations do; tests may).
    void insertLayerID(const QUuid& id);
    // The delay before the next start of a layer's microphone capture that has not started;
    // none when it runs or the layer has no microphone input.
    std::optional<std::chrono::milliseconds> pendingCaptureRetry(const PresetLayer& layer) const;
    // The device inputs metered now plus the level monitors running (on the actor).
    std::size_t meteredInputCount() const;
    qtr::Task<void> addSharedSCKitAudioIfNeeded();
    // Input names.
    std::string sharedInputName() const;
    static std::string inputNameFor(const PresetLayer& layer);

    // ---- settings and configuration ----
    qtr::Task<void> setCurrentAudioStateAndChangeOutputDevice(Dovovo6AudioSettings state);
    qtr::Task<void> updateVolumeForSCKitStream();
    qtr::Task<void> updateSCKitAudioStream(std::string context);
    qtr::Task<void> updateComputationOfPowerLevels(bool enabled);
    // Level metering: on while someone holds a LevelMetering request (the conductor follows
    // them on the mixer's actor); tools may also switch it directly.
    bool computePowerLevelsPerDevice() const { return computePowerLevelsPerDevice_.load(); }
    void setComputePowerLevelsPerDevice(bool on);
    Dovovo6AudioSettings currentAudioState() const;
    std::optional<std::string> lastOutputSwitchError() const;
    std::vector<SCKitAudioContributorSpec> currentContributedAudio() const;
    // Reasons of the configuration passes run so far (diagnostics and tests).
    std::vector<std::string> configurationPassContexts() const;
    std::uint64_t levelMonitoringPasses() const { return levelMonitoringPasses_.load(); }

    // ---- preview output ----
    bool initialized() const { return initialized_.load(); }
    void setInitialized(bool on) { initialized_.store(on); }
    void startMonitorPreview();
    // True while a preview start waits for an output device to appear.
    bool previewWaitsForOutputDevice() const { return previewWaitsForDevice_.load(); }
    void setOutputToDeviceInAudio2State();
    std::vector<qtr::AudioDevicePtr> devicesInvolvedInAudio() const;
    void refreshDevicesInvolvedInAudio();
    std::vector<qtr::AudioDevicePtr> allDevicesInvolvedInAudio() const override;
    // The device the preview plays on; null before it started.
    qtr::AudioDevicePtr previewDevice() const;
    // Whether the preview output rests now (see above).
    bool previewResting() const { return preview_->outputPaused(); }
    // Cycles the sound devices hand over per wake-up now (qtr::IoBlockPolicy).
    std::uint32_t ioBlockQuanta() const { return ioBlockQuanta_.load(); }

    // ---- stream output, errors, restarts ----
    // The recording's buffer pool: every cycle's stream output, as sample buffers.
    std::shared_ptr<qtr::SimpleABLBufferPool> ablBufferPool() const override { return ablBufferPool_; }
    qtr::Task<std::vector<std::string>> namesOfBufferProviders() override;
    // The pool size a "defaultABLPoolSize" setting gives (not a finite number: the default;
    // the pool clamps the rest).
    static int poolSizeFor(double setting);
    qtr::rx::Publisher<std::int64_t> testLastObservedStreamOutputPower0To100() const {
        return streamOutputPower0To100_.publisher();
    }
    qtr::rx::Publisher<std::pair<std::string, std::optional<qtr::QTRError>>> errorsFromMixer() const {
        return errorsFromMixer_.publisher();
    }
    // A microphone of a layer that went away while the sound server stayed: once per loss.
    qtr::rx::Publisher<std::string> userVisibleErrors() override { return userVisibleErrors_.publisher(); }
    // How long a device that died must stay gone before it counts as removed (a restart of
    // the sound server takes every device away for a moment; it is not a removal).
    static constexpr std::chrono::milliseconds kDeviceGoneGrace{500};
    // 0...100 of a power value (single precision, as the meters compute it).
    static std::int64_t power0To100(float power);
    qtr::Task<std::vector<qtr::AudioDevicePtr>> coreaudioRestarted();
    void coreaudioRestartedDeviceAreBackAlive();
    // The cleanup of a running graph: inputs removed, the mixer stopped, the preview stopped.
    void tearDownGraph();
    std::uint64_t streamOutputCycles() const { return streamOutputCycles_.load(); }
    std::uint64_t streamOutputFailures() const { return streamOutputFailures_.load(); }

    // AU_AudioMixer1Delegate
    void streamOutputPowerDidChange(float power) override;
    // A power reading of the mixed output (or of the shared application sound): 0...100 on
    // the test publisher, and the overall level of the meters.
    void streamOutputPowerUpdated(float power);
    void error(const std::string& context, const std::optional<qtr::QTRError>& error) override;
    void __core_audio_streamOutput(const qtr::ca::AudioBufferList* abl, const qtr::ca::AudioTimeStamp& timestamp,
                                   std::uint32_t numFrames, const qtr::AVAudioFormat& format) override;
    void mixerWillReconnect() override;
    void __core_audio_mixerDidReconnect() override;

    // ---- parts ----
    // The factory the conductor's parts were made with, and its mixer's actor, on which
    // every asynchronous operation runs.
    const std::shared_ptr<qtr::ActorFactory>& actors() const { return env_.actors; }
    qtr::SerialQueue& mixerActor() const { return mixerActor_; }
    const std::shared_ptr<qtr::AU_AudioMixer>& mixer() const { return mixer_; }
    const std::shared_ptr<qtr::CoreAudioHALOutputNode>& preview() const { return preview_; }
    const std::shared_ptr<IndependentAudioStreamOwner>& sckitAudioStream() const { return sckitAudioStream_; }
    bool useNewSCKitAudioMethod() const { return useNewSCKitAudioMethod_; }
    const std::string& scKitNodeNameBase() const { return scKitNodeNameBase_; }
    std::int64_t lastSCKitNodeNumber() const { return lastSCKitNodeNumber_.load(); }

private:
    Audio2ConductorReal(std::function<std::optional<PresetLayer>(const QUuid&)> layerFinder, ConductorEnvironment env);
    void construct(qtr::rx::Publisher<Dovovo6AudioSettings> audioSettingsState);
    qtr::Task<void> addSCKitAudioPerLayer(PresetLayer layer);
    // A capture layer's sound source came, changed or went after its audio was asked for.
    qtr::Task<void> followLayerAudioSource(QUuid layerID);
    void addSCKitAudioShared(const PresetLayer& layer);
    void removeSCKitAudioShared(const PresetLayer& layer);
    qtr::Task<void> addAVFDeviceAudio(PresetLayer layer);
    // The preview start that waited for an output device, tried again (on the actor).
    qtr::Task<void> startPreviewThatWaited();
    void removeLayerID(const QUuid& id);
    bool containsLayerID(const QUuid& id) const;
    // Capture starts tried again (on the actor): arm one after `delay`, run it, take its result.
    void scheduleCaptureRetry(const std::string& inputName, std::chrono::milliseconds delay);
    void retryCapture(const std::string& inputName, std::uint64_t generation);
    void captureRetryEnded(const std::string& inputName, std::uint64_t generation, bool ok,
                           const std::optional<qtr::QTRError>& error);
    void endCaptureRetry(const std::string& inputName);
    // The two request streams: a trailing 250 ms throttle each, then one task on the actor.
    struct RequestStream;
    void sendRequest(RequestStream& stream, const std::string& reason);
    void startRequestTask(RequestStream& stream, bool configuration);
    qtr::Task<void> runLevelMonitoringPass();
    qtr::AudioDevicePtr resolveOutput(const std::optional<OutputDeviceRef>& ref) const;
    void meterDeviceInput(const std::string& inputName);
    void unmeterDeviceInput(const std::string& inputName);
    static std::string conductorErrorText(const std::exception_ptr& e);
    // A device died: after the grace period, a microphone input on it that is still gone
    // while the server answers is reported (once until it comes back).
    void deviceDied(const qtr::AudioDevicePtr& device);
    void checkGoneDevice(const std::string& uid);
    std::map<std::string, std::uint64_t> microphoneFramesCaptured() const override;
    // The mixer reports the stream output's peak on the I/O thread; a 0.1 s timer turns the
    // latest one into a reading while metering is on.
    void startStreamOutputMeter();
    void stopStreamOutputMeter();
    // The preview output rests or resumes as what is heard and taken says (on the actor).
    void updatePreviewRest();
    void schedulePreviewRestUpdate();
    // The devices' hand-over follows whether anyone listens for low latency (on the actor).
    void updateIoBlocks();

    const QUuid id_ = QUuid::createUuid();
    const std::string uniqueName_;
    const std::string scKitNodeNameBase_ = "All SCKit";
    std::atomic<std::int64_t> lastSCKitNodeNumber_{1};
    ConductorEnvironment env_;  // env_.actors is never null
    qtr::SerialQueue& mixerActor_;
    const std::function<std::optional<PresetLayer>(const QUuid&)> layerFinder_;
    bool useNewSCKitAudioMethod_ = true;

    // The level metering of each device input in the mixer (on the actor). The input owns
    // its monitor too: a removed input may still measure into it until the mixer lets the
    // input go.
    struct InputMetering {
        std::weak_ptr<qtr::CaptureDeviceRingInput> input;
        std::shared_ptr<qtr::AudioLevelPowerMonitor> monitor;
        qtr::rx::Cancellable subscription;
    };
    std::map<std::string, InputMetering> inputMeterings_;
    std::shared_ptr<qtr::AU_AudioMixer> mixer_;
    std::shared_ptr<qtr::CoreAudioHALOutputNode> preview_;
    std::shared_ptr<IndependentAudioStreamOwner> sckitAudioStream_;
    // Capture layers whose audio was asked for under the per-layer method (on the actor).
    std::set<QUuid> wantedSCKitLayers_;
    std::shared_ptr<qtr::CoreAudioRestartMonitor> restartMonitor_;
    std::atomic<bool> initialized_{false};
    std::atomic<bool> previewWaitsForDevice_{false};

    mutable std::mutex stateMutex_;  // currentAudioState_, lastOutputSwitchError_, contributed_, passContexts_
    Dovovo6AudioSettings currentAudioState_;
    std::optional<std::string> lastOutputSwitchError_;
    std::vector<SCKitAudioContributorSpec> currentContributedAudio_;
    std::vector<std::string> passContexts_;

    mutable std::shared_mutex layerIDsMutex_;
    std::set<QUuid> allLayerIDsProducingAudio_;
    mutable std::mutex devicesMutex_;
    std::vector<qtr::AudioDevicePtr> allDevicesInvolvedInAudio_;

    std::atomic<bool> computePowerLevelsPerDevice_{false};
    std::atomic<std::uint64_t> levelMonitoringPasses_{0};
    qtr::rx::CancellableSet cancellables_;
    qtr::rx::Cancellable sckitPowerSubscription_;
    std::unique_ptr<RequestStream> configurationRequests_;
    std::unique_ptr<RequestStream> monitoringRequests_;

    // Fixed at construction: the I/O thread reads it without a lock.
    std::shared_ptr<qtr::SimpleABLBufferPool> ablBufferPool_;
    std::atomic<std::uint64_t> streamOutputCycles_{0};
    std::atomic<float> lastStreamOutputPeak_{std::numeric_limits<float>::quiet_NaN()};
    std::unique_ptr<qtr::QTRTimer2> streamOutputMeter_;
    qtr::rx::Cancellable previewRestRetry_;  // on the actor
    std::atomic<std::uint32_t> ioBlockQuanta_{1};
    std::atomic<std::uint64_t> streamOutputFailures_{0};
    mutable qtr::rx::PassthroughSubject<std::int64_t> streamOutputPower0To100_;
    mutable qtr::rx::PassthroughSubject<std::pair<std::string, std::optional<qtr::QTRError>>> errorsFromMixer_;
    qtr::rx::PassthroughSubject<std::string> userVisibleErrors_;
    // The microphone inputs: layer name and device for each input name; the device UIDs
    // reported gone (guarded by micMutex_).
    struct MicInput {
        std::string layerName;
        qtr::AudioDevicePtr device;
        // The input's ring side, whose count of stored frames says whether it hears anything.
        std::weak_ptr<qtr::QTRAU_RenderableWithCircularBuffer> ringed;
    };
    mutable std::mutex micMutex_;
    std::map<std::string, MicInput> micInputs_;
    std::set<std::string> reportedGone_;
    qtr::rx::CancellableSet deviceWatch_;
    qtr::rx::CancellableSet goneChecks_;  // guarded by micMutex_
    // Microphone inputs whose capture is to be started again, by input name; a generation
    // tells a retry that was replaced or ended from the current one (guarded by retryMutex_).
    struct CaptureRetry {
        std::uint64_t generation = 0;
        std::chrono::milliseconds delay{0};
        int tries = 1;
        qtr::rx::Cancellable timer;
    };
    mutable std::mutex retryMutex_;
    std::map<std::string, CaptureRetry> captureRetries_;
    std::uint64_t lastRetryGeneration_ = 0;
};

}  // namespace dovovo
