#include "platform/pulse/NullIoBackend.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qtr::platform::io {

class NullBackend::NullStream final : public Stream {
public:
    NullStream(std::shared_ptr<NullBackend> backend, StreamRequest request, StreamClient* client)
        : backend_(std::move(backend)), request_(std::move(request)), client_(client),
          buffer_(static_cast<std::size_t>(request_.quantum) * request_.channels, 0.0f),
          blockQuanta_(clampedBlockQuanta(request_.blockQuanta)) {}

    ~NullStream() override {
        stopThread();
        backend_->detach(this);
    }

    bool start(std::string* error) override {
        NullBackend::Device device;
        {
            std::lock_guard lock(backend_->mutex_);
            auto it = backend_->devices_.find(request_.device);
            if (it == backend_->devices_.end()) {
                if (error) *error = "No null audio device named '" + request_.device + "'";
                return false;
            }
            device = it->second;
        }
        if (state_.load() == StreamState::running || state_.load() == StreamState::starting) return true;
        stopThread();
        sink_ = device.sink;
        generator_ = device.generator;
        skewPpm_ = device.skewPpm;
        if (device.failStart) {
            setState(StreamState::failed, "The null audio device '" + request_.device + "' cannot start");
            return true;
        }
        framesDone_ = 0;
        carry_ = 0;
        startHostNs_ = monotonicNanoseconds();
        if (backend_->clock_ == Clock::manual) {
            setState(StreamState::running, {});
            return true;
        }
        setState(StreamState::starting, {});
        stopRequested_.store(false);
        thread_ = std::thread([this] { run(); });
        return true;
    }

    void stop() override {
        if (backend_->clock_ == Clock::realTime && thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
            stopThread();
        } else {
            stopRequested_.store(true);
        }
        const StreamState was = state_.exchange(StreamState::stopped);
        if (was != StreamState::stopped) client_->stateChanged(StreamState::stopped, {});
    }

    StreamState state() const override { return state_.load(); }
    // Paused, a playback stream's clock runs on but its cycles are skipped: real time, the
    // thread waits for the resume; manual, advance() runs no cycle and moves the clock on.
    void setPaused(bool paused) override {
        if (request_.direction != Direction::playback) return;
        {
            std::lock_guard lock(pauseMutex_);
            paused_.store(paused);
        }
        pauseChanged_.notify_all();
    }
    bool paused() const override { return paused_.load(); }
    std::uint32_t quantum() const override { return request_.quantum; }
    double latencySeconds() const override { return blockQuanta_.load() * request_.quantum / request_.sampleRate; }
    // Real time: the thread wakes once the block's last quantum is due and runs its quanta
    // in a row. A change wakes it, so a smaller block delivers what is due at once.
    void setBlockQuanta(std::uint32_t quanta) override {
        {
            std::lock_guard lock(pauseMutex_);
            blockQuanta_.store(clampedBlockQuanta(quanta));
        }
        pauseChanged_.notify_all();
    }
    std::uint32_t blockQuanta() const override { return blockQuanta_.load(); }

    const std::string& device() const { return request_.device; }

    void fail(const std::string& why) {
        stopRequested_.store(true);
        if (state_.load() == StreamState::running || state_.load() == StreamState::starting) {
            setState(StreamState::failed, why);
        }
    }

    // Manual clock: run whole quanta for `frames` more frames.
    void advance(std::uint64_t frames) {
        if (state_.load() != StreamState::running) return;
        if (paused_.load()) {
            // The device's clock runs on: the first cycle after the resume is that much later.
            const double rate = request_.sampleRate * (1.0 + skewPpm_ * 1e-6);
            startHostNs_ += static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) / rate * 1e9));
            return;
        }
        carry_ += frames;
        while (carry_ >= request_.quantum && state_.load() == StreamState::running) {
            carry_ -= request_.quantum;
            cycle(hostTimeFor(framesDone_));
        }
    }

private:
    std::uint64_t hostTimeFor(std::uint64_t frame) const {
        const double rate = request_.sampleRate * (1.0 + skewPpm_ * 1e-6);
        return startHostNs_ + static_cast<std::uint64_t>(std::llround(static_cast<double>(frame) / rate * 1e9));
    }

    void cycle(std::uint64_t hostNs) {
        IoTime time{static_cast<double>(framesDone_), hostNs};
        const std::uint32_t q = request_.quantum;
        if (request_.direction == Direction::playback) {
            std::fill(buffer_.begin(), buffer_.end(), 0.0f);
            client_->ioPlayback(buffer_.data(), q, time);
            if (sink_) sink_(buffer_.data(), q, request_.channels, time);
        } else {
            if (generator_) {
                generator_(buffer_.data(), q, request_.channels, time);
            } else {
                std::fill(buffer_.begin(), buffer_.end(), 0.0f);
            }
            client_->ioCapture(buffer_.data(), q, time);
        }
        framesDone_ += q;
    }

    void run() {
        pthread_setname_np(pthread_self(), "null-audio-io");
        setState(StreamState::running, {});
        while (!stopRequested_.load()) {
            if (paused_.load()) {
                std::unique_lock lock(pauseMutex_);
                pauseChanged_.wait(lock, [this] { return !paused_.load() || stopRequested_.load(); });
                if (stopRequested_.load()) break;
                // Resumed: the next cycle is due one quantum from now.
                const std::uint64_t now = monotonicNanoseconds();
                startHostNs_ = now - (hostTimeFor(framesDone_) - startHostNs_);
            }
            // A quantum is delivered once its last frame has been played or captured; a block
            // once its last quantum is. Every quantum that is due then runs, each at its time.
            {
                std::unique_lock lock(pauseMutex_);
                for (;;) {
                    const std::uint64_t due = hostTimeFor(framesDone_ + blockQuanta_.load() * std::uint64_t{request_.quantum});
                    if (stopRequested_.load() || paused_.load() || monotonicNanoseconds() >= due) break;
                    const auto deadline = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(due));
                    pauseChanged_.wait_until(lock, deadline);
                }
            }
            if (stopRequested_.load()) break;
            if (paused_.load()) continue;
            const std::uint64_t now = monotonicNanoseconds();
            do {
                cycle(hostTimeFor(framesDone_));
            } while (!stopRequested_.load() && hostTimeFor(framesDone_ + request_.quantum) <= now);
        }
    }

    void stopThread() {
        {
            std::lock_guard lock(pauseMutex_);
            stopRequested_.store(true);
        }
        pauseChanged_.notify_all();
        if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    }

    void setState(StreamState state, const std::string& error) {
        state_.store(state);
        client_->stateChanged(state, error);
    }

    std::shared_ptr<NullBackend> backend_;
    StreamRequest request_;
    StreamClient* client_;
    std::vector<float> buffer_;
    PlaybackSink sink_;
    CaptureGenerator generator_;
    double skewPpm_ = 0;
    std::atomic<StreamState> state_{StreamState::stopped};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> paused_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseChanged_;
    std::thread thread_;
    std::uint64_t framesDone_ = 0;
    std::uint64_t carry_ = 0;
    std::uint64_t startHostNs_ = 0;
    std::atomic<std::uint32_t> blockQuanta_{1};
};

std::shared_ptr<NullBackend> NullBackend::make(Clock clock) {
    return std::shared_ptr<NullBackend>(new NullBackend(clock));
}

NullBackend::~NullBackend() = default;

void NullBackend::addDevice(Device device) {
    std::lock_guard lock(mutex_);
    devices_[device.name] = std::move(device);
}

void NullBackend::removeDevice(const std::string& name) {
    std::vector<NullStream*> affected;
    {
        std::lock_guard lock(mutex_);
        devices_.erase(name);
        for (auto* s : streams_) {
            if (s->device() == name) affected.push_back(s);
        }
    }
    std::lock_guard advancing(advanceMutex_);
    for (auto* s : affected) s->fail("The null audio device '" + name + "' was removed");
}

bool NullBackend::hasDevice(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return devices_.count(name) > 0;
}

void NullBackend::attach(NullStream* stream) {
    std::lock_guard lock(mutex_);
    streams_.push_back(stream);
}

void NullBackend::detach(NullStream* stream) {
    std::lock_guard advancing(advanceMutex_);
    std::lock_guard lock(mutex_);
    streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
}

void NullBackend::advance(std::uint64_t frames) {
    if (clock_ != Clock::manual) return;
    std::lock_guard advancing(advanceMutex_);
    {
        // Kept between calls: a steady advance allocates nothing.
        std::lock_guard lock(mutex_);
        advanceSnapshot_.assign(streams_.begin(), streams_.end());
    }
    for (auto* s : advanceSnapshot_) {
        {
            std::lock_guard lock(mutex_);
            if (std::find(streams_.begin(), streams_.end(), s) == streams_.end()) continue;
        }
        s->advance(frames);
    }
    advanced_.fetch_add(frames);
}

std::unique_ptr<Stream> NullBackend::open(const StreamRequest& request, StreamClient* client, std::string* error) {
    if (!client || request.channels == 0 || request.channels > 256 || request.quantum == 0 ||
        !(request.sampleRate > 0) || !std::isfinite(request.sampleRate)) {
        if (error) *error = "Malformed stream request";
        return nullptr;
    }
    auto stream = std::make_unique<NullStream>(shared_from_this(), request, client);
    attach(stream.get());
    return stream;
}

}  // namespace qtr::platform::io
