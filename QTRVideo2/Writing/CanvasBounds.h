// The canvases a codec can be recorded with, as the movie writer hands them to the codec's
// encoder: each side of the picture floored to an even number of pixels (the writer
// converts its pictures two pixels by two into the encoders' subsampled forms), and the
// encoder's own bounds for that picture (platform/media/EncoderSizes.h).
//
//   canvasbounds::isWritable(VideoCodecType::hevc(), {15, 15});   // false: below 16 pixels
//   canvasbounds::smallestSide(VideoCodecType::h264());           // 2
#pragma once

#include <optional>
#include <string>

#include "QTRShared2/Geometry/Geometry.h"
#include "QTRVideo2/QTRVideo2Export.h"
#include "QTRVideo2/Writing/VideoCodecType.h"
#include "QTRVideo2/Writing/VideoRenderSettings.h"

namespace qtr::canvasbounds {

// The side of the picture the writer gives the encoder for a canvas side (0: no picture).
QTR_VIDEO2_EXPORT int writtenSide(double canvasSide);

// The smallest canvas side the codec records.
QTR_VIDEO2_EXPORT int smallestSide(const VideoCodecType& codec);

// Whether a canvas of that size (in whole pixels) is a picture the codec's encoder takes.
QTR_VIDEO2_EXPORT bool isWritable(const VideoCodecType& codec, Size canvas);

// Why the settings' canvas cannot be recorded with their codec, as the person is told; none
// when it can, or when the settings record no video.
QTR_VIDEO2_EXPORT std::optional<std::string> refusal(const VideoRenderSettings& settings);

}  // namespace qtr::canvasbounds
