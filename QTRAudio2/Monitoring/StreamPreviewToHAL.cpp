#include "QTRAudio2/Monitoring/StreamPreviewToHAL.h"

#include <cstdio>

#include "QTRAudio2/Buffers/QTRCircularBuffer2.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

// What the I/O thread reads; it outlives the preview while a render still runs.
struct StreamPreviewToHAL::State {
    std::atomic<QTRCircularBuffer2*> ring{nullptr};
    std::shared_ptr<QTRCircularBuffer2> ringHeld;  // kept alive while read: the mixer may make a new one
    std::shared_ptr<AU_AudioMixer> mixer;
    std::atomic<std::uint64_t> fetchErrors{0};
    std::atomic<std::int32_t> lastFetchError{0};
    std::uint64_t reported = 0;
};

StreamPreviewToHAL::StreamPreviewToHAL(std::string intent)
    : intent_(std::move(intent)), state_(std::make_shared<State>()) {}

StreamPreviewToHAL::~StreamPreviewToHAL() {
    try {
        stop();
    } catch (...) {
    }
}

QTRCircularBuffer2* StreamPreviewToHAL::outputCircularBuffer() const { return state_->ring.load(); }
std::uint64_t StreamPreviewToHAL::fetchErrors() const { return state_->fetchErrors.load(); }
std::int32_t StreamPreviewToHAL::lastFetchError() const { return state_->lastFetchError.load(); }

void StreamPreviewToHAL::reportFetchErrors() {
    const auto total = state_->fetchErrors.load();
    if (total == state_->reported) return;
    std::printf("Error: fetched %d (%llu times)\n", state_->lastFetchError.load(),
                static_cast<unsigned long long>(total - state_->reported));
    std::fflush(stdout);
    state_->reported = total;
}

namespace {
std::int32_t renderFrom(StreamPreviewToHAL::State& state, std::uint32_t frames, ca::AudioBufferList* list);
}

std::int32_t StreamPreviewToHAL::render(std::uint32_t frames, void* list) {
    return renderFrom(*state_, frames, static_cast<ca::AudioBufferList*>(list));
}

namespace {
std::int32_t renderFrom(StreamPreviewToHAL::State& state, std::uint32_t frames, ca::AudioBufferList* list) {
    auto* ring = state.ring.load(std::memory_order_acquire);
    if (!ring) return 0;
    const std::int32_t n = ring->fetchSamples(list, frames);
    if (n >= 0) return 0;
    state.lastFetchError.store(n, std::memory_order_relaxed);
    state.fetchErrors.fetch_add(1, std::memory_order_relaxed);
    return n;
}
}  // namespace

void StreamPreviewToHAL::startPreviewTo(const AudioDevicePtr& device, const std::shared_ptr<AU_AudioMixer>& mixer) {
    stop();
    state_->mixer = mixer;
    state_->ringHeld = mixer ? mixer->streamOutputCircularBuffer() : nullptr;
    state_->ring.store(state_->ringHeld.get(), std::memory_order_release);
    if (!device || !mixer) return;
    QTR_LOG_INFO(Shared2::app(), "Send audio from mixer -> '{}' output device: {}", intent_, device->description());
    const auto format = mixer->outputFormat();
    if (!format) return;
    auto node = CoreAudioHALOutputNode::make();
    if (!node) return;
    outputNode_ = node;
    std::weak_ptr<State> weak = state_;
    QTRError error;
    const bool ok = node->setupOutputFormat(
        *format, device,
        [weak](std::uint32_t frames, ca::AudioBufferList* list) -> ca::OSStatus {
            auto state = weak.lock();
            if (!state) return 0;
            return renderFrom(*state, frames, list);
        },
        &error);
    if (!ok) throw AudioErrors::calling(error);
    if (!node->start(&error)) throw AudioErrors::calling(error);
}

void StreamPreviewToHAL::stop() {
    if (outputNode_) {
        outputNode_->removeRenderCallback();
        QTRError error;
        if (!outputNode_->stop(&error)) throw AudioErrors::calling(error);
        outputNode_->tearDown(nullptr);
    }
    outputNode_.reset();
    state_->ring.store(nullptr, std::memory_order_release);
    state_->ringHeld.reset();
    state_->mixer.reset();
}

}  // namespace qtr
