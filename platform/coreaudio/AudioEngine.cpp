#include "platform/coreaudio/AudioEngine.h"

#include <cstdio>
#include <cstring>

#include "platform/coreaudio/HALUnit.h"
#include "platform/audio/IoStream.h"

namespace qtr::platform::au {

namespace {

bool usableFormat(const AudioStreamDescription& f) {
    return f.isFloat32() && f.isNonInterleaved() && f.channelsPerFrame > 0 && f.channelsPerFrame <= 256 &&
           f.sampleRate > 0 && std::isfinite(f.sampleRate);
}

void setSizes(AudioBufferList* list, std::uint32_t frames) {
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) list->buffers[i].dataByteSize = frames * sizeof(float);
}

void zero(AudioBufferList* list, std::uint32_t frames) {
    if (!list) return;
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i) {
        auto& b = list->buffers[i];
        if (!b.data) continue;
        const std::size_t bytes = std::min<std::size_t>(b.dataByteSize ? b.dataByteSize : frames * sizeof(float),
                                                        frames * sizeof(float));
        std::memset(b.data, 0, bytes);
    }
}

}  // namespace

std::string ConnectionPoint::description() const {
    return "<AVAudioConnectionPoint: node " + (node ? node->description() : std::string("(null)")) +
           ", bus " + std::to_string(bus) + ">";
}

// ---- FormatStage ----

FormatStage::~FormatStage() { release(); }

OSStatus FormatStage::prepare(const AudioStreamDescription& from, const AudioStreamDescription& to,
                              std::uint32_t maxFrames, Pull pull, void* context) {
    release();
    pull_ = pull;
    context_ = context;
    if (from == to) return ca::kNoErr;
    auto converter = std::make_unique<ConverterUnit>("Engine Converter");
    OSStatus status = converter->setStreamFormat(kScopeInput, 0, from);
    if (status == ca::kNoErr) status = converter->setStreamFormat(kScopeOutput, 0, to);
    if (status == ca::kNoErr) status = converter->setMaximumFramesPerSlice(maxFrames);
    if (status == ca::kNoErr) status = converter->setRenderCallback(0, &FormatStage::converterInput, this);
    if (status == ca::kNoErr) status = converter->initialize();
    if (status != ca::kNoErr) return status;
    converter_ = std::move(converter);
    return ca::kNoErr;
}

void FormatStage::release() {
    if (converter_) converter_->uninitialize();
    converter_.reset();
    pull_ = nullptr;
}

void FormatStage::reset() {
    if (converter_) converter_->reset();
}

OSStatus FormatStage::converterInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t,
                                     std::uint32_t frames, AudioBufferList* data) {
    auto* self = static_cast<FormatStage*>(refCon);
    setSizes(data, frames);
    return self->pull_(self->context_, flags, *time, frames, data);
}

OSStatus FormatStage::render(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t frames,
                             AudioBufferList* out) {
    setSizes(out, frames);
    if (!pull_) {
        zero(out, frames);
        return ca::kNoErr;
    }
    if (!converter_) return pull_(context_, flags, time, frames, out);
    RenderActionFlags local = 0;
    const OSStatus status = converter_->render(flags ? flags : &local, &time, 0, frames, out);
    if (status != ca::kNoErr) zero(out, frames);
    return status;
}

// ---- EngineNode ----

EngineNode::EngineNode(std::string className, std::uint32_t inputs, std::uint32_t outputs)
    : outputFormats_(outputs), outputConnections_(outputs), className_(std::move(className)) {
    for (std::uint32_t i = 0; i < inputs; ++i) {
        auto in = std::make_unique<Input>();
        in->owner = this;
        in->bus = i;
        inputs_.push_back(std::move(in));
    }
}

EngineNode::~EngineNode() = default;

std::string EngineNode::description() const {
    char text[64];
    std::snprintf(text, sizeof text, "<%p>", static_cast<const void*>(this));
    return className_ + text;
}

std::optional<AudioStreamDescription> EngineNode::inputFormat(std::uint32_t bus) const {
    if (bus >= inputs_.size() || !inputs_[bus]->source) return std::nullopt;
    return inputs_[bus]->format;
}

std::optional<AudioStreamDescription> EngineNode::outputFormat(std::uint32_t bus) const {
    if (bus < outputFormats_.size() && outputFormats_[bus]) return outputFormats_[bus];
    return defaultOutputFormat(bus);
}

void EngineNode::reset() {}

OSStatus EngineNode::prepare(std::uint32_t) { return ca::kNoErr; }

OSStatus EngineNode::acceptInput(std::uint32_t, const AudioStreamDescription&) { return ca::kNoErr; }

std::uint32_t EngineNode::nextAvailableInputBus() const {
    for (std::uint32_t i = 0; i < inputs_.size(); ++i)
        if (!inputs_[i]->source) return i;
    return static_cast<std::uint32_t>(inputs_.size());
}

OSStatus EngineNode::pullInput(std::uint32_t bus, RenderActionFlags* flags, const AudioTimeStamp& time,
                               std::uint32_t frames, AudioBufferList* out) {
    setSizes(out, frames);
    if (bus >= inputs_.size() || !inputs_[bus]->source) {
        zero(out, frames);
        if (flags) *flags |= ca::kRenderActionOutputIsSilence;
        return ca::kNoErr;
    }
    const Input& in = *inputs_[bus];
    return in.source->renderOutput(flags, time, in.sourceBus, frames, out);
}

OSStatus EngineNode::pullInputThunk(void* context, RenderActionFlags* flags, const AudioTimeStamp& time,
                                    std::uint32_t frames, AudioBufferList* out) {
    auto* in = static_cast<Input*>(context);
    return in->owner->pullInput(in->bus, flags, time, frames, out);
}

// ---- SourceNode ----

SourceNode::SourceNode(RenderBlock block, std::optional<AudioStreamDescription> renderFormat, std::string className)
    : EngineNode(std::move(className), 0, 1), block_(std::move(block)), renderFormat_(renderFormat) {}

SourceNode::~SourceNode() = default;

std::optional<AudioStreamDescription> SourceNode::renderFormat() const {
    if (renderFormat_) return renderFormat_;
    return outputFormat(0);
}

void SourceNode::reset() { stage_.reset(); }

OSStatus SourceNode::prepare(std::uint32_t maxFrames) {
    // The connection's format wins over whatever the node would answer on its own.
    const auto out = !outputFormats_.empty() && outputFormats_[0] ? outputFormats_[0] : outputFormat(0);
    const auto in = renderFormat();
    if (!out || !in) {
        stage_.release();
        return ca::kNoErr;  // not connected and no format of its own: nothing to render
    }
    preparedRenderFormat_ = *in;
    return stage_.prepare(*in, *out, maxFrames, &SourceNode::callBlock, this);
}

OSStatus SourceNode::callBlock(void* context, RenderActionFlags* flags, const AudioTimeStamp& time,
                               std::uint32_t frames, AudioBufferList* out) {
    auto* self = static_cast<SourceNode*>(context);
    setSizes(out, frames);
    bool silence = false;
    OSStatus status = self->block_ ? self->block_(silence, time, frames, out) : kErrNoConnection;
    self->renders_.fetch_add(1, std::memory_order_relaxed);
    if (status != ca::kNoErr) {
        // Whatever the block left in the buffers is not audio.
        self->failedRenders_.fetch_add(1, std::memory_order_relaxed);
        silence = true;
    }
    if (silence) {
        setSizes(out, frames);
        zero(out, frames);
        if (flags) *flags |= ca::kRenderActionOutputIsSilence;
    }
    return ca::kNoErr;
}

OSStatus SourceNode::renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t, std::uint32_t frames,
                                  AudioBufferList* out) {
    return stage_.render(flags, time, frames, out);
}

// ---- UnitNode ----

UnitNode::UnitNode(AudioUnitBase* unit, std::string className) : EngineNode(std::move(className), 0, 0), unit_(unit) {}

std::uint32_t UnitNode::numberOfInputs() const { return unit_ ? unit_->elementCount(kScopeInput) : 0; }

std::uint32_t UnitNode::numberOfOutputs() const { return unit_ ? unit_->elementCount(kScopeOutput) : 0; }

std::optional<AudioStreamDescription> UnitNode::inputFormat(std::uint32_t bus) const {
    if (!unit_) return std::nullopt;
    AudioStreamDescription f;
    if (unit_->streamFormat(kScopeInput, bus, f) != ca::kNoErr || f.channelsPerFrame == 0) return std::nullopt;
    return f;
}

std::optional<AudioStreamDescription> UnitNode::outputFormat(std::uint32_t bus) const {
    if (!unit_) return std::nullopt;
    AudioStreamDescription f;
    if (unit_->streamFormat(kScopeOutput, bus, f) != ca::kNoErr || f.channelsPerFrame == 0) return std::nullopt;
    return f;
}

void UnitNode::reset() {
    if (unit_) unit_->reset();
}

OSStatus UnitNode::prepare(std::uint32_t) {
    // The unit's owner initialises it once its buses are set; an attempt here that fails
    // leaves it rendering nothing rather than failing the whole graph.
    if (unit_ && !unit_->isInitialized()) unit_->initialize();
    return ca::kNoErr;
}

OSStatus UnitNode::acceptInput(std::uint32_t bus, const AudioStreamDescription& format) {
    if (!unit_) return kErrInvalidUnit;
    OSStatus status = unit_->setStreamFormat(kScopeInput, bus, format);
    if (status != ca::kNoErr) return status;
    return unit_->setRenderCallback(bus, &UnitNode::unitInput, inputs_[bus].get());
}

void UnitNode::inputDisconnected(std::uint32_t bus) {
    if (unit_ && bus < unit_->elementCount(kScopeInput)) unit_->setRenderCallback(bus, nullptr, nullptr);
}

OSStatus UnitNode::unitInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t,
                             std::uint32_t frames, AudioBufferList* data) {
    return pullInputThunk(refCon, flags, *time, frames, data);
}

OSStatus UnitNode::renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t bus,
                                std::uint32_t frames, AudioBufferList* out) {
    setSizes(out, frames);
    RenderActionFlags local = 0;
    const OSStatus status = unit_->render(flags ? flags : &local, &time, bus, frames, out);
    if (status != ca::kNoErr) zero(out, frames);
    return status;
}

// ---- MixerNode ----

MixerNode::MixerNode() : EngineNode("AVAudioMixerNode", 0, 1) {}

std::optional<AudioStreamDescription> MixerNode::defaultOutputFormat(std::uint32_t) const {
    return AudioStreamDescription::float32(48000, 2);
}

void MixerNode::reset() {
    for (auto& s : stages_)
        if (s) s->reset();
}

OSStatus MixerNode::prepare(std::uint32_t maxFrames) {
    release();
    const auto out = outputFormat(0);
    if (!out) return kErrFormatNotSupported;
    scratch_ = ca::AudioBufferListStorage(*out, maxFrames);
    stages_.resize(inputs_.size());
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        if (!inputs_[i]->source) continue;
        auto stage = std::make_unique<FormatStage>();
        if (OSStatus status = stage->prepare(inputs_[i]->format, *out, maxFrames, &EngineNode::pullInputThunk,
                                             inputs_[i].get());
            status != ca::kNoErr)
            return status;
        stages_[i] = std::move(stage);
    }
    return ca::kNoErr;
}

void MixerNode::release() { stages_.clear(); }

OSStatus MixerNode::renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t, std::uint32_t frames,
                                 AudioBufferList* out) {
    setSizes(out, frames);
    zero(out, frames);
    AudioBufferList* scratch = scratch_.list();
    if (!scratch || frames > scratch_.capacityFrames()) return kErrTooManyFramesToProcess;
    bool heard = false;
    for (std::size_t i = 0; i < stages_.size() && i < inputs_.size(); ++i) {
        if (!stages_[i] || !inputs_[i]->source) continue;
        RenderActionFlags inFlags = 0;
        if (stages_[i]->render(&inFlags, time, frames, scratch) != ca::kNoErr) continue;
        heard = true;
        const std::uint32_t n = std::min(out->numberBuffers, scratch->numberBuffers);
        for (std::uint32_t c = 0; c < n; ++c) {
            float* dst = static_cast<float*>(out->buffers[c].data);
            const float* src = static_cast<const float*>(scratch->buffers[c].data);
            if (!dst || !src) continue;
            for (std::uint32_t f = 0; f < frames; ++f) dst[f] += src[f];
        }
    }
    const float volume = volume_.load(std::memory_order_relaxed);
    if (volume != 1.0f) {
        for (std::uint32_t c = 0; c < out->numberBuffers; ++c) {
            float* dst = static_cast<float*>(out->buffers[c].data);
            if (dst)
                for (std::uint32_t f = 0; f < frames; ++f) dst[f] *= volume;
        }
    }
    if (!heard && flags) *flags |= ca::kRenderActionOutputIsSilence;
    return ca::kNoErr;
}

// ---- OutputNode ----

OutputNode::OutputNode() : EngineNode("AVAudioOutputNode", 1, 1) {}

OutputNode::~OutputNode() {
    if (hal_) {
        hal_->stop();
        hal_->removePropertyListener(kPropOutputIsRunning, &OutputNode::halRunningChanged, this);
    }
}

HALUnit* OutputNode::hardwareUnit() const { return hal_.get(); }

OSStatus OutputNode::setDevice(std::uint32_t deviceID, const std::string& uid, const AudioStreamDescription& deviceFormat) {
    if (!usableFormat(deviceFormat)) return kErrFormatNotSupported;
    deviceID_ = deviceID;
    deviceUID_ = uid;
    deviceFormat_ = deviceFormat;
    return ca::kNoErr;
}

std::string OutputNode::deviceUID() const { return deviceUID_; }

std::optional<AudioStreamDescription> OutputNode::outputFormat(std::uint32_t bus) const {
    if (bus != 0) return std::nullopt;
    auto* e = engine();
    if (e && e->isInManualRenderingMode()) return e->manualRenderingFormat();
    return deviceFormat_;
}

OSStatus OutputNode::prepare(std::uint32_t maxFrames) {
    stage_.release();
    auto* e = engine();
    const auto in = inputFormat(0);
    if (!in) return ca::kNoErr;  // nothing connected: silence
    if (e && e->isInManualRenderingMode())
        return stage_.prepare(*in, e->manualRenderingFormat(), maxFrames, &EngineNode::pullInputThunk, inputs_[0].get());
    return stage_.prepare(*in, *in, maxFrames, &EngineNode::pullInputThunk, inputs_[0].get());
}

OSStatus OutputNode::renderOutput(RenderActionFlags* flags, const AudioTimeStamp& time, std::uint32_t, std::uint32_t frames,
                                  AudioBufferList* out) {
    if (!inputs_[0]->source) {
        setSizes(out, frames);
        zero(out, frames);
        if (flags) *flags |= ca::kRenderActionOutputIsSilence;
        return ca::kNoErr;
    }
    return stage_.render(flags, time, frames, out);
}

OSStatus OutputNode::halInput(void* refCon, RenderActionFlags* flags, const AudioTimeStamp* time, std::uint32_t,
                              std::uint32_t frames, AudioBufferList* data) {
    auto* self = static_cast<OutputNode*>(refCon);
    AudioEngine* e = self->engine();
    setSizes(data, frames);
    if (!e) {
        zero(data, frames);
        return ca::kNoErr;
    }
    std::unique_lock lock(e->structure_, std::try_to_lock);
    if (!lock.owns_lock() || !e->running_.load(std::memory_order_acquire)) {
        zero(data, frames);
        if (flags) *flags |= ca::kRenderActionOutputIsSilence;
        return ca::kNoErr;
    }
    const OSStatus status = self->renderOutput(flags, *time, 0, frames, data);
    if (status != ca::kNoErr) zero(data, frames);
    return ca::kNoErr;
}

void OutputNode::halRunningChanged(void* userData, AudioUnitBase* unit, AudioUnitPropertyID, AudioUnitScope,
                                   AudioUnitElement) {
    auto* self = static_cast<OutputNode*>(userData);
    AudioEngine* e = self->engine();
    if (!e || unit->isRunning()) return;
    // The stream stopped on its own: the device went, the stream failed or the server left.
    if (e->running_.load() && !e->stopRequested_.load()) {
        e->running_.store(false);
        e->postConfigurationChange();
    }
}

// ---- AudioEngine ----

AudioEngine::AudioEngine() : output_(std::make_shared<OutputNode>()) {
    output_->engine_.store(this);
    nodes_.push_back(output_);
}

AudioEngine::~AudioEngine() {
    stop();
    std::lock_guard lock(structure_);
    releaseLocked();
    for (auto& node : nodes_) {
        for (std::uint32_t b = 0; b < node->inputs_.size(); ++b) {
            if (node->inputs_[b]->source) node->inputDisconnected(b);
            node->inputs_[b]->source = nullptr;
        }
        for (auto& list : node->outputConnections_) list.clear();
        node->engine_.store(nullptr);
    }
}

void AudioEngine::attach(const std::shared_ptr<EngineNode>& node) {
    if (!node) return;
    std::lock_guard lock(structure_);
    if (node->engine_.load() == this) return;
    node->engine_.store(this);
    nodes_.push_back(node);
}

EngineNode* AudioEngine::findLocked(const EngineNode& node) const {
    for (auto& n : nodes_)
        if (n.get() == &node) return n.get();
    return nullptr;
}

bool AudioEngine::isAttached(const EngineNode& node) const {
    std::lock_guard lock(structure_);
    return findLocked(node) != nullptr;
}

std::vector<EngineNode*> AudioEngine::attachedNodes() const {
    std::lock_guard lock(structure_);
    std::vector<EngineNode*> out;
    for (auto& n : nodes_) out.push_back(n.get());
    return out;
}

void AudioEngine::detach(EngineNode& node) {
    std::shared_ptr<EngineNode> keep;  // released after the lock
    {
        std::lock_guard lock(structure_);
        if (!findLocked(node) || &node == output_.get() || &node == mainMixer_.get()) return;
        for (std::uint32_t b = 0; b < node.inputs_.size(); ++b) disconnectInputLocked(node, b);
        for (auto& list : node.outputConnections_) {
            auto copy = list;
            for (auto& point : copy) disconnectInputLocked(*point.node, point.bus);
        }
        node.release();
        node.engine_.store(nullptr);
        for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
            if (it->get() == &node) {
                keep = *it;
                nodes_.erase(it);
                break;
            }
        }
        if (prepared_.load()) prepareLocked();
    }
}

void AudioEngine::disconnectInputLocked(EngineNode& node, std::uint32_t bus) {
    if (bus >= node.inputs_.size()) return;
    auto& in = *node.inputs_[bus];
    if (!in.source) return;
    auto& list = in.source->outputConnections_[in.sourceBus];
    std::erase_if(list, [&](const ConnectionPoint& p) { return p.node == &node && p.bus == bus; });
    if (list.empty()) in.source->outputFormats_[in.sourceBus].reset();
    in.source = nullptr;
    node.inputDisconnected(bus);
}

OSStatus AudioEngine::connect(EngineNode& source, EngineNode& destination, std::uint32_t sourceBus,
                              std::uint32_t destinationBus, std::optional<AudioStreamDescription> format) {
    std::lock_guard lock(structure_);
    if (!findLocked(source) || !findLocked(destination) || &source == &destination) return kErrInvalidElement;
    if (sourceBus >= source.numberOfOutputs()) return kErrInvalidElement;
    if (source.outputFormats_.size() <= sourceBus) {
        source.outputFormats_.resize(sourceBus + 1);
        source.outputConnections_.resize(sourceBus + 1);
    }
    if (!destination.growsInputs() && destinationBus >= destination.numberOfInputs()) return kErrInvalidElement;
    if (!format && &destination == output_.get()) format = output_->outputFormat(0);
    if (!format) format = source.outputFormat(sourceBus);
    if (!format || !usableFormat(*format)) return kErrFormatNotSupported;

    disconnectInputLocked(destination, destinationBus);
    while (destination.inputs_.size() <= destinationBus) {
        auto in = std::make_unique<EngineNode::Input>();
        in->owner = &destination;
        in->bus = static_cast<std::uint32_t>(destination.inputs_.size());
        destination.inputs_.push_back(std::move(in));
    }
    // A source bus already leading elsewhere keeps its format: every branch gets it.
    if (source.outputFormats_[sourceBus] && !source.outputConnections_[sourceBus].empty() &&
        !(*source.outputFormats_[sourceBus] == *format))
        return kErrFormatNotSupported;
    if (OSStatus status = destination.acceptInput(destinationBus, *format); status != ca::kNoErr) return status;
    auto& in = *destination.inputs_[destinationBus];
    in.source = &source;
    in.sourceBus = sourceBus;
    in.format = *format;
    source.outputFormats_[sourceBus] = *format;
    source.outputConnections_[sourceBus].push_back({&destination, destinationBus});
    if (prepared_.load()) return prepareLocked();
    return ca::kNoErr;
}

OSStatus AudioEngine::connect(EngineNode& source, EngineNode& destination, std::optional<AudioStreamDescription> format) {
    std::uint32_t bus = 0;
    {
        std::lock_guard lock(structure_);
        bus = destination.growsInputs() ? destination.nextAvailableInputBus() : 0;
    }
    return connect(source, destination, 0, bus, format);
}

void AudioEngine::disconnectNodeInput(EngineNode& node) {
    std::lock_guard lock(structure_);
    if (!findLocked(node)) return;
    for (std::uint32_t b = 0; b < node.inputs_.size(); ++b) disconnectInputLocked(node, b);
    if (prepared_.load()) prepareLocked();
}

void AudioEngine::disconnectNodeInput(EngineNode& node, std::uint32_t bus) {
    std::lock_guard lock(structure_);
    if (!findLocked(node)) return;
    disconnectInputLocked(node, bus);
    if (prepared_.load()) prepareLocked();
}

void AudioEngine::disconnectNodeOutput(EngineNode& node) {
    std::lock_guard lock(structure_);
    if (!findLocked(node)) return;
    for (auto& list : node.outputConnections_) {
        auto copy = list;
        for (auto& point : copy) disconnectInputLocked(*point.node, point.bus);
    }
    if (prepared_.load()) prepareLocked();
}

std::vector<ConnectionPoint> AudioEngine::outputConnectionPoints(const EngineNode& node, std::uint32_t bus) const {
    std::lock_guard lock(structure_);
    if (!findLocked(node) || bus >= node.outputConnections_.size()) return {};
    return node.outputConnections_[bus];
}

std::optional<ConnectionPoint> AudioEngine::inputConnectionPoint(const EngineNode& node, std::uint32_t bus) const noexcept {
    std::lock_guard lock(structure_);
    if (!findLocked(node) || bus >= node.inputs_.size() || !node.inputs_[bus]->source) return std::nullopt;
    return ConnectionPoint{node.inputs_[bus]->source, node.inputs_[bus]->sourceBus};
}

MixerNode& AudioEngine::mainMixerNode() { return *mainMixerNodePtr(); }

std::shared_ptr<MixerNode> AudioEngine::mainMixerNodePtr() {
    std::lock_guard lock(structure_);
    if (!mainMixer_) {
        mainMixer_ = std::make_shared<MixerNode>();
        mainMixer_->engine_.store(this);
        nodes_.push_back(mainMixer_);
    }
    return mainMixer_;
}

OSStatus AudioEngine::enableManualRenderingMode(const AudioStreamDescription& format, std::uint32_t maximumFrameCount) {
    std::lock_guard lock(structure_);
    if (running_.load()) return kErrCannotDoInCurrentContext;
    if (!usableFormat(format)) return kErrFormatNotSupported;
    if (maximumFrameCount == 0 || maximumFrameCount > kRealtimeMaximumFrames) return kErrInvalidPropertyValue;
    releaseLocked();
    manualFormat_ = format;
    manualMaxFrames_.store(maximumFrameCount);
    manual_.store(true);
    if (output_->hal_) {
        output_->hal_->removePropertyListener(kPropOutputIsRunning, &OutputNode::halRunningChanged, output_.get());
        output_->hal_.reset();
    }
    return ca::kNoErr;
}

void AudioEngine::disableManualRenderingMode() {
    std::lock_guard lock(structure_);
    if (running_.load()) return;
    releaseLocked();
    manual_.store(false);
    manualMaxFrames_.store(0);
}

AudioStreamDescription AudioEngine::manualRenderingFormat() const { return manualFormat_; }

OSStatus AudioEngine::prepareLocked() {
    const std::uint32_t maxFrames = manual_.load() ? manualMaxFrames_.load() : kRealtimeMaximumFrames;
    for (auto& node : nodes_) {
        if (OSStatus status = node->prepare(maxFrames); status != ca::kNoErr) {
            prepared_.store(false);
            return status;
        }
    }
    prepared_.store(true);
    return ca::kNoErr;
}

void AudioEngine::releaseLocked() {
    for (auto& node : nodes_) node->release();
    prepared_.store(false);
}

void AudioEngine::prepare() {
    std::lock_guard lock(structure_);
    prepareLocked();
}

OSStatus AudioEngine::start() {
    std::lock_guard lock(structure_);
    if (running_.load()) return ca::kNoErr;
    if (OSStatus status = prepareLocked(); status != ca::kNoErr) return status;
    stopRequested_.store(false);
    if (!manual_.load()) {
        auto& out = *output_;
        if (!out.deviceFormat_ || !out.inputFormat(0)) return kErrNoConnection;
        if (!out.hal_) {
            out.hal_ = std::make_unique<HALUnit>("Engine Output");
            out.hal_->addPropertyListener(kPropOutputIsRunning, &OutputNode::halRunningChanged, &out);
        }
        HALUnit& hal = *out.hal_;
        hal.stop();
        hal.uninitialize();
        OSStatus status = hal.setCurrentDevice(out.deviceID_, out.deviceUID_, AudioStreamDescription{}, *out.deviceFormat_);
        if (status == ca::kNoErr) status = hal.setStreamFormat(kScopeInput, 0, *out.inputFormat(0));
        if (status == ca::kNoErr) status = hal.setMaximumFramesPerSlice(kRealtimeMaximumFrames);
        if (status == ca::kNoErr) status = hal.setRenderCallback(0, &OutputNode::halInput, &out);
        if (status == ca::kNoErr) status = hal.initialize();
        running_.store(true);
        if (status == ca::kNoErr) status = hal.start();
        if (status != ca::kNoErr) {
            running_.store(false);
            return status;
        }
        return ca::kNoErr;
    }
    running_.store(true);
    return ca::kNoErr;
}

void AudioEngine::stop() {
    stopRequested_.store(true);
    std::lock_guard lock(structure_);
    if (output_->hal_) output_->hal_->stop();
    running_.store(false);
}

void AudioEngine::reset() {
    std::lock_guard lock(structure_);
    for (auto& node : nodes_) node->reset();
    sampleTime_ = 0;
}

ManualRenderingStatus AudioEngine::renderManually(std::uint32_t frames, AudioBufferList* list, OSStatus* error) noexcept {
    if (error) *error = ca::kNoErr;
    if (!list) {
        if (error) *error = ca::kParamErr;
        return ManualRenderingStatus::error;
    }
    auto fail = [&](ManualRenderingStatus s, OSStatus code) {
        setSizes(list, frames);
        zero(list, frames);
        if (error) *error = code;
        return s;
    };
    if (!manual_.load(std::memory_order_acquire) || !running_.load(std::memory_order_acquire))
        return fail(ManualRenderingStatus::error, kErrCannotDoInCurrentContext);
    if (frames > manualMaxFrames_.load(std::memory_order_relaxed))
        return fail(ManualRenderingStatus::error, kErrTooManyFramesToProcess);
    std::unique_lock lock(structure_, std::try_to_lock);
    if (!lock.owns_lock() || !prepared_.load(std::memory_order_relaxed))
        return fail(ManualRenderingStatus::cannotDoInCurrentContext, kErrCannotDoInCurrentContext);
    if (list->numberBuffers < manualFormat_.channelsPerFrame) return fail(ManualRenderingStatus::error, ca::kParamErr);
    AudioTimeStamp time;
    time.sampleTime = sampleTime_;
    time.hostTime = io::monotonicNanoseconds();
    time.flags = ca::kTimeStampSampleTimeValid | ca::kTimeStampHostTimeValid;
    RenderActionFlags flags = 0;
    const OSStatus status = output_->renderOutput(&flags, time, 0, frames, list);
    sampleTime_ += frames;
    manualRenders_.fetch_add(1, std::memory_order_relaxed);
    if (status != ca::kNoErr) return fail(ManualRenderingStatus::error, status);
    return ManualRenderingStatus::success;
}

std::uint64_t AudioEngine::addConfigurationChangeObserver(ConfigurationObserver observer) {
    std::lock_guard lock(observersMutex_);
    const auto token = nextObserver_++;
    observers_.emplace_back(token, std::move(observer));
    return token;
}

void AudioEngine::removeConfigurationChangeObserver(std::uint64_t token) {
    std::lock_guard lock(observersMutex_);
    std::erase_if(observers_, [&](const auto& p) { return p.first == token; });
}

std::size_t AudioEngine::configurationObserverCount() const {
    std::lock_guard lock(observersMutex_);
    return observers_.size();
}

void AudioEngine::postConfigurationChange() {
    std::vector<ConfigurationObserver> copy;
    {
        std::lock_guard lock(observersMutex_);
        for (auto& [token, observer] : observers_) copy.push_back(observer);
    }
    for (auto& observer : copy)
        if (observer) observer();
}

}  // namespace qtr::platform::au
