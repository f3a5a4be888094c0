// A paced microphone on the test sound server, private to one test: a null sink of its
// own (tests run in parallel on one server), a tone played into it by our own playback
// stream, and the sink's monitor as the microphone.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "platform/pulse/PulseIoBackend.h"
#include "platform/pulse/tests/PrivateNullSink.h"

namespace qtr::testing {

class TestMicrophone final : platform::io::StreamClient {
public:
    TestMicrophone(const std::string& prefix, double hz, float amplitude)
        : hz_(hz), amplitude_(amplitude), sink_(prefix, 1) {
        platform::io::StreamRequest request;
        request.device = sink_.name();
        request.channels = 1;
        std::string why;
        player_ = server_.open(request, this, &why);
        if (sink_.ok() && player_) ok_ = player_->start(&why);
    }
    ~TestMicrophone() override {
        if (player_) player_->stop();
        player_.reset();
    }
    bool ok() const { return ok_; }
    std::string uid() const { return sink_.monitor(); }

private:
    void ioPlayback(float* out, std::uint32_t frames, const platform::io::IoTime&) noexcept override {
        for (std::uint32_t i = 0; i < frames; ++i, phase_ += 2 * M_PI * hz_ / 48000) out[i] = amplitude_ * static_cast<float>(std::sin(phase_));
    }
    void ioCapture(const float*, std::uint32_t, const platform::io::IoTime&) noexcept override {}
    void stateChanged(platform::io::StreamState, const std::string&) noexcept override {}

    double hz_;
    float amplitude_;
    double phase_ = 0;
    PrivateNullSink sink_;
    platform::io::PulseBackend server_;
    std::unique_ptr<platform::io::Stream> player_;
    bool ok_ = false;
};

}  // namespace qtr::testing
