#include "platform/pulse/PulseIoBackend.h"

#include <pulse/pulseaudio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/pulse/HostTimeSmoother.h"

#include "QTRShared2/Runtime/ResourceShortage.h"

namespace qtr::platform::io {
namespace {


// The state changes waiting for a stream's client, handed from the stream to its notifier
// thread; the thread holds them too, so they outlive a stream destroyed on that thread.
struct Notices {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<std::pair<StreamState, std::string>> queue;
    bool end = false;
};

class PulseStream final : public Stream {
public:
    PulseStream(std::string server, StreamRequest request, StreamClient* client)
        : server_(std::move(server)), request_(std::move(request)), client_(client),
          quantumSamples_(static_cast<std::size_t>(request_.quantum) * request_.channels),
          buffer_(quantumSamples_, 0.0f), fifo_(quantumSamples_ * 8, 0.0f),
          notices_(std::make_shared<Notices>()) {
        blockQuanta_.store(request_.direction == Direction::playback ? 1 : clampedBlockQuanta(request_.blockQuanta));
        notifier_ = std::thread([notices = notices_, client = client_] { notifyLoop(*notices, client); });
    }

    ~PulseStream() override {
        {
            std::lock_guard lifecycle(lifecycle_);
            teardown();
        }
        const bool onNotifier = notifier_.get_id() == std::this_thread::get_id();
        {
            std::lock_guard lock(notices_->mutex);
            notices_->end = true;
            // Destroyed by the client from inside its own state callback (its last owner let
            // go there): the client is going too, so nothing more is told, and the thread,
            // which cannot wait for itself, ends by itself once the callback returns.
            if (onNotifier) notices_->queue.clear();
        }
        notices_->cv.notify_all();
        if (onNotifier) notifier_.detach();
        else if (notifier_.joinable()) notifier_.join();
    }

    bool start(std::string* error) override {
        std::lock_guard lifecycle(lifecycle_);
        const StreamState now = state_.load();
        if (now == StreamState::running || now == StreamState::starting) return true;
        teardown();
        framesDone_ = 0;
        hostTime_.reset();
        untimed_ = false;
        fifoFrames_ = 0;
        sourceMap_.reset();
        stopRequested_.store(false);
        reportedFailure_.store(false);
        mainloop_ = pa_threaded_mainloop_new();
        if (!mainloop_) {
            if (error) *error = "Cannot create the sound server main loop";
            return false;
        }
        pa_threaded_mainloop_set_name(mainloop_, request_.direction == Direction::playback ? "pulse-out-io" : "pulse-in-io");
        // A volume control lists the stream under the application's name and its own.
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, request_.applicationName.c_str());
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), request_.applicationName.c_str(), props);
        pa_proplist_free(props);
        if (!context_) {
            if (error) *error = "Cannot create a sound server context";
            teardown();
            return false;
        }
        pa_context_set_state_callback(context_, &PulseStream::contextState, this);
        if (pa_context_connect(context_, server_.empty() ? nullptr : server_.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            if (error) *error = std::string("Cannot connect to the sound server: ") + pa_strerror(pa_context_errno(context_));
            teardown();
            return false;
        }
        state_.store(StreamState::starting);
        if (pa_threaded_mainloop_start(mainloop_) < 0) {
            if (error) *error = "Cannot start the sound server main loop";
            teardown();
            state_.store(StreamState::stopped);
            return false;
        }
        return true;
    }

    void stop() override {
        if (mainloop_ && pa_threaded_mainloop_in_thread(mainloop_)) {
            // On our own I/O thread: only mark; the next callbacks deliver nothing.
            stopRequested_.store(true);
        } else {
            std::lock_guard lifecycle(lifecycle_);
            teardown();
        }
        const StreamState was = state_.exchange(StreamState::stopped);
        if (was != StreamState::stopped && was != StreamState::failed) post(StreamState::stopped, {});
    }

    StreamState state() const override { return state_.load(); }

    // Corked, a playback stream costs nothing: the server asks for no data, so its I/O
    // thread sleeps. What was queued is flushed, so nothing stale plays on resuming.
    void setPaused(bool paused) override {
        if (paused_.exchange(paused) == paused) return;
        if (!mainloop_ || pa_threaded_mainloop_in_thread(mainloop_)) return;
        pa_threaded_mainloop_lock(mainloop_);
        applyPaused();
        pa_threaded_mainloop_unlock(mainloop_);
    }
    bool paused() const override { return paused_.load(); }

    std::uint32_t quantum() const override { return request_.quantum; }
    double latencySeconds() const override { return latencyUs_.load() / 1e6; }

    // The server is asked for the new buffer attributes at once; until it answers, the
    // stream runs on the old ones, delivering whole quanta either way.
    void setBlockQuanta(std::uint32_t quanta) override {
        quanta = clampedBlockQuanta(quanta);
        if (request_.direction == Direction::playback) quanta = 1;  // see bufferAttr
        if (blockQuanta_.exchange(quanta) == quanta) return;
        // The stream may be started or stopped on another thread meanwhile (an input's
        // device queue starts it while the mixer's actor asks for the block).
        std::lock_guard lifecycle(lifecycle_);
        if (!mainloop_ || pa_threaded_mainloop_in_thread(mainloop_)) return;
        pa_threaded_mainloop_lock(mainloop_);
        if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
            const pa_buffer_attr attr = bufferAttr(quanta);
            if (pa_operation* o = pa_stream_set_buffer_attr(stream_, &attr, nullptr, nullptr)) pa_operation_unref(o);
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }
    std::uint32_t blockQuanta() const override { return blockQuanta_.load(); }

private:
    // A capture stream is handed fragments of the block. A playback stream keeps asking
    // for one quantum at a time: the server asks for a larger request that much before it
    // plays it (its target must grow by two quanta per quantum of request for the sink to
    // keep its own latency), so the mixer would read the capture rings up to a block ahead,
    // out of the room they keep against late threads.
    pa_buffer_attr bufferAttr(std::uint32_t quanta) const {
        const std::uint32_t quantumBytes = request_.quantum * request_.channels * 4;
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        if (request_.direction == Direction::playback) {
            attr.tlength = 4 * quantumBytes;
            attr.minreq = quantumBytes;
            attr.fragsize = static_cast<std::uint32_t>(-1);
        } else {
            attr.tlength = static_cast<std::uint32_t>(-1);
            attr.minreq = static_cast<std::uint32_t>(-1);
            attr.fragsize = quanta * quantumBytes;
        }
        return attr;
    }

    // With the main loop's lock held: the stream follows paused_.
    void applyPaused() {
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return;
        if (request_.direction != Direction::playback) return;
        if (paused_.load()) {
            if (pa_operation* o = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(o);
            if (pa_operation* o = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(o);
        } else {
            // The device's clock ran on without us: the host times start afresh.
            hostTime_.reset();
            // The server may not ask again for what it asked while corked: it is given now.
            const std::size_t writable = pa_stream_writable_size(stream_);
            if (writable != static_cast<std::size_t>(-1) && writable > 0) writeCallback(stream_, writable, this);
            if (pa_operation* o = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(o);
        }
    }

    void teardown() {
        if (!mainloop_) return;
        stopRequested_.store(true);
        pa_threaded_mainloop_stop(mainloop_);
        if (timingAsked_) {
            pa_operation_cancel(timingAsked_);
            pa_operation_unref(timingAsked_);
            timingAsked_ = nullptr;
        }
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
        pa_threaded_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }

    void post(StreamState state, std::string error) {
        {
            std::lock_guard lock(notices_->mutex);
            notices_->queue.emplace_back(state, std::move(error));
        }
        notices_->cv.notify_all();
    }

    // The notifier thread: it uses only what it shares with the stream (never the stream
    // itself), so the stream may be destroyed by a state callback it runs.
    static void notifyLoop(Notices& notices, StreamClient* client) {
        std::unique_lock lock(notices.mutex);
        for (;;) {
            notices.cv.wait(lock, [&] { return notices.end || !notices.queue.empty(); });
            if (notices.queue.empty() && notices.end) return;
            auto [state, error] = std::move(notices.queue.front());
            notices.queue.pop_front();
            lock.unlock();
            client->stateChanged(state, error);
            lock.lock();
        }
    }

    void fail(const std::string& why) {
        stopRequested_.store(true);
        const StreamState was = state_.load();
        if (was == StreamState::stopped || was == StreamState::failed) return;
        if (reportedFailure_.exchange(true)) return;
        state_.store(StreamState::failed);
        post(StreamState::failed, why);
    }

    static void contextState(pa_context* c, void* userData) {
        auto* self = static_cast<PulseStream*>(userData);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: self->askForSourceMap(); break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                self->fail(std::string("Sound server connection lost: ") + pa_strerror(pa_context_errno(c)));
                break;
            default: break;
        }
    }

    // A capture's client reads each channel by the source's own label (its layout is the
    // source's channel map), so the stream is opened in the source's own order: opened in
    // the library's default order for its channel count, the server would move every
    // channel to the position of that name (a 5.1 source's rear-left onto the front-right
    // of the default six-channel order). The source is asked for its map first.
    void askForSourceMap() {
        if (request_.direction == Direction::capture) {
            const char* source = request_.device.empty() ? "@DEFAULT_SOURCE@" : request_.device.c_str();
            if (pa_operation* o = pa_context_get_source_info_by_name(context_, source, &PulseStream::sourceInfo, this)) {
                pa_operation_unref(o);
                return;
            }
        }
        openStream(nullptr);
    }

    // Called with the source (eol 0), then once more at the end (eol 1), or only with an
    // error (eol < 0: no such source, which the stream's connection then reports).
    static void sourceInfo(pa_context*, const pa_source_info* info, int eol, void* userData) {
        auto* self = static_cast<PulseStream*>(userData);
        if (self->stream_ || self->stopRequested_.load()) return;
        if (eol == 0) {
            if (info) self->sourceMap_ = info->channel_map;
            return;
        }
        const bool usable = self->sourceMap_ && pa_channel_map_valid(&*self->sourceMap_) &&
                            self->sourceMap_->channels == self->request_.channels;
        self->openStream(usable ? &*self->sourceMap_ : nullptr);
    }

    // `sourceMap`: the channel order to open the stream in; none, the library's default.
    void openStream(const pa_channel_map* sourceMap) {
        pa_sample_spec spec{};
        spec.format = PA_SAMPLE_FLOAT32LE;
        spec.rate = static_cast<std::uint32_t>(request_.sampleRate);
        spec.channels = static_cast<std::uint8_t>(request_.channels);
        pa_channel_map map;
        if (sourceMap) map = *sourceMap;
        else pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_MEDIA_NAME, request_.streamName.c_str());
        stream_ = pa_stream_new_with_proplist(context_, request_.streamName.c_str(), &spec, &map, props);
        pa_proplist_free(props);
        if (!stream_) {
            fail(std::string("Cannot create a stream: ") + pa_strerror(pa_context_errno(context_)));
            return;
        }
        pa_stream_set_state_callback(stream_, &PulseStream::streamState, this);
        pa_buffer_attr attr = bufferAttr(blockQuanta_.load());
        const char* device = request_.device.empty() ? nullptr : request_.device.c_str();
        // A stream on a named device ends with it; one on the default follows the default.
        const bool corked = request_.direction == Direction::playback && paused_.load();
        startedCorked_ = corked;
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                          PA_STREAM_INTERPOLATE_TIMING |
                                                          (device ? PA_STREAM_DONT_MOVE : 0) |
                                                          (corked ? PA_STREAM_START_CORKED : 0));
        int result = 0;
        if (request_.direction == Direction::playback) {
            pa_stream_set_write_callback(stream_, &PulseStream::writeCallback, this);
            result = pa_stream_connect_playback(stream_, device, &attr, flags, nullptr, nullptr);
        } else {
            pa_stream_set_read_callback(stream_, &PulseStream::readCallback, this);
            result = pa_stream_connect_record(stream_, device, &attr, flags);
        }
        if (result < 0) fail(std::string("Cannot connect the stream: ") + pa_strerror(pa_context_errno(context_)));
    }

    static void streamState(pa_stream* s, void* userData) {
        auto* self = static_cast<PulseStream*>(userData);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                // A pause or resume asked for while the stream connected is carried out now.
                if (self->request_.direction == Direction::playback && (self->paused_.load() || self->startedCorked_))
                    self->applyPaused();
                self->startedCorked_ = false;
                if (self->state_.load() == StreamState::starting) {
                    self->state_.store(StreamState::running);
                    self->post(StreamState::running, {});
                }
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                self->fail(std::string("The stream ended: ") + pa_strerror(pa_context_errno(self->context_)));
                break;
            default: break;
        }
    }

    // The stream's latency (us), or nothing before the server's first timing report. A
    // capture stream's report counts once the server had written something into it when it
    // was taken: one taken before (the source still waking, a monitor's sink still starting)
    // lets the library extend a stream that was not running yet, and puts the first
    // second's frames a quarter of a second early. A fresh report is asked for meanwhile
    // (the library's own come a second and more apart by then).
    std::optional<std::int64_t> measuredLatencyUs() {
        if (request_.direction != Direction::playback) {
            const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
            if (!timing || timing->write_index_corrupt || timing->write_index <= 0) {
                askForTimingReport();
                return std::nullopt;
            }
        }
        pa_usec_t usec = 0;
        int negative = 0;
        if (pa_stream_get_latency(stream_, &usec, &negative) < 0) return std::nullopt;
        const std::int64_t value = negative ? -static_cast<std::int64_t>(usec) : static_cast<std::int64_t>(usec);
        latencyUs_.store(value);
        return value;
    }
    std::int64_t currentLatencyUs() { return measuredLatencyUs().value_or(latencyUs_.load()); }

    // One timing request at a time (the stream's own thread only).
    void askForTimingReport() {
        if (timingAsked_) {
            if (pa_operation_get_state(timingAsked_) == PA_OPERATION_RUNNING) return;
            pa_operation_unref(timingAsked_);
        }
        timingAsked_ = pa_stream_update_timing_info(stream_, nullptr, nullptr);
    }

    // How long the fragments are that the server hands over (ns): what it granted the
    // stream, which a source of fixed latency raises to its own (seconds, for some).
    double fragmentNanoseconds() const {
        const pa_buffer_attr* attr = stream_ ? pa_stream_get_buffer_attr(stream_) : nullptr;
        if (!attr || attr->fragsize == static_cast<std::uint32_t>(-1)) return 0;
        return static_cast<double>(attr->fragsize) / (request_.channels * 4.0) / request_.sampleRate * 1e9;
    }

    static void writeCallback(pa_stream* s, std::size_t nbytes, void* userData) {
        auto* self = static_cast<PulseStream*>(userData);
        // Paused: nothing is rendered (the server gets its data once resumed).
        if (self->paused_.load(std::memory_order_relaxed)) return;
        const std::size_t quantumBytes = self->quantumSamples_ * sizeof(float);
        std::size_t written = 0;
        const std::int64_t latencyUs = self->currentLatencyUs();
        const std::uint64_t now = monotonicNanoseconds();
        const std::uint64_t heardAt =
            self->smoothedHostTime(now + static_cast<std::uint64_t>(std::max<std::int64_t>(0, latencyUs) * 1000));
        while (written < nbytes) {
            const double offset = static_cast<double>(written / (self->request_.channels * 4)) / self->request_.sampleRate;
            IoTime time{static_cast<double>(self->framesDone_), heardAt + static_cast<std::uint64_t>(offset * 1e9)};
            std::memset(self->buffer_.data(), 0, quantumBytes);
            if (!self->stopRequested_.load(std::memory_order_relaxed)) {
                self->client_->ioPlayback(self->buffer_.data(), self->request_.quantum, time);
            }
            if (pa_stream_write(s, self->buffer_.data(), quantumBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
            self->framesDone_ += self->request_.quantum;
            written += quantumBytes;
        }
    }

    // When the next frame to write will be heard (playback) or the next frame delivered was
    // captured (capture), on the host clock, smoothed (see HostTimeSmoother).
    std::uint64_t smoothedHostTime(std::uint64_t measured) {
        return hostTime_.smooth(measured, framesDone_, request_.sampleRate);
    }

    static void readCallback(pa_stream* s, std::size_t, void* userData) {
        auto* self = static_cast<PulseStream*>(userData);
        const std::uint32_t channels = self->request_.channels;
        const std::uint32_t q = self->request_.quantum;
        const std::size_t capacityFrames = self->fifo_.size() / channels;
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) break;
            std::size_t frames = bytes / (channels * 4);
            std::size_t consumed = 0;
            while (consumed < frames) {
                const std::size_t n = std::min(frames - consumed, capacityFrames - self->fifoFrames_);
                float* dst = self->fifo_.data() + self->fifoFrames_ * channels;
                if (data) {
                    std::memcpy(dst, static_cast<const float*>(data) + consumed * channels, n * channels * 4);
                } else {
                    std::memset(dst, 0, n * channels * 4);  // a hole in the stream
                }
                self->fifoFrames_ += n;
                consumed += n;
                while (self->fifoFrames_ >= q) {
                    // The stream's latency is the age of the first frame not yet dropped:
                    // the start of the fragment being read. The quantum begins
                    // `fifoFrames_ - consumed` frames before that (earlier fragments) or
                    // after it (this one).
                    const std::optional<std::int64_t> latencyUs = self->measuredLatencyUs();
                    const double behind = (static_cast<double>(self->fifoFrames_) - static_cast<double>(consumed)) /
                                          self->request_.sampleRate;
                    const std::uint64_t now = monotonicNanoseconds();
                    double at = 0;
                    if (latencyUs) {
                        self->untimed_ = false;
                        const double back = static_cast<double>(std::max<std::int64_t>(0, *latencyUs)) * 1000 + behind * 1e9;
                        at = static_cast<double>(now) - back;
                    } else {
                        // No timing report yet (the stream's first block): the fragment being
                        // read began one granted fragment before now, as a source that hands
                        // over whole blocks finished it just now; later frames follow by
                        // their count until the server reports.
                        if (!self->untimed_) {
                            self->untimed_ = true;
                            self->untimedFrame_ = self->framesDone_;
                            self->untimedAnchorNs_ = static_cast<double>(now) - self->fragmentNanoseconds() - behind * 1e9;
                        }
                        at = self->untimedAnchorNs_ + static_cast<double>(self->framesDone_ - self->untimedFrame_) /
                                                          self->request_.sampleRate * 1e9;
                    }
                    // The measurement jitters with the server's timing updates; the frames
                    // are evenly spaced, so the time follows their count (as for playback).
                    IoTime time{static_cast<double>(self->framesDone_),
                                at > 0 ? self->smoothedHostTime(static_cast<std::uint64_t>(at)) : 0};
                    if (!self->stopRequested_.load(std::memory_order_relaxed)) {
                        self->client_->ioCapture(self->fifo_.data(), q, time);
                    }
                    self->framesDone_ += q;
                    self->fifoFrames_ -= q;
                    std::memmove(self->fifo_.data(), self->fifo_.data() + static_cast<std::size_t>(q) * channels,
                                 self->fifoFrames_ * channels * 4);
                }
            }
            pa_stream_drop(s);
        }
    }

    std::string server_;
    StreamRequest request_;
    StreamClient* client_;
    std::size_t quantumSamples_;
    std::vector<float> buffer_;
    std::vector<float> fifo_;
    std::size_t fifoFrames_ = 0;
    std::uint64_t framesDone_ = 0;
    HostTimeSmoother hostTime_;  // the stream's own thread only
    // Capture before the first timing report: the time line taken from the first fragment.
    bool untimed_ = false;
    std::uint64_t untimedFrame_ = 0;
    double untimedAnchorNs_ = 0;
    pa_operation* timingAsked_ = nullptr;
    std::optional<pa_channel_map> sourceMap_;  // the main loop's thread only
    std::atomic<std::int64_t> latencyUs_{0};

    std::mutex lifecycle_;  // start, stop and teardown against setBlockQuanta; never on the I/O thread
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<StreamState> state_{StreamState::stopped};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> reportedFailure_{false};
    std::atomic<bool> paused_{false};
    std::atomic<std::uint32_t> blockQuanta_{1};
    bool startedCorked_ = false;  // under the main loop's lock

    std::shared_ptr<Notices> notices_;
    std::thread notifier_;
};

}  // namespace

std::unique_ptr<Stream> PulseBackend::open(const StreamRequest& request, StreamClient* client, std::string* error) {
    if (!client || request.channels == 0 || request.channels > PA_CHANNELS_MAX || request.quantum == 0 ||
        !(request.sampleRate >= 1) || request.sampleRate > PA_RATE_MAX) {
        if (error) *error = "Malformed stream request";
        return nullptr;
    }
    // A stream has a thread of its own: one that cannot be made is this stream's failure
    // (the unit that asked says so), not the process's.
    try {
        return qtr::ResourceShortage::retryingOnce([&] { return std::make_unique<PulseStream>(server_, request, client); });
    } catch (const std::system_error& e) {
        if (error) *error = std::string("No thread could be made for the stream: ") + e.what();
    } catch (const std::bad_alloc&) {
        if (error) *error = "Not enough memory for the stream";
    }
    return nullptr;
}

}  // namespace qtr::platform::io
