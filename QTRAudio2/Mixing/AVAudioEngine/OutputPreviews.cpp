#include "QTRAudio2/Mixing/AVAudioEngine/OutputPreviews.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "QTRAudio2/Extensions/AudioDeviceExtensions.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Visualization/AudioUnitDiagram.h"
#include "QTRShared2/LoggingBridge/Logging.h"
#include "QTRShared2/Runtime/MainQueue.h"

namespace qtr {

namespace {

void zeroBuffer(AVAudioPCMBuffer& buffer) {
    auto* list = buffer.mutableAudioBufferList();
    for (std::uint32_t i = 0; i < list->numberBuffers; ++i)
        if (list->buffers[i].data)
            std::memset(list->buffers[i].data, 0, static_cast<std::size_t>(buffer.frameCapacity()) * sizeof(float));
}

std::string deviceText(const AudioDevicePtr& device) { return device ? device->description() : std::string("nil"); }

}  // namespace

const std::string& kHALDevicePerformedAReset() {
    static const std::string name = "kHALDevicePerformedAReset";
    return name;
}

// ---- the shared render step ----

std::int64_t ManualRenderStep::doManualRenderToGetInputAudio(AbstractManualRendering& owner, AVAudioEngine* engine,
                                                              std::uint32_t wantedFramesOnPreview) noexcept {
    AVAudioPCMBuffer* buffer = owner.previewPCMBuffer.get();
    if (!buffer) return 0;
    const std::uint32_t capacity = buffer->frameCapacity();
    const std::uint32_t n = std::min(capacity, wantedFramesOnPreview);
    buffer->setFrameLength(capacity);
    ca::OSStatus error = 0;
    const ca::OSStatus result = engine ? engine->renderManually(n, buffer->mutableAudioBufferList(), &error) : -1;
    if (result == 0) {
        buffer->setFrameLength(n);
        return n;
    }
    // Whatever the buffer held is not this cycle's audio.
    zeroBuffer(*buffer);
    failures_.fetch_add(1, std::memory_order_relaxed);
    lastFrames_.store(n, std::memory_order_relaxed);
    lastResult_.store(result, std::memory_order_relaxed);
    lastStatus_.store(error, std::memory_order_relaxed);
    return n;
}

std::optional<std::string> ManualRenderStep::failureReport() const {
    const auto count = failures_.load();
    if (count == 0) return std::nullopt;
    return "Failed to render " + std::to_string(lastFrames_.load()) +
           " frames from inputs into our temporary preview buffer: " + std::to_string(lastResult_.load()) +
           ". Status: " + std::to_string(lastStatus_.load()) + " (" + std::to_string(count) + " times)";
}

// ---- engine-based preview ----

std::shared_ptr<AVEngineBasedOutputPreview> AVEngineBasedOutputPreview::make() {
    auto preview = std::shared_ptr<AVEngineBasedOutputPreview>(new AVEngineBasedOutputPreview());
    preview->addEngineChangeObserver();
    return preview;
}

AVEngineBasedOutputPreview::AVEngineBasedOutputPreview() : outputEngine_(std::make_shared<AVAudioEngine>()) {}

AVEngineBasedOutputPreview::~AVEngineBasedOutputPreview() {
    removeEngineChangeObserver();
    if (outputEngine_) outputEngine_->stop();
}

std::shared_ptr<AVAudioEngine> AVEngineBasedOutputPreview::outputEngine() const { return outputEngine_; }

void AVEngineBasedOutputPreview::addEngineChangeObserver() {
    std::weak_ptr<AVEngineBasedOutputPreview> weak = weak_from_this();
    observerToken_ = outputEngine_->addConfigurationChangeObserver([weak] {
        mainQueue().post([weak] {
            if (auto self = weak.lock()) self->performFullEngineReset();
        });
    });
}

void AVEngineBasedOutputPreview::removeEngineChangeObserver() {
    if (outputEngine_ && observerToken_) outputEngine_->removeConfigurationChangeObserver(observerToken_);
    observerToken_ = 0;
}

void AVEngineBasedOutputPreview::setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine, const AudioDevicePtr& toDevice) {
    if (!fromEngine || !fromEngine->isInManualRenderingMode()) throw AudioErrors(AudioErrors::noOutputFormatSetup);
    device = toDevice;
    fromEngine_ = fromEngine;
    renderFormat = fromEngine->manualRenderingFormat();
    auto buffer = AVAudioPCMBuffer::make(renderFormat, fromEngine->manualRenderingMaximumFrameCount());
    if (!buffer) throw AudioErrors(AudioErrors::cannotCreateBufferForInputs);
    std::printf("Preview buffer is: PCM buffer of %u frames, using format: %s, with frame length: %u\n",
                buffer->frameCapacity(), renderFormat.complexFormat().c_str(), buffer->frameLength());
    previewPCMBuffer = buffer;
    hasBeenSetup_.store(true);
}

ca::OSStatus AVEngineBasedOutputPreview::renderCycle(bool& silence, std::uint32_t frames, ca::AudioBufferList* out) noexcept {
    stats.setNumFramesRequested(frames);
    stats.incrementAudioRenderCallCount();
    const auto failuresBefore = step_.failures();
    const std::int64_t rendered = step_.doManualRenderToGetInputAudio(*this, fromEngine_.get(), frames);
    const bool failed = step_.failures() != failuresBefore;
    AVAudioPCMBuffer* buffer = previewPCMBuffer.get();
    // Every channel of the preview buffer reaches the device; beyond what was rendered, and
    // after a failed render, the device hears silence.
    for (std::uint32_t c = 0; c < out->numberBuffers; ++c) {
        auto* dst = static_cast<float*>(out->buffers[c].data);
        if (!dst) continue;
        std::uint32_t copied = 0;
        if (!failed && buffer && c < buffer->floatChannelData().size() && rendered > 0) {
            copied = static_cast<std::uint32_t>(std::min<std::int64_t>(rendered, frames));
            std::memcpy(dst, buffer->floatChannelData()[c], copied * sizeof(float));
        }
        if (copied < frames) std::memset(dst + copied, 0, (frames - copied) * sizeof(float));
    }
    if (failed) silence = true;
    if (rendered > 0 && !failed) stats.markAudioCallSuccess();
    stats.setNumCopiedBuffers(rendered);
    return 0;
}

void AVEngineBasedOutputPreview::startPreview() {
    if (!previewPCMBuffer) throw AudioErrors(AudioErrors::cannotCreateBufferForInputs);
    std::weak_ptr<AVEngineBasedOutputPreview> weak = weak_from_this();
    const auto format = previewPCMBuffer->format();
    bufferSourceNode_ = std::make_shared<AVAudioSourceNode>(
        [weak](bool& silence, const ca::AudioTimeStamp&, std::uint32_t frames, ca::AudioBufferList* out) -> ca::OSStatus {
            auto self = weak.lock();
            if (!self) return 0;
            return self->renderCycle(silence, frames, out);
        },
        format.streamDescription());
    outputEngine_->attach(bufferSourceNode_);
    outputEngine_->connectAndThrow(*bufferSourceNode_, outputEngine_->mainMixerNode(), 0, 0, format);
    std::printf("Setup to preview the data to: %s, graph using format: %s\n", deviceText(device).c_str(),
                format.complexFormat().c_str());
    if (!device) return;
    const std::uint32_t channels = std::max(1u, device->playbackChannelCount());
    const double rate = device->nominalSampleRate() > 0 ? device->nominalSampleRate() : format.sampleRate();
    const ca::OSStatus status = outputEngine_->outputNode().setDevice(device->deviceID(), device->deviceUID(),
                                                                      ca::AudioStreamDescription::float32(rate, channels));
    if (status != 0) {
        QTR_LOG_ERROR(Shared2::audio(), "Failed to set output device on output engine: {}", status);
        return;
    }
    std::printf("Setup output node to point deviceUID: %s\n", deviceText(device).c_str());
    outputEngine_->connectAndThrow(outputEngine_->mainMixerNode(), outputEngine_->outputNode(), 0, 0, std::nullopt);
    outputEngine_->prepare();
    outputEngine_->startAndThrow();
}

void AVEngineBasedOutputPreview::performFullEngineReset() noexcept {
    removeEngineChangeObserver();
    std::printf("RESETTING PREVIEW ENGINE\n");
    resets_.fetch_add(1);
    try {
        outputEngine_->stop();
        outputEngine_->reset();
        stats.reset();
        outputEngine_ = std::make_shared<AVAudioEngine>();
        bufferSourceNode_.reset();
        if (fromEngine_) {
            setupPreview(fromEngine_, device);
            startPreview();
        }
    } catch (const std::exception& e) {
        std::printf("Failed to restart engine: %s\n", e.what());
    }
    addEngineChangeObserver();
}

GraphNodePtr AVEngineBasedOutputPreview::addToGraph(AudioMixingGraph& amg) {
    if (!hasBeenSetup_.load()) {
        auto node = std::make_shared<GraphNode>("notSetup");
        node->label = "Preview Not Setup";
        node->stateColor = AudioMixingGraph::kWarningColor;
        amg.registerNode(node);
        return node;
    }
    const std::string deviceName = device ? device->deviceName() : std::string();
    if (deviceName.empty()) {
        auto node = std::make_shared<GraphNode>("noOutput");
        node->label = "NO OUTPUT DEVICE";
        node->stateColor = AudioMixingGraph::kErrorColor;
        amg.registerNode(node);
        return node;
    }
    auto sourceOutput = fromEngine_ ? amg[identifierForGraphNode(fromEngine_->outputNode())] : nullptr;
    if (!sourceOutput) return nullptr;
    addEngineToGraph(amg, *outputEngine_);
    auto bufferNode = createBufferGraphNode(amg, "Output Preview AVEngine", *previewPCMBuffer, stats);
    amg.audioConnectNodes(*sourceOutput, fromEngine_->manualRenderingFormat(), *bufferNode, renderFormat,
                          AudioMixingGraph::kStyleDashed, 0, 0);
    if (!bufferSourceNode_) return sourceOutput;
    auto sourceNode = amg[identifierForGraphNode(*bufferSourceNode_)];
    auto outNode = amg[identifierForGraphNode(outputEngine_->outputNode())];
    if (!sourceNode || !outNode) return sourceOutput;
    amg.audioConnectNodes(*bufferNode, renderFormat, *sourceNode, outputFormatOf(*bufferSourceNode_, 0),
                          AudioMixingGraph::kStyleSolid, 0, 0);
    auto deviceNode = std::make_shared<GraphNode>(deviceName);
    QTRError error;
    auto deviceFormat = deviceOutputFormatWithDefaultLayout(*device, DefaultChannelOptionStandardLayouts, &error);
    auto outFormat = outputFormatOf(outputEngine_->outputNode(), 0);
    if (deviceFormat && outFormat)
        amg.audioConnectNodes(*outNode, *outFormat, *deviceNode, deviceFormat, AudioMixingGraph::kStyleSolid, 0, 0);
    else
        std::printf("Could not get device output format: %s - graph will be broken -> the output node\n",
                    error.localizedDescription().c_str());
    amg.registerNode(deviceNode);
    return sourceOutput;
}

// ---- statistics ----

void SynchronizerStats::reset() {
    AudioStats::reset();
    numberOfMediaRequests.store(0);
    numberOfEnqueues.store(0);
}

// ---- queued player ----

QueuedSampleBufferPlayer::QueuedSampleBufferPlayer(std::uint32_t readyMarkFrames) : mark_(readyMarkFrames) {}

QueuedSampleBufferPlayer::~QueuedSampleBufferPlayer() {
    quit_.store(true);
    if (pump_.joinable()) pump_.join();
    std::unique_ptr<platform::io::Stream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(stream_);
    }
    if (stream) stream->stop();
}

void QueuedSampleBufferPlayer::setRate(double rate) { playRate_.store(rate); }

bool QueuedSampleBufferPlayer::isReadyForMoreMediaData() const {
    std::lock_guard lock(mutex_);
    if (status_.load() == Status::failed) return false;
    return !ring_ || ring_->framesAvailable() < mark_;
}

std::optional<std::string> QueuedSampleBufferPlayer::error() const {
    std::lock_guard lock(mutex_);
    if (status_.load() != Status::failed) return std::nullopt;
    return error_;
}

platform::MediaTime QueuedSampleBufferPlayer::timelineStart() const {
    std::lock_guard lock(mutex_);
    return start_.value_or(platform::MediaTime::invalid());
}

void QueuedSampleBufferPlayer::openLocked(int channels, int rate) {
    if (stream_) stream_->stop();
    stream_.reset();
    channels_ = channels;
    rate_ = rate;
    ring_ = std::make_unique<InterleavedFrameRing>(static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(rate));
    auto backend = platform::io::ioBackend();
    if (!backend) {
        status_.store(Status::failed);
        error_ = "no audio backend";
        return;
    }
    platform::io::StreamRequest request;
    request.device = deviceUID_.value_or("");
    request.direction = platform::io::Direction::playback;
    request.sampleRate = rate;
    request.channels = static_cast<std::uint32_t>(channels);
    request.quantum = 480;
    request.streamName = "Sound preview";
    std::string error;
    stream_ = backend->open(request, this, &error);
    if (!stream_ || !stream_->start(&error)) {
        status_.store(Status::failed);
        error_ = error;
        stream_.reset();
    }
}

void QueuedSampleBufferPlayer::enqueue(const platform::AudioSampleBuffer& buffer) {
    std::lock_guard lock(mutex_);
    if (buffer.empty()) return;
    if (!ring_ || channels_ != buffer.channels() || rate_ != buffer.sampleRate())
        openLocked(buffer.channels(), buffer.sampleRate());
    // The clock runs from the first buffer played: its time is the timeline's start.
    if (!start_) start_ = buffer.presentationTime();
    const auto frames = buffer.interleaved();
    ring_->write(frames.data(), static_cast<std::uint32_t>(buffer.frameCount()));
}

void QueuedSampleBufferPlayer::requestMediaDataWhenReady(SerialQueue& queue, std::function<void()> request) {
    if (pump_.joinable()) return;
    pump_ = std::thread([this, &queue, request = std::move(request)] {
        pthread_setname_np(pthread_self(), "qtr.preview.req");
        auto pending = std::make_shared<std::atomic<bool>>(false);
        while (!quit_.load()) {
            if (!pending->load() && isReadyForMoreMediaData()) {
                pending->store(true);
                queue.async([request, pending] {
                    request();
                    pending->store(false);
                });
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

void QueuedSampleBufferPlayer::ioPlayback(float* interleaved, std::uint32_t frames, const platform::io::IoTime&) noexcept {
    std::uint32_t got = 0;
    InterleavedFrameRing* ring = ring_.get();
    const std::uint32_t channels = ring ? ring->channels() : 1;
    if (ring && playRate_.load(std::memory_order_relaxed) > 0) got = ring->read(interleaved, frames);
    std::memset(interleaved + static_cast<std::size_t>(got) * channels, 0,
                static_cast<std::size_t>(frames - got) * channels * sizeof(float));
    played_.fetch_add(got, std::memory_order_relaxed);
}

void QueuedSampleBufferPlayer::stateChanged(platform::io::StreamState state, const std::string& error) noexcept {
    if (state == platform::io::StreamState::running) status_.store(Status::rendering);
    if (state == platform::io::StreamState::failed) {
        std::lock_guard lock(mutex_);
        error_ = error;
        status_.store(Status::failed);
    }
}

// ---- synchroniser preview ----

std::shared_ptr<AVSynchronizerOutputPreview> AVSynchronizerOutputPreview::make() {
    return std::shared_ptr<AVSynchronizerOutputPreview>(new AVSynchronizerOutputPreview());
}

AVSynchronizerOutputPreview::AVSynchronizerOutputPreview() : renderer_(std::make_unique<QueuedSampleBufferPlayer>()) {}

AVSynchronizerOutputPreview::~AVSynchronizerOutputPreview() { renderer_.reset(); }

platform::MediaTime AVSynchronizerOutputPreview::lastQueuedTime() const {
    std::lock_guard lock(timeMutex_);
    return lastQueuedTime_;
}

void AVSynchronizerOutputPreview::setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine,
                                               const AudioDevicePtr& toDevice) {
    if (!fromEngine || !fromEngine->isInManualRenderingMode()) throw AudioErrors(AudioErrors::noOutputFormatSetup);
    if (toDevice) renderer_->setOutputDeviceUniqueID(toDevice->deviceUID());
    fromEngine_ = fromEngine;
    maxFramesToRender_ = fromEngine->manualRenderingMaximumFrameCount();
    renderFormat = fromEngine->manualRenderingFormat();
    auto buffer = AVAudioPCMBuffer::make(renderFormat, maxFramesToRender_);
    if (!buffer) throw AudioErrors(AudioErrors::cannotCreateBufferForInputs);
    std::printf("Allocating preview buffer of size:%u, using format: %s, with frame capacity: %u\n", maxFramesToRender_,
                renderFormat.complexFormat().c_str(), buffer->frameCapacity());
    previewPCMBuffer = buffer;
    std::printf("Previewing to device: %s\n", deviceText(toDevice).c_str());
    hasBeenSetup_.store(true);
}

void AVSynchronizerOutputPreview::startPreview() {
    std::weak_ptr<AVSynchronizerOutputPreview> weak = weak_from_this();
    renderer_->requestMediaDataWhenReady(queue_, [weak] {
        if (auto self = weak.lock()) self->mediaRequest();
    });
    renderer_->setRate(1.0);
}

void AVSynchronizerOutputPreview::mediaRequest() {
    stats.numberOfMediaRequests.fetch_add(1);
    if (!renderer_->isReadyForMoreMediaData()) return;
    stats.incrementAudioRenderCallCount();
    stats.setNumFramesRequested(maxFramesToRender_);
    const std::int64_t rendered = step_.doManualRenderToGetInputAudio(*this, fromEngine_.get(), maxFramesToRender_);
    stats.setNumCopiedBuffers(rendered);
    if (rendered > 0)
        enqueueCopiedFrames2();
    else
        std::printf("DONT HAVE ANY FRAMES TO GIVE!\n");
}

void AVSynchronizerOutputPreview::enqueueCopiedFrames2() {
    AVAudioPCMBuffer* buffer = previewPCMBuffer.get();
    if (!buffer || buffer->audioBufferList()->numberBuffers == 0) {
        std::printf("ERROR NO BUFFERS IN ABL\n");
        return;
    }
    if (buffer->audioBufferList()->buffers[0].dataByteSize == 0) {
        std::printf("ERROR NO BUFFER DATA IN ABL\n");
        return;
    }
    const int rate = static_cast<int>(renderFormat.sampleRate());
    const auto frames = static_cast<std::int64_t>(buffer->frameLength());
    platform::MediaTime presentation;
    {
        std::lock_guard lock(timeMutex_);
        if (!lastQueuedTime_.isValid()) {
            std::printf("First queue... set last queue to zero\n");
            lastQueuedTime_ = platform::MediaTime::zero(rate);
        }
        presentation = lastQueuedTime_ - platform::MediaTime{0, 100000};
    }
    const int channels = static_cast<int>(buffer->floatChannelData().size());
    platform::AudioSampleBuffer sample(channels, rate, frames, presentation);
    if (sample.empty()) {
        std::printf("cannot create a sample buffer for enqueueing, status: %d\n", -1);
        return;
    }
    for (int c = 0; c < channels; ++c)
        std::memcpy(sample.mutableChannelData(c), buffer->floatChannelData()[c], static_cast<std::size_t>(frames) * sizeof(float));
    stats.numberOfEnqueues.fetch_add(1);
    renderer_->enqueue(sample);
    {
        std::lock_guard lock(timeMutex_);
        lastQueuedTime_ = lastQueuedTime_ + platform::MediaTime{frames, rate};
        stats.enqueuedTimestamp.store(lastQueuedTime_.value);
    }
    stats.markAudioCallSuccess();
}

GraphNodePtr AVSynchronizerOutputPreview::addToGraph(AudioMixingGraph& amg, const std::string& label) {
    if (!hasBeenSetup_.load()) {
        auto node = std::make_shared<GraphNode>("notSetup");
        node->label = label;
        node->stateColor = AudioMixingGraph::kWarningColor;
        amg.registerNode(node);
        return node;
    }
    auto sourceOutput = fromEngine_ ? amg[identifierForGraphNode(fromEngine_->outputNode())] : nullptr;
    if (!sourceOutput || !previewPCMBuffer) return nullptr;
    auto bufferNode = createBufferGraphNode(amg, "AV Synchronizer Output", *previewPCMBuffer, stats);
    std::vector<std::string> lines{
        "Media req #: " + std::to_string(stats.numberOfMediaRequests.load()),
        "Enqueue #: " + std::to_string(stats.numberOfEnqueues.load()),
        "STATUS #: " + std::to_string(static_cast<int>(renderer_->status())),
        "Output ID #: " + renderer_->outputDeviceUniqueID().value_or("nil"),
        "Last TS: " + std::to_string(stats.enqueuedTimestamp.load()),
    };
    if (auto error = renderer_->error()) {
        lines.push_back(*error);
        bufferNode->errorColor = AudioMixingGraph::kErrorColor;
    }
    bufferNode->addTo(&GraphNode::label, lines, "\n");
    amg.addNode(bufferNode);
    amg.audioConnectNodes(*sourceOutput, fromEngine_->manualRenderingFormat(), *bufferNode, previewPCMBuffer->format(),
                          AudioMixingGraph::kStyleSolid, 0, 0);
    return sourceOutput;
}

// ---- HAL output node as a preview ----

void CoreAudioHALAVAEOutputPreview::setupPreview(const std::shared_ptr<AVAudioEngine>& fromEngine,
                                                 const AudioDevicePtr& toDevice) {
    QTRError error;
    if (!node_->setupAVAEPreview(fromEngine, toDevice, &error)) throw AudioErrors::calling(error);
    engine_ = fromEngine;
}

void CoreAudioHALAVAEOutputPreview::startPreview() {
    QTRError error;
    if (!node_->start(&error)) throw AudioErrors::calling(error);
}

void CoreAudioHALAVAEOutputPreview::performFullEngineReset() noexcept {
    resets_.fetch_add(1);
    if (engine_) engine_->reset();
    QTRError error;
    if (!node_->reset(&error))
        QTR_LOG_ERROR(Shared2::audio(), "The output node could not be reset after its engine: {}", error.localizedDescription());
}

}  // namespace qtr
