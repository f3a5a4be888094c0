// The hardware unit: an output unit bound to one audio device through an I/O stream of the
// installed backend (platform/audio/IoStream.h). Elements: 0 faces the device's output,
// 1 its input.
//   input scope, element 0   the format the client feeds for playback (pulled each cycle
//                            from a connection or render callback on element 0);
//   output scope, element 0  the device's output format (mirrors the device);
//   input scope, element 1   the device's input format (mirrors the device);
//   output scope, element 1  the format captured audio is rendered in.
// Playback is enabled by default, capture not; both switch only while uninitialised.
// Start opens a stream per enabled direction at the client format (the server converts
// to the device); IsRunning turns true once every stream runs and its listeners hear it
// on the backend's notification thread. A stream that fails stops the unit the same way.
//
// Each playback cycle renders element 0 (pre-render notices, the pull, post-render
// notices) into the unit's own buffers, then interleaves them for the device. Each capture
// cycle calls the input callback; inside it, render() of element 1 hands over the
// captured frames; outside it that render answers kErrCannotDoInCurrentContext.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/coreaudio/AudioUnitBase.h"
#include "platform/audio/IoStream.h"

namespace qtr::platform::au {

struct QTR_SHARED2_COREAUDIO_EXPORT AURenderCallbackStruct {
    AURenderCallback inputProc = nullptr;
    void* inputProcRefCon = nullptr;
};

class QTR_SHARED2_COREAUDIO_EXPORT HALUnit final : public AudioUnitBase, private io::StreamClient {
public:
    explicit HALUnit(std::string name = "AUHAL");
    ~HALUnit() override;

    static constexpr std::uint32_t kDefaultQuantum = 512;
    static constexpr std::uint32_t kMinimumQuantum = 64;
    static constexpr std::uint32_t kMaximumQuantum = 4096;

    // kAudioOutputUnitProperty_EnableIO: input scope element 1, output scope element 0.
    OSStatus setEnableIO(AudioUnitScope scope, AudioUnitElement element, bool enable);
    bool enableIO(AudioUnitScope scope, AudioUnitElement element) const;

    // kAudioOutputUnitProperty_CurrentDevice: the device's id and name (UID; empty for the
    // server's default) and the formats it reports per direction (a zero format: none).
    // A running unit moves its streams to the new device.
    OSStatus setCurrentDevice(std::uint32_t deviceID, const std::string& uid, const AudioStreamDescription& inputFormat,
                              const AudioStreamDescription& outputFormat);
    std::uint32_t currentDevice() const { return deviceID_.load(); }
    std::string currentDeviceUID() const;

    // What the sound server calls the unit's streams (a person's volume control lists them
    // so): the input the capture records, what the playback plays. Taken at the next start.
    void setStreamName(io::Direction direction, std::string name);

    OSStatus setInputCallback(const AURenderCallbackStruct& callback);
    AURenderCallbackStruct inputCallback() const;

    // 'fsiz': frames per cycle, 64...4096; only while stopped.
    std::uint32_t bufferFrameSize() const { return quantum_.load(); }
    OSStatus setBufferFrameSize(std::uint32_t frames);
    static void ioBufferSizeRange(std::uint32_t& minimum, std::uint32_t& maximum) {
        minimum = kMinimumQuantum;
        maximum = kMaximumQuantum;
    }

    OSStatus start() override;
    OSStatus stop() override;
    // A paused unit keeps its playback stream open but renders nothing and plays nothing:
    // no playback cycles run until it is resumed. Kept across starts, stops and device
    // changes; capture is not affected. Not from the I/O thread.
    void setPlaybackPaused(bool paused);
    bool playbackPaused() const { return playbackPaused_.load(); }
    double latencySeconds() const override;
    // How many cycles the device hands over per wake-up of its I/O thread (see
    // io::Stream::setBlockQuanta): each cycle still renders one quantum at its own time.
    // Kept across starts, stops and device changes; switchable while running, not from
    // the I/O thread.
    void setBlockQuanta(std::uint32_t quanta);
    std::uint32_t blockQuanta() const { return blockQuanta_.load(); }
    // Why the last stream failed or could not start; empty when none did.
    std::string lastStreamError() const;
    // Cycles rendered since creation, per direction (for tests and statistics).
    std::uint64_t playbackCycles() const { return playbackCycles_.load(std::memory_order_relaxed); }
    std::uint64_t captureCycles() const { return captureCycles_.load(std::memory_order_relaxed); }

protected:
    bool acceptsFormat(AudioUnitScope scope, AudioUnitElement element, const AudioStreamDescription& format) const override;
    OSStatus validateForInitialize() override;
    OSStatus prepareToRender() override;
    OSStatus processOutput(RenderActionFlags* ioActionFlags, const AudioTimeStamp& timeStamp, std::uint32_t outputBus,
                           std::uint32_t frames, AudioBufferList* ioData) override;

private:
    // io::StreamClient, on the stream's I/O thread.
    void ioPlayback(float* interleaved, std::uint32_t frames, const io::IoTime& time) noexcept override;
    void ioCapture(const float* interleaved, std::uint32_t frames, const io::IoTime& time) noexcept override;
    void stateChanged(io::StreamState state, const std::string& error) noexcept override;

    OSStatus openStreams(std::string& error);
    void closeStreams();
    void updateRunning();

    std::atomic<bool> enableInput_{false};
    std::atomic<bool> enableOutput_{true};
    std::atomic<std::uint32_t> deviceID_{0};
    std::atomic<std::uint32_t> quantum_{kDefaultQuantum};
    std::atomic<AURenderCallback> inputProc_{nullptr};
    std::atomic<void*> inputRefCon_{nullptr};

    mutable std::mutex streamMutex_;  // streams, device name and errors; never on an I/O thread
    std::string deviceUID_;
    std::string captureStreamName_ = "Sound input", playbackStreamName_ = "Sound output";
    std::unique_ptr<io::Stream> playback_, capture_;
    std::vector<std::unique_ptr<io::Stream>> retired_;  // stopped from a notification; freed later
    std::string lastStreamError_;
    std::atomic<bool> wantRunning_{false};
    std::atomic<bool> playbackPaused_{false};
    std::atomic<std::uint32_t> blockQuanta_{1};

    // Render side.
    ca::AudioBufferListStorage playbackBuffers_;
    const float* captured_ = nullptr;  // valid during the input callback only
    std::uint32_t capturedFrames_ = 0;
    std::uint32_t capturedChannels_ = 0;
    std::atomic<bool> inInputCallback_{false};
    std::atomic<std::uint64_t> playbackCycles_{0}, captureCycles_{0};
};

}  // namespace qtr::platform::au
