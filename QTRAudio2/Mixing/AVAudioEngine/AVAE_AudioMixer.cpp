#include "QTRAudio2/Mixing/AVAudioEngine/AVAE_AudioMixer.h"

#include <QUuid>

#include <algorithm>
#include <cstdio>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Extensions/FormatExtensions.h"
#include "QTRAudio2/Extensions/MatrixMixerVolumes.h"
#include "QTRAudio2/Visualization/AudioUnitDiagram.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/ActorFactory.h"
#include "QTRShared2/Runtime/MainQueue.h"
#include "platform/coreaudio/MatrixMixerUnit.h"

namespace qtr {

namespace {

constexpr std::uint32_t selector(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

// An input's format with a layout: inputs that bring none get the standard layout of their
// channel count, so the volume step can map them.
AVAudioFormat withLayout(const AVAudioFormat& format) {
    if (format.channelLayout()) return format;
    auto layout = createUsingCustomLayout(format.channelCount(), DefaultChannelOptionStandardLayouts);
    if (auto f = AVAudioFormat::standardFormat(format.sampleRate(), layout)) return *f;
    throw AudioErrors(AudioErrors::noLayoutInFormat);
}

}  // namespace

std::shared_ptr<AVAE_AudioMixer> AVAE_AudioMixer::make(std::shared_ptr<ActorFactory> actors) {
    return std::shared_ptr<AVAE_AudioMixer>(new AVAE_AudioMixer(std::move(actors)));
}

AVAE_AudioMixer::AVAE_AudioMixer(std::shared_ptr<ActorFactory> actors)
    : actors_(ActorFactory::keptOrDefault(std::move(actors))), actor_(MixerActor::of(*actors_)),
      engine_(std::make_shared<AVAudioEngine>()),
      uuid_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()) {}

AVAE_AudioMixer::~AVAE_AudioMixer() {
    stopListening();
    for (auto& [name, record] : bufferProviders_)
        if (auto device = std::dynamic_pointer_cast<DeviceTracking>(record)) device->captureNode().stopCapture();
    engine_->stop();
}

std::optional<AVAudioFormat> AVAE_AudioMixer::outputFormat() const {
    std::lock_guard lock(formatMutex_);
    return outputFormat_;
}

std::vector<std::pair<std::string, AVAE_MixerInputTrackingPtr>> AVAE_AudioMixer::bufferProviders() const {
    return MixerActor::run(actor_, [&] { return bufferProviders_; });
}

std::vector<std::pair<std::string, AVAE_MixerInputTrackingPtr>>::iterator AVAE_AudioMixer::find(const std::string& name) {
    return std::find_if(bufferProviders_.begin(), bufferProviders_.end(), [&](const auto& p) { return p.first == name; });
}

bool AVAE_AudioMixer::bufferProviderExistsFor(const std::string& name) const {
    return MixerActor::run(actor_, [&] {
        return std::any_of(bufferProviders_.begin(), bufferProviders_.end(), [&](const auto& p) { return p.first == name; });
    });
}

void AVAE_AudioMixer::resetBuffersFor(const std::string& name) {
    MixerActor::run(actor_, [&] {
        auto it = find(name);
        if (it == bufferProviders_.end()) return;
        if (auto* fed = it->second->externallyFedNode())
            if (fed->buffer()) fed->buffer()->reset();
    });
}

void AVAE_AudioMixer::enableManualRenderMode(const AVAudioFormat& format) {
    engine_->stop();
    engine_->enableManualRendering(format, AVAudioUnit::kMaximumFramesToRender);
    QTR_LOG_INFO(Shared2::audio(), "Enabled manual render mode for the input AVAudioEngine. Expecting to output: {}",
                 engine_->manualRenderingFormat().complexFormat());
    inManualMode_ = true;
}

void AVAE_AudioMixer::initialize(const AVAudioFormat& outputFormat) {
    MixerActor::run(actor_, [&] {
        {
            std::lock_guard lock(formatMutex_);
            outputFormat_ = outputFormat;
        }
        if (inManualMode_) enableManualRenderMode(outputFormat);
        auto unit = std::make_shared<AVAudioUnit>(std::make_unique<platform::au::MatrixMixerUnit>("Matrix Mixer"));
        engine_->attach(unit);
        matrixMixerNode_ = unit;
        unit->matrixMixer_setup(outputFormat);
        QTR_LOG_INFO(Shared2::audio(), "Set engine output format to be explicitly: {}", outputFormat.complexFormat());
        engine_->connectAndThrow(*unit, engine_->mainMixerNode(), 0, 0, outputFormat);
        engine_->connectAndThrow(engine_->mainMixerNode(), engine_->outputNode(), 0, 0, outputFormat);
        initialized_.store(true);
        engine_->startAndThrow();
        reconnectUpstreamOfMixer();
        listenForChangesToAudioDevices();
    });
}

void AVAE_AudioMixer::addNodeUsingFactory(const std::string& name,
                                          const std::function<bool(const AVAE_MixerInputTracking&)>& isEqualTo,
                                          const std::function<AVAE_MixerInputTrackingPtr()>& factory) {
    MixerActor::run(actor_, [&] {
        if (!initialized_.load()) {
            QTR_LOG_INFO(Shared2::audio(), "Request to add {} ignored - engine not initialized", name);
            return;
        }
        if (auto it = find(name); it != bufferProviders_.end()) {
            if (isEqualTo(*it->second)) {
                QTR_LOG_INFO(Shared2::audio(), "IGNORING: {} for name: {}. Same thing. Already got it.",
                             it->second->labelForGraphNode(), name);
                return;
            }
            removeInputOnActor(name, true);
        }
        auto record = factory();
        bufferProviders_.emplace_back(name, record);
        auto format = outputFormatOf(*record->audioNode, 0);
        QTR_LOG_INFO(Shared2::audio(), "Added new input {} using node: {}, OF: {} [marking need for reconnection]", name,
                     record->labelForGraphNode(), format ? format->complexFormat() : std::string("none"));
        reconnectUpstreamOfMixer();
    });
}

void AVAE_AudioMixer::addSourceNode(const std::string& name, const std::shared_ptr<AVAudioSourceNode>& node) {
    if (!initialized_.load() || !node) return;
    addNodeUsingFactory(name, [](const AVAE_MixerInputTracking&) { return false; }, [&]() -> AVAE_MixerInputTrackingPtr {
        auto format = outputFormatOf(*node, 0);
        if (!format) throw AudioErrors(AudioErrors::cannotGetFormatForInput);
        return std::make_shared<AVAE_MixerInputTracking>(name, withLayout(*format), node);
    });
}

void AVAE_AudioMixer::addSineWave(const std::string& name, float) {
    if (!initialized_.load()) return;
    const auto out = outputFormat();
    if (!out) throw AudioErrors(AudioErrors::noOutputFormatSetup);
    addNodeUsingFactory(name, [](const AVAE_MixerInputTracking&) { return false; }, [&]() -> AVAE_MixerInputTrackingPtr {
        auto generator = std::make_shared<ToneGenerator>(48000.0f, 440.0f, false);
        auto oneChannel = AVAudioFormat::withCommonFormat(out->commonFormat(), out->sampleRate(), 1, out->isInterleaved());
        if (!oneChannel) throw AudioErrors(AudioErrors::cannotCreateFormat);
        auto node = std::make_shared<AVAudioSourceNode>(
            [generator](bool& silence, const ca::AudioTimeStamp&, std::uint32_t frames, ca::AudioBufferList* abl) {
                silence = false;
                return generator->moreDataPlease(frames, abl);
            },
            generator->format().streamDescription());
        return std::make_shared<AVAE_MixerInputTracking>(name + " (sine wave)", withLayout(*oneChannel), node);
    });
}

void AVAE_AudioMixer::setAVFInputDevice(const std::string& name, const CaptureDevice& device,
                                        std::optional<MonitoringOptions>, std::optional<double>,
                                        std::optional<rx::Publisher<bool>>) {
    if (!initialized_.load()) {
        QTR_LOG_INFO(Shared2::audio(), "Not initialized; ignored");
        return;
    }
    const auto out = outputFormat();
    addNodeUsingFactory(name, [](const AVAE_MixerInputTracking&) { return false; }, [&]() -> AVAE_MixerInputTrackingPtr {
        auto node = std::make_shared<AVAE_AVCaptureDeviceInputNode>(device, out->sampleRate(), 0, true);
        return std::make_shared<DeviceTracking>(name, device, node);
    });
}

void AVAE_AudioMixer::removeProviderLocked(const AVAE_MixerInputTrackingPtr& provider) {
    QTR_LOG_INFO(Shared2::audio(), "Removing {} from graph", provider->name);
    if (auto device = std::dynamic_pointer_cast<DeviceTracking>(provider)) device->captureNode().stopCapture();
    engine_->disconnectNodeInput(*provider->audioNode);
    engine_->disconnectNodeOutput(*provider->audioNode);
    engine_->detach(*provider->audioNode);
}

void AVAE_AudioMixer::removeInputOnActor(const std::string& name, bool reconnect) {
    auto it = find(name);
    if (it == bufferProviders_.end()) return;
    auto record = it->second;
    bufferProviders_.erase(it);
    if (!initialized_.load()) return;
    removeProviderLocked(record);
    if (reconnect) reconnectUpstreamOfMixer();
}

void AVAE_AudioMixer::removeInputDevice(const std::string& name, bool reconnect) {
    MixerActor::run(actor_, [&] { removeInputOnActor(name, reconnect); });
}

void AVAE_AudioMixer::reconnectUpstreamOfMixer() {
    MixerActor::run(actor_, [&] {
        if (!matrixMixerNode_) throw AudioErrors(AudioErrors::noAudioUnit);
        if (initialized_.load() && engine_->isRunning()) engine_->stop();
        matrixMixerNode_->wrapAUAndThrow([](platform::au::AudioUnitBase* u) { return u->uninitialize(); });
        // One input bus per input: input k is connected to bus k.
        matrixMixerNode_->matrixMixer_Prop_SetInputBusCount(std::max<long>(1, static_cast<long>(bufferProviders_.size())));
        long counter = 0;
        for (auto& [name, record] : bufferProviders_) {
            auto& node = *record->audioNode;
            if (node.engine() != engine_.get()) {
                QTR_LOG_INFO(Shared2::audio(), "Attaching node {} to engine", node.description());
                if (auto* other = node.engine()) other->detach(node);
                engine_->attach(record->audioNode);
            }
            engine_->connectAndThrow(node, *matrixMixerNode_, 0, static_cast<std::uint32_t>(counter), record->format);
            auto busFormat = inputFormatOf(*matrixMixerNode_, static_cast<std::uint32_t>(counter));
            QTR_LOG_INFO(Shared2::audio(), "Connected {} mixer input bus {} with format: {}. Mixer in/bus:{} is: {}", name,
                         counter, record->format.complexFormat(), counter,
                         busFormat ? busFormat->fullFormat(false, true) : std::string("none"));
            ++counter;
        }
        applyMasterVolumesToMatrixMixer();
        lastMaxInputBusNumber_.store(counter);
        if (initialized_.load() && !engine_->isRunning()) engine_->startAndThrow();
        // Microphones record only while they are connected.
        for (auto& [name, record] : bufferProviders_)
            if (auto device = std::dynamic_pointer_cast<DeviceTracking>(record)) device->captureNode().startCapture();
    });
}

void AVAE_AudioMixer::applyMasterVolumesToMatrixMixer() {
    MixerActor::run(actor_, [&] {
        const ca::OSStatus status = matrixMixerNode_->audioUnit()->initialize();
        if (status != 0)
            QTR_LOG_ERROR(Shared2::audio(), "Error applying volumes (cannot initialize the matrix mixer): {}",
                          AudioErrors::status(status).what());
        try {
            applyMasterVolumesThrowing();
        } catch (const std::exception& e) {
            QTR_LOG_ERROR(Shared2::audio(), "Error applying volumes: {}", e.what());
        }
    });
}

void AVAE_AudioMixer::applyMasterVolumesThrowing() {
    const auto out = outputFormat();
    if (!out) throw AudioErrors(AudioErrors::noOutputFormatSetup);
    std::uint32_t offset = 0;
    for (auto& [name, record] : bufferProviders_) {
        const auto& layout = record->format.channelLayout();
        if (!layout) throw AudioErrors(AudioErrors::noLayoutInFormat);
        matrixMixerNode_->matrixMixer_ApplyVolumeLayout(layout, offset);
        offset += layout->channelCount();
    }
    auto set = [&](platform::au::AudioUnitScope scope, std::uint32_t element) {
        matrixMixerNode_->wrapAUAndThrow([&](platform::au::AudioUnitBase* u) {
            return u->setParameter(platform::au::kMatrixMixerParamVolume, scope, element, 1.0f);
        });
    };
    for (std::uint32_t i = 0; i < offset; ++i) set(platform::au::kScopeInput, i);
    for (std::uint32_t j = 0; j < out->channelCount(); ++j) set(platform::au::kScopeOutput, j);
    set(platform::au::kScopeGlobal, platform::au::kMatrixMasterElement);
}

void AVAE_AudioMixer::reset() {
    MixerActor::run(actor_, [&] {
        engine_->stop();
        for (auto& [name, record] : bufferProviders_) record->audioNode->reset();
        applyMasterVolumesToMatrixMixer();
        engine_->startAndThrow();
    });
}

void AVAE_AudioMixer::cleanUpRemoveAllInputAndStopAssumeYoureGoingToReinit() {
    MixerActor::run(actor_, [&] {
        for (auto& [name, record] : bufferProviders_) removeProviderLocked(record);
        bufferProviders_.clear();
        engine_->stop();
    });
    stopListening();
}

// ---- device changes ----

void AVAE_AudioMixer::listenForChangesToAudioDevices() {
    // One listener however often the mixer is initialised.
    stopListening();
    std::weak_ptr<AVAE_AudioMixer> weak = weak_from_this();
    listenerToken_ = AudioDevice::addGlobalListenerForProperties(
        std::vector<std::uint32_t>{selector("sfmt"), selector("ltnc"), selector("nsrt"), selector("diff")},
        [weak](const AudioDevicePtr& device, std::uint32_t property) {
            if (auto self = weak.lock()) self->devicePropertyChanged(device, property);
        });
}

void AVAE_AudioMixer::stopListening() {
    if (listenerToken_) AudioDevice::removeGlobalListenerForToken(listenerToken_);
    listenerToken_.reset();
}

void AVAE_AudioMixer::devicePropertyChanged(const AudioDevicePtr& device, std::uint32_t property) {
    // A burst on one device is handled once, 0.1 s after its last change; another device's
    // changes keep their own timer.
    const std::string key = device ? device->deviceUID() : std::string();
    std::shared_ptr<Debouncer> debouncer;
    {
        std::lock_guard lock(formatMutex_);
        auto& slot = propertyChangeDebouncers_[key];
        if (!slot) slot = Debouncer::debouncerWithName("com.qtr.propertychange", 0.1);
        debouncer = slot;
    }
    std::weak_ptr<AVAE_AudioMixer> weak = weak_from_this();
    debouncer->debounce([weak, device, property] {
        if (auto self = weak.lock()) self->reactToDevicesChanged(device, property);
    });
}

void AVAE_AudioMixer::reactToDevicesChanged(const AudioDevicePtr& device, std::uint32_t property) {
    if (!device) {
        QTR_LOG_INFO(Shared2::audio(), "Change to property {} ignored; because not associated with any known AudioDevice",
                     property);
        return;
    }
    const std::string uid = device->deviceUID();
    if (uid.empty()) return;
    std::vector<std::pair<std::string, CaptureDevice>> affected;
    for (auto& [name, record] : bufferProviders()) {
        auto tracking = std::dynamic_pointer_cast<DeviceTracking>(record);
        if (tracking && tracking->device.uniqueID == uid) affected.emplace_back(name, tracking->device);
    }
    std::weak_ptr<AVAE_AudioMixer> weak = weak_from_this();
    for (auto& [name, capture] : affected) {
        actor_.async([weak, name = name, capture = capture] {
            if (auto self = weak.lock()) self->reactToInputDeviceChange(name, capture);
        });
    }
}

void AVAE_AudioMixer::reactToInputDeviceChange(const std::string& name, const CaptureDevice& device) {
    deviceRebuilds_.fetch_add(1);
    QTR_LOG_INFO(Shared2::audio(), "Device {} changed; fixing audio graph", device.localizedName);
    try {
        removeInputDevice(name, true);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(Shared2::audio(), "Could not re-setup device {}, could not remove old '{}' device: got error: {}", name,
                      name, e.what());
    }
    try {
        setAVFInputDevice(name, device, std::nullopt, std::nullopt, std::nullopt);
    } catch (const std::exception& e) {
        QTR_LOG_ERROR(Shared2::audio(), "Could not re-setup device {}, got error: {}", name, e.what());
    }
}

// ---- diagram ----

GraphNodePtr AVAE_AudioMixer::addToGraph(AudioMixingGraph& amg) {
    if (!initialized_.load()) return nullptr;
    addEngineToGraph(amg, *engine_);
    if (matrixMixerNode_) {
        if (auto node = amg[qtr::identifierForGraphNode(*matrixMixerNode_)]) {
            try {
                MatrixMixerVolumes volumes(matrixMixerNode_);
                node->label = volumes.describeMatrixMixerVolumes(false);
                amg.addNode(node);
            } catch (const std::exception& e) {
                std::printf("Cant describe MM, %s\n", e.what());
            }
        }
    }
    for (auto& [name, record] : bufferProviders()) {
        auto node = amg[qtr::identifierForGraphNode(*record->audioNode)];
        auto* fed = record->externallyFedNode();
        if (!node || !fed || !fed->buffer()) continue;
        std::vector<std::string> lines{name};
        auto ringLines = RingBufferGraphAddition(*fed->buffer()).addToNode(*node);
        lines.insert(lines.end(), ringLines.begin(), ringLines.end());
        auto* capture = dynamic_cast<AVAE_AVCaptureDeviceInputNode*>(fed);
        if (capture) lines.push_back(std::string("AVF Session Running: ") + (capture->isRunning() ? "true" : "false"));
        if (fed->computeAveragePower.load()) {
            if (capture) lines.push_back("Input(Store) Power: " + std::to_string(capture->averageStorePower.load()));
            lines.push_back("Output(Fetch) Power: " + std::to_string(fed->averageFetchPower.load()));
        }
        node->addTo(&GraphNode::label, lines, "\n");
        const auto fill = fed->buffer()->numberOfFramesInBufferMA();
        if (fill == 0 || fill > static_cast<std::int64_t>(fed->buffer()->capacityInFrames() * 0.8))
            node->alarmColor = AudioMixingGraph::kErrorColor;
        amg.setNode(node->identifier, node);
        amg.addNode(node);
    }
    if (auto out = amg[qtr::identifierForGraphNode(engine_->outputNode())]) {
        out->addTo(&GraphNode::label, {inManualMode_ ? "(manual mode)" : "(direct -> output)"}, "\n");
        amg.addNode(out);
    }
    return nullptr;
}

}  // namespace qtr
