#include "QTRAudio2/AudioSession/SimpleAudioSession.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "QTRAudio2/Extensions/AudioErrors.h"
#include "QTRShared2/LoggingBridge/Logging.h"

namespace qtr {

namespace {
constexpr std::uint32_t kQuantum = 480;
constexpr std::uint32_t kRingSeconds = 2;
}  // namespace

AbstractManualRendering::AbstractManualRendering() : renderFormat(*AVAudioFormat::standardFormat(48000, 2)) {}

// ---- InterleavedFrameRing ----

InterleavedFrameRing::InterleavedFrameRing(std::uint32_t channels, std::uint32_t capacityFrames)
    : channels_(std::max(1u, channels)), capacity_(std::max(1u, capacityFrames)),
      data_(static_cast<std::size_t>(channels_) * capacity_, 0.0f) {}

std::uint32_t InterleavedFrameRing::framesAvailable() const {
    return static_cast<std::uint32_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

std::uint32_t InterleavedFrameRing::write(const float* interleaved, std::uint32_t frames) {
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    const std::uint32_t room = capacity_ - static_cast<std::uint32_t>(w - r);
    const std::uint32_t n = std::min(room, frames);
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t slot = static_cast<std::size_t>((w + i) % capacity_) * channels_;
        std::memcpy(&data_[slot], interleaved + static_cast<std::size_t>(i) * channels_, channels_ * sizeof(float));
    }
    written_.store(w + n, std::memory_order_release);
    return n;
}

std::uint32_t InterleavedFrameRing::read(float* interleaved, std::uint32_t frames) {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    const std::uint32_t n = std::min(frames, static_cast<std::uint32_t>(w - r));
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::size_t slot = static_cast<std::size_t>((r + i) % capacity_) * channels_;
        std::memcpy(interleaved + static_cast<std::size_t>(i) * channels_, &data_[slot], channels_ * sizeof(float));
    }
    read_.store(r + n, std::memory_order_release);
    return n;
}

void InterleavedFrameRing::clear() {
    read_.store(written_.load());
}

// ---- SimpleAudioSession ----

SimpleAudioSession::Input SimpleAudioSession::makeInput(const CaptureDevice& device, bool force,
                                                        std::optional<double> target) {
    Input in;
    in.device = device;
    in.audioDevice = device.qtrAudioDevice();
    if (!in.audioDevice) throw AudioErrors(AudioErrors::noAudioDevice);
    in.channels = in.audioDevice->recordingChannelCount();
    const double deviceRate = in.audioDevice->nominalSampleRate();
    if (in.channels == 0 || !(deviceRate > 0)) throw AudioErrors(AudioErrors::noFormatDescOnDevice);
    in.rate = force && target && *target > 0 ? *target : deviceRate;
    return in;
}

SimpleAudioSession::SimpleAudioSession(const CaptureDevice& device, bool forceToFloat32PCM,
                                       std::optional<double> targetSampleRate, Sender sender)
    : force_(forceToFloat32PCM), target_(targetSampleRate), inputDevice_(device),
      input_(makeInput(device, forceToFloat32PCM, targetSampleRate)), sender_(std::move(sender)) {
    if (force_) {
        OutputSettings s;
        s.formatID = ca::kAudioFormatLinearPCM;
        s.numberOfChannels = input_.channels;
        s.sampleRate = input_.rate;
        settings_ = s;
    }
    captured_ = std::make_unique<InterleavedFrameRing>(input_.channels,
                                                       static_cast<std::uint32_t>(input_.rate) * kRingSeconds);
    previewRing_ = std::make_unique<InterleavedFrameRing>(input_.channels, static_cast<std::uint32_t>(input_.rate));
    delivery_ = std::thread([this] { deliveryLoop(); });
}

SimpleAudioSession::~SimpleAudioSession() {
    // Stopped before it goes: no stream may call into a destroyed session.
    stop();
    setPreviewOutputDevice(nullptr);
    quit_.store(true);
    if (delivery_.joinable()) delivery_.join();
}

void SimpleAudioSession::setSender(Sender sender) {
    std::lock_guard lock(mutex_);
    sender_ = std::move(sender);
}

AVAudioFormat SimpleAudioSession::deliveredFormat() const {
    std::lock_guard lock(mutex_);
    return *AVAudioFormat::standardFormat(input_.rate, input_.channels);
}

void SimpleAudioSession::start() {
    std::lock_guard lock(mutex_);
    QTR_LOG_INFO(Shared2::audio(), "Starting session for {}to: {}", inputDevice_.description(),
                 previewDevice_ ? previewDevice_->deviceName() : std::string("nil"));
    if (running_) return;
    auto backend = platform::io::ioBackend();
    if (!backend) {
        QTR_LOG_ERROR(Shared2::audio(), "No audio backend installed: cannot record {}", inputDevice_.description());
        return;
    }
    platform::io::StreamRequest request;
    request.device = input_.audioDevice->deviceUID();
    request.direction = platform::io::Direction::capture;
    request.sampleRate = input_.rate;
    request.channels = input_.channels;
    request.quantum = kQuantum;
    request.streamName = input_.audioDevice->deviceName();  // the input it records, as a volume control lists it
    std::string error;
    capture_ = backend->open(request, this, &error);
    if (!capture_ || !capture_->start(&error)) {
        QTR_LOG_ERROR(Shared2::audio(), "Could not record {}: {}", inputDevice_.description(), error);
        capture_.reset();
        return;
    }
    running_ = true;
}

void SimpleAudioSession::stop() {
    std::unique_ptr<platform::io::Stream> stream;
    {
        std::lock_guard lock(mutex_);
        stream = std::move(capture_);
        const bool was = running_;
        running_ = false;
        if (was)
            QTR_LOG_INFO(Shared2::audio(), "Stopped session for {}to: {}", inputDevice_.description(),
                         previewDevice_ ? previewDevice_->deviceName() : std::string("nil"));
    }
    if (stream) stream->stop();
    stream.reset();  // joins its I/O thread
}

bool SimpleAudioSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_ && capture_ && capture_->state() != platform::io::StreamState::failed &&
           capture_->state() != platform::io::StreamState::stopped;
}

float SimpleAudioSession::volume() const { return previewOn_.load() ? volume_.load() : 1.0f; }

void SimpleAudioSession::setVolume(float volume) {
    if (previewOn_.load()) volume_.store(std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f);
    QTR_LOG_DEBUG(Shared2::audio(), "Set vol to {} for {}", volume,
                  previewOn_.load() && previewDevice_ ? previewDevice_->deviceName() : std::string("nil"));
}

void SimpleAudioSession::setInputDevice(const CaptureDevice& device) {
    // Made before anything changes: a device that cannot be recorded leaves the old one.
    Input next = makeInput(device, force_, target_);
    const bool wasRunning = isRunning();
    const AudioDevicePtr preview = previewOn_.load() ? previewDevice() : nullptr;
    stop();
    setPreviewOutputDevice(nullptr);
    // Both streams are stopped now: the rings can change size. The delivery thread reads
    // the ring and the input: they change only while it is paused (its lock first).
    {
        std::lock_guard pause(wakeMutex_);
        std::lock_guard lock(mutex_);
        input_ = next;
        inputDevice_ = device;
        if (settings_) {
            settings_->numberOfChannels = input_.channels;
            settings_->sampleRate = input_.rate;
        }
        captured_ = std::make_unique<InterleavedFrameRing>(input_.channels,
                                                           static_cast<std::uint32_t>(input_.rate) * kRingSeconds);
        previewRing_ = std::make_unique<InterleavedFrameRing>(input_.channels, static_cast<std::uint32_t>(input_.rate));
        framesStored_ = 0;
        framesRead_ = 0;
        stampRun(0, 0);
        stampRun(0, 0);
    }
    if (preview) setPreviewOutputDevice(preview);
    if (wasRunning) start();
}

AudioDevicePtr SimpleAudioSession::previewDevice() const {
    std::lock_guard lock(mutex_);
    return previewDevice_;
}

bool SimpleAudioSession::hasPreviewOutput() const { return previewOn_.load(); }

void SimpleAudioSession::openPreviewLocked() {
    auto backend = platform::io::ioBackend();
    if (!backend || !previewDevice_) return;
    platform::io::StreamRequest request;
    request.device = previewDevice_->deviceUID();
    request.direction = platform::io::Direction::playback;
    request.sampleRate = input_.rate;
    request.channels = input_.channels;
    request.quantum = kQuantum;
    request.streamName = "Sound preview";
    std::string error;
    preview_ = backend->open(request, this, &error);
    if (!preview_ || !preview_->start(&error)) {
        QTR_LOG_ERROR(Shared2::audio(), "Could not play the preview on {}: {}", previewDevice_->deviceName(), error);
        preview_.reset();
    }
}

void SimpleAudioSession::setPreviewOutputDevice(const AudioDevicePtr& device) {
    std::unique_ptr<platform::io::Stream> old;
    std::lock_guard lock(mutex_);
    if (device) {
        const std::string uid = device->deviceUID();
        if (uid.empty()) {
            QTR_LOG_ERROR(Shared2::audio(), "Cannot get deviceUID from {})", device->deviceName());
            return;
        }
        if (previewOn_.load()) {
            QTR_LOG_DEBUG(Shared2::audio(),
                          "When setting output to: {}, we already have a device of: {}. Removing that first...",
                          device->deviceName(), previewDevice_ ? previewDevice_->deviceName() : std::string("nil"));
        }
        previewOn_.store(false);
        if (preview_) preview_->stop();
        preview_.reset();
        previewDevice_ = device;
        volume_.store(1.0f);
        openPreviewLocked();
        previewOn_.store(true);
        QTR_LOG_INFO(Shared2::audio(), "Preview output of {}to: {}", inputDevice_.description(), device->deviceName());
        return;
    }
    if (!previewOn_.load()) return;
    previewOn_.store(false);
    if (preview_) preview_->stop();
    preview_.reset();
    previewDevice_.reset();
    QTR_LOG_DEBUG(Shared2::audio(),
                  "The output device was set to nil, so removed from audio session (no longer outputting audio anywhere)");
}

void SimpleAudioSession::ioCapture(const float* interleaved, std::uint32_t frames, const platform::io::IoTime& time) noexcept {
    InterleavedFrameRing* ring = captured_.get();
    if (!ring || ring->channels() != input_.channels) return;
    if (ring->framesAvailable() == 0) stampRun(framesStored_, time.hostTimeNs);
    const std::uint32_t stored = ring->write(interleaved, frames);
    framesStored_ += stored;
    if (stored < frames) dropped_.fetch_add(frames - stored, std::memory_order_relaxed);
    if (previewOn_.load(std::memory_order_acquire) && previewRing_) previewRing_->write(interleaved, frames);
}

void SimpleAudioSession::ioPlayback(float* interleaved, std::uint32_t frames, const platform::io::IoTime&) noexcept {
    const std::uint32_t channels = input_.channels;
    std::uint32_t got = 0;
    if (previewRing_ && previewOn_.load(std::memory_order_acquire)) got = previewRing_->read(interleaved, frames);
    std::memset(interleaved + static_cast<std::size_t>(got) * channels, 0,
                static_cast<std::size_t>(frames - got) * channels * sizeof(float));
    const float v = volume_.load(std::memory_order_relaxed);
    if (v != 1.0f)
        for (std::size_t i = 0; i < static_cast<std::size_t>(got) * channels; ++i) interleaved[i] *= v;
}

void SimpleAudioSession::stateChanged(platform::io::StreamState state, const std::string& error) noexcept {
    if (state == platform::io::StreamState::failed)
        QTR_LOG_ERROR(Shared2::audio(), "Session stream for {} failed: {}", inputDevice_.description(), error);
}

void SimpleAudioSession::stampRun(std::uint64_t position, std::uint64_t hostNs) noexcept {
    stampSequence_.fetch_add(1, std::memory_order_acq_rel);  // odd: being written
    stamps_[1].position.store(stamps_[0].position.load(std::memory_order_relaxed), std::memory_order_relaxed);
    stamps_[1].hostNs.store(stamps_[0].hostNs.load(std::memory_order_relaxed), std::memory_order_relaxed);
    stamps_[0].position.store(position, std::memory_order_relaxed);
    stamps_[0].hostNs.store(hostNs, std::memory_order_relaxed);
    stampSequence_.fetch_add(1, std::memory_order_release);
}

std::uint64_t SimpleAudioSession::hostTimeOfFrame(std::uint64_t position, double rate) const {
    std::uint64_t p0 = 0, h0 = 0, p1 = 0, h1 = 0;
    for (;;) {
        const std::uint64_t before = stampSequence_.load(std::memory_order_acquire);
        if (before & 1) continue;
        p0 = stamps_[0].position.load(std::memory_order_relaxed);
        h0 = stamps_[0].hostNs.load(std::memory_order_relaxed);
        p1 = stamps_[1].position.load(std::memory_order_relaxed);
        h1 = stamps_[1].hostNs.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (stampSequence_.load(std::memory_order_relaxed) == before) break;
    }
    // The newest run that had begun by this frame; frames after a run's first follow at the rate.
    const bool newest = p0 <= position;
    const std::uint64_t runStart = newest ? p0 : p1;
    const std::uint64_t runHost = newest ? h0 : h1;
    if (!(rate > 0)) return runHost;
    return runHost + static_cast<std::uint64_t>(std::llround(static_cast<double>(position - runStart) * 1e9 / rate));
}

void SimpleAudioSession::deliveryLoop() {
    pthread_setname_np(pthread_self(), "qtr.simple.sess");
    std::vector<float> block;
    while (!quit_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard pause(wakeMutex_);
        InterleavedFrameRing* ring = captured_.get();
        const std::uint32_t frames = ring ? ring->framesAvailable() : 0;
        if (frames == 0) continue;
        block.resize(static_cast<std::size_t>(frames) * ring->channels());
        const std::uint64_t first = framesRead_;
        const std::uint32_t got = ring->read(block.data(), frames);
        framesRead_ += got;
        const auto when =
            platform::MediaTime::fromHostNanoseconds(static_cast<std::int64_t>(hostTimeOfFrame(first, input_.rate)));
        auto buffer = platform::AudioSampleBuffer::fromInterleaved(block.data(), got, static_cast<int>(ring->channels()),
                                                                   static_cast<int>(input_.rate), when);
        Sender sender;
        {
            std::lock_guard lock(mutex_);
            sender = sender_;
        }
        delivered_.fetch_add(1);
        if (sender) sender(buffer);
    }
}

}  // namespace qtr
