// The sound of applications on the sound server: one record stream per playing stream
// (sink input) that belongs to the selection, each reading that stream alone through its
// sink's monitor, mixed to 48 kHz stereo float and handed on as one sequence of sample
// buffers. Playing streams are followed as they come, move and go; the selection can be
// changed while capturing, without a gap for the streams that stay.
//
// A selection names processes: every process but the excluded ones (a display's sound), or
// some processes and their child processes (an application's sound). Our own process is
// excluded by whoever builds the selection, so our own playback never comes back in.
//
//   ApplicationAudioCapture capture;
//   capture.setSampleHandler([](const AudioSampleBuffer& b) { ring.storeSamples(b); });
//   capture.start(ApplicationAudioSelection::everythingBut({getpid()}));
//
// Threads: start(), setSelection() and stop() from one owner thread at a time; the sample
// handler runs on the capture's own sound-server thread and must not call back into the
// capture. The counters may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/media/SampleBuffer.h"
#include "platform/screencapture/PlatformScreencaptureExport.h"

namespace qtr::platform {

struct QTR_PLATFORM_SCREENCAPTURE_EXPORT ApplicationAudioSelection {
    bool allProcesses = false;                  // every process but the excluded ones
    std::set<std::int32_t> processIDs;          // otherwise: these processes and their children
    std::set<std::int32_t> excludedProcessIDs;  // never captured, whatever else says

    static ApplicationAudioSelection everythingBut(std::set<std::int32_t> excluded) {
        return {true, {}, std::move(excluded)};
    }
    static ApplicationAudioSelection processes(std::set<std::int32_t> ids, std::set<std::int32_t> excluded) {
        return {false, std::move(ids), std::move(excluded)};
    }
    friend bool operator==(const ApplicationAudioSelection&, const ApplicationAudioSelection&) = default;
    std::string description() const;
};

// A process's parent (0 when unknown); reads /proc.
QTR_PLATFORM_SCREENCAPTURE_EXPORT std::int32_t parentProcessID(std::int32_t pid);

// Whether the sound of process `pid` (0: unknown) belongs to the selection: the nearest of
// the process and its ancestors that is excluded or selected decides, so the children of an
// excluded process are excluded and those of a selected one selected.
QTR_PLATFORM_SCREENCAPTURE_EXPORT bool selectionIncludes(const ApplicationAudioSelection& selection, std::int32_t pid,
                       const std::function<std::int32_t(std::int32_t)>& parentOf = parentProcessID);

// Mixes the chunks of several streams that each run at the same nominal rate but arrive
// on their own schedule. Frames are handed out once every stream has them; a stream that
// lags more than `maxLagFrames` behind the most advanced one is filled with silence, so a
// stalled stream never holds the others back for long. Samples are summed and clipped to
// -1…1. One thread at a time.
class QTR_PLATFORM_SCREENCAPTURE_EXPORT MonitorMixer {
public:
    MonitorMixer(int channels, std::size_t maxLagFrames) : channels_(channels), maxLag_(maxLagFrames) {}
    void addStream(std::uint32_t key) { queues_.try_emplace(key); }
    // Drops the stream and what it had not yet handed out.
    void removeStream(std::uint32_t key) { queues_.erase(key); }
    bool hasStream(std::uint32_t key) const { return queues_.count(key) != 0; }
    // The frames a stream has handed in and `pull` not yet handed out (0 for unknown keys).
    std::size_t queuedFrames(std::uint32_t key) const;
    std::size_t streamCount() const { return queues_.size(); }
    // `samples` interleaved; null means that many frames of silence. Unknown keys are ignored.
    void push(std::uint32_t key, const float* samples, std::size_t frames);
    // The frames ready now (interleaved), possibly none.
    std::vector<float> pull();

private:
    int channels_;
    std::size_t maxLag_;
    std::map<std::uint32_t, std::deque<float>> queues_;
};

class QTR_PLATFORM_SCREENCAPTURE_EXPORT ApplicationAudioCapture {
public:
    static constexpr int kSampleRate = 48000;
    static constexpr int kChannels = 2;
    using SampleHandler = std::function<void(const AudioSampleBuffer&)>;

    // `server` empty: the default sound server (PULSE_SERVER or the session's).
    explicit ApplicationAudioCapture(std::string server = {});
    ~ApplicationAudioCapture();
    ApplicationAudioCapture(const ApplicationAudioCapture&) = delete;
    ApplicationAudioCapture& operator=(const ApplicationAudioCapture&) = delete;

    // Set before start().
    void setSampleHandler(SampleHandler handler);
    // Connects to the sound server (waits until it answers) and follows the selection. Throws
    // std::runtime_error when there is no sound server; a running capture only takes the
    // new selection. When the server goes away later (a restart), the capture keeps running
    // and connects again every 0.25 s, then follows the selection's streams as they return.
    void start(const ApplicationAudioSelection& selection);
    // Takes a new selection: streams that now belong are added, those that no longer do
    // are dropped, the others keep running.
    void setSelection(const ApplicationAudioSelection& selection);
    void stop();
    // False before start, after stop and when the first connection failed.
    bool isRunning() const { return running_.load(); }

    // Sink-input indexes being monitored right now.
    std::vector<std::uint32_t> monitoredStreams() const;
    std::uint64_t framesDelivered() const { return framesDelivered_.load(); }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint64_t> framesDelivered_{0};
};

}  // namespace qtr::platform
