#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"

#include "platform/media/MediaTime.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCrosspoints.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerDeviceChange.h"

#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_DeviceInputBase.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Runtime/ThreadPool.h"
#include "QTRShared2/Utils/Statistics.h"

namespace qtr {
namespace {

constexpr std::uint32_t kMaxFramesToRender = 2048;
constexpr std::uint32_t kStreamOutputRingFrames = 16384;

AVAudioFormat standard(double rate, std::uint32_t channels) {
    auto f = AVAudioFormat::standardFormat(rate, channels);
    if (!f) throw AudioErrors(AudioErrors::cannotCreateFormat);
    return *f;
}

AVAudioFormat volumeFormatFor(double rate, std::uint32_t channels) {
    if (auto layout = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionStandardLayouts, channels)) {
        if (auto f = AVAudioFormat::standardFormat(rate, layout)) return *f;
    }
    return standard(rate, channels);
}

std::string errorText(const QTRError& e) { return e.localizedDescription(); }

// Runs a unit call that reports through QTRError; throws AudioErrors on failure.
template <class F>
void must(F&& call) {
    QTRError error;
    if (!call(&error)) throw AudioErrors::calling(error);
}

}  // namespace

SerialQueue& MixerActor::of(ActorFactory& actors) { return actors.actor("com.qtr.mixer.actor"); }

// ---- creation ---------------------------------------------------------------------------

std::shared_ptr<AU_AudioMixer> AU_AudioMixer::make(std::shared_ptr<ActorFactory> actors) {
    std::shared_ptr<AU_AudioMixer> mixer(new AU_AudioMixer(std::move(actors)));
    mixer->setup();
    return mixer;
}

AU_AudioMixer::AU_AudioMixer(std::shared_ptr<ActorFactory> actors)
    : actors_(ActorFactory::keptOrDefault(std::move(actors))), actor_(MixerActor::of(*actors_)),
      uniqueID_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
      volumeMixerFormat_(standard(48000, 2)),
      volumeMixer_(std::make_unique<AU_MatrixMixerBase>("volume")),
      monitorMixer_(std::make_unique<AU_MatrixMixerBase>("monitor")),
      streamOutputMixer_(std::make_unique<AU_MatrixMixerBase>("streamOutput")),
      silence_(std::make_shared<SilenceGenerator>(48000.0f, false)),
      streamOutputCircularBuffer_(std::make_shared<QTRCircularBuffer2>(standard(48000, 2).streamDescription(),
                                                                       kStreamOutputRingFrames, "mixer stream output")),
      ioStreamOutputRing_(streamOutputCircularBuffer_) {}

std::shared_ptr<QTRCircularBuffer2> AU_AudioMixer::streamOutputCircularBuffer() const {
    std::lock_guard lock(streamOutputRingMutex_);
    return streamOutputCircularBuffer_;
}

void AU_AudioMixer::setup() {
    std::weak_ptr<AU_AudioMixer> weak = weak_from_this();
    reconfigurationObserver_ = NotificationCenter::defaultCenter().addObserver(
        kNotification_AU_NeedsReconfiguration, &mainQueue(), [weak, actors = actors_](const Notification& n) {
            auto mixer = weak.lock();
            if (!mixer) return;
            if (!n.object.has_value()) {
                QTR_LOG_WARNING(audioLogger(), "Received notification of audio object change; but didn't get a 'posted' object");
                return;
            }
            auto notice = std::any_cast<NeedsReconfigurationNotice>(&n.object);
            if (!notice) return;
            spawn(MixerActor::of(*actors), reactToAudioObjectChange(weak, notice->object, actors));
        });
}

AU_AudioMixer::~AU_AudioMixer() {
    reconfigurationObserver_.cancel();
    pidTimer_ = Timer();
    subscriptions_.cancelAll();
    volumeMixer_->setRenderObserver(nullptr);
    monitorMixer_->setRenderObserver(nullptr);
    streamOutputMixer_->setRenderObserver(nullptr);
}

std::string AU_AudioMixer::uniqueID() const {
    std::lock_guard lock(idMutex_);
    return uniqueID_;
}

void AU_AudioMixer::setUniqueID(const std::string& id) {
    std::lock_guard lock(idMutex_);
    uniqueID_ = id;
}

std::optional<AVAudioFormat> AU_AudioMixer::outputFormat() const {
    std::lock_guard lock(formatMutex_);
    return outputFormat_;
}

AVAudioFormat AU_AudioMixer::volumeMixerFormat() const {
    std::lock_guard lock(formatMutex_);
    return volumeMixerFormat_;
}

void AU_AudioMixer::logMessageSendToDelegate(const std::string& message, const char* file, int line,
                                             const char* function) {
    QTR_LOG_ERROR(audioLogger(), "{} ({}:{} {})", message, file, line, function);
    if (auto* d = delegate_.load()) d->error(message, std::nullopt);
}

void AU_AudioMixer::outputStopped(const std::string& reason) {
    logMessageSendToDelegate("The output device stopped: " + reason, __FILE__, __LINE__, __func__);
}

// ---- set-up ------------------------------------------------------------------------------

void AU_AudioMixer::listenForRenderNotifications() {
    volumeMixer_->setRenderObserver([this](std::uint32_t flags, const ca::AudioTimeStamp* ts, std::uint32_t,
                                           std::uint32_t, ca::AudioBufferList* list) {
        // Every pass reaches the stream output, silent or not: the recording's sound
        // timeline must have no holes.
        if ((flags & ca::kRenderActionPostRender) && ts) copyAudioToStreamOutput(list, *ts);
    });
    monitorMixer_->setRenderObserver([this](std::uint32_t flags, const ca::AudioTimeStamp*, std::uint32_t,
                                            std::uint32_t, ca::AudioBufferList*) {
        if (flags & ca::kRenderActionPostRender) __core_audio_postRenderNotification();
    });
    // The stream-output power observer, installed once (not on the I/O thread).
    streamOutputMixer_->setRenderObserver([this](std::uint32_t flags, const ca::AudioTimeStamp*, std::uint32_t,
                                                 std::uint32_t, ca::AudioBufferList* list) {
        if (!(flags & ca::kRenderActionPostRender) || !list || !computePowerLevelsForStreamOutput_.load()) return;
        float peak = 0;
        for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
            const auto* s = static_cast<const float*>(list->buffers[b].data);
            if (!s) continue;
            for (std::uint32_t i = 0; i < list->buffers[b].dataByteSize / 4; ++i) peak = std::max(peak, std::fabs(s[i]));
        }
        streamOutputPeak_.store(peak);
        if (auto* d = delegate_.load()) d->streamOutputPowerDidChange(peak);
    });
}

void AU_AudioMixer::initialize(const AVAudioFormat& format) {
    MixerActor::run(actor_, [&] {
        if (format.channelCount() == 0) throw AudioErrors(AudioErrors::noChannelsInOutputFormatSetup);
        listenForRenderNotifications();
        {
            std::lock_guard lock(formatMutex_);
            outputFormat_ = format;
        }
        const ca::AudioStreamDescription desc = format.streamDescription();
        must([&](QTRError* e) { return volumeMixer_->initializeAU(&desc, e); });
        must([&](QTRError* e) { return monitorMixer_->initializeAU(&desc, e); });
        must([&](QTRError* e) {
            return streamOutputMixer_->initializeAU(&desc, [this](AU_MatrixMixerBase& unit, QTRError* err) {
                QTRError inner;
                if (unit.setRenderPullInputBlock(
                        [this](std::uint32_t* flags, const ca::AudioTimeStamp* ts, std::uint32_t bus, std::uint32_t frames,
                               ca::AudioBufferList* list) {
                            return renderSavedAudioIntoStreamMixer(flags, ts, bus, frames, list);
                        },
                        &inner))
                    return true;
                return QTRError::create(err, "Failed to call func: " + errorText(inner)) && false;
            }, e);
        });
        {
            // The ring and the conversion buffer are made here, so the I/O thread does not
            // allocate for them; a running I/O side goes on with the ones it has until it takes
            // these between two of its cycles.
            auto ring = std::make_shared<QTRCircularBuffer2>(format.streamDescription(), kStreamOutputRingFrames,
                                                             "mixer stream output");
            auto conversion = AVAudioPCMBuffer::make(format, 2 * kMaxFramesToRender);
            {
                std::lock_guard lock(streamOutputRingMutex_);
                streamOutputCircularBuffer_ = ring;
            }
            std::lock_guard lock(objectsLock_);
            handedStreamOutputRing_ = std::move(ring);
            handedStreamOutputPCMConversionBuffer_ = std::move(conversion);
            streamOutputBuffersHanded_.store(true, std::memory_order_release);
        }
        auto mono = AVAudioFormat::standardFormat(format.sampleRate(), 1);
        if (!mono) throw AudioErrors::singleChannelFormatFrom(format);
        silence_->sampleRate = static_cast<float>(format.sampleRate());
        silence_->setFormat(*mono);
        setInputDevice("silence", silence_, MonitoringOptions::monitoredOnly, std::nullopt);
        if (!rateControlPaused_) runPIDLoop();
        listenForRealtimePIDChangesAndPush();
        initialized_.store(true);
    });
}

void AU_AudioMixer::setInputDevice(const std::string& name, std::shared_ptr<QTRAU_Renderable> source,
                                   MonitoringOptions monitoring, std::optional<std::string> debuggingName) {
    MixerActor::run(actor_, [&] {
        const auto format = outputFormat();
        if (!format) throw AudioErrors(AudioErrors::noOutputFormatSetup);
        if (bufferProviders_.count(name)) {
            QTR_LOG_WARNING(audioLogger(),
                            "Adding audio renderable with name: {}, but one already exists. Not adding again, but will "
                            "apply monitoring and volume settings",
                            name);
            setMonitoringForDevice(name, monitoring, 1.0,
                                   "apply monitoring to a renderable that already exists in the mixer");
            return;
        }
        std::shared_ptr<AU_ConvertableMixableSource> node;
        if (auto ringSource = std::dynamic_pointer_cast<QTRAU_RenderableWithCircularBuffer>(source)) {
            using N = AU_ConvertableMixableSourceWithCircularBuffer;
            auto pid = std::make_shared<PIDController2>(N::kPIDInterval, N::kKp, N::kKi, N::kKd);
            // The integral (and the whole output) stays within the range the rate maps.
            pid->setOutputLimitMin(-kPIDOutputLimit);
            pid->setOutputLimitMax(kPIDOutputLimit);
            node = std::make_shared<N>(ringSource, format->sampleRate(), pid, debuggingName);
        } else {
            node = std::make_shared<AU_ConvertableMixableSource>(source, format->sampleRate(), debuggingName);
        }
        // The source's format was read while the node was made: a source that cannot tell
        // it leaves nothing behind.
        auto tracking = std::make_shared<AU_MixerSourceTracking>(name, node, monitoring, 1.0);
        bufferProviders_[name] = tracking;
        providerOrder_.push_back(name);
        QTR_LOG_INFO(audioLogger(), "Added new input '{}' using node: {} with {} [marking need for reconnection]", name,
                     debuggingName.value_or(name), node->producesAudioInFormat().fullFormat(false, true));
        reconnectUpstreamOfMixer();
        inputsChanged();
    });
}

// ---- requests ----------------------------------------------------------------------------

void AU_AudioMixer::reconnectUpstreamOfMixer() {
    MixerActor::run(actor_, [&] {
        std::vector<AU_MixerSourceTrackingPtr> attach;
        for (const auto& n : providerOrder_) attach.push_back(bufferProviders_.at(n));
        std::vector<AU_MixerSourceTrackingPtr> destroy = providersToBeDestroyed_;
        if (auto* d = delegate_.load()) d->mixerWillReconnect();
        QTR_LOG_INFO(audioLogger(), "Marking as needing reconnection. {} to keep attached, {} to destroy", attach.size(),
                     destroy.size());
        std::vector<AU_MixerSourceTrackingPtr> released;
        {
            std::lock_guard lock(objectsLock_);
            copyOfObjectsToAttach_.swap(attach);
            for (auto& t : destroy) {
                if (std::find(copyOfObjectsToDestroy_.begin(), copyOfObjectsToDestroy_.end(), t) ==
                    copyOfObjectsToDestroy_.end())
                    copyOfObjectsToDestroy_.push_back(t);
            }
            released.swap(releasedByIO_);
            // Room for every record the I/O side may drop before the next hand-over.
            releasedByIO_.reserve(copyOfObjectsToDestroy_.size() + copyOfObjectsToAttach_.size() + 1);
            needsObjectsToBeRemoved_.store(!copyOfObjectsToDestroy_.empty());
            ++reconnectRequests_;
            // A request made while a rebuild is pending or running is merged, never
            // dropped: the I/O side rebuilds until it has built the newest request. Set
            // under the lock, so the I/O side never sees the new destroy list without the
            // rebuild that disconnects it.
            needsReconnectionInFuture_.store(true);
        }
        providersToBeDestroyed_.clear();
        // `attach` (the previous list) and `released` are freed here, on the actor.
    });
}

void AU_AudioMixer::setMonitoringForDevice(const std::string& name, std::optional<MonitoringOptions> monitor,
                                           std::optional<double> volume, const std::string& context) {
    MixerActor::run(actor_, [&] {
        if (!initialized_.load() && name != "silence") return;
        if (!monitor && !volume) return;
        auto it = bufferProviders_.find(name);
        if (it == bufferProviders_.end()) return;
        if (monitor) it->second->setMonitoring(*monitor);
        if (volume) it->second->setVolume(*volume);
        QTR_LOG_INFO(audioLogger(), "Trigger set of volumes in future, context: {}", context);
        needsVolumesSetInFuture_.store(true);
        inputsChanged();
    });
}

void AU_AudioMixer::setInputsChangedHandler(std::function<void()> handler) {
    MixerActor::run(actor_, [&] { inputsChanged_ = std::move(handler); });
}

bool AU_AudioMixer::anyInputMonitored() const {
    return MixerActor::run(actor_, [&] {
        for (const auto& [name, tracking] : bufferProviders_) {
            if (name == "silence") continue;
            const auto m = tracking->monitoring();
            if (m == MonitoringOptions::monitoredOnly || m == MonitoringOptions::outputAndMonitored) return true;
        }
        return false;
    });
}

void AU_AudioMixer::setRateForInput(const std::string& name, double rate) {
    MixerActor::run(actor_, [&] {
        if (!std::isfinite(rate) || rate <= 0) {
            QTR_LOG_WARNING(audioLogger(), "Refusing the rate {} for input '{}'", rate, name);
            return;
        }
        auto it = bufferProviders_.find(name);
        if (it == bufferProviders_.end()) return;
        it->second->node->varispeedForSync().setRate(static_cast<float>(std::clamp(rate, 0.25, 4.0)));
    });
}

void AU_AudioMixer::removeInputDevice(const std::string& name, bool reconnect) {
    MixerActor::run(actor_, [&] {
        if (!initialized_.load()) return;
        auto it = bufferProviders_.find(name);
        if (it == bufferProviders_.end()) return;
        providersToBeDestroyed_.push_back(it->second);
        bufferProviders_.erase(it);
        std::erase(providerOrder_, name);
        QTR_LOG_INFO(audioLogger(), "Moved '{}' into the 'to be destroyed, disconnected' pool ({} in list now)", name,
                     providersToBeDestroyed_.size());
        if (reconnect) reconnectUpstreamOfMixer();
        inputsChanged();
    });
}

void AU_AudioMixer::callStopOnAUNamed(const std::string& name) {
    MixerActor::run(actor_, [&] {
        auto it = bufferProviders_.find(name);
        if (it == bufferProviders_.end()) return;
        auto stoppable = std::dynamic_pointer_cast<AsyncStoppableSource>(it->second->node->source());
        if (!stoppable) return;
        QTR_LOG_INFO(audioLogger(), "Stopping device: {} ...", stoppable->stoppableDeviceName());
        stoppable->stopAsync([](bool success, std::optional<QTRError> error) {
            QTR_LOG_INFO(audioLogger(), "Stop handler done. Success: {}. Error: {})", success ? "true" : "false",
                         error ? errorText(*error) : std::string("nil"));
        });
    });
}

void AU_AudioMixer::cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit() {
    MixerActor::run(actor_, [&] {
        // The dropped inputs go the destroy path, so sources that need a clean-up get it at
        // the next hand-over.
        for (const auto& n : providerOrder_) providersToBeDestroyed_.push_back(bufferProviders_.at(n));
        bufferProviders_.clear();
        providerOrder_.clear();
        QTR_LOG_WARNING(audioLogger(), "Cleanup called - the mixer will need a complete reboot after this");
        initialized_.store(false);
        pidTimer_ = Timer();
        subscriptions_.cancelAll();
        {
            std::lock_guard lock(objectsLock_);
            lastMaxInputBusNumber_.store(0);
        }
        inputsChanged();
    });
}

void AU_AudioMixer::reset() {
    // Done before it returns, in order with the other requests: a reset left to a pool thread
    // could land after the output had resumed, in the middle of its cycles (racing with what
    // the I/O side reads of the units and holding the lists' lock in the cycle that was to
    // carry out a graph change).
    MixerActor::run(actor_, [&] {
        std::lock_guard lock(objectsLock_);
        try {
            __core_audio_resetLocked();
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(audioLogger(), "Error resetting the mixer: {}", e.what());
        }
    });
}

void AU_AudioMixer::__core_audio_reset() { __core_audio_resetLocked(); }

void AU_AudioMixer::__core_audio_resetLocked() {
    // Each unit takes the reset at its next render.
    for (const auto& t : copyOfObjectsToAttach_) t->node->reset();
    if (auto ring = streamOutputCircularBuffer()) ring->reset();
}

void AU_AudioMixer::setComputePowerLevels(bool on) {
    computePowerLevels_.store(on);
    std::weak_ptr<AU_AudioMixer> weak = weak_from_this();
    actor_.post([weak] {
        auto m = weak.lock();
        if (!m) return;
        for (const auto& [name, t] : m->bufferProviders_) {
            if (auto meterable = std::dynamic_pointer_cast<PowerComputingSource>(t->node->source()))
                meterable->setComputePowerLevels(m->computePowerLevels_.load());
        }
    });
}

void AU_AudioMixer::setIoBlockQuanta(std::uint32_t quanta) {
    ioBlockQuanta_.store(quanta);
    std::weak_ptr<AU_AudioMixer> weak = weak_from_this();
    actor_.post([weak] {
        auto m = weak.lock();
        if (!m) return;
        for (const auto& [name, t] : m->bufferProviders_) {
            if (auto input = std::dynamic_pointer_cast<AU_DeviceInputBase>(t->node->source()))
                input->setIoBlockQuanta(m->ioBlockQuanta_.load());
        }
    });
}

void AU_AudioMixer::setComputePowerLevelsForStreamOutput(bool on) { computePowerLevelsForStreamOutput_.store(on); }

Task<void> AU_AudioMixer::handleAudioObjectChangedNotification(const void* postedObject) {
    return qtr::handleAudioObjectChangedNotification(weak_from_this(), postedObject, actors_);
}

// ---- queries -----------------------------------------------------------------------------

void AU_AudioMixer::addBufferProvider(const std::string& name, AU_MixerSourceTrackingPtr provider) {
    MixerActor::run(actor_, [&] {
        if (!bufferProviders_.count(name)) providerOrder_.push_back(name);
        bufferProviders_[name] = std::move(provider);
    });
}

std::vector<std::string> AU_AudioMixer::getNamesOfBufferProviders() const {
    return MixerActor::run(actor_, [&] { return providerOrder_; });
}

bool AU_AudioMixer::haveBufferProviderWith(const std::string& name) const {
    return MixerActor::run(actor_, [&] { return bufferProviders_.count(name) > 0; });
}

bool AU_AudioMixer::haveBufferProviderWith(const std::string& name, const QTRAU_Renderable* provider) const {
    return MixerActor::run(actor_, [&] {
        auto it = bufferProviders_.find(name);
        if (it == bufferProviders_.end()) return false;
        const auto& node = it->second->node;
        return provider == node->source().get() || provider == static_cast<const void*>(&node->converter()) ||
               provider == static_cast<const void*>(&node->varispeedForSync()) ||
               provider == static_cast<const void*>(node.get());
    });
}

AU_MixerSourceTrackingPtr AU_AudioMixer::trackingFor(const std::string& name) const {
    return MixerActor::run(actor_, [&]() -> AU_MixerSourceTrackingPtr {
        auto it = bufferProviders_.find(name);
        return it == bufferProviders_.end() ? nullptr : it->second;
    });
}

double AU_AudioMixer::mixerLatency(bool includeStreamOutput) const {
    const auto format = outputFormat();
    if (!format) return 0;
    const double a = volumeMixer_->estimatedLatencyInSeconds() + monitorMixer_->estimatedLatencyInSeconds();
    if (!includeStreamOutput) return a;
    const auto ring = streamOutputCircularBuffer();
    const double ringFrames = ring ? static_cast<double>(ring->dequeueLatency()) : 0;
    const double r = std::round(ringFrames / format->sampleRate() * 1000) / 1000;  // timescale 1000
    return a + streamOutputMixer_->estimatedLatencyInSeconds() + r;
}

double AU_AudioMixer::latencyInFramesForNamedDevice(const std::string& name) const {
    return MixerActor::run(actor_, [&] {
        auto it = bufferProviders_.find(name);
        if (it == bufferProviders_.end()) return 0.0;
        double s = 0;
        if (auto l = std::dynamic_pointer_cast<LatencyInSeconds>(it->second->node->source())) s = l->estimatedLatencyInSeconds();
        return s + mixerLatency(true);
    });
}

// ---- rate control ------------------------------------------------------------------------

double AU_AudioMixer::rateForPIDOutput(double output) {
    if (!std::isfinite(output)) return 1.0;
    return std::clamp(1.0 - output / 5000.0, 0.96, 1.04);
}

void AU_AudioMixer::setRateControlPaused(bool paused) {
    MixerActor::run(actor_, [&] {
        if (rateControlPaused_ == paused) return;
        rateControlPaused_ = paused;
        if (paused) pidTimer_ = Timer();
        else if (initialized_.load()) runPIDLoop();
    });
}

void AU_AudioMixer::runPIDLoop() {
    std::weak_ptr<AU_AudioMixer> weak = weak_from_this();
    // Ticks go straight to the actor: a timer's firings merge while one waits to run, so a
    // stalled actor never works through a backlog of stale measurements, and a tick wakes
    // one thread besides the timer's, not two.
    pidTimer_ = Timer::repeating(actor_, std::chrono::milliseconds(50), [weak] {
        if (auto mixer = weak.lock()) mixer->runPIDControllers();
    });
}

void AU_AudioMixer::runPIDControllers() {
    MixerActor::run(actor_, [&] {
        pidSteps_.fetch_add(1);
        for (const auto& name : std::vector<std::string>(providerOrder_)) {
            auto it = bufferProviders_.find(name);
            if (it == bufferProviders_.end()) continue;
            auto* node = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(it->second->node.get());
            if (!node) continue;
            QTRCircularBuffer2* ring = node->circularBuffer();
            if (!ring) continue;
            const double target = static_cast<double>(ring->dequeueLatency());
            const bool full = ring->pointerDistanceMAIsFull();
            double rate = 1.0;
            // The controller only runs on a full window: a repositioned ring's stale
            // measurements would wind its integral up.
            if (full) {
                node->pidControl().setSetPoint(target, static_cast<double>(ring->pointerDistanceMA()));
                if (emitStats_.load()) {
                    const double distance = static_cast<double>(ring->pointerDistanceMA());
                    mainQueue().post([name, distance, target] {
                        Statistics::shared().addStatMilliseconds("PID: " + name, distance);
                        Statistics::shared().addStatMilliseconds("PID: (target): " + name, target);
                    });
                }
                rate = rateForPIDOutput(node->pidControl().runPID());
            }
            auto& vari = node->varispeedForCircularBuffer();
            if (vari.rate() != static_cast<float>(rate)) vari.setRate(static_cast<float>(rate));
        }
    });
}

void AU_AudioMixer::listenForRealtimePIDChangesAndPush() {
    subscriptions_.cancelAll();
    std::weak_ptr<AU_AudioMixer> weak = weak_from_this();
    // The factory is held, not the mixer: a value may arrive while the mixer goes.
    subscriptions_.insert(PIDValues::newPIDValuesPublisher().sink([weak, actors = actors_](const PIDValues& v) {
        MixerActor::of(*actors).post([weak, v] {
            auto m = weak.lock();
            if (!m) return;
            for (const auto& [name, t] : m->bufferProviders_) {
                if (auto* node = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(t->node.get()))
                    node->pidControl().setPID(v.p, v.i, v.d, true);
            }
        });
    }));
    subscriptions_.insert(PIDValues::doDequeueResetPublisher().sink([weak, actors = actors_](const bool&) {
        MixerActor::of(*actors).post([weak] {
            auto m = weak.lock();
            if (!m) return;
            for (const auto& [name, t] : m->bufferProviders_) {
                if (auto* node = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(t->node.get())) {
                    if (auto* ring = node->circularBuffer()) ring->resetDequeue();
                }
            }
        });
    }));
}

// ---- the I/O side ------------------------------------------------------------------------

void AU_AudioMixer::__core_audio_postRenderNotification() {
    const bool reconnect = needsReconnectionInFuture_.load() && !performingReconnection_.load();
    const bool remove = needsObjectsToBeRemoved_.load();
    const bool volumes = needsVolumesSetInFuture_.load();
    if (!reconnect && !remove && !volumes) return;
    std::unique_lock lock(objectsLock_, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The actor is swapping the lists: the flags stay set for the next cycle.
        lockBusyCycles_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (needsReconnectionInFuture_.load() && !performingReconnection_.load()) {
        QTR_LOG_DEBUG(audioLogger(), "************************* needsReconnectionInFuture = true, reconnecting graph");
        try {
            __core_audio_performReconnectionUpstreamOfMixer();
        } catch (const std::exception& e) {
            logMessageSendToDelegate(std::string("Error reconnecting the nodes in the mixer: ") + e.what(), __FILE__,
                                     __LINE__, __func__);
        }
    }
    if (needsObjectsToBeRemoved_.load()) __core_audio_removeRenderCallbacksFromToBeDestroyed();
    if (needsVolumesSetInFuture_.load()) {
        needsVolumesSetInFuture_.store(false);
        try {
            __core_audio_setupMixerVolumes("set volumes");
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(audioLogger(), "Error setting volumes on the mixer: {}", e.what());
        }
    }
}

void AU_AudioMixer::__core_audio_performReconnectionUpstreamOfMixer() {
    performingReconnection_.store(true);
    const std::uint64_t building = reconnectRequests_;
    struct Finish {
        AU_AudioMixer* m;
        std::uint64_t building;
        ~Finish() {
            m->rebuilds_.fetch_add(1);
            if (auto* d = m->delegate_.load()) d->__core_audio_mixerDidReconnect();
            // A newer request (made while this rebuild ran) stays pending.
            if (m->reconnectRequests_ == building) m->needsReconnectionInFuture_.store(false);
            m->performingReconnection_.store(false);
        }
    } finish{this, building};

    const auto format = outputFormat();
    if (!format) return;
    QTR_LOG_INFO(audioLogger(), "Reconnecting the mixer... [unit AU]");
    QTRError error;
    for (auto* unit : {monitorMixer_.get(), volumeMixer_.get(), streamOutputMixer_.get()}) {
        if (!unit->auUninitialize(&error)) {
            logMessageSendToDelegate("Could not un-initialize the mixer. The mixer is going to be left in a very unknown "
                                     "state [" + errorText(error) + "]",
                                     __FILE__, __LINE__, __func__);
            return;
        }
    }
    QTR_LOG_INFO(audioLogger(), "Reconnecting the mixer ... [disconnecting all inputs]");
    for (std::uint32_t bus = 0; bus < lastMaxInputBusNumber_.load(); ++bus) {
        if (!volumeMixer_->disconnectInputBus(bus, &error)) {
            logMessageSendToDelegate(fmt::format("Could not disconnect bus: {}, {}. Will continue...", bus, errorText(error)),
                                     __FILE__, __LINE__, __func__);
        }
    }
    const auto& inputs = copyOfObjectsToAttach_;
    const std::uint32_t n = static_cast<std::uint32_t>(inputs.size());
    must([&](QTRError* e) { return monitorMixer_->disconnectInputBus(0, e); });
    QTR_LOG_INFO(audioLogger(), "Reconnecting the mixer ... [considering {} active inputs]", n);
    must([&](QTRError* e) { return volumeMixer_->setNumberOfInputBuses(std::max(n, 1u), e); });

    std::uint32_t bus = 0, channels = 0;
    timedInputCount_ = 0;
    for (const auto& tracking : inputs) {
        tracking->channelOffset.store(-1);
        try {
            auto& node = *tracking->node;
            const AVAudioFormat& f = node.producesAudioInFormat();
            node.connectNodes();
            must([&](QTRError* e) { return volumeMixer_->setInputFormat(f.streamDescription(), bus, e); });
            QTRAudioUtils::checkError(volumeMixer_->audioUnit()->makeConnection(bus, node.mixableAudioUnit(),
                                                                                node.outputBusNumber()),
                                      "Cannot connect the input to the volume mixer");
            QTR_LOG_INFO(audioLogger(), "Connected {} to volume mixer bus {} with format: {}", tracking->name, bus,
                         f.fullFormat(false, true));
            tracking->onMixerBus.store(bus);
            tracking->channelOffset.store(channels);
            if (auto* ringed = dynamic_cast<QTRAU_RenderableWithCircularBuffer*>(node.source().get());
                ringed && ringed->circularBuffer() && timedInputCount_ < kMaximumTimedInputs) {
                TimedInput timed{tracking.get(), ringed->circularBuffer(), {}};
                auto unit = [](au::AudioUnitBase* u) { return dynamic_cast<const au::ConverterUnit*>(u); };
                timed.chain[0] = unit(node.converter().audioUnit());
                timed.chain[1] = unit(node.varispeedForSync().varispeedAudioUnit());
                if (auto* pid = dynamic_cast<AU_ConvertableMixableSourceWithCircularBuffer*>(&node))
                    timed.chain[2] = unit(pid->varispeedForCircularBuffer().varispeedAudioUnit());
                timedInputs_[timedInputCount_++] = timed;
            }
            channels += f.channelCount();
            ++bus;
        } catch (const std::exception& e) {
            // One input that cannot connect is left out; the others keep their places.
            volumeMixer_->audioUnit()->makeConnection(bus, nullptr, 0);
            logMessageSendToDelegate(fmt::format("Error trying to connect a provider ({}) to mixer input bus {}. [{}]. "
                                                 "Will continue...",
                                                 tracking->name, bus, e.what()),
                                     __FILE__, __LINE__, __func__);
        }
    }
    if (bus < n) must([&](QTRError* e) { return volumeMixer_->setNumberOfInputBuses(std::max(bus, 1u), e); });
    const std::uint32_t c = channels < 2 ? std::max(channels, 1u) : channels;
    const AVAudioFormat vf = volumeFormatFor(format->sampleRate(), c);
    {
        std::lock_guard lock(formatMutex_);
        volumeMixerFormat_ = vf;
    }
    const ca::AudioStreamDescription vdesc = vf.streamDescription();
    const ca::AudioStreamDescription odesc = format->streamDescription();
    must([&](QTRError* e) { return volumeMixer_->setupOutputFormat(vdesc, e); });
    for (auto* unit : {streamOutputMixer_.get(), monitorMixer_.get()}) {
        must([&](QTRError* e) { return unit->setNumberOfInputBuses(1, e); });
        must([&](QTRError* e) { return unit->setInputFormat(vdesc, 0, e); });
        must([&](QTRError* e) { return unit->setupOutputFormat(odesc, e); });
    }
    QTRAudioUtils::checkError(monitorMixer_->audioUnit()->makeConnection(0, volumeMixer_->audioUnit(), 0),
                              "Cannot connect the volume mixer to the monitor mixer");
    if (!ignoreSettingOfMaxFPS.load()) {
        for (auto* unit : {volumeMixer_.get(), monitorMixer_.get(), streamOutputMixer_.get()}) {
            if (!unit->setMaxFramesToRender(kMaxFramesToRender, &error)) {
                QTR_LOG_ERROR(audioLogger(),
                              "Error trying to set the max frames to render. Pull/Rendering might not work. [{}] Will "
                              "continue...",
                              errorText(error));
                break;
            }
        }
    }
    for (auto* unit : {volumeMixer_.get(), monitorMixer_.get(), streamOutputMixer_.get()}) {
        must([&](QTRError* e) { return unit->auInitialize(e); });
    }
    try {
        __core_audio_resetLocked();
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(audioLogger(), "Error resetting buffer pointers: {}", e.what());
    }
    try {
        if (bus == 0) {
            QTR_LOG_INFO(audioLogger(), "Reconnecting the mixer ... [SET VOL 0 NO INPUTS]");
            for (auto* unit : {volumeMixer_.get(), monitorMixer_.get(), streamOutputMixer_.get()}) {
                unit->mixer()->defaultAfterInitialization(nullptr);
            }
        }
        QTR_LOG_INFO(audioLogger(), "Reconnecting the mixer ... [setup mixer volumes]");
        __core_audio_setupMixerVolumes("mixer reconfigured");
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(audioLogger(),
                      "Error trying to setup the mixer volumes after reconnection. Might not be able to hear anything "
                      "now, or mixer matrix could be borked. [{}]. Will continue...",
                      e.what());
    }
    __core_audio_removeRenderCallbacksFromToBeDestroyed();
    lastMaxInputBusNumber_.store(bus);
}

void AU_AudioMixer::__core_audio_removeRenderCallbacksFromToBeDestroyed() {
    std::size_t removed = 0;
    for (auto it = copyOfObjectsToDestroy_.begin(); it != copyOfObjectsToDestroy_.end();) {
        // An input the graph still pulls (its rebuild failed or has not run) stays.
        bool connected = false;
        au::AudioUnitBase* unit = (*it)->node->mixableAudioUnit();
        for (std::uint32_t bus = 0; bus < volumeMixer_->audioUnit()->elementCount(au::kScopeInput); ++bus) {
            connected = connected || volumeMixer_->audioUnit()->connectedSource(bus) == unit;
        }
        if (connected) {
            ++it;
            continue;
        }
        bool ok = false;
        try {
            ok = __core_audio_removeRenderCallbacksFromTracking(*it);
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(audioLogger(), "Unable to cleanly remove callbacks for: {}, {}", (*it)->name, e.what());
        }
        if (ok && releasedByIO_.size() < releasedByIO_.capacity()) {
            // Handed back to the actor, which frees it: nothing is freed on the I/O thread.
            releasedByIO_.push_back(std::move(*it));
            it = copyOfObjectsToDestroy_.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    if (removed) QTR_LOG_INFO(audioLogger(), "Removing {} items from the 'toBeDestroyed' pool", removed);
    needsObjectsToBeRemoved_.store(!copyOfObjectsToDestroy_.empty());
}

bool AU_AudioMixer::__core_audio_removeRenderCallbacksFromTracking(const AU_MixerSourceTrackingPtr& tracking) {
    auto& node = *tracking->node;
    if (auto managed = std::dynamic_pointer_cast<AU_ManagedDisconnectable>(node.source())) {
        if (!managed->readyToDisposeOfObject()) {
            QTRError error;
            if (!managed->disconnectAndCleanup(&error)) throw AudioErrors::calling(error);
            if (!managed->readyToDisposeOfObject()) return false;
        }
        QTRError error;
        if (!node.converter().removeRenderCallback(&error)) throw AudioErrors::calling(error);
        if (testCaseDisconnectableProviderRemovedHandler) testCaseDisconnectableProviderRemovedHandler(node.source());
        return true;
    }
    QTRError error;
    if (!node.converter().removeRenderCallback(&error)) throw AudioErrors::calling(error);
    if (testCaseDisconnectableProviderRemovedHandler) testCaseDisconnectableProviderRemovedHandler(node.source());
    return true;
}

std::shared_ptr<MatrixMixerMap> AU_AudioMixer::createCrosspointsFor(const AVAudioFormat& inFormat) const {
    const auto format = outputFormat();
    if (!format) throw AudioErrors(AudioErrors::noOutputFormatSetup);
    AVAudioChannelLayoutPtr inLayout = inFormat.channelLayout();
    if (!inLayout) inLayout = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionStandardLayouts, inFormat.channelCount());
    AVAudioChannelLayoutPtr outLayout = format->channelLayout();
    if (!outLayout)
        outLayout = ChannelLayout::sensibleCreateDefaultAVLayout(DefaultChannelOptionLeftRightAlternating, format->channelCount());
    return std::shared_ptr<MatrixMixerMap>(
        createCrosspointsFrom(format, inFormat.channelCount(), inLayout, format->channelCount(), outLayout));
}

void AU_AudioMixer::__core_audio_setupMixerVolumes(const char* reason) {
    const auto& inputs = copyOfObjectsToAttach_;
    bool anyConnected = false;
    for (const auto& t : inputs) anyConnected = anyConnected || t->channelOffset.load() >= 0;
    QTRError error;
    if (!anyConnected) {
        QTR_LOG_DEBUG(audioLogger(), "No tracked devices. Volume set explicitly to 0.0");
        for (auto* unit : {volumeMixer_.get(), monitorMixer_.get(), streamOutputMixer_.get()}) {
            must([&](QTRError* e) { return unit->setInputOutputAndMasterVolume(0.0f, e); });
        }
        return;
    }
    for (auto* unit : {volumeMixer_.get(), monitorMixer_.get(), streamOutputMixer_.get()}) {
        must([&](QTRError* e) { return unit->setInputOutputAndMasterVolume(1.0f, e); });
    }
    for (const auto& t : inputs) {
        const std::int64_t offset = t->channelOffset.load();
        if (offset < 0) continue;  // not connected by the last rebuild
        try {
            const AVAudioFormat& f = t->node->producesAudioInFormat();
            const std::uint32_t n = f.channelCount();
            const float v = t->volume.load() / 100.0f;
            for (std::uint32_t ch = 0; ch < n; ++ch) {
                const auto c = static_cast<std::uint32_t>(offset) + ch;
                volumeMixer_->setVolume(c, c, v);
            }
            // The map depends only on the formats: made on the first application (the
            // rebuild) and again when the input's channels changed, never per volume change.
            if (!t->currentMixMap || t->currentMixMap->inputChannels() != n) t->currentMixMap = createCrosspointsFor(f);
            const auto m = t->monitoring();
            const bool heard = m == MonitoringOptions::monitoredOnly || m == MonitoringOptions::outputAndMonitored;
            const bool output = m == MonitoringOptions::outputOnly || m == MonitoringOptions::outputAndMonitored;
            monitorMixer_->applyAudioLayout(*t->currentMixMap, static_cast<std::uint32_t>(offset), !heard);
            streamOutputMixer_->applyAudioLayout(*t->currentMixMap, static_cast<std::uint32_t>(offset), !output);
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(audioLogger(), "Cannot set the volumes of {}: {}", t->name, e.what());
        }
    }
    QTR_LOG_VERBOSE(audioLogger(), "Matrix Layout after reconstruction, {}: \n{}", reason,
                    monitorMixer_->describeMatrixLayout());
}

// ---- stream output -----------------------------------------------------------------------

bool AU_AudioMixer::ensureStreamCreationBuffer(std::uint32_t minSize) {
    if (streamOutputPCMConversionBuffer_ && streamOutputPCMConversionBuffer_->frameCapacity() >= minSize) return true;
    const auto format = outputFormat();
    if (!format) return false;
    // Only a cycle larger than any the mixers render gets here.
    streamOutputPCMConversionBuffer_ = AVAudioPCMBuffer::make(*format, 2 * minSize);
    return streamOutputPCMConversionBuffer_ != nullptr;
}

void AU_AudioMixer::__core_audio_takeHandedStreamOutputBuffers() {
    std::unique_lock lock(objectsLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the actor is handing them over: the next cycle takes them
    std::swap(ioStreamOutputRing_, handedStreamOutputRing_);
    std::swap(streamOutputPCMConversionBuffer_, handedStreamOutputPCMConversionBuffer_);
    streamOutputBuffersHanded_.store(false, std::memory_order_relaxed);
}

void AU_AudioMixer::copyAudioToStreamOutput(const ca::AudioBufferList* data, const ca::AudioTimeStamp& timestamp) {
    if (streamOutputBuffersHanded_.load(std::memory_order_acquire)) __core_audio_takeHandedStreamOutputBuffers();
    if (!initialized_.load(std::memory_order_relaxed) || !data) return;
    const std::uint32_t n = data->numberBuffers ? data->buffers[0].dataByteSize / 4 : 0;
    if (!ensureStreamCreationBuffer(n)) return;
    auto& buffer = *streamOutputPCMConversionBuffer_;
    streamOutputSourceAudioData_ = data;
    buffer.setFrameLength(n);
    ca::AudioBufferList* list = buffer.mutableAudioBufferList();
    std::uint32_t flags = 0;
    const ca::OSStatus status = streamOutputMixer_->audioUnit()->render(&flags, &timestamp, 0, n, list);
    streamOutputSourceAudioData_ = nullptr;
    if (status != ca::kNoErr) {
        streamOutputRenderFailures_.fetch_add(1, std::memory_order_relaxed);
        // What goes out is silence, never stale samples.
        for (std::uint32_t b = 0; b < list->numberBuffers; ++b) {
            if (list->buffers[b].data) std::memset(list->buffers[b].data, 0, list->buffers[b].dataByteSize);
        }
    }
    if (useStreamOutputCircularBuffer_.load(std::memory_order_relaxed) && ioStreamOutputRing_) {
        ioStreamOutputRing_->storeSamples(list, n);
    }
    if (auto* d = delegate_.load()) d->__core_audio_streamOutput(list, streamOutputTimeStamp(timestamp, n), n, buffer.format());
    streamOutputStats_.audioCallLastSuccess.store(timestamp.hostTime, std::memory_order_relaxed);
    streamOutputStats_.audioRenderCallCount.fetch_add(1, std::memory_order_relaxed);
    streamOutputStats_.audioCallCopied.store(n, std::memory_order_relaxed);
}

ca::AudioTimeStamp AU_AudioMixer::streamOutputTimeStamp(const ca::AudioTimeStamp& timestamp, std::uint32_t frames) {
    const double rate = streamOutputPCMConversionBuffer_ ? streamOutputPCMConversionBuffer_->format().sampleRate() : 0;
    if (!(rate > 0)) return timestamp;
    if (rate != streamOutputClock_.nominalRate()) streamOutputClock_.setNominalRate(rate);
    if (timestamp.flags & ca::kTimeStampHostTimeValid) {
        if (streamOutputCycleEndNs_ && timestamp.hostTime > streamOutputCycleEndNs_ + kOutputStallNanoseconds)
            streamOutputClock_.reset();
        streamOutputCycleEndNs_ = timestamp.hostTime + static_cast<std::uint64_t>(static_cast<double>(frames) / rate * 1e9);
    }
    // The first recorded input whose ring is being written: a source that stopped (a
    // silent application, a device that went away) says nothing of the sound's time.
    const QTRCircularBuffer2* ring = nullptr;
    std::uint64_t read = 0;
    double held = 0;
    for (std::size_t i = 0; i < timedInputCount_ && !ring; ++i) {
        const TimedInput& input = timedInputs_[i];
        const MonitoringOptions m = input.tracking->monitoring();
        if (m != MonitoringOptions::outputOnly && m != MonitoringOptions::outputAndMonitored) continue;
        if (input.ring->pointerDistance() < static_cast<std::int64_t>(frames)) continue;  // its writer stopped
        // A resampler hands its output on in blocks of its own, so how much of what was read
        // it still holds is not known closely enough to time the sound by.
        bool resampled = false;
        for (const auto* unit : input.chain) resampled = resampled || (unit && unit->resampling());
        if (resampled) continue;
        if (const std::uint64_t t = input.ring->hostTimeOfReadPosition()) {
            ring = input.ring;
            read = t;
            for (const auto* unit : input.chain)
                if (unit) held += unit->heldSeconds();
        }
    }
    if (ring != streamOutputTimingRing_ && ring && streamOutputTimingRing_) streamOutputClock_.reset();  // another input
    if (ring) streamOutputTimingRing_ = ring;
    // This cycle read the ring up to `read`; its frames end where the sound the converting
    // units still hold begins.
    const auto span = static_cast<std::uint64_t>((static_cast<double>(frames) / rate + held) * 1e9);
    ca::AudioTimeStamp stamped = timestamp;
    stamped.flags |= ca::kTimeStampHostTimeValid;
    if (ring && read > span) {
        stamped.hostTime = streamOutputClock_.follow(read - span, frames);
    } else if (streamOutputClock_.locked()) {
        stamped.hostTime = streamOutputClock_.coast(frames);  // the sound's time line goes on evenly
    } else if (timedInputCount_ > 0) {
        // Inputs that have not delivered yet: what they will deliver is about one ring
        // latency old when it is read, so the time line starts there and the first
        // measurement finds it close (no step back when the sound begins).
        const double ringSeconds = static_cast<double>(timedInputs_[0].ring->dequeueLatency()) / rate;
        const double now = static_cast<double>(platform::hostTimeNanoseconds());
        const double guess = now - (static_cast<double>(frames) / rate + ringSeconds) * 1e9;
        if (!(guess > 0)) return timestamp;
        stamped.hostTime = streamOutputClock_.follow(static_cast<std::uint64_t>(guess), frames);
    } else {
        return timestamp;
    }
    return stamped;
}

ca::OSStatus AU_AudioMixer::renderSavedAudioIntoStreamMixer(std::uint32_t*, const ca::AudioTimeStamp*, std::uint32_t,
                                                            std::uint32_t, ca::AudioBufferList* d) {
    const ca::AudioBufferList* s = streamOutputSourceAudioData_;
    if (!s || !d) return 0;
    if (s->numberBuffers != d->numberBuffers) return 0;
    const std::uint32_t sFrames = s->numberBuffers ? s->buffers[0].dataByteSize / 4 : 0;
    const std::uint32_t dFrames = d->numberBuffers ? d->buffers[0].dataByteSize / 4 : 0;
    if (sFrames != dFrames) return 0;
    for (std::uint32_t i = 0; i < d->numberBuffers; ++i) {
        if (!d->buffers[i].data) return 0;
    }
    std::uint32_t j = 0;
    for (std::uint32_t i = 0; i < s->numberBuffers; ++i) {
        if (!s->buffers[i].data) continue;
        d->buffers[j].dataByteSize = s->buffers[i].dataByteSize;
        d->buffers[j].numberChannels = s->buffers[i].numberChannels;
        std::memcpy(d->buffers[j].data, s->buffers[i].data, s->buffers[i].dataByteSize);
        ++j;
    }
    return 0;
}

}  // namespace qtr
