// Records a capture source the way a recording does: the source through the buffered
// device input, its convertible source, a mixer input (output only, at the given volume),
// the mixer's stream output and the buffer pool. The pool's sample buffers go, the same
// ones, to a 48 kHz stereo float WAV and through the movie writer to AAC in an M4A.
//   capture-audio --source SOURCE --seconds S --wav FILE.wav --m4a FILE.m4a
//                 [--output-device SINK|null] [--volume V] [--pool-size N]
//                 [--drop-percent P] [--stall-consumer-ms T]
// --stall-consumer-ms: the consumer (the pool's subscriber) sleeps once, 1 s into the audio.
// Prints source_rate=, source_channels=, dequeue_latency_frames=, buffers=,
// silence_buffers=, pts_gaps= (buffers whose presentation time is more than 1 ms off the
// previous one's end), duration_s=. Exit 0; 1 on a runtime failure, naming the source
// when it is missing or fails (no file is left then); 2 on usage errors.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QTRAudio2/Buffers/SimpleABLBufferPool.h"
#include "QTRAudio2/CoreAudio/QTR/CoreAudioHALOutputNode.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixer.h"
#include "QTRAudio2/Mixing/AudioUnit/AU_AudioMixerCaptureDevices.h"
#include "QTRAudio2/Mixing/Input/AudioUnit/AU_BufferedDeviceInput.h"
#include "QTRVideo2/Writing/VideoWriter.h"
#include "platform/pulse/NullIoBackend.h"
#include "platform/pulse/PulseAudioHal.h"
#include "platform/pulse/PulseIoBackend.h"
#include "tools/common/FloatWavFile.h"
#include "tools/common/Numbers.h"

using namespace qtr;
using platform::AudioSampleBuffer;
using platform::MediaTime;

namespace {

constexpr int kRate = 48000;

int usage(const std::string& why) {
    std::fprintf(stderr,
                 "capture-audio: %s\nusage: capture-audio --source SOURCE --seconds S --wav FILE.wav --m4a FILE.m4a "
                 "[--output-device SINK|null] [--volume V] [--pool-size N] [--drop-percent P] "
                 "[--stall-consumer-ms T]\n",
                 why.c_str());
    return 2;
}

using tools::number;

// The mixer's stream output, handed to the pool on the output's I/O thread.
class PoolFeeder final : public AU_AudioMixer1Delegate {
public:
    explicit PoolFeeder(SimpleABLBufferPool& pool) : pool_(pool) {}
    void error(const std::string& context, const std::optional<QTRError>&) override {
        std::lock_guard lock(mutex_);
        if (firstError_.empty()) firstError_ = context;
        failed_.store(true);
    }
    void __core_audio_streamOutput(const ca::AudioBufferList* abl, const ca::AudioTimeStamp& timeStamp, std::uint32_t,
                                   const AVAudioFormat& format) override {
        cycles_.fetch_add(1, std::memory_order_relaxed);
        if (feeding_.load(std::memory_order_acquire)) pool_.queueNextBuffer(abl, timeStamp, format);
    }
    void streamOutputPowerDidChange(float) override {}
    void __core_audio_mixerDidReconnect() override {}

    void startFeeding() { feeding_.store(true, std::memory_order_release); }
    void stopFeeding() { feeding_.store(false, std::memory_order_release); }
    std::uint64_t cycles() const { return cycles_.load(); }
    bool failed() const { return failed_.load(); }
    std::string firstError() {
        std::lock_guard lock(mutex_);
        return firstError_;
    }

private:
    SimpleABLBufferPool& pool_;
    std::atomic<bool> feeding_{false};
    std::atomic<std::uint64_t> cycles_{0};
    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::string firstError_;
};

// The pool's subscriber: writes each buffer to both files until S seconds are written.
class Consumer {
public:
    Consumer(const SimpleABLBufferPool& pool, tools::FloatWavFile& wav, std::shared_ptr<VideoWriter> writer,
             std::int64_t targetFrames, int stallMs)
        : pool_(pool), wav_(wav), writer_(std::move(writer)), target_(targetFrames), stallMs_(stallMs) {}

    void take(const AudioSampleBuffer& sample) {
        if (done_.load()) return;
        if (sample.channels() != 2 || sample.sampleRate() != kRate) {
            fail("the pool delivered " + std::to_string(sample.channels()) + " channels at " +
                 std::to_string(sample.sampleRate()) + " Hz");
            return;
        }
        const MediaTime pts = sample.presentationTime();
        if (buffers_ == 0) {
            try {
                writer_->startWriterSync(pts);
            } catch (const std::exception& e) {
                fail(std::string("movie writer: ") + e.what());
                return;
            }
        } else {
            const double off = (pts - expectedNext_).seconds();
            if (std::fabs(off) > 0.001) ++ptsGaps_;
        }
        expectedNext_ = pts + sample.duration();
        ++buffers_;

        const std::int64_t n = std::min(sample.frameCount(), target_ - written_);
        interleaved_.resize(static_cast<std::size_t>(n) * 2);
        sample.copyInterleaved(0, n, interleaved_.data());
        if (!wav_.append(interleaved_.data(), static_cast<std::size_t>(n))) {
            fail("cannot write the WAV file");
            return;
        }
        const auto forWriter = n == sample.frameCount() ? sample
                                                        : AudioSampleBuffer::fromInterleaved(interleaved_.data(), n, 2, kRate, pts);
        if (!appendToWriter(forWriter)) return;
        const bool stallNow = stallMs_ > 0 && !stalled_ && written_ < kRate && written_ + n >= kRate;
        written_ += n;
        if (stallNow) {
            stalled_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs_));
        }
        if (written_ >= target_) finish();
    }

    bool waitUntilDone(std::chrono::seconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return done_.load(); });
    }
    bool failed() {
        std::lock_guard lock(mutex_);
        return !error_.empty();
    }
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }
    std::int64_t buffers() const { return buffers_; }
    std::int64_t ptsGaps() const { return ptsGaps_; }
    std::int64_t repeatedBuffers() const { return repeated_; }
    std::int64_t written() const { return written_; }
    std::uint64_t silenceBuffers() const { return silence_; }

private:
    bool appendToWriter(const AudioSampleBuffer& sample) {
        // A writer that is not ready yet gets a few more tries; the pool fills in silence
        // meanwhile if this takes long.
        for (int attempt = 0;; ++attempt) {
            try {
                writer_->appendMixerSampleBufferSync(sample);
                return true;
            } catch (const VideoWriterError& e) {
                if (e.kind() == VideoWriterError::Kind::timestampNotIncreasing) {
                    // Sound a repositioned ring reads again carries its own, earlier times:
                    // like a recording, the movie leaves it out.
                    ++repeated_;
                    return true;
                }
                if (e.kind() != VideoWriterError::Kind::writerIsntReadyForInput || attempt >= 2000) {
                    fail(std::string("movie writer: ") + e.what());
                    return false;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }
    void fail(const std::string& why) {
        std::lock_guard lock(mutex_);
        if (error_.empty()) error_ = why;
        done_.store(true);
        changed_.notify_all();
    }
    void finish() {
        silence_ = pool_.silenceBuffersQueued();  // those written; the pool goes on a little
        std::lock_guard lock(mutex_);
        done_.store(true);
        changed_.notify_all();
    }

    const SimpleABLBufferPool& pool_;
    tools::FloatWavFile& wav_;
    std::shared_ptr<VideoWriter> writer_;
    const std::int64_t target_;
    const int stallMs_;
    // The pool thread's own (read by main only after done).
    std::int64_t buffers_ = 0, ptsGaps_ = 0, written_ = 0, repeated_ = 0;
    bool stalled_ = false;
    std::uint64_t silence_ = 0;
    MediaTime expectedNext_;
    std::vector<float> interleaved_;
    std::atomic<bool> done_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string error_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string source, wavPath, m4aPath, outputDevice = "null";
    std::optional<double> seconds, volume = 1.0, poolSize = static_cast<double>(SimpleABLBufferPool::defaultABLPoolSize.load()),
                                   dropPercent = 0.0, stallMs = 0.0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return usage("missing value for " + arg);
        const std::string value = argv[++i];
        if (arg == "--source") source = value;
        else if (arg == "--seconds") seconds = number(value);
        else if (arg == "--wav") wavPath = value;
        else if (arg == "--m4a") m4aPath = value;
        else if (arg == "--output-device") outputDevice = value;
        else if (arg == "--volume") volume = number(value);
        else if (arg == "--pool-size") poolSize = number(value);
        else if (arg == "--drop-percent") dropPercent = number(value);
        else if (arg == "--stall-consumer-ms") stallMs = number(value);
        else return usage("unknown option " + arg);
    }
    if (source.empty()) return usage("--source is required");
    if (!seconds || *seconds <= 0 || *seconds > 3600) return usage("--seconds must be a number in (0, 3600]");
    if (wavPath.empty() || m4aPath.empty()) return usage("--wav and --m4a are required");
    if (wavPath == m4aPath) return usage("--wav and --m4a must be different files");
    if (outputDevice.empty()) return usage("--output-device must name a sink or be null");
    if (!volume || *volume < 0 || *volume > 1) return usage("--volume must be 0...1");
    if (!poolSize || *poolSize != std::floor(*poolSize) || *poolSize < 1 || *poolSize > 100000)
        return usage("--pool-size must be a whole number");
    if (!dropPercent || *dropPercent < 0 || *dropPercent > 100 || *dropPercent != std::floor(*dropPercent))
        return usage("--drop-percent must be a whole number 0...100");
    if (!stallMs || *stallMs < 0 || *stallMs > 600000 || *stallMs != std::floor(*stallMs))
        return usage("--stall-consumer-ms must be a whole number of milliseconds");

    auto fail = [&](const std::string& why) {
        std::fprintf(stderr, "capture-audio: %s\n", why.c_str());
        return 1;
    };

    // Devices: the source (and a named output) on the sound server, or a null output.
    auto hal = platform::PulseAudioHal::create();
    if (!hal->isConnected()) return fail("source '" + source + "': no sound server (" + hal->lastError() + ")");
    AudioDevice::installHardware(hal);
    auto nullBackend = platform::io::NullBackend::make(platform::io::NullBackend::Clock::realTime);
    platform::io::installIoBackend(
        std::make_shared<platform::io::RoutingBackend>(nullBackend, std::make_shared<platform::io::PulseBackend>()));
    auto micDevice = AudioDevice::deviceForCoreAudioUID(source);
    if (!micDevice) {
        platform::io::installIoBackend(nullptr);
        return fail("source '" + source + "' not found");
    }
    AudioDevicePtr device;
    if (outputDevice == "null") {
        nullBackend->addDevice({"null", 0, {}, {}, false});
        device = NullAudioDevice::make("null", kRate, 0, 2);
    } else {
        device = AudioDevice::deviceForCoreAudioUID(outputDevice);
        if (!device) {
            platform::io::installIoBackend(nullptr);
            return fail("output device '" + outputDevice + "' not found");
        }
    }

    SimpleABLBufferPool pool(static_cast<int>(*poolSize), true);
    pool.setTestingPercentageOffFramesToDrop0To100(static_cast<std::uint32_t>(*dropPercent));
    PoolFeeder feeder(pool);
    const auto stereo = *AVAudioFormat::standardFormat(kRate, 2);
    auto mixer = AU_AudioMixer::make();
    mixer->setStreamOutputDelegate(&feeder);
    auto output = CoreAudioHALOutputNode::make();

    // Files are made only once the source is known to exist.
    std::remove(wavPath.c_str());
    std::remove(m4aPath.c_str());
    tools::FloatWavFile wav;
    std::shared_ptr<VideoWriter> writer;
    std::unique_ptr<Consumer> consumer;
    rx::Cancellable samplesSub;
    int exitCode = 0;
    double sourceRate = 0;
    std::uint32_t sourceChannels = 0;
    std::uint64_t latency = 0;
    bool sourceFailed = false;
    std::shared_ptr<AU_BufferedDeviceInput> input;
    try {
        if (!wav.open(wavPath, kRate, 2)) throw std::runtime_error("cannot write " + wavPath);
        VideoRenderSettings videoSettings("capture-audio", {16, 16}, 30);
        videoSettings.setRecordVideo(false);
        writer = VideoWriter::create(m4aPath, platform::MovieFileType::appleM4A, AudioSettingsImpl(true), videoSettings,
                                     false, std::nullopt);
        const auto targetFrames = static_cast<std::int64_t>(std::llround(*seconds * kRate));
        consumer = std::make_unique<Consumer>(pool, wav, writer, targetFrames, static_cast<int>(*stallMs));
        samplesSub = pool.sampleBufferPublisher().sink([c = consumer.get()](const AudioSampleBuffer& s) { c->take(s); });

        mixer->initialize(stereo);
        try {
            setAVFInputDevice(*mixer, "capture", micDevice, MonitoringOptions::outputOnly, *volume, std::nullopt);
        } catch (const std::exception& e) {
            sourceFailed = true;
            throw std::runtime_error("source '" + source + "' failed: " + e.what());
        }
        auto tracking = mixer->trackingFor("capture");
        input = tracking ? std::dynamic_pointer_cast<AU_BufferedDeviceInput>(tracking->node->source()) : nullptr;
        if (!input) {
            sourceFailed = true;
            throw std::runtime_error("source '" + source + "' has no device input");
        }
        sourceRate = input->producesAudioInFormat().sampleRate();
        sourceChannels = input->producesAudioInFormat().channelCount();
        latency = input->buffer()->dequeueLatency();

        QTRError error;
        if (!output->setupOutputFormat(stereo, device, nullptr, &error))
            throw std::runtime_error("output device '" + outputDevice + "': " + error.localizedDescription());
        if (output->hal()->audioUnit()->makeConnection(0, mixer->monitorMixer().audioUnit(), 0) != 0)
            throw std::runtime_error("cannot connect the mixer to the output");
        output->setRenderNotificationDelegate(mixer.get());
        if (!output->start(&error))
            throw std::runtime_error("output device '" + outputDevice + "' cannot start: " + error.localizedDescription());
        // The run starts once cycles flow (an idle sink may take a moment to take audio).
        const auto flowDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (feeder.cycles() < 6 && !feeder.failed()) {
            if (std::chrono::steady_clock::now() > flowDeadline)
                throw std::runtime_error("output device '" + outputDevice + "' does not take audio");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        feeder.startFeeding();
        const auto limit = std::chrono::seconds(static_cast<long>(std::ceil(*seconds)) + 60);
        if (!consumer->waitUntilDone(limit)) throw std::runtime_error("the pool did not deliver the audio in time");
        if (consumer->failed()) throw std::runtime_error(consumer->error());
        if (feeder.failed()) throw std::runtime_error("output device '" + outputDevice + "': " + feeder.firstError());
    } catch (const std::exception& e) {
        exitCode = fail(e.what());
    }

    feeder.stopFeeding();
    output->setRenderNotificationDelegate(nullptr);
    output->stop(nullptr);
    pool.waitUntilPublished();
    samplesSub.cancel();
    if (writer) {
        try {
            syncWait(writer->finishAsync());
            if (exitCode == 0 && writer->status() != platform::AssetWriterStatus::completed)
                exitCode = fail("movie writer: " + writer->statusDescription());
        } catch (const std::exception& e) {
            if (exitCode == 0) exitCode = fail(std::string("movie writer: ") + e.what());
        }
    }
    wav.close();
    if (exitCode != 0 && sourceFailed) {
        // A source that is missing or fails leaves no file behind.
        std::remove(wavPath.c_str());
        std::remove(m4aPath.c_str());
    }

    if (input) {
        // Diagnostics for a person reading along: how often the ring moved its reader.
        const auto* ring = input->buffer();
        std::fprintf(stderr,
                     "capture-audio: ring repositioned lagging=%lld too_fast=%lld, stopped-writer silences=%lld, "
                     "buffers read again and left out of the movie=%lld\n",
                     static_cast<long long>(ring->numberOfAutomaticResetsLagging()),
                     static_cast<long long>(ring->numberOfAutomaticResetsTooFast()),
                     static_cast<long long>(ring->stalledWriterFetches()),
                     static_cast<long long>(consumer ? consumer->repeatedBuffers() : 0));
    }
    if (exitCode == 0) {
        std::printf("source_rate=%.0f\nsource_channels=%u\ndequeue_latency_frames=%llu\nbuffers=%lld\n"
                    "silence_buffers=%llu\npts_gaps=%lld\nduration_s=%.4f\n",
                    sourceRate, sourceChannels, static_cast<unsigned long long>(latency),
                    static_cast<long long>(consumer->buffers()),
                    static_cast<unsigned long long>(consumer->silenceBuffers()),
                    static_cast<long long>(consumer->ptsGaps()), static_cast<double>(consumer->written()) / kRate);
        std::fflush(stdout);
    }
    mixer->setStreamOutputDelegate(nullptr);
    output->tearDown(nullptr);
    output.reset();
    mixer.reset();
    platform::io::installIoBackend(nullptr);
    return exitCode;
}
