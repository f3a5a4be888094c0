// A capture session on one microphone (a sound-server source): it records the device,
// optionally as 32-bit float non-interleaved PCM at a chosen rate, and hands every block
// of samples to its sender on its own delivery thread ("com.qtr.simple.audio.session").
// It can play the same audio on an output device at a volume of its own (the preview
// output). Made stopped; start and stop any number of times; destruction stops it.
//
//   SimpleAudioSession session(mic, true, 48000);
//   session.setSender([&](const platform::AudioSampleBuffer& b) { ring.storeSamples(b); });
//   session.start();
//
// Also: the base of the output previews, which only holds their buffer, device and format.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "QTRAudio2/Extensions/AVAudioFormat.h"
#include "QTRAudio2/QTRAudio2Export.h"
#include "QTRShared2/Audio/AudioDevice/AudioDevice.h"
#include "QTRShared2/Audio/AudioDevice/CaptureDevice.h"
#include "platform/media/SampleBuffer.h"
#include "platform/audio/IoStream.h"

namespace qtr {

class QTR_AUDIO2_EXPORT AbstractManualRendering {
public:
    AbstractManualRendering();
    virtual ~AbstractManualRendering() = default;
    AVAudioPCMBufferPtr previewPCMBuffer;
    AudioDevicePtr device;
    AVAudioFormat renderFormat;
};

// Interleaved float frames between one producer thread and one consumer thread, no lock.
class QTR_AUDIO2_EXPORT InterleavedFrameRing {
public:
    InterleavedFrameRing(std::uint32_t channels, std::uint32_t capacityFrames);
    std::uint32_t channels() const { return channels_; }
    std::uint32_t capacityFrames() const { return capacity_; }
    std::uint32_t framesAvailable() const;
    // Producer: stores what fits; answers the frames stored.
    std::uint32_t write(const float* interleaved, std::uint32_t frames);
    // Consumer: reads up to `frames`; answers the frames read.
    std::uint32_t read(float* interleaved, std::uint32_t frames);
    void clear();  // only while neither side runs

private:
    std::uint32_t channels_, capacity_;
    std::vector<float> data_;
    std::atomic<std::uint64_t> written_{0}, read_{0};
};

class QTR_AUDIO2_EXPORT SimpleAudioSession final : private platform::io::StreamClient {
public:
    using Sender = std::function<void(const platform::AudioSampleBuffer&)>;

    // The settings of the recorded stream when float PCM is forced.
    struct OutputSettings {
        std::uint32_t formatID = 0;  // 'lpcm'
        std::uint32_t numberOfChannels = 0;
        double sampleRate = 0;
        int bitDepth = 32;
        bool isFloat = true;
        bool isNonInterleaved = true;
    };

    // Throws AudioErrors::noAudioDevice when the device is no sound-server source and
    // noFormatDescOnDevice when it reports no format.
    SimpleAudioSession(const CaptureDevice& device, bool forceToFloat32PCM, std::optional<double> targetSampleRate,
                       Sender sender = {});
    ~SimpleAudioSession() override;

    void start();
    void stop();
    bool isRunning() const;
    void setSender(Sender sender);

    // The preview output's volume; 1 without one (setting it then changes nothing).
    float volume() const;
    void setVolume(float volume);
    // Replaces the recorded device. On failure the old device stays recorded and the
    // error is thrown.
    void setInputDevice(const CaptureDevice& device);
    // Plays the recorded audio on the device at volume 1 (replacing an earlier preview);
    // null removes the preview.
    void setPreviewOutputDevice(const AudioDevicePtr& device);

    const CaptureDevice& inputDevice() const { return inputDevice_; }
    AudioDevicePtr previewDevice() const;
    bool hasPreviewOutput() const;
    // Empty unless float PCM is forced.
    const std::optional<OutputSettings>& outputSettings() const { return settings_; }
    // The format of the blocks handed to the sender.
    AVAudioFormat deliveredFormat() const;
    std::uint64_t deliveredBuffers() const { return delivered_.load(); }
    std::uint64_t droppedFrames() const { return dropped_.load(); }

private:
    struct Input {
        CaptureDevice device;
        AudioDevicePtr audioDevice;
        double rate = 0;
        std::uint32_t channels = 0;
    };
    static Input makeInput(const CaptureDevice& device, bool force, std::optional<double> target);

    void ioPlayback(float* interleaved, std::uint32_t frames, const platform::io::IoTime& time) noexcept override;
    void ioCapture(const float* interleaved, std::uint32_t frames, const platform::io::IoTime& time) noexcept override;
    void stateChanged(platform::io::StreamState state, const std::string& error) noexcept override;
    void deliveryLoop();
    void openPreviewLocked();

    bool force_;
    std::optional<double> target_;
    CaptureDevice inputDevice_;
    Input input_;
    std::optional<OutputSettings> settings_;

    mutable std::mutex mutex_;  // streams, devices, sender
    Sender sender_;
    std::unique_ptr<platform::io::Stream> capture_;
    std::unique_ptr<platform::io::Stream> preview_;
    AudioDevicePtr previewDevice_;
    std::atomic<float> volume_{1.0f};
    std::atomic<bool> previewOn_{false};
    bool running_ = false;

    std::unique_ptr<InterleavedFrameRing> captured_, previewRing_;
    // The host time of the first frame of each run written into an empty ring, with that
    // frame's position among all frames stored: a delivered block is timed by the position
    // of its own first frame, whatever the capture wrote after the delivery read it. The two
    // newest runs are kept (the newest may have begun after that read); the sequence number
    // (odd while a stamp is written) gives the delivery a consistent pair.
    struct RunStamp {
        std::atomic<std::uint64_t> position{0}, hostNs{0};
    };
    RunStamp stamps_[2];  // [0] the newest
    std::atomic<std::uint64_t> stampSequence_{0};
    std::uint64_t framesStored_ = 0;  // the capture thread's (reset while no stream runs)
    std::uint64_t framesRead_ = 0;    // the delivery thread's (reset while it is paused)
    void stampRun(std::uint64_t position, std::uint64_t hostNs) noexcept;
    std::uint64_t hostTimeOfFrame(std::uint64_t position, double rate) const;
    std::atomic<std::uint64_t> delivered_{0}, dropped_{0};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> quit_{false};
    std::atomic<std::uint32_t> pending_{0};
    std::thread delivery_;
};

}  // namespace qtr
