// The video encoders the movie writer offers, by the codec a preset names, and how each is
// set up for a take's settings.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/media/AssetWriter.h"
#include "platform/media/FrameConverter.h"
#include "platform/media/HevcEncoder.h"

namespace qtr::platform {

inline constexpr AVRational kVideoTimeBase{1, 90000};
// The HEVC encoder's preset for takes: the one fast enough for a live picture.
inline constexpr const char* kTakeHevcPreset = "ultrafast";

struct CodecChoice {
    const char* identifier;
    const char* encoder;
    AVPixelFormat pixelFormat;
    YUVLayout layout;
    int proResProfile;  // -1 when not ProRes
};

// The choice for a codec identifier ("avc1", "hvc1", "jpeg", the ProRes ones), or null.
const CodecChoice* findCodec(const std::string& identifier);

// Sets `c` up (its size already set) for pictures of `settings` through `codec`, and gives
// the options to open it with (the caller frees them); `hevcThreads` are the HEVC encoder's.
AVDictionary* setUpVideoEncoder(AVCodecContext& c, const VideoOutputSettings& settings, const CodecChoice& codec,
                                const HevcThreads& hevcThreads);

}  // namespace qtr::platform
