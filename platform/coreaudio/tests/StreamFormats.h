// Stream formats the unit tests feed in, beside the float formats the units work in.
#pragma once

#include <cstdint>

#include "QTRShared2CoreAudio/AudioTypes.h"

namespace qtr::platform::au::testing {

// Signed 16-bit samples, the channels interleaved in one buffer.
inline qtr::ca::AudioStreamDescription int16Interleaved(double rate, std::uint32_t channels) {
    qtr::ca::AudioStreamDescription d;
    d.sampleRate = rate;
    d.formatID = qtr::ca::kAudioFormatLinearPCM;
    d.formatFlags = qtr::ca::kFormatFlagIsSignedInteger | qtr::ca::kFormatFlagIsPacked;
    d.bitsPerChannel = 16;
    d.channelsPerFrame = channels;
    d.bytesPerFrame = 2 * channels;
    d.framesPerPacket = 1;
    d.bytesPerPacket = d.bytesPerFrame;
    return d;
}

}  // namespace qtr::platform::au::testing
