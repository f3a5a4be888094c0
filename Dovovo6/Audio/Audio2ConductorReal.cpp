#include "Dovovo6/Audio/Audio2ConductorReal.h"

#include <cmath>
#include <condition_variable>
#include <limits>
#include <random>

#include "Dovovo6/Audio/AU_AudioMixer+SCKitAudio.h"
#include "Dovovo6/Models/Preferences/PreferencePublishers.h"
#include "Dovovo6/Audio/LevelMetering.h"
#include "Dovovo6/Models/Specifications/AudioParameters.h"
#include "Dovovo6/Models/Specifications/DeviceParameters.h"
#include "Dovovo6/Models2/Dovovo6Store.h"
#include "Dovovo6/Models/Preferences/Preferences.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/CaptureDeviceRingInput.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "QTRShared2/Runtime/NotificationCenter.h"
#include "QTRShared2/Audio/AudioDevice/AudioDeviceNotifications.h"
#include "QTRShared2CoreAudio/CAHALAudioSystemObject.h"
#include "QTRShared2/Runtime/ThreadPool.h"

namespace dovovo {

namespace {
qtr::LoggerPtr appLog() { return qtr::Logging::loggerWithID("app"); }
qtr::LoggerPtr audioLog() { return qtr::Logging::loggerWithID("audio"); }
qtr::LoggerPtr monitoringLog() { return qtr::Logging::loggerWithID("audioMonitoring"); }

std::string textOf(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper().toStdString(); }

qtr::AVAudioFormat outputFormat() {
    static const qtr::AVAudioFormat format = *qtr::AVAudioFormat::standardFormat(48000, 2);
    return format;
}

qtr::AudioLevel minimumLevel() { return qtr::AudioLevel(-std::numeric_limits<float>::infinity(), true); }

std::string randomName() {
    const auto& words = Audio2ConductorReal::uniqueNameWords();
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    return words[pick(random)] + "-" + words[pick(random)] + "-" + words[pick(random)];
}

std::string audioErrorText(Audio2ConductorReal::AudioError::Case c, const std::string& layer) {
    switch (c) {
        case Audio2ConductorReal::AudioError::Case::doesNotProduceAudio: return "Layer does not produce audio: " + layer;
        case Audio2ConductorReal::AudioError::Case::cannotFindDevice: return "Cannot find the audio device of layer: " + layer;
        case Audio2ConductorReal::AudioError::Case::frameSourceIsntScKit: return "Frame source is not a screen capture: " + layer;
    }
    return layer;
}

// The environment with its actor factory resolved: the process default when none was given.
ConductorEnvironment withActors(ConductorEnvironment env) {
    env.actors = qtr::ActorFactory::keptOrDefault(std::move(env.actors));
    return env;
}

// The restart monitor keeps its handlers; this one holds the conductor weakly.
class RestartHandlers final : public qtr::CoreAudioRestartMonitorHandlers {
public:
    explicit RestartHandlers(std::weak_ptr<Audio2ConductorReal> conductor) : conductor_(std::move(conductor)) {}
    qtr::Task<std::vector<qtr::AudioDevicePtr>> coreaudioRestarted() override {
        auto c = conductor_.lock();
        if (!c) co_return std::vector<qtr::AudioDevicePtr>{};
        co_return co_await c->coreaudioRestarted();
    }
    void coreaudioRestartedDeviceAreBackAlive(const std::vector<qtr::AudioDevicePtr>&,
                                              const std::vector<qtr::AudioDevicePtr>&, std::uint32_t) override {
        if (auto c = conductor_.lock()) c->coreaudioRestartedDeviceAreBackAlive();
    }

private:
    std::weak_ptr<Audio2ConductorReal> conductor_;
};
}  // namespace

// ---- errors -------------------------------------------------------------------------------

Audio2ConductorReal::AudioError::AudioError(Case c, const std::string& layerName)
    : std::runtime_error(audioErrorText(c, layerName)), case_(c) {}

Audio2ConductorReal::StartError::StartError(Case c)
    : std::runtime_error(c == Case::noOutputDevice ? "noOutputDevice" : "couldNotAudio"), case_(c) {}

const std::vector<std::string>& Audio2ConductorReal::uniqueNameWords() {
    static const std::vector<std::string> words = {"sticky", "tulip", "red",  "car",   "green", "elephant",
                                                   "desk",   "heli",  "bike", "dog",   "pants", "phone",
                                                   "tape",   "spade", "wind", "scud"};
    return words;
}

// ---- request streams --------------------------------------------------------------------

// A trailing throttle: the first request arms a 250 ms timer, later ones replace the
// waiting reason, and the newest leaves when the timer fires.
struct Audio2ConductorReal::RequestStream {
    struct State {
        std::mutex mutex;
        std::optional<std::string> pending;
        bool armed = false;
        qtr::rx::Cancellable timer;
        std::optional<qtr::AsyncStream<std::string>::Continuation> feed;
    };
    std::shared_ptr<State> state = std::make_shared<State>();
    std::optional<qtr::AsyncStream<std::string>> stream;
    std::string name;
};

void Audio2ConductorReal::sendRequest(RequestStream& stream, const std::string& reason) {
    auto state = stream.state;
    std::lock_guard lock(state->mutex);
    if (!state->feed) return;
    state->pending = reason;
    if (state->armed) return;
    state->armed = true;
    std::weak_ptr<RequestStream::State> weak = state;
    state->timer = env_.throttleScheduler->scheduleAfter(kRequestThrottle, [weak] {
        auto s = weak.lock();
        if (!s) return;
        std::optional<std::string> reason;
        std::optional<qtr::AsyncStream<std::string>::Continuation> feed;
        {
            std::lock_guard l(s->mutex);
            s->armed = false;
            reason = std::exchange(s->pending, std::nullopt);
            feed = s->feed;
        }
        if (reason && feed) feed->yield(*reason);
    });
}

void Audio2ConductorReal::startRequestTask(RequestStream& stream, bool configuration) {
    auto [s, feed] = qtr::AsyncStream<std::string>::make(qtr::Buffering::unbounded());
    stream.state->feed = feed;
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    auto consume = [](qtr::AsyncStream<std::string> requests, std::weak_ptr<Audio2ConductorReal> weak,
                      bool configuration, qtr::SerialQueue& actor) -> qtr::Task<void> {
        co_await qtr::on(actor);
        while (auto reason = co_await requests.next()) {
            auto self = weak.lock();
            if (!self) break;
            if (configuration) {
                auto updated =
                    co_await qtr::attempt([&] { return self->updateSCKitAudioStream("from publisher: " + *reason); });
                if (!updated)
                    QTR_LOG_ERROR(appLog(), "Failed to update SCKit audio stream: {}", conductorErrorText(updated.error()));
            } else {
                co_await self->runLevelMonitoringPass();
            }
            co_await qtr::on(actor);
        }
        if (configuration) QTR_LOG_DEBUG(appLog(), "Audio configuration stream cancelled (via receiveCompletion:)");
        else QTR_LOG_DEBUG(appLog(), "Audio monitoring stream cancelled (via receiveCompletion:)");
    };
    qtr::spawn(mixerActor_, consume(std::move(s), weak, configuration, mixerActor_));
}

// ---- construction -----------------------------------------------------------------------

qtr::Task<std::shared_ptr<Audio2ConductorReal>> Audio2ConductorReal::make(std::shared_ptr<Dovovo6Store> store,
                                                                          ConductorEnvironment environment) {
    co_await qtr::on(qtr::mainQueue());
    auto conductor = makeNow(std::move(store), std::move(environment));
    co_await qtr::on(conductor->mixerActor());
    co_return conductor;
}

std::shared_ptr<Audio2ConductorReal> Audio2ConductorReal::makeNow(std::shared_ptr<Dovovo6Store> store,
                                                                  ConductorEnvironment environment) {
    auto selectedSettings = [](const Dovovo6State& s) -> std::optional<Dovovo6AudioSettings> {
        auto preset = s.presets.selectedPreset();
        if (!preset) return std::nullopt;
        return preset->renderSettings.audioSettings;
    };
    // The current settings first, then every change of them.
    auto current = std::make_shared<qtr::rx::CurrentValueSubject<std::optional<Dovovo6AudioSettings>>>(
        selectedSettings(store->getState()));
    auto feed = std::make_shared<qtr::rx::Cancellable>(
        store->stateChanged.publisher().sink([weak = std::weak_ptr(current), selectedSettings](const Dovovo6State& s) {
            auto settings = selectedSettings(s);
            if (auto c = weak.lock(); c && settings) c->send(settings);
        }));
    auto settings = current->publisher()
                        .compactMap([current, feed](const std::optional<Dovovo6AudioSettings>& s) { return s; })
                        .removeDuplicates();
    if (!environment.captureDevices) environment.captureDevices = store->captureDeviceDirectory();
    std::weak_ptr<Dovovo6Store> weakStore = store;
    auto finder = [weakStore](const QUuid& id) -> std::optional<PresetLayer> {
        auto s = weakStore.lock();
        return s ? s->nonIsolatedLayer(id) : std::nullopt;
    };
    return create(settings, finder, std::move(environment));
}

namespace {
// Deletes a conductor and then tells whoever waits in release that it is gone, wherever the
// last reference went.
struct ConductorDeleter {
    struct Gone {
        std::mutex mutex;
        std::condition_variable changed;
        bool gone = false;
    };
    std::shared_ptr<Gone> gone = std::make_shared<Gone>();
    void operator()(Audio2ConductorReal* conductor) const {
        delete conductor;
        std::lock_guard lock(gone->mutex);
        gone->gone = true;
        gone->changed.notify_all();
    }
};
}  // namespace

std::shared_ptr<Audio2ConductorReal> Audio2ConductorReal::create(
    qtr::rx::Publisher<Dovovo6AudioSettings> audioSettingsState,
    std::function<std::optional<PresetLayer>(const QUuid&)> layerFinder, ConductorEnvironment environment) {
    auto conductor = std::shared_ptr<Audio2ConductorReal>(
        new Audio2ConductorReal(std::move(layerFinder), std::move(environment)), ConductorDeleter{});
    conductor->construct(std::move(audioSettingsState));
    return conductor;
}

void Audio2ConductorReal::release(std::shared_ptr<Audio2ConductorReal>& conductor) {
    if (!conductor) return;
    const auto* deleter = std::get_deleter<ConductorDeleter>(conductor);
    const auto gone = deleter ? deleter->gone : nullptr;
    const bool onActor = conductor->mixerActor_.isCurrent();
    conductor.reset();
    if (!gone || onActor) return;
    std::unique_lock lock(gone->mutex);
    gone->changed.wait(lock, [&] { return gone->gone; });
}

Audio2ConductorReal::Audio2ConductorReal(std::function<std::optional<PresetLayer>(const QUuid&)> layerFinder,
                                         ConductorEnvironment env)
    : uniqueName_(randomName()), env_(withActors(std::move(env))), mixerActor_(qtr::MixerActor::of(*env_.actors)),
      layerFinder_(std::move(layerFinder)) {
    if (!env_.captureDevices) env_.captureDevices = CaptureDeviceDirectory::none();
    if (!env_.defaultOutputDevice) env_.defaultOutputDevice = [] { return qtr::AudioDevice::defaultOutputDevice(); };
    if (!env_.deviceForUID)
        env_.deviceForUID = [](const std::string& uid) { return qtr::AudioDevice::deviceForCoreAudioUID(uid); };
    if (!env_.soundServerAnswers)
        env_.soundServerAnswers = [] {
            try {
                (void)qtr::CAHALAudioSystemObject().GetNumberAudioDevices();
                return true;
            } catch (...) {
                return false;
            }
        };
    if (!env_.throttleScheduler) {
        static auto* queue = new qtr::SerialQueue("com.qtr.audio2.updateAudioConfigurationQueue");
        env_.throttleScheduler = qtr::rx::executorScheduler(*queue);
    }
    auto& prefs = Preferences::shared();
    useNewSCKitAudioMethod_ = env_.useNewSCKitAudioMethod.value_or(prefs.useNewSCKitAudioMethod());
    // The system's default output until the preset's settings arrive.
    if (auto device = env_.defaultOutputDevice()) {
        currentAudioState_.selectedOutputID = device->deviceUID();
        if (!currentAudioState_.selectedOutputID.empty())
            currentAudioState_.selectedOutput = OutputDeviceRef{currentAudioState_.selectedOutputID, device->deviceName()};
    }
    ablBufferPool_ = std::make_shared<qtr::SimpleABLBufferPool>(poolSizeFor(prefs.defaultABLPoolSize()), true);
    sckitAudioStream_ = env_.makeSharedStream
                            ? env_.makeSharedStream(env_.actors)
                            : std::make_shared<IndependentAudioStreamOwner>(soundServerCaptureFactory(),
                                                                            defaultApplicationResolver(), env_.actors);
    preview_ = qtr::CoreAudioHALOutputNode::make();
    mixer_ = qtr::AU_AudioMixer::make(env_.actors);
    mixer_->setStreamOutputDelegate(this);
    mixer_->setEmitStats(prefs.emitPIDStats());
    configurationRequests_ = std::make_unique<RequestStream>();
    monitoringRequests_ = std::make_unique<RequestStream>();
}

void Audio2ConductorReal::construct(qtr::rx::Publisher<Dovovo6AudioSettings> audioSettingsState) {
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    if (env_.listenForRestarts)
        restartMonitor_ = qtr::CoreAudioRestartMonitor::make(
            std::make_shared<RestartHandlers>(weak), kRestartWaitSeconds,
            env_.restartEnvironment.value_or(qtr::CoreAudioRestartMonitor::systemEnvironment()));
    QTR_LOG_INFO(appLog(), "Audio2Conductor {} is now alive (but not started)", description());
    preview_->setRenderNotificationDelegate(mixer_.get());
    // Nothing is heard or taken yet: the output starts resting.
    preview_->setOutputPaused(true);
    mixer_->setRateControlPaused(true);
    mixer_->setInputsChangedHandler([weak] {
        if (auto self = weak.lock()) self->schedulePreviewRestUpdate();
    });
    cancellables_.insert(ablBufferPool_->takers().sink([weak](const std::size_t&) {
        if (auto self = weak.lock()) self->schedulePreviewRestUpdate();
    }));
    auto& prefs = Preferences::shared();
    cancellables_.insert(boolPublisher(prefs.emitPIDStatsRecord()).sink([weak](bool on) {
        if (auto self = weak.lock()) self->mixer_->setEmitStats(on);
    }));
    startRequestTask(*monitoringRequests_, false);
    startRequestTask(*configurationRequests_, true);
    // Levels are computed while anyone looks at them. Nothing is switched off at first: a
    // conductor starts without metering, and a tool may have turned it on directly.
    auto first = std::make_shared<std::atomic<bool>>(true);
    // The sinks (and the tasks they start) hold the mixer's actor by address: it lives as long
    // as the conductor's factory.
    qtr::SerialQueue* actor = &mixerActor_;
    cancellables_.insert(LevelMetering::holdersPublisher().sink([weak, first, actor](const int& holders) {
        if (first->exchange(false) && holders == 0) return;
        actor->post([weak] {
            // The count when this runs: changes that crossed on their way leave the last word.
            if (auto self = weak.lock()) self->setComputePowerLevelsPerDevice(LevelMetering::holders() > 0);
        });
    }));
    cancellables_.insert(audioSettingsState.sink([weak, actor](const Dovovo6AudioSettings& settings) {
        if (!weak.lock()) return;
        auto apply = [](std::weak_ptr<Audio2ConductorReal> weak, Dovovo6AudioSettings settings) -> qtr::Task<void> {
            if (auto self = weak.lock()) co_await self->setCurrentAudioStateAndChangeOutputDevice(settings);
        };
        qtr::spawn(*actor, apply(weak, settings));
    }));
    cancellables_.insert(LayerAudioSources::shared().changes().publisher().sink([weak, actor](const QUuid& layerID) {
        auto follow = [](std::weak_ptr<Audio2ConductorReal> weak, QUuid layerID) -> qtr::Task<void> {
            if (auto self = weak.lock()) co_await self->followLayerAudioSource(layerID);
        };
        qtr::spawn(*actor, follow(weak, layerID));
    }));
    auto dropPercent = [](std::uint64_t p) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(p, 100)); };
    cancellables_.insert(uintPublisher(prefs.percentageOfAudioFramesToDropRecord()).sink([weak, dropPercent](std::uint64_t p) {
        if (auto self = weak.lock()) self->ablBufferPool_->setTestingPercentageOffFramesToDrop0To100(dropPercent(p));
    }));
    ablBufferPool_->setTestingPercentageOffFramesToDrop0To100(dropPercent(prefs.percentageOfAudioFramesToDrop()));
    auto deviceOf = [](const qtr::Notification& n) -> qtr::AudioDevicePtr {
        const auto* device = std::any_cast<qtr::AudioDevicePtr>(&n.object);
        return device ? *device : nullptr;
    };
    for (const auto& name : {qtr::kAudioDevicesChanged, qtr::kAudioDevicesDefaultOutputChanged})
        deviceWatch_.insert(qtr::NotificationCenter::defaultCenter().addObserver(name, nullptr, [weak](const qtr::Notification&) {
            auto self = weak.lock();
            if (!self || !self->previewWaitsForDevice_.load()) return;
            auto start = [](std::weak_ptr<Audio2ConductorReal> weak) -> qtr::Task<void> {
                if (auto self = weak.lock()) co_await self->startPreviewThatWaited();
            };
            qtr::spawn(self->mixerActor_, start(weak));
        }));
    deviceWatch_.insert(qtr::NotificationCenter::defaultCenter().addObserver(
        qtr::kAudioDriverDeviceGoneDead, nullptr, [weak, deviceOf](const qtr::Notification& n) {
            if (auto self = weak.lock()) self->deviceDied(deviceOf(n));
        }));
    deviceWatch_.insert(qtr::NotificationCenter::defaultCenter().addObserver(
        qtr::kAudioDriverDeviceAliveAgain, nullptr, [weak, deviceOf](const qtr::Notification& n) {
            auto self = weak.lock();
            auto device = deviceOf(n);
            if (!self || !device) return;
            std::lock_guard lock(self->micMutex_);
            self->reportedGone_.erase(device->deviceUID());
        }));
}

Audio2ConductorReal::~Audio2ConductorReal() {
    QTR_LOG_INFO(appLog(), "Audio2Conductor {} is now dead", description());
    deviceWatch_.cancelAll();
    {
        std::lock_guard lock(micMutex_);
        goneChecks_.cancelAll();
    }
    {
        std::lock_guard lock(retryMutex_);
        for (auto& [name, retry] : captureRetries_) retry.timer.cancel();
        captureRetries_.clear();
    }
    cancellables_.cancelAll();
    sckitPowerSubscription_.cancel();
    {
        std::lock_guard lock(configurationRequests_->state->mutex);
        configurationRequests_->state->feed.reset();
        configurationRequests_->state->timer.cancel();
    }
    {
        std::lock_guard lock(monitoringRequests_->state->mutex);
        monitoringRequests_->state->feed.reset();
        monitoringRequests_->state->timer.cancel();
    }
    restartMonitor_.reset();
    previewRestRetry_.cancel();
    mixer_->setInputsChangedHandler(nullptr);
    // Nothing may call into this object once it is gone: the output stops pulling and the
    // mixer forgets its delegate.
    preview_->setRenderNotificationDelegate(nullptr);
    if (preview_->hal()) preview_->tearDown(nullptr);
    mixer_->setStreamOutputDelegate(nullptr);
}

int Audio2ConductorReal::poolSizeFor(double setting) {
    if (!std::isfinite(setting)) return qtr::SimpleABLBufferPool::defaultABLPoolSize.load();
    // Beyond the pool's limits either way: the pool clamps it.
    if (setting >= 1e6) return 1000000;
    if (setting <= -1e6) return -1000000;
    return static_cast<int>(setting);
}

qtr::Task<std::vector<std::string>> Audio2ConductorReal::namesOfBufferProviders() {
    co_await qtr::on(mixerActor_);
    co_return mixer_->getNamesOfBufferProviders();
}

// ---- layer ids ----------------------------------------------------------------------------

void Audio2ConductorReal::insertLayerID(const QUuid& id) {
    std::unique_lock lock(layerIDsMutex_);
    allLayerIDsProducingAudio_.insert(id);
}

void Audio2ConductorReal::removeLayerID(const QUuid& id) {
    std::unique_lock lock(layerIDsMutex_);
    allLayerIDsProducingAudio_.erase(id);
}

bool Audio2ConductorReal::containsLayerID(const QUuid& id) const {
    std::shared_lock lock(layerIDsMutex_);
    return allLayerIDsProducingAudio_.contains(id);
}

std::set<QUuid> Audio2ConductorReal::allLayerIDsProducingAudio() const {
    std::shared_lock lock(layerIDsMutex_);
    return allLayerIDsProducingAudio_;
}

std::vector<PresetLayer> Audio2ConductorReal::layersProducingAudio() const {
    std::vector<PresetLayer> layers;
    for (const auto& id : allLayerIDsProducingAudio())
        if (auto layer = layerFinder_ ? layerFinder_(id) : std::nullopt) layers.push_back(*layer);
    return layers;
}

std::string Audio2ConductorReal::sharedInputName() const {
    return scKitNodeNameBase_ + " " + std::to_string(lastSCKitNodeNumber_.load());
}

std::string Audio2ConductorReal::inputNameFor(const PresetLayer& layer) { return textOf(layer.id); }

// ---- layer inputs -------------------------------------------------------------------------

qtr::Task<bool> Audio2ConductorReal::hasAudioInput(PresetLayer layer) {
    co_await qtr::on(mixerActor_);
    const auto type = layer.layerType();
    std::string name;
    if (type.isSCKit() && !useNewSCKitAudioMethod_) {
        // The shared input is there from the preview's start; a layer has its sound once it
        // contributes to it.
        co_return containsLayerID(layer.id) && mixer_->haveBufferProviderWith(sharedInputName());
    }
    if (type.isSCKit() || type.isAVFDevice()) name = inputNameFor(layer);
    else co_return false;
    co_return mixer_->haveBufferProviderWith(name);
}

qtr::Task<bool> Audio2ConductorReal::layerCanProduceAudio(PresetLayer layer) {
    co_await qtr::on(mixerActor_);
    const auto type = layer.layerType();
    if (type.isSCKit()) {
        if (!useNewSCKitAudioMethod_) co_return true;
        co_return LayerAudioSources::shared().find(layer.id) != nullptr;
    }
    if (type.isAVFDevice()) co_return device::audioDevice(layer.specification.state(), *env_.captureDevices).has_value();
    co_return false;
}

qtr::Task<void> Audio2ConductorReal::addLayerAudio(PresetLayer layer) {
    co_await qtr::on(mixerActor_);
    const auto type = layer.layerType();
    const bool passes =
        type.isSCKit() ||
        (type.isAVFDevice() &&
         device::devicesHaveAudio(device::avDevices(layer.specification.state(), *env_.captureDevices)));
    if (!passes) throw AudioError(AudioError::Case::doesNotProduceAudio, layer.name);
    // A capture layer whose stream does not carry sound yet gets its input once it does.
    if (type.isSCKit() && useNewSCKitAudioMethod_) wantedSCKitLayers_.insert(layer.id);
    if (!co_await layerCanProduceAudio(layer)) co_return;
    co_await qtr::on(mixerActor_);
    if (type.isSCKit()) {
        if (useNewSCKitAudioMethod_) co_await addSCKitAudioPerLayer(layer);
        else addSCKitAudioShared(layer);
    } else {
        co_await addAVFDeviceAudio(layer);
    }
}

qtr::Task<void> Audio2ConductorReal::removeLayerAudio(PresetLayer layer) {
    co_await qtr::on(mixerActor_);
    const auto type = layer.layerType();
    if (type.isAVFDevice()) {
        {
            std::lock_guard lock(micMutex_);
            micInputs_.erase(inputNameFor(layer));
        }
        endCaptureRetry(inputNameFor(layer));
        unmeterDeviceInput(inputNameFor(layer));
        mixer_->removeInputDevice(inputNameFor(layer), true);
        removeLayerID(layer.id);
        refreshDevicesInvolvedInAudio();
    } else if (type.isSCKit()) {
        if (!useNewSCKitAudioMethod_) {
            removeSCKitAudioShared(layer);
        } else {
            wantedSCKitLayers_.erase(layer.id);
            removeLayerID(layer.id);
            const auto name = inputNameFor(layer);
            if (mixer_->haveBufferProviderWith(name)) mixer_->removeInputDevice(name, true);
            refreshDevicesInvolvedInAudio();
        }
    }
}

qtr::Task<void> Audio2ConductorReal::addSCKitAudioPerLayer(PresetLayer layer) {
    auto audio = LayerAudioSources::shared().find(layer.id);
    if (!audio) co_return;
    insertLayerID(layer.id);
    const auto name = inputNameFor(layer);
    if (!mixer_->haveBufferProviderWith(name)) {
        // The layer's own volume and monitoring follow with setVolumeAndMonitoring; until
        // then it is neither heard nor recorded.
        setInputFromSCKitSource(*mixer_, name, audio, qtr::MonitoringOptions::notHeard, 1.0);
        const auto& state = layer.specification.state();
        mixer_->setMonitoringForDevice(name, audio::audioMonitoringOption(state), audio::effectiveAudioVolume(state),
                                       "Set vol for layer: " + layer.name);
        refreshDevicesInvolvedInAudio();
        co_return;
    }
    QTR_LOG_INFO(audioLog(), "Ignored adding scKit audio for: {}, it already exists", layer.name);
    refreshDevicesInvolvedInAudio();
}

qtr::Task<void> Audio2ConductorReal::followLayerAudioSource(QUuid layerID) {
    co_await qtr::on(mixerActor_);
    if (!useNewSCKitAudioMethod_ || !initialized_.load()) co_return;
    if (!wantedSCKitLayers_.contains(layerID)) co_return;
    auto layer = layerFinder_ ? layerFinder_(layerID) : std::nullopt;
    if (!layer) co_return;
    const auto name = inputNameFor(*layer);
    auto audio = LayerAudioSources::shared().find(layerID);
    const bool present = mixer_->haveBufferProviderWith(name);
    if (present && (!audio || !mixer_->haveBufferProviderWith(name, audio.get()))) {
        QTR_LOG_INFO(audioLog(), "The sound source of layer {} changed: its input is made again", layer->name);
        removeLayerID(layerID);
        mixer_->removeInputDevice(name, true);
    }
    if (audio && !mixer_->haveBufferProviderWith(name)) co_await addSCKitAudioPerLayer(*layer);
    refreshDevicesInvolvedInAudio();
}

void Audio2ConductorReal::addSCKitAudioShared(const PresetLayer& layer) {
    insertLayerID(layer.id);
    sendRequest(*configurationRequests_, "_addSCKitAudioToMixer");
    sendRequest(*monitoringRequests_, "_addSCKitAudioToMixer");
    refreshDevicesInvolvedInAudio();
}

void Audio2ConductorReal::removeSCKitAudioShared(const PresetLayer& layer) {
    removeLayerID(layer.id);
    sendRequest(*configurationRequests_, "_removeSCKitAudioFromMixer");
    sendRequest(*monitoringRequests_, "_removeSCKitAudioFromMixer");
    refreshDevicesInvolvedInAudio();
}


qtr::Task<void> Audio2ConductorReal::addSharedSCKitAudioIfNeeded() {
    co_await qtr::on(mixerActor_);
    if (useNewSCKitAudioMethod_) co_return;
    auto source = sckitAudioStream_->audioSource();
    const auto name = sharedInputName();
    const bool exists = mixer_->haveBufferProviderWith(name);
    const bool same = mixer_->haveBufferProviderWith(name, source.get());
    const auto state = currentAudioState();
    if (!exists) {
        setInputFromSCKitSource(*mixer_, name, source, state.sckitMonitoring, state.sckitVolume);
    } else if (!same) {
        mixer_->removeInputDevice(name, true);
        lastSCKitNodeNumber_.fetch_add(1);
        setInputFromSCKitSource(*mixer_, sharedInputName(), source, state.sckitMonitoring, state.sckitVolume);
    }
}

qtr::Task<void> Audio2ConductorReal::setRateOfLayerAudio(QUuid layerID, double rate) {
    co_await qtr::on(mixerActor_);
    const auto name = textOf(layerID);
    if (mixer_->haveBufferProviderWith(name)) mixer_->setRateForInput(name, rate);
}

// ---- volume and monitoring ------------------------------------------------------------------

qtr::Task<void> Audio2ConductorReal::setVolumeAndMonitoring(PresetLayer layer) {
    co_await qtr::on(mixerActor_);
    if (!containsLayerID(layer.id)) co_return;
    const auto& state = layer.specification.state();
    mixer_->setMonitoringForDevice(inputNameFor(layer), audio::audioMonitoringOption(state),
                                   audio::effectiveAudioVolume(state), "Set vol for layer: " + layer.name);
}

qtr::Task<void> Audio2ConductorReal::updateVolumeForSCKitStream() {
    co_await qtr::on(mixerActor_);
    const auto state = currentAudioState();
    mixer_->setMonitoringForDevice(sharedInputName(), state.sckitMonitoring,
                                   state.sckitAudioEnabled ? state.sckitVolume : 0.0, "updateVolumeForSCKitStream");
}

// ---- settings and configuration -----------------------------------------------------------

Dovovo6AudioSettings Audio2ConductorReal::currentAudioState() const {
    std::lock_guard lock(stateMutex_);
    return currentAudioState_;
}

std::optional<std::string> Audio2ConductorReal::lastOutputSwitchError() const {
    std::lock_guard lock(stateMutex_);
    return lastOutputSwitchError_;
}

std::vector<SCKitAudioContributorSpec> Audio2ConductorReal::currentContributedAudio() const {
    std::lock_guard lock(stateMutex_);
    return currentContributedAudio_;
}

std::vector<std::string> Audio2ConductorReal::configurationPassContexts() const {
    std::lock_guard lock(stateMutex_);
    return passContexts_;
}

qtr::Task<void> Audio2ConductorReal::requestAudioConfigurationUpdate(std::string reason) {
    if (useNewSCKitAudioMethod_) co_return;
    sendRequest(*configurationRequests_, reason);
    sendRequest(*monitoringRequests_, reason);
}

qtr::Task<void> Audio2ConductorReal::setCurrentAudioStateAndChangeOutputDevice(Dovovo6AudioSettings state) {
    co_await qtr::on(mixerActor_);
    {
        std::lock_guard lock(stateMutex_);
        currentAudioState_ = state;
    }
    if (!initialized_.load()) co_return;
    auto recordFailure = [this, &state](const std::string& what) {
        const auto name = state.selectedOutput && !state.selectedOutput->description.empty()
                              ? state.selectedOutput->description
                              : std::string("unknown");
        std::lock_guard lock(stateMutex_);
        lastOutputSwitchError_ = "Unable to make " + name + " the output device. " + what;
    };
    try {
        setOutputToDeviceInAudio2State();
    } catch (...) {
        const auto what = conductorErrorText(std::current_exception());
        QTR_LOG_ERROR(appLog(), "Failed to set audio output device: {}", what);
        recordFailure(what);
        co_return;
    }
    auto volumeSet = co_await qtr::attempt([&] { return updateVolumeForSCKitStream(); });
    if (!volumeSet)
        QTR_LOG_ERROR(appLog(), "Failed to set volume for SCKit stream: {}", conductorErrorText(volumeSet.error()));
    refreshDevicesInvolvedInAudio();
    auto added = co_await qtr::attempt([&] { return addSharedSCKitAudioIfNeeded(); });
    if (!added) {
        const auto what = conductorErrorText(added.error());
        QTR_LOG_ERROR(appLog(), "Failed to set audio output device: {}", what);
        recordFailure(what);
    }
}

qtr::Task<void> Audio2ConductorReal::updateSCKitAudioStream(std::string context) {
    co_await qtr::on(mixerActor_);
    if (useNewSCKitAudioMethod_) co_return;
    auto layers = layersProducingAudio();
    std::vector<SCKitAudioContributorSpec> contributions;
    for (const auto& layer : layers) contributions.push_back(layer.audioContribution());
    {
        std::lock_guard lock(stateMutex_);
        currentContributedAudio_ = contributions;
        passContexts_.push_back(context);
    }
    QTR_LOG_INFO(monitoringLog(), "Updating SCKitAudioStream with {} contributors. Context: {}", layers.size(), context);
    co_await sckitAudioStream_->update(layers);
}

qtr::Task<void> Audio2ConductorReal::runLevelMonitoringPass() {
    co_await qtr::on(mixerActor_);
    levelMonitoringPasses_.fetch_add(1);
    if (computePowerLevelsPerDevice_.load()) {
        if (useNewSCKitAudioMethod_) co_return;
        auto& monitor = sckitAudioStream_->peakPowerLevel();
        monitor.start(0.1f);
        std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
        sckitPowerSubscription_.cancel();
        sckitPowerSubscription_ = monitor.peakPower.publisher().sink([weak](float p) {
            auto self = weak.lock();
            if (!self || std::isnan(p)) return;
            const float level =
                qtr::AudioPower::Power::decibelsToLinear0To1(qtr::AudioPower::Power::powerToDecibels(p));
            Audio2ConductorAudioLevels::shared().setSCKitGlobal(qtr::AudioLevel(level, false));
            self->streamOutputPowerUpdated(p);
        });
    } else {
        if (!useNewSCKitAudioMethod_) sckitAudioStream_->peakPowerLevel().stop();
        sckitPowerSubscription_.cancel();
        Audio2ConductorAudioLevels::shared().setSCKitGlobal(minimumLevel());
    }
}

void Audio2ConductorReal::setComputePowerLevelsPerDevice(bool on) {
    if (computePowerLevelsPerDevice_.exchange(on) == on) return;
    mixer_->setComputePowerLevels(on);
    // Levels shown want the devices' small hand-over back (see updateIoBlocks).
    schedulePreviewRestUpdate();
    if (!on) {
        auto& levels = Audio2ConductorAudioLevels::shared();
        levels.setOverallAudioLevel(minimumLevel());
        levels.setSCKitGlobal(minimumLevel());
        levels.removeAllDeviceLevels();
    }
    auto apply = [](std::weak_ptr<Audio2ConductorReal> weak) -> qtr::Task<void> {
        if (auto self = weak.lock()) co_await self->updateComputationOfPowerLevels(self->computePowerLevelsPerDevice());
    };
    qtr::spawn(mixerActor_, apply(weak_from_this()));
}

qtr::Task<void> Audio2ConductorReal::updateComputationOfPowerLevels(bool enabled) {
    co_await qtr::on(mixerActor_);
    auto& levels = Audio2ConductorAudioLevels::shared();
    mixer_->setComputePowerLevelsForStreamOutput(enabled);
    if (enabled) {
        levels.setDelegate(weak_from_this());
        startStreamOutputMeter();
    } else {
        stopStreamOutputMeter();
        levels.clearDelegate();
        levels.setOverallAudioLevel(minimumLevel());
        levels.setSCKitGlobal(minimumLevel());
        levels.removeAllDeviceLevels();
    }
    sendRequest(*monitoringRequests_,
                std::string("updateComputationOfPowerLevels(enabled: ") + (enabled ? "true" : "false") + ")");
}

}  // namespace dovovo

namespace dovovo {

// ---- preview output -----------------------------------------------------------------------

qtr::AudioDevicePtr Audio2ConductorReal::resolveOutput(const std::optional<OutputDeviceRef>& ref) const {
    if (!ref || ref->uid.empty()) return nullptr;
    return env_.deviceForUID(ref->uid);
}

qtr::Task<void> Audio2ConductorReal::startAudioPreview() {
    co_await qtr::on(mixerActor_);
    QTR_LOG_INFO(audioLog(), "Initializing the mixing graph to output: {}", outputFormat().fullFormat(false, true));
    mixer_->initialize(outputFormat());
    try {
        startMonitorPreview();
    } catch (const StartError& e) {
        // The sound server may list its devices later (it answered after the start-up wait).
        if (e.kind() == StartError::Case::noOutputDevice) previewWaitsForDevice_.store(true);
        throw;
    }
    previewWaitsForDevice_.store(false);
    co_await addSharedSCKitAudioIfNeeded();
    co_await qtr::on(mixerActor_);
    refreshDevicesInvolvedInAudio();
    initialized_.store(true);
}

qtr::Task<void> Audio2ConductorReal::startPreviewThatWaited() {
    co_await qtr::on(mixerActor_);
    if (!previewWaitsForDevice_.load() || initialized_.load() || !mixer_->initialized()) co_return;
    try {
        startMonitorPreview();
    } catch (const std::exception& e) {
        QTR_LOG_DEBUG(audioLog(), "The preview still cannot start: {}", e.what());
        co_return;
    }
    previewWaitsForDevice_.store(false);
    QTR_LOG_INFO(audioLog(), "The preview started once the sound server listed an output device");
    auto added = co_await qtr::attempt([&] { return addSharedSCKitAudioIfNeeded(); });
    if (!added) QTR_LOG_ERROR(appLog(), "Failed to add the shared application sound: {}", conductorErrorText(added.error()));
    co_await qtr::on(mixerActor_);
    refreshDevicesInvolvedInAudio();
    initialized_.store(true);
}

void Audio2ConductorReal::startMonitorPreview() {
    qtr::MixerActor::run(mixerActor_, [&] {
        auto device = resolveOutput(currentAudioState().selectedOutput);
        if (!device) device = env_.defaultOutputDevice();
        if (!device) throw StartError(StartError::Case::noOutputDevice);
        qtr::QTRError error;
        // A node keeps its unit from the last set-up: the connection to the (new) monitor
        // mixer is made again on a fresh unit.
        if (preview_->hal()) preview_->tearDown(nullptr);
        if (!preview_->setupOutputFormat(outputFormat(), device, nullptr, &error))
            throw qtr::QTRException("Audio2Conductor", error.localizedDescription());
        preview_->hal()->hal()->setBlockQuanta(ioBlockQuanta_.load());
        if (preview_->hal()->audioUnit()->makeConnection(0, mixer_->monitorMixer().audioUnit(), 0) != 0)
            throw qtr::QTRException("Audio2Conductor", "Cannot connect the monitor mix to the preview output");
        if (!preview_->start(&error)) throw qtr::QTRException("Audio2Conductor", error.localizedDescription());
        QTR_LOG_INFO(audioLog(), "Preview to device: {} ... started", device->deviceDescriptionAndID());
    });
}

void Audio2ConductorReal::stopAudioPreview() {
    qtr::MixerActor::run(mixerActor_, [&] {
        if (!preview_->hal()) return;
        qtr::QTRError error;
        if (!preview_->stop(&error)) throw qtr::QTRException("Audio2Conductor", error.localizedDescription());
        if (!preview_->tearDown(&error)) throw qtr::QTRException("Audio2Conductor", error.localizedDescription());
    });
}

void Audio2ConductorReal::tearDownGraph() {
    qtr::MixerActor::run(mixerActor_, [&] {
        std::vector<std::string> metered;
        for (const auto& [name, metering] : inputMeterings_) metered.push_back(name);
        for (const auto& name : metered) unmeterDeviceInput(name);
        mixer_->cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit();
        stopAudioPreview();
        initialized_.store(false);
    });
}

qtr::Task<void> Audio2ConductorReal::restartAudioPreview() {
    co_await qtr::on(mixerActor_);
    if (initialized_.load()) tearDownGraph();
    co_await startAudioPreview();
}

void Audio2ConductorReal::setOutputToDeviceInAudio2State() {
    qtr::MixerActor::run(mixerActor_, [&] {
        const auto selected = currentAudioState().selectedOutput;
        if (!selected) return;
        auto device = resolveOutput(selected);
        if (!device) throw qtr::AudioErrors(qtr::AudioErrors::cannotFindPreviewDevice);
        auto current = preview_->currentOutputDevice();
        if (current && (current == device || current->deviceUID() == device->deviceUID())) return;
        QTR_LOG_INFO(audioLog(), "Setting output device onto preview: {}", device->deviceDescriptionAndID());
        qtr::QTRError error;
        if (!preview_->setNewOutputDevice(device, &error))
            throw qtr::QTRException("Audio2Conductor", error.localizedDescription());
    });
}

qtr::AudioDevicePtr Audio2ConductorReal::previewDevice() const {
    return qtr::MixerActor::run(mixerActor_, [&] { return preview_->currentOutputDevice(); });
}

std::vector<qtr::AudioDevicePtr> Audio2ConductorReal::devicesInvolvedInAudio() const {
    std::vector<qtr::AudioDevicePtr> devices;
    if (auto output = resolveOutput(currentAudioState().selectedOutput)) devices.push_back(output);
    for (const auto& layer : layersProducingAudio()) {
        const auto& state = layer.specification.state();
        const auto type = layer.layerType();
        std::optional<CaptureDeviceInfo> capture;
        auto lookup = [this](const std::optional<std::string>& id) { return env_.captureDevices->deviceFor(id); };
        auto asImage = [&] {
            auto main = lookup(device::avDeviceID(state));
            if (main && main->hasAudio) return main;
            return lookup(device::secondaryAvDeviceID(state));
        };
        if (type.isAVFDevice()) {
            auto main = lookup(device::avDeviceID(state));
            if (main && (main->hasVideo || main->hasMuxed)) {
                capture = asImage();
            } else {
                auto secondary = lookup(device::secondaryAvDeviceID(state));
                const bool anyAudio = (main && main->hasAudio) || (secondary && secondary->hasAudio);
                if (anyAudio) capture = main;
            }
        } else if (type.isSCKit() || type.kindOfCase() == LayerType::Case::image) {
            capture = asImage();
        } else if (type.kindOfCase() == LayerType::Case::keypress && state.parameter("keypressComposeOntoCanvas") == std::optional<std::string>("true")) {
            capture = asImage();
        }
        if (!capture) continue;
        if (auto d = env_.deviceForUID(capture->uniqueID)) devices.push_back(d);
    }
    return devices;
}

void Audio2ConductorReal::refreshDevicesInvolvedInAudio() {
    std::weak_ptr<Audio2ConductorReal> weak = weak_from_this();
    mixerActor_.post([weak] {
        auto self = weak.lock();
        if (!self) return;
        auto devices = self->devicesInvolvedInAudio();
        std::lock_guard lock(self->devicesMutex_);
        self->allDevicesInvolvedInAudio_ = std::move(devices);
    });
}

std::vector<qtr::AudioDevicePtr> Audio2ConductorReal::allDevicesInvolvedInAudio() const {
    std::lock_guard lock(devicesMutex_);
    return allDevicesInvolvedInAudio_;
}

}  // namespace dovovo
