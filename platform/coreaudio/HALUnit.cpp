#include "platform/coreaudio/HALUnit.h"

#include <algorithm>
#include <cstring>

#include "platform/coreaudio/SampleConversion.h"

namespace qtr::platform::au {
namespace {

// Playback buffers are made once, for the largest client the unit accepts, so the I/O
// thread never sees them move.
constexpr std::uint32_t kMaximumClientChannels = 32;

// A cycle's time as the units see it: the stream's frame count and its host time.
AudioTimeStamp stampFor(const io::IoTime& time) {
    AudioTimeStamp ts;
    ts.sampleTime = time.sampleTime;
    ts.hostTime = time.hostTimeNs;
    ts.rateScalar = 1.0;
    ts.flags = ca::kTimeStampSampleTimeValid | ca::kTimeStampHostTimeValid | ca::kTimeStampRateScalarValid;
    return ts;
}

bool isClientElement(AudioUnitScope scope, AudioUnitElement element) {
    return (scope == kScopeInput && element == 0) || (scope == kScopeOutput && element == 1);
}

}  // namespace

HALUnit::HALUnit(std::string name)
    : AudioUnitBase({kTypeOutput, kSubTypeHALOutput, kManufacturer}, std::move(name), 2, 2),
      playbackBuffers_(AudioStreamDescription::float32(48000, kMaximumClientChannels), kMaximumQuantum) {}

HALUnit::~HALUnit() {
    closeStreams();
    // Streams are released outside the lock: releasing one waits for its notifications,
    // which take the lock.
    std::vector<std::unique_ptr<io::Stream>> released;
    {
        std::lock_guard lock(streamMutex_);
        released.swap(retired_);
    }
}

bool HALUnit::acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const {
    if (!isSupportedPCM(format) || format.channelsPerFrame == 0 || !(format.sampleRate > 0)) return false;
    if (isClientElement(scope, element)) {
        // The client formats are fixed while the device streams run.
        if (isRunning()) return false;
        return format.isFloat32() && format.channelsPerFrame <= kMaximumClientChannels && format.sampleRate <= 384000;
    }
    return true;
}

OSStatus HALUnit::setEnableIO(AudioUnitScope scope, AudioUnitElement element, bool enable) {
    if (isInitialized()) return kErrCannotDoInCurrentContext;
    if (scope == kScopeInput && element == 1) {
        enableInput_.store(enable);
    } else if (scope == kScopeOutput && element == 0) {
        enableOutput_.store(enable);
    } else {
        return kErrInvalidElement;
    }
    return ca::kNoErr;
}

bool HALUnit::enableIO(AudioUnitScope scope, AudioUnitElement element) const {
    if (scope == kScopeInput && element == 1) return enableInput_.load();
    if (scope == kScopeOutput && element == 0) return enableOutput_.load();
    return false;
}

OSStatus HALUnit::setCurrentDevice(std::uint32_t deviceID, const std::string& uid, const AudioStreamDescription& inputFormat,
                                   const AudioStreamDescription& outputFormat) {
    if (inputFormat.channelsPerFrame) {
        if (OSStatus s = setStreamFormat(kScopeInput, 1, inputFormat); s != ca::kNoErr) return s;
    }
    if (outputFormat.channelsPerFrame) {
        if (OSStatus s = setStreamFormat(kScopeOutput, 0, outputFormat); s != ca::kNoErr) return s;
    }
    bool restart = false;
    {
        std::lock_guard lock(streamMutex_);
        restart = (playback_ || capture_) && wantRunning_.load() && uid != deviceUID_;
        deviceUID_ = uid;
    }
    deviceID_.store(deviceID);
    if (restart) {
        stop();
        return start();
    }
    return ca::kNoErr;
}

void HALUnit::setStreamName(io::Direction direction, std::string name) {
    if (name.empty()) return;
    std::lock_guard lock(streamMutex_);
    (direction == io::Direction::capture ? captureStreamName_ : playbackStreamName_) = std::move(name);
}

std::string HALUnit::currentDeviceUID() const {
    std::lock_guard lock(streamMutex_);
    return deviceUID_;
}

OSStatus HALUnit::setInputCallback(const AURenderCallbackStruct& callback) {
    inputRefCon_.store(callback.inputProcRefCon, std::memory_order_relaxed);
    inputProc_.store(callback.inputProc, std::memory_order_release);
    notifyPropertyChanged(kPropOutputSetInputCallback, kScopeGlobal, 0);
    return ca::kNoErr;
}

AURenderCallbackStruct HALUnit::inputCallback() const {
    return {inputProc_.load(std::memory_order_acquire), inputRefCon_.load(std::memory_order_relaxed)};
}

OSStatus HALUnit::setBufferFrameSize(std::uint32_t frames) {
    if (frames < kMinimumQuantum || frames > kMaximumQuantum) return kErrInvalidPropertyValue;
    if (isRunning()) return kErrCannotDoInCurrentContext;
    quantum_.store(frames);
    return ca::kNoErr;
}

OSStatus HALUnit::validateForInitialize() {
    if (!enableInput_.load() && !enableOutput_.load()) return kErrFailedInitialization;
    return ca::kNoErr;
}

OSStatus HALUnit::prepareToRender() {
    if (maximumFramesPerSlice() < quantum_.load()) return kErrTooManyFramesToProcess;
    return ca::kNoErr;
}

double HALUnit::latencySeconds() const {
    std::lock_guard lock(streamMutex_);
    if (playback_) return playback_->latencySeconds();
    if (capture_) return capture_->latencySeconds();
    return 0;
}

std::string HALUnit::lastStreamError() const {
    std::lock_guard lock(streamMutex_);
    return lastStreamError_;
}

OSStatus HALUnit::openStreams(std::string& error) {
    auto backend = io::ioBackend();
    if (!backend) {
        error = "No audio I/O backend is installed";
        return kErrFailedInitialization;
    }
    const auto make = [&](io::Direction direction, const AudioStreamDescription& format) -> std::unique_ptr<io::Stream> {
        io::StreamRequest request;
        request.device = deviceUID_;
        request.direction = direction;
        request.sampleRate = format.sampleRate;
        request.channels = format.channelsPerFrame;
        request.quantum = quantum_.load();
        request.blockQuanta = blockQuanta_.load();
        request.streamName = direction == io::Direction::capture ? captureStreamName_ : playbackStreamName_;
        return backend->open(request, this, &error);
    };
    if (enableOutput_.load()) {
        playback_ = make(io::Direction::playback, inputFormat(0));
        if (!playback_) return kErrFailedInitialization;
        playback_->setPaused(playbackPaused_.load());
    }
    if (enableInput_.load()) {
        capturedChannels_ = outputFormat(1).channelsPerFrame;
        capture_ = make(io::Direction::capture, outputFormat(1));
        if (!capture_) {
            playback_.reset();
            return kErrFailedInitialization;
        }
    }
    return ca::kNoErr;
}

OSStatus HALUnit::start() {
    if (!isInitialized()) return kErrUninitialized;
    std::string error;
    OSStatus status = ca::kNoErr;
    std::vector<std::unique_ptr<io::Stream>> released;
    {
        std::lock_guard lock(streamMutex_);
        if (wantRunning_.load() && (playback_ || capture_)) return ca::kNoErr;
        released.swap(retired_);
        lastStreamError_.clear();
        wantRunning_.store(true);
        status = openStreams(error);
        if (status != ca::kNoErr) {
            wantRunning_.store(false);
            lastStreamError_ = error;
            if (playback_) retired_.push_back(std::move(playback_));
            if (capture_) retired_.push_back(std::move(capture_));
        }
    }
    if (status != ca::kNoErr) return status;
    // Started outside the lock: a stream may report its state before start returns.
    std::vector<io::Stream*> toStart;
    {
        std::lock_guard lock(streamMutex_);
        for (auto* s : {playback_.get(), capture_.get()}) {
            if (s) toStart.push_back(s);
        }
    }
    for (auto* s : toStart) {
        if (!s->start(&error)) {
            closeStreams();
            {
                std::lock_guard lock(streamMutex_);
                lastStreamError_ = error;
            }
            updateRunning();
            return kErrFailedInitialization;
        }
    }
    updateRunning();
    return ca::kNoErr;
}

void HALUnit::closeStreams() {
    std::vector<io::Stream*> toStop;
    {
        std::lock_guard lock(streamMutex_);
        wantRunning_.store(false);
        if (playback_) toStop.push_back(playback_.get());
        if (capture_) toStop.push_back(capture_.get());
    }
    for (auto* s : toStop) s->stop();
    std::lock_guard lock(streamMutex_);
    // Kept until the next start or destruction: stop may run on a stream's own thread.
    if (playback_) retired_.push_back(std::move(playback_));
    if (capture_) retired_.push_back(std::move(capture_));
}

void HALUnit::setPlaybackPaused(bool paused) {
    std::lock_guard lock(streamMutex_);
    playbackPaused_.store(paused);
    if (playback_) playback_->setPaused(paused);
}

void HALUnit::setBlockQuanta(std::uint32_t quanta) {
    std::lock_guard lock(streamMutex_);
    blockQuanta_.store(io::clampedBlockQuanta(quanta));
    for (auto* s : {playback_.get(), capture_.get()}) {
        if (s) s->setBlockQuanta(blockQuanta_.load());
    }
}

OSStatus HALUnit::stop() {
    closeStreams();
    updateRunning();
    return ca::kNoErr;
}

void HALUnit::updateRunning() {
    bool running = false;
    {
        std::lock_guard lock(streamMutex_);
        if (wantRunning_.load() && (playback_ || capture_)) {
            running = true;
            for (auto* s : {playback_.get(), capture_.get()}) {
                if (s && s->state() != io::StreamState::running) running = false;
            }
        }
    }
    if (running_.exchange(running) != running) notifyPropertyChanged(kPropOutputIsRunning, kScopeGlobal, 0);
}

void HALUnit::stateChanged(io::StreamState state, const std::string& error) noexcept {
    if (state == io::StreamState::failed) {
        std::lock_guard lock(streamMutex_);
        lastStreamError_ = error;
        wantRunning_.store(false);
    }
    updateRunning();
}

void HALUnit::ioPlayback(float* interleaved, std::uint32_t frames, const io::IoTime& time) noexcept {
    playbackCycles_.fetch_add(1, std::memory_order_relaxed);
    const std::uint32_t channels = std::min(inputFormat(0).channelsPerFrame, kMaximumClientChannels);
    if (frames > kMaximumQuantum || channels == 0) return;
    AudioBufferList* list = playbackBuffers_.list();
    list->numberBuffers = channels;
    playbackBuffers_.setFrameLength(frames);
    const AudioTimeStamp ts = stampFor(time);
    RenderActionFlags flags = 0;
    const OSStatus status = render(&flags, &ts, 0, frames, list);
    if (status != ca::kNoErr) return;  // the device plays the silence it was given
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* src = static_cast<const float*>(list->buffers[c].data);
        for (std::uint32_t f = 0; f < frames; ++f) interleaved[static_cast<std::size_t>(f) * channels + c] = src[f];
    }
}

void HALUnit::ioCapture(const float* interleaved, std::uint32_t frames, const io::IoTime& time) noexcept {
    captureCycles_.fetch_add(1, std::memory_order_relaxed);
    const AURenderCallback proc = inputProc_.load(std::memory_order_acquire);
    if (!proc) return;
    captured_ = interleaved;
    capturedFrames_ = frames;
    const AudioTimeStamp ts = stampFor(time);
    RenderActionFlags flags = 0;
    inInputCallback_.store(true, std::memory_order_relaxed);
    proc(inputRefCon_.load(std::memory_order_relaxed), &flags, &ts, 1, frames, nullptr);
    inInputCallback_.store(false, std::memory_order_relaxed);
    captured_ = nullptr;
}

OSStatus HALUnit::processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                                std::uint32_t frames, AudioBufferList* ioData) {
    if (outputBus == 1) {
        if (!inInputCallback_.load(std::memory_order_relaxed) || !captured_) return kErrCannotDoInCurrentContext;
        if (frames != capturedFrames_) return kErrTooManyFramesToProcess;
        const auto& format = outputFormat(1);
        const std::uint32_t channels = format.channelsPerFrame;
        if (channels != capturedChannels_) return kErrFormatNotSupported;
        if (ioData->numberBuffers < format.buffersPerFrame()) return ca::kParamErr;
        setListFrames(ioData, format, frames);
        if (format.isNonInterleaved()) {
            for (std::uint32_t c = 0; c < channels; ++c) {
                auto* dst = static_cast<float*>(ioData->buffers[c].data);
                if (!dst) continue;
                for (std::uint32_t f = 0; f < frames; ++f) dst[f] = captured_[static_cast<std::size_t>(f) * channels + c];
            }
        } else if (ioData->buffers[0].data) {
            std::memcpy(ioData->buffers[0].data, captured_, static_cast<std::size_t>(frames) * channels * 4);
        }
        return ca::kNoErr;
    }
    // Playback: pull element 0 and hand it on planar.
    OSStatus status = ca::kNoErr;
    AudioBufferList* pulled = pullInput(0, ioActionFlags, timeStamp, frames, status);
    const auto& format = inputFormat(0);
    if (!pulled) {
        zeroList(ioData, frames, AudioStreamDescription::float32(format.sampleRate, 1));
        if (ioActionFlags) *ioActionFlags |= ca::kRenderActionOutputIsSilence;
        return status == kErrNoConnection ? ca::kNoErr : status;
    }
    float* planar[kMaximumClientChannels];
    for (std::uint32_t c = 0; c < ioData->numberBuffers && c < kMaximumClientChannels; ++c) {
        planar[c] = static_cast<float*>(ioData->buffers[c].data);
    }
    readPlanar(pulled, format, 0, frames, planar);
    return ca::kNoErr;
}

}  // namespace qtr::platform::au
