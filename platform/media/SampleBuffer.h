// Timed media samples handed to writers: a video frame (a pixel buffer at a time) or
// a block of interleaved float audio.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/MediaTime.h"
#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

struct VideoSampleBuffer {
    PixelBufferRef pixels;
    MediaTime presentationTime;
    MediaTime duration;  // may be invalid: the writer then uses the next frame's time
};

struct AudioSampleBuffer {
    std::vector<float> interleaved;  // frames * channels samples
    int channels = 0;
    int sampleRate = 0;
    MediaTime presentationTime;

    std::int64_t frameCount() const {
        return channels > 0 ? static_cast<std::int64_t>(interleaved.size()) / channels : 0;
    }
    MediaTime duration() const {
        return sampleRate > 0 ? MediaTime{frameCount(), sampleRate} : MediaTime::invalid();
    }
};

}  // namespace qtr::platform
