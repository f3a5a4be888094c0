#include "platform/screencapture/TonePlayer.h"
#include "platform/clock/HostClock.h"
#include "platform/screencapture/SoundServerLoop.h"

#include <pulse/pulseaudio.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace qtr::platform {

struct TonePlayer::Impl {
    double hz = 440;
    float amplitude = 0.5f;
    std::string name, server;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    double phase = 0;
    bool ready = false, failed = false;
    std::vector<float> scratch;
    std::int64_t onset = 0;  // CLOCK_MONOTONIC ns; 0: none
    bool onsetPassed = false;
    std::int64_t pulsePeriod = 0, pulseLength = 0;  // ns; 0: a steady tone
    std::int64_t bufferLength = 50'000'000;        // ns asked of the server
    std::string device;                            // empty: the default sink

    static std::int64_t monotonicNow() { return qtr::monotonicNanoseconds(); }
    // How many of the next frames are silence before the onset.
    std::size_t framesBeforeOnset(pa_stream* s, std::size_t frames) {
        if (onset == 0 || onsetPassed) return 0;
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) < 0) latency = 0;
        const std::int64_t playsAt = monotonicNow() + (negative ? 0 : static_cast<std::int64_t>(latency) * 1000);
        if (playsAt >= onset) {
            onsetPassed = true;
            return 0;
        }
        const auto silent = static_cast<std::size_t>((onset - playsAt) * kRate / 1000000000);
        if (silent >= frames) return frames;
        onsetPassed = true;
        return silent;
    }

    static constexpr int kRate = 48000;

    static void contextState(pa_context* c, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        switch (pa_context_get_state(c)) {
            case PA_CONTEXT_READY: self->openStream(); break;
            case PA_CONTEXT_FAILED:
            case PA_CONTEXT_TERMINATED:
                self->failed = true;
                pa_threaded_mainloop_signal(self->loop, 0);
                break;
            default: break;
        }
    }

    void openStream() {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 2};
        stream = pa_stream_new(context, name.c_str(), &spec, nullptr);
        if (!stream) {
            failed = true;
            pa_threaded_mainloop_signal(loop, 0);
            return;
        }
        pa_stream_set_state_callback(stream, &Impl::streamState, this);
        pa_stream_set_write_callback(stream, &Impl::writable, this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(bufferLength * kRate / 1'000'000'000 * 2 * sizeof(float));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, device.empty() ? nullptr : device.c_str(), &attr, flags, nullptr,
                                       nullptr) < 0) {
            failed = true;
            pa_threaded_mainloop_signal(loop, 0);
        }
    }

    static void streamState(pa_stream* s, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        switch (pa_stream_get_state(s)) {
            case PA_STREAM_READY:
                self->ready = true;
                pa_threaded_mainloop_signal(self->loop, 0);
                break;
            case PA_STREAM_FAILED:
            case PA_STREAM_TERMINATED:
                self->failed = true;
                pa_threaded_mainloop_signal(self->loop, 0);
                break;
            default: break;
        }
    }

    static void writable(pa_stream* s, std::size_t bytes, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        const std::size_t frames = bytes / (2 * sizeof(float));
        self->scratch.resize(frames * 2);
        const double step = 2 * std::numbers::pi * self->hz / kRate;
        if (self->pulsePeriod > 0 && self->onset > 0) {
            self->writePulses(s, frames);
            return;
        }
        const std::size_t silent = self->framesBeforeOnset(s, frames);
        std::fill(self->scratch.begin(), self->scratch.begin() + static_cast<std::ptrdiff_t>(silent * 2), 0.0f);
        for (std::size_t i = silent; i < frames; ++i) {
            const float v = self->amplitude * static_cast<float>(std::sin(self->phase));
            self->scratch[2 * i] = self->scratch[2 * i + 1] = v;
            self->phase = std::fmod(self->phase + step, 2 * std::numbers::pi);
        }
        pa_stream_write(s, self->scratch.data(), frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    }

    // Beeps on the pulse grid, by the time each frame will be played (the stream's latency
    // taken into account, as for the onset).
    void writePulses(pa_stream* s, std::size_t frames) {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(s, &latency, &negative) < 0) latency = 0;
        const std::int64_t first = monotonicNow() + (negative ? 0 : static_cast<std::int64_t>(latency) * 1000);
        const double step = 2 * std::numbers::pi * hz / kRate;
        for (std::size_t i = 0; i < frames; ++i) {
            const std::int64_t t = first + static_cast<std::int64_t>(i) * 1000000000 / kRate;
            float v = 0.0f;
            if (t >= onset) {
                const std::int64_t into = (t - onset) % pulsePeriod;
                if (into < pulseLength) {
                    const double phase = step * static_cast<double>(into) * kRate / 1e9;
                    v = amplitude * static_cast<float>(std::sin(phase));
                }
            }
            scratch[2 * i] = scratch[2 * i + 1] = v;
        }
        pa_stream_write(s, scratch.data(), frames * 2 * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE);
    }

    void teardown() {
        if (!loop) return;
        pa_threaded_mainloop_stop(loop);
        if (stream) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            pa_stream_set_write_callback(stream, nullptr, nullptr);
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
            stream = nullptr;
        }
        soundserver::releaseContext(context);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
        ready = failed = false;
    }
};

TonePlayer::TonePlayer(double hz, float amplitude, std::string streamName, std::string server)
    : impl_(std::make_unique<Impl>()) {
    impl_->hz = hz;
    impl_->amplitude = amplitude;
    impl_->name = std::move(streamName);
    impl_->server = std::move(server);
}

TonePlayer::~TonePlayer() { stop(); }

void TonePlayer::start() {
    Impl& d = *impl_;
    if (d.loop) return;
    d.loop = pa_threaded_mainloop_new();
    if (!d.loop) throw std::runtime_error("Cannot create the sound server main loop");
    d.context = pa_context_new(pa_threaded_mainloop_get_api(d.loop), d.name.c_str());
    if (!d.context) {
        d.teardown();
        throw std::runtime_error("Cannot create a sound server context");
    }
    pa_context_set_state_callback(d.context, &Impl::contextState, &d);
    if (pa_context_connect(d.context, d.server.empty() ? nullptr : d.server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        d.teardown();
        throw std::runtime_error("No sound server");
    }
    soundserver::startAndWaitForContext(
        d.loop, d.ready, d.failed, [&d] { d.teardown(); }, "No sound server: the tone could not be played", [] {});
}

void TonePlayer::stop() { impl_->teardown(); }

void TonePlayer::setOnset(std::int64_t monotonicNanoseconds) {
    impl_->onset = monotonicNanoseconds;
    impl_->onsetPassed = false;
}

void TonePlayer::setPulses(std::int64_t periodNanoseconds, std::int64_t lengthNanoseconds) {
    impl_->pulsePeriod = periodNanoseconds > 0 ? periodNanoseconds : 0;
    impl_->pulseLength = std::clamp<std::int64_t>(lengthNanoseconds, 0, impl_->pulsePeriod);
}

void TonePlayer::setLatency(std::int64_t nanoseconds) {
    impl_->bufferLength = std::clamp<std::int64_t>(nanoseconds, 5'000'000, 2'000'000'000);
}

void TonePlayer::setDevice(std::string sink) { impl_->device = std::move(sink); }

bool TonePlayer::isPlaying() const { return impl_->loop && impl_->ready && !impl_->failed; }

}  // namespace qtr::platform
