// The null audio device: streams that keep time without a sound server. Playback streams
// render into nothing (or hand each quantum to a sink the test gives); capture streams
// deliver silence or what a generator writes. Two clocks:
//   real time  a thread per stream sleeps to absolute deadlines (CLOCK_MONOTONIC); a
//              device's clock may run `skewPpm` fast (positive) or slow;
//   manual     nothing runs by itself: advance(frames) runs every running stream's cycles
//              on the calling thread, which then acts as their I/O thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QTRShared2/QTRShared2Export.h"
#include "platform/audio/IoStream.h"

namespace qtr::platform::io {

class QTR_SHARED2_EXPORT NullBackend final : public Backend, public std::enable_shared_from_this<NullBackend> {
public:
    enum class Clock { realTime, manual };
    // Called on the I/O thread with each rendered playback quantum (interleaved).
    using PlaybackSink = std::function<void(const float* interleaved, std::uint32_t frames, std::uint32_t channels,
                                            const IoTime& time)>;
    // Fills one capture quantum (interleaved); unset: silence.
    using CaptureGenerator = std::function<void(float* interleaved, std::uint32_t frames, std::uint32_t channels,
                                                const IoTime& time)>;
    struct Device {
        std::string name;
        double skewPpm = 0;  // real-time clock only
        PlaybackSink sink;
        CaptureGenerator generator;
        bool failStart = false;  // start() reports failed (a device that cannot open)
    };

    static std::shared_ptr<NullBackend> make(Clock clock);
    ~NullBackend() override;

    Clock clock() const { return clock_; }
    void addDevice(Device device);
    void removeDevice(const std::string& name);  // its running streams fail
    bool hasDevice(const std::string& name) const;

    // Manual clock: runs `frames` frames of every running stream, whole quanta, on this
    // thread. The remainder below one quantum carries over to the next call.
    void advance(std::uint64_t frames);
    std::uint64_t framesAdvanced() const { return advanced_.load(); }

    std::unique_ptr<Stream> open(const StreamRequest& request, StreamClient* client, std::string* error) override;
    bool servesDevice(const std::string& device) const override { return hasDevice(device); }

    class NullStream;

private:
    explicit NullBackend(Clock clock) : clock_(clock) {}
    friend class NullStream;
    void attach(NullStream* stream);
    void detach(NullStream* stream);

    const Clock clock_;
    mutable std::mutex mutex_;
    std::map<std::string, Device> devices_;
    std::vector<NullStream*> streams_;
    std::vector<NullStream*> advanceSnapshot_;  // under advanceMutex_
    std::recursive_mutex advanceMutex_;  // one advance at a time; held while streams run
    std::atomic<std::uint64_t> advanced_{0};
};

}  // namespace qtr::platform::io
