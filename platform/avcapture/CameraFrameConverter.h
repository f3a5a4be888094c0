// Camera pixels to BGRA: YUYV and NV12 through libyuv, Motion JPEG through FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/avcapture/PlatformAvcaptureExport.h"
#include "platform/media/PixelBuffer.h"

namespace qtr::platform {

class QTR_PLATFORM_AVCAPTURE_EXPORT CameraFrameConverter {
public:
    // fourcc: V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12 or V4L2_PIX_FMT_MJPEG.
    CameraFrameConverter(std::uint32_t fourcc, int width, int height, std::size_t bytesPerLine);
    ~CameraFrameConverter();
    CameraFrameConverter(const CameraFrameConverter&) = delete;
    CameraFrameConverter& operator=(const CameraFrameConverter&) = delete;

    static bool supports(std::uint32_t fourcc);
    // Fills `out` (BGRA, the camera's size). False for short or undecodable input; `out`
    // may then hold partial pixels and must not be handed on.
    bool convert(const std::uint8_t* data, std::size_t bytesUsed, PixelBuffer& out);

private:
    struct Decoder;
    std::uint32_t fourcc_;
    int width_, height_;
    std::size_t bytesPerLine_;
    std::unique_ptr<Decoder> decoder_;
};

}  // namespace qtr::platform
