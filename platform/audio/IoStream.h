// Device I/O streams: one playback or capture stream of interleaved 32-bit float samples
// at the client's rate and channel count, run on an I/O thread of its own that calls the
// client once per fixed quantum. Two backends answer it: the sound server (one threaded
// main loop per stream) and a null device (a real-time thread or a hand-driven clock).
//
// Header only: the hardware unit talks to a backend through these interfaces without
// linking a backend; whoever starts the process installs one (see installIoBackend).
#pragma once

#include <time.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "QTRShared2CoreAudio/QTRShared2CoreAudioExport.h"
#include "platform/clock/HostClock.h"

namespace qtr::platform::io {

enum class Direction { playback, capture };

enum class StreamState { stopped, starting, running, failed };

// The largest block a stream gathers (Stream::setBlockQuanta).
inline constexpr std::uint32_t kMaximumBlockQuanta = 8;
inline std::uint32_t clampedBlockQuanta(std::uint32_t quanta) {
    return quanta < 1 ? 1 : (quanta > kMaximumBlockQuanta ? kMaximumBlockQuanta : quanta);
}

struct QTR_SHARED2_COREAUDIO_EXPORT StreamRequest {
    std::string device;  // the device's name (UID); empty: the server's default device
    Direction direction = Direction::playback;
    double sampleRate = 48000;
    std::uint32_t channels = 2;
    std::uint32_t quantum = 512;  // frames per client call
    std::uint32_t blockQuanta = 1;  // quanta handed over per wake-up (see Stream::setBlockQuanta)
    // How the sound server lists the stream (a person's volume control shows both): the
    // application, and what the stream is (the input it records, what it plays).
    std::string applicationName = "Dovovo6";
    std::string streamName = "Dovovo6";
};

// Time of one quantum: sampleTime counts the stream's frames from its start; hostTime is
// CLOCK_MONOTONIC nanoseconds when the first frame is heard (playback) or was captured.
// CLOCK_MONOTONIC in nanoseconds: the host clock of every stream's times.
inline std::uint64_t monotonicNanoseconds() { return static_cast<std::uint64_t>(qtr::monotonicNanoseconds()); }

struct QTR_SHARED2_COREAUDIO_EXPORT IoTime {
    double sampleTime = 0;
    std::uint64_t hostTimeNs = 0;
};

// Implemented by the hardware unit. The io* calls run on the stream's I/O thread and must
// not block, allocate or log. stateChanged runs on the backend's thread (never with a
// backend lock held); `error` is empty unless the state is failed.
class QTR_SHARED2_COREAUDIO_EXPORT StreamClient {
public:
    virtual ~StreamClient() = default;
    virtual void ioPlayback(float* interleaved, std::uint32_t frames, const IoTime& time) noexcept = 0;
    virtual void ioCapture(const float* interleaved, std::uint32_t frames, const IoTime& time) noexcept = 0;
    virtual void stateChanged(StreamState state, const std::string& error) noexcept = 0;
};

class QTR_SHARED2_COREAUDIO_EXPORT Stream {
public:
    virtual ~Stream() = default;  // stops and joins the I/O thread
    // Asynchronous: the client hears `running` once the device plays or records, or
    // `failed`. False (with a reason) when the request is refused at once.
    virtual bool start(std::string* error) = 0;
    // Stops delivering; on the stream's own I/O thread it only marks the stop.
    virtual void stop() = 0;
    virtual StreamState state() const = 0;
    // A paused playback stream stays open on its device but asks its client for nothing and
    // plays nothing (what it had queued is dropped); resumed, it asks again at once. May be
    // set before start (the stream then starts paused). Not from the stream's I/O thread.
    virtual void setPaused(bool paused) = 0;
    virtual bool paused() const = 0;
    virtual std::uint32_t quantum() const = 0;
    virtual double latencySeconds() const = 0;
    // How many quanta the device hands over per wake-up of the I/O thread: 1, one quantum
    // at a time (the lowest latency); more, the thread wakes once for that many and calls
    // its client for each quantum in a row, each with its own time, so the client's
    // quantum and time line stay as they are and only the hand-over grows. Switchable
    // while running (not from the stream's I/O thread); a smaller block applies at once.
    // A backend that cannot gather quanta keeps handing over one at a time.
    virtual void setBlockQuanta(std::uint32_t quanta) { (void)quanta; }
    virtual std::uint32_t blockQuanta() const { return 1; }
};

class QTR_SHARED2_COREAUDIO_EXPORT Backend {
public:
    virtual ~Backend() = default;
    // Nullptr with a reason when the request is malformed; device trouble shows at start.
    virtual std::unique_ptr<Stream> open(const StreamRequest& request, StreamClient* client, std::string* error) = 0;
    // Whether this backend serves the named device (the router asks).
    virtual bool servesDevice(const std::string& device) const = 0;
};

// The process's backend. Install before the first stream opens; the hardware unit asks
// it for each stream. Nothing installed: streams cannot open.
// Exported: every library that opens or installs streams shares this one slot.
QTR_SHARED2_COREAUDIO_EXPORT inline std::mutex& backendMutex() {
    static std::mutex mutex;
    return mutex;
}
QTR_SHARED2_COREAUDIO_EXPORT inline std::shared_ptr<Backend>& installedBackend() {
    static std::shared_ptr<Backend> backend;
    return backend;
}
inline void installIoBackend(std::shared_ptr<Backend> backend) {
    std::lock_guard lock(backendMutex());
    installedBackend() = std::move(backend);
}
inline std::shared_ptr<Backend> ioBackend() {
    std::lock_guard lock(backendMutex());
    return installedBackend();
}

}  // namespace qtr::platform::io
